// The integral texture of one level: groups, their tables per view angle and
// every texel's values.

#include <LUMERIX/fitting/BrdfIntegralTables.h>

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/core/Progress.h>
#include <base/Logging.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace LUMERIX::fitting::gaussian {

namespace {

using utils::Texture;

// Set by SkipIntegralValues on its thread.
thread_local bool t_skipValues = false;

// One entry per cluster, indexed by texel label. The pair vectors stay empty for isotropic input.
struct ClusterRanges {
    std::vector<float> minimum;
    std::vector<float> maximum;
    std::vector<float> pairY;  // anisotropic: the smaller roughness of the pair
    std::vector<float> pairX;  // anisotropic: the larger one
};

// A group's table without values (all fits 0, so every lookup writes 0),
// over the group's range.
template <typename Table>
Table unbuiltTable(const ClusterRanges& ranges, std::size_t cluster)
{
    Table table;
    table.minimum = ranges.minimum[cluster];
    table.maximum = ranges.maximum[cluster];
    return table;
}

// Throws before the output is touched. The loops of computeIntegralTexture index the textures and
// the cluster vectors without further checks, so a new assumption there needs its test here.
void validate(const IntegralLevelInput& in)
{
    if (!in.roughness || in.roughness->elementCount() == 0)
        LX_THROW_INVALID_ARGUMENT("Integral tables need a roughness texture");
    const Texture<float>& r = *in.roughness;
    if (r.depth() != 1)
        LX_THROW_INVALID_ARGUMENT("Roughness texture for integral tables must have depth 1");
    if (r.channels() < (in.anisotropic ? 2u : 1u))
        LX_THROW_INVALID_ARGUMENT("Roughness texture has too few channels for integral tables");
    if (in.clusterCount < 1)
        LX_THROW_INVALID_ARGUMENT("Integral tables need at least one roughness cluster");
    // A label texture may carry extra channels; only the first of each texel counts. The labels
    // index the range vectors directly, so a single one outside 0 to clusterCount - 1 rejects the
    // whole level.
    if (in.labels) {
        const Texture<int>& l = *in.labels;
        if (l.width() != r.width() || l.height() != r.height() || l.elementCount() < r.width() * r.height())
            LX_THROW_INVALID_ARGUMENT("Label texture does not match the roughness texture");
        const int* labels = l.data();
        const std::size_t stride = l.channels();
        for (std::size_t i = 0, n = r.width() * r.height(); i < n; ++i) {
            const int c = labels[i * stride];
            if (c < 0 || c >= in.clusterCount)
                LX_THROW_INVALID_ARGUMENT("Texel label " + std::to_string(c) + " outside the " +
                                          std::to_string(in.clusterCount) + " roughness clusters");
        }
    }
    if (in.fresnel && (in.fresnel->width() != r.width() || in.fresnel->height() != r.height() ||
                       in.fresnel->channels() < 1 || in.fresnel->elementCount() == 0))
        LX_THROW_INVALID_ARGUMENT("Fresnel texture does not match the roughness texture");
    // Two floats per cluster are read through this pointer, so the caller must supply 2 * K
    // values; only its presence can be tested here.
    if (in.anisotropic && !in.centres)
        LX_THROW_INVALID_ARGUMENT("Anisotropic integral tables need the cluster centres");
}

} // namespace

// Keeps the flag's earlier value so that scopes can nest. The flag is thread local, so an object
// must be destroyed on the thread that created it.
SkipIntegralValues::SkipIntegralValues() noexcept : m_before(t_skipValues)
{
    t_skipValues = true;
}

// Restores instead of clearing: when an inner scope ends inside an outer one, skipping stays on
// for the rest of the outer scope.
SkipIntegralValues::~SkipIntegralValues()
{
    t_skipValues = m_before;
}

// Finds the roughness range of each cluster, then runs over all texels once per view angle. A
// table is built when the first texel of a cluster and Fresnel bin turns up, and each texel writes
// the values looked up for its own roughness. With values skipped the output keeps its full size
// and layout.
void computeIntegralTexture(const IntegralLevelInput& in, Texture<float>& out, utils::ProgressListener* progress)
{
    validate(in);
    const Texture<float>& roughness = *in.roughness;
    const std::size_t width = roughness.width();
    const std::size_t height = roughness.height();
    const std::size_t roughnessStride = roughness.channels();
    const bool anisotropic = in.anisotropic;
    const int angleCount = static_cast<int>(in.thetaAngles.size());

    // F0 range of the level.
    float f0Min = 1.0f;
    // Without a Fresnel texture or constant both ends stay 1, and so every texel uses an F0 of 1.
    float f0Max = 1.0f;
    if (in.fresnel) {
        in.fresnel->valueRange(f0Min, f0Max);
    } else if (in.fresnelConstant) {
        f0Min = f0Max = *in.fresnelConstant;
    }
    // Bins from the lowest to the highest F0, both included: bins 3 and 5 give 3. The absolute
    // difference works whichever way the bins run. The count only feeds the log line and the cache
    // reservation, not the keys.
    const int fresnelClusters = std::abs(fresnelBin(f0Min) - fresnelBin(f0Max)) + 1;

    // Roughness range (and anisotropy pair) of every cluster.
    const int K = in.labels ? in.clusterCount : 1;
    // Without labels K is 1 whatever clusterCount says, and labelOf puts every texel in cluster 0.
    const int* labels = in.labels ? in.labels->data() : nullptr;
    const std::size_t labelStride = in.labels ? in.labels->channels() : 0;
    const auto labelOf = [&](std::size_t texel) { return labels ? labels[texel * labelStride] : 0; };
    ClusterRanges ranges;
    // The range starts inverted, so for roughness in 0 to 1 the first texel of a cluster sets both
    // ends. A cluster without texels keeps the inverted range, which does no harm because tables
    // are built only when a texel asks for one.
    ranges.minimum.assign(static_cast<std::size_t>(K), 1.0f);
    ranges.maximum.assign(static_cast<std::size_t>(K), 0.0f);
    const float* values = roughness.data();
    const std::size_t texels = width * height;
    // A single isotropic cluster takes its range from the texture itself and needs no pass over
    // the labels.
    if (!anisotropic && K == 1) {
        ranges.minimum[0] = 0.5f;
        ranges.maximum[0] = 0.5f;
        roughness.valueRange(ranges.minimum[0], ranges.maximum[0]);
    } else {
        std::vector<float> startX;
        std::vector<float> ratio;
        if (anisotropic) {
            ranges.pairY.resize(static_cast<std::size_t>(K));
            ranges.pairX.resize(static_cast<std::size_t>(K));
            startX.resize(static_cast<std::size_t>(K));
            ratio.assign(static_cast<std::size_t>(K), 1.0f);
            // A centre may hold its two values in either order: (0.4, 0.2) gives pairY 0.2 and
            // startX 0.4.
            for (int c = 0; c < K; ++c) {
                const float a = in.centres[2 * c];
                const float b = in.centres[2 * c + 1];
                ranges.pairY[static_cast<std::size_t>(c)] = std::min(a, b);
                startX[static_cast<std::size_t>(c)] = std::max(a, b);
            }
        }
        for (std::size_t i = 0; i < texels; ++i) {
            const std::size_t c = static_cast<std::size_t>(labelOf(i));
            const float* t = values + i * roughnessStride;
            const float lo = anisotropic ? std::min(t[0], t[1]) : t[0];
            const float hi = anisotropic ? std::max(t[0], t[1]) : t[0];
            ranges.minimum[c] = std::min(ranges.minimum[c], lo);
            ranges.maximum[c] = std::max(ranges.maximum[c], hi);
            // Equal values give p = 1, also when both are 0, where the division would be 0 / 0.
            if (anisotropic) {
                // The most anisotropic texel of the cluster spans the pair:
                // its ratio applied to the centre's larger value, never
                // below the texel's own smaller one.
                const float p = lo == hi ? 1.0f : lo / hi;
                const float q = std::max(p * startX[c], lo);
                ratio[c] = std::min(ratio[c], p);
                ranges.pairY[c] = std::min(ranges.pairY[c], q);
            }
        }
        if (anisotropic) {
            // With centre (0.2, 0.4) and the single texel (0.1, 0.25), p is 0.4, pairY becomes
            // max(0.16, 0.1) = 0.16, and 0.16 / 0.4 = 0.4 is capped at the cluster's maximum,
            // 0.25. The argument order matters: a texel with smaller value 0 and a larger one
            // above 0 makes this 0 / 0, and std::min then keeps its first argument, the maximum.
            for (std::size_t c = 0; c < static_cast<std::size_t>(K); ++c)
                ranges.pairX[c] = std::min(ranges.maximum[c], ranges.pairY[c] / ratio[c]);
        }
    }

    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::debug)
        << "    Computing integrals for " << K << " roughness clusters and " << fresnelClusters
        << " Fresnel clusters " << (anisotropic ? "(anisotropic)" : "(isotropic)");

    // Values per texel and angle, which must match what the tables' lookup writes. Three isotropic
    // angles give 6 channels, with those of angle 1 in channels 2 and 3.
    const std::size_t perAngle = anisotropic ? 4 : 2;
    if (angleCount == 0) {
        out.clear();
        return;
    }
    // The size must be final before the pointer is taken, since the threads write straight through
    // it.
    out.resize(width, height, 1, perAngle * static_cast<std::size_t>(angleCount));
    float* output = out.data();
    const std::size_t outStride = out.channels();
    const float* fresnel = in.fresnel ? in.fresnel->data() : nullptr;
    const std::size_t fresnelStride = in.fresnel ? in.fresnel->channels() : 0;
    // Asked on the calling thread: the angles' threads follow its choice.
    const bool skipValues = t_skipValues;

    // Angles in turn, so that the calling thread, which reports the rows done
    // over all angles and asks whether to stop, has angles until the end.
    utils::detail::LoopProgress rows(progress, static_cast<std::ptrdiff_t>(angleCount) *
                                                   static_cast<std::ptrdiff_t>(height));
    utils::detail::LoopSplit split;
    split.minItemsPerThread = 1;
    split.chunk = 1;
    split.inTurn = true;
    // Each angle writes its own channels of every texel and owns its caches and memo, so the
    // threads share no written element and need no lock.
    utils::detail::parallelFor(0, angleCount, split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t m = first; m < last; ++m) {
            const float theta = in.thetaAngles[static_cast<std::size_t>(m)];
            std::unordered_map<int, IsotropicIntegralTable> isotropicCache;
            std::unordered_map<int, AnisotropicIntegralTable> anisotropicCache;
            // A group's tables for its Fresnel bins differ in F0 alone: one
            // pass over the grid per integral serves them all.
            IntegralMemo memo;
            // Upper bound on the groups of one angle, reserved to avoid rehashing while the texels
            // are visited.
            const std::size_t expected = static_cast<std::size_t>(K) * static_cast<std::size_t>(fresnelClusters);
            if (anisotropic)
                anisotropicCache.reserve(expected);
            else
                isotropicCache.reserve(expected);
            // Rows run in order on one thread, so the texel that reaches a group first, and with
            // it the F0 of the group's table, does not depend on the number of threads.
            for (std::size_t y = 0; y < height; ++y) {
                if (rows.canceled())
                    return;
                for (std::size_t x = 0; x < width; ++x) {
                    const std::size_t i = y * width + x;
                    const float f0 = fresnel ? fresnel[i * fresnelStride] : f0Min;
                    const int c = labelOf(i);
                    // Unique because c is below K: with K = 4, cluster 2 in bin 3 gets key 14, and
                    // no other cluster and bin do.
                    const int key = c + fresnelBin(f0) * K;
                    const float* t = values + i * roughnessStride;
                    float* o = output + i * outStride + perAngle * static_cast<std::size_t>(m);
                    const std::size_t cc = static_cast<std::size_t>(c);
                    // The first texel of a group builds its table with its own
                    // F0; the group's later texels share it.
                    if (anisotropic) {
                        auto it = anisotropicCache.find(key);
                        if (it == anisotropicCache.end())
                            it = anisotropicCache
                                     .emplace(key, skipValues ? unbuiltTable<AnisotropicIntegralTable>(ranges, cc)
                                                              : buildAnisotropicTable(
                                                                    ranges.minimum[cc], ranges.maximum[cc],
                                                                    ranges.pairY[cc], ranges.pairX[cc], f0, theta,
                                                                    in.settings, &memo))
                                     .first;
                        it->second.lookup(t[0], t[1], o);
                    } else {
                        auto it = isotropicCache.find(key);
                        if (it == isotropicCache.end())
                            it = isotropicCache
                                     .emplace(key, skipValues ? unbuiltTable<IsotropicIntegralTable>(ranges, cc)
                                                              : buildIsotropicTable(ranges.minimum[cc],
                                                                                    ranges.maximum[cc], f0, theta,
                                                                                    in.settings, &memo))
                                     .first;
                        it->second.lookup(t[0], o);
                    }
                }
                // Counted once per row and angle, so 4 angles over 256 rows make the 1024 steps
                // announced to the progress.
                rows.advance();
            }
        }
    });
    // A canceled level leaves no half-written texture.
    if (rows.canceled()) {
        out.clear();
        LX_THROW_RUNTIME_ERROR("BRDF integrals canceled");
    }
}

} // namespace LUMERIX::fitting::gaussian
