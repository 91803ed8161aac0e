#include <LUMERIX/utils/SpectralEstimation.h>

#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace LUMERIX::utils;

std::vector<float> sampling400to700(float step)
{
    std::vector<float> s;
    for (float w = 400.0f; w <= 700.0f + 1e-3f; w += step) {
        s.push_back(w);
    }
    return s;
}

// Smooth channel sensitivities (Gaussians of 40 nm width) peaking at the given wavelengths.
DenseMatrix gaussians(const std::vector<float>& sampling, std::initializer_list<double> peaks, double width = 40.0)
{
    DenseMatrix c(static_cast<Eigen::Index>(peaks.size()), static_cast<Eigen::Index>(sampling.size()));
    Eigen::Index k = 0;
    for (double peak : peaks) {
        for (Eigen::Index j = 0; j < c.cols(); ++j) {
            const double d = (sampling[static_cast<std::size_t>(j)] - peak) / width;
            c(k, j) = std::exp(-0.5 * d * d);
        }
        ++k;
    }
    return c;
}

DenseMatrix randomMatrix(Eigen::Index rows, Eigen::Index cols, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    DenseMatrix m(rows, cols);
    for (Eigen::Index i = 0; i < m.size(); ++i) {
        m.data()[i] = value(generator);
    }
    return m;
}

TEST(SpectralEstimation, PseudoInverseDropsTinySingularValues)
{
    DenseMatrix a = DenseMatrix::Zero(2, 2);
    a(0, 0) = 1.0;
    a(1, 1) = 1e-12;
    DenseMatrix inverse;
    const double condition = pseudoInverse(a, 1e-9, inverse);
    EXPECT_NEAR(condition, 1e12, 1e-3);
    EXPECT_DOUBLE_EQ(inverse(0, 0), 1.0);
    EXPECT_EQ(inverse(0, 1), 0.0);
    EXPECT_EQ(inverse(1, 0), 0.0);
    EXPECT_EQ(inverse(1, 1), 0.0);
}

// The four Penrose conditions define the pseudo-inverse uniquely; check them
// on full-rank and rank-deficient rectangular matrices.
TEST(SpectralEstimation, PseudoInverseSatisfiesThePenroseConditions)
{
    struct Case {
        Eigen::Index rows;
        Eigen::Index cols;
        Eigen::Index rank;
    };
    const Case cases[] = {{4, 3, 3}, {3, 5, 3}, {6, 4, 2}, {3, 3, 1}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.cols << " rank " << c.rank);
        const DenseMatrix a = randomMatrix(c.rows, c.rank, seed) * randomMatrix(c.rank, c.cols, seed + 100);
        ++seed;
        DenseMatrix p;
        pseudoInverse(a, 1e-9, p);
        ASSERT_EQ(p.rows(), c.cols);
        ASSERT_EQ(p.cols(), c.rows);
        EXPECT_LT((a * p * a - a).cwiseAbs().maxCoeff(), 1e-10);
        EXPECT_LT((p * a * p - p).cwiseAbs().maxCoeff(), 1e-10);
        const DenseMatrix ap = a * p;
        const DenseMatrix pa = p * a;
        EXPECT_LT((ap - ap.transpose()).cwiseAbs().maxCoeff(), 1e-10);
        EXPECT_LT((pa - pa.transpose()).cwiseAbs().maxCoeff(), 1e-10);
    }
}

TEST(SpectralEstimation, PseudoInverseOfNonFiniteInputIsNotANumber)
{
    DenseMatrix a = DenseMatrix::Identity(3, 3);
    a(1, 2) = std::numeric_limits<double>::infinity();
    DenseMatrix p;
    EXPECT_TRUE(std::isnan(pseudoInverse(a, 1e-9, p)));
    EXPECT_EQ(p.rows(), 3);
    EXPECT_FALSE(p.allFinite());
}

// Spectra in the span of the training set are reconstructed exactly from
// their responses when there are at least as many channels as training spectra.
TEST(SpectralEstimation, WienerEstimatorReconstructsTrainingSpectra)
{
    const std::vector<float> s = sampling400to700(10.0f);
    const DenseMatrix c = gaussians(s, {450, 550, 620});
    const DenseMatrix training = gaussians(s, {480, 600}, 80.0);   // two broad spectra, one per row
    DenseMatrix w;
    const double condition = wienerEstimator(c, training.transpose(), 1e-9, w);
    EXPECT_TRUE(std::isinf(condition) || condition > 1e6);   // rank 2 of 3 channels
    ASSERT_EQ(w.rows(), c.cols());
    ASSERT_EQ(w.cols(), c.rows());
    const DenseMatrix reconstructed = (w * (c * training.transpose())).transpose();
    EXPECT_LT((reconstructed - training).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(SpectralEstimation, TransferMatrixWithoutTrainingUsesThePseudoInverse)
{
    const std::vector<float> s = sampling400to700(10.0f);
    const DenseMatrix c = gaussians(s, {450, 550, 620});
    const DenseMatrix outputs = gaussians(s, {500, 600});
    DenseMatrix cPlus;
    pseudoInverse(c, 1e-9, cPlus);
    const DenseMatrix expected = (outputs * cPlus).transpose();
    const DenseMatrix transfer = computeTransferMatrix(s, c, DenseMatrix(), outputs, kTrainingNone);
    ASSERT_EQ(transfer.rows(), 3);
    ASSERT_EQ(transfer.cols(), 2);
    EXPECT_LT((transfer - expected).cwiseAbs().maxCoeff(), 1e-12);
}

// One training spectrum cannot determine three channels (condition number
// infinite): the estimator is retried once with the built-in set appended.
TEST(SpectralEstimation, IllConditionedTrainingIsExtendedOnce)
{
    const std::vector<float> s = sampling400to700(10.0f);
    const DenseMatrix c = gaussians(s, {450, 550, 620});
    const DenseMatrix single = gaussians(s, {560}, 100.0);
    const DenseMatrix identity = DenseMatrix::Identity(c.cols(), c.cols());
    const DenseMatrix extended = appendScaledRows(single, trainingSpectra(s, kTrainingReflectances), 0.25);
    EXPECT_EQ(extended.rows(), 25);
    const DenseMatrix retried = computeTransferMatrix(s, c, single, identity, kTrainingReflectances);
    const DenseMatrix direct = computeTransferMatrix(s, c, extended, identity, kTrainingReflectances);
    EXPECT_LT((retried - direct).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_TRUE(retried.allFinite());
}

TEST(SpectralEstimation, RowProductsAppendedRowsAndColumnScaling)
{
    DenseMatrix a(2, 3);
    a << 1, 2, 3,
         4, 5, 6;
    DenseMatrix b(2, 3);
    b << 1, 0, 2,
         3, 1, 1;
    const DenseMatrix products = rowProducts(a, b);
    DenseMatrix expectedProducts(4, 3);
    expectedProducts << 1, 0, 6,
                        3, 2, 3,
                        4, 0, 12,
                        12, 5, 6;
    EXPECT_EQ(products, expectedProducts);

    // s = w * mean(a) / mean(b) * rows(a) / rows(b) = 0.5 * 3.5 / (4/3) * 2 / 2.
    const DenseMatrix appended = appendScaledRows(a, b, 0.5);
    ASSERT_EQ(appended.rows(), 4);
    EXPECT_EQ(appended.topRows(2), a);
    const double s = 0.5 * 3.5 / (8.0 / 6.0);
    EXPECT_LT((appended.bottomRows(2) - b * s).cwiseAbs().maxCoeff(), 1e-14);
    // b enters with w times a's total.
    EXPECT_NEAR(appended.bottomRows(2).sum(), 0.5 * a.sum(), 1e-12);
    EXPECT_EQ(appendScaledRows(a, DenseMatrix(0, 3), 0.5), a);

    // Column j times the mean of column j of y: means (2, 1, 1.5).
    const DenseMatrix scaled = scaleColumnsByMeanRow(a, b);
    DenseMatrix expectedScaled(2, 3);
    expectedScaled << 2, 1, 4.5,
                      8, 2.5, 9;
    EXPECT_LT((scaled - expectedScaled).cwiseAbs().maxCoeff(), 1e-14);
}

TEST(SpectralEstimation, TrainingSpectraKinds)
{
    const std::vector<float> s = sampling400to700(5.0f);
    struct Case {
        int kind;
        Eigen::Index rows;
    };
    const Case cases[] = {{0, 0}, {1, 24}, {2, 3}, {3, 5}, {4, 72}, {5, 120}, {6, 0}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const DenseMatrix t = trainingSpectra(s, c.kind);
        EXPECT_EQ(t.rows(), c.rows);
        if (c.rows > 0) {
            EXPECT_EQ(t.cols(), static_cast<Eigen::Index>(s.size()));
            EXPECT_TRUE(t.allFinite());
        }
    }
    // Kind 2: D65, D50, A in this order; kind 4 pairs every reflectance with them.
    Spectrum d65;
    builtInSpectrum(1, d65);
    const Spectrum d65Here = d65.resampled(s);
    const DenseMatrix lights = trainingSpectra(s, kTrainingLights);
    for (std::size_t j = 0; j < s.size(); ++j) {
        EXPECT_FLOAT_EQ(static_cast<float>(lights(0, static_cast<Eigen::Index>(j))), d65Here.values[j]);
    }
    const DenseMatrix reflectances = trainingSpectra(s, kTrainingReflectances);
    const DenseMatrix pairs = trainingSpectra(s, kTrainingReflectedLights);
    EXPECT_LT((pairs.row(5 * 3 + 2) - reflectances.row(5).cwiseProduct(lights.row(2))).cwiseAbs().maxCoeff(),
              1e-12);
}

// With the colour-matching functions themselves as sensitivities, responses
// already are XYZ: the matrix to XYZ is close to the identity.
TEST(SpectralEstimation, ResponseToXyzOfTheObserverIsTheIdentity)
{
    wvf::resource::ReflectanceSpectra observer;
    cieObserverTable[wvf::resource::CIE1931_2Degree](observer);
    const std::vector<float> s = spectralSampling(380.0f, 730.0f, 5.0f);
    const wvf::resource::ReflectanceSpectra here = resampleSpectra(observer, s);
    const DenseMatrix c = here.values.cast<double>();
    for (int kind : {1, 2, 4}) {
        SCOPED_TRACE(kind);
        const DenseMatrix p = computeResponseToXYZMatrix(s, c, DenseMatrix(), kind);
        ASSERT_EQ(p.rows(), 3);
        ASSERT_EQ(p.cols(), 3);
        EXPECT_LT((p - DenseMatrix::Identity(3, 3)).cwiseAbs().maxCoeff(), 1e-2) << p;
    }
}

TEST(SpectralEstimation, ReconstructionMatrixShape)
{
    const std::vector<float> s = sampling400to700(10.0f);
    const DenseMatrix c = gaussians(s, {450, 550, 620});
    const DenseMatrix h = computeReconstructionMatrix(s, c, DenseMatrix(), kTrainingReflectances);
    EXPECT_EQ(h.rows(), 3);
    EXPECT_EQ(h.cols(), static_cast<Eigen::Index>(s.size()));
    // Reconstruct-then-measure is the identity on responses: C (W r) = r.
    const DenseMatrix roundTrip = c * h.transpose();
    EXPECT_LT((roundTrip - DenseMatrix::Identity(3, 3)).cwiseAbs().maxCoeff(), 1e-9);
}

// A spectral set estimated again (a colour system set up on every scene
// read) is taken from the kept estimators: nothing is computed, and the
// matrix is exactly the one computed first. Another set, or the same set
// with one training value changed, is computed.
TEST(SpectralEstimation, AnEstimatorIsComputedOncePerSpectralSet)
{
    const std::vector<float> s = wavelengthRange(380.0f, 780.0f, 1.0f);
    ASSERT_EQ(s.size(), 401u);
    const DenseMatrix c = gaussians(s, {450, 550, 620});
    const DenseMatrix training = randomMatrix(40, static_cast<Eigen::Index>(s.size()), 7).cwiseAbs();
    const std::size_t before = computedTransferEstimators();
    const DenseMatrix first = computeReconstructionMatrix(s, c, training, kTrainingReflectances);
    EXPECT_EQ(computedTransferEstimators(), before + 1);
    const DenseMatrix again = computeReconstructionMatrix(s, c, training, kTrainingReflectances);
    EXPECT_EQ(computedTransferEstimators(), before + 1);
    ASSERT_EQ(again.rows(), first.rows());
    ASSERT_EQ(again.cols(), first.cols());
    EXPECT_TRUE(again == first);

    // What a fresh process computes for the same set: other sets in between
    // do not change it.
    const DenseMatrix light = computeReconstructionMatrix(s, c, DenseMatrix(), kTrainingLights);
    EXPECT_EQ(computedTransferEstimators(), before + 2);
    DenseMatrix changedTraining = training;
    changedTraining(3, 100) += 0.25;
    const DenseMatrix changed = computeReconstructionMatrix(s, c, changedTraining, kTrainingReflectances);
    EXPECT_EQ(computedTransferEstimators(), before + 3);
    EXPECT_FALSE(changed == first);
    EXPECT_TRUE(computeReconstructionMatrix(s, c, training, kTrainingReflectances) == first);
    EXPECT_TRUE(computeReconstructionMatrix(s, c, DenseMatrix(), kTrainingLights) == light);
}

} // namespace
