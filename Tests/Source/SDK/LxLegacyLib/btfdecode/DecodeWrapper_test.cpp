/*
 * Exercises the route from a legacy material file to a working decoder. Apart from the image test,
 * which uses a decoder that logs its calls, the tests build a file in memory with the legacytest
 * helpers, write it to a temporary folder and open it through createDecoder or
 * BtfInterfaceSimple::create. They then check the type, the colours or the BRDF sampler of what
 * comes back, and that a refused file gives a null pointer. The sampler has two sources: the XML
 * header if it holds one, otherwise a table computed from the decoded colours.
 */
#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/legacy/Bwf.h>
#include <LUMERIX/legacy/Cpa.h>
#include <LUMERIX/legacy/Dfmf.h>
#include <LUMERIX/legacy/Dpvf.h>
#include <LUMERIX/legacy/Svbrdf.h>

#include "../LegacyFileWriter.h"
#include "HostileXml.h"
#include "TestSupport.h"

#include <LUMERIX/utils/FactorizedBRDFSampler.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <boost/numeric/ublas/matrix.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace bd = LUMERIX::legacy::btfdecode;
using bd::Vec3;
using Matrix = boost::numeric::ublas::matrix<float>;

namespace {

// Widens byte by byte with no decoding, so the text has to be ASCII.
std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Keeps what it is told in order of arrival, so a test can look at the first status text and the
// last progress value.
class Listener final : public LUMERIX::utils::ProgressListener {
public:
    bool isCanceled() override { return false; }
    void setProgress(double f) override { progress.push_back(f); }
    void setStatusText(const std::wstring& t) override { status.push_back(t); }
    void addLogText(const std::wstring&) override {}
    std::vector<double> progress;
    std::vector<std::wstring> status;
};

// Records the coordinates it is asked for and answers them as the colour.
class RecordingDecoder final : public bd::DecodeWrapper {
public:
    bool open(const std::wstring&, unsigned, LUMERIX::utils::ProgressListener*) override { return true; }
    // Two texels each way is the smallest image in which u and v both take two values, so
    // exchanged axes would show.
    unsigned getHeight() override { return 2; }
    unsigned getWidth() override { return 2; }
    void getRenderComponents(int c[3]) override { c[0] = c[1] = c[2] = 0; }
    LUMERIX::legacy::common::XmlHeader& getXmlHeader() override { return header; }
    const std::string& getXmlText() override { return text; }
    void setXmlText(const std::string& t) override { text = t; }
    void evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2], bool,
                         int encoding) override
    {
        // One component each of view and light is logged, from different positions. With view
        // {0.25, 0.5} and light {0.75, 1.5} a call reads 0.25 and 1.5; exchanged arguments would
        // read 0.75 and 0.5.
        calls.push_back({uv[0], uv[1], view[0], light[1], float(encoding)});
        // Echoing uv as red and green shows in the finished image which texel each answer was
        // stored in.
        rgb = {uv[0], uv[1], 1.0f};
        if (alpha)
            *alpha = 1.0f;
    }
    void evalDirections(Vec3& rgb, float*, const Vec3& view, const Vec3& light, const float*, bool) override
    {
        rgb = {view[0], light[0], 0.0f};
    }
    const std::vector<bd::Direction>& getViewDirections() override { return none; }
    const std::vector<bd::Direction>& getLightDirections() override { return none; }
    unsigned getNumTextures(bd::RenderTarget) override { return 0; }
    void getTexture(unsigned, bd::RenderTarget, LUMERIX::decode::DecodedTexture&, bd::ShaderParameterMap&) override {}
    void getShaderParameters(bd::ShaderParameterMap&, bd::RenderTarget) override {}
    std::string getShaderSource(bd::RenderTarget) override { return {}; }

    LUMERIX::legacy::common::XmlHeader header;
    std::string text;
    std::vector<bd::Direction> none;
    std::vector<std::array<float, 5>> calls;
};

TEST(LegacyDecodeWrapper, RenderImageEvaluatesTheTexelCornersWithSphericalAngles)
{
    RecordingDecoder d;
    LUMERIX::utils::Texture<float> image;
    const float view[2] = {0.25f, 0.5f}, light[2] = {0.75f, 1.5f};
    d.renderImage(view, light, image);
    ASSERT_EQ(image.width(), 2u);
    ASSERT_EQ(image.height(), 2u);
    ASSERT_EQ(image.channels(), 3u);
    // Texel (x, y) is asked for at (x / 2, y / 2), so the largest coordinate is 0.5; centres would
    // give 0.25 and 0.75. u runs fastest, matching the row by row layout of the image data.
    const float want[4][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f}};
    ASSERT_EQ(d.calls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d.calls[i][0], want[i][0]);
        EXPECT_EQ(d.calls[i][1], want[i][1]);
        EXPECT_EQ(d.calls[i][2], 0.25f);
        EXPECT_EQ(d.calls[i][3], 1.5f);
        EXPECT_EQ(d.calls[i][4], float(bd::ENCODING_SPHERICAL));
        EXPECT_EQ(image.data()[i * 3 + 0], want[i][0]);
        EXPECT_EQ(image.data()[i * 3 + 1], want[i][1]);
    }
    // The 9s are markers. RecordingDecoder does not override sample, so this runs the inherited
    // one, which must return 0 and leave the output colour alone.
    Vec3 sampled{9.0f, 9.0f, 9.0f};
    EXPECT_EQ(d.sample({0.1f, 0.2f, 0.3f}, {0, 0, 1}, want[0], sampled), 0.0f);
    EXPECT_EQ(sampled[0], 9.0f);
}

// A complete sampler in the XML text, so that opening tabulates nothing.
const char* kSamplerXml = "<h><brdfsampler thetao='2' phio='2' thetah='2' phih='2' K='1'>"
                          "<matrix name='G' M='4' N='1'>1 2 3 4</matrix><matrix name='F' M='1' N='4'>1 1 1 1</matrix>"
                          "</brdfsampler></h>";

TEST(LegacyDecodeWrapper, FactoryTakesDfmfAndRefusesGarbage)
{
    lxtest::TempDir dir;
    legacytest::Dfmf f = legacytest::constantDfmf(4, 2, 0.5, 0.1, 0.2);
    f.header.xml = kSamplerXml;
    legacytest::writeFile(dir.file("a.dfmf"), legacytest::dfmfBytes(f));
    legacytest::writeFile(dir.file("garbage"), "!DFMF08FC? not a legacy file at all");

    Listener listener;
    std::unique_ptr<bd::DecodeWrapper> d = bd::createDecoder(wide(dir.file("a.dfmf")), 0, &listener);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(dynamic_cast<bd::DecoderT<bd::dfmf>*>(d.get()), nullptr);
    EXPECT_EQ(d->getWidth(), 4u);
    EXPECT_EQ(d->getHeight(), 2u);
    // The width in millimetres is the texel count times a step per texel: 4 * 0.05615234375 =
    // 0.224609375.
    EXPECT_FLOAT_EQ(d->getWidthMM(), 4 * 0.05615234375f);
    EXPECT_EQ(d->getXmlText(), kSamplerXml);
    ASSERT_FALSE(listener.progress.empty());
    // Compared exactly: the last report has to be 1.0 itself, not a sum of steps that ends near
    // it.
    EXPECT_EQ(listener.progress.back(), 1.0);
    EXPECT_EQ(listener.status.front(), L"Loading matrices");

    // Unreadable content and a missing file end the same way, in a null pointer, so callers must
    // test the result and need no handler for these two cases.
    EXPECT_EQ(bd::createDecoder(wide(dir.file("garbage")), 0, nullptr), nullptr);
    EXPECT_EQ(bd::createDecoder(wide(dir.file("missing")), 0, nullptr), nullptr);
    Listener refused;
    // Progress has to reach 1.0 on refusal too, so that a display driven by the listener does not
    // stop halfway.
    EXPECT_EQ(bd::BtfInterfaceSimple::create(wide(dir.file("garbage")), 0, &refused), nullptr);
    ASSERT_FALSE(refused.progress.empty());
    EXPECT_EQ(refused.progress.back(), 1.0);

    // A file whose sampler matrices do not fit their counts is refused.
    f.header.xml = "<h><brdfsampler thetao='3' phio='2' thetah='2' phih='2' K='1'>"
                   "<matrix name='G' M='4' N='1'>1 2 3 4</matrix><matrix name='F' M='1' N='4'>1 1 1 1</matrix>"
                   "</brdfsampler></h>";
    // thetao * phio is now 3 * 2 = 6, while both matrices still hold four values, so the counts
    // and the data disagree.
    legacytest::writeFile(dir.file("b.dfmf"), legacytest::dfmfBytes(f));
    EXPECT_EQ(bd::createDecoder(wide(dir.file("b.dfmf")), 0, nullptr), nullptr);
}

// The sampler must be the very object read from the header, and eval must hand its two directions
// to evalDirections in reverse order.
TEST(LegacyDecodeWrapper, InterfaceKeepsTheFileSamplerAndSwapsTheDirectionsOfEval)
{
    lxtest::TempDir dir;
    legacytest::Dfmf f;
    const legacytest::Direction dirs[] = {{0.0f, 0.0f}, {0.7f, 0.0f}, {0.7f, 1.6f}, {0.7f, 3.1f}, {0.7f, 4.7f}};
    f.header.views.assign(std::begin(dirs), std::end(dirs));
    f.header.lights = {f.header.views};
    f.header.width = f.header.height = 2;
    f.header.xml = kSamplerXml;
    f.decorrelation = 0;
    f.bands = {legacytest::rankOne(f.header, 4, 1.0), legacytest::rankOne(f.header, 4, 0.0),
               legacytest::rankOne(f.header, 4, 0.0)};
    // Five views times five lights give 25 rows of four components, and the first component of
    // each row gets its own value. View 0 with light 1 is row 1 and holds 0.13, while view 1 with
    // light 0 is row 5 and holds 0.25, so the order of the directions changes the colour.
    for (std::uint32_t r = 0; r < 25; ++r)
        f.bands[0].left[r * 4] = 0.1 + 0.03 * r;
    legacytest::writeFile(dir.file("a.dfmf"), legacytest::dfmfBytes(f));
    std::unique_ptr<bd::BtfInterfaceSimple> b = bd::BtfInterfaceSimple::create(wide(dir.file("a.dfmf")), 0, nullptr);
    ASSERT_NE(b, nullptr);
    // Comparing pointers shows that the header's sampler is shared and no second one was
    // tabulated.
    EXPECT_EQ(b->decoder().getBrdfSampler(), b->decoder().getXmlHeader().brdfSampler);
    ASSERT_NE(b->decoder().getBrdfSampler(), nullptr);

    const Vec3 a{0.0f, 0.0f, 1.0f};
    const Vec3 c{0.6f, 0.0f, 0.8f};
    const float uv[2] = {0.3f, 0.6f};
    Vec3 viaEval{}, direct{}, swapped{};
    float alpha = 0.0f;
    b->eval(viaEval, &alpha, a, c, uv);
    b->decoder().evalDirections(direct, nullptr, c, a, uv, false);
    b->decoder().evalDirections(swapped, nullptr, a, c, uv, false);
    EXPECT_EQ(viaEval, direct);
    // Guards the line before it: if the data were symmetric in view and light, the first
    // comparison would hold without any swap.
    EXPECT_NE(viaEval, swapped);
    EXPECT_EQ(alpha, 1.0f);
}

TEST(LegacyDecodeWrapper, TabulationIsTheMeanOfLightZTimesLuminanceAndIndependentOfThreads)
{
    lxtest::TempDir dir;
    legacytest::Dfmf f = legacytest::constantDfmf(8, 8, 0.5, 0.05, -0.04);
    // Every texel gets a different brightness, so the mean depends on which coordinates are
    // visited.
    for (std::uint32_t t = 0; t < 64; ++t)
        f.bands[0].right[t * 4] = 0.2 + 0.01 * t;
    legacytest::writeFile(dir.file("a.dfmf"), legacytest::dfmfBytes(f));
    std::unique_ptr<bd::DecodeWrapper> d = bd::createDecoder(wide(dir.file("a.dfmf")), 0, nullptr);
    ASSERT_NE(d, nullptr);

    // The sequence has to stay in [0, 1) on both axes and must not repeat a point at the next
    // index.
    for (unsigned k = 0; k < 128; ++k) {
        const auto uv = bd::tabulationCoordinate(k);
        EXPECT_GE(uv[0], 0.0f);
        EXPECT_LT(uv[0], 1.0f);
        EXPECT_GE(uv[1], 0.0f);
        EXPECT_LT(uv[1], 1.0f);
        EXPECT_NE(uv, bd::tabulationCoordinate(k + 1));
    }

    const int nThetaO = 4, nPhiO = 3, nThetaH = 5, nPhiH = 2;
    Matrix one(1, 1), many(1, 1);
    // A start value of 7 in a 1 by 1 matrix shows what happens to earlier content: it survives the
    // resize to 10 by 12 and enters the mean of its cell.
    one(0, 0) = many(0, 0) = 7.0f;   // kept and added to
    {
        // The inner braces end this budget before the next one is created, so each limit covers
        // one tabulation.
        LUMERIX::utils::ThreadBudget budget(1);
        bd::tabulateBtfBrdf(*d, one, nThetaO, nPhiO, nThetaH, nPhiH);
    }
    {
        LUMERIX::utils::ThreadBudget budget(4);
        bd::tabulateBtfBrdf(*d, many, nThetaO, nPhiO, nThetaH, nPhiH);
    }
    ASSERT_EQ(one.size1(), std::size_t(nThetaH * nPhiH));
    ASSERT_EQ(one.size2(), std::size_t(nThetaO * nPhiO));
    // Equality is exact. Floating point sums depend on the order of adding, so the work must be
    // split in a way that keeps that order for any thread count.
    for (std::size_t r = 0; r < one.size1(); ++r)
        for (std::size_t c = 0; c < one.size2(); ++c)
            EXPECT_EQ(one(r, c), many(r, c)) << r << ", " << c;

    // Each cell from its own directions: the mean over the coordinates of
    // l.z times the luminance of the colour at that texel.
    const double pi = 3.14159265358979323846;
    // Recomputes the table in double precision, independently of the code under test.
    for (int i = 0; i < nThetaO; ++i)
        for (int j = 0; j < nPhiO; ++j)
            for (int p = 0; p < nPhiH; ++p)
                for (int q = 0; q < nThetaH; ++q) {
                    // Outgoing directions sit at cell centres. For i = 0 and j = 0 the polar angle
                    // is 0.5 / 4 * pi / 2 = pi / 16 and the azimuth is 0.5 / 3 * 2 pi = pi / 3.
                    const double to = (i + 0.5) / nThetaO * pi / 2, po = (j + 0.5) / nPhiO * 2 * pi;
                    const double v[3] = {std::sin(to) * std::cos(po), std::sin(to) * std::sin(po), std::cos(to)};
                    // The half vector is spaced evenly in the cosine of its polar angle, not in
                    // the angle: q = 0 gives acos(0.1). Its azimuth counts from the outgoing
                    // azimuth po, which is why po is added.
                    const double th = std::acos((q + 0.5) / nThetaH), ph = (p + 0.5) / nPhiH * 2 * pi + po;
                    double hv[3] = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
                    double dot = hv[0] * v[0] + hv[1] * v[1] + hv[2] * v[2];
                    // Turns the half vector to the side of v. Both factors change sign, so the
                    // product dot * hv[2] used below stays the same.
                    if (dot < 0) {
                        for (double& x : hv)
                            x = -x;
                        dot = -dot;
                    }
                    // The z component of v mirrored about the half vector, which is the light
                    // direction of this cell.
                    const double lz = 2 * dot * hv[2] - v[2];
                    double sum = 0.0;
                    for (unsigned k = 0; k < 128; ++k) {
                        const auto uv = bd::tabulationCoordinate(k);
                        Vec3 rgb{};
                        // v can stand in for the light as well, because this file has one view and
                        // one light and its colour varies with the texel alone.
                        const Vec3 vv{float(v[0]), float(v[1]), float(v[2])};
                        d->evalDirections(rgb, nullptr, vv, vv, uv.data(), false);
                        const double y = lz * (0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]);
                        // Light below the horizon and tiny products count as a small positive
                        // floor, so no cell of the table ends up at zero.
                        sum += lz > 0 && y >= 1.1920929e-7 ? y : 1.1920929e-7;
                    }
                    // Half vector cells form the rows and outgoing cells the columns, with theta
                    // running fastest in a row index and phi in a column index: p = 1, q = 2 gives
                    // row 7, and i = 2, j = 1 gives column 7.
                    const std::size_t row = std::size_t(p * nThetaH + q), col = std::size_t(i * nPhiO + j);
                    // The earlier 7 is divided by 128 along with the new samples and adds
                    // 0.0546875 to cell (0, 0).
                    const double want = (row == 0 && col == 0 ? 7.0 : 0.0) / 128.0 + sum / 128.0;
                    EXPECT_NEAR(one(row, col), want, 1e-5 * std::max(1.0, want)) << row << ", " << col;
                }
}

TEST(LegacyDecodeWrapper, InterfaceTabulatesASamplerWhenTheFileHasNoneAndAlwaysTheSame)
{
    lxtest::TempDir dir;
    legacytest::writeFile(dir.file("a.dfmf"), legacytest::dfmfBytes(legacytest::constantDfmf(2, 2, 0.5, 0.0, 0.0)));
    std::unique_ptr<bd::BtfInterfaceSimple> b = bd::BtfInterfaceSimple::create(wide(dir.file("a.dfmf")), 0, nullptr);
    std::unique_ptr<bd::BtfInterfaceSimple> again =
        bd::BtfInterfaceSimple::create(wide(dir.file("a.dfmf")), 0, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(b->isSvbrdf());
    const auto first = b->decoder().getBrdfSampler();
    const auto second = again->decoder().getBrdfSampler();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two separate objects are needed here, or the equal densities below would prove nothing about
    // repeatability.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->nThetaO(), 16);
    EXPECT_NEAR(b->getWidthMM(), 2 * 0.05615234375f, 1e-7f);
    // Both samplers answer alike: same densities for the same directions.
    const float wos[][3] = {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, {0.0f, -0.8f, 0.6f}};
    const float wis[][3] = {{0.0f, 0.0f, 1.0f}, {-0.6f, 0.0f, 0.8f}, {0.28f, 0.96f, 0.0f}};
    for (const auto& wo : wos) {
        // viewDensities prepares the state for one outgoing direction, and pdf is then asked with
        // that same state and direction.
        LUMERIX::utils::SelectionDensity s1, s2;
        first->viewDensities(wo, s1);
        second->viewDensities(wo, s2);
        for (const auto& wi : wis)
            EXPECT_EQ(first->pdf(s1, wo, wi), second->pdf(s2, wo, wi));
        // wis[1] lies above the horizon and must be reachable by sampling; two samplers that
        // answer 0 throughout would otherwise pass as alike.
        EXPECT_GT(first->pdf(s1, wo, wis[1]), 0.0f);
    }
}

// A legacy file whose XML header carries a document type is refused (the
// loader then names the file it cannot load) before the declarations are
// read, whatever they would cost: in a child whose address space may grow by
// 200 MB only.
TEST(LegacyDecodeWrapper, HeadersWithADocumentTypeAreRefused)
{
    lxtest::TempDir dir;
    for (const lxtest::HostileDocument& d : lxtest::documentTypeAttacks("h")) {
        SCOPED_TRACE(d.name);
        legacytest::Dfmf f = legacytest::constantDfmf(2, 2, 0.5, 0.1, 0.2);
        f.header.xml = d.text;
        const std::string path = dir.file("typed.dfmf");
        legacytest::writeFile(path, legacytest::dfmfBytes(f));
        // The child reports its outcome as text, and 200u << 20 is the 200 MB limit in bytes.
        const lxtest::BoundedChildResult read = lxtest::runInBoundedChild(
            [&] { return bd::createDecoder(wide(path), 0, nullptr) ? "opened" : "refused"; }, 200u << 20, 120);
        // Checked apart from the text, so that a child which ended for another reason does not
        // count as a refusal.
        EXPECT_EQ(read.failure, "");
        EXPECT_EQ(read.text, "refused");
    }
}

TEST(LegacyDecodeWrapper, FactoryGivesEachKindToItsDecoder)
{
    // The smallest file of this kind: one view, one light, and index tables with a single entry
    // that points at block 0 and row 0.
    legacytest::Bwf bwf;
    bwf.header.views = {{0.0f, 0.0f}};
    bwf.header.lights = {{{0.3f, 1.0f}}};
    bwf.texelCluster = bwf.texelRow = {0};
    bwf.angularBlock = bwf.angularRow = {0};
    for (auto& band : bwf.blocks)
        band = {legacytest::rankOne(bwf.header, 4, 0.5)};
    struct Case {
        const char* name;
        std::string bytes;
        // A predicate on the dynamic type, because createDecoder returns the base class for all
        // kinds. The last case casts to svbrdf itself, the others to a DecoderT.
        std::function<bool(bd::DecodeWrapper*)> is;
    } const cases[] = {
        {"dfmf", legacytest::dfmfBytes(legacytest::constantDfmf(2, 2, 0.5, 0, 0)),
         [](bd::DecodeWrapper* d) { return dynamic_cast<bd::DecoderT<bd::dfmf>*>(d) != nullptr; }},
        {"bwf", legacytest::bwfBytes(bwf),
         [](bd::DecodeWrapper* d) { return dynamic_cast<bd::DecoderT<bd::bwf>*>(d) != nullptr; }},
        {"pvf", legacytest::dpvfBytes(legacytest::constantDpvf(2, 2, {{0, 0}}, {0.5}, 0, 0)),
         [](bd::DecodeWrapper* d) { return dynamic_cast<bd::DecoderT<bd::pvf>*>(d) != nullptr; }},
        {"cpa", legacytest::cpacBytes(legacytest::carPaintChunks()),
         [](bd::DecodeWrapper* d) { return dynamic_cast<bd::DecoderT<bd::cpa>*>(d) != nullptr; }},
        {"svbrdf",
         legacytest::svbrdfBytes(legacytest::constantSvbrdf(1, 1, legacytest::svbrdfWord(1, 0, 1), {0, 0, 1, .5f, .5f, 8})),
         [](bd::DecodeWrapper* d) { return dynamic_cast<bd::svbrdf*>(d) != nullptr; }},
    };
    lxtest::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/file." + c.name;
        legacytest::writeFile(path, c.bytes);
        const auto decoder = bd::createDecoder(std::wstring(path.begin(), path.end()), 0, nullptr);
        // Stops the whole test on null, since the predicate below would report the wrong type
        // where nothing was opened.
        ASSERT_NE(decoder, nullptr) << c.name;
        EXPECT_TRUE(c.is(decoder.get())) << c.name;
    }
}

} // namespace
