#pragma once
// Small fixed-size vectors: N elements of T stored contiguously (x, y, z for
// N = 3), zero when default-constructed. All arithmetic is done in T, in the
// order the formulas below state, so float results are reproducible.

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace base {

template <class T, int N>
struct VectorT {
    static_assert(N > 0, "a vector has at least one element");

    using value_type = T;

    T v[N] = {};

    VectorT() = default;
    template <int M = N, std::enable_if_t<M == 2, int> = 0>
    VectorT(T x, T y) : v{x, y}
    {
    }
    template <int M = N, std::enable_if_t<M == 3, int> = 0>
    VectorT(T x, T y, T z) : v{x, y, z}
    {
    }

    static constexpr int size() noexcept { return N; }
    T* data() noexcept { return v; }
    const T* data() const noexcept { return v; }
    T& operator[](std::size_t i) noexcept { return v[i]; }
    const T& operator[](std::size_t i) const noexcept { return v[i]; }

    T& x() noexcept { return v[0]; }
    T& y() noexcept { static_assert(N >= 2); return v[1]; }
    T& z() noexcept { static_assert(N >= 3); return v[2]; }
    const T& x() const noexcept { return v[0]; }
    const T& y() const noexcept { static_assert(N >= 2); return v[1]; }
    const T& z() const noexcept { static_assert(N >= 3); return v[2]; }

    // sqrt(x*x + y*y + z*z), summed from 0 in that order.
    T length() const
    {
        T sum = T(0);
        for (int i = 0; i < N; ++i) {
            sum += v[i] * v[i];
        }
        return std::sqrt(sum);
    }

    // sqrt(x*x + y*y) of the first two elements.
    T length2D() const
    {
        static_assert(N >= 2);
        return std::sqrt(v[0] * v[0] + v[1] * v[1]);
    }

    // Multiplies every element by 1 / length. A vector of length exactly 0 is
    // left as it is; a NaN length still divides.
    void normalize()
    {
        const T len = length();
        if (len == T(0)) {
            return;
        }
        const T inverse = T(1) / len;
        for (int i = 0; i < N; ++i) {
            v[i] *= inverse;
        }
    }

    VectorT& operator*=(T s)
    {
        for (int i = 0; i < N; ++i) {
            v[i] *= s;
        }
        return *this;
    }

    // *this - b.
    VectorT minus(const VectorT& b) const
    {
        VectorT r;
        for (int i = 0; i < N; ++i) {
            r.v[i] = v[i] - b.v[i];
        }
        return r;
    }

    // *this - b over the first two elements.
    VectorT minus2D(const VectorT& b) const
    {
        static_assert(N == 2);
        return minus(b);
    }

    // A unit vector perpendicular to this 3-vector, made from the two larger
    // of x and y with z: when |x| > |y| it is (-z, 0, x) / sqrt(z*z + x*x),
    // otherwise (0, z, -y) / sqrt(z*z + y*y). The zero vector gives NaNs.
    void orthogonal(VectorT& out) const
    {
        static_assert(N == 3);
        const T x = v[0];
        const T y = v[1];
        const T z = v[2];
        if (std::abs(x) > std::abs(y)) {
            const T inverse = T(1) / std::sqrt(z * z + x * x);
            out = VectorT(-z * inverse, T(0), x * inverse);
        } else {
            const T inverse = T(1) / std::sqrt(z * z + y * y);
            out = VectorT(T(0), z * inverse, -y * inverse);
        }
    }

    friend bool operator==(const VectorT& a, const VectorT& b)
    {
        for (int i = 0; i < N; ++i) {
            if (!(a.v[i] == b.v[i])) {
                return false;
            }
        }
        return true;
    }
    friend bool operator!=(const VectorT& a, const VectorT& b) { return !(a == b); }
};

// The dot product a[0]*b[0] + a[1]*b[1] + ..., summed from 0 in index order
// like length().
template <class T, int N>
T dot(const VectorT<T, N>& a, const VectorT<T, N>& b)
{
    T sum = T(0);
    for (int i = 0; i < N; ++i) {
        sum += a.v[i] * b.v[i];
    }
    return sum;
}

// The right-handed cross product (a.y*b.z - a.z*b.y, a.z*b.x - a.x*b.z,
// a.x*b.y - a.y*b.x).
template <class T>
VectorT<T, 3> cross(const VectorT<T, 3>& a, const VectorT<T, 3>& b)
{
    return VectorT<T, 3>(a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2],
                         a.v[0] * b.v[1] - a.v[1] * b.v[0]);
}

// Element-wise sum and difference, and the negation.
template <class T, int N>
VectorT<T, N> operator+(const VectorT<T, N>& a, const VectorT<T, N>& b)
{
    VectorT<T, N> r;
    for (int i = 0; i < N; ++i) {
        r.v[i] = a.v[i] + b.v[i];
    }
    return r;
}

template <class T, int N>
VectorT<T, N> operator-(const VectorT<T, N>& a, const VectorT<T, N>& b)
{
    return a.minus(b);
}

template <class T, int N>
VectorT<T, N> operator-(const VectorT<T, N>& a)
{
    VectorT<T, N> r;
    for (int i = 0; i < N; ++i) {
        r.v[i] = -a.v[i];
    }
    return r;
}

// Every element times the scalar, in T, on either side.
template <class T, int N>
VectorT<T, N> operator*(VectorT<T, N> a, typename VectorT<T, N>::value_type s)
{
    return a *= s;
}

template <class T, int N>
VectorT<T, N> operator*(typename VectorT<T, N>::value_type s, VectorT<T, N> a)
{
    return a *= s;
}

using Vector2f = VectorT<float, 2>;
using Vector3f = VectorT<float, 3>;
using Vector2i = VectorT<int, 2>;
using Vector3i = VectorT<int, 3>;
using Vector3ui = VectorT<unsigned int, 3>;
using Vector3d = VectorT<double, 3>;

} // namespace base
