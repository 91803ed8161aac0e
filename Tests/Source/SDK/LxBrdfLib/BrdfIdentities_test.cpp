// Physical identities of the models: Fresnel values, normalisation
// integrals, bounded albedo, reciprocity, and the Gaussian lobe's normalisation
// against SciPy's quadrature.

#include "BrdfTestModels.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>
#include <base/MathConstants.h>

using namespace brdftest;

namespace {

using base::kPi;

// ∫ over the hemisphere around N of evaluateSpecular(L) dω_L, by the midpoint
// rule in (θ, φ) about N.
double hemisphereIntegral(const Model& model, const V3& N, const V3& V, const float* params, const float* fresnel,
                          float rotation = 0.0f, int thetaSteps = 512, int phiSteps = 512)
{
    V3 t, b;
    frameOf(N, t, b);
    double sum = 0.0;
    const double dTheta = 0.5 * kPi / thetaSteps;
    const double dPhi = 2.0 * kPi / phiSteps;
    // The azimuths' cosines and sines, worked out once for every polar step
    // (the same values as inside the loop, at a fraction of the cost).
    std::vector<float> cosPhi(static_cast<std::size_t>(phiSteps)), sinPhi(cosPhi.size());
    for (int j = 0; j < phiSteps; ++j) {
        const double phi = (j + 0.5) * dPhi;
        cosPhi[static_cast<std::size_t>(j)] = static_cast<float>(std::cos(phi));
        sinPhi[static_cast<std::size_t>(j)] = static_cast<float>(std::sin(phi));
    }
    for (int i = 0; i < thetaSteps; ++i) {
        const double theta = (i + 0.5) * dTheta;
        const double sinTheta = std::sin(theta);
        const float st = static_cast<float>(sinTheta), ct = static_cast<float>(std::cos(theta));
        for (std::size_t j = 0; j < cosPhi.size(); ++j) {
            const V3 L = (st * cosPhi[j]) * t + (st * sinPhi[j]) * b + ct * N;
            sum += model.evaluateSpecular(N, rotation, params, fresnel, L, V, std::max(0.0f, dot(N, L))) * sinTheta;
        }
    }
    return sum * dTheta * dPhi;
}

V3 viewAt(const V3& N, double thetaRad)
{
    V3 t, b;
    frameOf(N, t, b);
    return static_cast<float>(std::sin(thetaRad)) * t + static_cast<float>(std::cos(thetaRad)) * N;
}

} // namespace

// ---------------------------------------------------------------------------
// Fresnel.

TEST(BrdfFresnel, DielectricMatchesTheFresnelEquations)
{
    // Normal incidence on glass: ((1.5 - 1) / (1.5 + 1))².
    EXPECT_NEAR(fresnelDielectric(1.0f, 1.0f, 1.5f), 0.04f, 1e-7f);
    // Brewster's angle tan θ = 1.5: r_p vanishes, leaving r_s² / 2.
    const double cb = std::cos(std::atan(1.5));
    const double sb = std::sin(std::atan(1.5));
    const double ct = std::sqrt(1.0 - (sb / 1.5) * (sb / 1.5));
    const double rs = (cb - 1.5 * ct) / (cb + 1.5 * ct);
    EXPECT_NEAR(fresnelDielectric(static_cast<float>(cb), 1.0f, 1.5f), rs * rs / 2.0, 1e-6);
    // Total internal reflection inside glass and the grazing cut-off.
    EXPECT_EQ(fresnelDielectric(0.1f, 1.5f, 1.0f), 1.0f);
    EXPECT_EQ(fresnelDielectric(0.005f, 1.0f, 1.5f), 1.0f);
    EXPECT_EQ(fresnelDielectric(0.0079f, 1.0f, 1.5f), 1.0f);
    // Equal media reflect nothing from c = 0.008 on.
    for (float c : {0.008f, 0.3f, 1.0f})
        EXPECT_NEAR(fresnelDielectric(c, 1.3f, 1.3f), 0.0f, 1e-8f) << c;
}

TEST(BrdfFresnel, SchlickAndItsNormalisedForm)
{
    EXPECT_FLOAT_EQ(fresnelSchlick(1.0f, 0.04f), 0.04f);
    EXPECT_FLOAT_EQ(fresnelSchlick(0.0f, 0.04f), 1.0f);
    EXPECT_NEAR(fresnelSchlick(0.5f, 0.04f), 0.04 + 0.96 * std::pow(0.5, 5), 1e-7);
    EXPECT_NEAR(fresnelSchlickNormalized(0.5f, 0.04f), (0.04 + 0.96 * std::pow(0.5, 5)) / 0.04, 1e-5);
    EXPECT_EQ(fresnelSchlick(0.5f, 1.7f), 1.0f);   // clamped to [0, 1]
}

TEST(BrdfFresnel, FullFresnelModelWithoutParameterUsesIndexOne)
{
    // Index 1 on both sides: no specular at all, except where V·Ĥ < 0.008.
    const Ward92BrdfModel<float, 0, FresnelFull> ward;
    const CookTorranceBrdfModelClassic<float, 1, 1> ct;
    const float alpha = 0.3f;
    const V3 N(0, 0, 1);
    const V3 V = unitVector(0.3f, 0.1f, 0.9f);
    const V3 L = unitVector(-0.2f, -0.1f, 0.95f);
    const float cosL = dot(N, L);
    EXPECT_EQ(ward.evaluateSpecular(N, 0, &alpha, nullptr, L, V, cosL), 0.0f);
    EXPECT_EQ(ct.evaluateSpecular(N, 0, &alpha, nullptr, L, V, cosL), 0.0f);
    const float ior = 1.5f;
    EXPECT_GT(ward.evaluateSpecular(N, 0, &alpha, &ior, L, V, cosL), 0.0f);
}

// ---------------------------------------------------------------------------
// Normalisation integrals and albedo.

TEST(BrdfIdentities, CosineLobePhongIntegratesToOneAtNormalView)
{
    const PhongCosineLobe93BrdfModel<float> model;
    for (float p : {1.0f, 3.0f, 5.0f}) {
        for (const V3& N : {V3(0, 0, 1), unitVector(0.3f, -0.2f, 0.9f)}) {
            SCOPED_TRACE("p=" + std::to_string(p));
            EXPECT_NEAR(hemisphereIntegral(model, N, N, &p, nullptr), 1.0, 1e-3);
        }
    }
}

TEST(BrdfIdentities, GGXDistributionIsNormalisedAgainstTheHalfVectorCosine)
{
    // With L = V = h the lobe is D'·norm · F(1) · G1(n·h)² / (4 n·h); F = 1
    // for F0 = 1, and Walter's G1 divided out leaves D(h). ∫ D(h) (n·h) dω_h = 1.
    struct Case {
        std::shared_ptr<Model> model;
        std::vector<float> alpha;
        float rotation;
    };
    const std::vector<Case> cases = {
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), {0.1f}, 0.0f},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), {0.3f}, 0.0f},
        {std::make_shared<GGXBrdfModelSmithFSchlickNormalizedIsotropic<float>>(), {0.5f}, 0.0f},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 0>>(), {0.15f, 0.4f}, 0.7f},
        {std::make_shared<GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float>>(), {0.35f, 0.2f}, -1.1f},
    };
    const float one = 1.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE("alpha=" + std::to_string(c.alpha[0]));
        const V3 N = unitVector(0.2f, 0.1f, 0.95f);
        V3 t, b;
        rotatedTangentFrame(N, c.rotation, t, b);
        const int steps = 1024;
        const double dTheta = 0.5 * kPi / steps, dPhi = 2.0 * kPi / steps;
        double sum = 0.0;
        // The azimuths' cosines and sines once for every polar step (the
        // same values as inside the loop, at a fraction of the cost).
        std::vector<double> cosPhi(steps), sinPhi(steps);
        for (int j = 0; j < steps; ++j) {
            const double phi = (j + 0.5) * dPhi;
            cosPhi[static_cast<std::size_t>(j)] = std::cos(phi);
            sinPhi[static_cast<std::size_t>(j)] = std::sin(phi);
        }
        for (int i = 0; i < steps; ++i) {
            const double theta = (i + 0.5) * dTheta;
            const double sinTheta = std::sin(theta), cosTheta = std::cos(theta);
            for (std::size_t j = 0; j < cosPhi.size(); ++j) {
                const V3 h = static_cast<float>(sinTheta * cosPhi[j]) * t + static_cast<float>(sinTheta * sinPhi[j]) * b +
                             static_cast<float>(cosTheta) * N;
                const double nh = cosTheta;
                double a2;
                if (c.alpha.size() == 1) {
                    a2 = double(c.alpha[0]) * c.alpha[0];
                } else {
                    const double ct = cosPhi[j], st = sinPhi[j];
                    a2 = ct * ct * c.alpha[0] * c.alpha[0] + st * st * c.alpha[1] * c.alpha[1];
                }
                const double tan2 = (1.0 - nh * nh) / (nh * nh);
                const double g1 = 2.0 / (1.0 + std::sqrt(1.0 + a2 * tan2));
                const double value = c.model->evaluateSpecular(N, c.rotation, c.alpha.data(), &one, h, h,
                                                               static_cast<float>(nh));
                if (value > 0.0)
                    sum += value * 4.0 * nh / (g1 * g1) * nh * sinTheta;
            }
        }
        EXPECT_NEAR(sum * dTheta * dPhi, 1.0, 2e-3);
    }
}

TEST(BrdfIdentities, AlbedoOfTheEnergyBoundedModelsStaysAtMostOne)
{
    const WardBalanced10BrdfModel<float, 0, FresnelNone> ward;
    const GGXBrdfModelSmithFSchlick<float, 1> ggx;
    const float one = 1.0f;
    const V3 N(0, 0, 1);
    double largest = 0.0;
    for (float alpha : {0.15f, 0.3f, 0.6f})
        for (double thetaV : {0.0, 20.0, 40.0, 60.0, 75.0, 85.0}) {
            SCOPED_TRACE("alpha=" + std::to_string(alpha) + " thetaV=" + std::to_string(thetaV));
            const V3 V = viewAt(N, thetaV * kPi / 180.0);
            const double a = hemisphereIntegral(ward, N, V, &alpha, nullptr);
            const double g = hemisphereIntegral(ggx, N, V, &alpha, &one);
            EXPECT_LE(a, 1.0 + 2e-3);
            EXPECT_LE(g, 1.0 + 2e-3);
            EXPECT_GT(a, 0.3);   // a real lobe was integrated
            largest = std::max({largest, a, g});
        }
    EXPECT_GT(largest, 0.9);
}

TEST(BrdfIdentities, WardNormalisationsAreNotEnergyBoundedAtGrazingViews)
{
    // Neither older normalisation keeps the albedo at 1 (both by design):
    // Ward 1992's 1/sqrt(cos L cos V) lets a smooth lobe's albedo fall to
    // cos θv, and Dür 2006's 1/(cos L cos V) gives rough lobes more than they
    // receive near grazing views.
    const Ward92BrdfModel<float, 0, FresnelNone> ward;
    const WardDuer06BrdfModel<float, 0, FresnelNone> duer;
    const V3 N(0, 0, 1);
    const float smooth = 0.05f;
    for (double thetaV : {40.0, 60.0, 75.0}) {
        SCOPED_TRACE("thetaV=" + std::to_string(thetaV));
        const double a = hemisphereIntegral(ward, N, viewAt(N, thetaV * kPi / 180.0), &smooth, nullptr, 1024, 1024);
        EXPECT_NEAR(a, std::cos(thetaV * kPi / 180.0), 0.02);
    }
    const float rough = 0.3f;
    EXPECT_GT(hemisphereIntegral(duer, N, viewAt(N, 84.0 * kPi / 180.0), &rough, nullptr), 1.1);
    EXPECT_LT(hemisphereIntegral(duer, N, viewAt(N, 30.0 * kPi / 180.0), &rough, nullptr), 1.0);
}

// ---------------------------------------------------------------------------
// Reciprocity.

TEST(BrdfIdentities, ReciprocalModelsGiveTheSameValueWithLightAndViewSwapped)
{
    std::mt19937 rng(42);
    int checked = 0;
    for (const auto& m : analyticModels()) {
        const bool reciprocal = m.family == Family::CookTorrance || m.family == Family::GGX ||
                                (m.family == Family::Ward && m.key.rfind("VRay", 0) != 0);
        if (!reciprocal)
            continue;
        for (int i = 0; i < 10; ++i) {
            // Ward 1992 and Dür clamp the view cosine at 0.1: stay above it.
            const Geometry g = sampleGeometry(rng, 0.6f, 0.12f);
            const auto p = sampleParameters(m, rng);
            const float f = sampleFresnel(m.fresnel, rng);
            const float* fr = m.fresnel == 'N' ? nullptr : &f;
            const float rot = uniform(rng, -3.0f, 3.0f);
            const float cl = dot(g.N, g.L), cv = dot(g.N, g.V);
            const double forward = m.model->evaluateSpecular(g.N, rot, p.data(), fr, g.L, g.V, cl) / cl;
            const double backward = m.model->evaluateSpecular(g.N, rot, p.data(), fr, g.V, g.L, cv) / cv;
            SCOPED_TRACE(m.key);
            EXPECT_NEAR(forward, backward, 2e-5 * std::abs(forward) + 1e-30);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 10 * (36 + 6 + 4));
}

TEST(BrdfIdentities, VRayWardIsNotReciprocal)
{
    // 1 / (4 max(cos L, cos V) cos L): swapping the directions changes it
    // unless the two cosines are equal. By design.
    const WardVRayBrdfModel<float, 0, FresnelNone> vray;
    const float alpha = 0.3f;
    const V3 N(0, 0, 1);
    const V3 L = unitVector(0.6f, 0.0f, 0.5f), V = unitVector(-0.2f, 0.1f, 0.95f);
    const float cl = dot(N, L), cv = dot(N, V);
    const double forward = vray.evaluateSpecular(N, 0, &alpha, nullptr, L, V, cl) / cl;
    const double backward = vray.evaluateSpecular(N, 0, &alpha, nullptr, V, L, cv) / cv;
    EXPECT_NEAR(forward / backward, double(cv) / cl, 1e-5);
}

// ---------------------------------------------------------------------------
// Gaussian lobe normalisation.

TEST(BrdfGaussian, NormalisationPolynomialAgainstQuadrature)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // Relative error of the fitted normalisation 2π - 1/P(σ) against
    // 2π ∫_0^{π/2} exp(-½ (θ/σ)²) sin θ dθ (SciPy quad, double precision).
    // The fit is tight for narrow lobes and drifts for wide ones; the float
    // evaluation adds cancellation below σ = 0.05.
    struct Case {
        double sigma, error, tolerance;
    };
    const std::vector<Case> table = {
        {0.01, 0.00056, 2e-3}, {0.02, -0.00091, 6e-4}, {0.05, -0.00102, 1e-4}, {0.1, 0.00056, 5e-5},
        {0.2, 0.00323, 5e-5},  {0.3, 0.00307, 5e-5},   {0.5, -0.00768, 5e-5},  {0.75, 0.00423, 5e-5},
        {1.0, 0.04212, 5e-5},  {1.25, 0.06917, 5e-5},  {1.5, 0.07964, 5e-5},
    };
    std::ostringstream script;
    script << lxtest::pythonWithScience() << " -c \"import numpy as np\nfrom scipy.integrate import quad\nfor s in [";
    for (const auto& c : table)
        script << c.sigma << ",";
    script << "]: print(repr(2*np.pi*quad(lambda t: np.exp(-0.5*(t/s)**2)*np.sin(t), 0, np.pi/2, epsabs=0, "
              "epsrel=1e-12, limit=200)[0]))\"";
    const auto result = lxtest::runCommand(script.str());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream out(result.output);
    const V3 z(0, 0, 1);
    for (const auto& c : table) {
        double integral = 0.0;
        ASSERT_TRUE(out >> integral);
        SCOPED_TRACE("sigma=" + std::to_string(c.sigma));
        // One lobe on the mirror direction, amplitude 1: the value at its
        // centre is 1 / normalisation.
        const GaussianBrdfModel<float, 1> model(1, 4, {0.5f});
        const float params[4] = {0.0f, 0.0f, static_cast<float>(c.sigma), 1.0f};
        const double normalisation = 1.0 / model.evaluateSpecular(z, 0, params, nullptr, z, z, 1.0f);
        EXPECT_NEAR(normalisation / integral - 1.0, c.error, c.tolerance);
    }
}
