/*
 * Tests the non-negative factorisation V = W . H at two levels: factorizeMatrix, which returns
 * both factors, and factorizeNMF, which fills caller-owned row-major buffers and reports progress
 * through a callback and logs. Inputs come from seeded generators or constants, so runs repeat
 * exactly. The small helpers measure the error of a product and the properties expected of the
 * factors. The random generator is tested on its own, through the state object that its caller
 * passes in.
 */
#include <LUMERIX/utils/MatrixFactorization.h>

#include <boost/numeric/ublas/matrix.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

using LUMERIX::utils::factorizeMatrix;
using LUMERIX::utils::factorizeNMF;
using LUMERIX::utils::nmfRandom;
using LUMERIX::utils::NmfRandomState;
using Matrix = boost::numeric::ublas::matrix<float>;

namespace {

Matrix randomPositive(std::size_t rows, std::size_t cols, unsigned seed)
{
    std::mt19937 gen(seed);
    // The lower bound of 0.1 keeps entries away from zero, so products of such matrices are
    // positive too and can serve as divisors in relative errors.
    std::uniform_real_distribution<float> u(0.1f, 1.0f);
    Matrix m(rows, cols);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j)
            m(i, j) = u(gen);
    return m;
}

// Root of the squared error over the squared size of V, so 0.02 means 2 percent whatever the scale
// of V. V must have a nonzero entry, or the division has no meaning.
double relativeError(const Matrix& V, const Matrix& W, const Matrix& H)
{
    const Matrix WH = boost::numeric::ublas::prod(W, H);
    double num = 0, den = 0;
    for (std::size_t i = 0; i < V.size1(); ++i)
        for (std::size_t j = 0; j < V.size2(); ++j) {
            num += (V(i, j) - WH(i, j)) * (V(i, j) - WH(i, j));
            den += V(i, j) * V(i, j);
        }
    return std::sqrt(num / den);
}

// Scaling a column of W by s and the matching row of H by 1/s leaves the product unchanged. Column
// sums of 1 pin down that free scale.
void expectColumnsSumToOne(const Matrix& W)
{
    for (std::size_t c = 0; c < W.size2(); ++c) {
        double sum = 0;
        for (std::size_t r = 0; r < W.size1(); ++r)
            sum += W(r, c);
        EXPECT_NEAR(sum, 1.0, 1e-5) << "column " << c;
    }
}

bool allFiniteNonNegative(const Matrix& m)
{
    for (float x : m.data())
        if (!std::isfinite(x) || x < 0.0f)
            return false;
    return true;
}

} // namespace

TEST(MatrixFactorization, RandomGeneratorIsUniformAndRestartsFromAFreshState)
{
    NmfRandomState a, b;
    double sum = 0, sumSq = 0;
    double lo = 1, hi = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double x = nmfRandom(a);
        // Two separate states advance in step, so equal draws show that the sequence follows from
        // the state passed in and not from a shared one.
        EXPECT_EQ(x, nmfRandom(b));
        sum += x;
        sumSq += x * x;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        // Leaves after the first failure, which would otherwise be repeated up to 200000 times.
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GT(lo, 0.0);
    EXPECT_LT(hi, 1.0);
    // Mean 1/2 and variance 1/12 of the uniform distribution, within 5 sigma.
    EXPECT_NEAR(sum / n, 0.5, 5 * std::sqrt(1.0 / 12 / n));
    EXPECT_NEAR(sumSq / n - (sum / n) * (sum / n), 1.0 / 12, 5e-3);

    // A fresh state (0) and a state of -1 both start from seed 1.
    NmfRandomState zero, minusOne, minusTwo;
    minusOne.first = -1;
    minusTwo.first = -2;
    const double z = nmfRandom(zero);
    EXPECT_EQ(z, nmfRandom(minusOne));
    EXPECT_NE(z, nmfRandom(minusTwo));
}

TEST(MatrixFactorization, RecoversAnExactlyLowRankPositiveMatrix)
{
    struct Case {
        const char* name;
        std::size_t m, n;
        int rank;
    };
    const Case cases[] = {{"rank 1", 12, 9, 1}, {"rank 3", 24, 30, 3}, {"rank 4, wide", 8, 60, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Multiplying an m x rank by a rank x n positive matrix gives a V that has an exact
        // non-negative factorisation of that rank, so a small error is attainable. The seeds
        // differ to keep the two factors unrelated.
        const Matrix V = boost::numeric::ublas::prod(randomPositive(c.m, static_cast<std::size_t>(c.rank), 1),
                                                     randomPositive(static_cast<std::size_t>(c.rank), c.n, 2));
        const auto [W, H] = factorizeMatrix(V, c.rank);
        ASSERT_EQ(W.size1(), c.m);
        ASSERT_EQ(W.size2(), static_cast<std::size_t>(c.rank));
        ASSERT_EQ(H.size1(), static_cast<std::size_t>(c.rank));
        ASSERT_EQ(H.size2(), c.n);
        EXPECT_TRUE(allFiniteNonNegative(W));
        EXPECT_TRUE(allFiniteNonNegative(H));
        expectColumnsSumToOne(W);
        EXPECT_LT(relativeError(V, W, H), 0.02);
    }
}

TEST(MatrixFactorization, ZeroRowsColumnsAndMatricesKeepTheFactorsFinite)
{
    struct Case {
        const char* name;
        Matrix V;
        int k;
    };
    Matrix withZeros = randomPositive(10, 8, 5);
    for (std::size_t j = 0; j < 8; ++j)
        withZeros(3, j) = 0.0f;
    for (std::size_t i = 0; i < 10; ++i)
        withZeros(i, 6) = 0.0f;
    const Case cases[] = {
        {"zero row and column", withZeros, 3},
        {"all zero", Matrix(6, 5, 0.0f), 2},
        {"more components than entries", randomPositive(2, 2, 6), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [W, H] = factorizeMatrix(c.V, c.k);
        EXPECT_TRUE(allFiniteNonNegative(W));
        EXPECT_TRUE(allFiniteNonNegative(H));
    }
    // The zero row and column are reproduced.
    const auto [W, H] = factorizeMatrix(withZeros, 3);
    // The factors are non-negative, so terms in the product cannot cancel: a near-zero entry means
    // that its terms are near zero one by one.
    const Matrix WH = boost::numeric::ublas::prod(W, H);
    for (std::size_t j = 0; j < 8; ++j)
        EXPECT_NEAR(WH(3, j), 0.0f, 1e-6f);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_NEAR(WH(i, 6), 0.0f, 1e-6f);
}

TEST(MatrixFactorization, SameInputGivesTheSameFactorsAlsoOnSeveralThreads)
{
    const Matrix V = randomPositive(30, 40, 8);
    const auto reference = factorizeMatrix(V, 4);
    const auto again = factorizeMatrix(V, 4);
    EXPECT_TRUE(std::equal(reference.first.data().begin(), reference.first.data().end(), again.first.data().begin()));
    EXPECT_TRUE(std::equal(reference.second.data().begin(), reference.second.data().end(), again.second.data().begin()));

    // Sized before the threads start and not resized afterwards, so the references captured by the
    // threads stay valid. Each thread writes its own element and only reads V; the joins must come
    // before the results are compared.
    std::vector<std::pair<Matrix, Matrix>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&r, &V] { r = factorizeMatrix(V, 4); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results) {
        EXPECT_TRUE(std::equal(reference.first.data().begin(), reference.first.data().end(), r.first.data().begin()));
        EXPECT_TRUE(std::equal(reference.second.data().begin(), reference.second.data().end(), r.second.data().begin()));
    }
}

TEST(MatrixFactorization, IterationLimitsChecksAndLogs)
{
    struct Case {
        const char* name;
        Matrix V;
        int minIterations, maxIterations;
        int expectedIterations;
    };
    // A small constant matrix converges at once (its error is far below the
    // 0.001 step that counts as progress): the first check that may stop is
    // the one at iteration 100 (the first above the minimum of 10).
    // With a minimum above the maximum no check stops, and exactly the
    // maximum is run.
    const Case cases[] = {
        {"converged at the first allowed check", Matrix(6, 7, 0.01f), 10, 3000, 101},
        {"converged, minimum 250", Matrix(6, 7, 0.01f), 250, 3000, 301},
        {"maximum reached", randomPositive(9, 11, 3), 5000, 450, 450},
    };
    // Iterates by value because factorizeNMF takes a writable V, which the const table could not
    // supply.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        const int m = static_cast<int>(c.V.size1()), n = static_cast<int>(c.V.size2()), k = 2;
        std::vector<float> W(static_cast<std::size_t>(m * k)), H(static_cast<std::size_t>(k * n)),
            A(static_cast<std::size_t>(m * n));
        int calls = 0, lastIteration = -1;
        std::vector<double> timeLog, errorLog;
        const float error = factorizeNMF(
            c.V.data().begin(), nullptr, m, n, W.data(), H.data(), k, A.data(), c.minIterations, c.maxIterations, true,
            true,
            [&](int i, const float*, const float*, int mm, int nn, int kk) {
                EXPECT_EQ(i, calls);
                EXPECT_EQ(mm, m);
                EXPECT_EQ(nn, n);
                EXPECT_EQ(kk, k);
                lastIteration = i;
                ++calls;
            },
            &timeLog, &errorLog);
        EXPECT_EQ(calls, c.expectedIterations);
        EXPECT_EQ(lastIteration, c.expectedIterations - 1);
        // One entry at the start and one per check (iterations 0, 100, ...).
        const std::size_t checks = static_cast<std::size_t>((c.expectedIterations - 1) / 100 + 1);
        // With 101 iterations there are checks at 0 and 100, so the logs hold 3 entries; 301 gives
        // 5 and 450 gives 6.
        EXPECT_EQ(errorLog.size(), 1 + checks);
        EXPECT_EQ(timeLog.size(), 1 + checks);
        EXPECT_EQ(timeLog.front(), 0.0);
        EXPECT_FLOAT_EQ(error, static_cast<float>(errorLog.back()));

        // A holds W . H, and the returned error is 0.5 * |V - W.H|^2.
        double sq = 0;
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) {
                double wh = 0;
                for (int r = 0; r < k; ++r)
                    wh += static_cast<double>(W[static_cast<std::size_t>(i * k + r)]) * H[static_cast<std::size_t>(r * n + j)];
                EXPECT_NEAR(A[static_cast<std::size_t>(i * n + j)], wh, 1e-5);
                sq += (c.V(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) - wh) *
                      (c.V(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) - wh);
            }
        // After 101 or 301 iterations the last logged error belongs to the final factors. The run
        // of 450 was last checked at iteration 400, and W and H went on changing, so its error
        // cannot be compared with them.
        if (c.expectedIterations % 100 == 1) {   // stopped right at a check
            EXPECT_NEAR(error, 0.5 * sq, 1e-4 + 1e-4 * sq);
        }
    }
}

TEST(MatrixFactorization, ZeroWeightsLetTheFactorisationIgnoreEntries)
{
    // A rank-2 matrix with two wild entries that carry weight 0.
    const Matrix clean = boost::numeric::ublas::prod(randomPositive(10, 2, 11), randomPositive(2, 12, 12));
    Matrix V = clean;
    // Entries are stored row by row with 12 columns, so (2, 3) is element 27 and (7, 9) is element
    // 93; the weights below use the same indices.
    V(2, 3) = 50.0f;
    V(7, 9) = 80.0f;
    std::vector<float> weights(V.data().size(), 1.0f);
    weights[2 * 12 + 3] = 0.0f;
    weights[7 * 12 + 9] = 0.0f;
    const int m = 10, n = 12, k = 2;
    std::vector<float> W(m * k), H(k * n), A(m * n);
    std::vector<double> errorLog;
    factorizeNMF(V.data().begin(), weights.data(), m, n, W.data(), H.data(), k, A.data(), 10, 3000, true, true, {},
                 nullptr, &errorLog);
    // Compares the product with the clean matrix and not with V, so the two ignored entries must
    // be predicted from the rest. Clean entries are at least about 2 * 0.1 * 0.1 = 0.02, which
    // keeps the division sound.
    double worst = 0;
    for (int i = 0; i < m * n; ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(A[static_cast<std::size_t>(i)]) - clean.data()[static_cast<std::size_t>(i)]) /
                                    clean.data()[static_cast<std::size_t>(i)]);
    EXPECT_LT(worst, 0.05);   // including the two entries that were ignored
    EXPECT_LT(errorLog.back(), 1e-2);
    // V was weighted in place.
    EXPECT_EQ(V(2, 3), 0.0f);
}
