/*
 * Evaluates a GGX specular lobe and supports fitting it, with parameter bounds, penalties and
 * transforms into the optimiser's space. The behaviour sits in GGXBrdfModelBase, whose only own
 * data member is the Fresnel policy object; the final classes choose the policy and the isotropic
 * or anisotropic form. The two normalised-Schlick classes also split evaluation in two: a geometry
 * record is filled once from the directions, then evaluated for changing parameters.
 */
#pragma once
// GGX (Trowbridge-Reitz, Walter et al. 2007) with the separable Smith
// shadowing term and the Schlick or normalised Schlick Fresnel factor:
// isotropic ([alpha]) or anisotropic ([alpha x, alpha y] in the frame of
// rotatedTangentFrame). Instantiated for float.

#include <LUMERIX/brdf/FresnelTerm.h>

namespace LUMERIX::brdf {

// GGX bound sets 0, 1, 2.
inline constexpr double kGGXLowerBounds[3] = {0.001, 0.095, 0.001};
// Paired by index with the lower bounds. Set 1 is the narrow one: an alpha of 0.05 lies inside set
// 0 (0.001 to 0.5) but below the 0.095 floor of set 1. The lower bounds stay above 0, where the
// GGX lobe would shrink to a perfect mirror direction.
inline constexpr double kGGXUpperBounds[3] = {0.5, 0.35, 0.5};

// A tag without members; it holds no data and serves to name the distribution in the template
// arguments.
template <class T>
struct MicrofacetTrowbridgeReitz {};

template <class T>
struct GeometrySmithGGX {};

template <class T, class D, class F, class G, int I>
class GGXBrdfModelBase : public LambertBasedBrdfModel<T> {
public:
    using Vector = Vec3<T>;

    wvf::ESpecularModel specularModel() const override;
    T lobeNormalization(const T* params) const override;
    T specularLobe(const Vector& N, T rotation, const T* params, const T* fresnel, const Vector& L,
                   const Vector& V, T cosL) const override;
    T evaluateSpecular(const Vector& N, T rotation, const T* params, const T* fresnel, const Vector& L,
                       const Vector& V, T cosL) const override;
    void evaluateBatch(const Vector& N, T rotation, const T* kd, const T* ks, const T* params, const T* fresnel,
                       const Vector* L, const Vector* V, T* out, int count) const override;
    T geometryFactor(T rotation, const T* params, const Vector& L, const Vector& V, const Vector& H) const override;
    T analyticBlendWeight(T rotation, const T* params, const Vector& V) const override;
    T convertRoughness(const T* params) const override;
    T* convertRoughnessPair(T* out, const T* params) const override;
    int numSpecularParameters() const override;
    int numFresnelParameters() const override;
    bool isAnisotropic() const override;
    bool hasFresnel() const override;
    bool isFresnelNormalized() const override;
    void initialFresnel(T* out, int mode) const override;
    void setInitialUserFresnel(T value) override;
    T fresnelUpperBound(T hint) const override;
    // The bound set selects one of the three table entries, so only 0, 1 and 2 have a range. The
    // Cook-Torrance model does not override these two methods.
    T lowerParameterBound(int boundSet) const override;
    T upperParameterBound(int boundSet) const override;
    void roughnessFromGloss(T* out, T gloss) const override;
    void initialSpecularParameters(T* out) const override;
    void transformToBoundedOptimization(const T* specular, const T* fresnel, T* out, int boundSet) const override;
    // Expects the bound set that was used for transformToBoundedOptimization, since the sets cover
    // different ranges and the values would otherwise be read against the wrong one.
    void restoreSpecularParametersFromBoundedOptimization(const T* optimization, T* specular,
                                                          int boundSet) const override;
    void restoreParametersFromBoundedOptimization(const T* optimization, T* specular, T* fresnel,
                                                  int boundSet) const override;
    void restoreFresnelFromBoundedOptimization(const T* optimization, T* fresnel) const override;
    void normalizeAnisotropy(T* params, T* rotation) const override;
    void rescaleParameter(T* params, T factor, int boundIndex) const override;
    T regularizationWeight(T rotation, const T* params, const T* fresnel, int boundSet) const override;
    T boundPenalty(const T* optimization, int boundSet, const T* minimumRoughness) const override;
    // Takes the Fresnel value after the warp, not F0 itself. The scales differ widely and run in
    // opposite directions: F0 = 1 warps to 0, while F0 = 0.04 warps to about 26.7.
    T fresnelBoundPenalty(const T* transformedFresnel) const override;

    const F& fresnelTerm() const noexcept { return m_fresnel; }

protected:
    GGXBrdfModelBase() = default;

private:
    // Held by value, so each model has its own Fresnel bounds and its own user initial value,
    // which starts at -1.
    F m_fresnel;
};

// Adds no behaviour to the base, which is why the extern declarations below name GGXBrdfModelBase
// and not this class.
template <class T, class D, class F, class G, int I>
class GGXBrdfModel : public GGXBrdfModelBase<T, D, F, G, I> {
protected:
    GGXBrdfModel() = default;
};

template <class T, int I>
class GGXBrdfModelSmithFSchlick final
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, NormalizedFresnelTerm<T, FresnelTermSchlick<T>, 1, 0>,
                          GeometrySmithGGX<T>, I> {};

// The normalised-Schlick classes keep compact geometry records for fitting.
template <class T>
class GGXBrdfModelSmithFSchlickNormalizedIsotropic final
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, NormalizedFresnelTerm<T, FresnelTermSchlick<T>, 1, 1>,
                          GeometrySmithGGX<T>, 1> {
public:
    using Vector = Vec3<T>;
    // The caller's buffer for one record must hold this many values of T before fillGeometryRecord
    // writes to it.
    int geometryRecordSize() const override;
    // Rotation and weight go into this call along with the directions, so a change to any of them
    // calls for a new record.
    void fillGeometryRecord(const Vector& N, T rotation, T weight, const Vector& L, const Vector& V,
                            T* record) const override;
    // Receives neither directions nor rotation; whatever it needs of them must already be in the
    // record. One record can thus be evaluated again and again while the optimiser varies kd, ks,
    // roughness and Fresnel.
    void evaluateGeometryRecord(T* out, T kd, T ks, const T* params, const T* fresnel,
                                const T* record) const override;
};

// Passes 0 for I, where the isotropic class passes 1. Besides the record methods it replaces the
// base's evaluateSpecular and evaluateBatch, so a change to those in the base does not reach this
// class.
template <class T>
class GGXBrdfModelSmithFSchlickNormalizedAnisotropic final
    : public GGXBrdfModel<T, MicrofacetTrowbridgeReitz<T>, NormalizedFresnelTerm<T, FresnelTermSchlick<T>, 1, 1>,
                          GeometrySmithGGX<T>, 0> {
public:
    using Vector = Vec3<T>;
    T evaluateSpecular(const Vector& N, T rotation, const T* params, const T* fresnel, const Vector& L,
                       const Vector& V, T cosL) const override;
    void evaluateBatch(const Vector& N, T rotation, const T* kd, const T* ks, const T* params, const T* fresnel,
                       const Vector* L, const Vector* V, T* out, int count) const override;
    int geometryRecordSize() const override;
    void fillGeometryRecord(const Vector& N, T rotation, T weight, const Vector& L, const Vector& V,
                            T* record) const override;
    // Only for records filled by this class: the isotropic class has its own record methods and
    // size, and a plain T pointer does not show which class wrote it.
    void evaluateGeometryRecord(T* out, T kd, T ks, const T* params, const T* fresnel,
                                const T* record) const override;
};

// Suppresses implicit instantiation wherever the header is included; a matching explicit
// instantiation must exist in one source file, or linking fails.
#define LX_BRDF_GGX_EXTERN(F, I)                                                                              \
    extern template class GGXBrdfModelBase<float, MicrofacetTrowbridgeReitz<float>, F, GeometrySmithGGX<float>, I>;
LX_BRDF_GGX_EXTERN(FresnelSchlick, 0)
LX_BRDF_GGX_EXTERN(FresnelSchlick, 1)
LX_BRDF_GGX_EXTERN(FresnelSchlickNormalized, 0)
LX_BRDF_GGX_EXTERN(FresnelSchlickNormalized, 1)
#undef LX_BRDF_GGX_EXTERN
extern template class GGXBrdfModelSmithFSchlickNormalizedIsotropic<float>;
// These two classes need their own declarations because they define virtual methods beyond the
// base; the plain Schlick class has none and is covered by the base instantiations.
extern template class GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float>;

} // namespace LUMERIX::brdf
