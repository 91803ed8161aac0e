#pragma once
// Quasi-Newton member of the minimiser family: minimises the NormL<p> norm of
// a residual vector without derivatives from the caller. The gradient is taken
// by forward differences; the Hessian is approximated by symmetric rank-one
// (SR1) updates inside a trust region whose steps are Cauchy points.
//
// Each iteration costs n + 1 evaluations of the residual vector (n the number
// of parameters), and the Hessian approximation is a dense n x n matrix: the
// method is meant for small parameter counts (9 for a 3 x 3 matrix).
//
// The steps are at most as long as the trust radius, which starts at 0.001 and
// never exceeds 0.01 in minimize: a minimum at distance 1 from the start needs
// at least 100 iterations.

#include <LUMERIX/minimizer/NonlinearMinimizer.h>

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <vector>

namespace LUMERIX::minimizer {

template <typename T>
using QnVector = Eigen::Matrix<T, Eigen::Dynamic, 1>;

// The objective of trustRegionMinimize. No virtual destructor: owners destroy
// it as its own type.
template <typename T>
class CostFunction {
public:
    virtual int dimension() const = 0;
    // Resizes `point` to dimension() and fills it with the start values.
    virtual void initialPoint(QnVector<T>& point) = 0;
    virtual T value(const QnVector<T>& point) = 0;
    // Receives the final point.
    virtual void finish(const QnVector<T>& point) = 0;
    // The gradient at `point`, whose value is `valueAtPoint`.
    virtual void gradient(const QnVector<T>& point, QnVector<T>& gradient, T valueAtPoint) = 0;

protected:
    ~CostFunction() = default;
};

// Tolerance, initial trust radius and maximum trust radius.
template <typename T>
struct TrustRegionSettings {
    T tolerance;
    T initialRadius;
    T maximumRadius;
};

// Progress hook of trustRegionMinimize: (iteration, current value, current point).
template <typename T>
using TrustRegionProgress = std::function<void(int, T, const T*)>;

// Minimises f from f.initialPoint() for at most `limit` iterations, writes the
// number of completed iterations to `iterations`, hands the final point to
// f.finish() and returns its value.
//
// Stops when the gradient norm falls below the tolerance, or when both the
// predicted and the actual reduction of a step are below it. A limit of 0 or
// less runs no iteration. The tolerance must be positive. `status`, when not
// null, receives Converged, IterationLimit, or NotFinite for a non-finite final
// value.
template <typename T>
T trustRegionMinimize(const TrustRegionSettings<T>& settings, CostFunction<T>& f, int limit, int& iterations,
                      const TrustRegionProgress<T>& progress, MinimizerStatus* status = nullptr);

// The symmetric rank-one update B += v vᵀ / (vᵀ p) with v = y - B p, for the
// step p and the gradient change y. It is skipped (B unchanged, false returned)
// when |vᵀ p| < |v| |p| 1e-8, and also when vᵀ p is 0 or not finite: when the
// gradient change equals B p (typically both zero, as on an L1 problem whose
// piecewise-linear gradient does not change between two steps) the update would
// be 0/0 and would turn B into not-a-number.
template <typename T>
bool symmetricRankOneUpdate(Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>& B, const QnVector<T>& p,
                            const QnVector<T>& y);

// Adapts a NonlinearCostFunction to CostFunction: value is the NormL norm of
// the residual vector, the gradient is taken by forward differences. The third
// template argument is a variant tag and is 0 in every use.
template <typename T, typename Norm, int Variant>
class QuasiNewtonCostFunction final : public CostFunction<T> {
public:
    QuasiNewtonCostFunction(NonlinearCostFunction<T>* costFunction, int numParameters, int stride) noexcept
        : m_costFunction(costFunction), m_numParameters(numParameters), m_stride(stride)
    {
    }
    QuasiNewtonCostFunction(const QuasiNewtonCostFunction&) = default;
    QuasiNewtonCostFunction& operator=(const QuasiNewtonCostFunction&) = default;
    ~QuasiNewtonCostFunction() = default;

    // The caller's parameter array: the start point is read from it and the
    // final point written back to it.
    void setParameterArray(T* parameters) noexcept { m_parameters = parameters; }

    int dimension() const override { return m_numParameters; }
    void initialPoint(QnVector<T>& point) override;
    // Sets the parameters, evaluates the residuals into the adapter's own
    // buffer (stride x numResiduals entries) and returns their norm.
    T value(const QnVector<T>& point) override;
    void finish(const QnVector<T>& point) override;
    // Forward differences, one evaluation per coordinate: the step starts at
    // 1e-5 and doubles until x + h differs from x; the realised difference is
    // the divisor.
    void gradient(const QnVector<T>& point, QnVector<T>& gradient, T valueAtPoint) override;

    NonlinearCostFunction<T>* costFunction() const noexcept { return m_costFunction; }
    int stride() const noexcept { return m_stride; }

private:
    NonlinearCostFunction<T>* m_costFunction;
    int m_numParameters;
    int m_stride;
    std::vector<T> m_residuals;
    T* m_parameters = nullptr;
    QnVector<T> m_probe;  // scratch point of gradient()
};

template <typename T, typename Norm>
class NonlinearMinimizerQuasiNewton final : public NonlinearMinimizer<T> {
public:
    NonlinearMinimizerQuasiNewton(NonlinearCostFunction<T>* costFunction, int numParameters, int stride,
                                  NonlinearCallback<T>* callback) noexcept
        : m_adapter(costFunction, numParameters, stride), m_callback(callback)
    {
    }

    // Runs trustRegionMinimize with {tolerance, 0.001, 0.01}; returns the
    // number of iterations. The final cost is the minimised norm, the value
    // cost() gives at the final parameters. The final residuals are written
    // whenever their pointer is not null.
    int minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance, int limit) override;
    T cost(const T* parameters, T* residuals) override;
    T normalizedCost(const T* parameters, T* residuals) override;
    MinimizerStatus status() const noexcept override { return m_status; }

private:
    QuasiNewtonCostFunction<T, Norm, 0> m_adapter;
    NonlinearCallback<T>* m_callback;
    MinimizerStatus m_status = MinimizerStatus::NotRun;
};

extern template class QuasiNewtonCostFunction<float, NormL<1>, 0>;
extern template class QuasiNewtonCostFunction<float, NormL<2>, 0>;
extern template class QuasiNewtonCostFunction<double, NormL<1>, 0>;
extern template class QuasiNewtonCostFunction<double, NormL<2>, 0>;
extern template class NonlinearMinimizerQuasiNewton<float, NormL<1>>;
extern template class NonlinearMinimizerQuasiNewton<float, NormL<2>>;
extern template class NonlinearMinimizerQuasiNewton<double, NormL<1>>;
extern template class NonlinearMinimizerQuasiNewton<double, NormL<2>>;
extern template float trustRegionMinimize<float>(const TrustRegionSettings<float>&, CostFunction<float>&, int, int&,
                                                 const TrustRegionProgress<float>&, MinimizerStatus*);
extern template double trustRegionMinimize<double>(const TrustRegionSettings<double>&, CostFunction<double>&, int,
                                                   int&, const TrustRegionProgress<double>&, MinimizerStatus*);
extern template bool symmetricRankOneUpdate<float>(Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic>&,
                                                   const QnVector<float>&, const QnVector<float>&);
extern template bool symmetricRankOneUpdate<double>(Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>&,
                                                    const QnVector<double>&, const QnVector<double>&);

} // namespace LUMERIX::minimizer
