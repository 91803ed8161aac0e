/*
 * Converts runs of interleaved float pixels by treating a pixel as a row vector and multiplying it
 * by a matrix with one row per input channel and one column per output channel.
 * ColorTransform::apply checks the two ranges against each other, trims the input to whole pixels
 * and hands over to the doApply of the concrete transform: a copy, a fixed 3x3 loop or an Eigen
 * product of any size. Because pixels are row vectors, chaining "first, then second" is the
 * product first * second, an order the concatenate methods and the free helpers share. Failures
 * such as mismatched channel counts or a singular matrix come back as a null pointer or false.
 */
#include <Wvf/resource/ColorTransform.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/SpectralEstimation.h>
#include <LUMERIX/utils/core/ParallelFor.h>

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wvf::resource {

namespace {

using LUMERIX::utils::detail::LoopSplit;
using LUMERIX::utils::detail::parallelFor;

// Colour conversions move 24 bytes per pixel and do a few multiplications:
// memory bound, so a few threads suffice, and below this many pixels per
// thread a parallel region costs more than it saves.
LoopSplit pixelSplit()
{
    LoopSplit split;
    split.minItemsPerThread = 1 << 16;
    split.maxThreads = LUMERIX::utils::detail::kMemoryBoundThreads;
    return split;
}

// The pixels of a range whose channels lie inside it: a last pixel may end
// before its stride does (a view that stops after the last channel), but a
// pixel cut short is not one; reading or writing its channels would run past
// the range.
std::ptrdiff_t pixelCount(const float* begin, const float* end, std::size_t stride, std::size_t channels)
{
    // A null or reversed range and a zero stride count as empty, which also keeps the division
    // below defined.
    if (!begin || end <= begin || stride == 0) {
        return 0;
    }
    const auto floats = static_cast<std::size_t>(end - begin);
    if (floats < channels) {
        return 0;
    }
    // The last pixel needs only its channels, the earlier ones a full stride. With stride 4 and 3
    // channels, 11 floats give (11 - 3) / 4 + 1 = 3 pixels, while 10 floats give 7 / 4 + 1 = 2.
    return static_cast<std::ptrdiff_t>((floats - channels) / stride + 1);
}

std::ptrdiff_t pixelCount(const ColorRange& in, std::size_t stride, std::size_t channels)
{
    return pixelCount(in.begin, in.end, stride, channels);
}

} // namespace

// Returns false only when the lengths of the two ranges disagree; empty ranges that agree are a
// success that writes nothing. The end of the output is checked only here, since ColorOutput
// carries just a pointer and a stride, so doApply relies on the pixel count settled in this
// method.
bool ColorTransform::apply(const ColorRange& in, const ColorRange& out) const
{
    const std::size_t sIn = in.strideOr(numInputChannels());
    const std::size_t sOut = out.strideOr(numOutputChannels());
    const std::size_t nIn = in.end >= in.begin ? static_cast<std::size_t>(in.end - in.begin) : 0;
    const std::size_t nOut = out.end >= out.begin ? static_cast<std::size_t>(out.end - out.begin) : 0;
    // Compares the pixel counts nIn / sIn and nOut / sOut by cross-multiplying, so no integer
    // division rounds a mismatch away. 12 floats of stride 3 match 16 of stride 4, as 4 * 12 = 3 *
    // 16 = 48.
    const bool fits = sIn == sOut ? nIn == nOut : sOut * nIn == sIn * nOut;
    if (!fits) {
        return false;
    }
    // Equal float counts do not make whole pixels on both sides (8 floats of
    // stride 3 end in a pixel of 2); only pixels whose channels lie inside
    // both ranges are transformed, so nothing is read or written past them.
    const std::ptrdiff_t n = std::min(pixelCount(in.begin, in.end, sIn, numInputChannels()),
                                      pixelCount(out.begin, out.end, sOut, numOutputChannels()));
    if (n <= 0) {
        return true;
    }
    // The copy keeps the input stride, and its end moves to just after the last channel of pixel n
    // - 1, so that doApply arrives at the same n when it counts again. For n = 2, stride 4 and 3
    // channels the end is begin + 7, and (7 - 3) / 4 + 1 is 2.
    ColorRange whole = in;
    whole.end = in.begin + static_cast<std::size_t>(n - 1) * sIn + numInputChannels();
    // The range type holds const pointers for both directions, so the caller must pass an output
    // range whose memory is really writable.
    doApply(whole, ColorOutput{const_cast<float*>(out.begin), out.stride});
    return true;
}

// ---------------------------------------------------------------- identity

void IdentityColorTransform::doApply(const ColorRange& in, const ColorOutput& out) const
{
    const std::size_t a = in.strideOr(m_channels);
    const std::size_t b = out.stride ? *out.stride : m_channels;
    // Same start and same stride means every pixel would be copied onto itself.
    if (in.begin == out.begin && a == b) {
        return;
    }
    if (!in.begin || in.end <= in.begin) {
        return;
    }
    // Tightly packed on both sides, the pixels form one block; memmove also copes with source and
    // destination overlapping.
    if (a == m_channels && b == m_channels) {
        std::memmove(out.begin, in.begin, static_cast<std::size_t>(in.end - in.begin) * sizeof(float));
        return;
    }
    // With a gap between pixels on either side, only the channels are copied, so floats in the
    // output's gaps keep their values.
    const std::ptrdiff_t n = pixelCount(in, a, m_channels);
    auto body = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t p = first; p < last; ++p) {
            std::memmove(out.begin + static_cast<std::size_t>(p) * b, in.begin + static_cast<std::size_t>(p) * a,
                         m_channels * sizeof(float));
        }
    };
    // Overlapping ranges of different strides must be copied in order.
    const bool overlapping = out.begin < in.end && static_cast<const float*>(out.begin) + n * b > in.begin;
    if (overlapping) {
        body(0, n);
    } else {
        parallelFor(0, n, pixelSplit(), body);
    }
}

ColorTransform::Matrix IdentityColorTransform::matrix() const
{
    const auto n = static_cast<Eigen::Index>(m_channels);
    return Matrix::Identity(n, n);
}

bool IdentityColorTransform::getMatrix3x3(float m[9]) const
{
    // In a row-major 3x3 the diagonal sits at 0, 4 and 8, the multiples of 4. The array is filled
    // even when the result is false, so callers must go by the return value.
    for (int i = 0; i < 9; ++i) {
        m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    }
    return m_channels == 3;
}

// Hands out this same object, which must therefore already be owned by a shared_ptr.
ColorTransformPtr IdentityColorTransform::inverse() const { return shared_from_this(); }

// Identity followed by next is next itself, so no new transform is built; a null next or a
// different channel count gives null.
ColorTransformPtr IdentityColorTransform::concatenate(const ColorTransformPtr& next) const
{
    if (next && next->numInputChannels() == m_channels) {
        return next;
    }
    return nullptr;
}

// ------------------------------------------------------------ trichromatic

void applyColorMatrix(const float M[9], const ColorRange& in, const ColorOutput& out)
{
    // Strides count floats, not bytes, and default to 3 on both sides. The output has no end to
    // check against, so the caller must provide room for as many pixels as the input holds.
    const std::size_t a = in.strideOr(3);
    const std::size_t b = out.stride ? *out.stride : 3;
    const std::ptrdiff_t n = pixelCount(in, a, 3);
    if (n == 0) {
        return;
    }
    // The lambda captures these copies by value, so writes through dst cannot change the
    // coefficients midway.
    const float m0 = M[0], m1 = M[1], m2 = M[2], m3 = M[3], m4 = M[4], m5 = M[5], m6 = M[6], m7 = M[7], m8 = M[8];
    const float* src = in.begin;
    float* dst = out.begin;
    const bool inPlace = static_cast<const float*>(dst) == src && a == b;
    auto body = [=](std::ptrdiff_t first, std::ptrdiff_t last) {
        const float* s = src + static_cast<std::size_t>(first) * a;
        float* d = dst + static_cast<std::size_t>(first) * b;
        for (std::ptrdiff_t p = first; p < last; ++p, s += a, d += b) {
            // All three channels are read before any is written; in place, d[0] would otherwise
            // overwrite the x that d[1] and d[2] still need.
            const float x = s[0], y = s[1], z = s[2];
            // M[r * 3 + c] weighs input channel r in output channel c. With M = {1, 0, 0, 0.5, 1,
            // 0, 0, 0, 1}, the pixel (1, 2, 0) becomes (1 + 2 * 0.5, 2, 0) = (2, 2, 0).
            d[0] = x * m0 + y * m3 + z * m6;
            d[1] = x * m1 + y * m4 + z * m7;
            d[2] = x * m2 + y * m5 + z * m8;
        }
    };
    // Pixels are independent, so the loop splits freely, except when the
    // output overlaps the input with another stride: then pixels must be
    // done in order, as one loop does them.
    const bool overlapping = !inPlace && dst < in.end && static_cast<const float*>(dst) + n * b > src;
    if (overlapping) {
        body(0, n);
    } else {
        parallelFor(0, n, pixelSplit(), body);
    }
}

// Copies nine floats, so the caller's array need not outlive the transform.
TrichromaticColorTransform::TrichromaticColorTransform(const float m[9]) { std::copy(m, m + 9, m_m); }

void TrichromaticColorTransform::doApply(const ColorRange& in, const ColorOutput& out) const
{
    applyColorMatrix(m_m, in, out);
}

ColorTransform::Matrix TrichromaticColorTransform::matrix() const
{
    Matrix m(3, 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Filled element by element, so the row-major array lands correctly whatever storage
            // order Matrix uses.
            m(r, c) = m_m[r * 3 + c];
        }
    }
    return m;
}

bool TrichromaticColorTransform::getMatrix3x3(float m[9]) const
{
    std::copy(m_m, m_m + 9, m);
    return true;
}

// Gives null when invert3x3 reports failure for kInvertEpsilon, so callers must test the result;
// the determinant is not used further.
ColorTransformPtr TrichromaticColorTransform::inverse() const
{
    base::Matrix33f source;
    std::copy(m_m, m_m + 9, source.m);
    base::Matrix33f result;
    float det = 0.0f;
    if (!LUMERIX::utils::invert3x3(source, result, det, LUMERIX::utils::kInvertEpsilon)) {
        return nullptr;
    }
    return std::make_shared<TrichromaticColorTransform>(result.m);
}

ColorTransformPtr TrichromaticColorTransform::concatenate(const ColorTransformPtr& next) const
{
    if (!next) {
        return nullptr;
    }
    float m2[9];
    // A next step that can be expressed as 3x3 keeps the result trichromatic, and so on the fixed
    // 3x3 loop.
    if (next->getMatrix3x3(m2)) {
        base::Matrix33f a;
        base::Matrix33f b;
        std::copy(m_m, m_m + 9, a.m);
        std::copy(m2, m2 + 9, b.m);
        base::Matrix33f p;
        LUMERIX::utils::multiply3x3(p, a, b);
        return std::make_shared<TrichromaticColorTransform>(p.m);
    }
    // Otherwise next may still take three channels and produce another number of them: 3x3 times
    // 3x6 gives a generic 3x6 transform. Any other row count cannot follow three outputs and gives
    // null.
    const Matrix n = next->matrix();
    if (n.rows() == 3) {
        return std::make_shared<GenericColorTransform>(matrix() * n);
    }
    return nullptr;
}

// ----------------------------------------------------------------- generic

void GenericColorTransform::doApply(const ColorRange& in, const ColorOutput& out) const
{
    const auto r = static_cast<std::size_t>(m_m.rows());
    const auto c = static_cast<std::size_t>(m_m.cols());
    const std::size_t a = in.strideOr(r);
    const std::size_t b = out.stride ? *out.stride : c;
    const std::ptrdiff_t n = pixelCount(in, a, r);
    if (n == 0 || r == 0) {
        return;
    }
    const float* src = in.begin;
    float* dst = out.begin;
    const Matrix& M = m_m;
    auto body = [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        // Allocated once per chunk rather than per pixel, and local to the call, so threads do not
        // share it.
        Eigen::RowVectorXf row(static_cast<Eigen::Index>(r));
        for (std::ptrdiff_t p = first; p < last; ++p) {
            const float* s = src + static_cast<std::size_t>(p) * a;
            // Read the pixel first, so that writing over the input is safe.
            for (std::size_t i = 0; i < r; ++i) {
                row[static_cast<Eigen::Index>(i)] = s[i];
            }
            Eigen::Map<Eigen::RowVectorXf>(dst + static_cast<std::size_t>(p) * b, static_cast<Eigen::Index>(c)) =
                row * M;
        }
    };
    // Here equal strides in place count as overlap too, so that case runs on one thread. The
    // product n * b includes any gap after the last pixel, which can at worst choose the serial
    // path needlessly.
    const bool overlapping = dst < in.end && static_cast<const float*>(dst) + n * b > src;
    if (overlapping) {
        body(0, n);
    } else {
        parallelFor(0, n, pixelSplit(), body);
    }
}

bool GenericColorTransform::getMatrix3x3(float m[9]) const
{
    // On false, m is left untouched.
    if (m_m.rows() != 3 || m_m.cols() != 3) {
        return false;
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m[r * 3 + c] = m_m(r, c);
        }
    }
    return true;
}

ColorTransformPtr GenericColorTransform::inverse() const
{
    if (m_m.rows() != m_m.cols() || m_m.rows() == 0) {
        return nullptr;
    }
    // Full pivoting reveals the rank, so a singular matrix is detected before inverting: {1, 2; 2,
    // 4} has rank 1 instead of 2 and gives null. The same decomposition then supplies the inverse.
    const Eigen::FullPivLU<Matrix> lu(m_m);
    if (lu.rank() != m_m.cols()) {
        return nullptr;
    }
    return std::make_shared<GenericColorTransform>(lu.inverse());
}

ColorTransformPtr GenericColorTransform::concatenate(const ColorTransformPtr& next) const
{
    if (!next) {
        return nullptr;
    }
    // Sizes must chain, as in 6x3 followed by 3x3 giving 6x3. The result stays generic even when
    // it comes out as 3x3.
    const Matrix n = next->matrix();
    if (m_m.cols() != n.rows()) {
        return nullptr;
    }
    return std::make_shared<GenericColorTransform>(m_m * n);
}

// ------------------------------------------------------------ free helpers

bool isIdentityTransform(const ColorTransform& transform)
{
    // Decides by type, not by coefficients: a trichromatic transform that holds the unit matrix is
    // not reported as identity.
    return dynamic_cast<const IdentityColorTransform*>(&transform) != nullptr;
}

bool isIdentityTransform(const ColorTransformPtr& transform) { return transform && isIdentityTransform(*transform); }

// Replaces a matrix within about 1e-5 of the unit matrix by an identity transform, which the
// helpers below can recognise and skip. A diagonal of 1.000005 passes and 1.00002 does not; a NaN
// fails the comparison and keeps the matrix. Small deviations that pass are dropped, not stored.
ColorTransformPtr makeTrichromaticTransform(const float M[9])
{
    bool identity = true;
    for (int i = 0; i < 9 && identity; ++i) {
        const float m = M[i];
        if (i % 4 == 0) {
            identity = std::abs(m - 1.0f) <= 1e-5f * std::min(std::abs(m), 1.0f);
        } else {
            identity = std::abs(m) <= 1e-5f;
        }
    }
    if (identity) {
        return std::make_shared<IdentityColorTransform>(3);
    }
    return std::make_shared<TrichromaticColorTransform>(M);
}

ColorTransformPtr concatenate(const ColorTransformPtr& first, const ColorTransformPtr& second)
{
    if (!first || !second) {
        return nullptr;
    }
    // An identity second step returns first itself, without a multiplication. An identity first
    // step needs no case here, as its own concatenate returns the second.
    if (isIdentityTransform(second)) {
        return first->numOutputChannels() == second->numInputChannels() ? first : nullptr;
    }
    return first->concatenate(second);
}

// Pixels go through M first, then T. A null T means M alone, and an identity T is skipped once its
// channel count has been checked; the result is generic even for a 3x3.
ColorTransformPtr transformFromMatrixThen(const Eigen::MatrixXf& M, const ColorTransformPtr& T)
{
    if (T && static_cast<std::size_t>(M.cols()) != T->numInputChannels()) {
        return nullptr;
    }
    if (T && !isIdentityTransform(T)) {
        return std::make_shared<GenericColorTransform>(M * T->matrix());
    }
    return std::make_shared<GenericColorTransform>(M);
}

// The mirror case: pixels go through T first, so T's outputs must match the rows of M.
ColorTransformPtr transformThenMatrix(const ColorTransformPtr& T, const Eigen::MatrixXf& M)
{
    if (T && static_cast<std::size_t>(M.rows()) != T->numOutputChannels()) {
        return nullptr;
    }
    if (T && !isIdentityTransform(T)) {
        return std::make_shared<GenericColorTransform>(T->matrix() * M);
    }
    return std::make_shared<GenericColorTransform>(M);
}

ColorTransformPtr makeProductTransform(const ColorTransformPtr& pre, const Eigen::MatrixXf& A,
                                       const Eigen::MatrixXf& B, const ColorTransformPtr& post)
{
    // Sizes are tested before multiplying because Eigen checks them only by assertion, which
    // release builds usually disable.
    if (A.cols() != B.rows()) {
        return nullptr;
    }
    if (pre && pre->numOutputChannels() != static_cast<std::size_t>(A.rows())) {
        return nullptr;
    }
    if (post && post->numInputChannels() != static_cast<std::size_t>(B.cols())) {
        return nullptr;
    }
    // Pixels pass pre, A, B and post in that order, so pre multiplies from the left and post from
    // the right. Folding them once makes the inner size free per pixel: 3x8 times 8x3 leaves a
    // 3x3.
    Eigen::MatrixXf P = A * B;
    if (pre && !isIdentityTransform(pre)) {
        P = pre->matrix() * P;
    }
    if (post && !isIdentityTransform(post)) {
        P = P * post->matrix();
    }
    // A 3x3 result gets the fixed loop instead of the Eigen product. It is not tested for being
    // the unit matrix, so isIdentityTransform is false for it.
    if (P.rows() == 3 && P.cols() == 3) {
        float m[9];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                m[r * 3 + c] = P(r, c);
            }
        }
        return std::make_shared<TrichromaticColorTransform>(m);
    }
    return std::make_shared<GenericColorTransform>(std::move(P));
}

// The call inside must stay qualified; the bare name would find this function again and recurse.
std::array<float, 9> toColorMatrix3(const Eigen::MatrixXd& M)
{
    // The colour code below the resource layer normalises its fits the same way.
    return LUMERIX::utils::toColorMatrix3(M);
}

} // namespace wvf::resource
