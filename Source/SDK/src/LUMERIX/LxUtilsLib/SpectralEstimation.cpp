#include <LUMERIX/utils/SpectralEstimation.h>

#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/core/Error.h>

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>
#include <list>
#include <mutex>

namespace LUMERIX::utils {

namespace {

constexpr double kPseudoInverseTolerance = 1e-9;
constexpr double kMaxConditionNumber = 1e6;
constexpr double kFallbackWeight = 0.25;

DenseMatrix toDense(const wvf::resource::ReflectanceSpectra& table)
{
    return table.values.cast<double>();
}

} // namespace

double pseudoInverse(const DenseMatrix& a, double tolerance, DenseMatrix& result)
{
    const Eigen::Index r = a.rows();
    const Eigen::Index c = a.cols();
    if (r == 0 || c == 0 || !a.allFinite()) {
        // Nothing to invert, or input the decomposition cannot handle: keep the
        // shape and let the non-finite values show.
        result = DenseMatrix::Constant(c, r, r == 0 || c == 0 ? 0.0 : std::numeric_limits<double>::quiet_NaN());
        return std::numeric_limits<double>::quiet_NaN();
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::VectorXd& sigma = svd.singularValues();
    const double sigmaMax = sigma(0);
    const double threshold = static_cast<double>(std::max(r, c)) * tolerance * sigmaMax;
    Eigen::MatrixXd sigmaPlus = Eigen::MatrixXd::Zero(c, r);
    for (Eigen::Index i = 0; i < sigma.size(); ++i) {
        if (sigma(i) > threshold) {
            sigmaPlus(i, i) = 1.0 / sigma(i);
        }
    }
    result = svd.matrixV() * sigmaPlus * svd.matrixU().transpose();
    return sigma(0) / sigma(sigma.size() - 1);
}

double wienerEstimator(const DenseMatrix& c, const DenseMatrix& spectraAsColumns, double tolerance,
                       DenseMatrix& estimator)
{
    // R = X X^T, symmetric: a rank-K update fills one triangle (half the work
    // of a general product) and never fans out over threads for these sizes.
    const Eigen::Index n = spectraAsColumns.rows();
    Eigen::MatrixXd lower = Eigen::MatrixXd::Zero(n, n);
    lower.selfadjointView<Eigen::Lower>().rankUpdate(Eigen::MatrixXd(spectraAsColumns));
    const DenseMatrix correlation = lower.selfadjointView<Eigen::Lower>();
    const DenseMatrix rct = correlation * c.transpose();
    const DenseMatrix g = c * rct;
    DenseMatrix gInverse;
    const double condition = pseudoInverse(g, tolerance, gInverse);
    estimator = rct * gInverse;
    return condition;
}

namespace {

// The N x c estimator from responses to spectra on `sampling`: the pseudo-
// inverse of `c` without a prior, else the Wiener estimator (retried once
// with the built-in set of `kind` appended when ill-conditioned).
DenseMatrix computeTransferEstimator(const std::vector<float>& sampling, const DenseMatrix& c,
                                     const DenseMatrix& training, int kind)
{
    DenseMatrix q = training;
    if (training.rows() == 0) {
        if (kind == kTrainingNone) {
            DenseMatrix cPlus;
            pseudoInverse(c, kPseudoInverseTolerance, cPlus);
            return cPlus;
        }
        q = trainingSpectra(sampling, kind);
    }
    DenseMatrix w;
    const double condition = wienerEstimator(c, q.transpose(), kPseudoInverseTolerance, w);
    if (!(std::isfinite(condition) && condition <= kMaxConditionNumber)) {
        // Too few or too similar training spectra: widen the prior once with
        // the built-in set, weighted so that the caller's spectra still dominate.
        q = appendScaledRows(q, trainingSpectra(sampling, kind), kFallbackWeight);
        wienerEstimator(c, q.transpose(), kPseudoInverseTolerance, w);
    }
    return w;
}

// The estimators of the last few spectral sets. A scene read sets up the
// same colour systems (lights, environment, materials) again and again; the
// correlation of their training spectra on a fine sampling is the costly
// part, and it depends on nothing but these inputs, compared exactly.
class EstimatorCache {
public:
    DenseMatrix get(const std::vector<float>& sampling, const DenseMatrix& c, const DenseMatrix& training, int kind)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->matches(sampling, c, training, kind)) {
                    m_entries.splice(m_entries.begin(), m_entries, it);
                    return m_entries.front().estimator;
                }
            }
        }
        // Computed outside the lock: two threads asking for one new set both
        // compute it, which costs time but gives the same matrix.
        Entry entry{sampling, c, training, kind, computeTransferEstimator(sampling, c, training, kind)};
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_computed;
        m_entries.push_front(std::move(entry));
        if (m_entries.size() > kEntries)
            m_entries.pop_back();
        return m_entries.front().estimator;
    }

    std::size_t computed() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_computed;
    }

private:
    static constexpr std::size_t kEntries = 8;

    struct Entry {
        std::vector<float> sampling;
        DenseMatrix c;
        DenseMatrix training;
        int kind;
        DenseMatrix estimator;

        // Exact comparison: NaN never matches, so such sets are computed
        // every time, as before.
        bool matches(const std::vector<float>& s, const DenseMatrix& cc, const DenseMatrix& t, int k) const
        {
            return k == kind && s == sampling && sameMatrix(cc, c) && sameMatrix(t, training);
        }
        static bool sameMatrix(const DenseMatrix& a, const DenseMatrix& b)
        {
            return a.rows() == b.rows() && a.cols() == b.cols() && (a.size() == 0 || a == b);
        }
    };

    mutable std::mutex m_mutex;
    std::list<Entry> m_entries;
    std::size_t m_computed = 0;
};

EstimatorCache& estimatorCache()
{
    static EstimatorCache cache;
    return cache;
}

DenseMatrix transferEstimator(const std::vector<float>& sampling, const DenseMatrix& c, const DenseMatrix& training,
                              int kind)
{
    return estimatorCache().get(sampling, c, training, kind);
}

} // namespace

std::size_t computedTransferEstimators()
{
    return estimatorCache().computed();
}

DenseMatrix computeTransferMatrix(const std::vector<float>& sampling, const DenseMatrix& c,
                                  const DenseMatrix& training, const DenseMatrix& outputs, int kind)
{
    return (outputs * transferEstimator(sampling, c, training, kind)).transpose();
}

DenseMatrix computeReconstructionMatrix(const std::vector<float>& sampling, const DenseMatrix& c,
                                        const DenseMatrix& training, int kind)
{
    // The outputs are the spectra themselves: the estimator as it is, with no
    // N x N identity made and multiplied (the bulk of the work for a light's
    // colour system); the same values, since every other term of the product
    // is a zero. Only an estimator with a non-finite entry still goes through
    // the product, whose zero terms spread that entry over its column as NaN.
    const DenseMatrix w = transferEstimator(sampling, c, training, kind);
    if (w.allFinite())
        return w.transpose();
    const Eigen::Index n = static_cast<Eigen::Index>(sampling.size());
    return (DenseMatrix::Identity(n, n) * w).transpose();
}

DenseMatrix computeResponseToXYZMatrix(const std::vector<float>& sampling, const DenseMatrix& c,
                                       const DenseMatrix& training, int kind)
{
    // A fixed fine sampling that covers the visible range, so that the result
    // does not depend on how coarsely the caller's data are sampled.
    const std::vector<float> target = wavelengthRange(380.0f, 730.0f, 2.0f);
    const Eigen::Index n = static_cast<Eigen::Index>(target.size());

    const SpectralResampler resampler(sampling, target);
    const auto resampleRows = [&](const DenseMatrix& m) {
        DenseMatrix out(m.rows(), n);
        std::vector<float> source(static_cast<std::size_t>(m.cols()));
        std::vector<float> resampled(target.size());
        for (Eigen::Index i = 0; i < m.rows(); ++i) {
            for (Eigen::Index j = 0; j < m.cols(); ++j) {
                source[static_cast<std::size_t>(j)] = static_cast<float>(m(i, j));
            }
            resampler.apply(source.data(), resampled.data());
            for (Eigen::Index j = 0; j < n; ++j) {
                out(i, j) = resampled[static_cast<std::size_t>(j)];
            }
        }
        return out;
    };
    const DenseMatrix cResampled = resampleRows(c);
    const DenseMatrix trainingResampled = resampleRows(training);

    wvf::resource::ReflectanceSpectra observer;
    cieObserverTable[wvf::resource::CIE1931_2Degree](observer);
    const DenseMatrix outputs = toDense(resampleSpectra(observer, target));
    return computeTransferMatrix(target, cResampled, trainingResampled, outputs, kind);
}

DenseMatrix scaleColumnsByMeanRow(const DenseMatrix& m, const DenseMatrix& y)
{
    const Eigen::RowVectorXd meanRow = y.colwise().sum() * (1.0 / static_cast<double>(y.rows()));
    DenseMatrix out = m;
    for (Eigen::Index r = 0; r < out.rows(); ++r) {
        out.row(r) = out.row(r).cwiseProduct(meanRow);
    }
    return out;
}

DenseMatrix trainingSpectra(const std::vector<float>& sampling, int kind)
{
    const Eigen::Index n = static_cast<Eigen::Index>(sampling.size());
    const auto lights = [&](std::initializer_list<int> columns) {
        DenseMatrix out(static_cast<Eigen::Index>(columns.size()), n);
        Eigen::Index row = 0;
        for (int column : columns) {
            Spectrum spectrum;
            builtInSpectrum(column, spectrum);
            const Spectrum resampled = spectrum.resampled(sampling);
            for (Eigen::Index j = 0; j < n; ++j) {
                out(row, j) = resampled.values[static_cast<std::size_t>(j)];
            }
            ++row;
        }
        return out;
    };
    const auto reflectances = [&] {
        wvf::resource::ReflectanceSpectra table;
        builtInReflectanceSpectra(table);
        return toDense(resampleSpectra(table, sampling));
    };
    switch (kind) {
    case kTrainingReflectances:
        return reflectances();
    case kTrainingLights:
        return lights({1, 2, 0});
    case kTrainingLightsAndLamps:
        return lights({1, 2, 0, 5, 7});
    case kTrainingReflectedLights:
        return rowProducts(reflectances(), lights({1, 2, 0}));
    case kTrainingReflectedLightsAndLamps:
        return rowProducts(reflectances(), lights({1, 2, 0, 5, 7}));
    default:
        return DenseMatrix();
    }
}

DenseMatrix rowProducts(const DenseMatrix& a, const DenseMatrix& b)
{
    DenseMatrix out(a.rows() * b.rows(), a.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i) {
        for (Eigen::Index j = 0; j < b.rows(); ++j) {
            out.row(i * b.rows() + j) = a.row(i).cwiseProduct(b.row(j));
        }
    }
    return out;
}

DenseMatrix appendScaledRows(const DenseMatrix& a, const DenseMatrix& b, double weight)
{
    if (b.rows() == 0) {
        return a;
    }
    const double rowsA = static_cast<double>(a.rows());
    const double rowsB = static_cast<double>(b.rows());
    const double meanA = a.size() > 0 ? a.mean() : 0.0;
    const double scale = weight * meanA / b.mean() * rowsA / rowsB;
    DenseMatrix out(a.rows() + b.rows(), b.cols());
    out.topRows(a.rows()) = a;
    out.bottomRows(b.rows()) = b * scale;
    return out;
}

std::array<float, 9> toColorMatrix3(const Eigen::MatrixXd& M)
{
    if (M.rows() != 3 || M.cols() != 3) {
        LX_THROW_RUNTIME_ERROR("Wrong color matrix size");
    }
    const double mean = M.sum() / 9.0;
    // A matrix whose elements cancel has no scale to normalise; dividing by
    // its sum would fill the colour matrix with infinities or NaN.
    if (!(mean != 0.0) || !std::isfinite(mean)) {
        LX_THROW_RUNTIME_ERROR("Color matrix cannot be normalized: its elements sum to 0 or are not finite");
    }
    std::array<float, 9> out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double v = M(r, c) * 0.333333 / mean;
            if (!std::isfinite(v)) {
                LX_THROW_RUNTIME_ERROR("Color matrix cannot be normalized: its elements sum to 0 or are not finite");
            }
            out[static_cast<std::size_t>(r * 3 + c)] = static_cast<float>(v);
        }
    }
    return out;
}

} // namespace LUMERIX::utils
