#include <LUMERIX/utils/TextureKMeans.h>

#include "core/RecordingListener.h"
#include "SdkErrorText.h"

#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using LUMERIX::utils::Texture;
using LUMERIX::utils::textureKMeans;

namespace {

struct Clusters {
    Texture<float> texture;
    std::vector<int> truth;                 // true cluster of each texel
    std::vector<std::vector<float>> centres;
};

// Well separated blobs of distinct sizes: cluster k takes a share of the
// texels proportional to k + 1, around centre 10 * (k, k^2 mod 7, ...).
Clusters makeClusters(std::size_t width, std::size_t height, int K, int channels, unsigned seed)
{
    Clusters c;
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (int k = 0; k < K; ++k) {
        std::vector<float> centre;
        for (int ch = 0; ch < channels; ++ch)
            centre.push_back(10.0f * static_cast<float>((k * (ch + 3) + ch * ch) % 7) + 5.0f * k);
        c.centres.push_back(centre);
    }
    c.texture.resize(width, height, 1, static_cast<std::size_t>(channels));
    const int total = K * (K + 1) / 2;
    std::uniform_int_distribution<int> pick(0, total - 1);
    for (std::size_t i = 0; i < width * height; ++i) {
        int r = pick(gen), k = 0;
        while (r >= k + 1) {
            r -= k + 1;
            ++k;
        }
        c.truth.push_back(k);
        for (int ch = 0; ch < channels; ++ch)
            c.texture.data()[i * channels + ch] = c.centres[k][ch] + noise(gen);
    }
    return c;
}

using lxtest::RecordingListener;

void expectSameResult(const Texture<int>& la, const std::vector<float>& ca, const Texture<int>& lb,
                      const std::vector<float>& cb)
{
    ASSERT_EQ(la.elementCount(), lb.elementCount());
    EXPECT_TRUE(std::equal(la.data(), la.data() + la.elementCount(), lb.data()));
    EXPECT_EQ(ca, cb);
}

} // namespace

TEST(TextureKMeans, GeneratorIsTheStandardMersenneTwisterSeeded5489)
{
    std::mt19937 gen(5489u);
    std::mt19937::result_type value = 0;
    for (int i = 0; i < 10000; ++i)
        value = gen();
    EXPECT_EQ(value, 4123659995u);   // the C++ standard's conformance value
}

TEST(TextureKMeans, RecoversWellSeparatedClustersOrderedByMemberCount)
{
    struct Case {
        const char* name;
        std::size_t width, height;
        int K, channels, runs;
    };
    // Random starts can still end in a local minimum; enough runs make the
    // best one the true partition.
    const Case cases[] = {{"three channels", 64, 48, 4, 3, 4}, {"one channel", 31, 17, 3, 1, 4}, {"five channels", 40, 40, 5, 5, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clusters data = makeClusters(c.width, c.height, c.K, c.channels, 3);
        Texture<int> labels;
        std::vector<float> centres;
        const float score = textureKMeans(data.texture, labels, centres, c.K, 100, c.runs, 65536, nullptr);
        ASSERT_EQ(labels.width(), c.width);
        ASSERT_EQ(labels.height(), c.height);
        ASSERT_EQ(labels.channels(), 1u);
        ASSERT_EQ(centres.size(), static_cast<std::size_t>(c.K * c.channels));

        // Same partition as the truth (a one-to-one map of labels).
        std::map<int, int> toTruth;
        std::vector<int> members(static_cast<std::size_t>(c.K), 0);
        for (std::size_t i = 0; i < data.truth.size(); ++i) {
            const int l = labels.data()[i];
            ASSERT_GE(l, 0);
            ASSERT_LT(l, c.K);
            auto [it, inserted] = toTruth.emplace(l, data.truth[i]);
            EXPECT_EQ(it->second, data.truth[i]);
            ++members[static_cast<std::size_t>(l)];
        }
        EXPECT_EQ(toTruth.size(), static_cast<std::size_t>(c.K));
        for (int k = 1; k < c.K; ++k)
            EXPECT_GE(members[static_cast<std::size_t>(k - 1)], members[static_cast<std::size_t>(k)]);
        for (const auto& [label, truth] : toTruth)
            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_NEAR(centres[static_cast<std::size_t>(label * c.channels + ch)], data.centres[truth][ch], 0.1f);
        // The mean distance of Gaussian noise of sigma 0.3 in C dimensions.
        const double expected = 0.3 * std::sqrt(2.0) * std::tgamma((c.channels + 1) / 2.0) / std::tgamma(c.channels / 2.0);
        EXPECT_NEAR(score, expected, 0.1 * expected);
    }
}

TEST(TextureKMeans, ResultDoesNotDependOnTheThreadCount)
{
    // Large enough for the assignment to run on a thread team.
    const Clusters data = makeClusters(200, 150, 6, 3, 8);
    Texture<int> serialLabels, parallelLabels;
    std::vector<float> serialCentres, parallelCentres;
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const float serialScore = textureKMeans(data.texture, serialLabels, serialCentres, 6, 20, 2, 1 << 20, nullptr);
    omp_set_num_threads(std::max(threads, 3));
    const float parallelScore = textureKMeans(data.texture, parallelLabels, parallelCentres, 6, 20, 2, 1 << 20, nullptr);
    omp_set_num_threads(threads);
    EXPECT_EQ(serialScore, parallelScore);
    expectSameResult(serialLabels, serialCentres, parallelLabels, parallelCentres);
}

TEST(TextureKMeans, OneRunGivesThatRunsLabelsAndCentres)
{
    const Clusters data = makeClusters(30, 20, 3, 2, 5);
    Texture<int> labels;
    std::vector<float> centres;
    const float score = textureKMeans(data.texture, labels, centres, 3, 20, 1, 65536, nullptr);

    Texture<double> copy;
    copy.resize(30, 20, 1, 2);
    copy.convertFrom(data.texture.data(), false);
    Texture<int> onceLabels;
    std::vector<double> onceCentres;
    std::mt19937 gen(5489u);
    const double onceScore = LUMERIX::utils::kMeansOnce(copy, onceLabels, onceCentres, 3, 20, gen, nullptr);
    EXPECT_EQ(score, static_cast<float>(onceScore));
    expectSameResult(labels, centres, onceLabels, std::vector<float>(onceCentres.begin(), onceCentres.end()));
}

TEST(TextureKMeans, EqualDistancesGoToTheLowerCentre)
{
    // Three texels 0, 1, 2 with the starting centres placed (by the same draws
    // the run makes) on 0 and 2: texel 1 is as far from both and joins the first.
    for (unsigned seed = 1; seed < 50; ++seed) {
        std::mt19937 probe(seed);
        std::uniform_int_distribution<int> column(0, 2), row(0, 0);
        const int x0 = column(probe);
        row(probe);
        const int x1 = column(probe);
        if (x0 == x1)
            continue;
        Texture<double> t;
        t.resize(3, 1, 1, 1);
        t.data()[x0] = 0.0;
        t.data()[x1] = 2.0;
        t.data()[3 - x0 - x1] = 1.0;
        Texture<int> labels;
        std::vector<double> centres;
        std::mt19937 gen(seed);
        LUMERIX::utils::kMeansOnce(t, labels, centres, 2, 1, gen, nullptr);
        // After one iteration the first centre owns two texels and comes first.
        ASSERT_EQ(centres.size(), 2u);
        EXPECT_DOUBLE_EQ(centres[0], 0.5);
        EXPECT_DOUBLE_EQ(centres[1], 2.0);
        EXPECT_EQ(labels.data()[x0], 0);
        EXPECT_EQ(labels.data()[3 - x0 - x1], 0);
        EXPECT_EQ(labels.data()[x1], 1);
        return;
    }
    FAIL() << "no seed placed the centres apart";
}

TEST(TextureKMeans, ClustersLeftEmptyAreDropped)
{
    // Only two distinct colours: of six clusters at most two keep members.
    Texture<float> t;
    t.resize(10, 10, 1, 3);
    for (std::size_t i = 0; i < 100; ++i)
        for (int c = 0; c < 3; ++c)
            t.data()[i * 3 + c] = i % 3 == 0 ? 1.0f : 0.0f;
    Texture<int> labels;
    std::vector<float> centres;
    textureKMeans(t, labels, centres, 6, 30, 3, 65536, nullptr);
    ASSERT_EQ(centres.size(), 6u);
    EXPECT_EQ(centres[0], 0.0f);   // the larger group first
    EXPECT_EQ(centres[3], 1.0f);
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_EQ(labels.data()[i], i % 3 == 0 ? 1 : 0);
}

TEST(TextureKMeans, LargeTexturesAreSubsampledAndLabelledAtFullResolution)
{
    const Clusters data = makeClusters(600, 500, 4, 3, 21);
    Texture<int> labels;
    std::vector<float> centres;
    RecordingListener listener;
    textureKMeans(data.texture, labels, centres, 4, 40, 2, 20000, &listener);
    ASSERT_EQ(labels.width(), 600u);
    ASSERT_EQ(labels.height(), 500u);
    ASSERT_EQ(labels.channels(), 1u);
    ASSERT_EQ(centres.size(), 12u);
    // Every texel carries the index of its nearest centre.
    for (std::size_t i = 0; i < 600 * 500; i += 7) {
        const float* p = data.texture.data() + i * 3;
        int best = 0;
        double bestD = 1e300;
        for (int k = 0; k < 4; ++k) {
            double d = 0;
            for (int c = 0; c < 3; ++c)
                d += (p[c] - centres[k * 3 + c]) * (p[c] - centres[k * 3 + c]);
            if (d < bestD) {
                bestD = d;
                best = k;
            }
        }
        ASSERT_EQ(labels.data()[i], best) << i;
    }
    ASSERT_GE(listener.progress.size(), 3u);
    EXPECT_DOUBLE_EQ(listener.progress.front(), 1.0 / 22.0);
    EXPECT_DOUBLE_EQ(listener.progress.back(), 1.0);

    // A texture whose texel count is not clearly above the budget is clustered
    // whole: any larger budget gives the same result.
    const Clusters small = makeClusters(100, 100, 3, 2, 4);
    Texture<int> la, lb;
    std::vector<float> ca, cb;
    textureKMeans(small.texture, la, ca, 3, 30, 2, 65536, nullptr);
    textureKMeans(small.texture, lb, cb, 3, 30, 2, 1 << 30, nullptr);
    expectSameResult(la, ca, lb, cb);
}

// The clustering asks the listener before every iteration and once per row
// of the full-resolution labelling; a cancel stops it there and ends it as a
// failed clustering, with the SDK error and no report of the end.
TEST(TextureKMeans, CancelStopsAtTheNextIterationOrRow)
{
    const Clusters data = makeClusters(300, 300, 4, 3, 5);
    // One run of ten steps between the first report (1/12) and the last (1).
    const double total = 12.0;
    struct Case {
        const char* name;
        int budget;   // 0: none
        std::function<bool(const RecordingListener&)> cancelWhen;
        std::vector<double> reports;
    };
    auto afterFirstReport = [](const RecordingListener& l) { return !l.progress.empty(); };
    // The run has ended: what is left is the labelling at full resolution.
    auto afterTheRun = [total](const RecordingListener& l) {
        return !l.progress.empty() && l.progress.back() >= 11.0 / total - 1e-12;
    };
    const Case cases[] = {
        {"before the first iteration, one thread", 1, afterFirstReport, {1.0 / total}},
        {"before the first iteration, a team", 0, afterFirstReport, {1.0 / total}},
        {"in the labelling, one thread", 1, afterTheRun, {}},
        {"in the labelling, a team", 0, afterTheRun, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture<int> labels;
        std::vector<float> centres;
        RecordingListener listener;
        listener.cancelWhen = c.cancelWhen;
        auto cluster = [&] { textureKMeans(data.texture, labels, centres, 4, 30, 1, 4096, &listener); };
        std::string error;
        if (c.budget > 0) {
            const LUMERIX::utils::ThreadBudget budget(c.budget);
            error = lxtest::sdkErrorOf(cluster);
        } else {
            error = lxtest::sdkErrorOf(cluster);
        }
        EXPECT_EQ(error, "kmeans canceled");
        ASSERT_FALSE(listener.progress.empty());
        EXPECT_LT(listener.progress.back(), 1.0);
        if (!c.reports.empty()) {
            EXPECT_EQ(listener.progress, c.reports);   // no iteration was reported
        } else {
            EXPECT_DOUBLE_EQ(listener.progress.back(), 11.0 / total);   // the run ended, the labelling did not
        }
    }
}

TEST(TextureKMeans, RejectsVolumes)
{
    Texture<float> volume;
    volume.resize(4, 4, 2, 1);
    for (std::size_t i = 0; i < volume.elementCount(); ++i)
        volume.data()[i] = static_cast<float>(i);
    Texture<int> labels;
    labels.resize(2, 2, 1, 1);
    labels.data()[0] = 42;
    std::vector<float> centres = {7.0f};
    try {
        textureKMeans(volume, labels, centres, 2, 10, 1, 1000, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("kmeans does not support 3D textures yet"), std::string::npos);
    }
    EXPECT_EQ(labels.data()[0], 42);
    EXPECT_EQ(centres, std::vector<float>{7.0f});
}
