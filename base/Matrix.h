#pragma once
// Small fixed-size matrices stored row by row (m00, m01, m02, m10, ...), zero
// when default-constructed, and the two operations the colour and geometry
// code share: a row vector times a 3 x 3 matrix, and the rotation about an axis.

#include "Vector.h"

#include <cstddef>

namespace base {

template <class T, int R, int C>
struct MatrixT {
    T m[R * C] = {};

    static constexpr int rows() noexcept { return R; }
    static constexpr int columns() noexcept { return C; }
    T* data() noexcept { return m; }
    const T* data() const noexcept { return m; }
    T& operator()(int row, int column) noexcept { return m[row * C + column]; }
    const T& operator()(int row, int column) const noexcept { return m[row * C + column]; }
    T& operator[](std::size_t i) noexcept { return m[i]; }
    const T& operator[](std::size_t i) const noexcept { return m[i]; }

    static MatrixT identity() noexcept
    {
        static_assert(R == C);
        MatrixT r;
        for (int i = 0; i < R; ++i) {
            r.m[i * C + i] = T(1);
        }
        return r;
    }

    friend bool operator==(const MatrixT& a, const MatrixT& b)
    {
        for (int i = 0; i < R * C; ++i) {
            if (!(a.m[i] == b.m[i])) {
                return false;
            }
        }
        return true;
    }
    friend bool operator!=(const MatrixT& a, const MatrixT& b) { return !(a == b); }
};

template <class T>
using Matrix33T = MatrixT<T, 3, 3>;
template <class T>
using Matrix44T = MatrixT<T, 4, 4>;
using Matrix33f = Matrix33T<float>;
using Matrix44f = Matrix44T<float>;

// out[j] = v[0] * M(0, j) + v[1] * M(1, j) + v[2] * M(2, j): v as a row vector.
// `out` must not be `v`.
template <class T>
void vectorTimesMatrix(const VectorT<T, 3>& v, const Matrix33T<T>& M, VectorT<T, 3>& out)
{
    for (int j = 0; j < 3; ++j) {
        out[j] = v[0] * M(0, j) + v[1] * M(1, j) + v[2] * M(2, j);
    }
}

// The rotation by an angle about a unit axis (x, y, z), given the angle's
// cosine c and sine s; with t = 1 - c, row by row:
//   x*x*t + c    x*y*t - z*s  x*z*t + y*s
//   x*y*t + z*s  y*y*t + c    y*z*t - x*s
//   x*z*t - y*s  y*z*t + x*s  z*z*t + c
template <class T>
void rotationMatrix(const VectorT<T, 3>& axis, T c, T s, Matrix33T<T>& out)
{
    const T x = axis[0];
    const T y = axis[1];
    const T z = axis[2];
    const T t = T(1) - c;
    out(0, 0) = x * x * t + c;
    out(0, 1) = x * y * t - z * s;
    out(0, 2) = x * z * t + y * s;
    out(1, 0) = x * y * t + z * s;
    out(1, 1) = y * y * t + c;
    out(1, 2) = y * z * t - x * s;
    out(2, 0) = x * z * t - y * s;
    out(2, 1) = y * z * t + x * s;
    out(2, 2) = z * z * t + c;
}

} // namespace base
