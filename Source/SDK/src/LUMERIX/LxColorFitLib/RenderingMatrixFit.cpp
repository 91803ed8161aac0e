#include <LUMERIX/colorfit/RenderingMatrixFit.h>

#include <LUMERIX/utils/ColorDifference.h>

#include <LUMERIX/utils/core/ParallelFor.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace LUMERIX::utils {

namespace {

constexpr double kTolerance = 1e-7;
constexpr int kMaxIterations = 100;
constexpr int kNumParameters = 9;
// The weight of the built-in spectra that pad a small training set; the
// single-precision 0.1 on purpose, as stored rendering set-ups were fitted so.
constexpr double kPaddingWeight = static_cast<double>(0.1f);

bool allFinite(const DenseMatrix& m)
{
    return m.allFinite();
}

// The matrix that makes channel d the plain product of the material's and the
// light's response in that channel.
DenseMatrix channelProductMatrix(std::size_t channel)
{
    DenseMatrix m = DenseMatrix::Zero(3, 3);
    m(static_cast<Eigen::Index>(channel), static_cast<Eigen::Index>(channel)) = 1.0;
    return m;
}

std::vector<std::array<double, 3>> rowsOf(const DenseMatrix& m)
{
    std::vector<std::array<double, 3>> rows(static_cast<std::size_t>(m.rows()));
    for (Eigen::Index i = 0; i < m.rows(); ++i) {
        rows[static_cast<std::size_t>(i)] = {m(i, 0), m(i, 1), m(i, 2)};
    }
    return rows;
}

} // namespace

RenderingMatrixCostFn::RenderingMatrixCostFn(std::size_t channel, const DenseMatrix& u, const DenseMatrix& l,
                                             const DenseMatrix& a, const DenseMatrix& p, const DenseMatrix& v)
    : m_channel(channel),
      m_materialResponses(u),
      m_targetLab(l),
      m_rendererResponses(a),
      m_responseToXyz(p),
      m_lightRows(rowsOf(v)),
      m_materialRows(rowsOf(u))
{
}

void RenderingMatrixCostFn::setParameters(const double* parameters)
{
    for (int k = 0; k < kNumParameters; ++k) {
        m_matrix[static_cast<std::size_t>(k)] = parameters[k];
    }
}

std::int64_t RenderingMatrixCostFn::numResiduals() const
{
    return static_cast<std::int64_t>(m_materialResponses.rows());
}

void RenderingMatrixCostFn::residuals(double* out, int stride)
{
    const std::int64_t n = numResiduals();
    for (std::int64_t i = 0; i < n; ++i) {
        residual(i, out + i * stride);
    }
}

void RenderingMatrixCostFn::residual(std::int64_t index, double* out)
{
    const std::size_t i = static_cast<std::size_t>(index);
    const std::array<double, 3>& u = m_materialRows[i];
    const std::array<double, 3>& v = m_lightRows[i];
    // p = u^T M v
    double predicted = 0.0;
    for (int r = 0; r < 3; ++r) {
        const double mv = m_matrix[r * 3 + 0] * v[0] + m_matrix[r * 3 + 1] * v[1] + m_matrix[r * 3 + 2] * v[2];
        predicted += u[static_cast<std::size_t>(r)] * mv;
    }
    // The renderer's responses with channel d replaced by the prediction,
    // taken to XYZ and CIELAB (white (1, 1, 1), as the targets).
    const Eigen::Index row = static_cast<Eigen::Index>(index);
    double x[3] = {m_rendererResponses(row, 0), m_rendererResponses(row, 1), m_rendererResponses(row, 2)};
    x[m_channel] = predicted;
    std::array<double, 3> xyz{};
    for (int j = 0; j < 3; ++j) {
        xyz[static_cast<std::size_t>(j)] =
            x[0] * m_responseToXyz(0, j) + x[1] * m_responseToXyz(1, j) + x[2] * m_responseToXyz(2, j);
    }
    const Lab lab = xyzToLab(xyz, {1.0, 1.0, 1.0});
    const Lab target{m_targetLab(row, 0), m_targetLab(row, 1), m_targetLab(row, 2)};
    *out = deltaE94(lab, target);
}

DenseMatrix fitRenderingMatrixChannel(const DenseMatrix& start, std::size_t channel, const DenseMatrix& u,
                                      const DenseMatrix& v, const DenseMatrix& a, const DenseMatrix& l,
                                      const DenseMatrix& p)
{
    // Non-finite input would only give a non-finite fit.
    if (!allFinite(start) || !allFinite(u) || !allFinite(v) || !allFinite(a) || !allFinite(l) || !allFinite(p)) {
        return start;
    }
    RenderingMatrixCostFn cost(channel, u, l, a, p, v);
    const std::unique_ptr<minimizer::NonlinearMinimizer<double>> minimizer = minimizer::createMinimizer<double>(
        1, &cost, kNumParameters, 1, false, nullptr, minimizer::MinimizerType::QuasiNewton);
    std::array<double, 9> parameters{};
    for (int k = 0; k < kNumParameters; ++k) {
        parameters[static_cast<std::size_t>(k)] = start(k / 3, k % 3);
    }
    minimizer->minimize(parameters.data(), nullptr, nullptr, kTolerance, kMaxIterations);

    DenseMatrix fitted(3, 3);
    for (int k = 0; k < kNumParameters; ++k) {
        fitted(k / 3, k % 3) = parameters[static_cast<std::size_t>(k)];
    }
    return allFinite(fitted) ? fitted : start;
}

void fitRenderingMatrix(const std::vector<float>& sampling, const DenseMatrix& cm, const DenseMatrix& tm,
                        const DenseMatrix& cl, const DenseMatrix& tl, const DenseMatrix& ca,
                        std::vector<DenseMatrix>& out)
{
    // Sensitivities normalised to an element sum of 3, so the matrices do not
    // depend on the scale in which the sensitivities were measured.
    const DenseMatrix cmScaled = cm * (3.0 / cm.sum());
    const DenseMatrix clScaled = cl * (3.0 / cl.sum());

    const DenseMatrix materialReconstruction =
        computeReconstructionMatrix(sampling, cmScaled, tm, kTrainingReflectances);
    const DenseMatrix lightReconstruction = computeReconstructionMatrix(sampling, clScaled, tl, kTrainingLights);

    // Training reflectances G and lights F; a few pairs are padded with the
    // built-in sets so that the nine parameters stay determined.
    DenseMatrix reflectances;
    if (tm.rows() == 0) {
        reflectances = trainingSpectra(sampling, kTrainingReflectances);
    } else if (tm.rows() > 2) {
        reflectances = tm;
    } else {
        reflectances = appendScaledRows(tm, trainingSpectra(sampling, kTrainingReflectances), kPaddingWeight);
    }
    DenseMatrix lights = tl.rows() > 0 ? tl : trainingSpectra(sampling, kTrainingLights);
    if (reflectances.rows() * lights.rows() < kNumParameters) {
        lights = appendScaledRows(lights, trainingSpectra(sampling, kTrainingLights), kPaddingWeight);
    }

    // Pair k = i * rows(F) + j of reflectance i and light j.
    const Eigen::Index pairs = reflectances.rows() * lights.rows();
    const DenseMatrix colourSignals = rowProducts(reflectances, lights);
    DenseMatrix pairReflectances(pairs, reflectances.cols());
    DenseMatrix pairLights(pairs, lights.cols());
    for (Eigen::Index i = 0; i < reflectances.rows(); ++i) {
        for (Eigen::Index j = 0; j < lights.rows(); ++j) {
            pairReflectances.row(i * lights.rows() + j) = reflectances.row(i);
            pairLights.row(i * lights.rows() + j) = lights.row(j);
        }
    }

    const DenseMatrix responseToXyz =
        computeResponseToXYZMatrix(sampling, ca, colourSignals, kTrainingReflectedLights);
    const DenseMatrix rendererResponses = colourSignals * ca.transpose();
    const DenseMatrix xyz = rendererResponses * responseToXyz;
    DenseMatrix targetLab(pairs, 3);
    for (Eigen::Index k = 0; k < pairs; ++k) {
        const Lab lab = xyzToLab({xyz(k, 0), xyz(k, 1), xyz(k, 2)}, {1.0, 1.0, 1.0});
        targetLab.row(k) << lab[0], lab[1], lab[2];
    }
    const DenseMatrix materialResponses = pairReflectances * cmScaled.transpose();
    const DenseMatrix lightResponses = pairLights * clScaled.transpose();

    const int channels = static_cast<int>(ca.rows());
    out.assign(static_cast<std::size_t>(channels), DenseMatrix());
    if (channels == 0) {
        return;
    }
    // One channel per item, shared out statically, one thread per channel at
    // most; the first exception of any channel is rethrown here.
    detail::parallelFor(0, channels, detail::LoopSplit(), [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t d = first; d < last; ++d) {
            const DenseMatrix start = materialReconstruction * ca.row(d).asDiagonal() * lightReconstruction.transpose();
            DenseMatrix fitted = fitRenderingMatrixChannel(start, static_cast<std::size_t>(d), materialResponses,
                                                           lightResponses, rendererResponses, targetLab, responseToXyz);
            out[static_cast<std::size_t>(d)] =
                allFinite(fitted) ? std::move(fitted) : channelProductMatrix(static_cast<std::size_t>(d));
        }
    });

    // Scale so that the element sums of the matrices average to 1.
    double meanOfMeans = 0.0;
    for (const DenseMatrix& m : out) {
        meanOfMeans += m.mean();
    }
    meanOfMeans /= static_cast<double>(out.size());
    const double scale = 1.0 / (static_cast<double>(out.front().size()) * meanOfMeans);
    if (std::isfinite(scale)) {
        for (DenseMatrix& m : out) {
            m *= scale;
        }
    }
}

} // namespace LUMERIX::utils
