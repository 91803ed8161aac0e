#pragma once
// A pair of extents such as a width and a height, stored contiguously as
// (first, second). Used with int and unsigned int.

#include <iosfwd>

namespace base {

template <class T>
struct SizeT {
    T first = T(0);
    T second = T(0);

    constexpr SizeT() = default;
    constexpr SizeT(T f, T s) : first(f), second(s) {}

    friend constexpr bool operator==(const SizeT& a, const SizeT& b)
    {
        return a.first == b.first && a.second == b.second;
    }
    friend constexpr bool operator!=(const SizeT& a, const SizeT& b) { return !(a == b); }
};

// Writes "(first, second)", on narrow and wide streams alike: (640, 480). The
// stream's own formatting applies to the two numbers. A caller includes
// <ostream> (or a string stream) where it writes one; this header stays light.
template <class CharT, class Traits, class T>
std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& out, const SizeT<T>& size)
{
    return out << CharT('(') << size.first << CharT(',') << CharT(' ') << size.second << CharT(')');
}

using SizeI = SizeT<int>;
using SizeUI = SizeT<unsigned int>;

} // namespace base
