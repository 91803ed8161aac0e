#pragma once
// The BRDF of a second-generation car paint below its clear coat: a
// Cook-Torrance model (Cook and Torrance 1982, Beckmann distribution,
// Schlick's Fresnel term) with a scalar diffuse term, coloured by the paint's
// colour table over theta-F (half vector to normal) and theta-I (half vector
// to light). wi points to the light, wo to the viewer; both are unit vectors
// in the local frame (z along the normal) outside the coat.

#include <LUMERIX/carpaint/Cpa2_Data.h>

#include <base/Vector.h>

namespace LUMERIX::cpa2 {

// The scalar BRDF times wi.z: diffuse wi.z / pi + sum over the lobes of
// coefficient D(H, spread) F(H . wo, f0) G / (pi wo.z), H = normalize(wo + wi).
float cookTorrance(const CarPaintData& data, const base::Vector3f& wo, const base::Vector3f& wi);

// Writes one value per channel of `table`: table(theta-F, theta-I) sampled
// bilinearly (texel position theta / (pi/2) x extent - 0.5, no wrap) times
// brdfScale (1 - Fwi)(1 - Fwo)(wi.z / wi'.z) cookTorrance(wo', wi'), where
// wi', wo' are the directions refracted into the coat of index `ior` (and
// turned back up), or wi, wo themselves with noRefraction. Fwi and Fwo, the
// coat's reflectances clamped to [0, 1], go to the optional outputs before
// the model is checked. Throws the SDK error "Invalid model" for a model
// other than 0. The directions are not checked: callers keep them above the
// horizon.
void evaluateBrdf(float* out, float brdfScale, const CarPaintData& data, const utils::Texture<float>& table,
                  float ior, bool noRefraction, const base::Vector3f& wo, const base::Vector3f& wi, float* Fwo,
                  float* Fwi);
void evaluateBrdf(float* out, float brdfScale, const CarPaintData& data, const utils::Texture<float>& table,
                  float ior, bool noRefraction, const base::Vector3f& wo, const base::Vector3f& wi);

} // namespace LUMERIX::cpa2
