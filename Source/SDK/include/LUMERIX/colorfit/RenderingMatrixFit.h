#pragma once
// Rendering matrices: how the renderer combines a material's and a light's
// three channel responses into each of its output channels without spectra.
//
// For output channel d the rendered value is the bilinear form u^T M_d v of
// the material's responses u and the light's responses v. fitRenderingMatrix
// chooses the three 3 x 3 matrices M_d so that reflectance-times-light
// training spectra come out right in CIELAB: it minimises the sum of CIE 1994
// colour differences over the training pairs, channel by channel, with the
// SDK's derivative-free quasi-Newton minimiser, starting from the matrix the
// Wiener reconstructions of material and light imply.
//
// Lives in its own library (LxColorFit) because it needs both the SDK
// utilities and the minimisers, and the minimisers build on the utilities.

#include <LUMERIX/minimizer/NonlinearMinimizer.h>
#include <LUMERIX/utils/SpectralEstimation.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace LUMERIX::utils {

// Residual i is the colour difference, for training pair i, between the
// colour predicted with the current matrix for channel `channel` (the other
// channels taken from the renderer's own responses) and the target colour.
// Keeps references to U, L, A and P: the caller keeps them alive while the
// cost function lives.
class RenderingMatrixCostFn final : public minimizer::NonlinearCostFunction<double> {
public:
    // U: material responses (K x 3), L: target CIELAB (K x 3), A: renderer
    // responses (K x 3), P: responses to XYZ (3 x 3), V: light responses (K x 3).
    RenderingMatrixCostFn(std::size_t channel, const DenseMatrix& u, const DenseMatrix& l, const DenseMatrix& a,
                          const DenseMatrix& p, const DenseMatrix& v);

    // The nine elements of M, row by row.
    void setParameters(const double* parameters) override;
    std::int64_t numResiduals() const override;
    bool hasGradient() const override { return false; }
    void prepare() override {}
    void residuals(double* out, int stride) override;
    void residual(std::int64_t index, double* out) override;

private:
    std::size_t m_channel;
    const DenseMatrix& m_materialResponses;
    const DenseMatrix& m_targetLab;
    const DenseMatrix& m_rendererResponses;
    const DenseMatrix& m_responseToXyz;
    std::vector<std::array<double, 3>> m_lightRows;
    std::vector<std::array<double, 3>> m_materialRows;
    std::array<double, 9> m_matrix{};
};

// Fits the matrix of channel d from the start matrix `start` (3 x 3): L1 norm
// of the residuals, quasi-Newton, tolerance 1e-7, at most 100 iterations.
// Returns `start` when the fit cannot give finite numbers (degenerate input).
DenseMatrix fitRenderingMatrixChannel(const DenseMatrix& start, std::size_t channel, const DenseMatrix& u,
                                      const DenseMatrix& v, const DenseMatrix& a, const DenseMatrix& l,
                                      const DenseMatrix& p);

// Fills `out` with one 3 x 3 rendering matrix per row of the renderer's
// sensitivities `ca`, scaled so that the matrices' element sums average to 1.
// `sampling` holds the N wavelengths of every sensitivity (3 x N) and training
// set (rows x N; may be empty, then built-in spectra are used).
// The output channels are fitted in parallel (OpenMP). Never hands out
// non-finite numbers: a channel whose fit and start matrix both fail gets the
// matrix that multiplies the material's and the light's response of that
// channel.
void fitRenderingMatrix(const std::vector<float>& sampling, const DenseMatrix& cm, const DenseMatrix& tm,
                        const DenseMatrix& cl, const DenseMatrix& tl, const DenseMatrix& ca,
                        std::vector<DenseMatrix>& out);

} // namespace LUMERIX::utils
