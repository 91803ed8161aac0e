#include <LUMERIX/mview/utils/SphericalFilter.h>

#include "ConstantImage.h"

#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <CancelFromAnotherThread.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <base/MathConstants.h>

using namespace LUMERIX::mview;

namespace {

using base::kPi;

using mviewtest::constantImage;

LatLongPyramid fullPyramid(const LUMERIX::utils::Texture<float>& image)
{
    LatLongPyramid p = makeLatLongPyramid(image);
    completeLatLongPyramid(p);
    return p;
}

struct Dir {
    double x, y, z;
};

Dir texelDirection(std::size_t i, std::size_t j, std::size_t w, std::size_t h)
{
    const double theta = (j + 0.5) * kPi / h;
    const double phi = (i + 0.5) * 2.0 * kPi / w;
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

} // namespace

TEST(SphericalFilter, ConstantEnvironmentGivesPiForDiffuseAndOneOtherwise)
{
    const LatLongPyramid pyramid = fullPyramid(constantImage(128, 64, 3, 1.0f));
    struct Case {
        const char* name;
        std::size_t w, h;
        double expected;
        int filter;   // 0 diffuse, 1 ggx, 2 gaussian
        double parameter;
    };
    const Case cases[] = {
        {"diffuse", 16, 8, kPi, 0, 0.0},       {"ggx 0.15", 16, 8, 1.0, 1, 0.15 * 0.15},
        {"ggx 0.6", 16, 8, 1.0, 1, 0.36},      {"gauss 2 deg", 16, 8, 1.0, 2, 2.0 / 180 * kPi},
        {"gauss 64 deg", 8, 4, 1.0, 2, 64.0 / 180 * kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LUMERIX::utils::Texture<float> out;
        out.resize(c.w, c.h, 1, 3);
        if (c.filter == 0)
            SphericalFilter::diffuse(pyramid, out);
        else if (c.filter == 1)
            SphericalFilter::ggx(pyramid, out, c.parameter);
        else
            SphericalFilter::gaussian(pyramid, out, GaussianKernel(c.parameter));
        for (std::size_t i = 0; i < out.elementCount(); ++i)
            ASSERT_NEAR(out.data()[i], c.expected, 1e-5) << "element " << i;
    }
}

// A cancel asked for from another thread once the rows are under way stops
// every filter: the call raises the SDK error, reports never reach the end,
// the listener hears only from the calling thread, and the output is left
// empty rather than half filtered.
TEST(SphericalFilter, ACancelFromAnotherThreadStopsTheRowsAndClearsTheOutput)
{
    const LatLongPyramid pyramid = fullPyramid(constantImage(128, 64, 3, 1.0f));
    struct Case {
        const char* name;
        int filter;   // 0 diffuse, 1 ggx, 2 gaussian
    };
    for (const Case& c : {Case{"diffuse", 0}, Case{"ggx", 1}, Case{"gaussian", 2}}) {
        SCOPED_TRACE(c.name);
        // Many rows: the calling thread's first report comes after its first
        // row, and the other threads must not have finished every row by then.
        LUMERIX::utils::Texture<float> out;
        out.resize(64, 512, 1, 3);
        lxtest::CancelFromAnotherThread listener;
        try {
            if (c.filter == 0)
                SphericalFilter::diffuse(pyramid, out, &listener);
            else if (c.filter == 1)
                SphericalFilter::ggx(pyramid, out, 0.36, &listener);
            else
                SphericalFilter::gaussian(pyramid, out, GaussianKernel(4.0 / 180 * kPi), &listener);
            ADD_FAILURE() << "the filter ran to its end";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Spherical filter canceled"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(listener.canceled());
        EXPECT_EQ(out.elementCount(), 0u);
        ASSERT_FALSE(listener.reports.empty());
        EXPECT_LT(listener.reports.back(), 1.0);
        EXPECT_EQ(listener.callers(), std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

// A pyramid canceled half-way goes back to level 0 alone, so that the next
// completion builds every level instead of taking it for complete.
TEST(SphericalFilter, ACanceledPyramidKeepsOnlyLevelZero)
{
    const LUMERIX::utils::Texture<float> image = constantImage(256, 128, 1, 2.0f);
    LatLongPyramid pyramid = makeLatLongPyramid(image);
    ASSERT_EQ(pyramid.size(), 7u);
    {
        lxtest::CancelFromAnotherThread listener;   // at the first level's report
        EXPECT_THROW(completeLatLongPyramid(pyramid, &listener), std::runtime_error);
        EXPECT_TRUE(listener.canceled());
    }
    EXPECT_EQ(pyramid[0].elementCount(), image.elementCount());
    for (std::size_t k = 1; k < pyramid.size(); ++k)
        EXPECT_EQ(pyramid[k].elementCount(), 0u) << k;
    completeLatLongPyramid(pyramid);
    const LatLongPyramid fresh = fullPyramid(image);
    for (std::size_t k = 0; k < pyramid.size(); ++k) {
        ASSERT_EQ(pyramid[k].elementCount(), fresh[k].elementCount()) << k;
        EXPECT_EQ(std::memcmp(pyramid[k].data(), fresh[k].data(), fresh[k].elementCount() * sizeof(float)), 0) << k;
    }
}

TEST(SphericalFilter, OneBrightTexelGivesAClampedCosineLobe)
{
    // A coarse environment: each texel spans several quadrature rings, so the
    // integral of one texel is that texel's radiance times its solid angle
    // times the cosine of the angle to it.
    const std::size_t w = 32, h = 16;
    LUMERIX::utils::Texture<float> env = constantImage(w, h, 1, 0.0f);
    const std::size_t bi = 5, bj = 4;
    *env.texel(bi, bj) = 1000.0f;
    LUMERIX::utils::Texture<float> out;
    out.resize(64, 32, 1, 1);
    SphericalFilter::diffuse(fullPyramid(env), out);

    const Dir b = texelDirection(bi, bj, w, h);
    const double texelOmega = (2.0 * kPi / w) * (std::cos(bj * kPi / h) - std::cos((bj + 1) * kPi / h));
    double maxDeviation = 0.0;
    for (std::size_t j = 0; j < out.height(); ++j) {
        for (std::size_t i = 0; i < out.width(); ++i) {
            const Dir n = texelDirection(i, j, out.width(), out.height());
            const double cosine = n.x * b.x + n.y * b.y + n.z * b.z;
            const double expected = 1000.0 * texelOmega * std::max(cosine, 0.0);
            const double got = *out.texel(i, j);
            if (cosine > 0.25) {
                maxDeviation = std::max(maxDeviation, std::fabs(got / expected - 1.0));
            } else if (cosine < -0.25) {
                EXPECT_EQ(got, 0.0f) << i << "," << j;
            }
        }
    }
    EXPECT_LT(maxDeviation, 0.03);
}

TEST(SphericalFilter, ShapeErrorsStopBeforeAnyWork)
{
    struct Case {
        const char* name;
        std::size_t inDepth, outDepth, inChannels, outChannels;
        const char* message;
    };
    const Case cases[] = {
        {"output depth 2", 1, 2, 3, 3, "Spherical Filter: Not applicable to 3D images"},
        {"input depth 2", 2, 1, 3, 3, "Spherical Filter: Not applicable to 3D images"},
        {"4 against 3 channels", 1, 1, 4, 3, "Spherical Filter: Input and out #channels mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatLongPyramid pyramid(1);
        pyramid[0].resize(8, 4, c.inDepth, c.inChannels);
        for (std::size_t i = 0; i < pyramid[0].elementCount(); ++i)
            pyramid[0].data()[i] = 1.0f;
        LUMERIX::utils::Texture<float> out;
        out.resize(4, 2, c.outDepth, c.outChannels);
        for (std::size_t i = 0; i < out.elementCount(); ++i)
            out.data()[i] = -7.0f;
        try {
            SphericalFilter::diffuse(pyramid, out);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        for (std::size_t i = 0; i < out.elementCount(); ++i)
            ASSERT_EQ(out.data()[i], -7.0f);
    }
}

TEST(SphericalFilter, OnlyLevelZeroAndNanTexels)
{
    // A pyramid of one level: every sample reads level 0; a NaN channel adds
    // nothing but its weight, so the result stays finite and drops near it.
    LUMERIX::utils::Texture<float> env = constantImage(64, 32, 2, 1.0f);
    env.texel(10, 10)[0] = std::nanf("");
    LatLongPyramid pyramid(1);
    pyramid[0] = env;
    LUMERIX::utils::Texture<float> out;
    out.resize(32, 16, 1, 2);
    SphericalFilter::gaussian(pyramid, out, GaussianKernel(4.0 / 180 * kPi));
    float lowest = 1.0f;
    for (std::size_t j = 0; j < out.height(); ++j) {
        for (std::size_t i = 0; i < out.width(); ++i) {
            ASSERT_TRUE(std::isfinite(out.texel(i, j)[0]));
            lowest = std::min(lowest, out.texel(i, j)[0]);
            ASSERT_NEAR(out.texel(i, j)[1], 1.0f, 1e-5);
        }
    }
    EXPECT_LT(lowest, 0.999f);
    EXPECT_LT(out.texel(5, 5)[0], 1.0f);
}

TEST(SphericalFilter, GgxWeightUsesTheShiftedHalfAngle)
{
    // D is evaluated at the half angle theta/2 + pi/4: b = cos^2 of that.
    struct Case {
        double a2, theta;
    };
    const Case cases[] = {{0.0225, 0.0}, {0.0225, 0.3}, {0.36, 1.0}, {0.36, 1.5}, {1.0, 0.7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theta);
        const double half = c.theta / 2 + kPi / 4;
        const double b = std::cos(half) * std::cos(half);
        const double d = std::pow(c.a2 / (b * c.a2 + 1 - b), 2);
        const double ct = std::cos(c.theta);
        const double expected = d * ct / (std::sqrt((1 - c.a2) * ct * ct + c.a2) + ct);
        EXPECT_NEAR(SphericalFilter::ggxWeight(c.a2, c.theta), expected, 1e-12 * std::max(1.0, expected));
    }
    // At theta = 0 the unshifted half angle would give D = 1 / a2^2; the
    // shifted one gives (a2 / (a2/2 + 1/2))^2.
    EXPECT_NEAR(SphericalFilter::ggxWeight(0.0225, 0.0), std::pow(0.0225 / (0.5 * 0.0225 + 0.5), 2) / 2.0,
                1e-12);
    EXPECT_EQ(SphericalFilter::ggxWeight(0.36, kPi / 2 + 0.01), 0.0);
}

TEST(SphericalFilter, PyramidLevelsHalveDownToTheSmallerSide)
{
    const LatLongPyramid p = fullPyramid(constantImage(4096 / 16, 2048 / 16, 1, 2.0f));
    ASSERT_EQ(p.size(), 7u);   // log2(128)
    EXPECT_EQ(p.back().width(), 4u);
    EXPECT_EQ(p.back().height(), 2u);
    EXPECT_FLOAT_EQ(*p.back().texel(1, 1), 2.0f);
}

namespace {

// Two irradiance maps of each environment in numpy: the direct sum of
// radiance x max(cos, 0) x solid angle over the texels (the environment first
// reduced 4 x 4, which irradiance, a very smooth function, does not notice),
// and the order-3 spherical-harmonics expansion (bands 0 to 2) after
// Ramamoorthi and Hanrahan. One run does every environment named on the
// command line (raw file, its sizes and channels, the two output files), so
// that numpy starts once and the basis of a size is built once.
const char* kIrradianceScript = R"PY(
import sys, numpy as np
ow, oh = map(int, sys.argv[1:3])
def dirs(w, h):
    th = (np.arange(h) + 0.5) * np.pi / h
    ph = (np.arange(w) + 0.5) * 2 * np.pi / w
    T, P = np.meshgrid(th, ph, indexing='ij')
    dom = (2 * np.pi / w) * (np.cos(T - 0.5 * np.pi / h) - np.cos(T + 0.5 * np.pi / h))
    return np.sin(T) * np.cos(P), np.sin(T) * np.sin(P), np.cos(T), dom
def basis(x, y, z):
    return np.stack([0.282095 * np.ones_like(x), 0.488603 * y, 0.488603 * z, 0.488603 * x,
                     1.092548 * x * y, 1.092548 * y * z, 0.315392 * (3 * z * z - 1),
                     1.092548 * x * z, 0.546274 * (x * x - y * y)])
A = np.array([np.pi] + [2 * np.pi / 3] * 3 + [np.pi / 4] * 5)
ox, oy, oz, _ = dirs(ow, oh)
outBasis = basis(ox, oy, oz)
od = np.stack([ox.ravel(), oy.ravel(), oz.ravel()], 1)
f = 4
sizes = {}
args = sys.argv[3:]
for a in range(0, len(args), 6):
    src, direct, harmonics = args[a:a + 3]
    w, h, c = map(int, args[a + 3:a + 6])
    if (w, h) not in sizes:
        x, y, z, dom = dirs(w, h)
        # block directions: the solid-angle-weighted mean direction of each
        # 4 x 4 block
        bd = np.stack([(v * dom).reshape(h // f, f, w // f, f).sum(axis=(1, 3)).ravel() for v in (x, y, z)], 1)
        bd /= np.linalg.norm(bd, axis=1)[:, None]
        sizes[(w, h)] = (basis(x, y, z) * dom, dom, bd)
    weightedBasis, dom, bd = sizes[(w, h)]
    img = np.fromfile(src, dtype=np.float32).reshape(h, w, c).astype(np.float64)
    L = np.einsum('khw,hwc->kc', weightedBasis, img)
    np.einsum('khw,kc->hwc', outBasis, L * A[:, None]).astype(np.float32).tofile(harmonics)
    # radiance x solid angle per texel, summed over 4 x 4 blocks, placed at
    # the block's direction
    rad = (img * dom[:, :, None]).reshape(h // f, f, w // f, f, c).sum(axis=(1, 3)).reshape(-1, c)
    E = np.concatenate([np.maximum(od[i:i + 128] @ bd.T, 0) @ rad for i in range(0, len(od), 128)])
    E.reshape(oh, ow, c).astype(np.float32).tofile(direct)
)PY";

} // namespace

TEST(SphericalFilter, DiffuseOfRealWorldsMatchesNumpyIrradiance)
{
    // The filter against the direct sum: within 3 % on average. Against the
    // order-3 harmonics the filter must be as close as the direct sum is (the
    // harmonics leave out bands 4 and up, which a sun or a bright window fills:
    // up to 11 % on these worlds), plus 2 %. Both are averages over the
    // sphere of the irradiance, a very smooth function, so a 32 x 16 output
    // (one texel per 11.25 degrees) measures them as a finer one does.
    const std::string folder = "/usr/share/blender/datafiles/studiolights/world";
    LXTEST_REQUIRE_ORACLE(std::filesystem::is_directory(folder), "blender-data's studio worlds");
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    lxtest::TempDir dir;
    const std::string script = dir.file("irradiance.py");
    ASSERT_TRUE(lxtest::writeFileBytes(script, kIrradianceScript));
    constexpr std::size_t ow = 32, oh = 16;
    const char* worlds[] = {"city", "courtyard", "forest", "interior", "night", "studio", "sunrise", "sunset"};
    std::vector<LUMERIX::utils::Texture<float>> filtered;
    std::string command = "OPENBLAS_NUM_THREADS=1 " + lxtest::pythonWithScience() + " " + script + " " +
                          std::to_string(ow) + " " + std::to_string(oh);
    for (const char* world : worlds) {
        SCOPED_TRACE(world);
        const std::string path = folder + "/" + world + ".exr";
        LUMERIX::utils::Texture<float> env;
        LUMERIX::utils::LoadOpenEXR(std::wstring(path.begin(), path.end()), env, nullptr);
        ASSERT_EQ(env.width(), 1024u);
        ASSERT_EQ(env.height(), 512u);
        const std::size_t c = env.channels();
        LUMERIX::utils::Texture<float> out;
        out.resize(ow, oh, 1, c);
        SphericalFilter::diffuse(fullPyramid(env), out);
        filtered.push_back(std::move(out));

        const std::string name = dir.file(world);
        ASSERT_TRUE(lxtest::writeFileBytes(
            name + ".raw", std::string(reinterpret_cast<const char*>(env.data()), env.elementCount() * sizeof(float))));
        command += " " + name + ".raw " + name + ".direct " + name + ".sh 1024 512 " + std::to_string(c);
    }
    const auto run = lxtest::runCommand(command);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (std::size_t w = 0; w < std::size(worlds); ++w) {
        SCOPED_TRACE(worlds[w]);
        const LUMERIX::utils::Texture<float>& out = filtered[w];
        const std::size_t c = out.channels();
        const std::string name = dir.file(worlds[w]);
        const std::string directBytes = lxtest::readFileBytes(name + ".direct"),
                          shBytes = lxtest::readFileBytes(name + ".sh");
        ASSERT_EQ(directBytes.size(), out.elementCount() * sizeof(float));
        ASSERT_EQ(shBytes.size(), out.elementCount() * sizeof(float));
        std::vector<float> exact(out.elementCount()), harmonics(out.elementCount());
        std::memcpy(exact.data(), directBytes.data(), directBytes.size());
        std::memcpy(harmonics.data(), shBytes.data(), shBytes.size());
        for (std::size_t ch = 0; ch < std::min<std::size_t>(c, 3); ++ch) {
            SCOPED_TRACE(ch);
            double toExact = 0.0, toHarmonics = 0.0, exactToHarmonics = 0.0, ref = 0.0;
            for (std::size_t t = 0; t < ow * oh; ++t) {
                const std::size_t k = t * c + ch;
                toExact += std::fabs(out.data()[k] - exact[k]);
                toHarmonics += std::fabs(out.data()[k] - harmonics[k]);
                exactToHarmonics += std::fabs(exact[k] - harmonics[k]);
                ref += std::fabs(exact[k]);
            }
            EXPECT_LT(toExact / ref, 0.03);
            EXPECT_LT(toHarmonics / ref, exactToHarmonics / ref + 0.02);
        }
    }
}

namespace {

// An environment whose channels differ from each other and from texel to
// texel, with one NaN texel in the second channel.
LUMERIX::utils::Texture<float> variedImageWithNan(std::size_t w, std::size_t h, std::size_t c)
{
    LUMERIX::utils::Texture<float> t;
    t.resize(w, h, 1, c);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = 0.5f + 0.4f * std::sin(0.37f * static_cast<float>(i % 389) + static_cast<float>(i % c));
    if (c > 1)
        t.texel(w / 3, h / 2)[1] = std::nanf("");
    return t;
}

LUMERIX::utils::Texture<float> channelOf(const LUMERIX::utils::Texture<float>& image, std::size_t channel)
{
    LUMERIX::utils::Texture<float> t;
    t.resize(image.width(), image.height(), 1, 1);
    for (std::size_t j = 0; j < image.height(); ++j)
        for (std::size_t i = 0; i < image.width(); ++i)
            *t.texel(i, j) = image.texel(i, j)[channel];
    return t;
}

void runFilter(int filter, const LatLongPyramid& pyramid, LUMERIX::utils::Texture<float>& out)
{
    if (filter == 0)
        SphericalFilter::diffuse(pyramid, out);
    else if (filter == 1)
        SphericalFilter::ggx(pyramid, out, 0.36);
    else
        SphericalFilter::gaussian(pyramid, out, GaussianKernel(4.0 / 180.0 * kPi));
}

} // namespace

// Every channel is filtered on its own: an image of 2 to 4 channels gives, in
// each channel, exactly what that channel alone gives, whatever the number of
// channels (the counts with a loop of their own and the others alike).
TEST(SphericalFilter, EachChannelIsFilteredAsIfItWereAlone)
{
    for (const std::size_t channels : {2u, 3u, 4u}) {
        const LUMERIX::utils::Texture<float> image = variedImageWithNan(64, 32, channels);
        const LatLongPyramid pyramid = fullPyramid(image);
        for (int filter = 0; filter < 3; ++filter) {
            SCOPED_TRACE(std::to_string(channels) + " channels, filter " + std::to_string(filter));
            LUMERIX::utils::Texture<float> out;
            out.resize(8, 4, 1, channels);
            runFilter(filter, pyramid, out);
            for (std::size_t c = 0; c < channels; ++c) {
                const LatLongPyramid single = fullPyramid(channelOf(image, c));
                LUMERIX::utils::Texture<float> alone;
                alone.resize(8, 4, 1, 1);
                runFilter(filter, single, alone);
                const LUMERIX::utils::Texture<float> got = channelOf(out, c);
                EXPECT_EQ(std::memcmp(got.data(), alone.data(), alone.elementCount() * sizeof(float)), 0)
                    << "channel " << c;
                for (std::size_t i = 0; i < got.elementCount(); ++i)
                    ASSERT_TRUE(std::isfinite(got.data()[i])) << "channel " << c << ", texel " << i;
            }
        }
    }
}

// The rows are shared out among threads, but each texel is computed the same
// way: one thread and all give the same bits.
TEST(SphericalFilter, ResultsDoNotDependOnTheThreadCount)
{
    const LatLongPyramid pyramid = fullPyramid(variedImageWithNan(64, 32, 3));
    for (int filter = 0; filter < 3; ++filter) {
        SCOPED_TRACE(filter);
        LUMERIX::utils::Texture<float> alone, shared;
        alone.resize(16, 8, 1, 3);
        shared.resize(16, 8, 1, 3);
        {
            LUMERIX::utils::ThreadBudget budget(1);
            runFilter(filter, pyramid, alone);
        }
        {
            LUMERIX::utils::ThreadBudget budget(4);
            runFilter(filter, pyramid, shared);
        }
        EXPECT_EQ(std::memcmp(alone.data(), shared.data(), alone.elementCount() * sizeof(float)), 0);
    }
}
