/*
 * Checks a fit that turns camera and light sensitivities into three 3 x 3 matrices, first for one
 * channel and then for all three. The single-channel tests build random problems with a known
 * matrix and judge a result by its summed colour difference, not by comparing elements. The
 * whole-fit tests start from Gaussian curves over one wavelength grid, where no true matrix is
 * known. They check the shape, finiteness and common scale of the result, and that it is identical
 * for every thread count or budget tried.
 */
#include <LUMERIX/colorfit/RenderingMatrixFit.h>

#include <LUMERIX/utils/ColorDifference.h>

#include "../LxUtilsLib/ThreadProbe.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace LUMERIX::utils;

// A fitting problem with a known answer: the renderer's channel d is exactly
// u^T M* v, so M* has zero colour difference on every pair.
struct SyntheticProblem {
    // Selects the column of a that u^T M v predicts; makeProblem overwrites that column and leaves
    // the other two random.
    std::size_t channel = 1;
    // u, v, a and l hold one row per pair; p is the 3 x 3 matrix that takes a row of a to XYZ.
    DenseMatrix u, v, a, l, p;
    DenseMatrix truth;
};

// The result depends only on the seed and channel, so a failing case can be rebuilt from its two
// arguments.
SyntheticProblem makeProblem(unsigned seed, std::size_t channel)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> response(0.1, 1.0);
    std::uniform_real_distribution<double> element(0.0, 0.6);
    const Eigen::Index k = 30;
    SyntheticProblem q;
    q.channel = channel;
    q.u.resize(k, 3);
    q.v.resize(k, 3);
    q.a.resize(k, 3);
    q.truth.resize(3, 3);
    // size() counts coefficients, here 30 x 3 = 90, and one loop can fill u, v and a because they
    // share a shape.
    for (Eigen::Index i = 0; i < q.u.size(); ++i) {
        q.u.data()[i] = response(generator);
        q.v.data()[i] = response(generator);
        q.a.data()[i] = response(generator);
    }
    for (Eigen::Index i = 0; i < 9; ++i) {
        q.truth.data()[i] = element(generator);
    }
    // Rec. 709 primaries to XYZ (row-vector form).
    q.p.resize(3, 3);
    // Each row is one primary, so a row of a multiplies from the left: (1, 1, 1) gives the column
    // sums (0.9505, 1, 1.089).
    q.p << 0.4124, 0.2126, 0.0193,
           0.3576, 0.7152, 0.1192,
           0.1805, 0.0722, 0.9505;
    q.l.resize(k, 3);
    for (Eigen::Index i = 0; i < k; ++i) {
        // This has to come before the conversion below: the Lab target must be computed from the
        // true channel value, or the true matrix would no longer have zero difference.
        q.a(i, static_cast<Eigen::Index>(channel)) = q.u.row(i) * q.truth * q.v.row(i).transpose();
        const DenseMatrix xyz = q.a.row(i) * q.p;
        const Lab lab = xyzToLab({xyz(0, 0), xyz(0, 1), xyz(0, 2)}, {1.0, 1.0, 1.0});
        q.l.row(i) << lab[0], lab[1], lab[2];
    }
    return q;
}

// Sums the residuals over all pairs for a 3 x 3 matrix m. A NaN residual also fails the check,
// because NaN >= 0 is false.
double totalDifference(const SyntheticProblem& q, const DenseMatrix& m)
{
    // The argument order here is u, l, a, p, v, while fitRenderingMatrixChannel takes u, v, a, l,
    // p. All are DenseMatrix, so a mix-up still compiles.
    RenderingMatrixCostFn cost(q.channel, q.u, q.l, q.a, q.p, q.v);
    cost.setParameters(m.data());
    std::vector<double> residuals(static_cast<std::size_t>(cost.numResiduals()));
    cost.residuals(residuals.data(), 1);
    double sum = 0.0;
    for (double r : residuals) {
        EXPECT_GE(r, 0.0);
        sum += r;
    }
    return sum;
}

TEST(RenderingMatrixCostFn, ZeroAtTheTrueMatrixAndStridedOutput)
{
    const SyntheticProblem q = makeProblem(3, 1);
    RenderingMatrixCostFn cost(q.channel, q.u, q.l, q.a, q.p, q.v);
    EXPECT_EQ(cost.numResiduals(), 30);
    EXPECT_FALSE(cost.hasGradient());
    EXPECT_NEAR(totalDifference(q, q.truth), 0.0, 1e-9);
    // The prediction is linear in the matrix, so scaling by 1.1 raises the fitted channel by 10 %
    // in every pair.
    EXPECT_GT(totalDifference(q, q.truth * 1.1), 1.0);

    // Stride 2 writes every other element and leaves the rest.
    const DenseMatrix off = q.truth * 0.9;
    cost.setParameters(off.data());
    // No residual is negative, so -1 marks untouched elements; 60 is 30 residuals times the stride
    // of 2.
    std::vector<double> strided(60, -1.0);
    cost.residuals(strided.data(), 2);
    for (std::int64_t i = 0; i < 30; ++i) {
        double single = 0.0;
        cost.residual(i, &single);
        // Exact equality requires the single and the bulk path to do the same arithmetic.
        EXPECT_EQ(strided[static_cast<std::size_t>(2 * i)], single);
        EXPECT_EQ(strided[static_cast<std::size_t>(2 * i + 1)], -1.0);
    }
}

TEST(RenderingMatrixFit, ChannelFitApproachesTheKnownMatrix)
{
    for (std::size_t channel : {0u, 1u, 2u}) {
        SCOPED_TRACE(channel);
        const SyntheticProblem q = makeProblem(11 + static_cast<unsigned>(channel), channel);
        DenseMatrix start = q.truth;
        start(0, 0) += 0.05;
        start(1, 2) -= 0.04;
        start(2, 1) += 0.03;
        const double before = totalDifference(q, start);
        const DenseMatrix fitted = fitRenderingMatrixChannel(start, channel, q.u, q.v, q.a, q.l, q.p);
        // The shape is asserted first because totalDifference hands the coefficients on as a bare
        // pointer.
        ASSERT_EQ(fitted.rows(), 3);
        ASSERT_EQ(fitted.cols(), 3);
        const double after = totalDifference(q, fitted);
        // Only a reduction is asked for: a start difference of 8 must end below 2.
        EXPECT_LT(after, 0.25 * before) << "before " << before << " after " << after;
    }
}

TEST(RenderingMatrixFit, DegenerateChannelInputGivesTheStartMatrix)
{
    const SyntheticProblem q = makeProblem(5, 0);
    const DenseMatrix start = q.truth * 0.9;
    DenseMatrix badTargets = q.l;
    // One NaN in 90 target values is enough to make the fit return the start matrix exactly.
    badTargets(3, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(fitRenderingMatrixChannel(start, 0, q.u, q.v, q.a, badTargets, q.p), start);
    DenseMatrix badStart = start;
    badStart(2, 2) = std::numeric_limits<double>::infinity();
    const DenseMatrix result = fitRenderingMatrixChannel(badStart, 0, q.u, q.v, q.a, q.l, q.p);
    // Infinity equals itself, so this comparison works; with a NaN it would fail even for an
    // unchanged matrix.
    EXPECT_EQ(result(2, 2), badStart(2, 2));   // handed back unchanged; the caller decides
}

// ---- the whole fit ----

std::vector<float> sampling()
{
    std::vector<float> s;
    // Multiples of 5 are exact in float, so the loop includes 700 and gives 61 samples.
    for (float w = 400.0f; w <= 700.0f; w += 5.0f) {
        s.push_back(w);
    }
    return s;
}

// One row per peak and one column per sample. A curve is 1 at its peak and exp(-0.5), about 0.61,
// one width away: 570 for a peak at 610.
DenseMatrix gaussians(const std::vector<float>& s, double red, double green, double blue, double width = 40.0)
{
    const double peaks[3] = {red, green, blue};
    DenseMatrix c(3, static_cast<Eigen::Index>(s.size()));
    for (int k = 0; k < 3; ++k) {
        for (Eigen::Index j = 0; j < c.cols(); ++j) {
            const double d = (s[static_cast<std::size_t>(j)] - peaks[k]) / width;
            c(k, j) = std::exp(-0.5 * d * d);
        }
    }
    return c;
}

// A failed ASSERT leaves only this helper, not the calling test.
void expectNormalised(const std::vector<DenseMatrix>& out)
{
    ASSERT_EQ(out.size(), 3u);
    double meanSum = 0.0;
    for (const DenseMatrix& m : out) {
        ASSERT_EQ(m.rows(), 3);
        ASSERT_EQ(m.cols(), 3);
        EXPECT_TRUE(m.allFinite()) << m;
        // Element sums of 1.2, 0.9 and 0.9 pass, since their mean is 1; single matrices need not
        // sum to 1.
        meanSum += m.sum() / 3.0;
    }
    EXPECT_NEAR(meanSum, 1.0, 1e-12);
}

TEST(RenderingMatrixFit, ElementSumsAverageToOneAtAnyScale)
{
    const std::vector<float> s = sampling();
    const DenseMatrix cm = gaussians(s, 610, 540, 450);
    const DenseMatrix cl = gaussians(s, 600, 545, 455);
    const DenseMatrix ca = gaussians(s, 605, 550, 445);
    struct Case {
        double material, light, renderer;
    };
    const Case cases[] = {{1, 1, 1}, {5, 0.1, 3}, {1e-3, 20, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.material << " " << c.light << " " << c.renderer);
        std::vector<DenseMatrix> out;
        // The empty matrices stand for training sets that the caller does not supply.
        fitRenderingMatrix(s, cm * c.material, DenseMatrix(), cl * c.light, DenseMatrix(), ca * c.renderer, out);
        expectNormalised(out);
    }
}

TEST(RenderingMatrixFit, SmallTrainingSetsArePaddedAndFitted)
{
    const std::vector<float> s = sampling();
    const DenseMatrix cm = gaussians(s, 610, 540, 450);
    const DenseMatrix ca = gaussians(s, 605, 550, 445);
    // Two reflectances and one light: padded to 26 reflectances; three
    // reflectances and one light: 3 pairs, so the lights are padded.
    const DenseMatrix twoReflectances = gaussians(s, 500, 650, 420, 60.0).topRows(2) * 0.5;
    const DenseMatrix threeReflectances = gaussians(s, 500, 650, 420, 60.0) * 0.5;
    const DenseMatrix oneLight = DenseMatrix::Constant(1, static_cast<Eigen::Index>(s.size()), 1.0);
    for (const DenseMatrix* tm : {&twoReflectances, &threeReflectances}) {
        SCOPED_TRACE(tm->rows());
        std::vector<DenseMatrix> out;
        fitRenderingMatrix(s, cm, *tm, cm, oneLight, ca, out);
        expectNormalised(out);
    }
}

// The channels share nothing but read-only inputs: the thread count cannot
// change the result.
TEST(RenderingMatrixFit, ParallelChannelsGiveTheSerialResult)
{
    const std::vector<float> s = sampling();
    const DenseMatrix cm = gaussians(s, 610, 540, 450);
    const DenseMatrix ca = gaussians(s, 605, 550, 445);
    const int previous = omp_get_max_threads();
    std::vector<DenseMatrix> serial;
    std::vector<DenseMatrix> parallel;
    omp_set_num_threads(1);
    fitRenderingMatrix(s, cm, DenseMatrix(), cm, DenseMatrix(), ca, serial);
    omp_set_num_threads(3);
    fitRenderingMatrix(s, cm, DenseMatrix(), cm, DenseMatrix(), ca, parallel);
    // Restored before the first ASSERT, which could return early and leave later tests with three
    // threads.
    omp_set_num_threads(previous);
    ASSERT_EQ(serial.size(), parallel.size());
    for (std::size_t d = 0; d < serial.size(); ++d) {
        EXPECT_EQ(serial[d], parallel[d]) << d;
    }
}

// With a budget of one the channels are fitted one after the other on the
// calling thread; with two, on at most two threads; the result stays.
TEST(RenderingMatrixFit, ChannelsKeepToTheBudgetOfTheirThread)
{
    const std::vector<float> s = sampling();
    const DenseMatrix cm = gaussians(s, 610, 540, 450);
    const DenseMatrix ca = gaussians(s, 605, 550, 445);
    std::vector<DenseMatrix> free, one, two;
    const lxtest::LoopsSeen unlimited =
        lxtest::runCounted(0, [&] { fitRenderingMatrix(s, cm, DenseMatrix(), cm, DenseMatrix(), ca, free); });
    const lxtest::LoopsSeen single =
        lxtest::runCounted(1, [&] { fitRenderingMatrix(s, cm, DenseMatrix(), cm, DenseMatrix(), ca, one); });
    const lxtest::LoopsSeen pair =
        lxtest::runCounted(2, [&] { fitRenderingMatrix(s, cm, DenseMatrix(), cm, DenseMatrix(), ca, two); });
    ASSERT_EQ(unlimited.error, "");
    ASSERT_EQ(single.error, "");
    ASSERT_EQ(pair.error, "");
    // Three channels never need more than three threads, and a machine with two gives a team of
    // two.
    EXPECT_EQ(unlimited.largestTeam, std::min(3, omp_get_max_threads()));
    // The budget may shrink the team but must not change how many loops run.
    EXPECT_EQ(single.loops, unlimited.loops);
    EXPECT_EQ(single.largestTeam, 1);
    EXPECT_EQ(single.threads, std::set<std::thread::id>{single.runner});
    // Only an upper bound, as OpenMP may grant fewer threads than requested.
    EXPECT_LE(pair.largestTeam, 2);
    EXPECT_LE(pair.threads.size(), 2u);
    ASSERT_EQ(one.size(), free.size());
    ASSERT_EQ(two.size(), free.size());
    for (std::size_t d = 0; d < free.size(); ++d) {
        EXPECT_EQ(one[d], free[d]) << d;
        EXPECT_EQ(two[d], free[d]) << d;
    }
}

// Degenerate sensitivities (a zero matrix sums to 0, a NaN poisons every
// product) never reach the caller as NaN.
TEST(RenderingMatrixFit, DegenerateInputNeverGivesNaN)
{
    const std::vector<float> s = sampling();
    const DenseMatrix good = gaussians(s, 610, 540, 450);
    const DenseMatrix zero = DenseMatrix::Zero(3, static_cast<Eigen::Index>(s.size()));
    DenseMatrix poisoned = good;
    // Column 7 is the sample at 435.
    poisoned(1, 7) = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const DenseMatrix* cm;
        const DenseMatrix* cl;
        const DenseMatrix* ca;
    };
    const Case cases[] = {
        {"zero material", &zero, &good, &good},
        {"zero light", &good, &zero, &good},
        {"NaN renderer", &good, &good, &poisoned},
        {"NaN material", &poisoned, &good, &good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DenseMatrix> out;
        fitRenderingMatrix(s, *c.cm, DenseMatrix(), *c.cl, DenseMatrix(), *c.ca, out);
        // Three zero matrices would have a mean sum of 0, so passing here takes more than dividing
        // by the sum.
        expectNormalised(out);
    }
}

} // namespace
