#pragma once
// Colour transforms: linear maps from packed colour values of one channel
// count to another. A pixel is a row vector and a transform with matrix M
// (inputs x outputs) gives out = in * M. Transforms are immutable and shared
// as std::shared_ptr<const ColorTransform>; an empty pointer means "no
// transform".

#include <LUMERIX/utils/ColorRange.h>

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace wvf::resource {

class ColorTransform;
using ColorTransformPtr = std::shared_ptr<const ColorTransform>;

// Where apply writes: the first float and the floats per pixel (the
// transform's output channel count when absent).
struct ColorOutput {
    float* begin = nullptr;
    std::optional<std::size_t> stride;
};

class ColorTransform : public std::enable_shared_from_this<ColorTransform> {
public:
    using Matrix = Eigen::MatrixXf;

    virtual ~ColorTransform() = default;
    virtual std::size_t numInputChannels() const = 0;
    virtual std::size_t numOutputChannels() const = 0;
    // Transforms every pixel of `in`, writing pixel after pixel from out.begin;
    // no checks (apply makes them).
    virtual void doApply(const ColorRange& in, const ColorOutput& out) const = 0;
    // inputs x outputs.
    virtual Matrix matrix() const = 0;
    // Writes a 3 x 3 matrix (row-major) and tells whether the transform is one.
    virtual bool getMatrix3x3(float m[9]) const = 0;
    virtual ColorTransformPtr inverse() const = 0;
    // This, then `next`; empty when the channel counts do not fit.
    virtual ColorTransformPtr concatenate(const ColorTransformPtr& next) const = 0;

    // Checks that both ranges hold the same number of pixels (strides default
    // to the channel counts) and transforms; false, with nothing written, when
    // they do not. Strides below the channel counts are outside the contract.
    // Large ranges are split over the SDK's worker threads.
    bool apply(const ColorRange& in, const ColorRange& out) const;

protected:
    ColorTransform() = default;
};

class IdentityColorTransform final : public ColorTransform {
public:
    explicit IdentityColorTransform(std::size_t channels) : m_channels(channels) {}
    std::size_t numInputChannels() const override { return m_channels; }
    std::size_t numOutputChannels() const override { return m_channels; }
    void doApply(const ColorRange& in, const ColorOutput& out) const override;
    Matrix matrix() const override;
    bool getMatrix3x3(float m[9]) const override;
    ColorTransformPtr inverse() const override;
    ColorTransformPtr concatenate(const ColorTransformPtr& next) const override;

private:
    std::size_t m_channels;
};

class TrichromaticColorTransform final : public ColorTransform {
public:
    explicit TrichromaticColorTransform(const float m[9]);
    std::size_t numInputChannels() const override { return 3; }
    std::size_t numOutputChannels() const override { return 3; }
    void doApply(const ColorRange& in, const ColorOutput& out) const override;
    Matrix matrix() const override;
    bool getMatrix3x3(float m[9]) const override;
    ColorTransformPtr inverse() const override;
    ColorTransformPtr concatenate(const ColorTransformPtr& next) const override;

private:
    float m_m[9];
};

class GenericColorTransform final : public ColorTransform {
public:
    explicit GenericColorTransform(Matrix m) : m_m(std::move(m)) {}
    std::size_t numInputChannels() const override { return static_cast<std::size_t>(m_m.rows()); }
    std::size_t numOutputChannels() const override { return static_cast<std::size_t>(m_m.cols()); }
    void doApply(const ColorRange& in, const ColorOutput& out) const override;
    Matrix matrix() const override { return m_m; }
    bool getMatrix3x3(float m[9]) const override;
    ColorTransformPtr inverse() const override;
    ColorTransformPtr concatenate(const ColorTransformPtr& next) const override;

private:
    Matrix m_m;
};

// out[0..2] = in[0..2] * M for every pixel of `in` (strides default to 3).
void applyColorMatrix(const float M[9], const ColorRange& in, const ColorOutput& out);

bool isIdentityTransform(const ColorTransformPtr& transform);
bool isIdentityTransform(const ColorTransform& transform);

// The identity of 3 channels when M is the identity within 1e-5, else a 3 x 3 transform.
ColorTransformPtr makeTrichromaticTransform(const float M[9]);

// First, then second: empty when either is empty; with an identity second,
// first itself when the channel counts fit (else empty).
ColorTransformPtr concatenate(const ColorTransformPtr& first, const ColorTransformPtr& second);

// M, then T (T optional); empty when M's columns differ from T's inputs.
ColorTransformPtr transformFromMatrixThen(const Eigen::MatrixXf& M, const ColorTransformPtr& T);
// T (optional), then M; empty when M's rows differ from T's outputs.
ColorTransformPtr transformThenMatrix(const ColorTransformPtr& T, const Eigen::MatrixXf& M);
// pre, A, B, post in this order (pre and post optional); empty when the sizes
// do not chain. A 3 x 3 product gives a trichromatic transform.
ColorTransformPtr makeProductTransform(const ColorTransformPtr& pre, const Eigen::MatrixXf& A,
                                       const Eigen::MatrixXf& B, const ColorTransformPtr& post);

// A colour matrix with mean element 1/3 (the elements sum to 2.999997):
// every element times 0.333333 / (sum / 9). Throws std::runtime_error
// "Wrong color matrix size" unless M is 3 x 3, and std::runtime_error when
// the elements sum to 0 or the result is not finite.
std::array<float, 9> toColorMatrix3(const Eigen::MatrixXd& M);

} // namespace wvf::resource
