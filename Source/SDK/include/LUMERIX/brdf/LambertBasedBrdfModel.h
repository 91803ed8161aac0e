#pragma once
// The analytic BRDF models: a Lambertian diffuse term plus one specular lobe.
//
// Vocabulary used throughout the reflectance-model code (defined here once):
//   N      the shading normal, L the unit direction towards the light, V the
//          unit direction towards the viewer, all in one common frame.
//   H      L + V, not normalised; Hn (Ĥ in comments) the normalised half vector.
//   NoL    N·L as the caller passes it (cosL; callers clamp it to >= 0),
//   NoV    N·V (cosV), NoH = N·H or N·Ĥ as the formula says, VoH = V·Ĥ.
//   params the specular parameter vector of one texel (layout per class),
//   fresnel pointer to the texel's one Fresnel parameter; null means 1.0.
//   rotation the anisotropy angle in radians (ignored by isotropic classes).
// Evaluation is in single precision. `specularLobe` is the lobe without its
// normalisation; `evaluateSpecular` is lobe × `lobeNormalization`, and for the
// classes whose lobe carries NoL (Ward, Cook-Torrance, GGX, the cosine-lobe
// Phong classes) it is the BRDF times NoL.
//
// A model holds no per-texel data, so one object serves a whole SVBRDF and may
// evaluate from several threads at once; only setInitialUserFresnel changes it.

#include <Wvf/WvfEnums.h>
#include <base/Vector.h>

#include <cstdint>

namespace LUMERIX::utils {
template <class T>
class Texture;
}

namespace LUMERIX::brdf {

template <class T>
using Vec3 = base::VectorT<T, 3>;

// Constants as the models store them.
inline constexpr float kInvPi = 0.31830987f;
inline constexpr float kInv2Pi = 0.15915494f;
inline constexpr float kInv8Pi = 0.039788734f;
inline constexpr double kInvPiDouble = 0.3183098861837907;
// Views and half vectors closer than 0.5 degrees to the horizon carry no
// microfacet specular term (cos 89.5°).
inline constexpr float kGrazingCosine = 0.008726535f;

// The family root. Operation order is the order of its virtual table.
template <class T>
class LambertBasedBrdfModel {
public:
    using Vector = Vec3<T>;

    virtual ~LambertBasedBrdfModel();

    virtual wvf::ESpecularModel specularModel() const = 0;
    virtual T lobeNormalization(const T* params) const = 0;
    virtual T specularLobe(const Vector& N, T rotation, const T* params, const T* fresnel, const Vector& L,
                           const Vector& V, T cosL) const = 0;
    // specularLobe × lobeNormalization.
    virtual T evaluateSpecular(const Vector& N, T rotation, const T* params, const T* fresnel, const Vector& L,
                               const Vector& V, T cosL) const;
    // out[i] = kd·cosL_i/π + ks·evaluateSpecular(..., L[i], V[i], cosL_i) with
    // cosL_i = max(0, N·L[i]); a count of 0 writes nothing.
    virtual void evaluateBatch(const Vector& N, T rotation, const T* kd, const T* ks, const T* params,
                               const T* fresnel, const Vector* L, const Vector* V, T* out, int count) const;
    // Directions in the local shading frame (normal +z).
    virtual T geometryFactor(T rotation, const T* params, const Vector& L, const Vector& V, const Vector& H) const;
    // Weight in [0, 1] of the analytic lobe against a Gaussian fit at view V
    // (local frame).
    virtual T analyticBlendWeight(T rotation, const T* params, const Vector& V) const;
    virtual T convertRoughness(const T* params) const = 0;
    // Both values convertRoughness unless the class has one per axis.
    virtual T* convertRoughnessPair(T* out, const T* params) const;
    // convertRoughness × 0.70710677.
    virtual T convertRoughnessScaled(const T* params) const;
    // Channel count of a representation parameter for this model. Parameter 4
    // (specular lobe), 5 (Gaussian lobes) and 6 (Fresnel) come from the model,
    // the others have the fixed counts of the representation parameters.
    virtual std::int32_t numParameters(int parameter) const;
    virtual int numSpecularParameters() const = 0;
    virtual int numGaussLobeParameters() const;
    virtual int numFresnelParameters() const;
    virtual bool isAnisotropic() const;
    virtual bool hasFresnel() const;
    virtual bool isFresnelNormalized() const;
    // mode 1: the user's value when set, mode 2: 1.0 for normalised Schlick,
    // else the default. Nothing is written for models without a Fresnel term.
    virtual void initialFresnel(T* out, int mode) const;
    virtual void setInitialUserFresnel(T value);
    virtual T fresnelUpperBound(T hint) const;
    // Bound set 0, 1 or 2.
    virtual T lowerParameterBound(int boundSet) const;
    virtual T upperParameterBound(int boundSet) const;
    virtual void roughnessFromGloss(T* out, T gloss) const;
    virtual void initialSpecularParameters(T* out) const;
    // The minimiser's variables: the specular entries, then the Fresnel entry.
    virtual void transformToBoundedOptimization(const T* specular, const T* fresnel, T* out, int boundSet) const;
    virtual void restoreSpecularParametersFromBoundedOptimization(const T* optimization, T* specular,
                                                                  int boundSet) const;
    virtual void restoreParametersFromBoundedOptimization(const T* optimization, T* specular, T* fresnel,
                                                          int boundSet) const = 0;
    virtual void restoreFresnelFromBoundedOptimization(const T* optimization, T* fresnel) const;
    // Brings an anisotropic roughness pair into canonical order (first never
    // the larger). A null params does nothing.
    virtual void normalizeAnisotropy(T* params, T* rotation) const;
    virtual void rescaleParameter(T* params, T factor, int boundIndex) const;
    // The arguments around params are not read by any model; they mirror the
    // evaluation's (rotation before, Fresnel parameters after).
    virtual T regularizationWeight(T rotation, const T* params, const T* fresnel, int boundSet) const;
    // Penalty of roughness entries of an optimisation vector outside the box of
    // the bound set; a minimum roughness above the table's lower bound narrows
    // the box from the smooth side.
    virtual T boundPenalty(const T* optimization, int boundSet, const T* minimumRoughness) const;
    virtual T fresnelBoundPenalty(const T* transformedFresnel) const;
    // Bytes of one geometry record of this class (the stride of record arrays).
    virtual int geometryRecordSize() const;
    virtual void fillGeometryRecord(const Vector& N, T rotation, T weight, const Vector& L, const Vector& V,
                                    T* record) const;
    virtual void evaluateGeometryRecord(T* out, T kd, T ks, const T* params, const T* fresnel,
                                        const T* record) const;
    virtual bool isAnisotropicRotationParameter(int component, int parameter) const;
    // Writes the rotation (cos a, sin a per texel) for the anisotropy rotation
    // parameter; false, with the output untouched, when the arguments do not fit.
    virtual bool anisotropicRotationToTexture(int component, int parameter, utils::Texture<T>* out, int width,
                                              int height, int depth, const utils::Texture<T>* rotation,
                                              const utils::Texture<T>* lobe = nullptr) const;

protected:
    LambertBasedBrdfModel() = default;
    LambertBasedBrdfModel(const LambertBasedBrdfModel&) = default;
    LambertBasedBrdfModel& operator=(const LambertBasedBrdfModel&) = default;

    // The base rule of anisotropicRotationToTexture, shared with the classes
    // that override it for other parameters.
    bool rotationTexture(int component, int parameter, utils::Texture<T>* out, int width, int height, int depth,
                         const utils::Texture<T>* rotation) const;
};

extern template class LambertBasedBrdfModel<float>;

// ---------------------------------------------------------------------------
// Shared functions.

// Unpolarised dielectric Fresnel reflectance at cosine c between media of
// indices etaI (incident) and etaT; 1 below c = 0.008 and under total
// internal reflection.
float fresnelDielectric(float c, float etaI, float etaT);
// The Fresnel factors of the policies; c = max(0, V·Ĥ), f the parameter.
float fresnelFull(float c, float f);
float fresnelSchlick(float c, float f);
float fresnelSchlickNormalized(float c, float f);

// Orthonormal frame (T, B) around the unit vector D, T as close to P as may be.
template <class T>
void buildFrame(const Vec3<T>& D, const Vec3<T>& P, Vec3<T>& tangent, Vec3<T>& bitangent);

// Tangent and bitangent of n turned about n by the angle: t0 = normalise(n.z,
// 0, -n.x), b0 = normalise(t0 × n), t = cos·t0 + sin·b0, b = normalise(t × n).
template <class T>
void rotatedTangentFrame(const Vec3<T>& n, T angle, Vec3<T>& tangent, Vec3<T>& bitangent);

// Inverse of the rotated roughness matrix R^T diag(ax², ay²) R as (m00, m01,
// m11); *product = ax·ay.
template <class T>
void anisotropicInverseMatrix(const T* alpha, T angle, T* out, T* product);

// The symmetric matrix (a, b, c) of the covariance parameters (ax, cross, ay):
// axes clamped to [0.0005, 0.6] and squared, cross term limited so the matrix
// stays positive definite (dropped beyond an axis ratio of 10).
template <class T>
Vec3<T>& correlatedRoughnessMatrix(Vec3<T>& out, const Vec3<T>& params);

// Inverse of the rotated correlated matrix as (m00, m01, m11); writes and
// returns sqrt(det).
template <class T>
T anisotropicInverseMatrixCorrelated(const T* params, T angle, T* out, T* sqrtDet);

// Unit axis of a Gaussian lobe from its direction parameters (u, v); u
// outside [-1, 1] wraps with period 2 and flips the hemisphere each period.
template <class T>
Vec3<T>& lobeAxisFromParameters(Vec3<T>& out, const T* uv);

} // namespace LUMERIX::brdf
