#pragma once
// The Phong (1975) and Blinn-Phong (1977) lobe families and their normalised
// forms (Lewis 1993, Lafortune et al. 1994, the V-Ray form, Ashikhmin-Shirley
// 2000). Phong75 and BlinnPhong77 take the exponent itself, the others its
// base-2 logarithm. No Fresnel term. Instantiated for float.

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>

namespace LUMERIX::brdf {

// Shared parameter operations; Derived supplies `exponents`, `lobe`
// (unnormalised, from the exponents), `normalization`, the exponent count and
// the initial exponent.
template <class T, class Derived, int I>
class PhongBasedBrdfModel : public LambertBasedBrdfModel<T> {
public:
    using Vector = Vec3<T>;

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
    bool isAnisotropic() const override;
    void initialSpecularParameters(T* out) const override;
    void transformToBoundedOptimization(const T* specular, const T* fresnel, T* out, int boundSet) const override;
    void restoreParametersFromBoundedOptimization(const T* optimization, T* specular, T* fresnel,
                                                  int boundSet) const override;
    void rescaleParameter(T* params, T factor, int boundIndex) const override;

protected:
    PhongBasedBrdfModel() = default;
};

// Phong lobe (R·V)^n with R = 2(N·L)N - L.
template <class T, class Derived>
class PhongBrdfModel : public PhongBasedBrdfModel<T, Derived, 1> {
public:
    wvf::ESpecularModel specularModel() const override;

protected:
    PhongBrdfModel() = default;
};

// Blinn-Phong lobe (N·Ĥ)^n.
template <class T, class Derived, int I>
class BlinnPhongBrdfModel : public PhongBasedBrdfModel<T, Derived, I> {
public:
    wvf::ESpecularModel specularModel() const override;

protected:
    BlinnPhongBrdfModel() = default;
};

// Phong 1975: (R·V)^n / π.
template <class T>
class Phong75BrdfModel final : public PhongBrdfModel<T, Phong75BrdfModel<T>> {
public:
    // The lobe's exponents from the parameters (computed once per call).
    static void exponents(const T* params, T* out);
    static T lobe(const Vec3<T>& N, const T* exponents, const Vec3<T>& L, const Vec3<T>& V, T cosL);
    static T normalization(const T* params);
    static constexpr int kCount = 1;
    static constexpr T kInitial = T(4);
};

// (n + 1) / (2π) (R·V)^n, n = 2^p.
template <class T>
class PhongNormalizedBrdfModel final : public PhongBrdfModel<T, PhongNormalizedBrdfModel<T>> {
public:
    // The lobe's exponents from the parameters (computed once per call).
    static void exponents(const T* params, T* out);
    static T lobe(const Vec3<T>& N, const T* exponents, const Vec3<T>& L, const Vec3<T>& V, T cosL);
    static T normalization(const T* params);
    static constexpr int kCount = 1;
    static constexpr T kInitial = T(2);
};

// Cosine lobe (Lewis 1993, Lafortune et al. 1994): (n + 2) / (2π) (R·V)^n NoL.
template <class T>
class PhongCosineLobe93BrdfModel final : public PhongBrdfModel<T, PhongCosineLobe93BrdfModel<T>> {
public:
    // The lobe's exponents from the parameters (computed once per call).
    static void exponents(const T* params, T* out);
    static T lobe(const Vec3<T>& N, const T* exponents, const Vec3<T>& L, const Vec3<T>& V, T cosL);
    static T normalization(const T* params);
    static constexpr int kCount = 1;
    static constexpr T kInitial = T(2);
};

// Blinn 1977: (N·Ĥ)^n / π.
template <class T>
class BlinnPhong77BrdfModel final : public BlinnPhongBrdfModel<T, BlinnPhong77BrdfModel<T>, 1> {
public:
    // The lobe's exponents from the parameters (computed once per call).
    static void exponents(const T* params, T* out);
    static T lobe(const Vec3<T>& N, const T* exponents, const Vec3<T>& L, const Vec3<T>& V, T cosL);
    static T normalization(const T* params);
    static constexpr int kCount = 1;
    static constexpr T kInitial = T(16);
};

// (n + 2) / (8π) (N·Ĥ)^n.
template <class T>
class BlinnPhongNormalizedBrdfModel final : public BlinnPhongBrdfModel<T, BlinnPhongNormalizedBrdfModel<T>, 1> {
public:
    // The lobe's exponents from the parameters (computed once per call).
    static void exponents(const T* params, T* out);
    static T lobe(const Vec3<T>& N, const T* exponents, const Vec3<T>& L, const Vec3<T>& V, T cosL);
    static T normalization(const T* params);
    static constexpr int kCount = 1;
    static constexpr T kInitial = T(4);
};

// (n + 1) / (8π) (N·Ĥ)^n / max(VoH, 1e-6).
template <class T>
class BlinnPhongNormalizedVRayBrdfModel final : public BlinnPhongBrdfModel<T, BlinnPhongNormalizedVRayBrdfModel<T>, 1> {
public:
    // The lobe's exponents from the parameters (computed once per call).
    static void exponents(const T* params, T* out);
    static T lobe(const Vec3<T>& N, const T* exponents, const Vec3<T>& L, const Vec3<T>& V, T cosL);
    static T normalization(const T* params);
    static constexpr int kCount = 1;
    static constexpr T kInitial = T(4);
};

// (n + 6) / (8π) (N·Ĥ)^n NoL.
template <class T>
class BlinnPhongCosineLobeLikeBrdfModel final : public BlinnPhongBrdfModel<T, BlinnPhongCosineLobeLikeBrdfModel<T>, 1> {
public:
    // The lobe's exponents from the parameters (computed once per call).
    static void exponents(const T* params, T* out);
    static T lobe(const Vec3<T>& N, const T* exponents, const Vec3<T>& L, const Vec3<T>& V, T cosL);
    static T normalization(const T* params);
    static constexpr int kCount = 1;
    static constexpr T kInitial = T(4);
};

// Ashikhmin-Shirley 2000 without its Fresnel factor: isotropic ([p]) or with
// two exponents ([pu, pv]) along the common frame's x and y axes.
template <class T, int I>
class BlinnPhongNormalizedASBrdfModel final
    : public BlinnPhongBrdfModel<T, BlinnPhongNormalizedASBrdfModel<T, I>, I> {
public:
    // The lobe's exponents from the parameters (computed once per call).
    static void exponents(const T* params, T* out);
    static T lobe(const Vec3<T>& N, const T* exponents, const Vec3<T>& L, const Vec3<T>& V, T cosL);
    static T normalization(const T* params);
    static constexpr int kCount = I == 1 ? 1 : 2;
    static constexpr T kInitial = T(4);
};

extern template class Phong75BrdfModel<float>;
extern template class PhongNormalizedBrdfModel<float>;
extern template class PhongCosineLobe93BrdfModel<float>;
extern template class BlinnPhong77BrdfModel<float>;
extern template class BlinnPhongNormalizedBrdfModel<float>;
extern template class BlinnPhongNormalizedVRayBrdfModel<float>;
extern template class BlinnPhongCosineLobeLikeBrdfModel<float>;
extern template class BlinnPhongNormalizedASBrdfModel<float, 1>;
extern template class BlinnPhongNormalizedASBrdfModel<float, 0>;

} // namespace LUMERIX::brdf
