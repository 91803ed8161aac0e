// Gaussian-lobe models and the Gaussian2 wrapper.

#include "BrdfCommon.h"

#include <LUMERIX/brdf/GaussianBrdfModel.h>

#include <base/MathConstants.h>

#include <stdexcept>
#include <utility>

namespace LUMERIX::brdf {

namespace {

// Evaluates a specular term as a sum of Gaussian lobes around the mirrored view direction, with
// lobe parameters interpolated between tabulated view angles; a second model wraps another one and
// forwards nearly everything to it. In the Gaussian model the evaluation methods all lead to
// lobeSum, which reads the parameters as one block per angle, then one group per lobe. That layout
// is also what the parameter count and the copies to and from the optimiser rely on. The wrapper
// answers its model index, its anisotropy and one parameter count itself.
constexpr float kTwoPi = 2.0f * base::kPiF;

// The lobe's solid-angle normalisation 2π ∫ exp(-½ (θ/σ)²) sin θ dθ, fitted
// as 2π - 1 / P(σ) with a quartic P that starts at 1/(2π).
inline float gaussianNormalization(float sigma)
{
    const float s = sigma;
    const float p = (((0.099737905f * s + 0.0079467874f) * s + 0.15842627f) * s + 0.0000097003694f) * s + 0.15915492f;
    // For small sigma this approaches the flat result 2π · sigma²: sigma = 0.1 gives P = 0.16076
    // and 6.28319 - 6.22053 = 0.0627, against 0.0628. It tends to 0 with sigma, and lobeSum
    // divides by it, so sigma must not be 0.
    return kTwoPi - 1.0f / p;
}

} // namespace

// The angles are view elevations in radians, measured from the normal. lobeSum searches them as
// neighbouring intervals and divides by their spacing, so they must be strictly ascending.
template <class T, int I>
GaussianBrdfModel<T, I>::GaussianBrdfModel(int numGaussLobes, int numGaussParams, std::vector<T> thetaAngles)
    : m_numGaussLobes(numGaussLobes), m_numGaussParams(numGaussParams), m_thetaAngles(std::move(thetaAngles))
{
}

template <class T, int I>
wvf::ESpecularModel GaussianBrdfModel<T, I>::specularModel() const
{
    return wvf::ESpecularModel::fromIndex(0);
}

// The lobes are already normalised one by one inside lobeSum, so the factor for specularLobe is 1.
template <class T, int I>
T GaussianBrdfModel<T, I>::lobeNormalization(const T*) const
{
    return T(1);
}

// Sums the lobes for one light and view pair. Cosine and sine of the rotation come in ready-made
// so that a batch computes them once. No light cosine is applied to the result.
template <class T, int I>
T GaussianBrdfModel<T, I>::lobeSum(const Vector& N, T cosRotation, T sinRotation, const T* params,
                                   const Vector& L, const Vector& V) const
{
    const int lobes = m_numGaussLobes;
    const int stride = m_numGaussParams;
    const std::size_t thetas = m_thetaAngles.size();
    // A lobe is read as x, y, sigma, A: fewer values per lobe carry none.
    if (lobes <= 0 || thetas == 0 || stride < 4)
        return T(0);

    // Local light direction in the frame of the mirrored view R.
    const Vector R = (T(2) * dot(N, V)) * N - V;
    // Perpendicular to N by construction, since N.x · N.z - N.z · N.x = 0; for N along z it is the
    // x axis. It serves as the reference direction for the frame around R.
    const Vector T0 = detail::normalized(Vector(N.z(), T(0), -N.x()));
    Vector tangent, bitangent;
    buildFrame(R, T0, tangent, bitangent);
    const Vector l(dot(L, tangent), dot(L, bitangent), dot(L, R));

    // The two parameter blocks around the view elevation and their weight.
    const std::size_t blockSize = static_cast<std::size_t>(lobes) * static_cast<std::size_t>(stride);
    // With a single tabulated angle both pointers stay on the one block and no interpolation takes
    // place.
    const T* b0 = params;
    const T* b1 = params;
    T t = T(0);
    if (thetas > 1) {
        const T* a = m_thetaAngles.data();
        // The inner clamp keeps rounding from pushing the cosine outside the domain of acos. The
        // outer one holds views beyond the table at its first or last angle, so parameters are
        // never extrapolated.
        const T theta = std::min(a[thetas - 1], std::max(a[0], std::acos(detail::clampf(dot(N, V), -1.0f, 1.0f))));
        std::size_t i = 1;
        // Finds the first interval that contains theta. A theta exactly on an inner angle matches
        // the interval ending there, giving t = 1 and the same block as the next interval would.
        while (i < thetas && !(a[i - 1] <= theta && theta <= a[i]))
            ++i;
        // Reached when no interval matches, which an ascending table rules out after the clamping
        // above; leaving here keeps a[i] from being read past the end.
        if (i == thetas)
            return T(0);
        // For angles 0, 0.5 and 1.0 and theta = 0.6, i is 2 and t is 0.2. With two lobes of four
        // values a block is 8 long, so b0 starts at 8 and b1 at 16.
        t = (theta - a[i - 1]) / (a[i] - a[i - 1]);
        b0 = params + (i - 1) * blockSize;
        b1 = params + i * blockSize;
    }

    const T c = cosRotation;
    const T s = sinRotation;
    T sum = T(0);
    for (int k = 0; k < lobes; ++k) {
        const std::size_t o = static_cast<std::size_t>(k) * static_cast<std::size_t>(stride);
        T v[4];
        // Interpolates the raw parameters before the axis is built from them, so one lobe moves
        // and changes width between two angles instead of two lobes fading into each other. The
        // blocks must therefore list their lobes in the same order.
        for (int j = 0; j < 4; ++j)
            v[j] = thetas > 1 ? (T(1) - t) * b0[o + j] + t * b1[o + j] : b0[o + j];
        Vector axis;
        lobeAxisFromParameters(axis, v);
        // Turns the lobe axis about the local z axis, which is the mirrored view R and not the
        // surface normal. The light keeps its coordinates.
        const Vector d(axis.x() * c + axis.y() * s, -axis.x() * s + axis.y() * c, axis.z());
        // Angles over 90° are treated as 90°, and rounding above 1 cannot reach acos.
        const T u = detail::clampf(dot(d, l), 0.0f, 1.0f);
        const T angle = std::acos(u) / v[2];
        // The angle is in units of sigma. At 0.2 rad from the axis with sigma = 0.1 it is 2, so
        // the lobe has fallen to exp(-2) = 0.135, and with A = 1 it adds 0.135 / 0.0627 = 2.16.
        sum += v[3] * std::exp(T(-0.5) * angle * angle) / gaussianNormalization(v[2]);
    }
    return sum;
}

template <class T, int I>
T GaussianBrdfModel<T, I>::specularLobe(const Vector& N, T rotation, const T* params, const T*, const Vector& L,
                                        const Vector& V, T) const
{
    return lobeSum(N, std::cos(rotation), std::sin(rotation), params, L, V);
}

// Same result as specularLobe because the normalisation is 1. The Fresnel pointer and the light
// cosine are ignored.
template <class T, int I>
T GaussianBrdfModel<T, I>::evaluateSpecular(const Vector& N, T rotation, const T* params, const T*,
                                            const Vector& L, const Vector& V, T) const
{
    return lobeSum(N, std::cos(rotation), std::sin(rotation), params, L, V);
}

template <class T, int I>
void GaussianBrdfModel<T, I>::evaluateBatch(const Vector& N, T rotation, const T* kd, const T* ks, const T* params,
                                            const T*, const Vector* L, const Vector* V, T* out, int count) const
{
    const T diffuse = *kd * T(kInvPi);
    const T specular = *ks;
    const T c = std::cos(rotation);
    const T s = std::sin(rotation);
    for (int i = 0; i < count; ++i) {
        const T cosL = std::max(T(0), dot(N, L[i]));
        // The clamped cosine scales the diffuse part alone, so a light below the horizon can still
        // receive a specular value here.
        out[i] = diffuse * cosL + specular * lobeSum(N, c, s, params, L[i], V[i]);
    }
}

// Reports the largest sigma, found at offset 2 of a lobe's values, and looks at the first angle's
// block alone. Sigmas 0.1 and 0.3 give 0.3; with no lobes the result is 0 and params is not read.
template <class T, int I>
T GaussianBrdfModel<T, I>::convertRoughness(const T* params) const
{
    if (m_numGaussLobes <= 0)
        return T(0);
    T widest = params[2];
    for (int k = 1; k < m_numGaussLobes; ++k)
        widest = std::max(widest, params[static_cast<std::size_t>(k) * m_numGaussParams + 2]);
    return widest;
}

// Lobe values are counted by numGaussLobeParameters and not here, so code that sizes a buffer has
// to ask for both.
template <class T, int I>
int GaussianBrdfModel<T, I>::numSpecularParameters() const
{
    return 0;
}

template <class T, int I>
int GaussianBrdfModel<T, I>::numGaussLobeParameters() const
{
    // One block per angle, as lobeSum reads them: 3 angles, 4 values and 2 lobes make 24.
    return static_cast<int>(m_thetaAngles.size()) * m_numGaussParams * m_numGaussLobes;
}

template <class T, int I>
bool GaussianBrdfModel<T, I>::isAnisotropic() const
{
    return I == 0;
}

template <class T, int I>
void GaussianBrdfModel<T, I>::initialSpecularParameters(T* out) const
{
    const int n = numGaussLobeParameters();
    if (n > 0)
        std::fill(out, out + n, T(0));
}

// Lobe values go to the optimiser unchanged: no bounds are applied, and the Fresnel pointer and
// bound set are ignored. The restore below is the same copy in reverse, so the two must change
// together.
template <class T, int I>
void GaussianBrdfModel<T, I>::transformToBoundedOptimization(const T* specular, const T*, T* out, int) const
{
    const int n = numGaussLobeParameters();
    if (specular && n > 0)
        std::copy(specular, specular + n, out);
}

template <class T, int I>
void GaussianBrdfModel<T, I>::restoreParametersFromBoundedOptimization(const T* optimization, T* specular, T*,
                                                                       int) const
{
    const int n = numGaussLobeParameters();
    if (specular && n > 0)
        std::copy(optimization, optimization + n, specular);
}

// Throws instead of leaving the parameters untouched, so callers have to avoid it for this model.
// A wrapper around it passes the exception on.
template <class T, int I>
void GaussianBrdfModel<T, I>::rescaleParameter(T*, T, int) const
{
    throw std::runtime_error("Not implemented");
}

// ---------------------------------------------------------------------------
// Gaussian2 wrapper.

template <class T>
Gaussian2ModelBase<T>::Gaussian2ModelBase(std::shared_ptr<LambertBasedBrdfModel<T>> inner, int numGaussLobes,
                                          std::size_t numThetaAngles, std::size_t numIntegralThetaAngles)
    : m_inner(std::move(inner)),
      m_numGaussLobes(numGaussLobes),
      m_innerAnisotropic(m_inner && m_inner->isAnisotropic()),
      m_numThetaAngles(numThetaAngles),
      m_numIntegralThetaAngles(numIntegralThetaAngles)
{
}

// A null inner model passes construction and merely counts as isotropic, but the forwarding
// methods dereference it without a test, so one must be supplied before they are called.
template <class T>
Gaussian2BrdfModelWrapper<T>::Gaussian2BrdfModelWrapper(std::shared_ptr<LambertBasedBrdfModel<T>> inner,
                                                        int numGaussLobes, std::size_t numThetaAngles,
                                                        std::size_t numIntegralThetaAngles)
    : Gaussian2ModelBase<T>(std::move(inner), numGaussLobes, numThetaAngles, numIntegralThetaAngles)
{
}

template <class T>
wvf::ESpecularModel Gaussian2BrdfModelWrapper<T>::specularModel() const
{
    return wvf::ESpecularModel::fromIndex(1);
}

// Forwarded like specularLobe, so the two values still belong to the same model and can be
// multiplied.
template <class T>
T Gaussian2BrdfModelWrapper<T>::lobeNormalization(const T* params) const
{
    return this->m_inner->lobeNormalization(params);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::specularLobe(const Vector& N, T rotation, const T* params, const T* fresnel,
                                             const Vector& L, const Vector& V, T cosL) const
{
    return this->m_inner->specularLobe(N, rotation, params, fresnel, L, V, cosL);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::evaluateSpecular(const Vector& N, T rotation, const T* params, const T* fresnel,
                                                 const Vector& L, const Vector& V, T cosL) const
{
    return this->m_inner->evaluateSpecular(N, rotation, params, fresnel, L, V, cosL);
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::evaluateBatch(const Vector& N, T rotation, const T* kd, const T* ks,
                                                 const T* params, const T* fresnel, const Vector* L,
                                                 const Vector* V, T* out, int count) const
{
    this->m_inner->evaluateBatch(N, rotation, kd, ks, params, fresnel, L, V, out, count);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::geometryFactor(T rotation, const T* params, const Vector& L, const Vector& V,
                                               const Vector& H) const
{
    return this->m_inner->geometryFactor(rotation, params, L, V, H);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::analyticBlendWeight(T rotation, const T* params, const Vector& V) const
{
    return this->m_inner->analyticBlendWeight(rotation, params, V);
}

template <class T>
T Gaussian2BrdfModelWrapper<T>::convertRoughness(const T* params) const
{
    return this->m_inner->convertRoughness(params);
}

template <class T>
T* Gaussian2BrdfModelWrapper<T>::convertRoughnessPair(T* out, const T* params) const
{
    return this->m_inner->convertRoughnessPair(out, params);
}

// Index 5 is answered from the wrapper's own sizes; other indices go to the inner model.
template <class T>
std::int32_t Gaussian2BrdfModelWrapper<T>::numParameters(int parameter) const
{
    if (parameter != 5)
        return this->m_inner->numParameters(parameter);
    const std::size_t perLobe = this->m_innerAnisotropic ? 4 : 2;
    // A negative lobe count is raised to 0 first, since converting it to an unsigned type would
    // give a huge number.
    const std::size_t lobes = static_cast<std::size_t>(std::max(0, static_cast<int>(this->m_numGaussLobes)));
    // The integral angles are added once and are not multiplied by the lobe count. An anisotropic
    // inner model with 3 angles, 2 lobes and 5 integral angles gives 4 · (3 · 2 + 5) = 44, an
    // isotropic one 22.
    return static_cast<std::int32_t>(perLobe * (this->m_numThetaAngles * lobes + this->m_numIntegralThetaAngles));
}

template <class T>
int Gaussian2BrdfModelWrapper<T>::numSpecularParameters() const
{
    return this->m_inner->numSpecularParameters();
}

// Gives the inner model's count, which is separate from the wrapper's own total under index 5 of
// numParameters.
template <class T>
int Gaussian2BrdfModelWrapper<T>::numGaussLobeParameters() const
{
    return this->m_inner->numGaussLobeParameters();
}

template <class T>
int Gaussian2BrdfModelWrapper<T>::numFresnelParameters() const
{
    return this->m_inner->numFresnelParameters();
}

// Uses the flag stored at construction, the same one that sets the per-lobe size in numParameters,
// so the two cannot disagree.
template <class T>
bool Gaussian2BrdfModelWrapper<T>::isAnisotropic() const
{
    return this->m_innerAnisotropic;
}

template <class T>
bool Gaussian2BrdfModelWrapper<T>::hasFresnel() const
{
    return this->m_inner->hasFresnel();
}

template <class T>
bool Gaussian2BrdfModelWrapper<T>::isFresnelNormalized() const
{
    return this->m_inner->isFresnelNormalized();
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::initialFresnel(T* out, int mode) const
{
    this->m_inner->initialFresnel(out, mode);
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::initialSpecularParameters(T* out) const
{
    this->m_inner->initialSpecularParameters(out);
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::transformToBoundedOptimization(const T* specular, const T* fresnel, T* out,
                                                                  int boundSet) const
{
    this->m_inner->transformToBoundedOptimization(specular, fresnel, out, boundSet);
}

// Both directions of the optimiser transform go to the same inner model, which keeps packing and
// unpacking consistent.
template <class T>
void Gaussian2BrdfModelWrapper<T>::restoreParametersFromBoundedOptimization(const T* optimization, T* specular,
                                                                            T* fresnel, int boundSet) const
{
    this->m_inner->restoreParametersFromBoundedOptimization(optimization, specular, fresnel, boundSet);
}

template <class T>
void Gaussian2BrdfModelWrapper<T>::rescaleParameter(T* params, T factor, int boundIndex) const
{
    this->m_inner->rescaleParameter(params, factor, boundIndex);
}

// The bodies above are in this source file, so a further value type or flag needs its own line
// here before other files can link against it.
template class GaussianBrdfModel<float, 0>;
template class GaussianBrdfModel<float, 1>;
template class Gaussian2ModelBase<float>;
template class Gaussian2BrdfModelWrapper<float>;

} // namespace LUMERIX::brdf
