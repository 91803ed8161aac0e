/*
 * Loads a pair of factor matrices from a binary stream and multiplies their rows back into single
 * values. A size byte selects the scalar type, then come three counts, a row of weights and the
 * two matrices, of which only the leading components of each row are kept. When the stored scalar
 * differs from T, the store is read in its own type and then converted. Both matrices are
 * row-major with components values per row, and dot and reconstructRow rely on that. A read that
 * throws leaves the target object as it was.
 */
#include <LUMERIX/legacy/core/MFStore.h>

#include <LUMERIX/utils/core/Error.h>

#include <Imath/half.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <string>
#include <type_traits>

namespace LUMERIX::btf {

namespace {

// Reads `count` little-endian scalars of type S; false when the stream ends.
template <typename S>
bool readScalars(std::istream& in, S* out, std::size_t count)
{
    static_assert(sizeof(S) == 2 || sizeof(S) == 4 || sizeof(S) == 8, "scalar size");
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count * sizeof(S)));
    // A partial read counts as failure, while a count of zero succeeds, so an empty matrix is
    // accepted.
    return static_cast<std::size_t>(in.gcount()) == count * sizeof(S);
}

bool readU32(std::istream& in, std::uint32_t& v)
{
    unsigned char b[4];
    in.read(reinterpret_cast<char*>(b), 4);
    if (in.gcount() != 4)
        return false;
    // Putting the value together from single bytes makes it independent of host byte order: bytes
    // 10 02 00 00 (hex) give 0x210 = 528.
    v = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    return true;
}

// Bytes left in a seekable stream; SIZE_MAX when the stream cannot tell.
std::uint64_t bytesLeft(std::istream& in)
{
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return UINT64_MAX;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    // The caller goes on reading from here, so the position is restored before the result is
    // judged.
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || end < here)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(end - here);
}

template <typename T>
float widen(T v)
{
    return static_cast<float>(v);
}

// A half goes through float in both directions, so a double that becomes a half is rounded twice.
template <typename To, typename From>
To convertScalar(From v)
{
    if constexpr (std::is_same<To, half>::value)
        return half(static_cast<float>(v));
    else
        return static_cast<To>(static_cast<std::conditional_t<std::is_same<From, half>::value, float, From>>(v));
}

[[noreturn]] void shortStream()
{
    LX_THROW_RUNTIME_ERROR("Matrix factor store: the stream ends inside the store");
}

// Reads one store whose scalars are of type S (the size byte already read).
template <typename S>
void readTyped(std::istream& in, unsigned maxComponents, MFStore<S>& out)
{
    static_assert(sizeof(S) == 2 || sizeof(S) == 4 || sizeof(S) == 8, "scalar size");
    std::uint32_t c = 0, r = 0, n = 0;
    if (!readU32(in, c) || !readU32(in, r) || !readU32(in, n))
        shortStream();
    // The whole store must be there before anything is allocated for it:
    // the counts come from the file.
    // c < 2^32 and 1 + r + n < 2^33 + 1, so their product can pass 2^64:
    // compare by division instead, which cannot wrap.
    const std::uint64_t left = bytesLeft(in);
    // The 1 stands for the row of weights, and starting with a 64-bit value keeps the sum from
    // wrapping.
    const std::uint64_t rowsPlusWeights = std::uint64_t(1) + r + n;
    // With 4-byte scalars, c = 8, r = 10 and n = 5 there are 16 rows: 512 bytes left give 512 / 4
    // / 8 = 16 and pass, 511 give 15 and throw. A zero c skips the division and gets its own error
    // below.
    if (left != UINT64_MAX && c != 0 && rowsPlusWeights > left / sizeof(S) / c)
        shortStream();
    // At least one component is kept even if maxComponents is 0, and never more than the c stored
    // ones.
    const std::size_t k = std::max<std::size_t>(1, std::min<std::size_t>(maxComponents, c));
    if (c == 0)
        LX_THROW_RUNTIME_ERROR("Matrix factor store: the store has no components");
    MFStore<S> s;
    s.rows = r;
    s.cols = n;
    s.components = k;
    std::vector<S> row(c);
    // Reading the weights moves the stream on to the left matrix; the same buffer later holds rows
    // that get cut.
    if (!readScalars(in, row.data(), c))   // weights, not kept
        shortStream();
    // Full rows go straight into the matrix. Otherwise all c scalars are read, to keep the stream
    // aligned with the next row, and the first k are copied: with c = 8 and k = 4, row 2 fills
    // m[8] to m[11].
    auto readMatrix = [&](std::vector<S>& m, std::uint32_t count) {
        m.resize(std::size_t(count) * k);
        for (std::size_t i = 0; i < count; ++i) {
            if (k == c) {
                if (!readScalars(in, m.data() + i * k, k))
                    shortStream();
            } else {
                if (!readScalars(in, row.data(), c))
                    shortStream();
                std::copy(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(k), m.begin() + static_cast<std::ptrdiff_t>(i * k));
            }
        }
    };
    readMatrix(s.left, r);
    readMatrix(s.right, n);
    // Assigned only after both matrices have been read, so an exception above cannot leave a
    // half-filled store.
    out = std::move(s);
}

template <typename To, typename From>
void convertStore(const MFStore<From>& from, MFStore<To>& to)
{
    MFStore<To> s;
    s.rows = from.rows;
    s.cols = from.cols;
    s.components = from.components;
    s.left.resize(from.left.size());
    s.right.resize(from.right.size());
    std::transform(from.left.begin(), from.left.end(), s.left.begin(), convertScalar<To, From>);
    std::transform(from.right.begin(), from.right.end(), s.right.begin(), convertScalar<To, From>);
    to = std::move(s);
}

template <typename To, typename From>
void readConverted(std::istream& in, unsigned maxComponents, MFStore<To>& out)
{
    MFStore<From> stored;
    readTyped<From>(in, maxComponents, stored);
    convertStore(stored, out);
}

} // namespace

template <typename T>
void MFStore<T>::read(std::istream& in, unsigned maxComponents)
{
    char size = 0;
    if (!in.get(size))
        shortStream();
    // A stored width equal to that of T fills this object directly; the other widths take the
    // detour through a temporary store.
    switch (static_cast<unsigned char>(size)) {
    case 2:
        if constexpr (sizeof(T) == 2) readTyped<T>(in, maxComponents, *this);
        else readConverted<T, half>(in, maxComponents, *this);
        return;
    case 4:
        if constexpr (sizeof(T) == 4) readTyped<T>(in, maxComponents, *this);
        else readConverted<T, float>(in, maxComponents, *this);
        return;
    case 8:
        if constexpr (sizeof(T) == 8) readTyped<T>(in, maxComponents, *this);
        else readConverted<T, double>(in, maxComponents, *this);
        return;
    default:
        LX_THROW_RUNTIME_ERROR("Scalarsize doesnt't match (FIXME)");
    }
}

template <typename T>
float MFStore<T>::dot(std::size_t leftRow, std::size_t rightRow, std::size_t n) const
{
    // A store holding fewer components than asked for (the blocks and views
    // of one file may differ) contributes the ones it has.
    n = std::min<std::size_t>(n, components);
    // Rows are components apart, not n, because n may be smaller than the stored row.
    const T* a = left.data() + leftRow * components;
    const T* b = right.data() + rightRow * components;
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    std::size_t k = 0;
    // Four separate sums take the products in turn and the loop below adds the rest: n = 6 handles
    // 0 to 3 here and 4 and 5 there. Regrouping the additions would change the rounding of the
    // result.
    for (; k + 4 <= n; k += 4) {
        s0 += widen(a[k]) * widen(b[k]);
        s1 += widen(a[k + 1]) * widen(b[k + 1]);
        s2 += widen(a[k + 2]) * widen(b[k + 2]);
        s3 += widen(a[k + 3]) * widen(b[k + 3]);
    }
    float s = (s0 + s1) + (s2 + s3);
    for (; k < n; ++k)
        s += widen(a[k]) * widen(b[k]);
    return s;
}

template <typename T>
void MFStore<T>::reconstructRow(std::size_t a, float* out, std::size_t n, std::size_t stride) const
{
    // A request for zero components still uses one. Output values lie stride floats apart, so
    // stride 3 writes out[0], out[3], out[6] and leaves the floats between them alone.
    const std::size_t factors = std::max<std::size_t>(n, 1);
    for (std::size_t t = 0; t < cols; ++t)
        out[t * stride] = dot(a, t, factors);
}

template <typename T>
unsigned MFStore<T>::usableComponents(unsigned requested) const
{
    // Both counts are rounded down to a multiple of 4: 10 stored and 7 requested give min(8, 4) =
    // 4, while a request for 3 gives 0 and throws.
    const std::uint64_t have = components & ~std::uint64_t(3);
    const std::uint64_t want = requested & ~3u;
    const auto usable = static_cast<unsigned>(std::min(have, want));
    if (usable == 0)
        LX_THROW_RUNTIME_ERROR("Less than 4 components not allowed");
    return usable;
}

template class MFStore<half>;
template class MFStore<float>;
template class MFStore<double>;

} // namespace LUMERIX::btf
