// The flake BTF: chunk payloads built byte by byte with their exact messages,
// the view rows, the preparation (deviations against numpy's standard
// deviation of the half values, mip levels, patch order) and the evaluation
// (view weights from the published bell 1 - g(w)^4, the flake look-up's
// patch orientations worked out by hand).

#include <LUMERIX/carpaint/CarPaintBTF.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "CarPaintChunkWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace LUMERIX::carpaint;
using LUMERIX::utils::Texture;
using V2 = base::Vector2f;
using V3 = base::Vector3f;

using carpainttest::Bytes;
using carpainttest::lipl;
using carpainttest::smpl;

// Reads one payload; answers the error text, empty when it was read.
std::string readChunk(CarPaintBTF& btf, int kind, const std::string& payload, std::uint64_t size)
{
    // The declared size travels apart from the payload, so a test can announce more or fewer bytes
    // than the stream holds.
    std::istringstream in(payload);
    try {
        btf.readChunk(kind, in, size);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}
std::string readChunk(CarPaintBTF& btf, int kind, const std::string& payload)
{
    // The well-formed case: the declared size is the true length of the payload.
    return readChunk(btf, kind, payload, payload.size());
}

// The message part of an SDK error text; the whole text otherwise.
std::string message(const std::string& what)
{
    // An SDK text starts with "EXCEPTION(" and its message follows the first "): ", so three
    // characters are skipped from there. Both conditions are needed: a plain message that happens
    // to contain "): " must come back whole.
    const std::size_t pos = what.find("): ");
    return what.rfind("EXCEPTION(", 0) == 0 && pos != std::string::npos ? what.substr(pos + 3) : what;
}

// Points in the unit square, with (0.5, 0.5) standing for straight up. Two views against three
// lights keep the counts distinct, so a mix-up of the two lists shows in the sizes.
const std::vector<V2> kTwoViews = {V2(0.5f, 0.5f), V2(0.6f, 0.5f)};
const std::vector<V2> kThreeLights = {V2(0.5f, 0.5f), V2(0.7f, 0.5f), V2(0.4f, 0.6f)};

TEST(CarPaintBTF, SmplPayload)
{
    CarPaintBTF btf;
    const Bytes good = smpl(kTwoViews, kThreeLights);
    // Three 32-bit header words and five points of two floats: 12 + 5 * 8 = 52 bytes.
    ASSERT_EQ(good.data.size(), 52u);
    EXPECT_EQ(readChunk(btf, 1, good.data), "");
    ASSERT_EQ(btf.viewDirections.size(), 2u);
    ASSERT_EQ(btf.lightDirections.size(), 3u);
    // Inverse stereographic projection: (0.6, 0.5) is X = 0.2, r^2 = 0.04.
    EXPECT_NEAR(btf.viewDirections[1].x(), 0.4 / 1.04, 1e-6);
    // The height follows from the same projection as (1 - r^2) / (1 + r^2), which is 0.96 / 1.04
    // here.
    EXPECT_NEAR(btf.viewDirections[1].z(), 0.96 / 1.04, 1e-6);
    // The light points are kept next to the directions as they were read, hence the exact
    // comparison.
    EXPECT_EQ(btf.lightPoints[2], V2(0.4f, 0.6f));

    // The size field is the announced one. In the 32-bit case the counts are 2^32 - 1 and 1, so 12
    // + 8 * 2^32 = 34359738380 bytes are expected; in the last case 52 bytes are announced but the
    // stream ends after 30.
    struct Case {
        const char* name;
        std::string payload;
        std::uint64_t size;
        std::string message;
    } cases[] = {
        {"four bytes more", good.data + "abcd", 56, "SMPL chunk has wrong size: 56 (52 expected)"},
        {"not isotropic", smpl(kTwoViews, kThreeLights, 0).data, 52, "Cannot read non-isotropic carpaint files"},
        // 2^32 - 1 + 1 wraps to 0 in 32 bits, which would expect 12 bytes.
        {"count sum beyond 32 bits", Bytes().u32(0xffffffffu).u32(1).u32(1).data, 12,
         "SMPL chunk has wrong size: 12 (34359738380 expected)"},
        {"stream shorter than the payload", good.data.substr(0, 30), 52, "SMPL chunk ends before its payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that nothing read by an earlier one can influence the
        // error.
        CarPaintBTF other;
        EXPECT_EQ(message(readChunk(other, 1, c.payload, c.size)), c.message);
    }
}

// A BTF set up like a legacy file's header: 3 channels, 2 x 2 patches,
// a synthesis texture of 4 x 2 texels (2 x 1 patches).
CarPaintBTF setUp()
{
    CarPaintBTF btf;
    // The synthesis texture is given in texels and divided by the patch size: 4 / 2 = 2 columns
    // and 2 / 2 = 1 row. The last argument turns foreshortening off, so each view keeps the full
    // number of rows.
    btf.setup(3, 2, 2, 4, 2, 11.811024f, false);
    return btf;
}

// Builds a matching SYNT payload from the BTF's own state, so the BTF must have read its SMPL
// chunk first; before that there are no directions and no view rows to take the counts from.
Bytes synt(const CarPaintBTF& btf, std::uint32_t entry = 0)
{
    Bytes b;
    const std::size_t V = btf.viewDirections.size(), L = btf.lightDirections.size();
    b.u32(static_cast<std::uint32_t>(V * L));
    for (std::uint32_t v = 0; v < V; ++v)
        for (std::uint32_t l = 0; l < L; ++l) {
            // Each record opens with view, light, width and height, 16 bytes in total. The light
            // runs fastest, so the record of view v and light l is number v * L + l.
            b.u32(v).u32(l).u32(static_cast<std::uint32_t>(btf.synthColumns)).u32(static_cast<std::uint32_t>(btf.viewRows[v]));
            // The entries count up from the same start in each record. With 2 columns and 1 row a
            // record takes 16 + 8 = 24 bytes, and the six records with the leading count take 4 +
            // 6 * 24 = 148.
            for (std::uint64_t k = 0; k < btf.synthColumns * btf.viewRows[v]; ++k)
                b.u32(entry + static_cast<std::uint32_t>(k));
        }
    return b;
}

TEST(CarPaintBTF, SyntPayload)
{
    {
        CarPaintBTF btf = setUp();
        // The set-up alone is not enough: the directions of the SMPL chunk have to be there before
        // a SYNT chunk is accepted.
        EXPECT_EQ(message(readChunk(btf, 2, Bytes().u32(0).data)), "Cannot read SYNT chunk before being initialized");
    }
    CarPaintBTF btf = setUp();
    ASSERT_EQ(readChunk(btf, 1, smpl(kTwoViews, kThreeLights).data), "");
    ASSERT_EQ(btf.synthColumns, 2u);
    ASSERT_EQ(btf.viewRows, (std::vector<std::uint64_t>{1, 1}));
    const Bytes good = synt(btf);
    EXPECT_EQ(readChunk(btf, 2, good.data), "");
    // Two views times three lights give six maps; index 5 is view 1 with light 2, the last record
    // written.
    ASSERT_EQ(btf.synthMaps.size(), 6u);
    EXPECT_EQ(btf.synthMaps[5].entries, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(btf.synthMaps[5].width, 2u);

    std::string wrongLight = good.data;
    // Skips the 4 bytes of the count and the 4 bytes of the record's view index to reach the low
    // byte of its light index.
    wrongLight[4 + 4] = 2; // record 0 claims light 2
    std::string wrongWidth = good.data;
    // The width is the third word of record 0, at byte 12; it becomes 3 where the BTF has 2
    // columns.
    wrongWidth[4 + 8] = 3;
    struct Case {
        const char* name;
        std::string payload;
        std::uint64_t size;
        std::string message;
    } cases[] = {
        {"direction count", Bytes().u32(5).data, 4, "SYNT chunk has 5 dirs, SMPL chunk provides 6"},
        {"light index", wrongLight, good.data.size(), "SYNT data broken (view,light index)"},
        {"width", wrongWidth, good.data.size(), "SYNT data broken (width,height)"},
        {"payload size", good.data + "xxxx", good.data.size() + 4, "Synth chunk has wrong size"},
        {"records beyond the payload", good.data, 40, "Synth chunk has wrong size"},
    };
    // The last case announces 40 bytes of an intact payload. Record 0 ends at byte 28, so the
    // limit falls inside the header of record 1, although the stream itself would go on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarPaintBTF other = setUp();
        // The chunk of directions has to succeed first, otherwise the initialization error would
        // hide the one under test.
        ASSERT_EQ(readChunk(other, 1, smpl(kTwoViews, kThreeLights).data), "");
        EXPECT_EQ(message(readChunk(other, 2, c.payload, c.size)), c.message);
    }
}

TEST(CarPaintBTF, PtchPayload)
{
    CarPaintBTF btf = setUp();
    Bytes two;
    // A patch has 2 * 2 texels of 3 channels, so 12 halves or 24 bytes. The value p * 100 + i
    // names both the patch and the position inside it.
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < 12; ++i)
            two.f16(p * 100.0f + i);
    EXPECT_EQ(readChunk(btf, 3, two.data), "");
    ASSERT_EQ(btf.patches.size(), 2u);
    // Texels in order, channels interleaved: patch 1, texel (1, 1), channel 2.
    EXPECT_EQ(static_cast<float>(btf.patches[1].texel(1, 1)[2]), 111.0f);
    // An empty payload is valid and replaces the earlier list with an empty one, rather than
    // adding to it or keeping it.
    EXPECT_EQ(readChunk(btf, 3, std::string()), "");
    EXPECT_TRUE(btf.patches.empty());

    // The BTF is part of the case because the set-up itself is what varies. 30 bytes are no
    // multiple of 24, and with a zero patch size or zero channels a patch would take 0 bytes, so
    // no patch count can follow from the 48 bytes.
    struct Case {
        const char* name;
        CarPaintBTF btf;
        std::string payload;
    } cases[] = {
        {"not a multiple", setUp(), two.data.substr(0, 30)},
        {"zero patch size", [] {
             CarPaintBTF b;
             b.setup(3, 0, 0, 0, 0, 1.0f, false);
             return b;
         }(), two.data},
        {"zero channels", [] {
             CarPaintBTF b;
             b.setup(0, 2, 2, 4, 2, 1.0f, false);
             return b;
         }(), two.data},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared without message(): this error carries no SDK prefix, and the test pins the
        // whole text.
        EXPECT_EQ(readChunk(c.btf, 3, c.payload), "PTCH chunk has wrong size");
    }
}

// The cells of an R x R grid whose centres lie inside the unit disc.
std::size_t insideCells(int R)
{
    // For R = 4 the centres lie at -0.75, -0.25, 0.25 and 0.75. The four corners have a squared
    // radius of 1.125 and drop out, which leaves 12 of the 16 cells.
    std::size_t n = 0;
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < R; ++j) {
            // Maps the centre of cell (i, j) from the unit square to the square from -1 to 1, in
            // which the disc has radius 1.
            const double x = ((j + 0.5) / R - 0.5) * 2, y = ((i + 0.5) / R - 0.5) * 2;
            n += x * x + y * y < 1.0 ? 1 : 0;
        }
    return n;
}

TEST(CarPaintBTF, LiplPayload)
{
    // Ties the literal 12 in the payloads below to the grid size of 4.
    ASSERT_EQ(insideCells(4), 12u);
    CarPaintBTF btf = setUp();
    // The cells refer to lights by index, so the lights have to be known before the LIPL chunk is
    // read.
    ASSERT_EQ(readChunk(btf, 1, smpl(kTwoViews, kThreeLights).data), "");
    EXPECT_EQ(readChunk(btf, 4, lipl(1, 4, 12).data), "");
    EXPECT_EQ(btf.lightInterpolation.gridSize(), 4);
    EXPECT_EQ(btf.lightInterpolation.records().size(), 12u);
    EXPECT_EQ(btf.lightInterpolation.points().size(), 6u);
    const auto& cell = btf.lightInterpolation.cellAt(0.5f, 0.5f);
    EXPECT_EQ(cell.indices[1], 1);
    EXPECT_EQ(cell.weights[0], 0.5f);

    // A payload takes 16 bytes and 24 per cell, so 16 + 24 * 12 = 304. The version case also
    // announces a wrong size of 3 bytes, and still expects the version message: the version is
    // judged before the size.
    struct Case {
        const char* name;
        std::string payload;
        std::uint64_t size;
        std::string message; // empty: only that it fails
    } cases[] = {
        {"version 2", lipl(2, 4, 12).data, 3, "Wrong LIPL version"},
        {"size", lipl(1, 4, 12).data, 16 + 24 * 12 + 8, "LIPL chunk has wrong size: 312 (304 expected)"},
        // 24 x 2^61 + 16 wraps to 16 in 64 bits.
        {"count overflowing 64 bits", Bytes().u32(1).u32(4).u64(0x2000000000000000ull).data, 16,
         "LIPL chunk has wrong size: 16 (55340232221128654864 expected)"},
        {"fewer cells than the grid", lipl(1, 4, 11).data, 16 + 24 * 11, ""},
        {"light index beyond the lights", lipl(1, 4, 12, 3).data, 16 + 24 * 12,
         "LIPL chunk refers to light 3 of 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarPaintBTF other = setUp();
        // Three lights make 0 to 2 the valid indices, so index 3 in the last case is the first one
        // out of range.
        ASSERT_EQ(readChunk(other, 1, smpl(kTwoViews, kThreeLights).data), "");
        const std::string what = readChunk(other, 4, c.payload, c.size);
        EXPECT_FALSE(what.empty());
        if (!c.message.empty()) {
            EXPECT_EQ(message(what), c.message);
        }
        // A failed read must leave no records behind, also when the size was right and the fault
        // lies in the cells.
        EXPECT_TRUE(other.lightInterpolation.records().empty());
    }
}

TEST(CarPaintBTF, OtherKindsReadNothing)
{
    CarPaintBTF btf = setUp();
    std::istringstream in("payload");
    btf.readChunk(5, in, 7);
    // The stream position is still at the start: a kind that is not handled consumes nothing and
    // changes no state, so the caller has to skip the payload.
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_TRUE(btf.viewDirections.empty());
    EXPECT_EQ(btf.synthColumns, 2u);
}

TEST(CarPaintBTF, ViewRows)
{
    // With 7 full rows, a height of 0.5 scales to 3.5 and gives 4 rows, and 0.1 scales to 0.7 and
    // gives 1. Zero, negative and NaN heights get scale 0 but still one row, so a map is not
    // empty. Without foreshortening the height has no effect.
    struct Case {
        float z;
        bool foreshortening;
        std::uint64_t rows;
        float scale;
    } cases[] = {
        {0.5f, true, 4, 0.5f}, {1.0f, true, 7, 1.0f},  {0.5f, false, 7, 1.0f},
        {0.0f, true, 1, 0.0f}, {-0.3f, true, 1, 0.0f}, {0.1f, true, 1, 0.1f},
        {std::nanf(""), true, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        CarPaintBTF btf;
        // 28 texels in patches of 4 give the 7 full rows.
        btf.setup(3, 4, 4, 8, 28, 1.0f, c.foreshortening);
        ASSERT_EQ(btf.synthRows, 7u);
        // The x component completes z to a unit vector, for example 0.866 for z = 0.5; for heights
        // of zero and below it stays within range as well.
        const float s = std::isnan(c.z) ? 0.0f : std::sqrt(std::max(0.0f, 1.0f - c.z * c.z));
        btf.setDirections({V3(s, 0.0f, c.z)}, {V3(0, 0, 1)});
        EXPECT_EQ(btf.viewRows[0], c.rows);
        EXPECT_NEAR(btf.viewScales[0], c.scale, 1e-6f);
    }
}

TEST(CarPaintBTF, FinishLoadingLeavesNoFlakes)
{
    CarPaintBTF btf = setUp();
    btf.resolution = 7.5f;
    // No chunk has been read at this point. Finishing fills in a minimal consistent set instead:
    // one black patch, one view and one light straight up, and one map that refers to patch 0.
    btf.finishLoading(3);
    ASSERT_EQ(btf.patches.size(), 1u);
    EXPECT_EQ(btf.patches[0].channels(), 3u);
    EXPECT_TRUE(hasNoFlakes(btf.patches));
    EXPECT_EQ(btf.viewDirections, std::vector<V3>{V3(0, 0, 1)});
    EXPECT_EQ(btf.lightPoints, std::vector<V2>{V2(0.5f, 0.5f)});
    ASSERT_EQ(btf.synthMaps.size(), 1u);
    EXPECT_EQ(btf.synthMaps[0].entries, std::vector<std::uint32_t>{0});
    // A resolution set before finishing survives the filling in of the defaults.
    EXPECT_EQ(btf.resolution, 7.5f);
}

TEST(CarPaintBTF, FlakeTests)
{
    std::vector<Texture<half>> list;
    // An empty list counts as having no flakes, while a single texture without data does not count
    // as all zero; the two answers differ on purpose in the checks here.
    EXPECT_TRUE(hasNoFlakes(list));
    list.resize(1);
    EXPECT_FALSE(isAllZero(list[0])); // no data
    list[0].resize(1, 1, 1, 3);
    // Negative zero has its sign bit set, so a comparison of raw bits would wrongly see a flake
    // here.
    const half zeros[3] = {half(0.0f), half(-0.0f), half(0.0f)};
    list[0].fill(zeros);
    EXPECT_TRUE(hasNoFlakes(list));
    list[0].data()[1] = half(0.5f);
    EXPECT_FALSE(hasNoFlakes(list));
    // NaN compares unequal to zero and therefore counts as content.
    list[0].data()[1] = half(std::nanf(""));
    EXPECT_FALSE(isAllZero(list[0]));
}

// ---- Preparation ---------------------------------------------------------------

Texture<half> constantPatch(std::size_t size, float value, std::size_t channels = 3)
{
    // A constant patch has deviation 0, and its value shows unchanged at whatever texel a look-up
    // lands.
    Texture<half> t;
    t.resize(size, size, 1, channels);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = half(value);
    return t;
}

TEST(CarPaintBTF, DeviationsEqualNumpyAndOrderIsStable)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    CarPaintBTF btf;
    btf.setup(3, 8, 8, 16, 16, 1.0f, false);
    std::mt19937 rng(3);
    std::normal_distribution<float> normal(2.0f, 1.0f);
    std::ostringstream text;
    // Nine significant digits bring a float back exactly, so numpy works on the same numbers as
    // the code under test.
    text.precision(9);
    for (int p = 0; p < 6; ++p) {
        Texture<half> t;
        t.resize(8, 8, 1, 3);
        for (std::size_t i = 0; i < t.elementCount(); ++i) {
            // The spread grows with p + 1, and patch 5 is the constant 1000. Halves between 512
            // and 1024 lie 0.5 apart, so rounding alters the samples visibly; the text below is
            // therefore written from the stored half, not from the drawn float.
            t.data()[i] = half(normal(rng) * (p + 1) * (p == 5 ? 0.0f : 1.0f) + 1000.0f);
            text << static_cast<float>(t.data()[i]) << (i + 1 == t.elementCount() ? "\n" : " ");
        }
        btf.patches.push_back(t);
    }
    btf.patches.push_back(btf.patches[5]); // equal deviation (0) keeps index order
    btf.resynthesize(false, nullptr);

    lxtest::TempDir dir;
    lxtest::writeFileBytes(dir.file("patches.txt"), text.str());
    // np.std divides by the number of values, not by one less, and the conversion to float64 keeps
    // its own rounding out of the comparison.
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() +
                                      " -c \"import numpy as np, sys; "
                                      "[print('%.9g' % np.std(row.astype(np.float64))) for row in "
                                      "np.loadtxt(sys.argv[1], ndmin=2)]\" " +
                                      dir.file("patches.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream expected(r.output);
    // The file holds six rows. The seventh value stays 0, which is right for the copy of the
    // constant patch.
    std::vector<double> std(7, 0.0);
    for (int p = 0; p < 6; ++p)
        expected >> std[p];
    ASSERT_EQ(btf.patchOrder.size(), 7u);
    for (int k = 0; k < 7; ++k) {
        const PatchDeviation& entry = btf.patchOrder[k];
        // The order is sorted, so the reference is looked up through the entry's patch index and
        // not by k. The tolerance is relative above 1 and absolute below, which keeps it usable
        // for deviation 0.
        EXPECT_NEAR(entry.deviation, std[entry.patch], 1e-5 * std::max(1.0, std[entry.patch]));
        if (k > 0) {
            EXPECT_GE(btf.patchOrder[k - 1].deviation, entry.deviation);
        }
    }
    // Patch 4 has the widest spread; the two constant patches come last, in
    // index order.
    EXPECT_EQ(btf.patchOrder[0].patch, 4);
    EXPECT_EQ(btf.patchOrder[5].patch, 5);
    EXPECT_EQ(btf.patchOrder[6].patch, 6);
}

TEST(CarPaintBTF, MipLevels)
{
    CarPaintBTF btf;
    btf.setup(3, 16, 16, 32, 32, 1.0f, false);
    Texture<half> p;
    p.resize(16, 16, 1, 3);
    for (std::size_t y = 0; y < 16; ++y)
        for (std::size_t x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                p.texel(x, y)[c] = half(static_cast<float>(x % 2 + 2 * (y % 2) + c));
    btf.patches = {p, constantPatch(16, 1.0f)};
    btf.resynthesize(true, nullptr);
    // The levels start below the full size: 16 is left out, and 8, 4, 2 and 1 remain. They are
    // indexed by level first, then by patch.
    ASSERT_EQ(btf.patchMipLevels.size(), 4u);
    const std::size_t sizes[] = {8, 4, 2, 1};
    for (std::size_t l = 0; l < 4; ++l) {
        ASSERT_EQ(btf.patchMipLevels[l].size(), 2u);
        EXPECT_EQ(btf.patchMipLevels[l][0].width(), sizes[l]);
        EXPECT_EQ(btf.patchMipLevels[l][0].height(), sizes[l]);
        // The 2 x 2 blocks of values c, 1 + c, 2 + c, 3 + c average to 1.5 + c.
        EXPECT_EQ(static_cast<float>(btf.patchMipLevels[l][0].texel(0, 0)[2]), 3.5f);
        EXPECT_EQ(static_cast<float>(btf.patchMipLevels[l][1].texel(0, 0)[0]), 1.0f);
    }
    // Without mip levels the earlier ones stay.
    btf.patches = {constantPatch(16, 2.0f)};
    btf.resynthesize(false, nullptr);
    ASSERT_EQ(btf.patchMipLevels.size(), 4u);
    // The count of 2 belongs to the previous patch list; the current one has a single patch, so
    // the levels no longer match the patches after this call.
    EXPECT_EQ(btf.patchMipLevels[0].size(), 2u);
}

// ---- Evaluation ----------------------------------------------------------------

// The published view weight: 1 - g(w)^4 with g(w) = (exp(-w^2/2) - e^-1/2) / (1 - e^-1/2).
double viewWeight(double w)
{
    // The argument is 1 on the view itself and 0 at its neighbour. There g becomes 0 and 1, which
    // gives the weights 1 and 0.
    const double g = (std::exp(-w * w / 2) - std::exp(-0.5)) / (1 - std::exp(-0.5));
    return 1 - std::pow(g, 4);
}

// Two views at polar angles 0 and 0.6 in the x-z plane, one light straight
// up; view 0's maps use a patch of 1s, view 1's a patch of 10s.
CarPaintBTF twoViewBtf()
{
    CarPaintBTF btf;
    btf.setup(3, 4, 4, 8, 8, 1.0f, false);
    btf.setDirections({V3(0, 0, 1), V3(std::sin(0.6f), 0, std::cos(0.6f))}, {V3(0, 0, 1)});
    // 8 / 4 = 2 columns and 2 rows make four cells per map. With one light there are two maps, so
    // the first four table entries belong to view 0 and the last four to view 1.
    btf.setPatchesAndSynthTable({constantPatch(4, 1.0f), constantPatch(4, 10.0f)},
                                {0, 0, 0, 0, 1, 1, 1, 1});
    btf.resynthesize(false, nullptr);
    return btf;
}

TEST(CarPaintBTF, ViewWeightsAreNotNormalised)
{
    const CarPaintBTF btf = twoViewBtf();
    ASSERT_TRUE(btf.lightInterpolation.records().empty()); // one light: all weight on light 0
    // Half way both weights are 0.758, so the result is 0.758 * 11 = 8.34 and not the mean 5.5.
    // Above the last view the weight runs out towards the horizon: 0.4 of the way leaves w = 0.6
    // for view 1, and no other view makes up for the rest.
    struct Case {
        const char* name;
        double theta;
        double expected;
    } cases[] = {
        {"on view 0", 0.0, viewWeight(1.0) * 1 + viewWeight(0.0) * 10},
        {"half way", 0.3, viewWeight(0.5) * 1 + viewWeight(0.5) * 10},
        {"a quarter", 0.15, viewWeight(0.75) * 1 + viewWeight(0.25) * 10},
        {"above the last view", 0.6 + (M_PI / 2 - 0.6) * 0.4, viewWeight(0.6) * 10},
    };
    // Checks the reference formula against a value worked out by hand: g(0.5) is about 0.701 and
    // its fourth power 0.242.
    EXPECT_NEAR(viewWeight(0.5), 0.758, 5e-4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The negative start values show whether eval has written each channel.
        float out[3] = {-1, -1, -1};
        // The patches are constant, so the texture coordinates have no influence and only the view
        // weights decide the value.
        btf.eval(out, V3(static_cast<float>(std::sin(c.theta)), 0, static_cast<float>(std::cos(c.theta))),
                 V3(0, 0, 1), V2(0.3f, 0.7f), 1.5f);
        for (float v : out)
            EXPECT_NEAR(v, c.expected, 1e-4);
    }
}

TEST(CarPaintBTF, RoughScale)
{
    CarPaintBTF btf = twoViewBtf();
    const V3 view(std::sin(0.3f), 0, std::cos(0.3f));
    const V3 light(0, std::sin(0.2f), std::cos(0.2f));
    float a[3], b[3];
    // Scale 1 ignores the refractive index.
    btf.eval(a, view, light, V2(0.1f, 0.2f), 1.5f);
    btf.eval(b, view, light, V2(0.1f, 0.2f), 3.0f);
    // Exact equality, since with scale 1 the directions do not depend on the index; the next check
    // makes sure that the two values are not merely both zero.
    EXPECT_EQ(a[0], b[0]);
    EXPECT_GT(a[0], 0.0f);
    // Both directions at 80 degrees on the same side: inside the coat the
    // half vector lies at about 41 degrees; halving the scale doubles that
    // angle, and the remapped directions cannot leave the coat.
    btf.roughScale = 0.5f;
    // The same direction serves as view and light, so the half vector coincides with the refracted
    // direction. Doubled, it lies at about 82 degrees, well beyond the critical angle of 41.8
    // degrees for index 1.5, which means total reflection and a result of 0.
    const V3 grazing(std::sin(1.396f), 0, std::cos(1.396f));
    float c[3] = {-1, -1, -1};
    btf.eval(c, grazing, grazing, V2(0.1f, 0.2f), 1.5f);
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[2], 0.0f);
}

TEST(CarPaintBTF, FlakeLookUpOrientsThePatches)
{
    // One view, one light; a 4 x 4 patch whose texel (x, y) holds x + 4 y; a
    // synthesis row of four cells all using it. At texel (1, 2) of each cell:
    //   cell 0: swap (2, 1), flip y (2, 2)         -> 10
    //   cell 1: flip x (2, 2), then flip x (1, 2)  -> 9
    //   cell 2: flip y in the second step (1, 1)   -> 5
    //   cell 3: swap (2, 1), flip x (1, 1), flip both (2, 2) -> 10
    CarPaintBTF btf;
    btf.setup(1, 4, 4, 16, 4, 1.0f, false);
    btf.setDirections({V3(0, 0, 1)}, {V3(0, 0, 1)});
    Texture<half> p;
    p.resize(4, 4, 1, 1);
    // A texel's value encodes its position: 10 is (2, 2), 9 is (1, 2) and 5 is (1, 1), so the
    // result tells which orientation was applied.
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 4; ++x)
            p.texel(x, y)[0] = half(static_cast<float>(x + 4 * y));
    btf.setPatchesAndSynthTable({p}, {0, 0, 0, 0});
    btf.resynthesize(false, nullptr);
    const float expected[4] = {10, 9, 5, 10};
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE(cell);
        float out = -1.0f;
        // Aims at the centre of texel (1, 2) in the cell, half a texel away from its borders, so
        // rounding cannot tip the look-up into a neighbour.
        const V2 uv((cell * 4 + 1.5f) / 16.0f, 2.5f / 4.0f);
        btf.eval(&out, V3(0, 0, 1), V3(0, 0, 1), uv, 1.5f);
        EXPECT_EQ(out, expected[cell]);
    }
    // Coordinates repeat: one unit further gives the same texel.
    float again = -1.0f;
    // The shifts are +3 in u and -2 in v, which makes v negative: -1.375 has to wrap to 0.625, the
    // value used for cell 0 above.
    btf.eval(&again, V3(0, 0, 1), V3(0, 0, 1), V2(1.5f / 16.0f + 3.0f, 2.5f / 4.0f - 2.0f), 1.5f);
    EXPECT_EQ(again, 10.0f);
    // The spatial scale multiplies the coordinates before the look-up.
    btf.spatialScale = 2.0f;
    float scaled = -1.0f;
    // Doubled, the coordinates become 5.5 / 16 and 2.5 / 4, the sample point of cell 1, whose
    // value is 9.
    btf.eval(&scaled, V3(0, 0, 1), V3(0, 0, 1), V2((4 + 1.5f) / 32.0f, 2.5f / 8.0f), 1.5f);
    EXPECT_EQ(scaled, 9.0f);
}

TEST(CarPaintBTF, UnusableStatesEvaluateToZero)
{
    float out[3] = {-1, -1, -1};
    CarPaintBTF empty;
    // The channel count tells eval how many values to write; directions, maps and patches are
    // still absent.
    empty.channels = 3;
    empty.eval(out, V3(0, 0, 1), V3(0, 0, 1), V2(0.5f, 0.5f), 1.5f);
    EXPECT_EQ(out[0], 0.0f);
    // A map entry beyond the patch list contributes nothing.
    CarPaintBTF btf = twoViewBtf();
    // Replaces the four cells of view 0's map, as the list has just two patches. On view 0 the
    // weight of view 1 is 0, so its patch of 10s adds nothing either.
    btf.synthMaps[0].entries[0] = 99;
    btf.synthMaps[0].entries[1] = 99;
    btf.synthMaps[0].entries[2] = 99;
    btf.synthMaps[0].entries[3] = 99;
    btf.eval(out, V3(0, 0, 1), V3(0, 0, 1), V2(0.3f, 0.7f), 1.5f);
    EXPECT_EQ(out[0], 0.0f);
    // Starts from an intact BTF again, because the replaced entries would give 0 whatever the
    // coordinates are.
    btf = twoViewBtf();
    btf.eval(out, V3(0, 0, 1), V3(0, 0, 1), V2(std::nanf(""), 0.7f), 1.5f);
    EXPECT_EQ(out[0], 0.0f);
    btf.eval(out, V3(0, 0, 1), V3(std::nanf(""), 0, 1), V2(0.3f, 0.7f), 1.5f);
    EXPECT_EQ(out[0], 0.0f);
    btf.spatialScale = std::numeric_limits<float>::infinity();
    btf.eval(out, V3(0, 0, 1), V3(0, 0, 1), V2(0.3f, 0.7f), 1.5f);
    EXPECT_EQ(out[0], 0.0f);
}

// A prepared BTF is only read by eval: eight threads evaluating one BTF get
// what one thread gets.
TEST(CarPaintBTF, ConcurrentEvaluationMatchesSerial)
{
    const CarPaintBTF btf = twoViewBtf();
    const auto grid = [&btf](std::vector<float>& values) {
        values.clear();
        for (int i = 0; i < 20; ++i)
            for (int j = 0; j < 20; ++j) {
                float out[3];
                // The view angle runs from 0 to 1.33, so the grid covers the range between the two
                // views as well as the one beyond view 1 at 0.6.
                const float t = 0.07f * i;
                btf.eval(out, V3(std::sin(t), 0, std::cos(t)), V3(0, std::sin(0.05f * j), std::cos(0.05f * j)),
                         V2(0.13f * i, 0.29f * j), 1.5f);
                values.insert(values.end(), out, out + 3);
            }
    };
    std::vector<float> serial;
    grid(serial);
    // The vectors are created before the threads start and not resized afterwards, so the
    // reference each thread holds stays valid and no two threads write to the same one.
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&grid, &r] { grid(r); });
    // The results may be read only after the joins, which also make the threads' writes visible
    // here.
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_EQ(r, serial);
}

TEST(CarPaintBTF, PrepareInterpolationSharesRingMaps)
{
    // The top light and a ring of six around it, plus an outer ring.
    std::vector<V3> lights = {V3(0, 0, 1)};
    for (double theta : {0.5, 1.1})
        for (int k = 0; k < 6; ++k) {
            // The outer ring is turned by 30 degrees, so its lights do not share azimuths with the
            // inner ring.
            const double phi = k * M_PI / 3 + (theta > 1 ? M_PI / 6 : 0);
            lights.push_back(V3(static_cast<float>(std::sin(theta) * std::cos(phi)),
                                static_cast<float>(std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(theta))));
        }
    CarPaintBTF btf;
    btf.setup(1, 1, 1, 1, 1, 1.0f, false);
    btf.setDirections({V3(0, 0, 1), V3(std::sin(0.5f), 0, std::cos(0.5f))}, lights);
    std::vector<Texture<half>> patchList;
    std::vector<std::uint32_t> table;
    // 2 views times 13 lights need 26 maps of one cell each. Map k starts with entry k, so an
    // entry found later tells which map it was taken from.
    for (std::uint32_t k = 0; k < 26; ++k) {
        patchList.push_back(constantPatch(1, static_cast<float>(k), 1));
        table.push_back(k);
    }
    btf.setPatchesAndSynthTable(patchList, table);
    btf.prepareInterpolation();
    // View 0 (the top view): ring 1 shares light 1's map, ring 2 light 7's.
    EXPECT_EQ(btf.synthMaps[0].entries[0], 0u);
    for (int j = 1; j <= 6; ++j)
        EXPECT_EQ(btf.synthMaps[j].entries[0], 1u) << j;
    for (int j = 7; j <= 12; ++j)
        EXPECT_EQ(btf.synthMaps[j].entries[0], 7u) << j;
    // View 1 is untouched; a second run changes nothing.
    for (int j = 0; j < 13; ++j)
        EXPECT_EQ(btf.synthMaps[13 + j].entries[0], static_cast<std::uint32_t>(13 + j));
    const std::vector<SynthMap> once = btf.synthMaps;
    btf.prepareInterpolation();
    for (std::size_t k = 0; k < once.size(); ++k)
        EXPECT_EQ(btf.synthMaps[k].entries, once[k].entries);

    // A single light changes nothing.
    CarPaintBTF single;
    single.setup(1, 1, 1, 1, 1, 1.0f, false);
    single.setDirections({V3(0, 0, 1)}, {V3(0, 0, 1)});
    single.setPatchesAndSynthTable({constantPatch(1, 4.0f, 1)}, {0});
    single.prepareInterpolation();
    EXPECT_EQ(single.synthMaps[0].entries, std::vector<std::uint32_t>{0});
}

TEST(CarPaintBTF, DirectionHelpers)
{
    V3 out(5, 5, 5);
    // The return value is true for total reflection, so false means that a refracted direction was
    // written. The incoming vector points away from the surface and the result to the other side,
    // hence z = -1.
    EXPECT_FALSE(refract(V3(0, 0, 1), 1.0f, 1.5f, out));
    EXPECT_EQ(out, V3(0, 0, -1));
    // Snell: sin t = sin i / 1.5.
    EXPECT_FALSE(refract(V3(std::sin(0.7f), 0, std::cos(0.7f)), 1.0f, 1.5f, out));
    EXPECT_NEAR(out.x(), std::sin(0.7) / 1.5, 1e-6);
    EXPECT_NEAR(out.z(), -std::sqrt(1 - std::pow(std::sin(0.7) / 1.5, 2)), 1e-6);
    V3 keep(5, 5, 5);
    // Going from index 1.5 to 1, 1.5 * sin 1.2 is about 1.40 and exceeds 1, so there is no
    // refracted direction and the output keeps its former value.
    EXPECT_TRUE(refract(V3(std::sin(1.2f), 0, std::cos(1.2f)), 1.5f, 1.0f, keep));
    EXPECT_EQ(keep, V3(5, 5, 5));

    // The half/difference pair inverts.
    const V3 a(std::sin(0.4f) * std::cos(1.0f), std::sin(0.4f) * std::sin(1.0f), std::cos(0.4f));
    const V3 b(std::sin(0.9f) * std::cos(4.0f), std::sin(0.9f) * std::sin(4.0f), std::cos(0.9f));
    V3 h, d, ra, rb;
    halfDifferenceVectors(h, d, a, b, V3(0, 0, 1));
    EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
    // The same normal has to be passed as in the forward call, since the difference vector is
    // expressed relative to it.
    directionsFromHalfDifference(h, d, ra, rb, V3(0, 0, 1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(rb[i], b[i], 1e-5f);
        EXPECT_NEAR(ra[i], a[i], 1e-5f);
    }
}

} // namespace
