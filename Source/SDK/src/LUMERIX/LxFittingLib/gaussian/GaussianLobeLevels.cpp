// The Gaussian lobes of every level of an SVBRDF's specular lobe parameter.
//
// Anisotropic fits cost a few hundred model evaluations per minimiser
// iteration, so levels above 512 texels are clustered by roughness with
// k-means and fitted once per cluster, at the texel nearest to the cluster's
// centre in the geometric mean of its two roughness values; the result is
// copied to the cluster's texels. Isotropic lobes need no fit at all.
//
// For GGX the integral tables group texels by roughness as well: k-means
// labels where they exist, else 16 bands of relative roughness below the
// level's largest value (isotropic), else one group.

#include <LUMERIX/fitting/GaussianLobeConversion.h>

#include <LUMERIX/brdf/BrdfModelInfo.h>
#include <LUMERIX/brdf/LambertBasedBrdfModel.h>
#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/fitting/BrdfIntegralTables.h>
#include <LUMERIX/fitting/GaussianFit.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureKMeans.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/core/Progress.h>
#include <Wvf/RepresentationParameters.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace LUMERIX::fitting::gaussian {

namespace {

using utils::Texture;
using wvf::resource::Resource;

// Shared by the failures of the lobe input: no resource or model, an unreadable or empty level, or
// a channel count that does not match the model's anisotropy.
constexpr const char* kNoLobeResource = "Input has no valid lobe resource!";
// The comparison is strict, so an anisotropic level of exactly 512 texels is still fitted texel by
// texel.
constexpr std::size_t kMaxPerTexelFit = 512;
constexpr int kKMeansIterations = 128;
constexpr int kKMeansRuns = 4;
// Also the texel count at which clusterCountForTexels reaches its largest result.
constexpr int kKMeansSamples = 65536;
constexpr int kRoughnessBands = 16;
// This weight and the next only divide up the progress display; they have no influence on the
// computed lobes.
constexpr int kClusteringWeightKMeans = 10;
constexpr int kIntegralWeight = 5;

// A canceled level stops with the SDK error; the caller drops the partly
// filled lists (and the SVBRDF stays as it was).
[[noreturn]] void throwCanceled()
{
    LX_THROW_RUNTIME_ERROR("Gaussian lobe computation canceled");
}

// The roughness groups of one level.
struct Clusters {
    int count = 0;               // 0: none
    bool labelled = false;       // labels hold each texel's cluster
    Texture<int> labels;         // width × height × 1 × 1
    // Also filled without labels: a small anisotropic level that needs integrals stores its
    // channel means here as the centre of a single group.
    std::vector<float> centres;  // `channels` values per cluster
};

// One fit per cluster, copied to the cluster's texels.
void fitClusters(const brdf::Svbrdf& svbrdf, const brdf::BrdfModelInfo& description, bool anisotropic,
                 const Texture<float>& level, const Clusters& clusters, Texture<float>& lobes,
                 utils::ProgressListener& progress)
{
    // Only these texels are fitted, so the cost of the level follows the cluster count and not the
    // texel count.
    const std::vector<TexelPosition> representatives =
        clusterRepresentatives(level, clusters.labels, clusters.centres, clusters.count);

    // The members of each cluster, in row-major order (a counting sort), so
    // that copying touches each texel once.
    const std::size_t C = static_cast<std::size_t>(clusters.count);
    const std::size_t texels = level.width() * level.height();
    const int* labels = clusters.labels.data();
    // Counts are stored one slot further on, so that the running sum turns start[c] into the first
    // position of cluster c and start[c + 1] into its end. Labels {1, 0, 1} with two clusters give
    // counts {0, 1, 2}, then starts {0, 1, 3} and members {1, 0, 2}.
    std::vector<std::size_t> start(C + 1, 0);
    for (std::size_t i = 0; i < texels; ++i)
        if (labels[i] >= 0 && static_cast<std::size_t>(labels[i]) < C)
            ++start[static_cast<std::size_t>(labels[i]) + 1];
    for (std::size_t c = 0; c < C; ++c)
        start[c + 1] += start[c];
    // The last start is the number of texels with a valid label. Texels labelled outside the range
    // are left out here, and no lobes are copied to them.
    std::vector<std::size_t> members(start[C]);
    {
        // Write cursors, one per cluster, kept apart from start because the copy loop below still
        // needs the original ranges.
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < texels; ++i)
            if (labels[i] >= 0 && static_cast<std::size_t>(labels[i]) < C)
                members[next[static_cast<std::size_t>(labels[i])]++] = i;
    }

    const std::size_t perTexel = lobes.channels();
    utils::detail::LoopProgress done(&progress, static_cast<std::ptrdiff_t>(C));
    utils::detail::LoopSplit split;
    split.chunk = 1;
    split.inTurn = true;
    // Clusters own disjoint sets of texels, and a representative belongs to its own cluster, so
    // parallel iterations write to different parts of the lobe texture.
    utils::detail::parallelFor(0, static_cast<std::ptrdiff_t>(C), split, [&](std::ptrdiff_t first,
                                                                             std::ptrdiff_t last) {
        for (std::ptrdiff_t k = first; k < last; ++k) {
            // Leaving early only ends this chunk; the exception is raised after the loop, on the
            // calling thread.
            if (done.canceled())
                return;
            const std::size_t c = static_cast<std::size_t>(k);
            // A negative position marks a cluster without texels. It has nothing to fit but still
            // counts towards the progress.
            if (representatives[c].x >= 0) {
                const std::size_t rx = static_cast<std::size_t>(representatives[c].x);
                const std::size_t ry = static_cast<std::size_t>(representatives[c].y);
                // The fit is written straight into the representative's own place and copied from
                // there. The pointer test in the copy loop skips that texel, since memcpy must not
                // be given overlapping ranges.
                float* fitted = lobes.texel(rx, ry);
                fitTexel(svbrdf, fitted, level.texel(rx, ry), description, anisotropic);
                for (std::size_t m = start[c]; m < start[c + 1]; ++m) {
                    float* to = lobes.data() + members[m] * perTexel;
                    if (to != fitted)
                        std::memcpy(to, fitted, perTexel * sizeof(float));
                }
            }
            done.advance();
        }
    });
    if (done.canceled())
        throwCanceled();
}

// Every texel fitted on its own, rows in parallel.
void fitTexels(const brdf::Svbrdf& svbrdf, const brdf::BrdfModelInfo& description, bool anisotropic,
               const Texture<float>& level, Texture<float>& lobes, utils::ProgressListener& progress)
{
    const std::size_t width = level.width();
    const std::size_t height = level.height();
    utils::detail::LoopProgress done(&progress, static_cast<std::ptrdiff_t>(height));
    utils::detail::LoopSplit split;
    split.chunk = 1;
    split.inTurn = true;
    // Each row writes only its own texels, so the rows need no locking among themselves.
    utils::detail::parallelFor(0, static_cast<std::ptrdiff_t>(height), split, [&](std::ptrdiff_t first,
                                                                                  std::ptrdiff_t last) {
        for (std::ptrdiff_t row = first; row < last; ++row) {
            if (done.canceled())
                return;
            const std::size_t y = static_cast<std::size_t>(row);
            for (std::size_t x = 0; x < width; ++x)
                fitTexel(svbrdf, lobes.texel(x, y), level.texel(x, y), description, anisotropic);
            done.advance();
        }
    });
    if (done.canceled())
        throwCanceled();
}

// The Fresnel input of a level's integral tables: a texture of the level's
// size when the Fresnel parameter is a map, else one F0 value.
void readFresnel(const brdf::Svbrdf& svbrdf, const Resource* fresnel, std::size_t level, int textureOrigin,
                 const double sizeMM[2], std::size_t width, std::size_t height, Texture<float>& buffer,
                 IntegralLevelInput& input)
{
    // Without a Fresnel resource the input keeps the defaults it was constructed with.
    if (!fresnel)
        return;
    const Resource::LevelDimensions own = fresnel->levelDimensions(level);
    const int channels = svbrdf.model ? svbrdf.model->numFresnelParameters() : 0;
    // A level with a single texel is treated as a constant even if the resource has a physical
    // size.
    if (fresnel->hasPhysicalSize() && own.width * own.height >= 2 && channels > 0) {
        Resource::LevelDimensions format;
        format.width = width;
        format.height = height;
        format.depth = 1;
        format.channels = static_cast<std::uint64_t>(channels);
        // The format asks for the size of the roughness level, so that both textures can be read
        // texel by texel. The buffer is passed as storage for the result and has to outlive the
        // use of input.fresnel.
        const Texture<float>* map =
            fresnel->levelTexture(&buffer, textureOrigin, level, false, &format, sizeMM, nullptr);
        if (map && map->width() == width && map->height() == height && map->depth() == 1) {
            input.fresnel = map;
            return;
        }
    }
    // Reached also when the map could not be delivered in the requested size. The value is sampled
    // in the middle of the texture, and 1 stands in for an empty resource or a failed sample.
    float value = 1.0f;
    if (fresnel->isEmpty() || !fresnel->sampleAtTexCoord(&value, 1, 0.5f, 0.5f, -1, 0, false, false))
        value = 1.0f;
    input.fresnelConstant = value;
}

} // namespace

// Returns the number of bands; a result of 1 means one group, and the labels are then left
// untouched. Band 0 holds the largest roughness. For values from 0.2 to 0.8 the count is
// floor(0.75 * 16) + 1 = 13, and a texel of 0.4 falls into band 8.
int isotropicRoughnessLabels(const Texture<float>& level, Texture<int>& labels)
{
    float minimum = 0.5f;
    float maximum = 0.5f;
    level.valueRange(minimum, maximum);
    // Without a positive finite largest value there is nothing to divide by.
    if (!(maximum > 0.0f) || !std::isfinite(maximum))
        return 1;
    // A minimum that is not finite counts as 0, which gives the full number of bands.
    const float lowest = std::isfinite(minimum) ? std::clamp(minimum, 0.0f, maximum) : 0.0f;
    // A minimum of 0 yields floor(16) + 1 = 17, which is why the upper limit is one more than
    // kRoughnessBands.
    const int count = std::clamp(static_cast<int>(std::floor((1.0f - lowest / maximum) * kRoughnessBands)) + 1, 1,
                                 kRoughnessBands + 1);
    if (count <= 1)
        return count;
    labels.resize(level.width(), level.height(), 1, 1);
    const float* values = level.data();
    const std::size_t stride = level.channels();
    int* out = labels.data();
    const std::size_t texels = level.width() * level.height();
    const float last = static_cast<float>(count - 1);
    // Only the first channel of each texel is read. The formula matches the one for the count, so
    // the smallest value lands in the last band.
    for (std::size_t i = 0; i < texels; ++i) {
        const float band = std::floor((1.0f - values[i * stride] / maximum) * kRoughnessBands);
        // Negative roughness would lie beyond the last band; NaN joins the first.
        out[i] = std::isnan(band) ? 0 : static_cast<int>(std::clamp(band, 0.0f, last));
    }
    return count;
}

// Finds for each cluster the texel whose geometric mean of the two roughness values is closest to
// that of the centre. Different pairs can match exactly: a centre of (0.1, 0.4) and a texel of
// (0.2, 0.2) both have the mean 0.2. The result has one entry per cluster, in cluster order.
std::vector<TexelPosition> clusterRepresentatives(const Texture<float>& level, const Texture<int>& labels,
                                                  const std::vector<float>& centres, int clusterCount)
{
    // A negative count is treated as zero and yields an empty list.
    const std::size_t C = static_cast<std::size_t>(std::max(clusterCount, 0));
    const std::size_t channels = level.channels();
    const std::size_t width = level.width();
    const std::size_t height = level.height();
    // Checked up front because the loops below index centres and labels without further tests.
    if (channels < 2 || centres.size() < C * channels || labels.width() != width || labels.height() != height)
        LX_THROW_INVALID_ARGUMENT("Cluster representatives need a two-channel level with its labels and centres");
    std::vector<TexelPosition> best(C);
    // Fallback for clusters in which no distance compares as smaller, for example when a negative
    // product makes the square root NaN.
    std::vector<TexelPosition> first(C);
    std::vector<float> distance(C, std::numeric_limits<float>::max());
    std::vector<float> centreMean(C);
    for (std::size_t c = 0; c < C; ++c)
        centreMean[c] = std::sqrt(centres[c * channels] * centres[c * channels + 1]);
    const int* label = labels.data();
    const std::size_t labelStride = labels.channels();
    // The row-major scan makes the choice among equally distant texels reproducible.
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const int l = label[(y * width + x) * labelStride];
            if (l < 0 || static_cast<std::size_t>(l) >= C)
                continue;
            const std::size_t c = static_cast<std::size_t>(l);
            const float* r = level.texel(x, y);
            const float g = std::sqrt(r[0] * r[1]) - centreMean[c];
            const float d = g * g;
            const TexelPosition here{static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)};
            if (first[c].x < 0)
                first[c] = here;
            // Strictly smaller: the first of equal texels stays.
            if (d < distance[c]) {
                distance[c] = d;
                best[c] = here;
            }
        }
    }
    // A cluster that no texel refers to keeps its negative position, which fitClusters takes as
    // the sign to skip it.
    for (std::size_t c = 0; c < C; ++c)
        if (best[c].x < 0)
            best[c] = first[c];
    return best;
}

// Grows linearly to 48 clusters at 65536 texels and stays there, with a floor of 16: 513 texels
// give 16, 32768 give 24. Capping before the multiplication keeps the product small enough for any
// texel count.
int clusterCountForTexels(std::size_t texels) noexcept
{
    const std::size_t capped = std::min<std::size_t>(texels, kKMeansSamples);
    return std::max(16, static_cast<int>(capped * 48 / kKMeansSamples));
}

float fitTexelAtAngle(const brdf::Svbrdf& svbrdf, float* destination, const float* specular,
                      const brdf::BrdfModelInfo& description, bool anisotropic, float theta, float phi)
{
    return fitTexelAtAngle(svbrdf.model, destination, specular, description.numGaussLobes, anisotropic, theta, phi);
}

// Fits the same roughness once per view angle, with phi = 0, and returns the mean of the values
// the single fits return. The destination must hold one block of lobes for each angle.
float fitTexel(const brdf::Svbrdf& svbrdf, float* destination, const float* specular,
               const brdf::BrdfModelInfo& description, bool anisotropic)
{
    // Without angles nothing is written, and the early return also avoids the division by zero at
    // the end.
    const std::vector<float>& angles = description.gaussThetaAngles;
    if (angles.empty())
        return 0.0f;
    // Floats per angle. With 3 lobes of 4 parameters the block for the third angle starts at float
    // 24, the layout that computeGaussianLobes sizes its channels for.
    const std::size_t stride =
        static_cast<std::size_t>(description.numGaussLobes) * static_cast<std::size_t>(description.numGaussParams);
    float sum = 0.0f;
    for (std::size_t t = 0; t < angles.size(); ++t)
        sum += fitTexelAtAngle(svbrdf, destination + t * stride, specular, description, anisotropic, angles[t], 0.0f);
    return sum / static_cast<float>(angles.size());
}

// Works through the levels one after another: read the roughness, group it, fit the lobes, then
// compute the integrals if any are wanted. The outputs are filled as it goes, so after an
// exception they may be incomplete. The progress pointer may be null.
void computeGaussianLobes(const brdf::Svbrdf& svbrdf, std::vector<Texture<float>>& lobeTextures,
                          std::vector<Texture<float>>& integralTextures, int& textureOrigin, double sizeMM[2],
                          const brdf::BrdfModelInfo& description, bool anisotropic,
                          utils::ProgressListener* progress)
{
    // Gives null for a parameter beyond the resource list. A negative one turns into a huge index
    // and is caught by the same test.
    const auto slot = [&svbrdf](int parameter) -> const Resource* {
        const std::size_t i = static_cast<std::size_t>(parameter);
        return i < svbrdf.resources.size() ? svbrdf.resources[i].get() : nullptr;
    };
    const Resource* lobe = slot(wvf::resource::SpecularLobes);
    const Resource* fresnel = slot(wvf::resource::SpecularFresnel);
    // Tested before any output is changed, so this failure leaves the caller's lists, origin and
    // size as they were.
    if (!lobe || lobe->isEmpty() || lobe->levelCount() == 0 || !svbrdf.model)
        LX_THROW_RUNTIME_ERROR(kNoLobeResource);

    // Origin and size are fixed once and passed to every texture read, so the lobe and Fresnel
    // maps of all levels share one placement.
    textureOrigin = lobe->textureOrigin();
    svbrdf.maxSizeMM(sizeMM);
    const std::size_t levels = lobe->levelCount();
    lobeTextures.resize(levels);
    // Entries exist for each level even if the description has no integral angles; they are then
    // not computed.
    integralTextures.resize(levels);

    const bool integrals = !description.integralThetaAngles.empty();
    // One channel per angle, lobe and parameter, in the order fitTexel writes them. Negative
    // counts are taken as zero, since the cast would turn them into huge sizes.
    const std::size_t lobeChannels = description.gaussThetaAngles.size() *
                                     static_cast<std::size_t>(std::max(description.numGaussLobes, 0)) *
                                     static_cast<std::size_t>(std::max(description.numGaussParams, 0));
    const std::size_t neededChannels = anisotropic ? 2 : 1;
    utils::StepProgress steps{progress, static_cast<int>(levels), 0};

    for (std::size_t h = 0; h < levels; ++h) {
        steps.done = static_cast<int>(h);
        utils::SubProgress levelProgress;
        utils::makeStepProgress(steps, levelProgress, 1);

        Resource::LevelDimensions dims = lobe->levelDimensions(h);
        // The level is enlarged to cover the Fresnel map in each direction, so the integrals can
        // use both on one grid. A lobe level of 256 × 256 with a Fresnel level of 512 × 128 is
        // processed at 512 × 256, and the lobe texture takes that size too.
        if (integrals && fresnel && fresnel->hasPhysicalSize()) {
            dims.width = std::max<std::uint64_t>(dims.width, fresnel->maxWidthAtLevel(h));
            dims.height = std::max<std::uint64_t>(dims.height, fresnel->maxHeightAtLevel(h));
        }
        Texture<float> buffer;
        const Texture<float>* source = lobe->levelTexture(&buffer, textureOrigin, h, false, &dims, sizeMM, nullptr);
        // The channel count has to match exactly, because the later steps read one or two
        // roughness values per texel without checking.
        if (!source || source->depth() != 1 || source->channels() != neededChannels || source->elementCount() == 0)
            LX_THROW_RUNTIME_ERROR(kNoLobeResource);
        const Texture<float>& level = *source;
        const std::size_t width = level.width();
        const std::size_t height = level.height();
        const std::size_t texels = width * height * level.depth();

        Texture<float>& lobes = lobeTextures[h];
        lobes.resize(width, height, 1, lobeChannels);

        // Decided on the enlarged size, so a large Fresnel map can push a small lobe level into
        // clustering.
        const bool kMeans = anisotropic && texels > kMaxPerTexelFit;
        const int clusteringWeight = kMeans ? kClusteringWeightKMeans : (integrals ? 1 : 0);
        // The division is only evaluated for at most 512 texels, so the cast cannot overflow: 480
        // texels weigh 10, and fewer than 48 weigh 1.
        const int fitWeight =
            anisotropic && !kMeans ? std::max(1, static_cast<int>(static_cast<std::int32_t>(texels)) / 48) : 1;
        const int integralWeight = integrals ? kIntegralWeight : 0;
        // At least 1 because the fit weight is, which keeps the progress divisions below defined.
        const int total = clusteringWeight + fitWeight + integralWeight;
        utils::StepProgress levelSteps{&levelProgress, total, 0};

        if (clusteringWeight > 0)
            levelProgress.addLogText(L"\t\tClustering\r");
        Clusters clusters;
        if (kMeans) {
            utils::SubProgress kMeansProgress;
            utils::makeStepProgress(levelSteps, kMeansProgress, kClusteringWeightKMeans);
            utils::textureKMeans(level, clusters.labels, clusters.centres, clusterCountForTexels(texels),
                                 kKMeansIterations, kKMeansRuns, kKMeansSamples, &kMeansProgress);
            // Taken from the centres actually returned and not from the requested number, as
            // fitClusters relies on the two agreeing.
            clusters.count = static_cast<int>(clusters.centres.size() / level.channels());
            clusters.labelled = true;
        } else if (integrals && level.channels() == 1 && texels > 1) {
            // These bands serve only the integral tables; the isotropic lobes are still computed
            // for each texel. The centres stay empty in this case.
            clusters.count = isotropicRoughnessLabels(level, clusters.labels);
            clusters.labelled = clusters.count > 1;
        } else if (integrals && anisotropic && level.channels() == 2) {
            // Too small for k-means: the integrals use one group at the mean roughness, while the
            // lobes are fitted texel by texel.
            clusters.count = 1;
            clusters.centres.resize(2);
            level.channelMeans(clusters.centres.data());
        }
        levelProgress.setProgress(static_cast<double>(clusteringWeight) / total);

        levelProgress.addLogText(anisotropic ? L"\t\tFitting Gaussian lobes\r" : L"\t\tComputing Gaussian lobes\r");
        {
            levelSteps.done = clusteringWeight;
            utils::SubProgress fitProgress;
            utils::makeStepProgress(levelSteps, fitProgress, fitWeight);
            // Labels alone do not select the clustered fit, since roughness bands have no centres
            // to choose representatives from.
            if (kMeans)
                fitClusters(svbrdf, description, anisotropic, level, clusters, lobes, fitProgress);
            else
                fitTexels(svbrdf, description, anisotropic, level, lobes, fitProgress);
        }
        levelProgress.setProgress(static_cast<double>(clusteringWeight + fitWeight) / total);

        if (integrals) {
            levelProgress.addLogText(L"\t\tComputing BRDF integrals\r");
            levelSteps.done = clusteringWeight + fitWeight;
            utils::SubProgress integralProgress;
            utils::makeStepProgress(levelSteps, integralProgress, kIntegralWeight);
            IntegralLevelInput input;
            input.roughness = &level;
            // Without labels the whole level counts as one group, so the pointer and the count
            // must be switched together.
            input.labels = clusters.labelled ? &clusters.labels : nullptr;
            input.clusterCount = clusters.labelled ? clusters.count : 1;
            input.centres = clusters.centres.empty() ? nullptr : clusters.centres.data();
            input.anisotropic = anisotropic;
            input.thetaAngles = description.integralThetaAngles;
            input.settings.normalizedFresnel = description.fresnelVariant.index() == 1;
            // Declared in this scope so that it outlives computeIntegralTexture, which reads the
            // Fresnel map through the pointer in input.
            Texture<float> fresnelBuffer;
            readFresnel(svbrdf, fresnel, h, textureOrigin, sizeMM, width, height, fresnelBuffer, input);
            computeIntegralTexture(input, integralTextures[h], &integralProgress);
        }
        levelProgress.setProgress(1.0);
        // Sets the overall progress at the end of each level: after the first of 4 levels it
        // stands at 0.25.
        if (progress)
            progress->setProgress(static_cast<double>(h + 1) / static_cast<double>(levels));
    }
}

} // namespace LUMERIX::fitting::gaussian
