#pragma once
// Sums of Gaussian lobes around the mirrored view direction, tabulated over
// view elevations (GaussianBrdfModel), and the wrapper that pairs an analytic
// model with Gaussian-lobe data for real-time rendering (Gaussian2).
// Instantiated for float.

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace LUMERIX::brdf {

// Parameters: per theta angle, per lobe, numGaussParams floats (x, y: the lobe
// direction for lobeAxisFromParameters; sigma: width in radians; A:
// amplitude; further values unread), blocks in theta-angle order. Between two
// theta angles the blocks are interpolated linearly in the view elevation.
template <class T, int I>
class GaussianBrdfModel final : public LambertBasedBrdfModel<T> {
public:
    using Vector = Vec3<T>;

    GaussianBrdfModel(int numGaussLobes, int numGaussParams, std::vector<T> thetaAngles);

    wvf::ESpecularModel specularModel() const override;
    T lobeNormalization(const T* params) const override;
    T specularLobe(const Vector& N, T rotation, const T* params, const T* fresnel, const Vector& L,
                   const Vector& V, T cosL) const override;
    T evaluateSpecular(const Vector& N, T rotation, const T* params, const T* fresnel, const Vector& L,
                       const Vector& V, T cosL) const override;
    void evaluateBatch(const Vector& N, T rotation, const T* kd, const T* ks, const T* params, const T* fresnel,
                       const Vector* L, const Vector* V, T* out, int count) const override;
    T convertRoughness(const T* params) const override;
    int numSpecularParameters() const override;
    int numGaussLobeParameters() const override;
    bool isAnisotropic() const override;
    void initialSpecularParameters(T* out) const override;
    void transformToBoundedOptimization(const T* specular, const T* fresnel, T* out, int boundSet) const override;
    void restoreParametersFromBoundedOptimization(const T* optimization, T* specular, T* fresnel,
                                                  int boundSet) const override;
    // Not offered: throws std::runtime_error("Not implemented").
    void rescaleParameter(T* params, T factor, int boundIndex) const override;

    int numGaussLobes() const noexcept { return m_numGaussLobes; }
    int numGaussParams() const noexcept { return m_numGaussParams; }
    const std::vector<T>& thetaAngles() const noexcept { return m_thetaAngles; }

private:
    T lobeSum(const Vector& N, T cosRotation, T sinRotation, const T* params, const Vector& L, const Vector& V) const;

    std::int32_t m_numGaussLobes;
    std::int32_t m_numGaussParams;
    std::vector<T> m_thetaAngles;
};

// What the Gaussian2 wrapper knows besides its analytic model.
template <class T>
class Gaussian2ModelBase {
public:
    Gaussian2ModelBase(std::shared_ptr<LambertBasedBrdfModel<T>> inner, int numGaussLobes,
                       std::size_t numThetaAngles, std::size_t numIntegralThetaAngles);

    const std::shared_ptr<LambertBasedBrdfModel<T>>& innerModel() const noexcept { return m_inner; }

protected:
    ~Gaussian2ModelBase() = default;

    std::shared_ptr<LambertBasedBrdfModel<T>> m_inner;
    std::int32_t m_numGaussLobes;
    bool m_innerAnisotropic;
    std::size_t m_numThetaAngles;
    std::size_t m_numIntegralThetaAngles;
};

// Evaluates and converts through its analytic model; only its model kind,
// its anisotropy flag and the channel count of the Gaussian-lobe parameter
// are its own. The inner model must not be null.
template <class T>
class Gaussian2BrdfModelWrapper final : public LambertBasedBrdfModel<T>, public Gaussian2ModelBase<T> {
public:
    using Vector = Vec3<T>;

    Gaussian2BrdfModelWrapper(std::shared_ptr<LambertBasedBrdfModel<T>> inner, int numGaussLobes,
                              std::size_t numThetaAngles, std::size_t numIntegralThetaAngles);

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
    std::int32_t numParameters(int parameter) const override;
    int numSpecularParameters() const override;
    int numGaussLobeParameters() const override;
    int numFresnelParameters() const override;
    bool isAnisotropic() const override;
    bool hasFresnel() const override;
    bool isFresnelNormalized() const override;
    void initialFresnel(T* out, int mode) const override;
    void initialSpecularParameters(T* out) const override;
    void transformToBoundedOptimization(const T* specular, const T* fresnel, T* out, int boundSet) const override;
    void restoreParametersFromBoundedOptimization(const T* optimization, T* specular, T* fresnel,
                                                  int boundSet) const override;
    void rescaleParameter(T* params, T factor, int boundIndex) const override;
};

extern template class GaussianBrdfModel<float, 0>;
extern template class GaussianBrdfModel<float, 1>;
extern template class Gaussian2ModelBase<float>;
extern template class Gaussian2BrdfModelWrapper<float>;

} // namespace LUMERIX::brdf
