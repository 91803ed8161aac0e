/*
 * Minimises a norm of residuals with a trust-region search that needs function values but no
 * derivatives from the caller. minimize gives the adapter the caller's parameter array, and
 * trustRegionMinimize works through the adapter: it reads the start point, asks for values and
 * forward-difference gradients, and writes the last accepted point back at the end. The curvature
 * matrix B is learned from gradient changes along the way. cost and normalizedCost evaluate the
 * same norm outside a run.
 */
#include <LUMERIX/minimizer/NonlinearMinimizerQuasiNewton.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace LUMERIX::minimizer {

template <typename T>
using QnMatrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;

// ---------------------------------------------------------------------------
// QuasiNewtonCostFunction

template <typename T, typename Norm, int Variant>
void QuasiNewtonCostFunction<T, Norm, Variant>::initialPoint(QnVector<T>& point)
{
    // The parameter array must have been set beforehand, as minimize does before it starts the
    // search.
    point.resize(m_numParameters);
    for (int i = 0; i < m_numParameters; ++i) {
        point[i] = m_parameters[i];
    }
}

template <typename T, typename Norm, int Variant>
T QuasiNewtonCostFunction<T, Norm, Variant>::value(const QnVector<T>& point)
{
    const std::int64_t n = static_cast<std::int64_t>(m_stride) * m_costFunction->numResiduals();
    // The buffer is kept between calls and resized only when the residual count changes, since
    // each gradient calls this once per parameter.
    if (static_cast<std::int64_t>(m_residuals.size()) != n) {
        m_residuals.resize(static_cast<std::size_t>(n));
    }
    // Every evaluation leaves the cost function set to the point it was given, which during a
    // gradient is a probe point.
    m_costFunction->setParameters(point.data());
    m_costFunction->residuals(m_residuals.data(), m_stride);
    return Norm::norm(m_residuals.data(), n);
}

template <typename T, typename Norm, int Variant>
void QuasiNewtonCostFunction<T, Norm, Variant>::finish(const QnVector<T>& point)
{
    for (int i = 0; i < m_numParameters; ++i) {
        m_parameters[i] = point[i];
    }
}

template <typename T, typename Norm, int Variant>
void QuasiNewtonCostFunction<T, Norm, Variant>::gradient(const QnVector<T>& point, QnVector<T>& gradient,
                                                         T valueAtPoint)
{
    // valueAtPoint has to be the value at this same point; it is the base of every difference, so
    // n parameters cost n evaluations and not n + 1.
    const Eigen::Index n = point.size();
    gradient.resize(n);
    m_probe = point;
    for (Eigen::Index i = 0; i < n; ++i) {
        // The step that is actually representable at x_i is what divides the
        // difference: for large |x_i| a step of 1e-5 may vanish in rounding,
        // so it doubles until x_i + h differs from x_i.
        T h = T(1e-5);
        T d;
        for (;;) {
            // In single precision near 1000 the floats are about 6.1e-5 apart: steps of 1e-5 and
            // 2e-5 round away, 4e-5 reaches the next float, and d becomes 6.1e-5.
            m_probe[i] = point[i] + h;
            d = m_probe[i] - point[i];
            if (d != T(0)) {
                break;  // also ends on a not-a-number difference
            }
            h *= T(2);
        }
        gradient[i] = (value(m_probe) - valueAtPoint) / d;
        // Put back so that the next difference varies one parameter alone.
        m_probe[i] = point[i];
    }
}

// ---------------------------------------------------------------------------
// The trust-region core

template <typename T>
bool symmetricRankOneUpdate(QnMatrix<T>& B, const QnVector<T>& p, const QnVector<T>& y)
{
    // v is the part of the gradient change that B fails to predict, and after the update B p
    // equals y. In one dimension, B = 1, p = 2 and y = 6 give v = 4 and s = 8, so B grows by 16 /
    // 8 to 3, and 3 * 2 = 6.
    const QnVector<T> v = y - B * p;
    const T s = v.dot(p);
    // The usual SR1 safeguard keeps the update away from a tiny denominator
    // relative to |v| |p|. When v is zero (the gradient change is exactly B p,
    // e.g. both zero on a piecewise-linear L1 cost) that safeguard reads
    // 0 >= 0 and would let 0/0 through, so a zero or non-finite denominator is
    // refused as well.
    if (!(std::abs(s) >= v.norm() * (p.norm() * T(1e-8))) || s == T(0) || !std::isfinite(s)) {
        return false;
    }
    B.noalias() += (v * v.transpose()) / s;
    return true;
}

template <typename T>
T trustRegionMinimize(const TrustRegionSettings<T>& settings, CostFunction<T>& f, int limit, int& iterations,
                      const TrustRegionProgress<T>& progress, MinimizerStatus* status)
{
    const int n = f.dimension();
    // With no curvature known yet, the identity makes the first model a plain quadratic bowl.
    QnMatrix<T> B = QnMatrix<T>::Identity(n, n);
    T delta = settings.initialRadius;

    QnVector<T> x;
    f.initialPoint(x);
    T fx = f.value(x);
    QnVector<T> g;
    f.gradient(x, g, fx);
    T gnorm = g.norm();

    QnVector<T> p(n);
    QnVector<T> xt(n);
    QnVector<T> gt(n);
    QnVector<T> Bp(n);
    bool converged = false;
    int k = 0;
    for (; k < limit; ++k) {
        if (progress) {
            // Called before the step, so iteration 0 reports the start point, and later calls
            // report the accepted point, not a rejected trial.
            progress(k, fx, x.data());
        }
        // With a positive tolerance a zero gradient ends here, before gnorm is used as a divisor
        // below.
        if (settings.tolerance > gnorm) {
            converged = true;
            break;
        }
        // Cauchy point: the minimiser of the quadratic model along -g inside
        // the trust region.
        Bp.noalias() = B * g;
        const T gBg = g.dot(Bp);
        T tau = T(1);
        if (gBg > T(0)) {
            // tau is the step length as a fraction of the radius. With B the identity and delta =
            // 0.01, gnorm = 2 gives 200, cut to 1, a step to the edge; gnorm = 0.005 gives 0.5, a
            // step of 0.005. Without positive curvature the model keeps falling along -g, so tau
            // stays 1.
            tau = std::min(gnorm * gnorm * gnorm / (gBg * delta), T(1));
        }
        p = -(tau * delta / gnorm) * g;

        xt = x + p;
        const T ft = f.value(xt);
        // The gradient is needed even if the trial is rejected, because the update of B uses its
        // change.
        f.gradient(xt, gt, ft);
        const T gtnorm = gt.norm();
        const QnVector<T> y = gt - g;

        Bp.noalias() = B * p;
        // pred is the decrease the quadratic model promises, and ared the one really obtained.
        const T pred = -(g.dot(p) + T(0.5) * p.dot(Bp));
        const T ared = fx - ft;
        // Both have to be small: a poor step with a large promise only shrinks the radius. The
        // trial point is dropped when the search stops here.
        if (pred < settings.tolerance && ared < settings.tolerance) {
            converged = true;
            break;
        }
        const T rho = ared / pred;
        // A not-a-number ratio fails this test, so such a trial point is never accepted.
        if (rho > T(0.001)) {
            x = xt;
            g = gt;
            gnorm = gtnorm;
            fx = ft;
        }
        // The radius grows only if the model was good and the step used more than 80 percent of
        // it, as a shorter step was not held back by the radius. A ratio between 0.1 and 0.75
        // leaves it alone; a lower one or not-a-number halves it.
        if (rho > T(0.75)) {
            if (static_cast<double>(p.norm()) > 0.8 * static_cast<double>(delta)) {
                delta = std::min(T(2) * delta, settings.maximumRadius);
            }
        } else if (!(rho > T(0.1))) {
            delta = T(0.5) * delta;
        }
        // The model learns from the trial point whether or not it was taken.
        symmetricRankOneUpdate(B, p, y);
    }
    // Rejected steps count as well, but the pass that detects convergence does not.
    iterations = k;
    f.finish(x);
    if (status) {
        // A non-finite cost takes precedence over convergence, and the point has been written back
        // in either case.
        if (!std::isfinite(fx)) {
            *status = MinimizerStatus::NotFinite;
        } else {
            *status = converged ? MinimizerStatus::Converged : MinimizerStatus::IterationLimit;
        }
    }
    return fx;
}

// ---------------------------------------------------------------------------
// NonlinearMinimizerQuasiNewton

template <typename T, typename Norm>
int NonlinearMinimizerQuasiNewton<T, Norm>::minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance,
                                                     int limit)
{
    m_adapter.setParameterArray(parameters);
    const TrustRegionSettings<T> settings{tolerance, T(0.001), T(0.01)};
    TrustRegionProgress<T> progress;
    if (m_callback) {
        // A local copy lets the lambda capture the pointer alone instead of this.
        NonlinearCallback<T>* callback = m_callback;
        progress = [callback](int iteration, T cost, const T* values) {
            callback->onIteration(iteration, cost, values);
        };
    }
    int iterations = 0;
    m_status = MinimizerStatus::NotRun;
    const T value = trustRegionMinimize(settings, m_adapter, limit, iterations, progress, &m_status);
    // The final cost is the norm that was minimised, the same number cost()
    // returns at the final parameters, for both norms.
    if (finalCost) {
        *finalCost = value;
    }
    if (finalResiduals) {
        NonlinearCostFunction<T>* fn = m_adapter.costFunction();
        // The last evaluation was usually a gradient probe or a rejected trial, so the cost
        // function is set again to the final parameters, which finish has already written to the
        // array.
        fn->setParameters(parameters);
        fn->residuals(finalResiduals, m_adapter.stride());
    }
    return iterations;
}

template <typename T, typename Norm>
T NonlinearMinimizerQuasiNewton<T, Norm>::cost(const T* parameters, T* residuals)
{
    // Without a caller's buffer the adapter evaluates into its own.
    if (!residuals) {
        const int n = m_adapter.dimension();
        const QnVector<T> point = Eigen::Map<const QnVector<T>>(parameters, n);
        return m_adapter.value(point);
    }
    NonlinearCostFunction<T>* fn = m_adapter.costFunction();
    // The caller's buffer must hold this many values, gaps between strided residuals included.
    const std::int64_t count = static_cast<std::int64_t>(m_adapter.stride()) * fn->numResiduals();
    fn->setParameters(parameters);
    fn->residuals(residuals, m_adapter.stride());
    return Norm::norm(residuals, count);
}

template <typename T, typename Norm>
T NonlinearMinimizerQuasiNewton<T, Norm>::normalizedCost(const T* parameters, T* residuals)
{
    const std::int64_t count =
        static_cast<std::int64_t>(m_adapter.stride()) * m_adapter.costFunction()->numResiduals();
    const T c = cost(parameters, residuals);
    // The L1 sum is divided by the count, the L2 norm by its root: a cost of 6 over 4 values gives
    // 1.5 or 3. The count includes the stride gaps.
    if constexpr (std::is_same_v<Norm, NormL<1>>) {
        return c / static_cast<T>(count);
    } else {
        return c / std::sqrt(static_cast<T>(count));
    }
}

// The template bodies live here, so other translation units can link only to the combinations
// listed.
template class QuasiNewtonCostFunction<float, NormL<1>, 0>;
template class QuasiNewtonCostFunction<float, NormL<2>, 0>;
template class QuasiNewtonCostFunction<double, NormL<1>, 0>;
template class QuasiNewtonCostFunction<double, NormL<2>, 0>;
template class NonlinearMinimizerQuasiNewton<float, NormL<1>>;
template class NonlinearMinimizerQuasiNewton<float, NormL<2>>;
template class NonlinearMinimizerQuasiNewton<double, NormL<1>>;
template class NonlinearMinimizerQuasiNewton<double, NormL<2>>;
template float trustRegionMinimize<float>(const TrustRegionSettings<float>&, CostFunction<float>&, int, int&,
                                          const TrustRegionProgress<float>&, MinimizerStatus*);
template double trustRegionMinimize<double>(const TrustRegionSettings<double>&, CostFunction<double>&, int, int&,
                                            const TrustRegionProgress<double>&, MinimizerStatus*);
template bool symmetricRankOneUpdate<float>(QnMatrix<float>&, const QnVector<float>&, const QnVector<float>&);
template bool symmetricRankOneUpdate<double>(QnMatrix<double>&, const QnVector<double>&, const QnVector<double>&);

} // namespace LUMERIX::minimizer
