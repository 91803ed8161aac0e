#pragma once
// Non-negative matrix factorisation: V (m x n) ~ W (m x k) . H (k x n) with
// non-negative W and H, by Lee and Seung's multiplicative updates for the
// squared error; the columns of W are normalised to sum 1 after every update.
//
// All arrays are float and row-major. Matrix products go to CBLAS (sgemm),
// which is held at one thread on first use: a factorisation runs on the
// calling thread (its element-wise steps through parallelFor, within the
// thread budget), and callers with several factorisations spread them.
//
// Every call owns its random generator and starts it from the same state, so
// a factorisation depends only on its input: repeated calls give the same
// result, and factorisations may run on several threads at once.

#include <boost/numeric/ublas/fwd.hpp>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace LUMERIX::utils {

// State of the random generator of the factorisation: L'Ecuyer's combined
// linear congruential generator with a Bays-Durham shuffle of 32 entries
// (Numerical Recipes' ran2). A state whose first value is 0 or below is
// (re)initialised by the next draw.
struct NmfRandomState {
    std::int64_t first = 0;
    std::int64_t second = 123456789;
    std::int64_t last = 0;
    std::int64_t table[32] = {};
};

// The next uniform value in (0, 1) (at most 0.9999999999999998).
double nmfRandom(NmfRandomState& state) noexcept;

// Called after every iteration with (iteration, W, H, m, n, k).
using NmfCallback = std::function<void(int, const float*, const float*, int, int, int)>;

// Factorises V into W . H and returns the error of the last convergence check,
// 0.5 * sum((w (V0 - W.H))^2) (w = 1 without weights, V0 the unweighted input).
//   V            m x n input; with weights it is weighted in place.
//   weights      m x n weights or null.
//   W, H         m x k and k x n factors: start values, or filled with random
//                values when initW / initH is set; the result on return.
//   A            m x n work array; holds W . H on return.
//   minIterations  a check stops the iteration only at an iteration number
//                greater than this.
//   maxIterations  0 means no limit.
//   callback, timeLog, errorLog  may be empty / null; the logs receive one
//                entry at the start and one per check (every 100 iterations).
// The iteration stops at a check whose error is not at least 0.001 below the
// previous check's. Zero denominators and zero column sums leave the
// affected entries as they are, so the factors stay finite.
// Non-positive sizes return 0 and touch nothing.
float factorizeNMF(float* V, const float* weights, int m, int n, float* W, float* H, int k, float* A,
                   int minIterations, int maxIterations, bool initW, bool initH, const NmfCallback& callback,
                   std::vector<double>* timeLog, std::vector<double>* errorLog);

// The factorisation used by the BRDF sampler: k components, no weights,
// 10 to 3000 iterations, both factors started randomly. Returns (W, H).
std::pair<boost::numeric::ublas::matrix<float>, boost::numeric::ublas::matrix<float>>
factorizeMatrix(const boost::numeric::ublas::matrix<float>& V, int k);

} // namespace LUMERIX::utils
