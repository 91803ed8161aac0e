#include <LUMERIX/minimizer/NonlinearMinimizerLevenbergMarquardt.h>

// Eigen's MINPACK port. Kept out of the public header: its class template
// Eigen::LevenbergMarquardt shares its name with the one of Eigen's newer
// LevenbergMarquardt module, and the two cannot meet in one translation unit.
#include <unsupported/Eigen/NonLinearOptimization>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace LUMERIX::minimizer {

namespace {

template <typename T>
void evaluateResiduals(NonlinearCostFunction<T>* costFunction, int stride, bool squareRoot, const T* x, T* out,
                       Eigen::Index count)
{
    // Positions between strided residuals are never written by the cost
    // function; the solver's buffers are uninitialised, so give them a value.
    if (stride != 1) {
        std::fill(out, out + count, T(0));
    }
    costFunction->setParameters(x);
    costFunction->residuals(out, stride);
    if (squareRoot) {
        // sqrt(|r|)² = |r|: the solver's sum of squares becomes the L1 norm.
        for (Eigen::Index i = 0; i < count; ++i) {
            out[i] = std::sqrt(std::abs(out[i]));
        }
    }
}

MinimizerStatus statusFromSolver(Eigen::LevenbergMarquardtSpace::Status status)
{
    using S = Eigen::LevenbergMarquardtSpace::Status;
    switch (status) {
    case S::RelativeReductionTooSmall:
    case S::RelativeErrorTooSmall:
    case S::RelativeErrorAndReductionTooSmall:
    case S::CosinusTooSmall:
    // The next three mean the tolerances are below what the arithmetic can
    // resolve: no further reduction is possible, the solver sits at the
    // minimum to working precision.
    case S::FtolTooSmall:
    case S::XtolTooSmall:
    case S::GtolTooSmall:
        return MinimizerStatus::Converged;
    case S::TooManyFunctionEvaluation:
        return MinimizerStatus::IterationLimit;
    case S::ImproperInputParameters:
        return MinimizerStatus::InvalidInput;
    default:
        // NotStarted, Running, UserAsked: the functor never asks to stop, so
        // these cannot end a run; never call them convergence.
        return MinimizerStatus::IterationLimit;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// LevenbergMarquardtNS

template <typename T>
Eigen::Index LevenbergMarquardtNS<T>::values() const
{
    return static_cast<Eigen::Index>(stride) * static_cast<Eigen::Index>(costFunction->numResiduals());
}

template <typename T>
int LevenbergMarquardtNS<T>::operator()(const InputType& x, ValueType& f)
{
    const Eigen::Index m = values();
    if (f.size() != m) {
        f.resize(m);
    }
    evaluateResiduals(costFunction, stride, squareRootResiduals, x.data(), f.data(), m);
    return 0;
}

template <typename T>
int LevenbergMarquardtNS<T>::df(const InputType& x, JacobianType& jacobian)
{
    if (callback) {
        callback->onIteration(jacobianCount, T(-1), x.data());
    }
    ++jacobianCount;

    const Eigen::Index n = x.size();
    const Eigen::Index m = values();
    jacobian.resize(m, n);
    m_f0.resize(m);
    evaluateResiduals(costFunction, stride, squareRootResiduals, x.data(), m_f0.data(), m);

    // Forward differences as Eigen's NumericalDiff takes them with epsfcn 0:
    // step sqrt(eps) |x_j|, or sqrt(eps) at 0. The Jacobian is column-major,
    // so each column is evaluated in place.
    const T eps = std::sqrt(std::numeric_limits<T>::epsilon());
    m_probe = x;
    for (Eigen::Index j = 0; j < n; ++j) {
        T h = eps * std::abs(x[j]);
        if (h == T(0)) {
            h = eps;
        }
        m_probe[j] = x[j] + h;
        T* column = jacobian.col(j).data();
        evaluateResiduals(costFunction, stride, squareRootResiduals, m_probe.data(), column, m);
        const T* f0 = m_f0.data();
        for (Eigen::Index i = 0; i < m; ++i) {
            column[i] = (column[i] - f0[i]) / h;
        }
        m_probe[j] = x[j];
    }
    return static_cast<int>(n + 1);
}

// ---------------------------------------------------------------------------
// NonlinearMinimizerLevenbergMarquardt

template <typename T, typename Norm>
NonlinearMinimizerLevenbergMarquardt<T, Norm>::NonlinearMinimizerLevenbergMarquardt(
    NonlinearCostFunction<T>* costFunction, int numParameters, int stride, bool flag,
    NonlinearCallback<T>* callback) noexcept
    : LevenbergMarquardtNS<T>(costFunction, numParameters, stride, callback, std::is_same_v<Norm, NormL<1>>),
      m_flag(flag)
{
}

template <typename T, typename Norm>
int NonlinearMinimizerLevenbergMarquardt<T, Norm>::minimize(T* parameters, T* finalCost, T* finalResiduals,
                                                            T tolerance, int limit)
{
    using Solver = Eigen::LevenbergMarquardt<LevenbergMarquardtNS<T>, T>;
    const int n = this->numParameters;
    typename Solver::FVectorType x(n);
    for (int i = 0; i < n; ++i) {
        x[i] = parameters[i];
    }

    Solver solver(static_cast<LevenbergMarquardtNS<T>&>(*this));
    solver.parameters.factor = T(100);
    solver.parameters.maxfev = static_cast<Eigen::Index>(n + 1) * static_cast<Eigen::Index>(limit);
    solver.parameters.ftol = tolerance;
    solver.parameters.xtol = std::sqrt(std::numeric_limits<T>::epsilon());
    solver.parameters.gtol = T(0);
    solver.parameters.epsfcn = T(0);

    m_status = MinimizerStatus::NotRun;
    Eigen::LevenbergMarquardtSpace::Status status = solver.minimizeInit(x);
    if (status != Eigen::LevenbergMarquardtSpace::ImproperInputParameters) {
        do {
            status = solver.minimizeOneStep(x);
        } while (status == Eigen::LevenbergMarquardtSpace::Running);
    }
    m_status = statusFromSolver(status);
    if (m_status != MinimizerStatus::InvalidInput) {
        for (int i = 0; i < n; ++i) {
            parameters[i] = x[i];
        }
        if (!std::isfinite(solver.fnorm)) {
            m_status = MinimizerStatus::NotFinite;
        }
    }
    // Final residuals are written whenever asked for, with or without the
    // final cost, as the quasi-Newton minimiser does.
    if (finalCost || finalResiduals) {
        const T c = cost(parameters, finalResiduals);
        if (finalCost) {
            *finalCost = c;
        }
    }
    return static_cast<int>(solver.nfev);
}

template <typename T, typename Norm>
T NonlinearMinimizerLevenbergMarquardt<T, Norm>::cost(const T* parameters, T* residuals)
{
    const Eigen::Index count = this->values();
    T* out = residuals;
    if (!out) {
        if (m_costBuffer.size() != count) {
            m_costBuffer = Eigen::Matrix<T, Eigen::Dynamic, 1>::Zero(count);
        }
        out = m_costBuffer.data();
    }
    this->costFunction->setParameters(parameters);
    this->costFunction->residuals(out, this->stride);
    return Norm::norm(out, static_cast<std::int64_t>(count));
}

template <typename T, typename Norm>
T NonlinearMinimizerLevenbergMarquardt<T, Norm>::normalizedCost(const T* parameters, T* residuals)
{
    const Eigen::Index count = this->values();
    const T c = cost(parameters, residuals);
    if constexpr (std::is_same_v<Norm, NormL<1>>) {
        return c / static_cast<T>(count);
    } else {
        return c / std::sqrt(static_cast<T>(count));
    }
}

template struct LevenbergMarquardtNS<float>;
template struct LevenbergMarquardtNS<double>;
template class NonlinearMinimizerLevenbergMarquardt<float, NormL<1>>;
template class NonlinearMinimizerLevenbergMarquardt<float, NormL<2>>;
template class NonlinearMinimizerLevenbergMarquardt<double, NormL<1>>;
template class NonlinearMinimizerLevenbergMarquardt<double, NormL<2>>;

} // namespace LUMERIX::minimizer
