#pragma once
// Per-element conversion rules between the seven texture element types.
// Private to the library: the public entry is convertElements (Texture.h).
//
// The rules follow three tables: float -> T, T -> float and T -> unsigned
// char; every other pair goes through the same rules (a floating source like
// float, an integer source through its normalised value when scaling). Integer
// targets saturate and take 0 for NaN, so no conversion wraps or invokes
// undefined behaviour.

#include <Imath/half.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace LUMERIX::utils::detail {

template <typename T>
constexpr bool kIsFloating = std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, half>;

template <typename T>
constexpr bool kIsUnsigned = std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short>;

// The value of an integer type that scaling maps 1.0 onto.
template <typename T>
constexpr double kFullScale = std::is_same_v<T, unsigned char>    ? 255.0
                              : std::is_same_v<T, unsigned short> ? 65535.0
                                                                  : 2147483647.0;

// Integer source -> its value in 0..1 (or -1..1 for int), in double.
template <typename S>
inline double normalised(S v)
{
    if constexpr (std::is_same_v<S, int>) {
        const double x = v / 2147483647.0;
        return x > -1.0 ? x : -1.0;
    } else {
        return v / kFullScale<S>;
    }
}

// An unsigned target from a floating value (F = float or double), with the
// arithmetic done in F where the rules say so.
template <typename D, bool kScale, typename F>
inline D unsignedFromFloating(F v)
{
    constexpr double kMax = kFullScale<D>;
    if constexpr (kScale) {
        double x = static_cast<double>(v);
        x = x > 0.0 ? x : 0.0;   // NaN fails the comparison and becomes 0
        x = x < 1.0 ? x : 1.0;
        return static_cast<D>(x * kMax + 0.5);
    } else {
        const F g = v + F(0.5);
        if (!(g >= F(1)))
            return D(0);          // below 1 after rounding, negative or NaN
        if (g >= F(kMax))
            return static_cast<D>(kMax);
        return static_cast<D>(g);
    }
}

template <bool kScale, typename F>
inline int intFromFloating(F v)
{
    if constexpr (kScale) {
        double x = static_cast<double>(v);
        if (x != x)
            return 0;
        x = x > -1.0 ? x : -1.0;
        x = x < 1.0 ? x : 1.0;
        return static_cast<int>(std::floor(x * 2147483647.0 + 0.5));
    } else {
        const F g = std::floor(v + F(0.5));
        if (g != g)
            return 0;
        if (g >= F(2147483648.0))
            return std::numeric_limits<int>::max();
        if (g <= F(-2147483648.0))
            return std::numeric_limits<int>::min();
        return static_cast<int>(g);
    }
}

template <typename D, bool kScale, typename S>
inline D convertValue(S v)
{
    if constexpr (std::is_same_v<D, S>) {
        return v;
    }
    // ---- floating targets ----
    else if constexpr (std::is_same_v<D, float> || std::is_same_v<D, double>) {
        if constexpr (std::is_same_v<S, bool>)
            return v ? D(1) : D(0);
        else if constexpr (std::is_same_v<S, half>)
            return static_cast<D>(static_cast<float>(v));
        else if constexpr (kIsFloating<S>)
            return static_cast<D>(v);
        else if constexpr (kScale)
            return static_cast<D>(normalised(v));
        else
            return static_cast<D>(v);
    } else if constexpr (std::is_same_v<D, half>) {
        if constexpr (std::is_same_v<S, float>)
            return half(v);
        else
            return half(convertValue<float, kScale>(v));
    }
    // ---- bool target: true when v + 0.5 >= 1 ----
    else if constexpr (std::is_same_v<D, bool>) {
        if constexpr (std::is_same_v<S, float> || std::is_same_v<S, half>)
            return static_cast<float>(v) + 0.5f >= 1.0f;
        else if constexpr (std::is_same_v<S, double>)
            return v + 0.5 >= 1.0;
        else if constexpr (kScale)
            return normalised(v) + 0.5 >= 1.0;
        else
            return v >= 1;
    }
    // ---- integer targets ----
    else if constexpr (std::is_same_v<S, bool>) {
        // true is the top of the target's scaled range, whatever the flag
        return v ? static_cast<D>(kFullScale<D>) : D(0);
    } else if constexpr (kIsUnsigned<D>) {
        if constexpr (std::is_same_v<S, float> || std::is_same_v<S, half>) {
            return unsignedFromFloating<D, kScale>(static_cast<float>(v));
        } else if constexpr (std::is_same_v<S, double>) {
            return unsignedFromFloating<D, kScale>(v);
        } else if constexpr (kScale) {
            if constexpr (std::is_same_v<D, unsigned char> && std::is_same_v<S, unsigned short>)
                return static_cast<D>(v * 0.0038910505836575876 + 0.5);   // 255 / 65535
            else if constexpr (std::is_same_v<D, unsigned char> && std::is_same_v<S, int>)
                return static_cast<D>((v > 0 ? v : 0) * 1.1874362831876782e-7 + 0.5);   // 255 / 2147483647
            else
                return unsignedFromFloating<D, true>(normalised(v));
        } else {
            constexpr long long kMax = static_cast<long long>(kFullScale<D>);
            const long long x = static_cast<long long>(v);
            return static_cast<D>(x < 0 ? 0 : (x > kMax ? kMax : x));
        }
    } else {
        static_assert(std::is_same_v<D, int>);
        if constexpr (std::is_same_v<S, float> || std::is_same_v<S, half>)
            return intFromFloating<kScale>(static_cast<float>(v));
        else if constexpr (std::is_same_v<S, double>)
            return intFromFloating<kScale>(v);
        else if constexpr (kScale)
            return intFromFloating<true>(normalised(v));
        else
            return static_cast<int>(v);   // unsigned char and unsigned short fit
    }
}

} // namespace LUMERIX::utils::detail
