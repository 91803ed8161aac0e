#pragma once
// Linear estimation of spectra from channel responses, and the transfer
// matrices built on it (responses to spectra, responses to CIE XYZ).
//
// Conventions: matrices are dense, row-major `double`; a spectrum on a
// sampling of N wavelengths (ascending nanometres) is a row of N values and a
// set of spectra is a matrix with one spectrum per row. A sensitivity matrix C
// has one row per channel; the response of a spectrum s is the row s * C^T.
//
// Wiener estimation: with training spectra as the columns of X, the
// correlation R = X X^T stands in for the prior of the spectra, and the
// estimator W = R C^T (C R C^T)^+ reconstructs a spectrum from its responses
// r as W r^T, the linear least-mean-square estimate for that prior.

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <vector>

namespace LUMERIX::utils {

using DenseMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Which built-in spectra a fit falls back on (trainingSpectra):
//  0 none, 1 the 24 reflectances, 2 the lights D65, D50, A,
//  3 those and two line-emission lamps, 4 products of 1 and 2, 5 products of 1 and 3.
enum TrainingKind : int {
    kTrainingNone = 0,
    kTrainingReflectances = 1,
    kTrainingLights = 2,
    kTrainingLightsAndLamps = 3,
    kTrainingReflectedLights = 4,
    kTrainingReflectedLightsAndLamps = 5,
};

// Moore-Penrose pseudo-inverse of `a` (r x c) by a two-sided Jacobi SVD;
// singular values at or below max(r, c) * tolerance * sigma_max count as 0.
// Writes the c x r result and returns sigma_first / sigma_last (infinite or
// NaN when the last is 0). Non-finite input gives a NaN result and NaN.
double pseudoInverse(const DenseMatrix& a, double tolerance, DenseMatrix& result);

// Wiener estimator W (N x c) for the sensitivities `c` (c x N) and training
// spectra given as the columns of `spectraAsColumns` (N x K). Returns the
// condition number of C R C^T as pseudoInverse reports it.
double wienerEstimator(const DenseMatrix& c, const DenseMatrix& spectraAsColumns, double tolerance,
                       DenseMatrix& estimator);

// (O W)^T, c x o: maps a response row to the outputs O (o x N) of the
// estimated spectrum. With no training rows and kind 0, W is C^+; with no
// training rows and another kind, the built-in set of that kind is used. An
// estimator whose condition number exceeds 1e6 is retried once with the
// built-in set of `kind` appended (weight 0.25).
DenseMatrix computeTransferMatrix(const std::vector<float>& sampling, const DenseMatrix& c,
                                  const DenseMatrix& training, const DenseMatrix& outputs, int kind);

// The estimators behind computeTransferMatrix and computeReconstructionMatrix
// are kept for the last eight sets of inputs (sampling, sensitivities,
// training spectra, kind; compared exactly), so that a colour system set up
// again costs no new estimation. The number computed since the process
// started, not taken from there.
std::size_t computedTransferEstimators();

// W^T (c x N): responses to spectra on `sampling`.
DenseMatrix computeReconstructionMatrix(const std::vector<float>& sampling, const DenseMatrix& c,
                                        const DenseMatrix& training, int kind);

// c x 3: responses (row vector) to CIE 1931 XYZ. Works on 380..730 nm in 2 nm
// steps, to which `c` and `training` are resampled from `sampling`.
DenseMatrix computeResponseToXYZMatrix(const std::vector<float>& sampling, const DenseMatrix& c,
                                       const DenseMatrix& training, int kind);

// The fitted 3 x 3 matrix as a colour matrix (nine floats, row by row) whose
// elements have the mean 0.333333, so that they sum to 2.999997: every element
// times 0.333333 / (sum / 9). A camera-to-XYZ fit thus carries the colour of
// the channels and not their gain. Throws std::runtime_error "Wrong color
// matrix size" unless M is 3 x 3, and std::runtime_error when the elements sum
// to 0 or the result is not finite (a fit without a scale).
std::array<float, 9> toColorMatrix3(const Eigen::MatrixXd& M);

// `m` with column j multiplied by the mean of column j of `y` (same column
// count): e.g. responses weighted by a mean illuminant.
DenseMatrix scaleColumnsByMeanRow(const DenseMatrix& m, const DenseMatrix& y);

// The built-in spectra of `kind` (TrainingKind) resampled to `sampling`; an
// empty matrix for kind 0 and unknown kinds.
DenseMatrix trainingSpectra(const std::vector<float>& sampling, int kind);

// (a * b) x N: row i * rows(b) + j is row i of `a` times row j of `b`,
// element by element.
DenseMatrix rowProducts(const DenseMatrix& a, const DenseMatrix& b);

// `a` on top of `b` * s, s = weight * mean(a) / mean(b) * rows(a) / rows(b):
// `b` enters with `weight` times the total of `a`. An empty `b` gives `a`.
DenseMatrix appendScaledRows(const DenseMatrix& a, const DenseMatrix& b, double weight);

} // namespace LUMERIX::utils
