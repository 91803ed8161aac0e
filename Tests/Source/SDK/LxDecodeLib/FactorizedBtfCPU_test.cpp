/*
 * Checks the CPU decoders for factorised BTF data against matrix products that numpy computes from
 * the same files. A script writes the files once for the suite; a test opens one, creates a
 * decoder on its node and compares the decoder's colours with those of an oracle. The oracle takes
 * its interpolation weights from the decoder's own tables, so a difference in colour points to the
 * factors, the texel addressing or the colour transform and not to the weights. Other tests cover
 * the cached tables, the chunk lookup and the messages for unusable files.
 */
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/DfmfCPU.h>
#include <Wvf/WvfResourceOperatorNodes.h>

#include "FactorizedBtfFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <base/MathConstants.h>

using btftest::BtfFile;
using LUMERIX::decode::CPUDecoderInterface;
using LUMERIX::decode::DfmfCPU;
using LUMERIX::decode::DpvfCPU;
using LUMERIX::decode::MatFac;

namespace {

using base::kPi;

// The measured direction i of the fixture's spiral.
void fixtureDirection(int i, int n, float d[3])
{
    // The polar angle grows from 0 at i = 0 to 1.2 radians at i = n - 1; with n = 5, i = 1 gives
    // 1.2 * sqrt(0.25) = 0.6. The max keeps n = 1 from dividing by zero. The formula has to agree
    // with the directions in the file, or the tests would ask for directions that were not
    // measured.
    const double theta = 1.2 * std::sqrt(double(i) / double(std::max(n - 1, 1)));
    const double phi = std::fmod(i * 2.399963, 2 * kPi);
    d[0] = float(std::sin(theta) * std::cos(phi));
    d[1] = float(std::sin(theta) * std::sin(phi));
    d[2] = float(std::cos(theta));
}

// The interpolation cell the decoder's table gives a direction.
struct Cell {
    // Three sample indices and their weights, slot by slot: w[k] belongs to i[k].
    std::int32_t i[3];
    float w[3];
};
Cell cellOf(const LUMERIX::utils::HemisphereLerp<float>& table, const float d[3])
{
    Cell c{};
    float u = 0, v = 0;
    // Goes through the decoder's own mapping: the direction becomes a point (u, v) on the square,
    // and the table turns that point into three samples with weights.
    LUMERIX::decode::directionToSquare(d, u, v);
    LUMERIX::decode::lerpCell(table, u, v, c.i, c.w);
    return c;
}

// The expected colour from numpy's products: per angular sample Y, U, V
// (Y squared and multiplied into U, V for "SqrtY"), blended by the table's
// weights, then numpy's colour transform.
struct Oracle {
    // Held by reference and read again in colour(), so the file object must outlive the oracle.
    const BtfFile& f;
    // True for Dpvf, which has a separate factorisation for each view. False for Dfmf, where one
    // matrix holds all views and lights.
    bool perView;
    bool sqrtY;
    std::uint64_t lights;
    std::uint64_t texels;
    std::vector<std::vector<double>> products;  // [chunk * 3 + channel]

    Oracle(const BtfFile& file, bool dpvf, bool sqrt, std::uint64_t views, std::uint64_t lightCount,
           std::uint64_t texelCount)
        : f(file), perView(dpvf), sqrtY(sqrt), lights(lightCount), texels(texelCount)
    {
        // The products are stored chunk by chunk with three channels each. sample() relies on this
        // order when it reads view * 3 + ch.
        const std::uint64_t chunks = dpvf ? views : 1;
        for (std::uint64_t c = 0; c < chunks; ++c)
            for (int ch = 0; ch < 3; ++ch)
                products.push_back(f.product(ch, int(c)));
    }
    void sample(std::uint64_t view, std::uint64_t light, std::uint64_t t, double yuv[3]) const
    {
        for (int ch = 0; ch < 3; ++ch) {
            const auto& p = perView ? products[view * 3 + std::uint64_t(ch)] : products[std::uint64_t(ch)];
            // In the full matrix the lights of one view lie together: with 10 lights, view 1 and
            // light 2 are row 12. In the per-view form the view has already picked the product, so
            // the light alone is the row.
            const std::uint64_t row = perView ? light : view * lights + light;
            yuv[ch] = p[row * texels + t];
        }
        // The order matters: Y is squared first, and U and V are then multiplied by the squared
        // value. Y = 0.5 and U = 2 give 0.25 and 0.5.
        if (sqrtY) {
            yuv[0] *= yuv[0];
            yuv[1] *= yuv[0];
            yuv[2] *= yuv[0];
        }
    }
    void colour(const Cell& view, const Cell& light, std::uint64_t t, double rgb[3]) const
    {
        // Blends up to nine pairs of view and light samples. The samples are already squared, so
        // the blend is of linear values: roots 1 and 3 at equal weight give (1 + 9) / 2 = 5, not 2
        // * 2 = 4.
        double sum[3] = {0, 0, 0};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                // Skipping zero weights means their indices are not read, so a cell may carry
                // meaningless indices in unused slots.
                if (view.w[a] == 0.0f || light.w[b] == 0.0f)
                    continue;
                double yuv[3];
                sample(std::uint64_t(view.i[a]), std::uint64_t(light.i[b]), t, yuv);
                for (int k = 0; k < 3; ++k)
                    sum[k] += double(view.w[a]) * double(light.w[b]) * yuv[k];
            }
        // T is used with the colour as a row vector: its rows belong to Y, U and V, its columns to
        // the output channels, so entry T[3 + j] is what U adds to channel j.
        const auto T = f.transform();
        for (int j = 0; j < 3; ++j)
            rgb[j] = sum[0] * T[std::size_t(j)] + sum[1] * T[std::size_t(3 + j)] + sum[2] * T[std::size_t(6 + j)];
    }
};

// Creates a decoder through the registry and hands it over as the wanted class. If the registry
// gives another class or nothing, the result is null and callers stop with ASSERT_NE.
template <class Decoder>
std::unique_ptr<Decoder> decoderFor(BtfFile& f, const std::string& space, int origin)
{
    base::logging::CaptureSink sink;
    std::unique_ptr<CPUDecoderInterface> d(LUMERIX::decode::createCPUDecoder(f.node, space, origin));
    auto* typed = dynamic_cast<Decoder*>(d.get());
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and so cannot stand
    // in a function that returns one. The captured log goes into the failure message.
    EXPECT_NE(typed, nullptr) << btftest::allLogged(sink);
    // Ownership moves to the returned pointer only after a successful cast. Without the release
    // the decoder would be deleted twice; if the cast fails, d still owns the object and deletes
    // it.
    if (typed)
        d.release();
    return std::unique_ptr<Decoder>(typed);
}

// Every file the suite's tests read, written by one run of the script
// before the first test: Python with numpy and h5py starts once for the
// suite instead of once per test. (Each test still names its own files,
// which are then there already, so that it also runs alone.)
std::vector<std::pair<std::string, std::string>> suiteFixtures()
{
    // These repeat the kinds and option strings of the tests below. Keep both in step when a case
    // is added, so that its file is written in the single run.
    std::vector<std::pair<std::string, std::string>> f = {
        {"dfmf", ""}, {"dfmf", "variant=SqrtY ky=12"}, {"dfmf", "variant=sqrty dt=1"}, {"dpvf", ""},
        {"dpvf", "variant=SqrtY views=4"}, {"dfmf", "views=2 lights=2"}, {"dfmf", "views=2 lights=2 synth=2 entry=3"},
        {"dfmf", "views=4 lights=10 ky=12"}, {"dpvf", "views=4 lights=10 ky=12"}, {"dfmf", "nophi=1"}};
    // The empty option leaves a trailing space in the string, exactly as the colour transform test
    // builds it.
    for (const char* options : {"", "dt=1", "spec=yuv", "spec=YUVg", "spec=RGB", "spec=RGB dt=1"})
        f.push_back({"dfmf", std::string("views=2 lights=2 ") + options});
    for (const char* name : {"Chunks", "legacy.Chunks", "com.orvex.ChunkedData", "Other"})
        f.push_back({"dfmf", std::string("views=2 lights=2 chunkname=") + name});
    // Files that the decoders must refuse, apart from the reason each has its own defect for; the
    // expected messages are in the refusal test.
    for (const char* options : {"nochunks=1", "origin=MIDDLE", "synthshape=2,2,1", "synth=2 tw=0", "synth=2 ntx=0",
                                "synth=2 entry=4", "synth=2 entry=-1", "synth=2 tw=2", "synth=2 synthhuge=1"})
        f.push_back({"dfmf", options});
    f.push_back({"dpvf", "nochunks=1"});
    return f;
}

class FactorizedBtfCPU : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without a Python that has the needed modules nothing is written here. The tests that
        // need files check for it themselves, while the one on factor counts runs without.
        if (!lxtest::pythonWithScience().empty())
            btftest::writeBtfFiles(suiteFixtures());
    }
};

// Evaluates each view with every third light at three positions and compares the result with the
// oracle. The variant name is given as "SqrtY" and as "sqrty", and both must switch the squaring
// on.
TEST_F(FactorizedBtfCPU, EvalAtMeasuredDirectionsIsTheBlendOfNumpysProducts)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    struct Case {
        const char* kind;
        const char* options;
        bool sqrtY;
    } const cases[] = {
        {"dfmf", "", false},
        {"dfmf", "variant=SqrtY ky=12", true},
        {"dfmf", "variant=sqrty dt=1", true},
        {"dpvf", "", false},
        {"dpvf", "variant=SqrtY views=4", true},
    };
    btftest::writeBtfFiles({{"dfmf", ""}, {"dfmf", "variant=SqrtY ky=12"}, {"dfmf", "variant=sqrty dt=1"}, {"dpvf", ""},
                            {"dpvf", "variant=SqrtY views=4"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.options);
        // Read-only: the decoder builds the same tables but does not write
        // them into the file (InterpolationTablesAreCachedInWritableFilesOnly
        // checks that), which would cost more than all the rest.
        BtfFile f(c.kind, c.options, true);
        ASSERT_NE(f.node, nullptr);
        const bool dpvf = std::string(c.kind) == "dpvf";
        std::unique_ptr<LUMERIX::decode::CPUDecoder> d;
        // A second, non-owning view of the decoder that d owns. Moving the unique_ptr into d does
        // not move the object, so the pointer stays valid for as long as d lives.
        MatFac* mf = nullptr;
        if (dpvf) {
            auto p = decoderFor<DpvfCPU>(f, "sRGB,E", 0);
            mf = p.get();
            d = std::move(p);
        } else {
            auto p = decoderFor<DfmfCPU>(f, "sRGB,E", 0);
            mf = p.get();
            d = std::move(p);
        }
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(mf->gamma, c.sqrtY ? 0.5f : 1.0f);
        EXPECT_FALSE(mf->flipV);
        // 64 is the number of texels in the fixture, 8 x 8, and so the length of a row in the
        // products.
        const Oracle oracle(f, dpvf, c.sqrtY, mf->viewCount, mf->lightCount, 64);
        for (int view = 0; view < int(mf->viewCount); ++view)
            for (int light = 0; light < int(mf->lightCount); light += 3) {
                float wo[3], wi[3];
                fixtureDirection(view, int(mf->viewCount), wo);
                fixtureDirection(light, int(mf->lightCount), wi);
                const Cell vc = cellOf(mf->viewLerp, wo);
                const Cell lc = cellOf(mf->lightLerp, wi);
                // At a measured direction the table all but selects it.
                const int vk = int(std::max_element(vc.w, vc.w + 3) - vc.w);
                // The measured sample may sit in any of the three slots, so the slot with the
                // largest weight is the one that must name it.
                EXPECT_EQ(vc.i[vk], view);
                EXPECT_GT(vc.w[vk], 0.95f);
                for (const auto& uv : {std::array<float, 2>{0.0f, 0.0f}, std::array<float, 2>{0.3f, 0.6f},
                                       std::array<float, 2>{0.9f, 0.1f}}) {
                    // Repeats the decoder's rounding: scale to texels, add one half, cut off,
                    // wrap. u = 0.3 gives 2.9 and so column 2; u = 0.9 gives 7.7 and so column 7.
                    const std::uint64_t x = std::uint64_t(uv[0] * 8 + 0.5f) % 8;
                    const std::uint64_t y = std::uint64_t(uv[1] * 8 + 0.5f) % 8;
                    double expected[3];
                    oracle.colour(vc, lc, y * 8 + x, expected);
                    float rgb[3] = {-1, -1, -1}, alpha = 0;
                    // The light direction comes before the view direction, while the oracle above
                    // takes the view first.
                    d->eval(rgb, &alpha, wi, wo, uv.data());
                    EXPECT_EQ(alpha, 1.0f);
                    // The tolerance is absolute for values near zero and grows with the size of
                    // larger ones.
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(rgb[k], expected[k], 2e-4 * (1.0 + std::abs(expected[k])))
                            << "view " << view << " light " << light << " channel " << k;
                }
            }
    }
}

TEST_F(FactorizedBtfCPU, TexelAddressingWrapsRepeatsAndFlips)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // Two views and two lights: both tables are empty, so every direction
    // reads view 0, light 0, and only the texel varies.
    BtfFile f("dfmf", "views=2 lights=2");
    ASSERT_NE(f.node, nullptr);
    struct Case {
        float u, v;
        int origin;  // requested; the data is stored top left
        // The stored texel that must be read. For the flipped case v = 0.25 becomes 0.75, and 0.75
        // * 8 + 0.5 = 6.5 gives row 6; mirroring the row number instead would turn row 2 into 5.
        std::uint64_t x, y;
    } const cases[] = {
        {1.0f, 0.0f, 0, 0, 0},       // a whole repeat is column 0
        {0.999f, 0.0f, 0, 0, 0},     // 8.49 rounds to 8, which wraps
        {0.3f, 0.6f, 0, 2, 5},       // 2.9 -> 2, 5.3 -> 5
        {-0.25f, 0.0f, 0, 6, 0},     // negative positions repeat
        {0.0f, 0.25f, 1, 0, 6},      // flipped: row 6 of 8
        {0.0f, 0.25f, 0, 0, 2},
    };
    const auto p = f.product(0, 0);
    const auto T = f.transform();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.u) + ", " + std::to_string(c.v) + " origin " + std::to_string(c.origin));
        // The origin is given when a decoder is created, so each case needs its own decoder on the
        // shared file.
        auto d = decoderFor<DfmfCPU>(f, "sRGB,E", c.origin);
        ASSERT_NE(d, nullptr);
        // The flip is needed when the requested origin differs from the stored one, which is top
        // left, or 0, here.
        EXPECT_EQ(d->flipV, c.origin != 0);
        EXPECT_TRUE(d->viewLerp.rows().empty());
        const Oracle oracle(f, false, false, 2, 2, 64);
        double expected[3];
        // All weight lies on sample 0, so the oracle skips eight of the nine pairs and returns the
        // plain value of view 0 and light 0.
        const Cell only{{0, 0, 0}, {1, 0, 0}};
        oracle.colour(only, only, c.y * 8 + c.x, expected);
        const float wi[3] = {0.6f, 0.0f, 0.8f}, wo[3] = {0, 0, 1};
        const float uv[2] = {c.u, c.v};
        float rgb[3];
        // The alpha output is optional: a null pointer must be accepted.
        d->eval(rgb, nullptr, wi, wo, uv);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], expected[k], 1e-4 * (1.0 + std::abs(expected[k])));
    }
}

TEST_F(FactorizedBtfCPU, SynthesisTableSendsEveryTileToItsStoredTile)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // 2 x 2 tiles of 4 x 4 texels; every output tile names stored tile 3,
    // which with 2 tiles per row is the tile at (1, 1).
    BtfFile f("dfmf", "views=2 lights=2 synth=2 entry=3");
    ASSERT_NE(f.node, nullptr);
    auto d = decoderFor<DfmfCPU>(f, "sRGB,E", 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->numTilesX, 2u);
    EXPECT_EQ(d->tileWidth, 4u);
    EXPECT_EQ(d->spatialWidth, 8u);
    const Oracle oracle(f, false, false, 2, 2, 64);
    const Cell only{{0, 0, 0}, {1, 0, 0}};
    const float wi[3] = {0, 0, 1}, wo[3] = {0, 0, 1};
    // Rows 0, 3 and 6 touch both rows of tiles, and x runs through both columns, so all four
    // output tiles are read.
    for (std::uint64_t y = 0; y < 8; y += 3)
        for (std::uint64_t x = 0; x < 8; ++x) {
            const float uv[2] = {float(x) / 8.0f, float(y) / 8.0f};
            double expected[3];
            // Stored tile 3 begins at texel (4, 4), and the position inside the output tile is
            // kept. x = 5, y = 6 therefore reads (4 + 2) * 8 + 4 + 1 = 53.
            oracle.colour(only, only, (4 + y % 4) * 8 + 4 + x % 4, expected);
            float rgb[3];
            d->eval(rgb, nullptr, wi, wo, uv);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(rgb[k], expected[k], 1e-4 * (1.0 + std::abs(expected[k]))) << x << ", " << y;
        }
}

TEST_F(FactorizedBtfCPU, ComputeImageIsNumpysRowOfTheMeasuredImage)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    btftest::writeBtfFiles({{"dfmf", "views=4 lights=10 ky=12"}, {"dpvf", "views=4 lights=10 ky=12"}});
    for (const char* kind : {"dfmf", "dpvf"}) {
        SCOPED_TRACE(kind);
        const bool dpvf = std::string(kind) == "dpvf";
        // Read-only: no interpolation tables are written into the file (see
        // EvalAtMeasuredDirectionsIsTheBlendOfNumpysProducts).
        BtfFile f(kind, "views=4 lights=10 ky=12", true);
        ASSERT_NE(f.node, nullptr);
        base::logging::CaptureSink sink;
        std::unique_ptr<CPUDecoderInterface> d(LUMERIX::decode::createCPUDecoder(f.node, "sRGB,E", 0));
        ASSERT_NE(d, nullptr) << btftest::allLogged(sink);
        // Camera 2, lamp 3: full-matrix row (2 - 1) * 10 + (3 - 1) = 12; per
        // view, light row 2 of view 1. Keys match in any case.
        const std::map<std::string, double> params{{"cameraid", 2.0}, {"LAMPID", 3.0}};
        // The -7 marks texels that were not written, and alpha starts at 0 so that the ones
        // expected below must come from the call.
        std::vector<float> image(64 * 3, -7.0f), alpha(64, 0.0f);
        ASSERT_TRUE(d->computeImage(image.data(), alpha.data(), params));
        const std::uint64_t row = dpvf ? 2 : 12;
        for (int ch = 0; ch < 3; ++ch) {
            // The product index is the view counted from 0: camera 2 is chunk 1 in the per-view
            // file, while the full matrix has chunk 0 alone.
            const auto p = f.product(ch, dpvf ? 1 : 0);
            for (std::uint64_t t = 0; t < 64; ++t)
                EXPECT_NEAR(image[t * 3 + std::uint64_t(ch)], p[row * 64 + t], 1e-4 * (1 + std::abs(p[row * 64 + t])))
                    << "channel " << ch << " texel " << t;
        }
        EXPECT_EQ(alpha, std::vector<float>(64, 1.0f));

        // Missing or out-of-range ids answer false and write nothing.
        const std::map<std::string, double> bad[] = {
            {{"LampID", 3.0}}, {{"CameraID", 0.0}, {"LampID", 3.0}}, {{"CameraID", 5.0}, {"LampID", 3.0}},
            {{"CameraID", 1.0}, {"LampID", 11.0}}, {{"CameraID", -2.0}, {"LampID", 1.0}},
            {{"CameraID", std::nan("")}, {"LampID", 1.0}}};
        // Ids count from 1, so with 4 cameras and 10 lamps the values 0, 5 and 11 lie just
        // outside. NaN needs a case of its own because it fails every ordered comparison: a test
        // such as id < 1 || id > count would let it pass.
        for (const auto& b : bad) {
            std::vector<float> untouched(64 * 3, -7.0f);
            EXPECT_FALSE(d->computeImage(untouched.data(), nullptr, b));
            EXPECT_EQ(untouched, std::vector<float>(64 * 3, -7.0f));
        }
    }
}

TEST_F(FactorizedBtfCPU, ColourTransformFollowsTheColourSpecOrTheStoredMatrix)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // A colour spec named "yuv..." is converted from (here an XYZ spec); any other
    // name uses "DecorrelatingTransform" or else the default YUV matrix.
    const char* cases[] = {"", "dt=1", "spec=yuv", "spec=YUVg", "spec=RGB", "spec=RGB dt=1"};
    std::vector<std::pair<std::string, std::string>> fixtures;
    for (const char* options : cases)
        fixtures.push_back({"dfmf", std::string("views=2 lights=2 ") + options});
    btftest::writeBtfFiles(fixtures);
    for (const char* options : cases) {
        SCOPED_TRACE(options);
        BtfFile f("dfmf", std::string("views=2 lights=2 ") + options);
        ASSERT_NE(f.node, nullptr);
        auto d = decoderFor<DfmfCPU>(f, "sRGB,E", 0);
        ASSERT_NE(d, nullptr);
        // The expected matrix comes from the script, which works it out for the same options. It
        // has the same flat order as the decoder's nine values.
        const auto T = f.transform();
        ASSERT_EQ(T.size(), 9u);
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_NEAR(d->colorTransform[k], T[k], 2e-5 * (1 + std::abs(T[k]))) << k;
    }
}

TEST_F(FactorizedBtfCPU, InterpolationTablesAreCachedInWritableFilesOnly)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    LXTEST_REQUIRE_PROGRAM("h5dump");
    BtfFile f("dfmf", "");
    ASSERT_NE(f.node, nullptr);

    // Read-only: the tables are built in memory and the file keeps its bytes.
    f.file.reset();
    // The file is closed before its bytes are read, so that they are compared in the same settled
    // state before and after the decoding.
    const std::string before = lxtest::readFileBytes(f.path);
    f.open(true);
    auto fromReadOnly = decoderFor<DfmfCPU>(f, "sRGB,E", 0);
    ASSERT_NE(fromReadOnly, nullptr);
    EXPECT_FALSE(fromReadOnly->viewLerp.rows().empty());
    fromReadOnly.reset();
    f.file.reset();
    // Compared inside EXPECT_TRUE so that a failure does not print the contents of both files.
    EXPECT_TRUE(lxtest::readFileBytes(f.path) == before);

    // Writable: the first decoding leaves both caches in the file ...
    f.open(false);
    auto built = decoderFor<DfmfCPU>(f, "sRGB,E", 0);
    ASSERT_NE(built, nullptr);
    // h5dump opens the file from another process, so it has to be closed first for the new
    // datasets to be on disk.
    f.file.reset();
    const auto listing = lxtest::runCommand("h5dump -n 1 '" + f.path + "'");
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    for (const char* name : {"ViewHemisphere", "LightHemisphere"})
        for (const char* dataset : {"Indices", "Weights", "Lines", "Samples"})
            EXPECT_NE(listing.output.find(std::string("com.orvex.HemisphereLUTs/") + name + "/" + dataset),
                      std::string::npos)
                << name << "/" << dataset << "\n"
                << listing.output;

    // ... and the next decoding reads the very tables that were built.
    f.open(false);
    auto cached = decoderFor<DfmfCPU>(f, "sRGB,E", 0);
    ASSERT_NE(cached, nullptr);
    for (const auto& [a, b] : {std::pair{&built->viewLerp, &cached->viewLerp},
                               std::pair{&built->lightLerp, &cached->lightLerp}}) {
        // The loop below checks its position against the first table alone, so equal sizes are
        // required before it starts.
        ASSERT_EQ(a->records().size(), b->records().size());
        EXPECT_GT(a->records().size(), 0u);
        // The first record that differs (a table has about a million, one
        // assertion each would cost more than the decoding).
        std::size_t differs = 0;
        // Walks on while indices and weights agree exactly. Reaching the end means the tables are
        // equal; otherwise differs is the position reported in the failure.
        while (differs < a->records().size() &&
               std::equal(a->records()[differs].indices, a->records()[differs].indices + 3,
                          b->records()[differs].indices) &&
               std::equal(a->records()[differs].weights, a->records()[differs].weights + 3,
                          b->records()[differs].weights))
            ++differs;
        EXPECT_EQ(differs, a->records().size()) << "first record that differs";
        EXPECT_EQ(a->fadeToRim(), b->fadeToRim());
        EXPECT_EQ(a->points(), b->points());
    }
    // The two tables are built with different settings, light fading towards the rim and view not,
    // and the flag must come back from the cache as well.
    EXPECT_FALSE(cached->viewLerp.fadeToRim());
    EXPECT_TRUE(cached->lightLerp.fadeToRim());
}

TEST_F(FactorizedBtfCPU, UnusableRepresentationsAreRefusedWithTheReason)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    struct Case {
        const char* kind;
        const char* options;
        // May contradict the kind on purpose: a Dpvf file given to DfmfCPU, and the reverse, must
        // fail on the type key.
        bool asDfmf;  // decode with DfmfCPU (else DpvfCPU)
        const char* message;
    } const cases[] = {
        {"dfmf", "nochunks=1", true, "Incompatible WvfChunkLookupOperatorNode"},
        {"dpvf", "nochunks=1", false, "Incompatible WvfChunkLookupOperatorNode"},
        {"dfmf", "origin=MIDDLE", true, "Representation has invalid TextureOrigin"},
        {"dpvf", "", true, "Corrupt Wvf structure: expected TypeKey com.orvex.Dfmf not found"},
        {"dfmf", "", false, "Corrupt Wvf structure: expected TypeKey com.orvex.Dpvf not found"},
        {"dfmf", "synthshape=2,2,1", true, "Corrupt Wvf structure: expected 2D dataset 'SynthLUT'"},
        {"dfmf", "synth=2 tw=0", true, "synthesis table needs tile counts and sizes of at least 1"},
        {"dfmf", "synth=2 ntx=0", true, "synthesis table needs tile counts and sizes of at least 1"},
        {"dfmf", "synth=2 entry=4", true, "synthesis table names tile 4 of 4"},
        {"dfmf", "synth=2 entry=-1", true, "synthesis table names tile -1 of 4"},
        {"dfmf", "synth=2 tw=2", true, "is not the 64 texels of the factors"},
        {"dfmf", "synth=2 synthhuge=1", true, "synthesis table of 5000 x 5000 entries is too large"},
    };
    std::vector<std::pair<std::string, std::string>> fixtures;
    for (const Case& c : cases)
        fixtures.push_back({c.kind, c.options});
    btftest::writeBtfFiles(fixtures);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.options);
        BtfFile f(c.kind, c.options);
        ASSERT_NE(f.node, nullptr);
        base::logging::CaptureSink sink;
        std::unique_ptr<LUMERIX::decode::CPUDecoder> d;
        // The class is constructed directly so that a decoder can be paired with a file of the
        // other kind.
        if (c.asDfmf)
            d = std::make_unique<DfmfCPU>();
        else
            d = std::make_unique<DpvfCPU>();
        EXPECT_FALSE(d->initFromWvf(f.node, "sRGB,E", 0));
        // Exactly one matching message is required, and the whole log is printed if the count is
        // different.
        EXPECT_EQ(btftest::countLogged(sink, c.message), 1u) << btftest::allLogged(sink);
        // Refused before any interpolation table is built: none is cached.
        EXPECT_EQ(f.node->hemisphereLUTs(false), nullptr);
    }
}

TEST_F(FactorizedBtfCPU, ChunkLookupOperatorIsFoundByItsNames)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    struct Case {
        const char* name;
        bool found;  // the decoder reads the chunks of the named operator
    } const cases[] = {{"Chunks", true}, {"legacy.Chunks", true}, {"com.orvex.ChunkedData", true}, {"Other", false}};
    std::vector<std::pair<std::string, std::string>> fixtures;
    for (const Case& c : cases)
        fixtures.push_back({"dfmf", std::string("views=2 lights=2 chunkname=") + c.name});
    btftest::writeBtfFiles(fixtures);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Other names get a "Chunks" naming nothing beside them, which
        // "com.orvex.ChunkedData" must win over.
        const std::string name(c.name);
        BtfFile f("dfmf", "views=2 lights=2 chunkname=" + name);
        ASSERT_NE(f.node, nullptr);
        auto* op = LUMERIX::decode::findChunkLookupOperator(*f.node, false);
        ASSERT_NE(op, nullptr);
        // For "Other" the lookup still returns an operator, the "Chunks" that lies beside it, so
        // the names differ and the test can go on to read its pairs.
        EXPECT_EQ(op->name() == name, c.found);
        std::vector<std::string> locations;
        std::vector<wvf::WvfChunkLookupOperatorNode::ChannelChunk> pairs;
        ASSERT_TRUE(op->channelChunkPairs(locations, pairs));
        // The wanted operator names three chunk locations and the extra "Chunks" one, so the count
        // confirms which operator was read.
        EXPECT_EQ(locations.size(), c.found ? 3u : 1u);
    }
}

TEST_F(FactorizedBtfCPU, DirectionTablesWithoutPhiGiveEmptyTables)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // Without "Phi" there is no pair: no samples, so view 0 and light 0 serve
    // every direction.
    BtfFile f("dfmf", "nophi=1");
    ASSERT_NE(f.node, nullptr);
    auto d = std::make_unique<DfmfCPU>();
    // The base initialisation needs "Phi" for its device tables; the
    // interpolation tables are built by initCommon alone here.
    ASSERT_TRUE(d->initCommon(*f.node, "sRGB,E", 0));
    EXPECT_TRUE(d->viewLerp.rows().empty());
    EXPECT_TRUE(d->lightLerp.rows().empty());
    // The number of views is still known although the table is empty; it does not depend on the
    // direction samples.
    EXPECT_EQ(d->viewCount, 5u);
}

// Works on a bare store with just its component count set, so it needs neither a file nor Python.
TEST_F(FactorizedBtfCPU, FactorCountsBelowFourAreRefused)
{
    LUMERIX::btf::MFStore<float> m;
    struct Case {
        std::uint64_t components;
        unsigned requested;
        // The smaller of the stored and the requested count, rounded down to a multiple of 4: 10
        // and 36 give 8, 6 and 9 give 4. A smaller count of 3 rounds down to 0, which raises,
        // whichever side it comes from.
        unsigned usable;  // 0: raises
    } const cases[] = {{10, 36, 8}, {36, 36, 36}, {6, 9, 4}, {3, 36, 0}, {10, 3, 0}};
    for (const Case& c : cases) {
        m.components = c.components;
        if (c.usable) {
            EXPECT_EQ(m.usableComponents(c.requested), c.usable);
        } else {
            try {
                m.usableComponents(c.requested);
                ADD_FAILURE() << "no error for " << c.components;
            } catch (const std::exception& e) {
                // The exception is caught by its base class and recognised by its text, so the
                // message is what this test fixes and not the type.
                EXPECT_NE(std::string(e.what()).find("Less than 4 components not allowed"), std::string::npos);
            }
        }
    }
}

} // namespace
