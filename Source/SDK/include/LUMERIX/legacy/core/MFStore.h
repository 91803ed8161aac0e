#pragma once
// One low-rank matrix factorisation of bidirectional texture data: a value is
// the dot product of a row of the left (angular) matrix and a row of the right
// (spatial) matrix over the first n components. The legacy BTF readers fill
// it from their streams; the factorised BTF decoders of the material files
// fill it from the factor datasets. It lives below both so that each can link
// it without the other.
//
// Instantiated for half, float and double only.

#include <Imath/ImathNamespace.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

IMATH_INTERNAL_NAMESPACE_HEADER_ENTER
class half;
IMATH_INTERNAL_NAMESPACE_HEADER_EXIT
using half = IMATH_INTERNAL_NAMESPACE::half;

namespace LUMERIX::btf {

template <typename T>
class MFStore {
public:
    std::uint64_t rows = 0;         // rows of the left matrix
    std::uint64_t cols = 0;         // rows of the right matrix
    std::uint64_t components = 0;   // row stride of both matrices
    std::vector<T> left;            // rows x components, row-major
    std::vector<T> right;           // cols x components, row-major

    // Replaces the store with the next encoded store of `in` (little-endian:
    // scalar size byte 2/4/8, u32 stored components c, u32 rows, u32 cols,
    // c weights, rows x c left values, cols x c right values), keeping
    // min(maxComponents, c) components per row, at least 1. Values stored with
    // another scalar size are converted to T. Raises the SDK error for an
    // unknown scalar size or a stream that ends early (the store is then left
    // as it was).
    void read(std::istream& in, unsigned maxComponents);

    // Sum over k < min(n, components) of left[leftRow][k] * right[rightRow][k]
    // in float. Rows must be in range (not checked: this is the inner loop).
    float dot(std::size_t leftRow, std::size_t rightRow, std::size_t n) const;
    // The reconstructed value of angular row a and texel t with n factors.
    float value(std::size_t a, std::size_t t, std::size_t n) const { return dot(a, t, n); }
    // out[t * stride] = value(a, t, max(n, 1)) for every texel t < cols.
    void reconstructRow(std::size_t a, float* out, std::size_t n, std::size_t stride) const;
    // min(components, requested), each rounded down to a multiple of 4; raises
    // "Less than 4 components not allowed" when that is 0.
    unsigned usableComponents(unsigned requested) const;
};

extern template class MFStore<half>;
extern template class MFStore<float>;
extern template class MFStore<double>;

} // namespace LUMERIX::btf
