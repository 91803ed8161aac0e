#pragma once
// Minimisation of a nonlinear function of a small parameter vector that is
// given as a vector of residuals.
//
// A caller implements NonlinearCostFunction<T>, asks createMinimizer for a
// minimiser and calls minimize on a parameter array, which is improved in
// place. Two methods sit behind the one interface NonlinearMinimizer<T>: a
// derivative-free quasi-Newton trust-region method
// (NonlinearMinimizerQuasiNewton.h) and Levenberg-Marquardt over Eigen's
// MINPACK port (NonlinearMinimizerLevenbergMarquardt.h). Each exists for the
// norms NormL<1> (sum of absolute residuals) and NormL<2> (Euclidean norm) and
// for float and double.
//
// The minimisers are unconstrained. Callers with bounded parameters map them
// to free variables with toUnbounded/fromUnbounded and may add
// outOfBoundsPenalty to their residuals.
//
// Threading: a minimiser and its cost function are used by one thread at a
// time; independent minimisers may run in parallel.

#include <cmath>
#include <cstdint>
#include <memory>

namespace LUMERIX::minimizer {

// The residual function a caller implements.
//
// The minimisers call setParameters first and then residuals for every
// evaluation; they never call hasGradient, prepare or residual. The caller owns
// the cost function and keeps it alive while a minimiser uses it. There is no
// virtual destructor: the owner destroys it as its own concrete type.
template <typename T>
class NonlinearCostFunction {
public:
    // Takes the parameters (as many as the minimiser was created for) that the
    // following evaluations use.
    virtual void setParameters(const T* parameters) = 0;
    // Number of residuals.
    virtual std::int64_t numResiduals() const = 0;
    // Whether an analytic gradient is offered. The minimisers differentiate
    // numerically whatever this says.
    virtual bool hasGradient() const = 0;
    // Hook before a run; the minimisers do not call it.
    virtual void prepare() = 0;
    // Writes residual i to out[i * stride] for every i below numResiduals().
    // Positions between those are left as they are.
    virtual void residuals(T* out, int stride) = 0;
    // Computes residual `index` and writes it to *out.
    virtual void residual(std::int64_t index, T* out) = 0;

protected:
    NonlinearCostFunction() = default;
    NonlinearCostFunction(const NonlinearCostFunction&) = default;
    NonlinearCostFunction& operator=(const NonlinearCostFunction&) = default;
    ~NonlinearCostFunction() = default;
};

// Progress hook. The quasi-Newton minimiser calls it at the start of every
// iteration with the current cost; Levenberg-Marquardt calls it before every
// Jacobian evaluation with cost -1 and a counter that keeps growing over the
// minimiser's lifetime. `parameters` points to the current parameter values.
template <typename T>
class NonlinearCallback {
public:
    virtual void onIteration(int iteration, T cost, const T* parameters) = 0;

protected:
    ~NonlinearCallback() = default;
};

// Norm policy of a residual vector: p = 1 is the sum of absolute values, p = 2
// the Euclidean norm. Accumulates in T, in index order; an empty vector gives 0.
template <int p>
struct NormL {
    static_assert(p == 1 || p == 2, "only the L1 and L2 norms are provided");

    template <typename T>
    static T norm(const T* values, std::int64_t count) noexcept
    {
        T sum = T(0);
        if constexpr (p == 1) {
            for (std::int64_t i = 0; i < count; ++i) {
                sum += std::abs(values[i]);
            }
            return sum;
        } else {
            for (std::int64_t i = 0; i < count; ++i) {
                sum += values[i] * values[i];
            }
            return std::sqrt(sum);
        }
    }
};

// The method createMinimizer builds. Values outside the three named ones are
// representable (the factory then returns null).
enum class MinimizerType : int {
    Automatic = 0,
    LevenbergMarquardt = 1,
    QuasiNewton = 2,
};

// How the last minimize call ended.
enum class MinimizerStatus : int {
    NotRun = 0,          // minimize has not been called
    Converged = 1,       // a convergence test of the method was met. For the
                         // quasi-Newton method that includes "neither the model
                         // nor the cost can reduce by the tolerance within the
                         // trust region", which on a kinked (L1) or badly scaled
                         // cost can also happen away from the minimum
    IterationLimit = 2,  // stopped by its iteration or evaluation limit before converging
    InvalidInput = 3,    // rejected before the first step (no parameters, fewer
                         // residuals than parameters, a limit below 1 or a
                         // negative tolerance); the parameters are unchanged
    NotFinite = 4,       // the final cost is infinite or not a number
};

// Text for messages and test output: "NotRun", "Converged", ...
const char* toString(MinimizerStatus status) noexcept;

// The abstract minimiser.
template <typename T>
class NonlinearMinimizer {
public:
    virtual ~NonlinearMinimizer() = default;

    // Improves `parameters` (as many as the factory was told) in place.
    // When `finalCost` is not null it receives the cost of the final
    // parameters; when `finalResiduals` is not null it receives their residual
    // vector (stride x numResiduals entries). The meaning of `tolerance` and
    // `limit` and of the result depends on the method:
    //  - quasi-Newton: tolerance on the gradient norm and on the reductions;
    //    limit = maximum number of iterations; returns the iterations done.
    //  - Levenberg-Marquardt: relative reduction tolerance; limit = maximum
    //    number of function evaluations per (parameter + 1); returns the
    //    function evaluations done.
    // Whether the run converged is told by status(), never by the result.
    // Exceptions of the cost function pass through and leave `parameters` at
    // their start values.
    virtual int minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance, int limit) = 0;

    // Evaluates the residuals at `parameters` (into `residuals` when not null)
    // and returns their norm.
    virtual T cost(const T* parameters, T* residuals) = 0;

    // cost divided by N (NormL<1>: the mean absolute residual) or by sqrt(N)
    // (NormL<2>: the root mean square residual), N = stride x numResiduals.
    virtual T normalizedCost(const T* parameters, T* residuals) = 0;

    // How the last minimize call ended.
    virtual MinimizerStatus status() const noexcept = 0;
};

// Creates a minimiser for the norm `norm` (1 or 2) of the residual vector of
// `costFunction` over `numParameters` parameters, with residual stride
// `stride`. `flag` is kept by the Levenberg-Marquardt minimisers for
// compatibility and changes nothing. `callback` may be null. The choice:
//
//   norm | Automatic             | LevenbergMarquardt    | QuasiNewton
//   1    | quasi-Newton, L1      | Levenberg-Marquardt, L1 | quasi-Newton, L1
//   2    | Levenberg-Marquardt, L2 | Levenberg-Marquardt, L2 | quasi-Newton, L2
//
// Returns null for any other norm or method. The cost function and callback
// are not owned and must outlive the minimiser.
template <typename T>
std::unique_ptr<NonlinearMinimizer<T>> createMinimizer(int norm, NonlinearCostFunction<T>* costFunction,
                                                       int numParameters, int stride, bool flag,
                                                       NonlinearCallback<T>* callback, MinimizerType method);

extern template std::unique_ptr<NonlinearMinimizer<float>>
createMinimizer<float>(int, NonlinearCostFunction<float>*, int, int, bool, NonlinearCallback<float>*, MinimizerType);
extern template std::unique_ptr<NonlinearMinimizer<double>>
createMinimizer<double>(int, NonlinearCostFunction<double>*, int, int, bool, NonlinearCallback<double>*,
                        MinimizerType);

// ---------------------------------------------------------------------------
// Bounded parameters.
//
// A bounded parameter v in [lower, upper] is mapped to a free variable before
// the minimisation (toUnbounded) and back afterwards (fromUnbounded). A missing
// bound is -infinity or +infinity. All arithmetic is in single precision.
enum class BoundTransform : int {
    None = 0,      // unchanged both ways, never clamped
    Clamp = 1,     // unchanged; back-mapping clamps to the bounds
    Reflect = 2,   // unchanged; back-mapping mirrors at the bounds, then clamps
    SinSqrt = 3,   // arcsine map with two bounds, square-root map with one
    Square = 4,    // square-root map; needs both bounds
    Periodic = 5,  // unchanged; back-mapping wraps into the bounds, then clamps
};

// The free variable of `value`. Throws std::runtime_error "Not implemented!"
// for Square with a missing bound. A value outside the bounds gives not-a-number
// for SinSqrt and Square.
float toUnbounded(float value, float lower, float upper, BoundTransform kind);

// The bounded value of the free variable `u`. For every kind but None:
// lower == upper gives lower; -infinity gives lower and +infinity upper; a
// not-a-number `u` is returned as it is. Throws std::runtime_error
// "Not implemented!" for Square with a missing bound.
float fromUnbounded(float u, float lower, float upper, BoundTransform kind);

// 0 inside [lower, upper]; outside, 10000 (exp(e) - 1) for the distance e to
// the interval, with e capped at min(2 (upper - lower), 3).
float outOfBoundsPenalty(float value, float lower, float upper);

} // namespace LUMERIX::minimizer
