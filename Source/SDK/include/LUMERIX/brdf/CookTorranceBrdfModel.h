/*
 * Evaluates a Cook-Torrance specular lobe and converts its roughness and Fresnel parameters to and
 * from the form the fitting optimises. One base template declares all the behaviour, and three
 * final classes add nothing but a choice of Fresnel policy. The policy object is the only data
 * member the base adds, so the lobe parameters come in through pointers on each call. The extern
 * declarations at the end fix which combinations are instantiated explicitly.
 */
#pragma once
// Cook-Torrance (1982) with the Beckmann distribution: isotropic ([m]) or
// anisotropic ([mx, my] in the frame of rotatedTangentFrame), with the full
// dielectric, Schlick or normalised Schlick Fresnel factor. Instantiated for
// float with the variant argument 1.

#include <LUMERIX/brdf/FresnelTerm.h>

namespace LUMERIX::brdf {

// Beckmann distribution as Cook and Torrance write it (no 1/π; the BRDF's
// denominator carries it).
template <class T>
struct MicrofacetBeckmann {};

// min(1, 2 NoH NoV / VoH, 2 NoH NoL / VoH).
template <class T>
struct GeometryCookTorrance {};

template <class T, int Variant, class D, class F, class G, int I>
class CookTorranceBrdfModel : public LambertBasedBrdfModel<T> {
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
    T convertRoughness(const T* params) const override;
    T* convertRoughnessPair(T* out, const T* params) const override;
    int numSpecularParameters() const override;
    int numFresnelParameters() const override;
    bool isAnisotropic() const override;
    bool hasFresnel() const override;
    bool isFresnelNormalized() const override;
    void initialFresnel(T* out, int mode) const override;
    // Not const, unlike the other methods here, because the initial value is state of the model
    // object and not an argument of each evaluation.
    void setInitialUserFresnel(T value) override;
    T fresnelUpperBound(T hint) const override;
    void roughnessFromGloss(T* out, T gloss) const override;
    void initialSpecularParameters(T* out) const override;
    void transformToBoundedOptimization(const T* specular, const T* fresnel, T* out, int boundSet) const override;
    void restoreSpecularParametersFromBoundedOptimization(const T* optimization, T* specular,
                                                          int boundSet) const override;
    void restoreParametersFromBoundedOptimization(const T* optimization, T* specular, T* fresnel,
                                                  int boundSet) const override;
    void restoreFresnelFromBoundedOptimization(const T* optimization, T* fresnel) const override;
    void normalizeAnisotropy(T* params, T* rotation) const override;
    void rescaleParameter(T* params, T factor, int boundIndex) const override;

    // The reference points into the model and is valid only as long as the model lives.
    const F& fresnelTerm() const noexcept { return m_fresnel; }

protected:
    // Protected, so that a model can only be created through a derived class that settles the
    // policies.
    CookTorranceBrdfModel() = default;

private:
    F m_fresnel;
};

// The Fresnel parameter is an index of refraction here, not F0. An index of 1.5 corresponds to F0
// = (0.5 / 2.5)^2 = 0.04, so values cannot be exchanged with the Schlick classes unconverted.
template <class T, int Variant, int I>
class CookTorranceBrdfModelClassic final
    : public CookTorranceBrdfModel<T, Variant, MicrofacetBeckmann<T>, NormalizedFresnelTerm<T, FresnelTermFull<T>, 1, 0>,
                                   GeometryCookTorrance<T>, I> {};

template <class T, int Variant, int I>
class CookTorranceBrdfModelFSchlick final
    : public CookTorranceBrdfModel<T, Variant, MicrofacetBeckmann<T>,
                                   NormalizedFresnelTerm<T, FresnelTermSchlick<T>, 1, 0>, GeometryCookTorrance<T>, I> {
};

// The last policy argument divides the Schlick factor by F0, which makes it 1 at normal incidence.
// With F0 = 0.04 it rises from 0.04 / 0.04 = 1 to 1 / 0.04 = 25 at grazing angles; F0 must
// therefore not be 0.
template <class T, int Variant, int I>
class CookTorranceBrdfModelFSchlickNormalized final
    : public CookTorranceBrdfModel<T, Variant, MicrofacetBeckmann<T>,
                                   NormalizedFresnelTerm<T, FresnelTermSchlick<T>, 1, 1>, GeometryCookTorrance<T>, I> {
};

// F has to be exactly the type the final classes pass to their base, or the extern declaration
// would name a different instantiation.
#define LX_BRDF_CT_EXTERN(F, I)                                                                                  \
    extern template class CookTorranceBrdfModel<float, 1, MicrofacetBeckmann<float>, F, GeometryCookTorrance<float>, \
                                                I>;
LX_BRDF_CT_EXTERN(FresnelFull, 0)
LX_BRDF_CT_EXTERN(FresnelFull, 1)
LX_BRDF_CT_EXTERN(FresnelSchlick, 0)
LX_BRDF_CT_EXTERN(FresnelSchlick, 1)
LX_BRDF_CT_EXTERN(FresnelSchlickNormalized, 0)
LX_BRDF_CT_EXTERN(FresnelSchlickNormalized, 1)
#undef LX_BRDF_CT_EXTERN

} // namespace LUMERIX::brdf
