// Evaluating an SVBRDF on the processor at one surface point, and single
// parameter textures.
//
//   rgb = ks · f_s(N, L, V) + kd · NoL / π
//
// with kd, ks the (factor-multiplied, colour-converted) diffuse and specular
// colours, N the sampled normal (normalised, then exaggerated) and f_s the
// model's evaluateSpecular, which already carries NoL for the models whose
// lobe includes it.

#include <LUMERIX/brdf/Svbrdf.h>

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>
#include <LUMERIX/legacy/core/NormalExaggeration.h>
#include <Wvf/RepresentationParameters.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorTransform.h>
#include <LUMERIX/utils/Texture.h>
#include <base/Logging.h>

#include "SvbrdfColorMatrices.h"

#include <algorithm>
#include <array>
#include <exception>

namespace LUMERIX::brdf {

using namespace wvf::resource;

namespace {

using Severity = base::logging::SeverityLevel;

// Parameter arrays of one evaluation live on the stack; no model has more
// values per texel than this (the Gaussian models: 4 angles x 4 values x a
// few lobes).
constexpr int kMaxModelParameters = 256;

// One sample of a resource at a position in millimetres (a resource
// without a physical size, a constant, is addressed in unit coordinates); an
// entry without data counts as a failed read.
bool sample(const Resource& r, float* out, std::size_t count, const double positionMM[2], int origin,
            std::size_t level, bool filtered, std::size_t slice)
{
    // A read that throws is turned into a failed read here, so the caller sees one kind of failure
    // and can carry on with the remaining parameters.
    try {
        return r.sampleAtPhysicalPosition(out, count, positionMM, origin, level, filtered, true, slice);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// Returns the cached matrices when they were built for the current colour spec and the same four
// resources, and builds a new table otherwise. Replaced tables stay in m_colorMatrixTables,
// because another thread may still be reading through a reference it got earlier.
const Svbrdf::ColorMatrices& Svbrdf::colorMatrices() const
{
    // The order fixes the entry index: 0 diffuse, 1 specular, 2 diffuse factor, 3 specular factor.
    // evaluate lists its values in the same order, so both must change together.
    const std::array<const Resource*, 4> inputs = {resources[DiffuseColor].get(), resources[SpecularColor].get(),
                                                   diffuseColorFactor.get(), specularColorFactor.get()};
    const wvf::resource::ColorSpec* target = colorSpec.get();
    // The acquire load pairs with the release store at the end: a thread that sees the pointer
    // also sees the filled table, without taking the lock.
    if (const ColorMatrices* known = m_colorMatrices.load(std::memory_order_acquire))
        if (known->matches(target, inputs))
            return *known;

    std::lock_guard<std::mutex> lock(m_colorMutex);
    // Looked up again under the lock, since another thread may have published a fitting table
    // while this one waited.
    if (const ColorMatrices* known = m_colorMatrices.load(std::memory_order_acquire))
        if (known->matches(target, inputs))
            return *known;
    auto table = std::make_unique<ColorMatrices>();
    table->target = target;
    for (std::size_t i = 0; i < 4; ++i) {
        ColorMatrices::Entry& e = table->entries[i];
        e.resource = inputs[i];
        if (!inputs[i])
            continue;
        e.spec = inputs[i]->colorSpec().get();
        // Without a target spec the entry keeps apply = false, and evaluate uses the colour as
        // sampled.
        if (!colorSpec)
            continue;
        // If there is no transform, or it cannot be given as a 3 x 3 matrix, apply stays false and
        // the colour passes through unconverted.
        if (ColorTransformPtr t = inputs[i]->convertToColorSpec(colorSpec->projection()))
            e.apply = t->getMatrix3x3(e.m);
    }
    // The raw pointer is taken before the move, which leaves table empty. Publishing comes last,
    // when the table is complete and owned by the list.
    const ColorMatrices* published = table.get();
    m_colorMatrixTables.push_back(std::move(table));
    m_colorMatrices.store(published, std::memory_order_release);
    return *published;
}

// Starts from defaults, overwrites them with what the resources supply, converts the colours,
// applies the factors and then asks the model for the lobe. A null rgb is logged and nothing is
// written; without a model the result is black with alpha 1.
void Svbrdf::evaluate(float rgb[3], float* alpha, const float light[3], const float view[3],
                      const double positionMM[2], int origin, std::size_t level, bool filtered) const
{
    if (!rgb) {
        BASE_LOG(base::logging::defaultLogger(), Severity::error) << "Invalid output argument (null pointer)";
        return;
    }
    if (alpha)
        *alpha = 1.0f;
    if (!model) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    // These defaults stand for absent resources: no diffuse part, a white specular colour and a
    // normal along z.
    float diffuse[3] = {0.0f, 0.0f, 0.0f};
    float specular[3] = {1.0f, 1.0f, 1.0f};
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float rotation = 0.0f;
    float diffuseFactor[3] = {0.0f, 0.0f, 0.0f};
    float specularFactor[3] = {1.0f, 1.0f, 1.0f};
    const int nS = model->numSpecularParameters();
    const int nG = model->numGaussLobeParameters();
    const int nF = model->numFresnelParameters();
    float params[kMaxModelParameters];
    float fresnel[kMaxModelParameters];
    // The clamp keeps the fill inside the stack array, and nP then serves as the limit for the
    // reads below.
    const int nP = std::clamp(nS + nG, 0, kMaxModelParameters);
    std::fill_n(params, nP, 0.5f);
    std::fill_n(fresnel, std::clamp(nF, 0, kMaxModelParameters), 1.0f);

    bool ok = true;
    bool invalidLobes = false;
    // An absent resource keeps its default and is no error. sample stands before "&& ok" so that
    // an earlier failure does not short-circuit the later reads.
    const auto take = [&](int parameter, float* out, std::size_t count, std::size_t slice = 0) {
        const ResourcePtr& r = resources[static_cast<std::size_t>(parameter)];
        if (r)
            ok = sample(*r, out, count, positionMM, origin, level, filtered, slice) && ok;
    };
    take(DiffuseColor, diffuse, 3);
    take(SpecularColor, specular, 3);
    // The diffuse normal takes precedence; the specular one is read when there is no diffuse
    // normal resource.
    if (resources[DiffuseNormal])
        take(DiffuseNormal, normal, 3);
    else
        take(SpecularNormal, normal, 3);

    if (nG != 0) {
        if (const ResourcePtr& lobes = resources[SpecularGaussianLobes]) {
            const std::size_t c = lobes->channelCount();
            const std::size_t m = c == 0 ? 0 : static_cast<std::size_t>(nG) / c;
            // A resource without channels cannot supply lobes; so is one too
            // shallow for the model or too large for the parameter array.
            if (c == 0 || lobes->depth() < m || m * c > static_cast<std::size_t>(nP)) {
                invalidLobes = true;
                ok = false;
            } else {
                // Each slice supplies c consecutive parameters. With nG = 12 and c = 4, m is 3 and
                // the slices fill params[0..3], [4..7] and [8..11].
                for (std::size_t i = 0; i < m; ++i)
                    ok = sample(*lobes, params + i * c, c, positionMM, origin, level, filtered, i) && ok;
            }
        }
    } else if (nS != 0 && nS <= nP) {
        take(SpecularLobes, params, static_cast<std::size_t>(nS));
    }
    if (alpha && resources[TransparencyAlpha]) {
        take(TransparencyAlpha, alpha, 1);
        *alpha = std::clamp(*alpha, 0.0f, 1.0f);
    }
    take(SpecularAnisoRotation, &rotation, 1);
    if (nF != 0 && nF <= kMaxModelParameters)
        take(SpecularFresnel, fresnel, static_cast<std::size_t>(nF));

    // The atomic exchange lets one thread report the problem and silences later calls, which
    // matters because this function runs once per surface point. It is reached only after a
    // failure, so good reads do not use up the warning.
    if (!ok && !warnedInvalidResources.exchange(true)) {
        if (invalidLobes) {
            BASE_LOG(base::logging::defaultLogger(), Severity::warning) << "Invalid GaussianLobe resource";
        }
        BASE_LOG(base::logging::defaultLogger(), Severity::warning)
            << "Invalid resources for given SVBRDF representation (e.g. wrong number of channels)! Ignoring "
               "respective resources.";
    }

    Vec3<float> N(normal[0], normal[1], normal[2]);
    N.normalize();
    float n[3] = {N[0], N[1], N[2]};
    legacy::common::exaggerateNormal(n, normalExaggeration);
    N = Vec3<float>(n[0], n[1], n[2]);

    if (diffuseColorFactor)
        sample(*diffuseColorFactor, diffuseFactor, 3, positionMM, origin, level, filtered, 0);
    if (specularColorFactor)
        sample(*specularColorFactor, specularFactor, 3, positionMM, origin, level, filtered, 0);

    // Conversion has to precede the factor product: the matrix mixes channels, so converting a
    // product of two colours would give a different result.
    const ColorMatrices& matrices = colorMatrices();
    float* values[4] = {diffuse, specular, diffuseFactor, specularFactor};
    for (std::size_t i = 0; i < 4; ++i) {
        const ColorMatrices::Entry& e = matrices.entries[i];
        if (!e.resource || !e.apply)
            continue;
        const float* v = values[i];
        // The colour is a row vector multiplied from the left, so x takes m[0], m[3], m[6]. All
        // three sums are formed before the write-back because v points at the same array.
        const float x = v[0] * e.m[0] + v[1] * e.m[3] + v[2] * e.m[6];
        const float y = v[0] * e.m[1] + v[1] * e.m[4] + v[2] * e.m[7];
        const float z = v[0] * e.m[2] + v[1] * e.m[5] + v[2] * e.m[8];
        values[i][0] = x;
        values[i][1] = y;
        values[i][2] = z;
    }

    // Without data the factor alone becomes the colour.
    const auto combine = [](float* colour, const ResourcePtr& data, const ResourcePtr& factorResource,
                            const float* factor) {
        const bool single = data && data->channelCount() == 1;
        if (factorResource) {
            for (int k = 0; k < 3; ++k)
                colour[k] = !data ? factor[k] : factor[k] * (single ? colour[0] : colour[k]);
        } else if (single) {
            // One-channel data without a factor is spread over the three channels as grey.
            colour[1] = colour[2] = colour[0];
        }
    };
    combine(diffuse, resources[DiffuseColor], diffuseColorFactor, diffuseFactor);
    combine(specular, resources[SpecularColor], specularColorFactor, specularFactor);

    const Vec3<float> L(light[0], light[1], light[2]);
    const Vec3<float> V(view[0], view[1], view[2]);
    // Light from behind the surface gets cosine 0, which removes the diffuse term; the model
    // receives the clamped value too.
    const float cosL = std::max(0.0f, N[0] * L[0] + N[1] * L[1] + N[2] * L[2]);
    const float s = model->evaluateSpecular(N, rotation, params, nF != 0 ? fresnel : nullptr, L, V, cosL);
    // The specular term gets no further cosine here. For diffuse 0.5, cosL 1 and s = 0 the result
    // is 0.5 / π, about 0.159.
    for (int k = 0; k < 3; ++k)
        rgb[k] = specular[k] * s + diffuse[k] * cosL * kInvPi;
}

// Hands out a separate texture that the caller shares in owning. A parameter index out of range
// throws from at(); an absent resource or a failed fill gives null.
std::shared_ptr<utils::Texture<float>> Svbrdf::parameterTexture(int parameter, int origin, std::size_t level,
                                                                 const LevelDimensions* targetFormat,
                                                                 const double* targetSizeMM) const
{
    const ResourcePtr& r = resources.at(static_cast<std::size_t>(parameter));
    if (!r)
        return nullptr;
    auto texture = std::make_shared<utils::Texture<float>>();
    const utils::Texture<float>* filled =
        r->levelTexture(texture.get(), origin, level, true, targetFormat, targetSizeMM, nullptr);
    if (!filled)
        return nullptr;
    // levelTexture may answer with a texture other than the one passed in. Its content is then
    // copied, so the result does not depend on that other texture.
    if (filled != texture.get())
        *texture = *filled;
    return texture;
}

// Fills the caller's texture, using the resource's own origin. The result is either out or null,
// so the caller never receives a pointer to some other texture.
const utils::Texture<float>* Svbrdf::parameterLevelTexture(std::size_t level, int parameter,
                                                           utils::Texture<float>* out) const
{
    // The index is checked before out is, so a bad parameter throws even when out is null.
    const ResourcePtr& r = resources.at(static_cast<std::size_t>(parameter));
    if (!r || !out)
        return nullptr;
    const utils::Texture<float>* filled = r->levelTexture(out, r->textureOrigin(), level, true, nullptr, nullptr, nullptr);
    if (filled && filled != out)
        *out = *filled;
    return filled ? out : nullptr;
}

} // namespace LUMERIX::brdf
