// The lobe fit: known lobes recovered by the three cost functions, the same
// problems solved by Eigen's MINPACK Levenberg-Marquardt with numerical
// differences as an independent minimiser, and real texels fitted by
// fitTexelAtAngle within their bounds.

#include "FittingTestModels.h"

#include <LUMERIX/fitting/GaussianFit.h>

#include <gtest/gtest.h>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace LUMERIX::fitting::gaussian;
using LUMERIX::minimizer::MinimizerType;
using fittest::direction;

// Directions of a stereographic grid around the normal (as the fit samples).
std::vector<Vec3f> sampleGrid(float extent, int size)
{
    // Both grid coordinates run from -2·extent to 2·extent in equal steps, i as the outer loop, so
    // the order of the result is fixed. `size` must be at least 2, because size - 1 is the
    // divisor.
    std::vector<Vec3f> out;
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            const float p = 2.0f * extent * (2.0f * i / (size - 1.0f) - 1.0f);
            const float q = 2.0f * extent * (2.0f * j / (size - 1.0f) - 1.0f);
            // With r² = p² + q², the components below have squares that sum to ((1 + r²) / d)² =
            // 1, so no normalisation is needed. At the corner of an extent of 0.3, p = q = 0.6
            // gives d = 1.72 and z = 0.28 / 1.72, about 0.16.
            const float d = 1.0f + p * p + q * q;
            const Vec3f L(2.0f * q / d, 2.0f * p / d, (1.0f - q * q - p * p) / d);
            // Directions at or below the horizon are dropped, so the result can hold fewer than
            // size² entries. At the corner of an extent of 0.45, p = q = 0.9 gives r² = 1.62 and a
            // negative z.
            if (L.z() > 1e-3f)
                out.push_back(L);
        }
    }
    return out;
}

// Eigen's functor view of one of our cost functions: the residual vector at x.
template <class Cost>
struct EigenResiduals {
    using Scalar = float;
    // Both dimensions are left to run time: Eigen asks values() for the number of residuals, and
    // the parameter count comes from the start vector.
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    using InputType = Eigen::VectorXf;
    using ValueType = Eigen::VectorXf;
    using JacobianType = Eigen::MatrixXf;

    // Borrowed, not owned. Eigen's NumericalDiff copies this functor, and the copies all work on
    // the same cost object, which must outlive them.
    Cost* cost;
    int n;
    int inputs() const { return n; }
    int values() const { return static_cast<int>(cost->numResiduals()); }
    int operator()(const InputType& x, ValueType& f) const
    {
        // The cost function keeps the decoded parameters as state, so they have to be set before
        // the residuals are taken. Each evaluation therefore leaves the shared cost at the last
        // point tried, although this operator is const.
        cost->setParameters(x.data());
        cost->residuals(f.data(), 1);
        // Eigen takes a negative return value as a request to stop; 0 lets the minimisation go on.
        return 0;
    }
};

// Eigen's LM with forward differences, configured like the SDK's minimiser
// (step bound 100, reduction tolerance, at most (n + 1) × limit evaluations).
template <class Cost>
std::vector<float> eigenFit(Cost& cost, const std::vector<float>& start, int limit)
{
    EigenResiduals<Cost> functor{&cost, static_cast<int>(start.size())};
    Eigen::NumericalDiff<EigenResiduals<Cost>> numDiff(functor);
    // The solver keeps a reference to numDiff rather than a copy, so numDiff has to stay alive
    // until minimize() returns.
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<EigenResiduals<Cost>>, float> lm(numDiff);
    lm.parameters.factor = 100.0f;
    // Eigen counts the evaluations spent on numerical derivatives too, and one forward-difference
    // Jacobian takes n + 1 of them. For the nine parameters of the full fit and a limit of 400
    // this allows 10 × 400 = 4000 evaluations.
    lm.parameters.maxfev = static_cast<Eigen::Index>(start.size() + 1) * limit;
    // The same reduction tolerance that sdkFit hands to the SDK's minimiser; change the two
    // together, or the final costs are no longer comparable.
    lm.parameters.ftol = 1e-8f;
    lm.parameters.xtol = std::sqrt(std::numeric_limits<float>::epsilon());
    // Zero turns the gradient test off in practice: it ends the fit only where the gradient is
    // exactly zero.
    lm.parameters.gtol = 0.0f;
    // minimize() overwrites x in place, so the start is copied and the caller can give the same
    // vector to the other minimiser.
    Eigen::VectorXf x = Eigen::Map<const Eigen::VectorXf>(start.data(), static_cast<Eigen::Index>(start.size()));
    lm.minimize(x);
    return std::vector<float>(x.data(), x.data() + x.size());
}

template <class Cost>
std::vector<float> sdkFit(Cost& cost, const std::vector<float>& start, int limit)
{
    // The minimiser works in place on this copy; the caller's start vector stays as it was for the
    // Eigen run.
    std::vector<float> p = start;
    auto lm = LUMERIX::minimizer::createMinimizer<float>(2, &cost, static_cast<int>(p.size()), 1, false, nullptr,
                                                         MinimizerType::LevenbergMarquardt);
    lm->minimize(p.data(), nullptr, nullptr, 1e-8f, limit);
    return p;
}

template <class Cost>
double sumOfSquares(Cost& cost, const std::vector<float>& p)
{
    // Sets the parameters again instead of relying on the cost's state, which after a fit belongs
    // to the last point tried and not necessarily to the returned one. The squares are summed in
    // double, so that small terms are not lost against a large float sum.
    std::vector<float> r(static_cast<std::size_t>(cost.numResiduals()));
    cost.setParameters(p.data());
    cost.residuals(r.data(), 1);
    double s = 0.0;
    for (float v : r)
        s += static_cast<double>(v) * v;
    return s;
}

struct SyntheticCase {
    const char* name;
    // Each lobe lists offsetX, offsetY, sigma and amplitude: {0, 0.15, 0.10, 0.6} sits 0.15 along
    // y with width 0.10 and amplitude 0.6. The first lobe must have no offset, as decoding pins it
    // to the origin.
    GaussianLobe truth[3];  // along the y axis
    float extent;           // of the sample grid, wide enough for the lobes at 20°
};

// Widths, offsets and amplitudes within the ordering the decoding keeps.
const SyntheticCase kSynthetic[] = {
    {"moderate", {{0, 0, 0.12f, 1.0f}, {0, 0.15f, 0.10f, 0.6f}, {0, 0.30f, 0.08f, 0.3f}}, 0.3f},
    {"wide", {{0, 0, 0.20f, 1.5f}, {0, 0.10f, 0.18f, 0.8f}, {0, 0.25f, 0.15f, 0.5f}}, 0.45f},
    {"narrow", {{0, 0, 0.05f, 2.0f}, {0, 0.08f, 0.04f, 0.9f}, {0, 0.16f, 0.03f, 0.4f}}, 0.2f},
};

struct SyntheticProblem {
    std::vector<Vec3f> directions;
    std::vector<float> targets;
    float specular[2] = {0.1f, 0.3f};
    // Points into the three members above. Copying the struct, or resizing a vector after
    // makeProblem, would leave these pointers aimed at the wrong storage, which is why makeProblem
    // fills an object owned by the caller.
    LobeFitProblem problem;
};

void makeProblem(SyntheticProblem& s, const std::shared_ptr<const BrdfModel>& model, const SyntheticCase& c,
                 const Vec3f& V)
{
    const LobeEvaluator evaluator(model, 3);
    const Vec3f n(0.0f, 0.0f, 1.0f);
    const GaussianLobe* truth = c.truth;
    s.directions = sampleGrid(c.extent, 41);
    s.targets.clear();
    // The targets come from the true lobes and not from the BRDF model, so a set of lobes that
    // reproduces them is known to exist and the fit can be checked against it.
    for (const Vec3f& L : s.directions)
        s.targets.push_back(evaluateGaussianLobes(evaluator, n, 0.0f, s.specular, truth, L, V));
    s.problem.evaluator = evaluator;
    s.problem.specular = s.specular;
    s.problem.view = V;
    // The offsets are fitted along this axis; it has to be y because the true lobes are displaced
    // along y.
    s.problem.axis[0] = 0.0f;
    s.problem.axis[1] = 1.0f;
    // Taken only now that both vectors are complete, since a push_back that grows a vector moves
    // its storage.
    s.problem.directions = s.directions.data();
    s.problem.targets = s.targets.data();
    s.problem.count = s.directions.size();
}

void expectLobesNear(const GaussianLobe* got, const GaussianLobe* want, float tolerance)
{
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "lobe " << i);
        EXPECT_NEAR(got[i].sigma, want[i].sigma, tolerance);
        EXPECT_NEAR(got[i].offsetX, want[i].offsetX, tolerance);
        EXPECT_NEAR(got[i].offsetY, want[i].offsetY, tolerance);
        // The tolerance is absolute up to an amplitude of 1 and relative above it: with 1e-3, an
        // amplitude of 0.3 may be off by 0.001 and one of 2.0 by 0.002.
        EXPECT_NEAR(got[i].amplitude, want[i].amplitude, tolerance * std::max(1.0f, want[i].amplitude));
    }
}

// Fits from `start` with the SDK's and Eigen's Levenberg-Marquardt: both
// recover the true lobes to 1e-3 and reach the same cost.
template <class Cost>
void expectBothFitsRecover(Cost& cost, const GaussianLobe* start, const GaussianLobe* truth, int limit,
                           double relativeCostTolerance)
{
    // Both minimisers start from the same encoded vector. Their results are compared as decoded
    // lobes, so what counts is the lobes they describe and not the raw parameters.
    std::vector<float> p0(static_cast<std::size_t>(cost.numParameters()));
    cost.encode(start, p0.data());
    const std::vector<float> ours = sdkFit(cost, p0, limit);
    const std::vector<float> eigen = eigenFit(cost, p0, limit);
    GaussianLobe fitted[3];
    GaussianLobe fittedEigen[3];
    cost.decode(ours.data(), fitted);
    cost.decode(eigen.data(), fittedEigen);
    expectLobesNear(fitted, truth, 1e-3f);
    expectLobesNear(fittedEigen, truth, 1e-3f);
    const double costEigen = sumOfSquares(cost, eigen);
    // The constant 1e-6 carries the comparison where the cost is close to zero and a relative
    // bound would shrink to nothing. Callers that pass 0.0 rely on it alone.
    EXPECT_NEAR(sumOfSquares(cost, ours), costEigen, 1e-6 + relativeCostTolerance * costEigen);
}

GaussianLobe perturbed(const GaussianLobe& l, float factor)
{
    // The width moves against the other values: a factor of 0.93 shrinks offsets and amplitude by
    // 7 % and widens sigma by 7 %, so 0.12 becomes 0.1284.
    return {l.offsetX * factor, l.offsetY * factor, l.sigma * (2.0f - factor), l.amplitude * factor};
}

struct Models {
    const char* name;
    std::shared_ptr<const BrdfModel> model;
};

const Models kModels[] = {{"GGX", fittest::ggxAnisotropic()}, {"Ward", fittest::wardAnisotropic()}};

TEST(GaussianFitCostFnAll, RecoversKnownLobesLikeEigen)
{
    for (const Models& m : kModels) {
        for (const SyntheticCase& c : kSynthetic) {
            for (float viewDeg : {0.0f, 20.0f}) {
                SCOPED_TRACE(testing::Message() << m.name << " " << c.name << " view " << viewDeg);
                SyntheticProblem s;
                makeProblem(s, m.model, c, direction(viewDeg, 0.0f));
                // The width bounds 0.02 and 0.3 enclose all true and perturbed widths of the
                // synthetic cases; a true width outside them could not be recovered.
                GaussianFitCostFnAll cost(s.problem, 0.02f, 0.3f);
                GaussianLobe start[3];
                // Neighbouring lobes are pushed in opposite directions, yet remain in the order
                // that decoding enforces. In the wide case the widths 0.20, 0.18, 0.15 start as
                // 0.214, 0.1656, 0.1605. Larger factors could swap two lobes.
                for (int i = 0; i < 3; ++i)
                    start[i] = perturbed(c.truth[i], i % 2 ? 1.08f : 0.93f);
                expectBothFitsRecover(cost, start, c.truth, 400, 1e-3);
            }
        }
    }
}

TEST(GaussianFitCostFnSigmaScale, RecoversWidthsAndAmplitudesWithOffsetsFixed)
{
    for (const Models& m : kModels) {
        for (const SyntheticCase& c : kSynthetic) {
            SCOPED_TRACE(testing::Message() << m.name << " " << c.name);
            SyntheticProblem s;
            makeProblem(s, m.model, c, direction(20.0f, 0.0f));
            GaussianFitCostFnSigmaScale cost(s.problem, 0.02f, 0.3f);
            GaussianLobe start[3];
            for (int i = 0; i < 3; ++i) {
                // The offsets start at their true values because this cost does not fit them. The
                // recovery check compares them as well, so they must also survive encoding and
                // decoding.
                start[i] = c.truth[i];
                // Scaled alike, so the start keeps the lobes' order.
                start[i].sigma *= 1.07f;
                start[i].amplitude *= 0.92f;
            }
            expectBothFitsRecover(cost, start, c.truth, 200, 0.0);
        }
    }
}

TEST(GaussianFitCostFnOffsetScale, RecoversOffsetsAndAmplitudesWithWidthsFixed)
{
    for (const Models& m : kModels) {
        for (const SyntheticCase& c : kSynthetic) {
            SCOPED_TRACE(testing::Message() << m.name << " " << c.name);
            SyntheticProblem s;
            makeProblem(s, m.model, c, direction(20.0f, 0.0f));
            GaussianFitCostFnOffsetScale cost(s.problem);
            GaussianLobe start[3];
            for (int i = 0; i < 3; ++i) {
                start[i] = c.truth[i];
                // Scaling offsetY alone is enough, as the true offsetX is 0 throughout. The first
                // lobe's offset stays 0 when scaled, and the widths keep their true values because
                // this cost leaves them fixed.
                start[i].offsetY *= 1.08f;
                start[i].amplitude *= 0.92f;
            }
            expectBothFitsRecover(cost, start, c.truth, 200, 0.0);
        }
    }
}

TEST(GaussianFitCostFn, DecodingKeepsTheLobesOrdered)
{
    // Whatever the minimiser proposes, decoding yields bounded, ordered lobes.
    SyntheticProblem s;
    makeProblem(s, fittest::ggxAnisotropic(), kSynthetic[0], direction(0.0f, 0.0f));
    GaussianFitCostFnAll cost(s.problem, 0.05f, 0.2f);
    const float lower = 0.05f, upper = 0.2f;
    // The first proposal has amplitudes 2, 3, -1, which break both the order and the sign; the
    // second takes w to 1e-9 and 1e9; the third repeats one lobe three times. Ties are legal,
    // hence the non-strict comparisons below.
    const std::vector<std::vector<float>> proposals = {
        // w, a, amplitude per lobe
        {0.1f / 0.5f, 0.7f, 2.0f, 0.1f / 0.01f, -0.5f, 3.0f, 0.1f / 0.3f, 0.1f, -1.0f},
        {1e-9f, 5.0f, -1.0f, 1e9f, 0.9f, 0.5f, 0.5f, 0.95f, 0.7f},
        {0.5f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f},
    };
    for (const auto& p : proposals) {
        GaussianLobe l[3];
        cost.decode(p.data(), l);
        // Compared exactly: the central lobe is pinned to the origin, whatever `a` is proposed for
        // it.
        EXPECT_EQ(l[0].offsetX, 0.0f);
        EXPECT_EQ(l[0].offsetY, 0.0f);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(l[i].sigma, lower);
            EXPECT_LE(l[i].sigma, upper);
            EXPECT_GE(l[i].amplitude, 0.0f);
            EXPECT_EQ(l[i].offsetX, 0.0f);  // the axis is y
            EXPECT_GE(l[i].offsetY, 0.0f);
            EXPECT_LE(l[i].offsetY, kMaxLobeOffset);
            if (i > 0) {
                // Outward from the central lobe, widths and amplitudes may not grow and offsets
                // may not shrink.
                EXPECT_LE(l[i].sigma, l[i - 1].sigma);
                EXPECT_LE(l[i].amplitude, l[i - 1].amplitude);
                EXPECT_GE(l[i].offsetY, l[i - 1].offsetY);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// fitTexelAtAngle on real texels.

// Relative root-mean-square difference between approximation and model over
// the directions where the model exceeds 5 % of its peak: a 61 × 61 grid in
// the plane across the mirror direction R, reaching three lobe widths out, so
// that smooth and rough lobes are resolved alike.
double lobeError(const std::shared_ptr<const BrdfModel>& model, const float* specular, const GaussianLobe* lobes,
                 const Vec3f& V, float width)
{
    const LobeEvaluator ev(model, 3);
    const Vec3f n(0.0f, 0.0f, 1.0f);
    // The mirror image of V about the normal (0, 0, 1): x and y change sign, z stays.
    const Vec3f R(-V.x(), -V.y(), V.z());
    // e1 and e2 span the plane across R. The cross product with the y axis vanishes if R is
    // parallel to it, so V must not lie along y.
    Vec3f e1 = base::cross(R, Vec3f(0.0f, 1.0f, 0.0f));
    e1.normalize();
    Vec3f e2 = base::cross(R, e1);
    e2.normalize();
    // A width of 0.3 reaches 0.9 to each side, while 0.9 would reach 2.7 and is cut to 1.2.
    const float extent = std::min(3.0f * width, 1.2f);
    std::vector<float> a, b;
    float peak = 0.0f;
    for (int i = 0; i <= 60; ++i) {
        for (int j = 0; j <= 60; ++j) {
            // i = 0, 30 and 60 give -extent, 0 and extent, so the middle sample of the grid is R
            // itself.
            const float u = extent * (i / 30.0f - 1.0f);
            const float v = extent * (j / 30.0f - 1.0f);
            Vec3f L = R + e1 * u + e2 * v;
            L.normalize();
            if (L.z() <= 0.0f)
                continue;
            const float target = model->evaluateSpecular(n, 0.0f, specular, nullptr, L, V, L.z());
            a.push_back(target);
            b.push_back(evaluateGaussianLobes(ev, n, 0.0f, specular, lobes, L, V));
            peak = std::max(peak, target);
        }
    }
    double num = 0.0, den = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        // The threshold needs the peak of the whole grid, so the samples are stored first and
        // judged in this second pass. With a peak of 10, targets below 0.5 are left out.
        if (a[k] < 0.05f * peak)
            continue;
        num += (static_cast<double>(a[k]) - b[k]) * (static_cast<double>(a[k]) - b[k]);
        den += static_cast<double>(a[k]) * a[k];
    }
    // A result of 1 means an error as large as that of approximating the lobe by zero. If all
    // targets were 0 this would be 0 / 0, and the NaN would fail the caller's EXPECT_LT.
    return std::sqrt(num / den);
}

struct TexelCase {
    const char* name;
    std::shared_ptr<const BrdfModel> model;
    float ax, ay;          // the stored specular values
    double maxError[3];    // largest relative RMS error over the lobe at 0°, 30°, 60°
};

TEST(FitTexelAtAngle, RealTexelsStayInBoundsAndFollowTheModel)
{
    const auto ggx = fittest::ggxAnisotropic();
    const auto ward = fittest::wardAnisotropic();
    // Pinned: the Gaussians follow the lobe to about 10-15 % at normal view
    // and drift apart at oblique views, where the lobe turns asymmetric. The
    // sampling grid surrounds the normal, so a very smooth lobe seen
    // obliquely lies outside it and keeps its start lobes.
    const TexelCase cases[] = {
        {"GGX ratio 1", ggx, 0.2f, 0.2f, {0.13, 0.14, 0.55}},
        {"GGX ratio exactly 2", ggx, 0.1f, 0.2f, {0.12, 0.12, 0.31}},
        {"GGX ratio 3", ggx, 0.1f, 0.3f, {0.17, 0.19, 0.63}},
        {"GGX ratio 3 along x", ggx, 0.3f, 0.1f, {0.17, 0.35, 0.5}},
        {"GGX very smooth", ggx, 0.0004f, 0.0008f, {0.26, 0.41, 0.41}},
        {"GGX very rough", ggx, 0.7f, 0.9f, {0.15, 0.28, 0.19}},
        {"Ward ratio 1", ward, 0.15f, 0.15f, {0.02, 0.02, 0.48}},
        {"Ward ratio 3", ward, 0.1f, 0.3f, {0.19, 0.19, 0.31}},
    };
    for (const TexelCase& c : cases) {
        for (int a = 0; a < 3; ++a) {
            const float thetaDeg = 30.0f * a;
            SCOPED_TRACE(testing::Message() << c.name << " theta " << thetaDeg);
            const float specular[2] = {c.ax, c.ay};
            GaussianLobe lobes[3];
            const float theta = thetaDeg * 3.14159265f / 180.0f;
            // The fit writes the lobes through a plain float pointer, so the array must lie in
            // memory as four consecutive floats per lobe, beginning with offsetX.
            const float error = fitTexelAtAngle(c.model, &lobes[0].offsetX, specular, 3, true, theta, 0.0f);
            EXPECT_TRUE(std::isfinite(error));
            EXPECT_GE(error, 0.0f);

            float pair[2];
            c.model->convertRoughnessPair(pair, specular);
            const float r = c.model->specularModel().index() == 4 ? c.model->convertRoughness(specular)
                                                                   : std::min(pair[0], pair[1]);
            // The expected bounds are half and one and a half times the roughness, each clamped to
            // the global range: r = 0.2 gives 0.1 to 0.3 before clamping. For a very small r both
            // can end at kMinLobeSigma, which leaves a single legal width.
            const float lower = std::clamp(0.5f * r, kMinLobeSigma, kMaxLobeSigma);
            const float upper = std::clamp(1.5f * r, kMinLobeSigma, kMaxLobeSigma);
            // The lobes spread along the axis with the larger converted roughness; a tie counts as
            // x. The offset across that axis must be exactly zero.
            const bool alongY = pair[1] > pair[0];
            EXPECT_EQ(lobes[0].offsetX, 0.0f);
            EXPECT_EQ(lobes[0].offsetY, 0.0f);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                EXPECT_GE(lobes[i].sigma, lower);
                EXPECT_LE(lobes[i].sigma, upper);
                EXPECT_GE(lobes[i].amplitude, 0.0f);
                EXPECT_TRUE(std::isfinite(lobes[i].amplitude));
                const float along = alongY ? lobes[i].offsetY : lobes[i].offsetX;
                const float across = alongY ? lobes[i].offsetX : lobes[i].offsetY;
                EXPECT_EQ(across, 0.0f);
                EXPECT_GE(along, 0.0f);
                EXPECT_LE(along, kMaxLobeOffset);
                if (i > 0) {
                    EXPECT_LE(lobes[i].sigma, lobes[i - 1].sigma);
                    EXPECT_LE(lobes[i].amplitude, lobes[i - 1].amplitude);
                }
            }
            // The larger roughness sets the reach of the error grid, so that it covers the lobe in
            // its wide direction too.
            const double relative =
                lobeError(c.model, specular, lobes, direction(thetaDeg, 0.0f), std::max(pair[0], pair[1]));
            EXPECT_LT(relative, c.maxError[a]);
        }
    }
}

TEST(FitTexelAtAngle, IsotropicTexelGetsTheFixedRecord)
{
    // Starts at -1, a value the expected record does not contain, so an element left unwritten is
    // noticed.
    float destination[2] = {-1.0f, -1.0f};
    const float specular[2] = {0.2f, 0.0f};
    EXPECT_EQ(fitTexelAtAngle(fittest::ggxIsotropic(), destination, specular, 1, false, 0.3f, 0.0f), 0.0f);
    EXPECT_EQ(destination[0], 1.4142135f);
    EXPECT_EQ(destination[1], 1.0f);
}

// An anisotropic Ward model with one behaviour broken on purpose: a geometry
// factor of 0 (the approximation vanishes everywhere, also at the mirror
// direction), or no finite value for lights on one side of the plane y = 0.
class BrokenWardModel final : public BrdfModel {
public:
    enum class Fault { VanishingGeometry, NotANumberForPositiveY };
    explicit BrokenWardModel(Fault fault) : m_fault(fault), m_inner(fittest::wardAnisotropic()) {}
    wvf::ESpecularModel specularModel() const override { return m_inner->specularModel(); }
    float lobeNormalization(const float* p) const override { return m_inner->lobeNormalization(p); }
    float specularLobe(const Vector& N, float rot, const float* p, const float* f, const Vector& L, const Vector& V,
                       float c) const override
    {
        return m_inner->specularLobe(N, rot, p, f, L, V, c);
    }
    float evaluateSpecular(const Vector& N, float rot, const float* p, const float* f, const Vector& L,
                           const Vector& V, float c) const override
    {
        // Lights exactly on the plane y = 0 still get a finite value. Only this function is
        // affected; specularLobe keeps returning the inner model's result.
        if (m_fault == Fault::NotANumberForPositiveY && L.y() > 0.0f)
            return std::numeric_limits<float>::quiet_NaN();
        return m_inner->evaluateSpecular(N, rot, p, f, L, V, c);
    }
    float geometryFactor(float rot, const float* p, const Vector& L, const Vector& V,
                         const Vector& H) const override
    {
        // The inner model does not see this override when it evaluates itself, so evaluateSpecular
        // still delivers intact targets while the factor asked of this wrapper is 0.
        return m_fault == Fault::VanishingGeometry ? 0.0f : m_inner->geometryFactor(rot, p, L, V, H);
    }
    float convertRoughness(const float* p) const override { return m_inner->convertRoughness(p); }
    float* convertRoughnessPair(float* out, const float* p) const override
    {
        return m_inner->convertRoughnessPair(out, p);
    }
    int numSpecularParameters() const override { return 2; }
    bool isAnisotropic() const override { return true; }
    void restoreParametersFromBoundedOptimization(const float*, float*, float*, int) const override {}

private:
    Fault m_fault;
    std::shared_ptr<const BrdfModel> m_inner;
};

TEST(FitTexelAtAngle, CentralAmplitudeStaysOneWhereTheApproximationVanishes)
{
    const auto model = std::make_shared<BrokenWardModel>(BrokenWardModel::Fault::VanishingGeometry);
    const float specular[2] = {0.1f, 0.15f};
    GaussianLobe lobes[3];
    const float error = fitTexelAtAngle(model, &lobes[0].offsetX, specular, 3, true, 0.5f, 0.0f);
    // The amplitude must be exactly 1 here. The finiteness checks below would catch a division by
    // the vanished approximation.
    EXPECT_EQ(lobes[0].amplitude, 1.0f);
    for (const GaussianLobe& l : lobes) {
        EXPECT_TRUE(std::isfinite(l.amplitude));
        EXPECT_TRUE(std::isfinite(l.sigma));
    }
    EXPECT_TRUE(std::isfinite(error));
}

TEST(FitTexelAtAngle, SamplesWithoutAFiniteModelValueAreLeftOut)
{
    // Half the grid has no finite target: the fit uses the other half and its
    // lobes and error stay finite and within the bounds.
    const auto model = std::make_shared<BrokenWardModel>(BrokenWardModel::Fault::NotANumberForPositiveY);
    const float specular[2] = {0.1f, 0.15f};
    // The angles are in radians; 0.4 is about 23°.
    for (float theta : {0.0f, 0.4f}) {
        SCOPED_TRACE(theta);
        GaussianLobe lobes[3];
        const float error = fitTexelAtAngle(model, &lobes[0].offsetX, specular, 3, true, theta, 0.0f);
        // A single NaN target in a sum of squares would make the whole sum NaN, so a finite error
        // shows that such samples were left out and not merely outweighed.
        EXPECT_TRUE(std::isfinite(error));
        for (const GaussianLobe& l : lobes) {
            EXPECT_TRUE(std::isfinite(l.amplitude));
            EXPECT_TRUE(std::isfinite(l.offsetY));
            EXPECT_GE(l.sigma, kMinLobeSigma);
            EXPECT_LE(l.sigma, kMaxLobeSigma);
        }
    }
}

} // namespace
