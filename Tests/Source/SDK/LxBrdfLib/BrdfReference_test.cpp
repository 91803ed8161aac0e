// The specular lobes against an independent numpy implementation of the
// published models (brdf_reference.py), about 200 cases over every analytic
// class.

#include "BrdfTestModels.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

using namespace brdftest;

namespace {

struct ReferenceCase {
    const NamedModel* model;
    Geometry g;
    float rotation;
    float fresnel;
    std::vector<float> params;
};

// Evaluates every case with the library and with the numpy reference; each
// value must agree within 1e-5 relative. Answers how many cases carry a value.
int checkAgainstReference(const std::vector<ReferenceCase>& cases)
{
    lxtest::TempDir dir;
    std::ostringstream input;
    input << std::setprecision(9);
    for (const auto& c : cases) {
        input << c.model->key << ' ' << c.rotation << ' ';
        if (c.model->fresnel == 'N')
            input << "nan";
        else
            input << c.fresnel;
        for (const V3* v : {&c.g.N, &c.g.L, &c.g.V})
            input << ' ' << (*v)[0] << ' ' << (*v)[1] << ' ' << (*v)[2];
        for (float p : c.params)
            input << ' ' << p;
        input << '\n';
    }
    EXPECT_TRUE(lxtest::writeFileBytes(dir.file("cases.txt"), input.str()));
    const std::string script = lxtest::sourceDir() + "/Tests/Source/SDK/LxBrdfLib/brdf_reference.py";
    const auto result =
        lxtest::runCommand(lxtest::pythonWithScience() + " '" + script + "' < '" + dir.file("cases.txt") + "'");
    EXPECT_EQ(result.exitCode, 0) << result.output;

    std::istringstream out(result.output);
    int nonZero = 0;
    for (const auto& c : cases) {
        double expected = 0.0;
        if (!(out >> expected)) {
            ADD_FAILURE() << "no reference value: " << result.output;
            return nonZero;
        }
        SCOPED_TRACE(c.model->key + " N.L=" + std::to_string(dot(c.g.N, c.g.L)) +
                     " N.V=" + std::to_string(dot(c.g.N, c.g.V)) + " p0=" + std::to_string(c.params[0]));
        const float* fresnel = c.model->fresnel == 'N' ? nullptr : &c.fresnel;
        const float cosL = std::max(0.0f, dot(c.g.N, c.g.L));
        const float got =
            c.model->model->evaluateSpecular(c.g.N, c.rotation, c.params.data(), fresnel, c.g.L, c.g.V, cosL);
        EXPECT_NEAR(got, expected, 1e-5 * std::abs(expected) + 1e-30);
        nonZero += expected > 1e-6 ? 1 : 0;
    }
    return nonZero;
}

} // namespace

TEST(BrdfReference, EverySpecularLobeMatchesThePublishedModel)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const auto models = analyticModels();
    std::mt19937 rng(1977);
    std::vector<ReferenceCase> cases;
    for (const auto& m : models)
        for (int i = 0; i < 3; ++i) {
            ReferenceCase c;
            c.model = &m;
            // Ashikhmin-Shirley's two exponents follow the frame's x and y
            // axes, so its cases keep the normal on z.
            c.g = sampleGeometry(rng, 0.5f, 0.2f, m.key == "BlinnPhongNormalizedAS0");
            c.rotation = uniform(rng, -3.0f, 3.0f);
            c.fresnel = m.fresnel == 'N' ? 1.0f : sampleFresnel(m.fresnel, rng);
            c.params = sampleParameters(m, rng);
            cases.push_back(std::move(c));
        }
    ASSERT_GE(cases.size(), 200u);
    const int nonZero = checkAgainstReference(cases);
    // The geometry keeps the lobes lit: almost every case carries a value.
    EXPECT_GT(nonZero, static_cast<int>(cases.size()) * 9 / 10);
}

// The narrowest lobes a fit reaches (roughness 0.12) near their peak, where
// the angle between normal and half vector is small and 1 / roughness²
// magnifies any error in it: the Ward, Beckmann and GGX classes whose
// exponent or denominator takes that angle as a difference of two numbers
// close to 1 (isotropic) or from sin²θh (anisotropic Cook-Torrance).
TEST(BrdfReference, NarrowLobesNearTheirPeakMatchThePublishedModel)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const auto models = analyticModels();
    std::mt19937 rng(2718);
    std::vector<ReferenceCase> cases;
    for (const auto& m : models) {
        const bool isotropicWard = m.family == Family::Ward && m.anisotropy == 0;
        const bool microfacet = m.family == Family::CookTorrance || m.family == Family::GGX;
        if (!isotropicWard && !microfacet)
            continue;
        for (int i = 0; i < 12; ++i) {
            ReferenceCase c;
            c.model = &m;
            c.g = sampleGeometry(rng, 0.35f, 0.3f);
            c.rotation = uniform(rng, -3.0f, 3.0f);
            c.fresnel = m.fresnel == 'N' ? 1.0f : sampleFresnel(m.fresnel, rng);
            c.params.push_back(uniform(rng, 0.12f, 0.14f));
            if (microfacet && m.anisotropy == 0)
                c.params.push_back(uniform(rng, 0.12f, 0.14f));
            cases.push_back(std::move(c));
        }
    }
    ASSERT_GE(cases.size(), 200u);
    const int nonZero = checkAgainstReference(cases);
    EXPECT_GT(nonZero, static_cast<int>(cases.size()) / 2);
}
