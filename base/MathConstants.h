#pragma once
// The circle constant, written once for the whole tree. C++17 has no
// std::numbers, and M_PI is neither standard C++ nor a float; code takes
// kPi or kPiF from here (kPiF is kPi rounded to float, so 2 * kPiF and
// kPiF / 2 are the float values of 2 pi and pi / 2 as well: kTwoPiF and
// kHalfPiF).

namespace base {

inline constexpr double kPi = 3.14159265358979323846264338327950288;
inline constexpr float kPiF = static_cast<float>(kPi);
inline constexpr float kTwoPiF = 2.0f * kPiF;
inline constexpr float kHalfPiF = kPiF / 2.0f;

} // namespace base
