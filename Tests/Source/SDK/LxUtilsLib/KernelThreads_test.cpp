// Every data-parallel kernel of the SDK keeps to the thread budget of the
// thread it runs on, and gives the same result on any number of threads.

#include "ThreadProbe.h"

#include <LUMERIX/utils/ColorSpaceNonlinear_IccProfile.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>
#include <LUMERIX/utils/FactorizedBRDFSampler.h>
#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/MatrixFactorization.h>
#include <LUMERIX/utils/SphericalHarmonics.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/TextureKMeans.h>
#include <LUMERIX/utils/TextureSampling.h>

#include <TestSupport.h>

#include <boost/numeric/ublas/matrix.hpp>
#include <gtest/gtest.h>

#include <omp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <base/MathConstants.h>

using namespace LUMERIX::utils;

namespace {

using base::kPiF;

template <typename T>
std::string bytesOf(const T* p, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), n * sizeof(T));
}

template <typename T>
std::string bytesOf(const Texture<T>& t)
{
    return bytesOf(t.data(), t.elementCount());
}

template <typename T>
std::string bytesOf(const std::vector<T>& v)
{
    return bytesOf(v.data(), v.size());
}

// A smooth float texture with some structure in every channel.
Texture<float> smoothPattern(std::size_t w, std::size_t h, std::size_t c)
{
    Texture<float> t;
    t.resize(w, h, 1, c);
    float* p = t.data();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t k = 0; k < c; ++k)
                *p++ = 0.5f + 0.45f * std::sin(0.013f * static_cast<float>(x * (k + 1)) +
                                                0.021f * static_cast<float>(y) + static_cast<float>(k));
    return t;
}

Texture<half> halves(const Texture<float>& f)
{
    Texture<half> t;
    t.resize(f.width(), f.height(), f.depth(), f.channels());
    for (std::size_t i = 0; i < f.elementCount(); ++i)
        t.data()[i] = half(f.data()[i]);
    return t;
}

// Directions on rings around the pole.
std::vector<float> poleAndRingDirections()
{
    std::vector<float> d = {0.0f, 0.0f, 1.0f};
    const float thetas[] = {25.0f, 50.0f, 75.0f};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 9; ++k) {
            const float theta = thetas[r] * kPiF / 180.0f;
            const float phi = (static_cast<float>(k) + 0.3f * static_cast<float>(r)) * 2.0f * kPiF / 9.0f;
            d.push_back(std::sin(theta) * std::cos(phi));
            d.push_back(std::sin(theta) * std::sin(phi));
            d.push_back(std::cos(theta));
        }
    return d;
}

struct KernelCase {
    const char* name;
    std::function<std::string()> run;   // runs the kernel, returns its result's bytes
};

std::vector<KernelCase> kernelCases()
{
    static const Texture<float> image = smoothPattern(512, 512, 4);
    static const Texture<float> other = smoothPattern(512, 512, 4);
    static const Texture<half> image16 = halves(image);
    static const Texture<float> clusters = smoothPattern(256, 256, 3);
    static const std::vector<float> pixels(image.data(), image.data() + 3 * 512 * 512);
    static const std::string profile = lxtest::readFileBytes("/usr/share/color/icc/colord/sRGB.icc");

    std::vector<KernelCase> cases;
    cases.push_back({"conversion float to half", [] {
                         Texture<half> out;
                         out.resize(image.width(), image.height(), 1, image.channels());
                         out.convertFrom(image.data(), false);
                         return bytesOf(out);
                     }});
    cases.push_back({"conversion float to bytes", [] {
                         Texture<unsigned char> out;
                         out.resize(image.width(), image.height(), 1, image.channels());
                         out.convertFrom(image.data(), true);
                         return bytesOf(out);
                     }});
    cases.push_back({"texture sum", [] {
                         Texture<float> t = image;
                         t += other;
                         return bytesOf(t);
                     }});
    cases.push_back({"per-channel product", [] {
                         Texture<float> t = image;
                         t *= std::vector<float>{0.5f, 1.5f, 2.0f, 0.25f};
                         return bytesOf(t);
                     }});
    cases.push_back({"fill", [] {
                         Texture<float> t = image;
                         const float value[4] = {1.0f, 2.0f, 3.0f, 4.0f};
                         t.fill(value);
                         return bytesOf(t);
                     }});
    cases.push_back({"copy channel", [] {
                         Texture<float> t = image;
                         t.copyChannel(2, 0, other);
                         return bytesOf(t);
                     }});
    cases.push_back({"set channels", [] {
                         Texture<float> t = image;
                         t.setChannels(1, 0, 2, other.data(), 4, other.elementCount());
                         return bytesOf(t);
                     }});
    cases.push_back({"paste", [] {
                         Texture<float> t = image;
                         t.paste(100, 200, other);
                         return bytesOf(t);
                     }});
    cases.push_back({"paste rows", [] {
                         Texture<float> t;
                         t.resize(512, 1024, 1, 4);
                         std::memset(t.data(), 0, t.elementCount() * sizeof(float));
                         t.pasteRows(0, 300, other, true);
                         return bytesOf(t);
                     }});
    cases.push_back({"scaled half sum", [] {
                         Texture<half> t = image16;
                         addScaled(t.data(), image16.data() + 1, half(0.75f), t.elementCount() / 2, 2);
                         return bytesOf(t);
                     }});
    cases.push_back({"box resampling", [] {
                         Texture<float> out;
                         resampleBox(image, 171, 171, out);
                         return bytesOf(out);
                     }});
    cases.push_back({"bilinear resize", [] {
                         Texture<float> out;
                         resizeBilinear(image, 700, 650, out);
                         return bytesOf(out);
                     }});
    cases.push_back({"halving a half texture", [] {
                         Texture<half> out;
                         downsample2x(out, image16);
                         return bytesOf(out);
                     }});
    cases.push_back({"sRGB encoding", [] {
                         const ColorSpaceNonlinear_sRGB space(false, AdaptationMethod::Bradford,
                                                              base::Vector2f(0.3127f, 0.329f));
                         std::vector<std::uint8_t> out(pixels.size());
                         space.convert(StridedRange<float>(pixels.data(), pixels.data() + pixels.size()),
                                       StridedOutput<std::uint8_t>(out.data()), nullptr, AdaptationOptions());
                         return bytesOf(out);
                     }});
    cases.push_back({"ICC profile encoding", [] {
                         const ColorSpaceNonlinear_IccProfile icc(
                             reinterpret_cast<const unsigned char*>(profile.data()),
                             static_cast<std::uint32_t>(profile.size()), 1, false, AdaptationMethod::Bradford, 0.3,
                             1.8, 0.4, base::Vector2f(0.3127f, 0.329f));
                         std::vector<float> out(pixels.size());
                         icc.convert(StridedRange<float>(pixels.data(), pixels.data() + pixels.size()),
                                     StridedOutput<float>(out.data()), nullptr, AdaptationOptions());
                         return bytesOf(out);
                     }});
    cases.push_back({"spherical harmonics rotation tables", [] {
                         const SphericalHarmonics<double> sh(6, 96);
                         return bytesOf(sh.rotationPlus90()) + bytesOf(sh.rotationMinus90());
                     }});
    cases.push_back({"hemisphere table", [] {
                         HemisphereLerp<float> lerp;
                         lerp.setGridSize(512);
                         lerp.buildFromPoints(poleAndRingDirections());
                         return bytesOf(lerp.records());
                     }});
    cases.push_back({"k-means", [] {
                         Texture<int> labels;
                         std::vector<float> centres;
                         const float score = textureKMeans(clusters, labels, centres, 4, 8, 2, 1 << 20, nullptr);
                         return bytesOf(labels) + bytesOf(centres) + bytesOf(&score, 1);
                     }});
    cases.push_back({"k-means on a subsample", [] {
                         Texture<int> labels;
                         std::vector<float> centres;
                         const float score = textureKMeans(clusters, labels, centres, 4, 8, 1, 4096, nullptr);
                         return bytesOf(labels) + bytesOf(centres) + bytesOf(&score, 1);
                     }});
    cases.push_back({"weighted matrix factorisation", [] {
                         const int m = 512, n = 512, k = 2;
                         std::vector<float> V(other.data(), other.data() + m * n);
                         std::vector<float> weights(image.data(), image.data() + m * n);
                         std::vector<float> W(m * k), H(k * n), A(m * n);
                         const float error = factorizeNMF(V.data(), weights.data(), m, n, W.data(), H.data(), k,
                                                          A.data(), 0, 2, true, true, {}, nullptr, nullptr);
                         return bytesOf(W) + bytesOf(H) + bytesOf(&error, 1);
                     }});
    cases.push_back({"factorised BRDF sampler", [] {
                         // Four first-level components, each factorised again
                         // into two: the second level is the loop that spreads.
                         const int nThetaO = 4, nPhiO = 8, nCosH = 16, nDeltaPhi = 8;
                         FactorizedBRDFSampler::Matrix V(nCosH * nDeltaPhi, nThetaO * nPhiO);
                         for (std::size_t r = 0; r < V.size1(); ++r)
                             for (std::size_t c = 0; c < V.size2(); ++c)
                                 V(r, c) = clusters.data()[(r * V.size2() + c) * 3 % clusters.elementCount()];
                         FactorizedBRDFSampler sampler;
                         sampler.build(nThetaO, nPhiO, nCosH, nDeltaPhi, 4, 2, V);
                         std::string bytes = bytesOf(sampler.cosThetaDensities()) +
                                             bytesOf(sampler.deltaPhiDensities());
                         for (int r = 0; r < sampler.componentCount(); ++r)
                             bytes += bytesOf(sampler.weightTable(r), static_cast<std::size_t>(nThetaO * nPhiO));
                         return bytes;
                     }});
    return cases;
}

// The CPU time every thread of this process has used so far, by thread id:
// nanoseconds from schedstat, or clock ticks from stat where the kernel keeps
// no scheduler statistics.
std::map<long, long long> threadCpuTimes()
{
    std::map<long, long long> times;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const long tid = std::stol(entry.path().filename().string());
        long long used = 0;
        std::ifstream schedstat(entry.path() / "schedstat");
        if (schedstat >> used) {
            times[tid] = used;
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;   // the thread has ended meanwhile
        // After the name in parentheses: state is field 3, utime and stime
        // fields 14 and 15.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoll(field);
            if (i == 15)
                stime = std::stoll(field);
        }
        times[tid] = utime + stime;
    }
    return times;
}

// Waits until no thread of the process but `self` is running or ready to run:
// pools started earlier (OpenMP's, or a library's at load time) spin a while
// before they sleep. False when they do not settle within a generous bound.
bool othersAtRest(long self)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
        bool busy = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            if (std::stol(entry.path().filename().string()) == self)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (std::getline(stat, line) && line.compare(line.rfind(')') + 2, 1, "R") == 0)
                busy = true;
        }
        if (!busy)
            return true;
        std::this_thread::yield();
    }
    return false;
}

} // namespace

// With a budget of one, every loop of every kernel runs on the kernel's own
// thread alone; with two, on at most two threads. Without a budget the same
// input is large enough for a team, so the limits are what holds it back.
// The result is the same byte for byte in all three runs.
TEST(KernelThreads, EveryKernelKeepsToTheBudgetOfItsThread)
{
    const int available = omp_get_max_threads();
    for (const KernelCase& c : kernelCases()) {
        SCOPED_TRACE(c.name);
        std::string free, one, two;
        const lxtest::LoopsSeen unlimited = lxtest::runCounted(0, [&] { free = c.run(); });
        const lxtest::LoopsSeen single = lxtest::runCounted(1, [&] { one = c.run(); });
        const lxtest::LoopsSeen pair = lxtest::runCounted(2, [&] { two = c.run(); });
        ASSERT_EQ(unlimited.error, "");
        ASSERT_EQ(single.error, "");
        ASSERT_EQ(pair.error, "");

        EXPECT_GT(unlimited.loops, 0);
        if (available > 1) {
            EXPECT_GT(unlimited.largestTeam, 1);
        }

        EXPECT_EQ(single.loops, unlimited.loops);
        EXPECT_EQ(single.largestTeam, 1);
        EXPECT_EQ(single.threads, std::set<std::thread::id>{single.runner});

        EXPECT_EQ(pair.loops, unlimited.loops);
        EXPECT_LE(pair.largestTeam, 2);
        EXPECT_LE(pair.threads.size(), 2u);

        EXPECT_TRUE(one == free) << "budget of one changes the result";
        EXPECT_TRUE(two == free) << "budget of two changes the result";
    }
}

// Kernels that read an array which overlaps what they write (other than
// element for element) keep the in-order result: a later element reads what
// an earlier one wrote, whatever the thread count.
TEST(KernelThreads, OverlappingArraysKeepTheInOrderResult)
{
    const std::size_t n = std::size_t(1) << 18;   // enough for a team
    // addScaled with the source one element behind the destination: a
    // running sum.
    std::vector<half> values(n + 1);
    for (std::size_t i = 0; i <= n; ++i)
        values[i] = half(static_cast<float>(i % 7) * 0.125f);
    std::vector<half> expected = values;
    for (std::size_t k = 0; k < n; ++k)
        expected[k + 1] = half(static_cast<float>(expected[k + 1]) + static_cast<float>(expected[k]) * 0.5f);
    addScaled(values.data() + 1, values.data(), half(0.5f), n, 1);
    EXPECT_TRUE(bytesOf(values) == bytesOf(expected));

    // setChannels reading the texture's own data: channel 0 of texel i takes
    // element 1 + i, which for odd i is channel 0 of a texel written before.
    Texture<float> t = smoothPattern(512, 512, 2);
    std::vector<float> reference(t.data(), t.data() + t.elementCount());
    for (std::size_t i = 0; i < reference.size() / 2; ++i)
        reference[2 * i] = reference[1 + i];
    t.setChannels(0, 1, 1, t.data(), 1, t.elementCount());
    EXPECT_TRUE(bytesOf(t) == bytesOf(reference));
}

// The matrix products of a factorisation run in a library with a thread pool
// of its own; under a budget of one, no thread but the caller may work on a
// factorisation. Once every other thread has come to rest, each is weighed by
// the CPU time it used during the call: none may have used more than a tenth
// of the caller's.
TEST(KernelThreads, AFactorisationUnderABudgetOfOneWorksOnItsThreadAlone)
{
    static const Texture<float> source = smoothPattern(512, 512, 4);
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"weighted factorisation",
         [] {
             const int m = 512, n = 512, k = 8;
             std::vector<float> V(source.data(), source.data() + m * n);
             std::vector<float> weights(source.data() + m * n, source.data() + 2 * m * n);
             std::vector<float> W(m * k), H(k * n), A(m * n);
             factorizeNMF(V.data(), weights.data(), m, n, W.data(), H.data(), k, A.data(), 200, 200, true, true, {},
                          nullptr, nullptr);
         }},
        {"factorised BRDF sampler",
         [] {
             const int nThetaO = 8, nPhiO = 16, nCosH = 32, nDeltaPhi = 16;
             FactorizedBRDFSampler::Matrix V(nCosH * nDeltaPhi, nThetaO * nPhiO);
             std::copy(source.data(), source.data() + V.size1() * V.size2(), V.data().begin());
             FactorizedBRDFSampler sampler;
             sampler.build(nThetaO, nPhiO, nCosH, nDeltaPhi, 4, 2, V);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long self = 0;
        bool settled = false;
        std::map<long, long long> before, after;
        std::thread worker([&] {
            ThreadBudget budget(1);
            self = static_cast<long>(::syscall(SYS_gettid));
            settled = othersAtRest(self);
            before = threadCpuTimes();
            c.run();
            after = threadCpuTimes();
        });
        worker.join();

        ASSERT_TRUE(settled) << "other threads kept running before the call";
        ASSERT_EQ(after.count(self), 1u);
        const long long own = after[self] - before[self];
        ASSERT_GT(own, 0);
        std::string others;
        for (const auto& [tid, used] : after) {
            const auto earlier = before.find(tid);
            const long long during = used - (earlier == before.end() ? 0 : earlier->second);
            if (tid != self && during * 10 > own)
                others += " thread " + std::to_string(tid) + ": " + std::to_string(during);
        }
        EXPECT_EQ(others, "") << "the caller used " << own;
    }
}
