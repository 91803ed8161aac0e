// Resource operators filling resource data from h5py-made material files:
// lookups load their sources, arithmetic operators fold their operands from
// the left element by element, checked against numpy.

#include <Wvf/resource/Resource.h>

#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/SpectralProjectionSpec.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/Texture.h>

#include "../core/WvfMaterialFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace wvftest;
using namespace wvf;
using wvf::resource::Resource;

namespace {

// Group inside the HDF5 file that holds the data nodes. The Python scripts open it by this path,
// so the tests using it have to name their material "M".
const std::string kResources = "/com.orvex.Materials/M/com.orvex.Resources";

// A material with data nodes A, B, C (filled by h5py) and an SVBRDF whose
// resources hold arithmetic operators over lookups of them.
struct Operators {
    MaterialFile f;
    // Filled in the order of the addArithmetic() calls; tests address an operator by its index
    // here, so reordering the calls changes which operator an index means.
    std::vector<std::string> arithmetic;   // paths of the arithmetic operators

    // Adds an arithmetic operator `name` with `operation` (none when empty)
    // and one lookup operand per location ("" leaves that index out).
    void addArithmetic(WvfRepresentationNode* svbrdf, const std::string& name, const std::wstring& operation,
                       const std::vector<std::string>& locations)
    {
        auto* op = add<WvfArithmeticResourceOperatorNode>(svbrdf->resources(true), name);
        if (!operation.empty()) {
            EXPECT_TRUE(op->writeWString("Operation", operation));
        }
        auto* operands = add<WvfEnumerationNode<WvfResourceOperatorNode>>(op, "Operands");
        for (std::size_t i = 0; i < locations.size(); ++i) {
            if (locations[i].empty())
                continue;
            // The node is named after the operand's index, so a skipped location leaves a hole in
            // the numbering: {"A", "", "B"} creates "0" and "2" but no "1".
            auto* lookup = add<WvfResourceLookupOperatorNode>(operands, std::to_string(i));
            EXPECT_TRUE(writeLocations(lookup, {locations[i]}));
        }
        // The path is kept, not the pointer, because tests close the file and reopen it; op() then
        // finds the node again in the new file object.
        arithmetic.push_back(op->path());
    }

    // Null when the path leads to a node that is not a resource operator, so callers check the
    // result before using it.
    WvfResourceOperatorNode* op(const std::string& path)
    {
        return dynamic_cast<WvfResourceOperatorNode*>(f.file->nodeAtPath(path));
    }
};

// Reads what numpy's tofile() wrote: bare 4-byte floats without a header or shape. The arrays must
// therefore be 'f4' on the Python side, and the caller has to check the element count itself.
std::vector<float> numpyFloats(const MaterialFile& f, const std::string& name)
{
    const std::string bytes = lxtest::readFileBytes(f.dir.file(name));
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

} // namespace

TEST(ResourceOperatorApply, ArithmeticOperatorsFoldTheirOperandsAsNumpySays)
{
    WVF_REQUIRE_H5PY();
    Operators o;
    auto* material = o.f.material("M");
    auto* all = material->resources(true);
    for (const char* name : {"A", "B", "C"})
        add<WvfDataNode>(all, name);
    // The data nodes above are still empty at this point; the script adds their "Data" sets once
    // the file is closed.
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(material);
    // Three operands show the direction of the fold: (A - B) - C differs from A - (B - C), which
    // two operands could not tell apart.
    o.addArithmetic(svbrdf, "Sub", L"sub", {"A", "B", "C"});
    o.addArithmetic(svbrdf, "Div", L"div", {"A", "B"});
    // A single operand needs no arithmetic, so it passes through unchanged whether the operation
    // is left out or is "lookup".
    o.addArithmetic(svbrdf, "One", L"", {"B"});
    o.addArithmetic(svbrdf, "OneLookup", L"lookup", {"C"});
    // From here on the operators must be refused: "lookup" over two operands, a hole in the
    // operand numbering, two operands without an operation, an operation not known, an operand
    // whose source does not exist, and no operands at all.
    o.addArithmetic(svbrdf, "Two", L"lookup", {"A", "B"});
    o.addArithmetic(svbrdf, "Gap", L"add", {"A", "", "B"});
    o.addArithmetic(svbrdf, "NoOperation", L"", {"A", "B"});
    o.addArithmetic(svbrdf, "Unknown", L"pow", {"A", "B"});
    o.addArithmetic(svbrdf, "Missing", L"mul", {"A", "Nowhere"});
    o.addArithmetic(svbrdf, "Empty", L"mul", {});
    auto* chunks = add<WvfChunkLookupOperatorNode>(svbrdf->resources(true), "Chunks");
    EXPECT_TRUE(writeLocations(chunks, {"A"}));
    // Copied now, since the node is looked up again by path after the file has been reopened.
    const std::string chunkPath = chunks->path();

    // The file has to be closed before Python starts, because h5py opens the same file for writing
    // from another process.
    o.f.file.reset();
    // The arrays are converted to 'f4' before the arithmetic, so numpy rounds in single precision.
    // Values between 0.5 and 2 keep the divisor away from zero, and the fixed seed makes the run
    // repeatable. B and C are also written out as the expected results of the operators with one
    // operand.
    const auto result = runPython(
        o.f.dir, "import h5py, numpy as np\n"
                 "f = h5py.File('" + o.f.path + "', 'r+')\n"
                 "g = f['" + kResources + "']\n"
                 "rng = np.random.default_rng(7)\n"
                 "A, B, C = (rng.uniform(0.5, 2.0, (16, 32, 3)).astype('f4') for _ in range(3))\n"
                 "for n, v in (('A', A), ('B', B), ('C', C)):\n"
                 "    g[n].create_dataset('Data', data=v)\n"
                 "((A - B) - C).tofile('" + o.f.dir.file("sub.f32") + "')\n"
                 "(A / B).tofile('" + o.f.dir.file("div.f32") + "')\n"
                 "B.tofile('" + o.f.dir.file("B.f32") + "')\n"
                 "C.tofile('" + o.f.dir.file("C.f32") + "')\n"
                 "f.close()\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    o.f.reopen(true, false);

    struct Case {
        // Index into o.arithmetic, which follows the order of the addArithmetic() calls above: 0
        // is "Sub", 9 is "Empty".
        std::size_t op;
        bool ok;
        const char* expected;   // numpy's result, or null
    };
    const Case cases[] = {{0, true, "sub.f32"},  {1, true, "div.f32"},  {2, true, "B.f32"}, {3, true, "C.f32"},
                          {4, false, nullptr},   {5, false, nullptr},   {6, false, nullptr}, {7, false, nullptr},
                          {8, false, nullptr},   {9, false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(o.arithmetic[c.op]);
        WvfResourceOperatorNode* node = o.op(o.arithmetic[c.op]);
        ASSERT_NE(node, nullptr);
        Resource target(false, Resource::Other);
        // A refusal is reported through the return value, not by an exception; the target is not
        // examined in that case.
        EXPECT_EQ(wvf::resource::applyOperator(*node, target, false, nullptr), c.ok);
        if (!c.expected)
            continue;
        const std::vector<float> expected = numpyFloats(o.f, c.expected);
        // Stops the test here if the fold left no entry, or one per operand, because entries()[0]
        // is read next.
        ASSERT_EQ(target.entryCount(), 1u);
        const auto& t = target.entries()[0]->front();
        // numpy's shape (16, 32, 3) means rows, columns, channels, so the width is the second
        // number and the height the first.
        EXPECT_EQ(t.width(), 32u);
        EXPECT_EQ(t.height(), 16u);
        EXPECT_EQ(t.channels(), 3u);
        ASSERT_EQ(t.elementCount(), expected.size());
        // Exact equality, without a tolerance: the fold has to round step by step as numpy does in
        // single precision. ASSERT ends the test at the first difference instead of reporting up
        // to 1536 of them.
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(t.data()[i], expected[i]) << i;
        EXPECT_TRUE(target.isTextured());
    }
    // Chunk lookups are never applied.
    auto* chunkNode = o.op(chunkPath);
    ASSERT_NE(chunkNode, nullptr);
    Resource target(false, Resource::Other);
    EXPECT_FALSE(wvf::resource::applyOperator(*chunkNode, target, false, nullptr));
}

TEST(ResourceOperatorApply, LookupsLoadEverySourceAndTheLargestSize)
{
    WVF_REQUIRE_H5PY();
    Operators o;
    auto* material = o.f.material("M");
    auto* all = material->resources(true);
    for (const char* name : {"Rgb", "Grey"})
        add<WvfDataNode>(all, name);
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(material);
    // "Nowhere" names no node. A lookup skips such a source and still succeeds with the others,
    // while an arithmetic operator with a missing operand is refused as a whole.
    const std::string both = addChannel(svbrdf, "Lobes", {"Rgb", "Nowhere", "Grey"})->path();
    o.f.file.reset();
    // The two sources differ in size, channel count and stated millimetres. "Grey" has a
    // two-dimensional data set, which loads as one channel, and it states a height but no width.
    const auto result = runPython(
        o.f.dir, "import h5py, numpy as np\n"
                 "f = h5py.File('" + o.f.path + "', 'r+')\n"
                 "g = f['" + kResources + "']\n"
                 "g['Rgb'].create_dataset('Data', data=np.full((4, 8, 3), 2.0, 'f4'))\n"
                 "g['Rgb'].create_dataset('WidthMM', data=np.float32(20))\n"
                 "g['Rgb'].create_dataset('HeightMM', data=np.float32(5))\n"
                 "g['Grey'].create_dataset('Data', data=np.full((2, 4), 3.0, 'f4'))\n"
                 "g['Grey'].create_dataset('HeightMM', data=np.float32(7))\n"
                 "f.close()\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    o.f.reopen(true, false);
    auto* node = o.op(both);
    ASSERT_NE(node, nullptr);
    Resource target(false, Resource::Other);
    ASSERT_TRUE(wvf::resource::applyOperator(*node, target, false, nullptr));
    // Without merging there is one entry for each source found, two of the three locations, and
    // their channels add up to 3 + 1.
    EXPECT_EQ(target.entryCount(), 2u);
    EXPECT_EQ(target.channelCount(), 4u);
    EXPECT_TRUE(target.isTextured());
    // Width and height are taken separately as the largest value stated: 20 comes from "Rgb"
    // alone, and 7 from "Grey" beats the 5 of "Rgb". The result belongs to neither source as a
    // whole.
    EXPECT_EQ(target.widthMM(), 20.0);
    EXPECT_EQ(target.heightMM(), 7.0);
    // Merged: one entry at the larger level size holding both sources' channels.
    Resource merged(false, Resource::Other);
    ASSERT_TRUE(wvf::resource::applyOperator(*node, merged, true, nullptr));
    ASSERT_EQ(merged.entryCount(), 1u);
    const auto& t = merged.entries()[0]->front();
    EXPECT_EQ(t.width(), 8u);
    EXPECT_EQ(t.height(), 4u);
    ASSERT_EQ(t.channels(), 4u);
    // Channels 0 to 2 come from "Rgb" and channel 3 from "Grey", which had to grow from 4 x 2 to 8
    // x 4. Both sources are constant, so resizing must keep their values whichever texels it
    // blends.
    EXPECT_FLOAT_EQ(t.texel(5, 3)[1], 2.0f);
    EXPECT_FLOAT_EQ(t.texel(5, 3)[3], 3.0f);
}

// A physical size that is not finite or lies far outside any material's is a
// damaged file: both readers of a resource refuse it with an error naming the
// source; sizes inside the range load as before.
TEST(ResourceOperatorApply, PhysicalSizesOutOfRangeAreRefused)
{
    WVF_REQUIRE_H5PY();
    // The values enclose the limits without stating them: the lower one lies between 5e-7 and
    // 0.001, the upper one between 50000 and 2e6. Zero and negative finite sizes are not refused,
    // but negative infinity is.
    struct Case {
        const char* value;   // numpy text of the stored float
        bool refused;
    } cases[] = {
        {"np.inf", true},      {"-np.inf", true}, {"np.nan", true}, {"1e-30", true},
        {"3e38", true},        {"2e6", true},     {"5e-7", true},   {"0.001", false},
        {"50000", false},      {"0", false},      {"-2", false},
    };
    // Every case's file is made first and h5py writes the sizes into all of
    // them in one run (a start of Python costs more than a case).
    std::vector<std::unique_ptr<Operators>> files;
    std::vector<std::string> paths;
    std::string script = "import h5py, numpy as np\n";
    for (const Case& c : cases) {
        files.push_back(std::make_unique<Operators>());
        Operators& o = *files.back();
        auto* material = o.f.material("M");
        add<WvfDataNode>(material->resources(true), "Rgb");
        auto* svbrdf = addRepresentation<WvfSvbrdfNode>(material);
        paths.push_back(addChannel(svbrdf, "Lobes", {"Rgb"})->path());
        // Closed before the shared script runs, which opens it for writing.
        o.f.file.reset();
        // Appends one block that opens, fills and closes this case's file. The height is a valid 4
        // in all of them, so the outcome depends on the width alone.
        script += std::string("f = h5py.File('") + o.f.path + "', 'r+')\n"
                  "g = f['" + kResources + "/Rgb']\n"
                  "g.create_dataset('Data', data=np.full((1, 1, 3), 2.0, 'f4'))\n"
                  "g.create_dataset('WidthMM', data=np.float32(" + c.value + "))\n"
                  "g.create_dataset('HeightMM', data=np.float32(4))\n"
                  "f.close()\n";
    }
    // One run serves all cases. It starts in the first case's directory, and the blocks reach the
    // other files through the paths written into them.
    const auto result = runPython(files.front()->f.dir, script);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.value);
        Operators& o = *files[i];
        const std::string& path = paths[i];
        o.f.reopen(true, false);
        auto* node = o.op(path);
        ASSERT_NE(node, nullptr);
        // Begins with the quote that closes the resource's name. The check below puts "The
        // resource 'Rgb" in front, so the error has to name the source as well as the reason.
        const std::string message = "' states a physical size that is not finite or out of range";
        // The load constructor and applyOperator() are separate entry points to the same data, so
        // both are tried on the same node.
        for (bool loadConstructor : {false, true}) {
            SCOPED_TRACE(loadConstructor ? "load constructor" : "lookup operator");
            // Declared inside the loop, so it starts empty for both ways of loading; an empty text
            // afterwards means that nothing was thrown.
            std::string error;
            try {
                if (loadConstructor) {
                    Resource r(*node, false, {}, nullptr, 3);
                } else {
                    Resource target(false, Resource::Other);
                    // The return value is not looked at, because a refused size must show itself
                    // as an exception.
                    wvf::resource::applyOperator(*node, target, false, nullptr);
                }
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            if (c.refused) {
                EXPECT_NE(error.find("The resource 'Rgb" + message), std::string::npos) << error;
            } else {
                // A size that is accepted must load without an exception through both entry
                // points.
                EXPECT_EQ(error, "");
            }
        }
    }
}

TEST(ResourceOperatorApply, LoadConstructorSizesAdaptsAndCaches)
{
    WVF_REQUIRE_H5PY();
    Operators o;
    auto* material = o.f.material("M");
    add<WvfDataNode>(material->resources(true), "Rgb");
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(material);
    const std::string path = addChannel(svbrdf, "Lobes", {"Rgb"})->path();
    o.f.file.reset();
    const auto result = runPython(o.f.dir, "import h5py, numpy as np\n"
                                           "f = h5py.File('" + o.f.path + "', 'r+')\n"
                                           "g = f['" + kResources + "']\n"
                                           "g['Rgb'].create_dataset('Data', data=np.full((4, 8, 3), 2.0, 'f4'))\n"
                                           "f.close()\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    o.f.reopen(true, false);
    auto* node = o.op(path);
    ASSERT_NE(node, nullptr);

    // Set up before the first load so that the warning raised during that load is recorded.
    base::logging::CaptureSink sink;
    Resource::ResourceTextureCache cache;
    // Asks for 4 channels although "Rgb" stores 3, which forces the loader to adapt the data.
    Resource r(*node, false, {}, &cache, 4);
    // A textured resource without a size in millimetres is 10 x 10 mm.
    EXPECT_TRUE(r.isTextured());
    EXPECT_EQ(r.widthMM(), 10.0);
    EXPECT_EQ(r.heightMM(), 10.0);
    ASSERT_EQ(r.channelCount(), 4u);
    // The channel that was missing is filled with 0, not with a copy of another channel or with 1.
    EXPECT_EQ(r.entries()[0]->front().texel(1, 1)[3], 0.0f);
    // Counted before the second load, so the single record belongs to the first one.
    EXPECT_EQ(countRecords(sink, Severity::warning, "' has 1 channels less than expected."), 1u);
    ASSERT_EQ(cache.size(), 1u);
    // The second load takes the list from the cache.
    Resource again(*node, false, {}, &cache, 4);
    ASSERT_EQ(again.entryCount(), 1u);
    // Compares pointers, not texels: the second resource shares the cached list instead of holding
    // an equal copy. begin() is the right entry because the cache still has a single one; the
    // differently scaled load below adds another.
    EXPECT_EQ(again.entries()[0], cache.begin()->second);
    // Other channel scales make another key.
    Resource scaled(*node, false, {0.5f, 1.0f, 2.0f}, &cache, 4);
    EXPECT_EQ(cache.size(), 2u);
    // The stored 2.0 times the third scale 2.0. Had the key ignored the scales, the unscaled list
    // would have come back with 2.0 here.
    EXPECT_EQ(scaled.entries()[0]->front().texel(0, 0)[2], 4.0f);
}

TEST(ResourceOperatorApply, ValueKindsUniformSourcesAndConstantFactors)
{
    WVF_REQUIRE_H5PY();
    Operators o;
    auto* material = o.f.material("M");
    auto* all = material->resources(true);
    add<WvfDataNode>(all, "Map");
    auto* uniform = add<WvfUniformNode>(all, "Gain");
    // Three different factors, one of them negative, so that swapped channels or a lost sign would
    // show in the product.
    ASSERT_TRUE(writeFloats(uniform, "Data", {0.5f, -2.0f, 4.0f}));
    // Stated on purpose: the checks below expect a uniform value to ignore it and stay without a
    // physical size.
    ASSERT_TRUE(writeScalarFloat(uniform, "WidthMM", 30.0f));
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(material);
    struct Kind {
        const wchar_t* type;   // "Type" of the operator's metadata; null for none; "" states no type
        int kind;
    };
    // The last two rows expect the kind the target was constructed with, which is Height. The row
    // with "Lobe" shows that a stated type can also replace that kind by Other.
    const Kind kinds[] = {{L"Color", Resource::Color},   {L"Normal", Resource::Normal},
                          {L"Height", Resource::Height}, {L"AnisoRotation", Resource::AnisoRotation},
                          {L"ClearCoatIOR", Resource::IOR}, {L"Lobe", Resource::Other},
                          {nullptr, Resource::Height}, {L"", Resource::Height}};
    std::vector<std::string> kindPaths;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        auto* op = add<WvfResourceLookupOperatorNode>(svbrdf->resources(true), "K" + std::to_string(i));
        EXPECT_TRUE(writeLocations(op, {"Gain"}));
        // A null type skips the metadata altogether, while "" writes an empty type. Both cases
        // have to leave the target's kind alone, so they are kept apart here.
        if (kinds[i].type) {
            EXPECT_TRUE(op->metaData(true)->writeWString("Type", kinds[i].type));
        }
        kindPaths.push_back(op->path());
    }
    // The first and sole arithmetic operator of this test, hence index 0 in o.arithmetic below.
    o.addArithmetic(svbrdf, "Scaled", L"mul", {"Map", "Gain"});
    o.f.file.reset();
    // numpy spreads the three factors over the last axis, which is the channels. The factors have
    // to be 'f4' too: a default array would be double precision, the product with it, and
    // numpyFloats() would misread the 8-byte values.
    const auto result = runPython(
        o.f.dir, "import h5py, numpy as np\n"
                 "f = h5py.File('" + o.f.path + "', 'r+')\n"
                 "g = f['" + kResources + "']\n"
                 "m = np.random.default_rng(3).uniform(-1, 1, (64, 64, 3)).astype('f4')\n"
                 "g['Map'].create_dataset('Data', data=m)\n"
                 "(m * np.array([0.5, -2.0, 4.0], 'f4')).tofile('" + o.f.dir.file("scaled.f32") + "')\n"
                 "f.close()\n");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    o.f.reopen(true, false);

    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE(i);
        // Constructed with Height, so an operator without a usable type can be told from one that
        // states its type.
        Resource target(false, Resource::Height);
        ASSERT_TRUE(wvf::resource::applyOperator(*o.op(kindPaths[i]), target, false, nullptr));
        EXPECT_EQ(target.valueKind(), kinds[i].kind);
        // A uniform value has no physical size, whatever it states.
        EXPECT_FALSE(target.isTextured());
        EXPECT_FALSE(target.hasPhysicalSize());
        EXPECT_EQ(target.channelCount(), 3u);
        // No colour spec anywhere: colour data stays without one.
        EXPECT_FALSE(target.colorSpec());
    }
    Resource scaled(false, Resource::Other);
    // The uniform operand is a single set of three values and must act on all 64 x 64 texels:
    // channel 1 of each texel is multiplied by -2, for example.
    ASSERT_TRUE(wvf::resource::applyOperator(*o.op(o.arithmetic[0]), scaled, false, nullptr));
    const std::vector<float> expected = numpyFloats(o.f, "scaled.f32");
    const auto& t = scaled.entries()[0]->front();
    // Checked before the loop, which indexes both arrays with the same counter.
    ASSERT_EQ(t.elementCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(t.data()[i], expected[i]) << i;
}

TEST(ResourceOperatorApply, ColorSpecsOfTheSources)
{
    using namespace wvf::resource;
    // The data here is written through the nodes themselves, so the file stays open throughout and
    // the node pointers remain valid.
    MaterialFile f;
    auto* material = f.material("M");
    auto* all = material->resources(true);
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(material);
    const WvfVersion version{1, 5, 0};
    WvfColorSpecNode* adobe = makeColorSpecFromColorSpace(LUMERIX::utils::ColorSpaceLinear("AdobeRGB,E"), true, "a")
                                  ->writeToFile(f.file.get(), version);
    ASSERT_NE(adobe, nullptr);
    // Five Gaussian response curves over 400..700 nm.
    const std::vector<float> w = LUMERIX::utils::spectralSampling(400, 700, 10);
    // One row for each of the five curves and one column for each wavelength.
    ReflectanceSpectra response(w.size(), 5);
    response.wavelengths = w;
    // Curve k peaks with the value 1 at 420 + 60 k nm, so the peaks lie at 420, 480, 540, 600 and
    // 660 nm. At a distance of 40 nm from its peak a curve has fallen to exp(-1), about 0.37.
    for (Eigen::Index k = 0; k < 5; ++k)
        for (Eigen::Index i = 0; i < static_cast<Eigen::Index>(w.size()); ++i)
            response.values(k, i) = std::exp(-std::pow((w[i] - 420.0f - 60.0f * float(k)) / 40.0f, 2.0f));
    auto canonical = std::make_shared<const CanonicalSpectralProjectionSpec>(response, Spectrum{}, std::vector<float>{});
    // A spec for five channels, which cannot fit the three-channel data it is attached to below.
    WvfColorSpecNode* five =
        ColorSpec::create("five", std::make_shared<const SpectralProjectionSpec>(canonical), nullptr)
            ->writeToFile(f.file.get(), version);
    ASSERT_NE(five, nullptr);

    struct Case {
        const char* name;
        WvfColorSpecNode* spec;
        const char* expected;   // name of the resulting spec
        bool warned;
    };
    // A spec whose channel count fits the data is kept; one that does not fit is replaced by
    // sRGB,E with a warning.
    const Case cases[] = {{"Adobe", adobe, "AdobeRGB,E", false}, {"Five", five, "sRGB,E", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* data = add<WvfDataNode>(all, c.name);
        ASSERT_TRUE(writeFloats(data, "Data", std::vector<float>(12, 0.5f), {2, 2, 3}));
        ASSERT_TRUE(data->writeReference("ColorSpec", data->makeReference(c.spec, false, true)));
        // "Missing" comes first in the list and does not exist, so the spec has to be taken from
        // the first source that does.
        auto* op = addChannel(svbrdf, std::string("Color") + c.name, {"Missing", c.name});
        ASSERT_TRUE(op->metaData(true)->writeWString("Type", L"Color"));
        // Returns the very node that was attached, even for the spec with five channels: the
        // mismatch is not judged here but when the operator is applied.
        EXPECT_EQ(firstSourceColorSpec(*op, nullptr), c.spec);
        // A new sink for each case, so the count below starts from zero.
        base::logging::CaptureSink sink;
        Resource target(false, Resource::Other);
        ASSERT_TRUE(applyOperator(*op, target, false, nullptr));
        EXPECT_EQ(target.valueKind(), Resource::Color);
        // Ends the test when no spec was set, because the next line calls name() on it.
        ASSERT_TRUE(target.colorSpec());
        EXPECT_EQ(target.colorSpec()->name(), c.expected);
        EXPECT_EQ(countRecords(sink, Severity::warning,
                               "' (3 channels) has a non-matching color spec (5 channels), assuming sRGB,E instead"),
                  c.warned ? 1u : 0u);
    }
}

// Several representation types keep a channel under the same node name
// ("Color", "Normal", "Lobes"); the parameter, and with it the resource's name
// and its kind when no type is stated, comes from the representation the
// operator sits in. An operand of an arithmetic operator serves the parameter
// of the outermost operator.
TEST(ResourceOperatorApply, TheParameterComesFromTheOperatorsPlace)
{
    Operators o;
    auto* material = o.f.material("M");
    // A single source serves all the operators, so differences in name and kind can come only from
    // where an operator sits.
    auto* gain = add<WvfUniformNode>(material->resources(true), "Gain");
    ASSERT_TRUE(writeFloats(gain, "Data", {0.5f, 0.25f, 2.0f}));
    auto* diffuse = addRepresentation<WvfLambertDiffuseModelNode>(material);
    auto* specular = addRepresentation<WvfGaussianSpecularModelNode>(material);
    auto* clearCoat = addRepresentation<WvfClearCoatFilterNode>(material);
    ASSERT_NE(diffuse, nullptr);
    ASSERT_NE(specular, nullptr);
    ASSERT_NE(clearCoat, nullptr);
    // Has to come before the path below is built, which reads o.arithmetic[0]. Both operands are
    // the same source, so the product is the square of the gain.
    o.addArithmetic(specular, "Color", L"mul", {"Gain", "Gain"});

    struct Case {
        std::string path;       // the operator to load
        WvfRepresentationNode* representation;
        std::string parameter;  // its parameter path below the representation
        int kind;               // value kind of the load constructor (no type stated)
    };
    // The first lookup inside the arithmetic operator. It sits below "Operands", yet its parameter
    // must be that of the enclosing "Color" operator.
    const std::string specularColorOperand = o.arithmetic[0] + "/Operands/0";
    // Building this table also adds the channels to the file. "Color" and "Normal" appear under
    // more than one representation, and "Lobes" is reported as "GaussianLobes", so the node name
    // alone does not give the parameter.
    const Case cases[] = {
        {addChannel(diffuse, "Color", {"Gain"})->path(), diffuse, "DiffuseModel/Color", Resource::Color},
        {addChannel(diffuse, "Normal", {"Gain"})->path(), diffuse, "DiffuseModel/Normal", Resource::Normal},
        {addChannel(specular, "Lobes", {"Gain"})->path(), specular, "SpecularModel/GaussianLobes", Resource::Other},
        {addChannel(clearCoat, "Color", {"Gain"})->path(), clearCoat, "ClearCoatFilter/Color", Resource::Color},
        {addChannel(clearCoat, "Normal", {"Gain"})->path(), clearCoat, "ClearCoatFilter/Normal", Resource::Normal},
        {specularColorOperand, specular, "SpecularModel/Color", Resource::Color},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WvfResourceOperatorNode* node = o.op(c.path);
        ASSERT_NE(node, nullptr);
        Resource target(false, Resource::Other);
        ASSERT_TRUE(wvf::resource::applyOperator(*node, target, false, nullptr));
        // applyOperator() sets the parameter path without the representation, while the load
        // constructor below puts the representation's name in front of it.
        EXPECT_EQ(target.name(), c.parameter);
        Resource loaded(*node, false, {}, nullptr, 0);
        EXPECT_EQ(loaded.name(), c.representation->name() + "/" + c.parameter);
        // No type is stated in the metadata, so the kind follows from the parameter: a normal map
        // loads as Normal and the lobes as Other.
        EXPECT_EQ(loaded.valueKind(), c.kind);
    }
    // The arithmetic operator itself takes the name of its first operand's
    // parameter: the specular colour, not the diffuse one.
    Resource product(false, Resource::Other);
    ASSERT_TRUE(wvf::resource::applyOperator(*o.op(o.arithmetic[0]), product, false, nullptr));
    EXPECT_EQ(product.name(), "SpecularModel/Color");
    ASSERT_EQ(product.channelCount(), 3u);
    // The third gain multiplied by itself, 2.0 * 2.0.
    EXPECT_FLOAT_EQ(product.entries()[0]->front().texel(0, 0)[2], 4.0f);
}
