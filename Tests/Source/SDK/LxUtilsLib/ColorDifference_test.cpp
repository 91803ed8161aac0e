#include <LUMERIX/utils/ColorDifference.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using LUMERIX::utils::deltaE94;
using LUMERIX::utils::Lab;
using LUMERIX::utils::xyzToLab;

// Debian's interpreter, where python3-skimage is installed beside numpy.
const std::string& python()
{
    static const std::string interpreter = lxtest::pythonWithScience();
    return interpreter;
}

bool haveDebianPython()
{
    return !python().empty();
}

// Runs a Python snippet that prints one number per line and returns them.
std::vector<double> runPython(const std::string& code)
{
    const lxtest::CommandResult result = lxtest::runCommand(python() + " -c \"" + code + "\"");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::istringstream in(result.output);
    std::vector<double> values;
    double v = 0.0;
    while (in >> v) {
        values.push_back(v);
    }
    return values;
}

std::string pythonList(const std::vector<Lab>& colours)
{
    std::ostringstream out;
    out.precision(17);
    out << "[";
    for (const Lab& c : colours) {
        out << "[" << c[0] << "," << c[1] << "," << c[2] << "],";
    }
    out << "]";
    return out.str();
}

TEST(ColorDifference, DeltaE94EdgeCases)
{
    struct Case {
        Lab first;
        Lab second;
        double expected;
    };
    const Case cases[] = {
        {{50, 10, -20}, {50, 10, -20}, 0.0},   // identical colours
        {{40, 0, 0}, {55, 0, 0}, 15.0},        // greys: only L* differs
        {{70, 0, 0}, {62.5, 0, 0}, 7.5},
        // Chroma change at a fixed hue of a neutral reference: S_C = S_H = 1.
        {{50, 0, 0}, {50, 3, 4}, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first[0] << "," << c.first[1] << "," << c.first[2] << " vs "
                                          << c.second[0] << "," << c.second[1] << "," << c.second[2]);
        EXPECT_NEAR(deltaE94(c.first, c.second), c.expected, 1e-12);
    }
}

// scikit-image's deltaE_ciede94 is an independent implementation of the
// published formula, with the reference chroma from its first argument too.
TEST(ColorDifference, DeltaE94AgreesWithScikitImage)
{
    LXTEST_REQUIRE_ORACLE(haveDebianPython(), "python3 with numpy and scikit-image");
    std::mt19937 generator(94);
    std::uniform_real_distribution<double> lightness(0.0, 100.0);
    std::uniform_real_distribution<double> chroma(-90.0, 90.0);
    std::vector<Lab> first;
    std::vector<Lab> second;
    for (int i = 0; i < 200; ++i) {
        first.push_back({lightness(generator), chroma(generator), chroma(generator)});
        // Half of the pairs are close colours, as in a converging fit.
        if (i % 2 == 0) {
            second.push_back({lightness(generator), chroma(generator), chroma(generator)});
        } else {
            const Lab& f = first.back();
            second.push_back({f[0] + 0.01 * i, f[1] - 0.02 * i, f[2] + 0.005 * i});
        }
    }
    const std::vector<double> oracle =
        runPython("import numpy as np; from skimage.color import deltaE_ciede94 as d; "
                  "print(chr(10).join(repr(float(x)) for x in d(np.array(" + pythonList(first) + "), np.array(" +
                  pythonList(second) + "))))");
    ASSERT_EQ(oracle.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NEAR(deltaE94(first[i], second[i]), oracle[i], 1e-9 * (1.0 + oracle[i])) << i;
    }
}

TEST(ColorDifference, XyzToLabAgreesWithScikitImage)
{
    LXTEST_REQUIRE_ORACLE(haveDebianPython(), "python3 with numpy and scikit-image");
    // scikit-image's 2-degree D65 white; the XYZ values include dark ones that
    // take the linear branch below 0.008856.
    const std::array<double, 3> white{0.95047, 1.0, 1.08883};
    const std::vector<Lab> xyz = {{0.2, 0.3, 0.4},     {0.95047, 1.0, 1.08883}, {0.001, 0.002, 0.0005},
                                  {0.0, 0.0, 0.0},     {0.5, 0.1, 0.9},         {0.008, 0.0088, 0.0096},
                                  {0.01, 0.0089, 0.02}};
    const std::vector<double> oracle =
        runPython("import numpy as np; from skimage.color import xyz2lab; "
                  "print(chr(10).join(repr(float(x)) for x in xyz2lab(np.array(" + pythonList(xyz) +
                  "), 'D65', '2').ravel()))");
    ASSERT_EQ(oracle.size(), xyz.size() * 3);
    for (std::size_t i = 0; i < xyz.size(); ++i) {
        const Lab lab = xyzToLab(xyz[i], white);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(lab[k], oracle[i * 3 + k], 1e-9) << "colour " << i << " component " << k;
        }
    }
}

} // namespace
