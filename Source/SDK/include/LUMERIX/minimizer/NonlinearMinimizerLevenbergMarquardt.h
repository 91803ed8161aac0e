#pragma once
// Levenberg-Marquardt member of the minimiser family: hands the residual
// function to the Levenberg-Marquardt solver of Eigen's NonLinearOptimization
// module (a port of MINPACK's lmdif) with forward-difference Jacobians.
//
// For NormL<1> every residual r is handed to the solver as sqrt(|r|), so that
// the solver's sum of squares is the sum of absolute residuals.

#include <LUMERIX/minimizer/NonlinearMinimizer.h>

#include <Eigen/Core>

namespace LUMERIX::minimizer {

// The functor the solver calls (the minimiser's second base).
template <typename T>
struct LevenbergMarquardtNS {
    using Scalar = T;
    using InputType = Eigen::Matrix<T, Eigen::Dynamic, 1>;
    using ValueType = Eigen::Matrix<T, Eigen::Dynamic, 1>;
    using JacobianType = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

    LevenbergMarquardtNS(NonlinearCostFunction<T>* costFunction, int numParameters, int stride,
                         NonlinearCallback<T>* callback, bool squareRootResiduals) noexcept
        : costFunction(costFunction),
          numParameters(numParameters),
          stride(stride),
          callback(callback),
          squareRootResiduals(squareRootResiduals)
    {
    }

    int inputs() const noexcept { return numParameters; }
    // stride x numResiduals.
    Eigen::Index values() const;
    // Residuals at x (square roots of their magnitudes for NormL<1>). Returns 0.
    int operator()(const InputType& x, ValueType& f);
    // Forward-difference Jacobian with step sqrt(eps) |x_j| (sqrt(eps) where
    // x_j is 0). Calls the callback first. Returns the number of evaluations
    // spent, numParameters + 1.
    int df(const InputType& x, JacobianType& jacobian);

    NonlinearCostFunction<T>* costFunction;
    int numParameters;
    int stride;
    NonlinearCallback<T>* callback;
    int jacobianCount = 0;  // numbering of the callback; never reset
    bool squareRootResiduals;

private:
    ValueType m_f0;     // residuals at the Jacobian's base point
    InputType m_probe;  // perturbed point
};

template <typename T, typename Norm>
class NonlinearMinimizerLevenbergMarquardt final : public NonlinearMinimizer<T>, public LevenbergMarquardtNS<T> {
public:
    NonlinearMinimizerLevenbergMarquardt(NonlinearCostFunction<T>* costFunction, int numParameters, int stride,
                                         bool flag, NonlinearCallback<T>* callback) noexcept;

    // Runs the solver with step bound factor 100, at most (n + 1) x limit
    // function evaluations, relative reduction tolerance `tolerance`, relative
    // step tolerance sqrt(eps) and gradient tolerance 0. Returns the solver's
    // count of function evaluations (0 when it rejects the problem: no
    // parameters, fewer residuals than parameters, limit below 1 or a negative
    // tolerance).
    int minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance, int limit) override;
    T cost(const T* parameters, T* residuals) override;
    T normalizedCost(const T* parameters, T* residuals) override;
    MinimizerStatus status() const noexcept override { return m_status; }

private:
    bool m_flag;  // kept for callers that pass it; nothing depends on it
    MinimizerStatus m_status = MinimizerStatus::NotRun;
    Eigen::Matrix<T, Eigen::Dynamic, 1> m_costBuffer;
};

extern template struct LevenbergMarquardtNS<float>;
extern template struct LevenbergMarquardtNS<double>;
extern template class NonlinearMinimizerLevenbergMarquardt<float, NormL<1>>;
extern template class NonlinearMinimizerLevenbergMarquardt<float, NormL<2>>;
extern template class NonlinearMinimizerLevenbergMarquardt<double, NormL<1>>;
extern template class NonlinearMinimizerLevenbergMarquardt<double, NormL<2>>;

} // namespace LUMERIX::minimizer
