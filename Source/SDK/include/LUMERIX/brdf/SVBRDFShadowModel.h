#pragma once
// Self-shadowing models of an SVBRDF: a direction-dependent factor on a
// per-texel quantity, from a small per-texel table. The tabulated models
// project the direction onto an N x N grid by the paraboloid map
// (x, y) / (1 + z) and interpolate bilinearly.
//
// Table layouts: PTM six floats c0..c5 of c0 x² + c1 y² + c2 xy + c3 x +
// c4 y + c5; cosine lobes four floats (x, y, exponent, weight) per lobe;
// explicit models N x N cells, row-major (cell = column + N * row), C floats
// per cell.
//
// Each model adds what the real-time shaders' shadow term of its type adds,
// so that previews evaluated here and the 3-D view show a material alike.
//
// The models hold only their sizes, so one object serves every texel and may
// be used from several threads at once.

#include <LUMERIX/utils/TextureFwd.h>

#include <cstddef>
#include <memory>

namespace LUMERIX::brdf {

class SVBRDFShadowModel {
public:
    // Adds the shadowed values to out[0 .. count): value j is values[3 + j]
    // (the texel's floats after its first three). d is the unit direction in
    // the local frame. The result is not used by any caller (0).
    virtual float applyShadow(float* out, unsigned count, const float d[3], const float* table,
                              const float* values) const = 0;
    // Floats of one texel's table.
    virtual int parameterCount() const = 0;
    // Writes the tables of columns x rows texels (texel e at data + stride * e,
    // row after row) into one half texture, one N x N tile per texel. The
    // first argument is not read.
    virtual void packTexture(int target, utils::Texture<half>& out, unsigned columns, unsigned rows,
                             const float* data, std::size_t stride) const = 0;

protected:
    SVBRDFShadowModel() = default;
    ~SVBRDFShadowModel() = default;
};

class PTMShadowModel final : public SVBRDFShadowModel {
public:
    // The polynomial p, limited to at most 0, times max((1 - d.z) * value,
    // 0.002): a positive polynomial adds nothing.
    float applyShadow(float* out, unsigned count, const float d[3], const float* table,
                      const float* values) const override;
    int parameterCount() const override { return 6; }
    // Leaves the texture empty.
    void packTexture(int target, utils::Texture<half>& out, unsigned columns, unsigned rows, const float* data,
                     std::size_t stride) const override;
};

class CosLobesShadowModel final : public SVBRDFShadowModel {
public:
    explicit CosLobesShadowModel(int lobeCount) : m_lobeCount(lobeCount) {}
    // The table holds (x, y, e, w) per lobe; s = sum over the lobes of
    // w * max(0, d . c)^e with c = (x, y, sqrt(max(1 - x^2 - y^2, 0)));
    // out[j] += s * max(d.z * value_j, 0.002).
    float applyShadow(float* out, unsigned count, const float d[3], const float* table,
                      const float* values) const override;
    int parameterCount() const override { return 4 * m_lobeCount; }
    // Leaves the texture empty.
    void packTexture(int target, utils::Texture<half>& out, unsigned columns, unsigned rows, const float* data,
                     std::size_t stride) const override;

private:
    int m_lobeCount;
};

class ExplicitShadowModelBase : public SVBRDFShadowModel {
public:
    // Cells and bilinear weights (summing to 1) of the grid around the
    // paraboloid projection of d, corners in the order (x, y), (x + 1, y),
    // (x, y + 1), (x + 1, y + 1), indices clamped to the grid.
    void lookupWeights(const float d[3], int cells[4], float weights[4]) const;
    int parameterCount() const override { return m_gridSize * m_gridSize * m_channels; }
    void packTexture(int target, utils::Texture<half>& out, unsigned columns, unsigned rows, const float* data,
                     std::size_t stride) const override;
    int gridSize() const noexcept { return m_gridSize; }
    int channelCount() const noexcept { return m_channels; }

protected:
    // Grid sizes below 1 count as 1, channel counts below 1 as 1.
    ExplicitShadowModelBase(int gridSize, int channels);
    ~ExplicitShadowModelBase() = default;

    int m_gridSize;
    float m_maxCoordinate;
    int m_channels;
};

class ExplicitShadowModelDiffuse final : public ExplicitShadowModelBase {
public:
    explicit ExplicitShadowModelDiffuse(int gridSize) : ExplicitShadowModelBase(gridSize, 1) {}
    // s = interpolated table value; out[j] += s * max((1 - d.z) * value_j, 0.002).
    float applyShadow(float* out, unsigned count, const float d[3], const float* table,
                      const float* values) const override;
};

class ExplicitShadowModelColor final : public ExplicitShadowModelBase {
public:
    ExplicitShadowModelColor(int gridSize, int channels) : ExplicitShadowModelBase(gridSize, channels) {}
    // out[j] += sum over corners of w * table[cell * C + j] * max((1 - d.z) * value_j, 0.002).
    // j beyond the channel count reads nothing.
    float applyShadow(float* out, unsigned count, const float d[3], const float* table,
                      const float* values) const override;
};

// The shadow model of a shadow-model type (see Svbrdf::setShadowModelType);
// empty for any other type.
std::shared_ptr<SVBRDFShadowModel> createShadowModel(int type);

} // namespace LUMERIX::brdf
