// The SVBRDF self-shadowing models.

#include <LUMERIX/brdf/SVBRDFShadowModel.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace LUMERIX::brdf {

namespace {

// Shadowed values never drop below this fraction of the shadow factor, so a
// texel with a zero value still receives some light from the factor.
constexpr float kMinimumShadowedValue = 0.002f;

void releaseTexture(utils::Texture<half>& out) { out.clear(); }

} // namespace

// ---- PTM ------------------------------------------------------------------------------

float PTMShadowModel::applyShadow(float* out, unsigned count, const float d[3], const float* c,
                                  const float* values) const
{
    // As the real-time shaders draw it: only a negative polynomial darkens,
    // and it scales the value by 1 - d.z.
    const float p = c[0] * d[0] * d[0] + c[1] * d[1] * d[1] + c[2] * d[0] * d[1] + c[3] * d[0] + c[4] * d[1] + c[5];
    const float s = std::min(p, 0.0f);
    for (unsigned j = 0; j < count; ++j)
        out[j] += s * std::max((1.0f - d[2]) * values[3 + j], kMinimumShadowedValue);
    return 0.0f;
}

void PTMShadowModel::packTexture(int, utils::Texture<half>& out, unsigned, unsigned, const float*, std::size_t) const
{
    releaseTexture(out);
}

// ---- cosine lobes ---------------------------------------------------------------------

float CosLobesShadowModel::applyShadow(float* out, unsigned count, const float d[3], const float* lobes,
                                       const float* values) const
{
    // As the real-time shaders draw it: each lobe (x, y, e, w) adds
    // w max(0, d . c)^e around c = (x, y, sqrt(1 - x^2 - y^2)), and the sum
    // scales the value by d.z.
    float sum = 0.0f;
    for (int k = 0; k < m_lobeCount; ++k) {
        const float* p = lobes + 4 * static_cast<std::ptrdiff_t>(k);
        const float z = std::sqrt(std::max(1.0f - (p[0] * p[0] + p[1] * p[1]), 0.0f));
        const float cosine = std::max(0.0f, d[0] * p[0] + d[1] * p[1] + d[2] * z);
        sum += p[3] * std::pow(cosine, p[2]);
    }
    for (unsigned j = 0; j < count; ++j)
        out[j] += sum * std::max(d[2] * values[3 + j], kMinimumShadowedValue);
    return 0.0f;
}

void CosLobesShadowModel::packTexture(int, utils::Texture<half>& out, unsigned, unsigned, const float*,
                                      std::size_t) const
{
    releaseTexture(out);
}

// ---- tabulated ------------------------------------------------------------------------

ExplicitShadowModelBase::ExplicitShadowModelBase(int gridSize, int channels)
    : m_gridSize(std::max(gridSize, 1)), m_maxCoordinate(static_cast<float>(std::max(gridSize, 1) - 1)),
      m_channels(std::max(channels, 1))
{
}

void ExplicitShadowModelBase::lookupWeights(const float d[3], int cells[4], float weights[4]) const
{
    // Paraboloid map of the upper hemisphere onto [-1, 1]², then the grid's
    // texel-centre coordinates.
    const float k = 1.0f / (d[2] + 1.0f);
    const float n = static_cast<float>(m_gridSize);
    const auto coordinate = [&](float p) {
        const float f = n * (p * k * 0.5f + 0.5f) - 0.5f;
        // NaN (d.z = -1) lands on cell 0 instead of an undefined index.
        return f > 0.0f ? std::min(f, m_maxCoordinate) : 0.0f;
    };
    const float fx = coordinate(d[0]);
    const float fy = coordinate(d[1]);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const int ix1 = std::min(ix + 1, m_gridSize - 1), iy1 = std::min(iy + 1, m_gridSize - 1);
    const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
    cells[0] = ix + m_gridSize * iy;
    cells[1] = ix1 + m_gridSize * iy;
    cells[2] = ix + m_gridSize * iy1;
    cells[3] = ix1 + m_gridSize * iy1;
    weights[0] = (1.0f - tx) * (1.0f - ty);
    weights[1] = tx * (1.0f - ty);
    weights[2] = (1.0f - tx) * ty;
    weights[3] = tx * ty;
}

void ExplicitShadowModelBase::packTexture(int, utils::Texture<half>& out, unsigned columns, unsigned rows,
                                          const float* data, std::size_t stride) const
{
    const std::size_t n = static_cast<std::size_t>(m_gridSize);
    const std::size_t c = static_cast<std::size_t>(m_channels);
    out.resize(columns * n, rows * n, 1, c);
    if (out.elementCount() == 0 || !data)
        return;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t t = 0; t < columns; ++t) {
            const float* table = data + stride * (r * columns + t);
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0; k < n; ++k) {
                    const float* cell = table + (k + n * j) * c;
                    half* texel = out.texel(t * n + k, r * n + j);
                    for (std::size_t ch = 0; ch < c; ++ch)
                        texel[ch] = half(cell[ch]);
                }
        }
}

float ExplicitShadowModelDiffuse::applyShadow(float* out, unsigned count, const float d[3], const float* table,
                                              const float* values) const
{
    int cells[4];
    float weights[4];
    lookupWeights(d, cells, weights);
    float s = 0.0f;
    for (int i = 0; i < 4; ++i)
        s += weights[i] * table[cells[i]];
    for (unsigned j = 0; j < count; ++j)
        out[j] += s * std::max((1.0f - d[2]) * values[3 + j], kMinimumShadowedValue);
    return 0.0f;
}

float ExplicitShadowModelColor::applyShadow(float* out, unsigned count, const float d[3], const float* table,
                                            const float* values) const
{
    int cells[4];
    float weights[4];
    lookupWeights(d, cells, weights);
    // A cell holds m_channels floats; more outputs than channels would read
    // the next cell (or past the table for the last one).
    const unsigned n = std::min(count, static_cast<unsigned>(m_channels));
    for (int i = 0; i < 4; ++i) {
        const float* cell = table + static_cast<std::size_t>(cells[i]) * static_cast<std::size_t>(m_channels);
        for (unsigned j = 0; j < n; ++j)
            out[j] += weights[i] * cell[j] * std::max((1.0f - d[2]) * values[3 + j], kMinimumShadowedValue);
    }
    return 0.0f;
}

std::shared_ptr<SVBRDFShadowModel> createShadowModel(int type)
{
    switch (type) {
    case 1: return std::make_shared<PTMShadowModel>();
    case 2: return std::make_shared<CosLobesShadowModel>(2);
    case 3: return std::make_shared<ExplicitShadowModelDiffuse>(5);
    case 4: return std::make_shared<ExplicitShadowModelColor>(5, 3);
    default: return nullptr;
    }
}

} // namespace LUMERIX::brdf
