/*
 * Evaluates a coated paint as a diffuse term plus Cook-Torrance lobes, tinted by a colour table.
 * evaluateBrdf() takes both directions through the coat unless refraction is off, passes them to
 * cookTorrance(), and scales the table colour by the result and by the share of light the coat
 * lets through. The values written already include the cosine of the outside incident direction.
 */
#include <LUMERIX/carpaint/Cpa2_BRDF.h>

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>
#include <LUMERIX/carpaint/Microfacet.h>
#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/core/Error.h>

#include <base/MathConstants.h>

#include <algorithm>
#include <cmath>

namespace LUMERIX::cpa2 {

namespace {
constexpr float kPi = base::kPiF;
} // namespace

// The result includes the cosine wi.z: the diffuse term multiplies by it, and in the lobes it
// cancels against the usual denominator, which leaves only wo.z there. wo.z must therefore not be
// zero.
float cookTorrance(const CarPaintData& data, const base::Vector3f& wo, const base::Vector3f& wi)
{
    base::Vector3f h = wo + wi;
    h.normalize();
    float result = data.diffuse / kPi * wi.z();
    const float scale = carpaint::cookTorranceG(wo, wi, h) / (kPi * wo.z());
    const int lobes = std::min(data.numLobes, CarPaintData::kMaxLobes);
    for (int l = 0; l < lobes; ++l) {
        const CookTorranceLobe& lobe = data.lobes[l];
        result += carpaint::schlickFresnel(h, wo, lobe.f0) * carpaint::beckmannD(h, lobe.spread) * scale *
                  lobe.coefficient;
    }
    return result;
}

void evaluateBrdf(float* out, float brdfScale, const CarPaintData& data, const utils::Texture<float>& table,
                  float ior, bool noRefraction, const base::Vector3f& wo, const base::Vector3f& wi, float* Fwo,
                  float* Fwi)
{
    base::Vector3f i = wi;
    base::Vector3f o = wo;
    float fi = 0.0f;
    float fo = 0.0f;
    if (noRefraction) {
        fi = brdf::fresnelDielectric(wi.z(), 1.0f, ior);
        fo = brdf::fresnelDielectric(wo.z(), 1.0f, ior);
    } else {
        // Below the coat, turned back up; under total reflection a direction
        // keeps its outside form.
        base::Vector3f bent;
        if (!carpaint::refractWithFresnel(wi, 1.0f, ior, bent, fi))
            i = base::Vector3f(bent.x(), bent.y(), -bent.z());
        if (!carpaint::refractWithFresnel(wo, 1.0f, ior, bent, fo))
            o = base::Vector3f(bent.x(), bent.y(), -bent.z());
    }
    fi = std::clamp(fi, 0.0f, 1.0f);
    fo = std::clamp(fo, 0.0f, 1.0f);
    if (Fwo)
        *Fwo = fo;
    if (Fwi)
        *Fwi = fi;
    if (data.model != 0)
        LX_THROW_RUNTIME_ERROR("Invalid model");

    const float f = cookTorrance(data, o, i);
    // Swaps the cosine of the inner direction, contained in f, for that of the outer one; without
    // refraction the ratio is 1.
    const float factor = f * (1.0f - fi) * (1.0f - fo) * wi.z() / i.z() * brdfScale;

    base::Vector3f h = o + i;
    h.normalize();
    base::Vector3f l = i;
    l.normalize();
    const float thetaF = std::acos(std::clamp(h.z(), -1.0f, 1.0f));
    const float thetaI = std::acos(std::clamp(base::dot(h, l), -1.0f, 1.0f));
    // Angles from 0 to 90 degrees span the table, and the 0.5 accounts for texel centres: 45
    // degrees in a table 90 wide gives 44.5, midway between texels 44 and 45.
    const float x = thetaF / base::kHalfPiF * static_cast<float>(table.width()) - 0.5f;
    const float y = thetaI / base::kHalfPiF * static_cast<float>(table.height()) - 0.5f;
    // out must have room for this many values.
    const std::size_t channels = table.channels();
    utils::sampleBilinear(table, x, y, out, false, false, channels, 0);
    for (std::size_t c = 0; c < channels; ++c)
        out[c] *= factor;
}

void evaluateBrdf(float* out, float brdfScale, const CarPaintData& data, const utils::Texture<float>& table,
                  float ior, bool noRefraction, const base::Vector3f& wo, const base::Vector3f& wi)
{
    evaluateBrdf(out, brdfScale, data, table, ior, noRefraction, wo, wi, nullptr, nullptr);
}

} // namespace LUMERIX::cpa2
