// Evaluation of the Gaussian-lobe approximation: the solid-angle fit against a
// quadrature of the spherical Gaussian, and the evaluation's identities.

#include "FittingTestModels.h"

#include <LUMERIX/fitting/GaussianLobes.h>

#include <TestSupport.h>

#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace LUMERIX::fitting::gaussian;
using fittest::direction;

// 2π ∫₀^{π/2} exp(-θ²/2x²) sin θ dθ, adaptively; the Gaussian is negligible
// beyond 40 widths, which keeps narrow lobes resolved.
double solidAngleQuadrature(double x)
{
    const double upper = std::min(3.14159265358979323846 / 2.0, 40.0 * x);
    const auto f = [x](double t) { return std::exp(-t * t / (2.0 * x * x)) * std::sin(t); };
    double error = 0.0;
    const double value =
        boost::math::quadrature::gauss_kronrod<double, 61>::integrate(f, 0.0, upper, 20, 1e-13, &error);
    return 2.0 * 3.14159265358979323846 * value;
}

TEST(LobeSolidAngle, MatchesQuadratureWithinPinnedRelativeErrors)
{
    // Below 0.02 the small-angle form 2πx² is exact to O(x²); above, the
    // rational fit's worst relative error per interval, with a margin.
    struct Band {
        double lo, hi, tolerance;
    };
    const Band bands[] = {
        {0.0005, 0.02, 2e-4}, {0.02, 0.1, 2e-3}, {0.1, 0.4, 5e-3}, {0.4, 0.8, 1.5e-2}, {0.8, 2.0, 0.1},
    };
    for (const Band& b : bands) {
        double worst = 0.0;
        for (int i = 0; i <= 100; ++i) {
            const double x = b.lo + (b.hi - b.lo) * i / 100.0;
            const double expected = solidAngleQuadrature(x);
            const double got = lobeSolidAngle(static_cast<float>(x));
            worst = std::max(worst, std::abs(got - expected) / expected);
        }
        SCOPED_TRACE(testing::Message() << "x in [" << b.lo << ", " << b.hi << "]");
        EXPECT_LT(worst, b.tolerance);
    }
}

TEST(LobeSolidAngle, EdgeValues)
{
    EXPECT_EQ(lobeSolidAngle(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(lobeSolidAngle(0.02f), 6.2831855f * 0.0004f);
    // The rational branch starts where the small-angle one ends.
    EXPECT_NEAR(lobeSolidAngle(0.0200001f), lobeSolidAngle(0.02f), 1e-5f);
    // Wide lobes approach the whole sphere's 2π from below and never exceed it.
    EXPECT_LE(lobeSolidAngle(100.0f), 6.2831855f);
    EXPECT_GT(lobeSolidAngle(100.0f), 6.28f);
}

struct ModelCase {
    const char* name;
    std::shared_ptr<const BrdfModel> anisotropic;
    std::shared_ptr<const BrdfModel> isotropic;
};

std::vector<ModelCase> models()
{
    return {{"GGX", fittest::ggxAnisotropic(), fittest::ggxIsotropic()},
            {"Ward", fittest::wardAnisotropic(), fittest::wardIsotropic()}};
}

TEST(EvaluateGaussianLobes, IsotropicRecordIsOneLobeOfScaledWidth)
{
    // The isotropic record (1.4142135, 1) of roughness s0 is the anisotropic
    // central lobe of width 1.4142135 s0 and amplitude 1 on (s0, s0).
    const Vec3f n(0.0f, 0.0f, 1.0f);
    for (const ModelCase& m : models()) {
        for (float s0 : {0.05f, 0.2f, 0.45f}) {
            const LobeEvaluator iso(m.isotropic, 1);
            const LobeEvaluator aniso(m.anisotropic, 1);
            const float isoSpecular[2] = {s0, 0.0f};
            const float anisoSpecular[2] = {s0, s0};
            const GaussianLobe isoRecord{kIsotropicLobeWidth, kIsotropicLobeAmplitude, 0.0f, 0.0f};
            const GaussianLobe central{0.0f, 0.0f, kIsotropicLobeWidth * s0, 1.0f};
            for (float vt : {0.0f, 30.0f, 70.0f}) {
                for (float lt : {0.0f, 20.0f, 45.0f}) {
                    SCOPED_TRACE(testing::Message() << m.name << " s0 " << s0 << " view " << vt << " light " << lt);
                    const Vec3f V = direction(vt, 180.0f);
                    const Vec3f L = direction(lt, 10.0f);
                    const float a = evaluateGaussianLobes(iso, n, 0.0f, isoSpecular, &isoRecord, L, V);
                    const float b = evaluateGaussianLobes(aniso, n, 0.0f, anisoSpecular, &central, L, V);
                    EXPECT_NEAR(a, b, 1e-5f * std::max(1.0f, std::abs(b)));
                }
            }
        }
    }
}

TEST(EvaluateGaussianLobes, HorizonAndZeroAmplitudeGiveNothing)
{
    const Vec3f n(0.0f, 0.0f, 1.0f);
    const float specular[2] = {0.1f, 0.3f};
    for (const ModelCase& m : models()) {
        SCOPED_TRACE(m.name);
        const LobeEvaluator ev(m.anisotropic, 3);
        const GaussianLobe lobes[3] = {{0, 0, 0.15f, 1.0f}, {0, 0.15f, 0.12f, 0.5f}, {0, 0.3f, 0.1f, 0.2f}};
        // Light or view below the horizon.
        EXPECT_EQ(evaluateGaussianLobes(ev, n, 0.0f, specular, lobes, direction(100.0f, 0.0f), direction(20.0f, 0.0f)),
                  0.0f);
        EXPECT_EQ(evaluateGaussianLobes(ev, n, 0.0f, specular, lobes, direction(20.0f, 0.0f), direction(95.0f, 0.0f)),
                  0.0f);
        // A side lobe of zero amplitude changes nothing.
        GaussianLobe silent[3] = {lobes[0], lobes[1], lobes[2]};
        silent[2].amplitude = 0.0f;
        GaussianLobe two[3] = {lobes[0], lobes[1], {0, 0.6f, 0.05f, 0.0f}};
        for (float lt : {5.0f, 15.0f, 30.0f}) {
            const Vec3f L = direction(lt, 90.0f);
            const Vec3f V = direction(30.0f, 0.0f);
            EXPECT_EQ(evaluateGaussianLobes(ev, n, 0.0f, specular, silent, L, V),
                      evaluateGaussianLobes(ev, n, 0.0f, specular, two, L, V));
        }
    }
}

TEST(EvaluateGaussianLobes, SideLobesAreMirrorSymmetric)
{
    // Side lobes sit at +offset and -offset along their axis: the sum is
    // unchanged when light and view are both mirrored across the other axis.
    const Vec3f n(0.0f, 0.0f, 1.0f);
    const float specular[2] = {0.1f, 0.3f};
    for (const ModelCase& m : models()) {
        SCOPED_TRACE(m.name);
        const LobeEvaluator ev(m.anisotropic, 3);
        const GaussianLobe lobes[3] = {{0, 0, 0.15f, 1.0f}, {0, 0.2f, 0.12f, 0.5f}, {0, 0.35f, 0.1f, 0.2f}};
        for (float lt : {5.0f, 20.0f, 40.0f}) {
            for (float lp : {30.0f, 80.0f, 120.0f}) {
                const Vec3f L = direction(lt, lp);
                const Vec3f V = direction(25.0f, 60.0f);
                const Vec3f Lm(L.x(), -L.y(), L.z());
                const Vec3f Vm(V.x(), -V.y(), V.z());
                const float a = evaluateGaussianLobes(ev, n, 0.0f, specular, lobes, L, V);
                const float b = evaluateGaussianLobes(ev, n, 0.0f, specular, lobes, Lm, Vm);
                EXPECT_NEAR(a, b, 1e-5f * std::max(1.0f, std::abs(a)));
            }
        }
    }
}

TEST(EvaluateGaussianLobes, TiltedNormalMatchesLocalFrame)
{
    // Turning normal, light and view together about the y axis changes
    // nothing: the evaluation happens in the normal's frame.
    const float specular[2] = {0.15f, 0.25f};
    const float angle = 0.4f;
    const auto turn = [&](const Vec3f& d) {
        return Vec3f(d.x() * std::cos(angle) + d.z() * std::sin(angle), d.y(),
                     -d.x() * std::sin(angle) + d.z() * std::cos(angle));
    };
    for (const ModelCase& m : models()) {
        SCOPED_TRACE(m.name);
        const LobeEvaluator ev(m.anisotropic, 3);
        const GaussianLobe lobes[3] = {{0, 0, 0.2f, 1.0f}, {0.1f, 0, 0.15f, 0.4f}, {0.25f, 0, 0.1f, 0.1f}};
        const Vec3f n(0.0f, 0.0f, 1.0f);
        for (float lt : {10.0f, 35.0f}) {
            const Vec3f L = direction(lt, 200.0f);
            const Vec3f V = direction(30.0f, 20.0f);
            const float local = evaluateGaussianLobes(ev, n, 0.0f, specular, lobes, L, V);
            const float tilted = evaluateGaussianLobes(ev, turn(n), 0.0f, specular, lobes, turn(L), turn(V));
            EXPECT_NEAR(tilted, local, 1e-4f * std::max(1.0f, std::abs(local)));
            EXPECT_GT(local, 0.0f);
        }
    }
}

// A model that leaves the lobes alone: geometry factor 1, no grazing blend,
// not GGX. The lobe sum is then the Gaussians times cos θ_L.
class NeutralModel final : public BrdfModel {
public:
    wvf::ESpecularModel specularModel() const override { return {}; }
    float lobeNormalization(const float*) const override { return 1.0f; }
    float specularLobe(const Vector&, float, const float*, const float*, const Vector&, const Vector&,
                       float) const override
    {
        return 0.0f;
    }
    float convertRoughness(const float* p) const override { return p[0]; }
    int numSpecularParameters() const override { return 2; }
    bool isAnisotropic() const override { return true; }
    void restoreParametersFromBoundedOptimization(const float*, float*, float*, int) const override {}
};

TEST(EvaluateLobeSum, MatchesDoublePrecisionReference)
{
    const std::string& python = lxtest::pythonWithScience();
    LXTEST_REQUIRE_ORACLE(!python.empty(), "python3 with numpy");
    const LobeEvaluator ev(std::make_shared<NeutralModel>(), 3);
    const GaussianLobe lobeSets[][3] = {
        {{0, 0, 0.15f, 1.0f}, {0.12f, 0, 0.12f, 0.5f}, {0.3f, 0, 0.08f, 0.2f}},
        {{0, 0, 0.05f, 2.0f}, {0, 0.06f, 0.04f, 0.9f}, {0, 0.16f, 0.03f, 0.4f}},
        {{0, 0, 0.6f, 0.7f}, {0.2f, 0.1f, 0.4f, 0.3f}, {0.5f, 0.25f, 0.01f, 0.1f}},
    };
    const float views[][2] = {{0, 0}, {30, 0}, {60, 45}, {85, 200}};
    struct Row {
        Vec3f L, V;
        int set;
        float value;
    };
    std::vector<Row> rows;
    std::ostringstream input;
    input.precision(9);
    for (int set = 0; set < 3; ++set) {
        for (const auto& v : views) {
            const Vec3f V = direction(v[0], v[1]);
            // Lights around the mirror direction and across the hemisphere.
            for (float lt : {0.0f, 5.0f, 15.0f, 30.0f, 50.0f, 80.0f}) {
                for (float lp : {0.0f, 70.0f, 180.0f, 250.0f}) {
                    const Vec3f L = direction(lt, lp);
                    const float value = evaluateLobeSum(ev, 0.0f, nullptr, lobeSets[set], L, V, L.z());
                    rows.push_back({L, V, set, value});
                    input << L.x() << ' ' << L.y() << ' ' << L.z() << ' ' << V.x() << ' ' << V.y() << ' ' << V.z()
                          << " 3";
                    for (const GaussianLobe& l : lobeSets[set])
                        input << ' ' << l.offsetX << ' ' << l.offsetY << ' ' << l.sigma << ' ' << l.amplitude;
                    input << '\n';
                }
            }
        }
    }
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("cases.txt"), input.str()));
    const std::string script = lxtest::sourceDir() + "/Tests/Source/SDK/LxFittingLib/gaussian/lobe_reference.py";
    const lxtest::CommandResult result =
        lxtest::runCommand(python + " '" + script + "' < '" + dir.file("cases.txt") + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream out(result.output);
    int nonZero = 0;
    for (const Row& row : rows) {
        double expected = 0.0;
        ASSERT_TRUE(out >> expected);
        SCOPED_TRACE(testing::Message() << "set " << row.set << " L " << row.L.x() << "," << row.L.y() << ","
                                        << row.L.z() << " V " << row.V.x() << "," << row.V.y() << "," << row.V.z());
        // Single precision against double: the exponent amplifies rounding
        // of |G|² for far tails, hence the absolute floor.
        EXPECT_NEAR(row.value, expected, 2e-4 * std::abs(expected) + 1e-5);
        nonZero += expected > 1e-3;
    }
    // The table reaches into the lobes, not only their tails.
    EXPECT_GT(nonZero, static_cast<int>(rows.size()) / 4);
}

} // namespace
