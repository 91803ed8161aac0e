// The legacy BWF decoder: stored samples through the cluster and block
// indices, the reduced luminance, the band conversions, the index checks of
// hostile files, the missing GPU path and the factory.

#include <LUMERIX/legacy/Bwf.h>

#include "../LegacyFileWriter.h"
#include "TestSupport.h"

#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bd = LUMERIX::legacy::btfdecode;
using bd::Vec3;

namespace {

float h(double v)
{
    return float(half(float(v)));
}

// A block of `rows` angular rows and `cols` texel rows with c components:
// left[r][k] = 1 + r + k / 8, right[t][k] = base + t / 4 - k / 16.
legacytest::Store block(std::uint32_t rows, std::uint32_t cols, std::uint32_t c, double base)
{
    legacytest::Store s;
    s.components = c;
    s.rows = rows;
    s.cols = cols;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t k = 0; k < c; ++k)
            s.left.push_back(1.0 + r + k / 8.0);
    for (std::uint32_t t = 0; t < cols; ++t)
        for (std::uint32_t k = 0; k < c; ++k)
            s.right.push_back(base + t / 4.0 - k / 16.0);
    return s;
}

double expectedDot(std::uint32_t row, std::uint32_t texelRow, std::uint32_t n, double base)
{
    double sum = 0.0;
    for (std::uint32_t k = 0; k < n; ++k)
        sum += double(h(1.0 + row + k / 8.0)) * double(h(base + texelRow / 4.0 - k / 16.0));
    return sum;
}

// 2 x 1 texels, one view, one light; 2 clusters of 2 blocks; block k of band
// b has base 0.1 (b + 1) + 0.05 k.
legacytest::Bwf twoClusters(std::uint32_t c = 4, std::uint32_t decorrelation = 0)
{
    legacytest::Bwf f;
    f.header.views = {{0.0f, 0.0f}};
    f.header.lights = {{{0.3f, 1.0f}}};
    f.header.width = 2;
    f.header.height = 1;
    f.components = c;
    f.clusters = 2;
    f.blocksPerCluster = 2;
    f.decorrelation = decorrelation;
    f.texelCluster = {0, 1};
    f.texelRow = {1, 0};
    f.angularBlock = {1};
    f.angularRow = {1};
    for (std::uint32_t b = 0; b < 3; ++b)
        for (std::uint32_t k = 0; k < 4; ++k)
            f.blocks[b].push_back(block(2, 2, c, 0.1 * (b + 1) + 0.05 * k));
    return f;
}

void readBwf(bd::bwf& d, const std::string& bytes)
{
    std::istringstream in(bytes);
    d.read(in, L"/tmp/x.bwf", 0, nullptr, 1.0f);
}

std::string readError(const std::string& bytes)
{
    bd::bwf d;
    try {
        readBwf(d, bytes);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

Vec3 evalAt(const bd::bwf& d, float u, bool reduced = false)
{
    Vec3 rgb{};
    float alpha = 0.0f;
    const float uv[2] = {u, 0.0f}, view[2] = {0.0f, 0.0f}, light[2] = {0.3f, 1.0f};
    d.evalCoordinates(rgb, &alpha, view, light, uv, reduced, bd::ENCODING_SPHERICAL);
    EXPECT_EQ(alpha, 1.0f);
    return rgb;
}

TEST(LegacyBwf, StoredSamplesComeBackThroughTheIndices)
{
    bd::bwf d;
    readBwf(d, legacytest::bwfBytes(twoClusters()));
    EXPECT_EQ(d.renderComponents, (std::array<unsigned, 3>{4, 4, 4}));
    // Texel 0: cluster 0, block 0 * 2 + 1, texel row 1; texel 1: cluster 1,
    // block 3, texel row 0; angular row 1 for the only pair.
    const Vec3 t0 = evalAt(d, 0.0f), t1 = evalAt(d, 0.5f);
    for (int b = 0; b < 3; ++b) {
        EXPECT_NEAR(t0[std::size_t(b)], expectedDot(1, 1, 4, 0.1 * (b + 1) + 0.05), 1e-5) << b;
        EXPECT_NEAR(t1[std::size_t(b)], expectedDot(1, 0, 4, 0.1 * (b + 1) + 0.15), 1e-5) << b;
    }
    // Decorrelation 1: the bands are Y, U, V.
    bd::bwf yuv;
    readBwf(yuv, legacytest::bwfBytes(twoClusters(4, 1)));
    const Vec3 c = evalAt(yuv, 0.0f);
    EXPECT_NEAR(c[0], t0[0] + 1.13983f * t0[2], 1e-5f);
    EXPECT_NEAR(c[1], t0[0] - 0.39465f * t0[1] - 0.5806f * t0[2], 1e-5f);
    EXPECT_NEAR(c[2], t0[0] + 2.03211f * t0[1], 1e-5f);
    // A texel whose cluster is beyond the clusters is black.
    legacytest::Bwf outside = twoClusters();
    outside.texelCluster = {0, 2};
    bd::bwf black;
    readBwf(black, legacytest::bwfBytes(outside));
    EXPECT_EQ(evalAt(black, 0.5f), (Vec3{0, 0, 0}));
}

TEST(LegacyBwf, ReducedQualityHalvesTheLuminanceOnly)
{
    bd::bwf d;
    readBwf(d, legacytest::bwfBytes(twoClusters(7)));
    ASSERT_EQ(d.renderComponents[0], 7u);
    const Vec3 full = evalAt(d, 0.0f), reduced = evalAt(d, 0.0f, true);
    EXPECT_NEAR(full[0], expectedDot(1, 1, 7, 0.15), 1e-5);
    EXPECT_NEAR(reduced[0], expectedDot(1, 1, 3, 0.15), 1e-5);
    EXPECT_EQ(reduced[1], full[1]);
    EXPECT_EQ(reduced[2], full[2]);
}

TEST(LegacyBwf, HostileIndicesAndCountsAreRefused)
{
    const auto file = [](auto change) {
        legacytest::Bwf f = twoClusters();
        change(f);
        return legacytest::bwfBytes(f);
    };
    struct Case {
        std::string bytes;
        const char* message;
    } const cases[] = {
        {file([](legacytest::Bwf& f) { f.ownClusters[2] = {1, 1}; }), "Per-channel cluster indices not supported"},
        {file([](legacytest::Bwf& f) { f.texelRow = {2, 0}; }), "Legacy file corrupt: texel rows"},
        {file([](legacytest::Bwf& f) { f.blocks[1][1] = block(2, 1, 4, 0.1); }), "Legacy file corrupt: texel rows"},
        {file([](legacytest::Bwf& f) { f.angularBlock = {2}; }), "Legacy file corrupt: angular blocks"},
        {file([](legacytest::Bwf& f) { f.angularRow = {2}; }), "Legacy file corrupt: angular rows"},
        {file([](legacytest::Bwf& f) { f.blocks[2][3] = block(1, 2, 4, 0.1); }), "Legacy file corrupt: angular rows"},
        {file([](legacytest::Bwf& f) { f.clusters = 0; }), "Legacy file corrupt: block count"},
        {file([](legacytest::Bwf& f) { f.clusters = f.blocksPerCluster = 0xFFFFFFFFu; }),
         "Legacy file corrupt: block count"},
        {file([](legacytest::Bwf& f) { f.header.width = f.header.height = 0xFFFFFFFFu; }),
         "Legacy file corrupt: texel clusters"},
        {file([](legacytest::Bwf& f) { f.blocks[2].pop_back(); }), "the stream ends inside the store"},
        {file([](legacytest::Bwf& f) { f.header.lights.clear(); }), "Legacy file corrupt: light count"},
    };
    for (const Case& c : cases)
        EXPECT_NE(readError(c.bytes).find(c.message), std::string::npos) << c.message << ": " << readError(c.bytes);
}

// Twenty megabytes of the smallest valid blocks, in the two shapes where one
// index selects among many blocks: many texels over the many blocks of one
// cluster, many direction pairs over many clusters. Each opens (checking
// every index) and evaluates to the blocks' value. Checking each index
// against every block it might select takes about fourteen minutes of
// processor time here (three and a half at ten megabytes).
TEST(LegacyBwfLargeCounts, TwentyMegabytesOfSmallestBlocksOpen)
{
    for (const bool manyTexels : {true, false}) {
        SCOPED_TRACE(manyTexels ? "many texels" : "many direction pairs");
        const std::string bytes = legacytest::smallBlocksBwfBytes(std::size_t(20) << 20, manyTexels);
        EXPECT_GT(bytes.size(), std::size_t(19) << 20);
        bd::bwf d;
        readBwf(d, bytes);
        EXPECT_GT(manyTexels ? d.blocksPerCluster : d.numClusters, 100000u);
        EXPECT_EQ(d.renderComponents, (std::array<unsigned, 3>{1, 1, 1}));
        Vec3 rgb{};
        const float uv[2] = {0.25f, 0.0f}, view[2] = {0.0f, 0.0f}, light[2] = {0.3f, 1.0f};
        d.evalCoordinates(rgb, nullptr, view, light, uv, false, bd::ENCODING_SPHERICAL);
        for (float c : rgb)
            EXPECT_NEAR(c, legacytest::kSmallBlockValue * legacytest::kSmallBlockValue, 1e-5);
    }
}

TEST(LegacyBwf, NoGpuPathAndTheFactoryTakesIt)
{
    lxtest::TempDir dir;
    const std::string path = dir.path() + "/file.bwf";
    legacytest::writeFile(path, legacytest::bwfBytes(twoClusters()));
    auto decoder = bd::createDecoder(std::wstring(path.begin(), path.end()), 0, nullptr);
    ASSERT_NE(decoder, nullptr);
    ASSERT_NE(dynamic_cast<bd::DecoderT<bd::bwf>*>(decoder.get()), nullptr);
    const auto notImplemented = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what()).find("not implemented") != std::string::npos;
        }
        return false;
    };
    bd::ShaderParameterMap parameters;
    LUMERIX::decode::DecodedTexture texture;
    EXPECT_TRUE(notImplemented([&] { decoder->getNumTextures(bd::RENDER_GLSL); }));
    EXPECT_TRUE(notImplemented([&] { decoder->getTexture(0, bd::RENDER_GLSL, texture, parameters); }));
    EXPECT_TRUE(notImplemented([&] { decoder->getShaderParameters(parameters, bd::RENDER_GLSL); }));
    EXPECT_TRUE(notImplemented([&] { decoder->getShaderSource(bd::RENDER_GLSL); }));
    // The CPU path renders.
    LUMERIX::utils::Texture<float> image;
    const float view[2] = {0.0f, 0.0f}, light[2] = {0.3f, 1.0f};
    decoder->renderImage(view, light, image);
    EXPECT_EQ(image.width(), 2u);
    EXPECT_NEAR(image.texel(0, 0)[0], expectedDot(1, 1, 4, 0.15), 1e-5);
}

} // namespace
