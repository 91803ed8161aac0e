// Resource data: reshaping, combining, filtered sampling and level textures,
// checked against numpy where a computation has an independent reference, and
// the colour conversion state under concurrent use.

#include <Wvf/resource/Resource.h>

#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorTransform.h>
#include <Wvf/resource/SpectralProjectionSpec.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/Texture.h>

#include "TestSupport.h"

#include <base/Logging.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using LUMERIX::utils::Texture;
using namespace wvf::resource;

namespace {

// The seed makes the data repeatable within one standard library; the distribution's output may
// differ between libraries, so tests compare with the texture and not with literal numbers. Values
// start at 0.1 by default, which keeps them apart from zero fills and negative markers.
Texture<float> randomTexture(std::size_t w, std::size_t h, std::size_t c, unsigned seed, float lo = 0.1f,
                             float hi = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    Texture<float> t;
    t.resize(w, h, 1, c);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = d(rng);
    return t;
}

// Takes the levels by value and moves them into a list held by shared pointer, largest level
// first. Each call makes a new list, so no two entries share one unless a test arranges it.
Resource::TextureLevelsPtr listOf(std::vector<Texture<float>> levels)
{
    return std::make_shared<Resource::TextureLevels>(std::move(levels));
}

// Writes bare 4-byte floats without a header, row by row with the channels of a texel together.
// The reader has to know the shape, which is why the numpy scripts call reshape.
void writeRaw(const std::string& path, const Texture<float>& t)
{
    lxtest::writeFileBytes(path, std::string(reinterpret_cast<const char*>(t.data()), t.elementCount() * 4));
}

// The inverse of writeRaw, for the files numpy writes with tofile. Copying with memcpy avoids
// reading floats through a char pointer of unknown alignment; a remainder of fewer than four bytes
// is dropped.
std::vector<float> readRaw(const std::string& path)
{
    const std::string bytes = lxtest::readFileBytes(path);
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

// Puts the numpy import in front of the script and runs it from the test's own directory. The
// caller must check the exit code before it reads a result file, since a failed script may have
// written none.
lxtest::CommandResult runNumpy(const lxtest::TempDir& dir, const std::string& script)
{
    lxtest::writeFileBytes(dir.file("oracle.py"), "import numpy as np\n" + script);
    return lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("oracle.py"));
}

// Counts records that are warnings and contain the text, so a message at another severity does not
// satisfy a test. The sink has to exist before the code that logs.
std::size_t countDataWarnings(const base::logging::CaptureSink& sink, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& r : sink.records())
        if (r.severity == static_cast<int>(base::logging::SeverityLevel::warning) &&
            r.message.find(text) != std::string::npos)
            ++n;
    return n;
}

// A spec of `channels` Gaussian response curves over 400..700 nm.
ColorSpecPtr spectralSpec(std::size_t channels)
{
    const std::vector<float> w = LUMERIX::utils::spectralSampling(400, 700, 10);
    ReflectanceSpectra r(w.size(), channels);
    r.wavelengths = w;
    // Curve k peaks with 1 at 400 + 10 k nm and falls to exp(-1), about 0.37, 20 nm away. With 31
    // channels the last peak is at 700 nm. Rows are channels, columns wavelengths.
    for (std::size_t k = 0; k < channels; ++k)
        for (std::size_t i = 0; i < w.size(); ++i)
            r.values(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(i)) =
                std::exp(-std::pow((w[i] - 400.0f - 10.0f * static_cast<float>(k)) / 20.0f, 2.0f));
    auto canonical = std::make_shared<const CanonicalSpectralProjectionSpec>(r, Spectrum{}, std::vector<float>{});
    return ColorSpec::create("spectral", std::make_shared<const SpectralProjectionSpec>(canonical), nullptr);
}

} // namespace

// ---- Channel counts ---------------------------------------------------------------------------

TEST(ResourceData, AdaptChannelCountWidensRepeatsAndWarns)
{
    base::logging::CaptureSink sink;
    Resource rgb(0, Resource::Color, 10.0, 10.0);
    rgb.setName("Paint/SpecularModel/Color");
    rgb.addEntry(listOf({randomTexture(4, 2, 3, 1)}), {}, {});
    // A copy, not a reference: the next call changes the entry, and the old values are needed for
    // comparison.
    const Texture<float> before = rgb.entries()[0]->front();
    rgb.adaptChannelCount(4, 0.5f, true);
    EXPECT_EQ(countDataWarnings(sink, "Resource 'Paint/SpecularModel/Color' has 1 channels less than expected."), 1u);
    ASSERT_EQ(rgb.channelCount(), 4u);
    // The texture has 4 x 2 = 8 texels. Texel i starts at float 3 i before and at 4 i after, so
    // widening must move the old channels and not merely append the new one at the end.
    const Texture<float>& t = rgb.entries()[0]->front();
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t c = 0; c < 4; ++c)
            EXPECT_EQ(t.data()[i * 4 + c], c < 3 ? before.data()[i * 3 + c] : 0.5f);

    // Emptied so that the count of 0 below speaks for the grey resource alone.
    sink.clear();
    Resource grey(0, Resource::Height, 10.0, 10.0);
    grey.addEntry(listOf({randomTexture(4, 2, 1, 2)}), {}, {});
    // A single channel is repeated into the new ones and the fill value goes unused: the data is
    // at least 0.1, so a fill of 0 would show. No warning comes, although the colour case above
    // gave one.
    grey.adaptChannelCount(4, 0.0f, true);
    EXPECT_EQ(sink.count(), 0u);
    const Texture<float>& g = grey.entries()[0]->front();
    ASSERT_EQ(g.channels(), 4u);
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t c = 1; c < 4; ++c)
            EXPECT_EQ(g.data()[i * 4 + c], g.data()[i * 4]);

    // Two entries of several levels: the new entry's chain ends before 1 x 1.
    Resource two(0, Resource::Other, 10.0, 10.0);
    two.addEntry(listOf({randomTexture(8, 4, 2, 3), randomTexture(4, 2, 2, 4), randomTexture(2, 1, 2, 5)}), {}, {});
    two.addEntry(listOf({randomTexture(8, 4, 2, 6), randomTexture(4, 2, 2, 7)}), {}, {});
    // The entries hold 2 + 2 channels and five are wanted. With false as the last argument the
    // missing channel comes as a third entry, where the colour case with true widened its only
    // entry.
    two.adaptChannelCount(5, 0.25f, false);
    ASSERT_EQ(two.entryCount(), 3u);
    const auto& added = *two.entries()[2];
    // The new entry has three levels, 8 x 4, 4 x 2 and 2 x 1, like the first entry and not the
    // second, which has two.
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].width(), 8u);
    EXPECT_EQ(added[1].width(), 4u);
    EXPECT_EQ(added[2].width(), 2u);
    EXPECT_EQ(added[2].height(), 1u);
    EXPECT_EQ(added[0].channels(), 1u);

    // Fewer channels than there are: the straddling entry is cut.
    two.adaptChannelCount(3, 0.0f, true);
    // Five channels in entries of 2, 2 and 1 are reduced to three: the first entry stays, the
    // second is cut to one channel and the third goes, which makes the two ignored channels of the
    // warning.
    EXPECT_EQ(two.entryCount(), 2u);
    EXPECT_EQ(two.channelCount(), 3u);
    EXPECT_EQ(countDataWarnings(sink, "has more channels than expected. The last 2 channels are ignored."), 1u);
}

// ---- Copies -----------------------------------------------------------------------------------

TEST(ResourceData, CopiesOwnTheirTextures)
{
    Resource a(1, Resource::Color, 20.0, 10.0);
    a.setName("n");
    a.addEntry(listOf({randomTexture(4, 4, 3, 8)}), {1, 0}, {});
    Resource b(a);
    ASSERT_EQ(b.entryCount(), 1u);
    // Different pointers show that the copy has lists of its own; the write of -7 below confirms
    // that the texels are separate as well.
    EXPECT_NE(b.entries()[0], a.entries()[0]);
    EXPECT_EQ(b.name(), "n");
    EXPECT_EQ(b.textureOrigin(), 1);
    EXPECT_EQ(b.widthMM(), 20.0);
    EXPECT_EQ(b.dimensionOrders(), a.dimensionOrders());
    b.entries()[0]->front().data()[0] = -7.0f;
    EXPECT_NE(a.entries()[0]->front().data()[0], -7.0f);
    // Starts as an untextured resource of another kind, so the checks after the assignment can
    // only pass through what came from a.
    Resource c(false, Resource::Other);
    c = a;
    EXPECT_NE(c.entries()[0], a.entries()[0]);
    EXPECT_TRUE(c.isTextured());
}

// ---- Combining --------------------------------------------------------------------------------

TEST(ResourceData, CombineMultipliesAMapByAConstantAsNumpyDoes)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    lxtest::TempDir dir;
    Resource map(0, Resource::Other, 10.0, 10.0);
    map.addEntry(listOf({randomTexture(64, 64, 3, 11)}), {}, {});
    Resource constant(false, Resource::Other);
    // The range from -2 to 2 lets factors be negative, which the default range would not.
    constant.addEntry(listOf({randomTexture(1, 1, 3, 12, -2.0f, 2.0f)}), {}, {});
    // Both inputs must be written before combine, which changes the map in place.
    writeRaw(dir.file("a.f32"), map.entries()[0]->front());
    writeRaw(dir.file("b.f32"), constant.entries()[0]->front());
    // Broadcasting the three constants over 64 x 64 x 3 multiplies channel by channel, the
    // reference for operation 1.
    const auto r = runNumpy(dir, "a = np.fromfile('" + dir.file("a.f32") + "', 'f4').reshape(64, 64, 3)\n"
                                 "b = np.fromfile('" + dir.file("b.f32") + "', 'f4')\n"
                                 "(a * b).astype('f4').tofile('" + dir.file("p.f32") + "')\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(map.combine(constant, 1));
    const std::vector<float> expected = readRaw(dir.file("p.f32"));
    const Texture<float>& t = map.entries()[0]->front();
    ASSERT_EQ(t.elementCount(), expected.size());
    // Equality is exact because each value is one single-precision product, rounded the same way
    // on both sides. ASSERT stops at the first mismatch instead of reporting up to 12288.
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(t.data()[i], expected[i]) << i;
    EXPECT_TRUE(map.isTextured());
    EXPECT_EQ(map.widthMM(), 10.0);

    // A constant combined with a map takes the map's size and name.
    Resource lone(false, Resource::Other);
    lone.addEntry(listOf({randomTexture(1, 1, 3, 13)}), {}, {});
    map.setName("Map");
    ASSERT_TRUE(lone.combine(map, 2));
    EXPECT_TRUE(lone.isTextured());
    EXPECT_EQ(lone.name(), "Map");
    EXPECT_EQ(lone.entries()[0]->front().width(), 64u);
}

// Sizes must agree up to a small tolerance, and the operation code must be known; otherwise
// combine returns false.
TEST(ResourceData, CombineRefusesOtherSizesAndOperations)
{
    struct Case {
        double widthB;
        int operation;
        bool ok;
    };
    // A width difference of 0.00004 mm passes and one of 0.0001 mm does not. Codes 1 and 4 are
    // accepted, while 0 and 5 just outside them are refused.
    const Case cases[] = {{10.0, 1, true}, {10.00004, 4, true}, {10.0001, 1, false}, {10.0, 0, false},
                          {10.0, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.widthB) + " op " + std::to_string(c.operation));
        Resource a(0, Resource::Other, 10.0, 10.0), b(0, Resource::Other, c.widthB, 10.0);
        a.addEntry(listOf({randomTexture(4, 4, 1, 1)}), {}, {});
        b.addEntry(listOf({randomTexture(4, 4, 1, 2)}), {}, {});
        EXPECT_EQ(a.combine(b, c.operation), c.ok);
    }
    // One level with three: three levels remain in the first entry.
    Resource a(0, Resource::Other, 10.0, 10.0), b(0, Resource::Other, 10.0, 10.0);
    a.addEntry(listOf({randomTexture(4, 4, 1, 1)}), {}, {});
    b.addEntry(listOf({randomTexture(4, 4, 1, 2), randomTexture(2, 2, 1, 3), randomTexture(1, 1, 1, 4)}), {}, {});
    ASSERT_TRUE(a.combine(b, 2));
    EXPECT_EQ(a.levelCount(), 3u);
    // Shared lists are never changed by a combine.
    const auto shared = b.entries()[0];
    const float first = shared->front().data()[0];
    ASSERT_TRUE(b.combine(a, 1));
    EXPECT_EQ(shared->front().data()[0], first);
}

// ---- Sampling ---------------------------------------------------------------------------------

TEST(ResourceData, SampleFilteredBlendsLevelsAsNumpyBilinearSays)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    lxtest::TempDir dir;
    Resource r(0, Resource::Other, 10.0, 10.0);
    // The levels are independent random data and not reductions of one another, so reading the
    // wrong level gives clearly wrong values.
    std::vector<Texture<float>> levels = {randomTexture(8, 8, 2, 21), randomTexture(4, 4, 2, 22),
                                          randomTexture(2, 2, 2, 23)};
    for (std::size_t l = 0; l < 3; ++l)
        writeRaw(dir.file("l" + std::to_string(l) + ".f32"), levels[l]);
    r.addEntry(listOf(levels), {}, {});
    // The script repeats these two numbers as literals; change both places together.
    const float u = 0.37f, v = 0.81f;
    // bil puts texel centres at half integers and wraps at the edges. On the 8 x 8 level u = 0.37
    // gives x = 2.46, so columns 2 and 3 mix with weights 0.54 and 0.46. On the 2 x 2 level v =
    // 0.81 gives y = 1.12, so row 1 mixes with row 2, which wraps to row 0.
    const auto res = runNumpy(
        dir, "def bil(t, u, v):\n"
             "    h, w, c = t.shape\n"
             "    x = u * w - 0.5; y = v * h - 0.5\n"
             "    x0 = int(np.floor(x)); y0 = int(np.floor(y)); fx = x - x0; fy = y - y0\n"
             "    p = lambda i, j: t[j % h, i % w].astype('f8')\n"
             "    return (1-fy)*((1-fx)*p(x0,y0) + fx*p(x0+1,y0)) + fy*((1-fx)*p(x0,y0+1) + fx*p(x0+1,y0+1))\n"
             "L = [np.fromfile('" + dir.file("l") + "%d.f32' % i, 'f4').reshape(8 >> i, 8 >> i, 2) for i in range(3)]\n"
             "u, v = 0.37, 0.81\n"
             "f = np.log2(3.0) - 1\n"
             "out = np.concatenate([bil(L[0], u, v), bil(L[2], u, v), f * bil(L[2], u, v) + (1 - f) * bil(L[1], u, v)])\n"
             "out.astype('f4').tofile('" + dir.file("out.f32") + "')\n");
    ASSERT_EQ(res.exitCode, 0) << res.output;
    const std::vector<float> expected = readRaw(dir.file("out.f32"));
    // Three results of two channels: level 0, level 2, and a mix of levels 1 and 2.
    ASSERT_EQ(expected.size(), 6u);
    struct Case {
        float texels;   // footprint length in level-0 texels
        std::size_t at; // offset of the expected pair
    };
    // The level is log2 of the length: 1 texel gives level 0, 4 texels level 2. 3 texels give
    // 1.585, hence 0.585 of level 2 and 0.415 of level 1.
    for (const Case& c : {Case{1.0f, 0}, Case{4.0f, 2}, Case{3.0f, 4}}) {
        SCOPED_TRACE(c.texels);
        // The footprint is long along u and stays one texel along v. The expected values follow
        // the longer axis; using the shorter one would always give level 0.
        const float a[2] = {c.texels / 8.0f, 0.0f}, b[2] = {0.0f, 1.0f / 8.0f};
        float out[2] = {-1, -1};
        ASSERT_TRUE(r.sampleFiltered(out, 2, u, v, a, b, 0, true));
        EXPECT_NEAR(out[0], expected[c.at], 1e-5f);
        EXPECT_NEAR(out[1], expected[c.at + 1], 1e-5f);
    }
    // The same through physical positions and footprints.
    const double pos[2] = {u * 10.0, v * 10.0}, fx[2] = {3.0 * 10.0 / 8.0, 0.0}, fy[2] = {0.0, 10.0 / 8.0};
    float out[2];
    // On a 10 mm resource 3 texels of 8 are 3.75 mm, so this must reproduce the mixed case, whose
    // first channel is expected[4].
    ASSERT_TRUE(r.sampleFilteredAtPhysicalPosition(out, 2, pos, fx, fy, 0, true));
    EXPECT_NEAR(out[0], expected[4], 1e-5f);
    // Too few channels asked for, or more than there are.
    const float a[2] = {1.0f / 8.0f, 0.0f};
    EXPECT_FALSE(r.sampleFiltered(out, 1, u, v, a, a, 0, true));
    float three[3];
    EXPECT_FALSE(r.sampleFiltered(three, 3, u, v, a, a, 0, true));
}

TEST(ResourceData, RotationAnglesAreNeverInterpolated)
{
    // The same texture is sampled twice and only the kind differs, so the colour run proves that
    // filtering was really asked for.
    for (int kind : {int(Resource::AnisoRotation), int(Resource::Color)}) {
        SCOPED_TRACE(kind);
        Resource r(0, kind, 10.0, 10.0);
        Texture<float> t;
        t.resize(2, 1, 1, 1);
        t.data()[0] = 0.0f;
        t.data()[1] = 3.0f;
        r.addEntry(listOf({t}), {}, {});
        float out = -1.0f;
        const double pos[2] = {5.0, 5.0};
        ASSERT_TRUE(r.sampleAtPhysicalPosition(&out, 1, pos, -1, 0, true, false, 0));
        // 5 mm of 10 mm lies halfway between the two texel centres. Interpolation gives 1.5, while
        // picking the texel that contains the position gives texel 1 with value 3. A mean of two
        // angles can be a direction that neither texel has.
        EXPECT_EQ(out, kind == Resource::AnisoRotation ? 3.0f : 1.5f);
    }
}

TEST(ResourceData, ResourcesWithoutPhysicalSizeAreSampledInUnitCoordinates)
{
    // A constant: its value at every position, far ones included.
    Resource constant(false, Resource::Color);
    Texture<float> one;
    one.resize(1, 1, 1, 3);
    one.data()[0] = 0.1f, one.data()[1] = 0.2f, one.data()[2] = 0.3f;
    constant.addEntry(listOf({one}), {}, {});
    // Data without a size: texel (x, y) of 2 x 2 covers [x/2, (x+1)/2) x [y/2, (y+1)/2)
    // of the unit square, repeated beyond it.
    Resource unsized(0, Resource::Other, 0.0, 0.0);
    Texture<float> four;
    four.resize(2, 2, 1, 1);
    // Row by row: 10 and 11 in row 0, 12 and 13 in row 1, so each value names its texel.
    for (std::size_t i = 0; i < 4; ++i)
        four.data()[i] = 10.0f + static_cast<float>(i);
    unsized.addEntry(listOf({four}), {}, {});
    struct Case {
        const char* name;
        const Resource* resource;
        double pos[2];
        bool filter;
        std::vector<float> expected;
    } cases[] = {
        {"constant at 0", &constant, {0.0, 0.0}, false, {0.1f, 0.2f, 0.3f}},
        {"constant far away", &constant, {250.0, -40.0}, true, {0.1f, 0.2f, 0.3f}},
        {"unsized texel (0, 0)", &unsized, {0.25, 0.25}, false, {10.0f}},
        {"unsized texel (1, 0)", &unsized, {0.75, 0.25}, false, {11.0f}},
        {"unsized wrapped to (1, 1)", &unsized, {1.75, 2.75}, false, {13.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out(c.expected.size(), -1.0f);
        // The position (1.75, 2.75) wraps to (0.75, 0.75), which lies in texel (1, 1) with value
        // 13. Equality is exact: a constant must come back unchanged even with the filter on.
        ASSERT_TRUE(c.resource->sampleAtPhysicalPosition(out.data(), out.size(), c.pos, 0, 0, c.filter, true, 0));
        EXPECT_EQ(out, c.expected);
    }
}

// ---- Level textures ---------------------------------------------------------------------------

TEST(ResourceData, LevelTextureHandsOutItsOwnTextureWhenNothingChanges)
{
    Resource r(0, Resource::Other, 10.0, 10.0);
    r.addEntry(listOf({randomTexture(4, 3, 2, 31), randomTexture(2, 1, 2, 32)}), {}, {});
    const Texture<float>& own = r.entries()[0]->front();
    Texture<float> out;
    // Comparing addresses shows that nothing was copied. Origin -1 asks for no particular origin
    // here, and 0 is the one the resource already has.
    EXPECT_EQ(r.levelTexture(&out, -1, 0, false, nullptr, nullptr, nullptr), &own);
    EXPECT_EQ(r.levelTexture(&out, 0, 0, false, nullptr, nullptr, nullptr), &own);
    const double same[2] = {10.0, 10.0};
    // A physical size equal to the resource's own counts as no change too.
    EXPECT_EQ(r.levelTexture(&out, 0, 0, false, nullptr, same, nullptr), &own);
    // A forced copy, and a flip, go into `out`.
    ASSERT_EQ(r.levelTexture(&out, 0, 0, true, nullptr, nullptr, nullptr), &out);
    EXPECT_EQ(std::memcmp(out.data(), own.data(), own.elementCount() * 4), 0);
    // Origin 1 differs from the resource's 0, so the rows are reversed: row y of the result is row
    // 2 - y of the three.
    ASSERT_EQ(r.levelTexture(&out, 1, 0, false, nullptr, nullptr, nullptr), &out);
    for (std::size_t y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(out.texel(0, y), own.texel(0, 2 - y), 4 * 2 * 4), 0);
    // Refusals: no output, a level that does not exist, zero channels.
    EXPECT_EQ(r.levelTexture(nullptr, -1, 0, false, nullptr, nullptr, nullptr), nullptr);
    // The list has levels 0 and 1, so level 2 is the first that does not exist.
    EXPECT_EQ(r.levelTexture(&out, -1, 2, false, nullptr, nullptr, nullptr), nullptr);
    Resource::LevelDimensions none{4, 3, 1, 0};
    EXPECT_EQ(r.levelTexture(&out, -1, 0, false, &none, nullptr, nullptr), nullptr);
    // Twice the physical size tiles the texture.
    const double twice[2] = {20.0, 20.0};
    // Twice the texels over twice the length keeps the texel size, so tiles repeat without
    // resampling. Texel (4, 3) begins the second tile in both directions and must equal texel (0,
    // 0); its two channels are 8 bytes.
    Resource::LevelDimensions big{8, 6, 1, 2};
    ASSERT_EQ(r.levelTexture(&out, -1, 0, false, &big, twice, nullptr), &out);
    EXPECT_EQ(out.width(), 8u);
    EXPECT_EQ(std::memcmp(out.texel(4, 3), own.texel(0, 0), 8), 0);
}

// Sizes whose ratio no texel count holds: the one texel is still handed out,
// and nothing converts an out-of-range count (the sanitizers would say so).
TEST(ResourceData, LevelTextureAtExtremeSizeRatiosStaysDefined)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double ownMM;
        double targetMM;
    } cases[] = {
        {"infinite target", 10.0, inf},
        {"huge target", 10.0, 3e38},
        {"tiny own size", 1e-30, 10.0},
        {"infinite own size", inf, 10.0},
    };
    // The ratios of target to own size are infinity, 3e37, 1e31 and 0: either too large for any
    // integer texel count or no texel at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resource r(0, Resource::Other, c.ownMM, c.ownMM);
        r.addEntry(listOf({randomTexture(1, 1, 3, 51)}), {}, {});
        const Texture<float>& own = r.entries()[0]->front();
        const double target[2] = {c.targetMM, c.targetMM};
        // One texel is asked for and one exists, so the answer does not depend on the ratio.
        Resource::LevelDimensions one{1, 1, 1, 3};
        Texture<float> out;
        const Texture<float>* got = nullptr;
        ASSERT_NO_THROW(got = r.levelTexture(&out, -1, 0, false, &one, target, nullptr));
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->elementCount(), 3u);
        // The pointer may be the resource's own texture or out; only the content is fixed.
        EXPECT_EQ(std::memcmp(got->data(), own.data(), 3 * sizeof(float)), 0);
    }
    // A larger texture cannot be tiled that far: the resize refuses it.
    Resource r(0, Resource::Other, 10.0, 10.0);
    r.addEntry(listOf({randomTexture(2, 2, 1, 52)}), {}, {});
    const double target[2] = {inf, inf};
    Texture<float> out;
    // No dimensions are given, so the size must follow from the infinite ratio, and the call
    // throws instead of returning a texture.
    EXPECT_THROW(r.levelTexture(&out, -1, 0, false, nullptr, target, nullptr), std::runtime_error);
}

// ---- Colour conversion ------------------------------------------------------------------------

TEST(ResourceData, NonMatchingColorSpecIsTakenAsSrgbE)
{
    base::logging::CaptureSink sink;
    Resource r(0, Resource::Color, 10.0, 10.0);
    r.setName("Paint/SpecularModel/Color");
    r.addEntry(listOf({randomTexture(2, 2, 3, 41)}), {}, {});
    // The spec has 31 channels and the texture three, which is the mismatch under test.
    r.setColorSpec(spectralSpec(31));
    const ProjectionSpecPtr xyz = SpectralProjectionSpec::XYZ_E();
    const auto t = r.convertToColorSpec(xyz);
    EXPECT_EQ(countDataWarnings(sink, "Resource 'Paint/SpecularModel/Color' (3 channels) has a non-matching color spec "
                                  "(31 channels), assuming sRGB,E instead"),
              1u);
    ASSERT_TRUE(t);
    // The reference is the default spec's own transform to the same target, so the test depends on
    // no literal matrix.
    EXPECT_TRUE(t->matrix().isApprox(defaultColorSpec()->transformTo(xyz, false)->matrix()));
    // The same target again: no new conversion, no new warning.
    EXPECT_EQ(r.convertToColorSpec(xyz), t);
    EXPECT_EQ(sink.count(), 1u);
    // A copy converts again.
    Resource copy(r);
    // The copy has the data but not the finished conversion, so it still reports one as due while
    // the original does not.
    EXPECT_TRUE(copy.needsColorConversion(xyz));
    EXPECT_FALSE(r.needsColorConversion(xyz));
    // Converting sRGB,E to itself needs no transform.
    r.setColorSpec(defaultColorSpec());
    copy.setColorSpec(defaultColorSpec());
    // An empty result is the right answer here: source and target agree, so there is nothing to
    // apply.
    EXPECT_FALSE(copy.convertToColorSpec(SpectralProjectionSpec::sRGB_E()));
}

TEST(ResourceData, ConvertToColorSpecFromManyThreads)
{
    Resource r(0, Resource::Color, 10.0, 10.0);
    r.addEntry(listOf({randomTexture(2, 2, 3, 51)}), {}, {});
    r.setColorSpec(defaultColorSpec());
    // Two targets make the threads keep switching the conversion the resource holds; a single one
    // would be settled after the first call.
    const ProjectionSpecPtr targets[2] = {
        SpectralProjectionSpec::XYZ_E(),
        makeSpectralProjectionSpec(LUMERIX::utils::ColorSpaceLinear("sRGB,D65"), false)};
    // Computed before any thread starts, through the spec and not through the shared resource.
    Eigen::MatrixXf expected[2];
    for (int i = 0; i < 2; ++i) {
        const auto t = defaultColorSpec()->transformTo(targets[i], false);
        ASSERT_TRUE(t);
        expected[i] = t->matrix();
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            for (int n = 0; n < 200; ++n) {
                // Neighbouring threads ask for opposite targets at equal n, and each thread
                // changes target at every step: 8 x 200 = 1600 calls in all.
                const int i = (n + k) % 2;
                const auto t = r.convertToColorSpec(targets[i]);
                // A thread must get the transform for the target it asked for, even if another
                // thread has switched the resource meanwhile. Failures go into an atomic counter,
                // which keeps 1600 possible messages down to one check.
                if (!t || !t->matrix().isApprox(expected[i]))
                    ++wrong;
            }
        });
    // All threads must be joined before the counter is read and before r, which they capture by
    // reference, goes out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Merging turns entries of different resolution and channel count into one. Each merged texel must
// equal what filtered sampling of the unmerged resource gives at its centre, for both texture
// origins.
TEST(ResourceData, MergeEntriesSamplesEveryEntryAtTheTexelCentres)
{
    for (int origin : {0, 1}) {
        SCOPED_TRACE(origin);
        Resource r(0, Resource::Other, 12.0, 6.0);
        r.addEntry(listOf({randomTexture(8, 4, 3, 61), randomTexture(4, 2, 3, 62)}), {0, 1}, {});
        // Half the resolution of the first entry, one channel instead of three and the dimension
        // orders reversed, so the merge cannot simply append channels texel by texel.
        r.addEntry(listOf({randomTexture(4, 2, 1, 63), randomTexture(2, 1, 1, 64)}), {1, 0}, {});
        r.setTextureOrigin(origin);
        // mergeEntries replaces the entries of r, so the reference samples need a copy taken
        // beforehand; this relies on copies owning their textures.
        const Resource before(r);
        ASSERT_TRUE(r.mergeEntries());
        ASSERT_EQ(r.entryCount(), 1u);
        EXPECT_EQ(r.dimensionOrders().size(), 2u);
        const auto& levels = *r.entries()[0];
        ASSERT_EQ(levels.size(), 2u);
        for (std::size_t l = 0; l < 2; ++l) {
            const Texture<float>& t = levels[l];
            // Sizes follow the finer entry: 8 x 4 and then 4 x 2, with 3 + 1 channels.
            ASSERT_EQ(t.width(), 8u >> l);
            ASSERT_EQ(t.height(), 4u >> l);
            ASSERT_EQ(t.channels(), 4u);
            // The footprint is one texel of the merged level in millimetres: 12 / 8 = 1.5 mm at
            // level 0 and 3 mm at level 1. This is what makes the sampler choose the matching
            // level of each entry.
            const double fx[2] = {12.0 / double(t.width()), 0.0}, fy[2] = {0.0, 6.0 / double(t.height())};
            for (std::size_t y = 0; y < t.height(); ++y)
                for (std::size_t x = 0; x < t.width(); ++x) {
                    // Half a texel is added to reach the centre: the first one at level 0 lies at
                    // 0.75 mm.
                    const double pos[2] = {(x + 0.5) * fx[0], (y + 0.5) * fy[1]};
                    float expected[4];
                    ASSERT_TRUE(before.sampleFilteredAtPhysicalPosition(expected, 4, pos, fx, fy, origin, true));
                    // Compared without tolerance, so the merge has to give the very floats that
                    // the sampler gives for the same position and footprint.
                    for (std::size_t c = 0; c < 4; ++c)
                        EXPECT_EQ(t.texel(x, y)[c], expected[c]) << l << " " << x << " " << y << " " << c;
                }
        }
    }
}
