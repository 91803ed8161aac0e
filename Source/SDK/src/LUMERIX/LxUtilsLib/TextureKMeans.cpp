#include <LUMERIX/utils/TextureKMeans.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/Texture.h>

#include <LUMERIX/utils/core/ParallelFor.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

namespace LUMERIX::utils {

namespace {

// The sum under the root of euclideanDistance (which takes it from here), so
// that the labelling can compare sums and take roots only where needed.
inline double squaredDistance(const double* a, const double* b, int channels) noexcept
{
    double sum = 0.0;
    for (int c = 0; c < channels; ++c) {
        const double d = a[c] - b[c];
        sum += d * d;
    }
    return sum;
}

// Labels every texel with its nearest centre (the lowest index on equal
// distances) and stores that distance. Rows are spread over threads; each
// texel is written by one thread only, so no lock is needed and the result
// does not depend on the thread count. With `cancel`, the rows stop when it
// reports a cancel (asked once per row), and the function returns false.
bool assignNearest(const double* texels, std::size_t width, std::size_t height, int channels, const double* centres,
                   int K, int* labels, std::size_t labelStride, double* distances,
                   detail::LoopCancel* cancel = nullptr)
{
    // Waking a team costs more than it saves below some ten thousand
    // distance evaluations per thread.
    const std::size_t perRow = std::max<std::size_t>(width * static_cast<std::size_t>(std::max(K, 1)), 1);
    detail::LoopSplit split;
    split.minItemsPerThread = static_cast<std::ptrdiff_t>((16384 + perRow - 1) / perRow);
    if (cancel) {
        // Rows in turn: the calling thread, which asks the listener, works
        // to the end.
        split.chunk = 4;
        split.inTurn = true;
    }
    // The texel's nearest centre, with its distance. A channel count known at
    // compile time (the usual two of a roughness pair) lets the sums unroll;
    // they are added in the same order either way.
    const auto nearest = [&](const double* p, auto channelCount, double& bestDistance) {
        const int n = channelCount;
        int best = 0;
        double bestSquared = squaredDistance(p, centres, n);
        bestDistance = std::sqrt(bestSquared);
        for (int k = 1; k < K; ++k) {
            // The root is monotonic: a sum not below the best one's cannot
            // give a smaller distance, and only the rest need it (the
            // comparison stays the one of the distances).
            const double s = squaredDistance(p, centres + static_cast<std::size_t>(k) * n, n);
            if (!(s < bestSquared))
                continue;
            const double d = std::sqrt(s);
            if (d < bestDistance) {
                bestDistance = d;
                bestSquared = s;
                best = k;
            }
        }
        return best;
    };
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(height), split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t y = first; y < last; ++y) {
            if (cancel && cancel->poll())
                return;
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                const double* p = texels + i * static_cast<std::size_t>(channels);
                double bestDistance = 0.0;
                const int best = channels == 2 ? nearest(p, std::integral_constant<int, 2>{}, bestDistance)
                                               : nearest(p, channels, bestDistance);
                labels[i * labelStride] = best;
                if (distances)
                    distances[i] = bestDistance;
            }
        }
    });
    return !(cancel && cancel->canceled());
}

// A canceled clustering ends as a failed one: with the SDK error, the labels
// and centres left partly written.
[[noreturn]] void throwCanceled()
{
    LX_THROW_RUNTIME_ERROR("kmeans canceled");
}

void randomTexel(const Texture<double>& texture, std::mt19937& generator, double* centre)
{
    std::uniform_int_distribution<int> columns(0, static_cast<int>(texture.width()) - 1);
    std::uniform_int_distribution<int> rows(0, static_cast<int>(texture.height()) - 1);
    const int x = columns(generator);
    const int y = rows(generator);
    const double* t = texture.texel(static_cast<std::size_t>(x), static_cast<std::size_t>(y));
    std::copy(t, t + texture.channels(), centre);
}

} // namespace

double euclideanDistance(const double* a, const double* b, int channels) noexcept
{
    return std::sqrt(squaredDistance(a, b, channels));
}

double kMeansOnce(const Texture<double>& texture, Texture<int>& labels, std::vector<double>& centres, int K,
                  int maxIterations, std::mt19937& generator, ProgressListener* listener)
{
    const std::size_t width = texture.width();
    const std::size_t height = texture.height();
    const int C = static_cast<int>(texture.channels());
    const std::size_t texelCount = width * height;
    const std::size_t cs = static_cast<std::size_t>(C);
    labels.resize(width, height, 1, 1);
    centres.assign(static_cast<std::size_t>(K) * cs, 0.0);
    if (texelCount == 0 || K < 1)
        return 0.0;

    for (int k = 0; k < K; ++k)
        randomTexel(texture, generator, centres.data() + static_cast<std::size_t>(k) * cs);

    const double* texels = texture.data();
    int* label = labels.data();
    std::vector<double> distances(texelCount);
    std::vector<double> meanDistance(static_cast<std::size_t>(K));
    std::vector<std::size_t> members(static_cast<std::size_t>(K));
    std::vector<double> sums(static_cast<std::size_t>(K) * cs);

    double step = 4.0 / maxIterations;
    double accumulated = 0.0;
    double score = 0.0;
    double previousScore = 0.0;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        if (listener && listener->isCanceled())
            throwCanceled();
        assignNearest(texels, width, height, C, centres.data(), K, label, 1, distances.data());

        // Update: means of the members, summed in texel order.
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(meanDistance.begin(), meanDistance.end(), 0.0);
        std::fill(members.begin(), members.end(), 0);
        for (std::size_t i = 0; i < texelCount; ++i) {
            const std::size_t k = static_cast<std::size_t>(label[i]);
            const double* p = texels + i * cs;
            double* s = sums.data() + k * cs;
            for (std::size_t c = 0; c < cs; ++c)
                s[c] += p[c];
            meanDistance[k] += distances[i];
            ++members[k];
        }
        double scoreSum = 0.0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(K); ++k) {
            double* centre = centres.data() + k * cs;
            if (members[k] > 0) {
                const double count = static_cast<double>(members[k]);
                for (std::size_t c = 0; c < cs; ++c)
                    centre[c] = sums[k * cs + c] / count;
                meanDistance[k] /= count;
            } else {
                randomTexel(texture, generator, centre);   // restart an empty cluster elsewhere
                meanDistance[k] = 0.0;
            }
            scoreSum += meanDistance[k];
        }
        score = scoreSum / K;

        if (step * 10.0 + accumulated >= 1.0)
            step *= 0.5;
        accumulated += step;
        if (listener)
            listener->setProgress(accumulated);

        if (iteration > 0 && std::fabs(score - previousScore) < 1e-7)
            break;
        previousScore = score;
    }

    // Largest clusters first; clusters without members are dropped.
    std::vector<int> order(static_cast<std::size_t>(K));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return members[static_cast<std::size_t>(a)] > members[static_cast<std::size_t>(b)];
    });
    std::vector<int> newIndex(static_cast<std::size_t>(K), -1);
    std::vector<double> sorted;
    sorted.reserve(centres.size());
    int kept = 0;
    for (int k : order) {
        if (members[static_cast<std::size_t>(k)] == 0)
            break;
        newIndex[static_cast<std::size_t>(k)] = kept++;
        const double* centre = centres.data() + static_cast<std::size_t>(k) * cs;
        sorted.insert(sorted.end(), centre, centre + cs);
    }
    centres = std::move(sorted);
    for (std::size_t i = 0; i < texelCount; ++i)
        label[i] = newIndex[static_cast<std::size_t>(label[i])];

    if (listener)
        listener->setProgress(1.0);
    return score;
}

double kMeansRestarts(const Texture<double>& texture, Texture<int>& labels, std::vector<double>& centres, int K,
                      int maxIterations, int runs, int sampleBudget, ProgressListener* listener)
{
    if (texture.depth() > 1)
        LX_THROW_RUNTIME_ERROR("kmeans does not support 3D textures yet");

    std::mt19937 generator(5489u);
    StepProgress progress{listener, 10 * runs + 2, 1};
    if (listener)
        listener->setProgress(static_cast<double>(progress.done) / progress.steps);
    auto report = [&](int done) {
        if (listener)
            listener->setProgress(static_cast<double>(std::min(done, progress.steps)) / progress.steps);
    };

    const std::size_t width = texture.width();
    const std::size_t height = texture.height();
    const std::size_t channels = texture.channels();
    const double texelCount = static_cast<double>(width) * static_cast<double>(height);

    // Subsample when the budget is clearly below the texel count.
    Texture<double> subsample;
    const Texture<double>* source = &texture;
    const bool useSubsample = static_cast<long long>(K) * static_cast<long long>(channels) * 2 < sampleBudget &&
                              sampleBudget < static_cast<long long>(0.95f * static_cast<float>(width * height));
    if (useSubsample) {
        const double f = std::sqrt(static_cast<double>(sampleBudget) / texelCount);
        const std::size_t subWidth = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(width) * f));
        const std::size_t subHeight = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(height) * f));
        std::vector<std::size_t> rowList(height), columnList(width);
        std::iota(rowList.begin(), rowList.end(), std::size_t(0));
        std::iota(columnList.begin(), columnList.end(), std::size_t(0));
        std::shuffle(rowList.begin(), rowList.end(), generator);
        subsample.resize(subWidth, subHeight, 1, channels);
        for (std::size_t j = 0; j < subHeight; ++j) {
            std::shuffle(columnList.begin(), columnList.end(), generator);
            for (std::size_t k = 0; k < subWidth; ++k) {
                const double* from = texture.texel(columnList[k], rowList[j]);
                std::copy(from, from + channels, subsample.texel(k, j));
            }
        }
        source = &subsample;
    }

    double best = 0.0;
    Texture<int> scratchLabels;
    std::vector<double> scratchCentres;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        SubProgress sub;
        makeStepProgress(progress, sub, 10);
        ProgressListener* runListener = listener ? &sub : nullptr;
        if (run == 0) {
            best = kMeansOnce(*source, labels, centres, K, maxIterations, generator, runListener);
        } else {
            const double score = kMeansOnce(*source, scratchLabels, scratchCentres, K, maxIterations, generator,
                                            runListener);
            if (score < best) {
                best = score;
                labels = scratchLabels;
                centres = scratchCentres;
            }
        }
        progress.done += 10;
        report(progress.done);
    }

    if (useSubsample && !centres.empty()) {
        labels.resize(width, height, 1, 1);
        detail::LoopCancel cancel(listener);
        if (!assignNearest(texture.data(), width, height, static_cast<int>(channels), centres.data(),
                           static_cast<int>(centres.size() / channels), labels.data(), 1, nullptr, &cancel))
            throwCanceled();
    }
    report(progress.done + 1);
    return best;
}

float textureKMeans(const Texture<float>& texture, Texture<int>& labels, std::vector<float>& centres, int K,
                    int maxIterations, int runs, int sampleBudget, ProgressListener* listener)
{
    if (texture.depth() > 1)
        LX_THROW_RUNTIME_ERROR("kmeans does not support 3D textures yet");
    Texture<double> copy;
    copy.resize(texture.width(), texture.height(), texture.depth(), texture.channels());
    if (copy.data())
        copy.convertFrom(texture.data(), false);
    std::vector<double> centresDouble;
    const double score = kMeansRestarts(copy, labels, centresDouble, K, maxIterations, runs, sampleBudget, listener);
    centres.assign(centresDouble.begin(), centresDouble.end());
    return static_cast<float>(score);
}

} // namespace LUMERIX::utils
