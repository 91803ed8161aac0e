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

// One line of the script's input. The model pointer refers to an element of the vector returned by
// analyticModels(), so that vector must outlive the cases and must not grow while they exist.
struct ReferenceCase {
    const NamedModel* model;
    Geometry g;
    float rotation;
    float fresnel;
    std::vector<float> params;
};

} // namespace

TEST(BrdfReference, EverySpecularLobeMatchesThePublishedModel)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const auto models = analyticModels();
    // The fixed seed repeats the same sequence on each run. All draws share this generator, so
    // adding a model or a draw changes the inputs of the cases after it.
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
            // The 1.0 is only a filler: for 'N' the script is sent "nan" and the model a null
            // pointer.
            c.fresnel = m.fresnel == 'N' ? 1.0f : sampleFresnel(m.fresnel, rng);
            c.params = sampleParameters(m, rng);
            cases.push_back(std::move(c));
        }
    // 67 classes with three cases each give 201, so dropping a single class from the list already
    // fails here.
    ASSERT_GE(cases.size(), 200u);

    lxtest::TempDir dir;
    std::ostringstream input;
    // Nine significant digits are enough to bring a float back unchanged, so the script works on
    // the same inputs as the model.
    input << std::setprecision(9);
    for (const auto& c : cases) {
        // A line holds key, rotation, Fresnel value, N, L, V and then the parameters, whose number
        // varies by model and which therefore come last. The answers carry no key and are matched
        // to the cases by order alone.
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
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("cases.txt"), input.str()));
    const std::string script = lxtest::sourceDir() + "/Tests/Source/SDK/LxBrdfLib/brdf_reference.py";
    const auto result =
        lxtest::runCommand(lxtest::pythonWithScience() + " '" + script + "' < '" + dir.file("cases.txt") + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;

    std::istringstream out(result.output);
    int nonZero = 0;
    for (const auto& c : cases) {
        double expected = 0.0;
        ASSERT_TRUE(out >> expected) << result.output;
        SCOPED_TRACE(c.model->key + " N.L=" + std::to_string(dot(c.g.N, c.g.L)) +
                     " N.V=" + std::to_string(dot(c.g.N, c.g.V)) + " p0=" + std::to_string(c.params[0]));
        const float* fresnel = c.model->fresnel == 'N' ? nullptr : &c.fresnel;
        const float cosL = std::max(0.0f, dot(c.g.N, c.g.L));
        const float got =
            c.model->model->evaluateSpecular(c.g.N, c.rotation, c.params.data(), fresnel, c.g.L, c.g.V, cosL);
        // The tolerance is relative; the tiny constant only keeps it above zero where the expected
        // value is 0.
        EXPECT_NEAR(got, expected, 1e-5 * std::abs(expected) + 1e-30);
        nonZero += expected > 1e-6 ? 1 : 0;
    }
    // The geometry keeps the lobes lit: almost every case carries a value.
    EXPECT_GT(nonZero, static_cast<int>(cases.size()) * 9 / 10);
}
