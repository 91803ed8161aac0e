#include <LUMERIX/utils/MatrixFactorization.h>

#include <LUMERIX/utils/core/ParallelFor.h>

#include <boost/numeric/ublas/matrix.hpp>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cmath>

namespace LUMERIX::utils {

namespace {

// ran2 constants (Numerical Recipes, 2nd edition).
constexpr std::int64_t kM1 = 2147483563;
constexpr std::int64_t kM2 = 2147483399;
constexpr std::int64_t kA1 = 40014;
constexpr std::int64_t kA2 = 40692;
constexpr std::int64_t kQ1 = 53668;
constexpr std::int64_t kQ2 = 52774;
constexpr std::int64_t kR1 = 12211;
constexpr std::int64_t kR2 = 3791;
constexpr int kTableSize = 32;
constexpr std::int64_t kDiv = 1 + (kM1 - 1) / kTableSize;
constexpr double kScale = 1.0 / 2147483563.0;
constexpr double kLargest = 0.9999999999999998;

// One step of a multiplicative congruential generator by Schrage's method.
inline void step(std::int64_t& s, std::int64_t a, std::int64_t q, std::int64_t r, std::int64_t m) noexcept
{
    const std::int64_t k = s / q;
    s = a * (s - k * q) - k * r;
    if (s < 0)
        s += m;
}

// The element-wise steps: some 64k elements per thread at least, a few
// threads (they are bound by memory).
detail::LoopSplit elementSplit()
{
    detail::LoopSplit split;
    split.minItemsPerThread = std::ptrdiff_t(1) << 16;
    split.maxThreads = detail::kMemoryBoundThreads;
    return split;
}

// OpenBLAS runs a thread pool of its own, as large as the machine, that knows
// nothing of the calling thread's ThreadBudget, and its threads compete with
// the SDK's loops (a factorisation on a budget of one would still fill the
// machine). It is held at one thread, once, before its first product; the
// factorisations are spread over threads by parallelFor instead, which keeps
// to the budget. The setting is process-wide: nothing else in the process
// multiplies matrices through OpenBLAS.
void holdBlasToOneThread() noexcept
{
    static const bool held = [] {
        openblas_set_num_threads(1);
        return true;
    }();
    (void)held;
}

void gemm(CBLAS_TRANSPOSE ta, CBLAS_TRANSPOSE tb, int rows, int cols, int inner, const float* a, int lda,
          const float* b, int ldb, float* c, int ldc)
{
    holdBlasToOneThread();
    cblas_sgemm(CblasRowMajor, ta, tb, rows, cols, inner, 1.0f, a, lda, b, ldb, 0.0f, c, ldc);
}

// x <- x * num / den element by element; where the quotient is undefined
// (den not positive) or the product is not a finite float, x stays as it is.
// A zero denominator only arises where the factor entry itself has no
// influence on W . H, so keeping it loses nothing.
void multiplicativeUpdate(float* x, const float* num, const float* den, std::size_t count)
{
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(count), elementSplit(),
                        [=](std::ptrdiff_t first, std::ptrdiff_t last) {
                            for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i) {
                                if (!(den[i] > 0.0f))
                                    continue;
                                const double updated = static_cast<double>(x[i]) * static_cast<double>(num[i]) /
                                                       static_cast<double>(den[i]);
                                if (std::isfinite(updated) && updated <= static_cast<double>(FLT_MAX))
                                    x[i] = static_cast<float>(updated);
                            }
                        });
}

// y <- y .* w element by element.
void weigh(float* y, const float* w, std::size_t count)
{
    detail::parallelFor(0, static_cast<std::ptrdiff_t>(count), elementSplit(),
                        [=](std::ptrdiff_t first, std::ptrdiff_t last) {
                            for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i)
                                y[i] *= w[i];
                        });
}

double weightedError(const float* v0, const float* a, const float* weights, std::size_t count) noexcept
{
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double w = weights ? static_cast<double>(weights[i]) : 1.0;
        const double d = w * (static_cast<double>(v0[i]) - static_cast<double>(a[i]));
        sum += d * d;
    }
    return 0.5 * sum;
}

} // namespace

double nmfRandom(NmfRandomState& state) noexcept
{
    if (state.first <= 0) {
        state.first = state.first < 0 ? -state.first : 1;   // -0 and any value below 1 become 1
        state.second = state.first;
        for (int j = kTableSize + 7; j >= 0; --j) {
            step(state.first, kA1, kQ1, kR1, kM1);
            if (j < kTableSize)
                state.table[j] = state.first;
        }
        state.last = state.table[0];
    }
    step(state.first, kA1, kQ1, kR1, kM1);
    step(state.second, kA2, kQ2, kR2, kM2);
    const int j = static_cast<int>(state.last / kDiv);
    state.last = state.table[j] - state.second;
    state.table[j] = state.first;
    if (state.last < 1)
        state.last += kM1 - 1;
    const double value = kScale * static_cast<double>(state.last);
    return value > kLargest ? kLargest : value;
}

float factorizeNMF(float* V, const float* weights, int m, int n, float* W, float* H, int k, float* A,
                   int minIterations, int maxIterations, bool initW, bool initH, const NmfCallback& callback,
                   std::vector<double>* timeLog, std::vector<double>* errorLog)
{
    if (m <= 0 || n <= 0 || k <= 0)
        return 0.0f;
    const std::size_t mn = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    const std::size_t mk = static_cast<std::size_t>(m) * static_cast<std::size_t>(k);
    const std::size_t kn = static_cast<std::size_t>(k) * static_cast<std::size_t>(n);

    NmfRandomState random;
    auto draw = [&random]() {
        // The smallest double step keeps a start value away from exact zero,
        // from which a multiplicative update could never move.
        const float f = static_cast<float>(nmfRandom(random));
        return static_cast<float>(static_cast<double>(f) + 2.220446049250313e-16);
    };
    if (initW)
        for (std::size_t i = 0; i < mk; ++i)
            W[i] = draw();
    if (initH)
        for (std::size_t i = 0; i < kn; ++i)
            H[i] = draw();

    const std::vector<float> v0(V, V + mn);
    gemm(CblasNoTrans, CblasNoTrans, m, n, k, W, k, H, n, A, n);
    double initialError = 0.0;
    for (std::size_t i = 0; i < mn; ++i) {
        const double w = weights ? static_cast<double>(weights[i]) : 1.0;
        const double d = static_cast<double>(V[i]) - static_cast<double>(A[i]);
        initialError += w * d * d;
    }
    if (errorLog)
        errorLog->push_back(initialError);
    if (timeLog)
        timeLog->push_back(0.0);
    if (weights) {
        weigh(V, weights, mn);
        weigh(A, weights, mn);
    }

    std::vector<float> numW(mk), denW(mk), numH(kn), denH(kn);
    std::vector<double> columnSums(static_cast<std::size_t>(k));
    double previousError = initialError;
    float result = static_cast<float>(initialError);
    double elapsed = 0.0;
    auto clockStart = std::chrono::steady_clock::now();

    for (int i = 0; maxIterations == 0 || i < maxIterations; ++i) {
        // W <- W .* (V H^T) ./ (A H^T)
        gemm(CblasNoTrans, CblasTrans, m, k, n, V, n, H, n, numW.data(), k);
        gemm(CblasNoTrans, CblasTrans, m, k, n, A, n, H, n, denW.data(), k);
        multiplicativeUpdate(W, numW.data(), denW.data(), mk);

        std::fill(columnSums.begin(), columnSums.end(), 0.0);
        for (std::size_t r = 0; r < static_cast<std::size_t>(m); ++r)
            for (std::size_t c = 0; c < static_cast<std::size_t>(k); ++c)
                columnSums[c] += W[r * static_cast<std::size_t>(k) + c];
        for (std::size_t c = 0; c < static_cast<std::size_t>(k); ++c) {
            const double sum = columnSums[c];
            if (!(sum > 0.0) || !std::isfinite(sum))
                continue;   // an all-zero column stays zero instead of becoming NaN
            for (std::size_t r = 0; r < static_cast<std::size_t>(m); ++r) {
                float& w = W[r * static_cast<std::size_t>(k) + c];
                w = static_cast<float>(w / sum);
            }
        }

        // H <- H .* (W^T V) ./ (W^T A), with the A of the previous iteration.
        gemm(CblasTrans, CblasNoTrans, k, n, m, W, k, V, n, numH.data(), n);
        gemm(CblasTrans, CblasNoTrans, k, n, m, W, k, A, n, denH.data(), n);
        multiplicativeUpdate(H, numH.data(), denH.data(), kn);

        gemm(CblasNoTrans, CblasNoTrans, m, n, k, W, k, H, n, A, n);
        if (callback)
            callback(i, W, H, m, n, k);

        if (i % 100 == 0) {
            const auto now = std::chrono::steady_clock::now();
            elapsed += static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now - clockStart).count()) / 1000.0;
            if (timeLog)
                timeLog->push_back(elapsed);
            const double error = weightedError(v0.data(), A, weights, mn);
            if (errorLog)
                errorLog->push_back(error);
            if (i > minIterations && (previousError < error || previousError - error < 0.001)) {
                result = static_cast<float>(error);
                break;
            }
            result = static_cast<float>(error);
            previousError = error;
            clockStart = std::chrono::steady_clock::now();
        }
        if (weights)
            weigh(A, weights, mn);
    }
    gemm(CblasNoTrans, CblasNoTrans, m, n, k, W, k, H, n, A, n);
    return result;
}

std::pair<boost::numeric::ublas::matrix<float>, boost::numeric::ublas::matrix<float>>
factorizeMatrix(const boost::numeric::ublas::matrix<float>& V, int k)
{
    using Matrix = boost::numeric::ublas::matrix<float>;
    const int m = static_cast<int>(V.size1());
    const int n = static_cast<int>(V.size2());
    const std::size_t kk = static_cast<std::size_t>(std::max(k, 0));
    Matrix W(V.size1(), kk, 0.0f);
    Matrix H(kk, V.size2(), 0.0f);
    std::vector<float> v(V.data().begin(), V.data().end());
    std::vector<float> work(v.size());
    factorizeNMF(v.data(), nullptr, m, n, W.data().begin(), H.data().begin(), k, work.data(), 10, 3000, true, true,
                 NmfCallback(), nullptr, nullptr);
    return {std::move(W), std::move(H)};
}

} // namespace LUMERIX::utils
