#pragma once
// The Fresnel policies of the Ward, Cook-Torrance and GGX models and the
// policy object each of those models holds: the physical range of its Fresnel
// parameter, the range after the warp the fitting optimises in, and the user's
// initial value.

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>

namespace LUMERIX::brdf {

// No Fresnel factor.
template <class T>
struct FresnelTermNone {
    static constexpr bool kHasTerm = false;
    static T factor(T /*c*/, T /*f*/) { return T(1); }
};

// Exact dielectric Fresnel from an index of refraction f (outer medium 1).
template <class T>
struct FresnelTermFull {
    static constexpr bool kHasTerm = true;
    static T factor(T c, T f) { return fresnelFull(c, f); }
};

// Schlick's approximation from F0 = f.
template <class T>
struct FresnelTermSchlick {
    static constexpr bool kHasTerm = true;
    static T factor(T c, T f) { return fresnelSchlick(c, f); }
};

// The warp that spreads small F0 values for the optimiser:
// (1.0108784 / (f + 0.010878444))^1.1111112 - 1; warp(1) is 0.
float fresnelWarp(float f);
// Its inverse: 1.0108784 / (y + 1)^0.9 - 0.010878444.
float fresnelUnwarp(float y);

template <class T, class Term, int HasF0, int Normalized>
class NormalizedFresnelTerm {
public:
    using TermType = Term;
    static constexpr bool kHasTerm = Term::kHasTerm;
    static constexpr bool kHasF0 = HasF0 != 0;
    static constexpr bool kNormalized = Normalized != 0;

    NormalizedFresnelTerm();

    // The factor at c = max(0, V·Ĥ) for the parameter pointer (null: 1.0).
    T factor(T c, const T* fresnel) const
    {
        const T f = fresnel ? *fresnel : T(1);
        const T value = Term::factor(c, f);
        return kNormalized ? value / f : value;
    }

    // out = warp(in) (the Reflect transform leaves it as it is).
    void fresnelToBounded(const T* in, T* out) const;
    // out = unwarp of the value mirrored back into the warped range.
    void fresnelFromBounded(const T* in, T* out) const;

    // The initial value for initialFresnel's mode (see LambertBasedBrdfModel).
    T initialValue(int mode) const;
    // Clamps to [lowerBound, upperBound], warns on standard output when it
    // had to, and stores the result.
    void setUserInitialValue(T value);

    T lowerBound;
    T upperBound;
    T transformedLowerBound;
    T transformedUpperBound;
    T optimizationLowerBound;
    T optimizationUpperBound;
    T userInitialValue = T(-1);
};

using FresnelNone = NormalizedFresnelTerm<float, FresnelTermNone<float>, 0, 0>;
using FresnelFull = NormalizedFresnelTerm<float, FresnelTermFull<float>, 1, 0>;
using FresnelSchlick = NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 0>;
using FresnelSchlickNormalized = NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 1>;

extern template class NormalizedFresnelTerm<float, FresnelTermNone<float>, 0, 0>;
extern template class NormalizedFresnelTerm<float, FresnelTermFull<float>, 1, 0>;
extern template class NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 0>;
extern template class NormalizedFresnelTerm<float, FresnelTermSchlick<float>, 1, 1>;

} // namespace LUMERIX::brdf
