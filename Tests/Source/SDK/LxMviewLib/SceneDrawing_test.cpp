// The scene's colour answers without GL: the environment adaptation matrix
// against numpy's Bradford adaptation built from the published cone matrix
// and sRGB primaries, and the environment map's path.
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/Texture.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace LUMERIX::mview;

namespace {

// Bradford (Lam 1985, as published by Hunt and by Lindbloom) from the mean
// light's chromaticity to D65, in the row-vector form xyz' = xyz * C; then
// the mean's X + Y + Z. The light colours are in sRGB with the D65 white
// (IEC 61966-2-1 primaries); the mean divides by all entries.
const char* const kOracle = R"PY(
import sys, numpy as np
colours = [np.array([float(v) for v in part.split(',')]) for part in sys.argv[1].split(';')]
entries = int(sys.argv[2])
prim = [(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)]
white = (0.3127, 0.3290)
def xyz(x, y): return np.array([x / y, 1.0, (1.0 - x - y) / y])
P = np.column_stack([xyz(*p) for p in prim])
M = P * np.linalg.solve(P, xyz(*white))
mean = sum(M @ c for c in colours) / entries
s = mean.sum()
B = np.array([[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]])
A = np.linalg.inv(B) @ np.diag((B @ xyz(*white)) / (B @ xyz(mean[0] / s, mean[1] / s))) @ B
print(' '.join(repr(v) for v in list(A.T.flatten()) + [s]))
)PY";

std::vector<double> oracle(const std::string& colours, int entries)
{
    lxtest::TempDir dir;
    const std::string script = dir.file("bradford.py");
    EXPECT_TRUE(lxtest::writeFileBytes(script, kOracle));
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " '" + script + "' '" + colours + "' " +
                                      std::to_string(entries));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream in(r.output);
    std::vector<double> values;
    double v = 0.0;
    while (in >> v)
        values.push_back(v);
    return values;
}

} // namespace

TEST(SceneDrawing, EnvironmentAdaptationIsBradfordToD65AndOptionallyNormalised)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    struct Case {
        const char* name;
        std::vector<std::vector<float>> colours;   // point lights; a 4-value colour counts but adds nothing
        std::string oracleColours;
        int entries;
    };
    const Case cases[] = {
        {"one warm light", {{1.0f, 0.8f, 0.5f}}, "1.0,0.8,0.5", 1},
        {"a bluish light and one of four values", {{0.3f, 0.5f, 0.9f}, {1, 1, 1, 1}}, "0.3,0.5,0.9", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        for (const auto& colour : c.colours) {
            auto light = PointLight::create();
            light->color = colour;
            scene.addLight(light, true);
        }
        const std::vector<double> expected = oracle(c.oracleColours, c.entries);
        ASSERT_EQ(expected.size(), 10u);
        const double s = expected[9];
        RenderSettings settings;
        struct Flags {
            bool adapt, normalise;
        };
        for (const Flags f : {Flags{false, false}, Flags{true, false}, Flags{false, true}, Flags{true, true}}) {
            SCOPED_TRACE(std::to_string(f.adapt) + std::to_string(f.normalise));
            const base::Matrix33f m = scene.environmentAdaptationMatrix(settings, f.adapt, f.normalise);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) {
                    double want = f.adapt ? expected[std::size_t(r * 3 + k)] : (r == k ? 1.0 : 0.0);
                    if (f.normalise)
                        want /= s;
                    EXPECT_NEAR(m(r, k), want, 2e-4 * std::max(1.0, std::fabs(want))) << r << "," << k;
                }
        }
    }
    // A black mean, or no light at all, adapts nothing.
    Scene dark;
    auto black = PointLight::create();
    black->color = {0, 0, 0};
    dark.addLight(black, true);
    for (Scene* scene : {&dark}) {
        const base::Matrix33f m = scene->environmentAdaptationMatrix(RenderSettings(), true, true);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(m(r, k), r == k ? 1.0f : 0.0f);
    }
    Scene empty;
    const base::Matrix33f none = empty.environmentAdaptationMatrix(RenderSettings(), true, false);
    EXPECT_EQ(none(0, 0), 1.0f);
    EXPECT_EQ(none(0, 1), 0.0f);
}

TEST(SceneDrawing, EnvironmentMapPathIsTheFileNameOrItsFullPath)
{
    struct Case {
        std::wstring path, name, full;
    };
    const Case cases[] = {{L"/data/worlds/city.exr", L"city.exr", L"/data/worlds/city.exr"},
                          {L"relative/sky.hdr", L"sky.hdr", L"relative/sky.hdr"}};
    for (const Case& c : cases) {
        Scene scene;
        Texture texture;
        texture.floatImage().resize(4, 2, 1, 3);
        scene.setEnvironmentMap(texture, c.path);
        EXPECT_EQ(scene.environmentMapPath(false), c.name);
        EXPECT_EQ(scene.environmentMapPath(true), c.full);
    }
    Scene none;
    EXPECT_EQ(none.environmentMapPath(false), L"");
}
