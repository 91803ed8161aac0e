// Reading resource data into textures, checked against files and arrays made
// by h5py and numpy; dimension orders; the data-like test; metadata children;
// and accessors that meet malformed data.

#include <Wvf/WvfResourceNodes.h>

#include "WvfMaterialFixture.h"

#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace wvftest;
using namespace wvf;
using LUMERIX::utils::Texture;

namespace {

// Serves both as the h5py group path in edit() and as the node path after reopening, so it has to
// match what material("M") and resources(true) create.
const std::string kResources = "/com.orvex.Materials/M/com.orvex.Resources";

// A test fixture around one material file. The node pointers belong to the open file's tree, so
// pointers taken before edit() must not be used after it; fetch nodes again with node().
struct Resources {
    MaterialFile f;
    // Set once by the constructor. edit() looks up `all` again but not this pointer, so use it in
    // tests that do not call edit().
    WvfMaterialNode* material = nullptr;
    WvfResourceCollectionNode* all = nullptr;

    Resources()
    {
        material = f.material("M");
        all = material->resources(true);
    }
    // Closes the file, runs the h5py script on it, and opens it again.
    void edit(const std::string& script)
    {
        // The file has to be closed before Python opens it for writing: HDF5 may hold a lock on an
        // open file, and h5py must find everything the library has written so far.
        f.file.reset();
        // The caller's text runs between opening and closing, with `np`, `f` and `g` (the
        // resources group) in scope. It must end in a newline, because "f.close()" is appended
        // directly to it.
        const auto result = runPython(f.dir, "import h5py, numpy as np\n"
                                             "f = h5py.File('" + f.path + "', 'r+')\n"
                                             "g = f['" + kResources + "']\n" + script + "f.close()\n");
        // A fatal assertion leaves edit() but not the test that called it, and it needs a function
        // returning void.
        ASSERT_EQ(result.exitCode, 0) << result.output;
        f.reopen(false, true);
        all = dynamic_cast<WvfResourceCollectionNode*>(f.file->nodeAtPath(kResources));
        ASSERT_NE(all, nullptr);
    }
    // Searches by name on each call, so after edit() it gives the node of the reopened file.
    WvfResourceNode* node(const std::string& name) { return all->member(name); }
};

// The floats numpy wrote to a raw file of the test folder.
std::vector<float> numpyFloats(const MaterialFile& f, const std::string& name)
{
    // numpy's tofile writes bare values in row-major order, without a header, so the element count
    // comes from the file size alone and the shape has to be checked elsewhere.
    const std::string bytes = lxtest::readFileBytes(f.dir.file(name));
    std::vector<float> values(bytes.size() / sizeof(float));
    // The length is taken from the vector, not from the file, so stray bytes after the last whole
    // float are not copied. Copying also avoids reading a char buffer through a float pointer.
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// Equal bit for bit, except that any NaN matches any NaN.
::testing::AssertionResult sameFloats(const float* actual, const std::vector<float>& expected)
{
    // The length comes from `expected` alone. The caller must make sure that `actual` holds at
    // least as many floats.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The payload bits of a NaN may differ between two ways of widening a half to a float, so
        // NaNs are matched by kind. The "halves" data holds 2046 such patterns.
        if (std::isnan(expected[i]) && std::isnan(actual[i]))
            continue;
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
        if (std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0)
            return ::testing::AssertionFailure()
                   << "value " << i << ": " << actual[i] << ", numpy says " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

// ---- Data made by h5py --------------------------------------------------------------------

TEST(WvfResourceData, TexturesOfH5pyFilesHoldWhatNumpySays)
{
    WVF_REQUIRE_H5PY();
    Resources r;
    // The library creates the nodes first, because the script below adds datasets to groups that
    // must already exist, such as g['lobes'].
    for (const char* name :
         {"lobes", "lobesChunked", "lobesLayout", "transposed", "five", "grey", "rgb", "halves", "halfLobes"})
        add<WvfDataNode>(r.all, name);
    // Each array is stored in the HDF5 file and also written raw in the layout the texture should
    // have. For lobes, transpose(1, 2, 0, 3) brings rows and columns to the front, and the reshape
    // folds 4 angles and 3 parameters into 12 channels: angle 2, parameter 1 lands in channel 2 *
    // 3 + 1 = 7. The bytes of rgb are expected as 0 to 255, not scaled to 0 to 1. The half data is
    // stored as 16-bit integers that the wvf.datatype attribute marks as halves.
    r.edit("rng = np.random.default_rng(5)\n"
           "lobes = rng.standard_normal((4, 480, 640, 3)).astype('f4')\n"
           "g['lobes'].create_dataset('Data', data=lobes)\n"
           // Chunk rows that do not divide the image height.
           "g['lobesChunked'].create_dataset('Data', data=lobes, chunks=(1, 7, 640, 3), compression='gzip')\n"
           "g['lobesLayout'].create_dataset('Data', data=lobes)\n"
           "g['lobesLayout'].create_dataset('Layout', data=[b'Angles', b'V', b'U', b'Params'])\n"
           "lobes.transpose(1, 2, 0, 3).reshape(480, 640, 12).tofile('" + r.f.dir.file("lobesFolded.f32") + "')\n"
           "lobes.tofile('" + r.f.dir.file("lobes.f32") + "')\n"
           // The image rows in the third dimension, read in several blocks of chunks.
           "tr = rng.standard_normal((64, 4, 1100, 4)).astype('f4')\n"
           "g['transposed'].create_dataset('Data', data=tr, chunks=(16, 2, 100, 4), compression='gzip')\n"
           "g['transposed'].create_dataset('Layout', data=[b'U', b'Angles', b'V', b'Params'])\n"
           "tr.transpose(2, 0, 1, 3).reshape(1100, 64, 16).tofile('" + r.f.dir.file("transposed.f32") + "')\n"
           "five = np.arange(5, dtype='f8') * 0.25 - 1\n"
           "g['five'].create_dataset('Data', data=five)\n"
           "five.astype('f4').tofile('" + r.f.dir.file("five.f32") + "')\n"
           "grey = rng.standard_normal((480, 640)).astype('f4')\n"
           "g['grey'].create_dataset('Data', data=grey)\n"
           "grey.tofile('" + r.f.dir.file("grey.f32") + "')\n"
           "rgb = rng.integers(0, 256, (480, 640, 3)).astype('u1')\n"
           "g['rgb'].create_dataset('Data', data=rgb, chunks=(50, 640, 3), compression='gzip')\n"
           "rgb.astype('f4').tofile('" + r.f.dir.file("rgb.f32") + "')\n"
           "bits = np.arange(65536, dtype='u2').reshape(256, 256)\n"
           "g['halves'].create_dataset('Data', data=bits).attrs['wvf.datatype'] = 'half'\n"
           "bits.view(np.float16).astype('f4').tofile('" + r.f.dir.file("halves.f32") + "')\n"
           "hl = rng.integers(0, 65536, (3, 5, 6, 4)).astype('u2')\n"
           "g['halfLobes'].create_dataset('Data', data=hl).attrs['wvf.datatype'] = 'half'\n"
           "hl.view(np.float16).astype('f4').transpose(1, 2, 0, 3).reshape(5, 6, 12).tofile('" +
           r.f.dir.file("halfLobes.f32") + "')\n");

    struct Case {
        const char* node;
        // With true, the dimensions other than the image axes are folded into channels. With
        // false, the leading dimension of a 4-D array without a layout becomes the depth.
        bool reorder;
        // Width comes first here, whereas the arrays list rows first: (480, 640) is width 640,
        // height 480.
        std::size_t width, height, depth, channels;
        const char* expected;
    };
    // The shape (4, 480, 640, 3) gives depth 1 with 12 channels when reordered and depth 4 with 3
    // channels when not. For "transposed", the layout makes dimension 2 the height (1100) and
    // dimension 0 the width (64), leaving 4 * 4 = 16 channels. A 1-D array becomes a single texel
    // whose channels are its values.
    const Case cases[] = {
        {"lobes", true, 640, 480, 1, 12, "lobesFolded.f32"},
        {"lobes", false, 640, 480, 4, 3, "lobes.f32"},
        {"lobesChunked", true, 640, 480, 1, 12, "lobesFolded.f32"},
        {"lobesChunked", false, 640, 480, 4, 3, "lobes.f32"},
        {"lobesLayout", true, 640, 480, 1, 12, "lobesFolded.f32"},
        {"transposed", true, 64, 1100, 1, 16, "transposed.f32"},
        {"five", true, 1, 1, 1, 5, "five.f32"},
        {"grey", true, 640, 480, 1, 1, "grey.f32"},
        {"rgb", false, 640, 480, 1, 3, "rgb.f32"},
        {"halves", true, 256, 256, 1, 1, "halves.f32"},   // every 16-bit pattern
        {"halfLobes", true, 6, 5, 1, 12, "halfLobes.f32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.node) + (c.reorder ? " reordered" : ""));
        auto* d = dynamic_cast<WvfDataNode*>(r.node(c.node));
        ASSERT_NE(d, nullptr);
        Texture<float> t;
        ASSERT_TRUE(d->readTexture(t, 0, c.reorder));
        EXPECT_EQ(t.width(), c.width);
        EXPECT_EQ(t.height(), c.height);
        EXPECT_EQ(t.depth(), c.depth);
        EXPECT_EQ(t.channels(), c.channels);
        const std::vector<float> expected = numpyFloats(r.f, c.expected);
        // Must stay fatal and come before sameFloats, which reads expected.size() floats from the
        // texture without knowing its size.
        ASSERT_EQ(expected.size(), t.elementCount());
        EXPECT_TRUE(sameFloats(t.data(), expected));
    }

    // The pixel sizes of the same shapes.
    struct Size {
        const char* node;
        int width, height;
    };
    // The pixel size need not agree with the texture size: "five" reports 0 by 5, although its
    // texture is 1 by 1 with five channels. The 0 is a real answer, since the fallback passed in
    // is -1.
    for (const Size& s : {Size{"five", 0, 5}, Size{"grey", 640, 480}, Size{"rgb", 640, 480}}) {
        SCOPED_TRACE(s.node);
        EXPECT_EQ(r.node(s.node)->widthPixels(-1, false), s.width);
        EXPECT_EQ(r.node(s.node)->heightPixels(-1, false), s.height);
    }
}

// The source holds 0, 1, 2 and so on, so each value names the position it came from, and a
// misplaced element shows where it belongs. All the counts are small enough for a float to hold
// them exactly.
TEST(WvfResourceData, ReorderingMatchesNumpyTranspose)
{
    WVF_REQUIRE_H5PY();
    struct Case {
        std::vector<std::uint64_t> extents;
        // Entry i names the source dimension that becomes output dimension i, as in numpy. Extents
        // {4, 6, 5, 3} with order {1, 2, 0, 3} give an output of 6 by 5 by 4 by 3.
        std::vector<std::size_t> order;
    };
    // In the first case the values 0 to 11 form 3 rows of 4, and the output starts 0, 4, 8, 1, 5,
    // 9. The other cases vary the rank, the size of the last dimension and whether it stays in
    // place.
    const Case cases[] = {
        {{3, 4}, {1, 0}},
        {{2, 3, 4}, {2, 0, 1}},
        {{4, 6, 5, 3}, {1, 2, 0, 3}},
        {{4, 6, 5, 7}, {1, 2, 0, 3}},
        {{3, 4, 5, 2}, {1, 2, 0, 3}},
        {{2, 4, 6, 2}, {1, 2, 0, 3}},
        {{4, 3, 8, 1}, {1, 2, 0, 3}},
        {{4, 3, 8, 3}, {1, 2, 0, 3}},
        {{2, 3, 4, 5}, {3, 1, 2, 0}},
        {{2, 3, 1, 4, 5}, {4, 2, 0, 3, 1}},
    };
    lxtest::TempDir dir;
    std::string script = "import numpy as np\n";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string shape, axes;
        std::uint64_t n = 1;
        // The comma after each entry, including the last, is valid in a Python tuple, so no
        // special case is needed for the end.
        for (auto e : cases[i].extents) {
            shape += std::to_string(e) + ",";
            n *= e;
        }
        for (auto k : cases[i].order)
            axes += std::to_string(k) + ",";
        // A numpy transpose is a view on the same memory, but tofile writes the elements in the
        // view's own row-major order, which is the order reorderDimensions has to produce.
        script += "np.arange(" + std::to_string(n) + ", dtype='f4').reshape((" + shape + ")).transpose((" + axes +
                  ")).tofile('" + dir.file("t" + std::to_string(i)) + "')\n";
    }
    // The script covers all the cases, so Python starts just once.
    const auto result = runPython(dir, script);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        std::uint64_t n = 1;
        for (auto e : c.extents)
            n *= e;
        // -1 does not occur in the source, so an element that is never written stands out.
        std::vector<float> source(n), destination(n, -1.0f);
        for (std::uint64_t k = 0; k < n; ++k)
            source[k] = static_cast<float>(k);
        ASSERT_TRUE(reorderDimensions(source.data(), destination.data(), c.extents, c.order));
        const std::string bytes = lxtest::readFileBytes(dir.file("t" + std::to_string(i)));
        std::vector<float> expected(bytes.size() / sizeof(float));
        std::memcpy(expected.data(), bytes.data(), bytes.size());
        // Comparing vectors also compares their lengths, so a file with too few values fails as
        // well.
        EXPECT_EQ(destination, expected);
    }
}

// ---- Dimension orders -------------------------------------------------------------------------

TEST(WvfResourceData, DimensionOrderHelpers)
{
    // Starts with a stale entry to show that the result replaces the contents instead of being
    // appended.
    std::vector<std::size_t> order{9};
    EXPECT_TRUE(dimensionOrder({L"Angles", L"V", L"U", L"Params"}, order));
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 2, 0, 3}));
    EXPECT_TRUE(dimensionOrder({L"U", L"V", L"U"}, order));   // the later "U" counts
    // The order gives V, then U, then the remaining dimensions. The first "U" is dropped
    // altogether, so three names give just two entries, a length that reorderDimensions refuses
    // for a 3-D array.
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 2}));
    // Axis names are case-sensitive. A failed call also empties the vector, so the {1, 2} from the
    // previous call must not survive.
    EXPECT_FALSE(dimensionOrder({L"u", L"V"}, order));
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(dimensionOrder({}, order));
    // Without a layout, four dimensions are taken as angles, rows, columns and parameters. The
    // other ranks tested keep their stored order.
    EXPECT_EQ(defaultDimensionOrder(4), (std::vector<std::size_t>{1, 2, 0, 3}));
    EXPECT_EQ(defaultDimensionOrder(3), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(defaultDimensionOrder(5), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(defaultDimensionOrder(0).empty());

    struct Case {
        const char* name;
        std::vector<std::uint64_t> extents;
        std::vector<std::size_t> order;
        bool ok;
    };
    // An order is accepted when it is a permutation of all the dimensions and no extent is zero.
    // The accepted cases leave the sequence of elements unchanged, so the result can be compared
    // directly with the source.
    const Case cases[] = {
        {"no dimensions", {}, {}, false},
        {"order of another length", {2, 3}, {0}, false},
        {"repeated entry", {2, 3}, {0, 0}, false},
        {"entry beyond the rank", {2, 3}, {0, 2}, false},
        {"zero extent", {2, 0}, {1, 0}, false},
        {"one dimension", {4}, {0}, true},
        {"identity", {2, 2}, {0, 1}, true},
        {"a single element", {1, 1, 1}, {2, 1, 0}, true},
    };
    const float source[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float destination[4] = {0, 0, 0, 0};
        EXPECT_EQ(reorderDimensions(source, destination, c.extents, c.order), c.ok);
        if (c.ok) {
            // Two extents are enough for the count, because the one accepted case with a third
            // dimension has an extent of 1 there.
            const std::size_t n = c.extents[0] * (c.extents.size() > 1 ? c.extents[1] : 1);
            EXPECT_TRUE(std::equal(source, source + n, destination));
        } else {
            EXPECT_EQ(destination[0], 0.0f);   // nothing written
        }
    }
}

TEST(WvfResourceData, TexturesWithTheirDimensionOrder)
{
    Resources r;
    auto* lobes = add<WvfDataNode>(r.all, "lobes");
    // No layout is set, so the default 4-D order applies, and 4 * 6 = 24 channels are expected.
    ASSERT_TRUE(writeFloats(lobes, "Data", std::vector<float>(4 * 8 * 8 * 6, 1.0f), {4, 8, 8, 6}));
    auto* colour = add<WvfDataNode>(r.all, "colour");
    ASSERT_TRUE(writeFloats(colour, "Data", std::vector<float>(8 * 8 * 6, 1.0f), {8, 8, 6}));
    ASSERT_TRUE(colour->setLayout({L"V", L"U", L"Params"}));
    auto* odd = add<WvfDataNode>(r.all, "odd");
    ASSERT_TRUE(writeFloats(odd, "Data", std::vector<float>(8 * 8 * 6, 1.0f), {8, 8, 6}));
    // These names include neither "V" nor "U". The texture is still read in its stored order, but
    // no order is reported.
    ASSERT_TRUE(odd->setLayout({L"Y", L"X", L"Params"}));
    auto* uniform = add<WvfUniformNode>(r.all, "uniform");
    ASSERT_TRUE(writeFloats(uniform, "Data", {1, 2, 3, 4, 5, 6}, {2, 3}));
    auto* mip = add<WvfMipMapNode>(r.all, "mip");
    ASSERT_TRUE(writeFloats(add<WvfDataNode>(mip, "0"), "Data", std::vector<float>(4 * 4 * 2, 1.0f), {4, 4, 2}));
    ASSERT_TRUE(writeFloats(add<WvfDataNode>(mip, "1"), "Data", std::vector<float>(2 * 2 * 2, 1.0f), {2, 2, 2}));

    struct Case {
        WvfResourceNode* node;
        bool ok;
        std::size_t textures, channels;
        // `extents` lists the sizes of the folded dimensions in channel order, so that a caller
        // can split a channel index again. With {4, 6}, channel 13 is angle 2, parameter 1. It is
        // empty when there was nothing to fold.
        std::vector<std::size_t> order, extents;
    };
    const Case cases[] = {
        {lobes, true, 1, 24, {1, 2, 0, 3}, {4, 6}},
        {colour, true, 1, 6, {0, 1, 2}, {}},
        {odd, true, 1, 6, {}, {}},   // a layout without image axes gives no order
        {mip, true, 2, 2, {0, 1, 2}, {}},
        {uniform, false, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->name());
        std::vector<Texture<float>> textures;
        // Filled with stale values, since an empty result for "odd" must come from the call
        // clearing them.
        std::vector<std::size_t> order{7}, extents{7};
        ASSERT_EQ(WvfResourceNode::readTextures(*c.node, textures, order, extents), c.ok);
        if (!c.ok)
            continue;
        ASSERT_EQ(textures.size(), c.textures);
        EXPECT_EQ(textures[0].channels(), c.channels);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(extents, c.extents);
    }
}

// Folding the other dimensions into channels needs a texel to fold them into.
TEST(WvfResourceData, FoldingWithAnEmptyImageAxisFails)
{
    struct Case {
        std::vector<std::uint64_t> shape;
        std::vector<std::wstring> layout;
    };
    // The first two cases rely on the default 4-D order, where dimension 1 is the rows and
    // dimension 2 the columns. The other two place the empty axis through a layout: V at dimension
    // 0, then U at dimension 2 of five.
    const Case cases[] = {
        {{4, 0, 5, 3}, {}},
        {{4, 5, 0, 3}, {}},
        {{0, 5, 4, 3}, {L"V", L"U", L"Angles", L"Params"}},
        {{2, 3, 0, 4, 2}, {L"A", L"B", L"U", L"V", L"C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape.size());
        // A new file for each case, so that a layout set for one shape cannot affect the next.
        Resources r;
        auto* d = add<WvfDataNode>(r.all, "d");
        ASSERT_TRUE(writeFloats(d, "Data", {}, c.shape));
        if (!c.layout.empty()) {
            ASSERT_TRUE(d->setLayout(c.layout));
        }
        Texture<float> t;
        EXPECT_FALSE(d->readTexture(t, 0, true));
    }
}

TEST(WvfResourceData, WhichResourcesAreDataLike)
{
    Resources r;
    // An enumeration is judged by what it holds. This one reaches an image through a nested
    // enumeration and counts as data-like, while one holding a uniform value or nothing does not.
    auto* images = add<WvfResourceEnumerationNode>(r.all, "images");
    auto* inner = add<WvfResourceEnumerationNode>(images, "0");
    add<WvfImageNode>(inner, "0");
    auto* values = add<WvfResourceEnumerationNode>(r.all, "values");
    add<WvfUniformNode>(values, "0");
    struct Case {
        WvfResourceNode* node;
        bool dataLike;
    };
    const Case cases[] = {
        {nullptr, false},
        {add<WvfDataNode>(r.all, "data"), true},
        {add<WvfPcaCompressedDataNode>(r.all, "pca"), true},
        {add<WvfMipMapNode>(r.all, "mip"), true},
        {images, true},
        {values, false},
        {add<WvfResourceEnumerationNode>(r.all, "empty"), false},
        {add<WvfUniformNode>(r.all, "uniform"), false},
        {add<WvfTrichromaticColorNode>(r.all, "rgb"), false},
        {add<WvfResourceCollectionNode>(r.all, "box"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node ? c.node->name() : "none");
        EXPECT_EQ(WvfResourceNode::isDataLike(c.node), c.dataLike);
    }
}

// ---- Properties and children --------------------------------------------------------------------

TEST(WvfResourceData, ImageChannelsAndTypeWithFallback)
{
    Resources r;
    auto* image = add<WvfImageNode>(r.all, "preview");
    EXPECT_EQ(image->imageChannels(), 0);
    ASSERT_TRUE(writeFloats(image, "Data", std::vector<float>(4 * 6, 0.0f), {4, 6}));
    // Two dimensions have no channel extent, so the answer is 0, the same as without data, and not
    // 1.
    EXPECT_EQ(image->imageChannels(), 0);
    ASSERT_TRUE(writeFloats(image, "Data", std::vector<float>(4 * 6 * 4, 0.0f), {4, 6, 4}));
    EXPECT_EQ(image->imageChannels(), 4);

    const EChannelSemantic fallback = EChannelSemantic::height();
    // The second argument decides whether the parent is consulted. Here nothing is set, so the
    // fallback comes back; below, with true, the type set on the collection wins.
    EXPECT_EQ(image->typeOr(fallback, false), fallback);
    ASSERT_TRUE(r.all->setChannelType(EChannelSemantic::color(), false));
    EXPECT_EQ(image->typeOr(fallback, true), EChannelSemantic::color());
    ASSERT_TRUE(image->writeWString("Type", L""));   // stated as "no type"
    // A type stated on the image itself takes precedence over both the collection's colour type
    // and the fallback.
    EXPECT_TRUE(image->typeOr(fallback, true).isNone());
}

TEST(WvfResourceData, MetadataChildrenAndPreviewImages)
{
    Resources r;
    auto* holder = add<WvfDataNode>(r.all, "d");
    // In these accessors false means look up and true means create if needed, so a lookup on a
    // fresh node finds nothing.
    EXPECT_EQ(holder->metaData(false), nullptr);
    EXPECT_EQ(holder->metaDataChild("notes", false), nullptr);
    holder->createChild("com.orvex.MetaData", WvfRegularNode::staticTypeKey(), true);
    EXPECT_EQ(holder->metaData(false), nullptr);   // another class
    // The name is already taken by a child of another class, yet asking for creation must still
    // give a proper metadata node. The type key below confirms it.
    WvfMetaDataNode* meta = holder->metaData(true);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->typeKey(), "com.orvex.MetaData");
    EXPECT_EQ(holder->findMetaData(), meta);
    EXPECT_EQ(holder->metaData(false), meta);
    WvfMetaDataNode* notes = holder->metaDataChild("notes", true);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(holder->metaDataChild("notes", false), notes);

    EXPECT_EQ(meta->previewImages(false), nullptr);
    auto* previews = meta->previewImages(true);
    ASSERT_NE(previews, nullptr);
    EXPECT_EQ(previews->typeKey(), "com.orvex.Enumeration<com.orvex.Image>");
    EXPECT_EQ(previews->name(), "com.orvex.PreviewImages");
    // previewImages() is the general enumeration lookup under a fixed name, so both must return
    // the same node.
    EXPECT_EQ(meta->imageEnumerationChild("com.orvex.PreviewImages", false), previews);
    add<WvfImageNode>(previews, "0");
    EXPECT_NE(previews->member(0), nullptr);

    // A material keeps a collection under the same name; both readers reach it.
    WvfMaterialNode* m = r.material;
    EXPECT_EQ(m->metaData(), nullptr);
    auto* collection = add<WvfMetaDataCollectionNode>(m, "com.orvex.MetaData");
    EXPECT_EQ(m->metaData(), collection);
    // The overload taking a bool looks for a single metadata node, the one without arguments for a
    // collection. The lookup must neither mistake one for the other nor disturb the collection,
    // which the next line checks.
    EXPECT_EQ(m->metaData(false), nullptr);   // not a single metadata node
    EXPECT_EQ(m->metaData(), collection);
}

// ---- Malformed data ------------------------------------------------------------------------------

TEST(WvfResourceData, MalformedDataIsAbsentAndNeverThrows)
{
    Resources r;
    auto* box = add<WvfResourceCollectionNode>(r.all, "box");
    auto* d = add<WvfDataNode>(box, "d");
    auto* u = add<WvfUniformNode>(box, "u");
    auto* mip = add<WvfMipMapNode>(box, "mip");
    add<WvfDataNode>(mip, "0");
    // Each property gets the wrong type or shape: text for numbers, numbers for names, two values
    // where one is expected. For the mip map they go on its level, so the probes must get past the
    // parent. The element type is spelled out because the pointers have different classes.
    for (WvfBaseNode* n : std::initializer_list<WvfBaseNode*>{d, u, mip->level(0)}) {
        ASSERT_TRUE(n->writeAsciiString("Data", "not numbers"));
        ASSERT_TRUE(writeFloats(n, "Layout", {1, 2, 3}));
        ASSERT_TRUE(writeFloats(n, "Type", {1}));
        ASSERT_TRUE(n->writeAsciiString("WidthPixel", "640"));
        ASSERT_TRUE(writeInts(n, "HeightPixel", {1, 2}));
        ASSERT_TRUE(n->writeAsciiString("WidthMM", "12"));
        ASSERT_TRUE(writeFloats(n, "TextureOrigin", {1}));
        ASSERT_TRUE(writeFloats(n, "Wavelengths", {1, 2}, {1, 2}));
    }
    // `box` has no bad properties of its own, just children that do.
    for (WvfResourceNode* n : std::initializer_list<WvfResourceNode*>{d, u, mip, box}) {
        SCOPED_TRACE(n->name());
        // A lambda, so that EXPECT_NO_THROW can wrap all the probes as one statement and a throw
        // is reported against the node named in the trace.
        auto probe = [&] {
            std::vector<std::wstring> names;
            EXPECT_FALSE(n->layout(names, false));
            EChannelSemantic type;
            EXPECT_FALSE(n->channelType(type, false));
            EXPECT_EQ(n->typeOr(EChannelSemantic::alpha(), false), EChannelSemantic::alpha());
            const int w = n->widthPixels(-3, false);
            EXPECT_TRUE(w == -3 || w == 1) << w;   // single values are one pixel
            // A uniform value answers with a width of 0 instead of the fallback, whatever its
            // WidthMM holds.
            EXPECT_EQ(n->widthMM(-2.0f, false), n == u ? 0.0f : -2.0f);
            int origin = 9;
            EXPECT_FALSE(n->textureOrigin(origin, false));
            // The output is set to 0 even though the call fails, so the 9 must not remain.
            EXPECT_EQ(origin, 0);
            float v[3];
            EXPECT_FALSE(n->value3(v));
            EXPECT_FALSE(n->value1(v[0]));
            std::vector<float> values, wavelengths;
            EXPECT_FALSE(n->values(values));
            EXPECT_FALSE(n->spectrum(wavelengths, values));
            Texture<float> t;
            EXPECT_FALSE(n->readTexture(t, 0, true));
            std::vector<Texture<float>> textures;
            EXPECT_FALSE(n->toTextures(textures, true));
            std::vector<std::size_t> order, extents;
            EXPECT_FALSE(WvfResourceNode::readTextures(*n, textures, order, extents));
        };
        EXPECT_NO_THROW(probe());
    }
}

// Malformed data makes a read return false, but a texture beyond the size limits is reported by an
// exception that readTexture lets through to its caller.
TEST(WvfResourceData, OnlyTheTextureSizeLimitPassesThrough)
{
    Resources r;
    struct Case {
        std::vector<std::uint64_t> shape;
        bool reorder;
    };
    // Each shape exceeds one limit: {70000, 2} has 70000 rows, {2, 2, 2000} has 2000 channels, and
    // {2, 2, 2, 600} folds into 2 * 600 = 1200 channels.
    const Case cases[] = {
        {{70000, 2}, true},         // taller than a texture may be
        {{2, 2, 2000}, true},       // more channels than a texture may have
        {{2, 2, 2, 600}, true},     // folded into too many channels
        {{1, 1, 70000, 1}, false},  // too deep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape.size());
        auto* d = add<WvfDataNode>(r.all, "d");
        std::uint64_t n = 1;
        for (auto e : c.shape)
            n *= e;
        ASSERT_TRUE(writeFloats(d, "Data", std::vector<float>(n, 0.0f), c.shape));
        if (!c.reorder) {
            // The layout marks the third dimension as something other than an image axis, so that
            // 70000 counts as depth. Without a layout, the leading dimension would be the depth.
            ASSERT_TRUE(d->setLayout({L"V", L"U", L"Angles", L"P"}));
        }
        Texture<float> t;
        try {
            d->readTexture(t, 0, c.reorder);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            // The message is checked as well, so that an unrelated exception does not pass for the
            // size limit.
            EXPECT_NE(std::string(e.what()).find("Invalid size parameters"), std::string::npos) << e.what();
        }
    }
}

} // namespace
