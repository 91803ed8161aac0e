/*
 * Checks the camera file reader, the pose values derived from what it reads, the light position
 * computed from a pose, and the axis-angle to matrix conversion. Reader tests build a text, pass
 * it through a string stream and compare the calibration's fields; pose tests fill in the rotation
 * vector and position themselves and then call updateDerived. Expected values come from
 * hand-worked cases, from the formula evaluated in double, or from SciPy run as a separate
 * process. Matrices are nine floats stored row by row throughout.
 */
#include <LUMERIX/utils/CameraCalibration.h>

#include <LUMERIX/utils/Matrix3.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <locale>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <base/MathConstants.h>

namespace {

using LUMERIX::utils::CameraCalibration;
using LUMERIX::utils::cameraLightPosition;
using LUMERIX::utils::readCameraFile;

using base::kPiF;

// The tail supplies 19 numbers in this order: nine intrinsics, four coefficients, three for the
// position and three for the rotation vector.
std::string calibrationText(const std::string& tail)
{
    // Twelve leading numbers, a word, then the calibration proper.
    return "1 2 3 4 5 6 7 8 9 10 11 12 camera\n" + tail;
}

// Passes only if the reader throws a std::runtime_error whose message starts with "EXCEPTION(" and
// later contains the fixed wording; what stands between the two is left open. Another exception
// type escapes the catch and fails the calling test.
void expectThrowsInvalid(const std::string& text)
{
    CameraCalibration calibration;
    // A recognisable position, so that a partial write shows. The case that is one number short
    // carries 1 2 3 as its position, and a reader that stored fields as it went would leave those
    // here.
    calibration.position = {7.0f, 8.0f, 9.0f};
    std::istringstream in(text);
    try {
        readCameraFile(calibration, in);
        FAIL() << "no error for: " << text;
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("EXCEPTION(", 0), 0u) << what;
        EXPECT_NE(what.find("): camera file invalid"), std::string::npos) << what;
    }
    // A rejected text leaves the calibration as it was.
    EXPECT_EQ(calibration.position, (std::array<float, 3>{7.0f, 8.0f, 9.0f}));
}

TEST(CameraCalibration, ReadsAllFieldsOfACompleteText)
{
    std::istringstream in(calibrationText("100 0 50  0 200 60  0 0 1\n"
                                          "0.1 -0.2 0.003 4e-4\n"
                                          "1 2 3\n"
                                          "0 0 0\n"));
    CameraCalibration calibration;
    // The text holds no view angles, so these values must come through the read untouched.
    calibration.viewAngles = {0.5f, 0.25f};
    readCameraFile(calibration, in);
    EXPECT_EQ(calibration.intrinsics, (std::array<float, 9>{100, 0, 50, 0, 200, 60, 0, 0, 1}));
    EXPECT_EQ(calibration.coefficients, (std::array<float, 4>{0.1f, -0.2f, 0.003f, 4e-4f}));
    EXPECT_EQ(calibration.position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(calibration.rotationVector, (std::array<float, 3>{0, 0, 0}));
    // Zero rotation vector: identity rotation, translation is -position.
    EXPECT_EQ(calibration.rotation, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(calibration.translation, (std::array<float, 3>{-1, -2, -3}));
    EXPECT_EQ(calibration.viewAngles, (std::array<float, 2>{0.5f, 0.25f}));
}

// The stream's locale does not matter: numbers are read with '.' decimals,
// and the caller's stream keeps its locale.
TEST(CameraCalibration, ReadsTheSameUnderACommaDecimalLocale)
{
    struct CommaDecimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes ownership of the facet and deletes it with its last user, so the new needs
    // no matching delete.
    const std::locale comma(std::locale::classic(), new CommaDecimal);
    std::istringstream in(calibrationText("100 0 50  0 200 60  0 0 1\n0.1 -0.2 0.003 4e-4\n1.5 2 3\n0 0 0.25\n"));
    // Without a locale change inside the reader, extracting 0.1 from this stream would stop at the
    // point, which is no longer the decimal separator.
    in.imbue(comma);
    CameraCalibration calibration;
    readCameraFile(calibration, in);
    EXPECT_EQ(calibration.coefficients, (std::array<float, 4>{0.1f, -0.2f, 0.003f, 4e-4f}));
    EXPECT_EQ(calibration.position, (std::array<float, 3>{1.5f, 2, 3}));
    EXPECT_EQ(calibration.rotationVector, (std::array<float, 3>{0, 0, 0.25f}));
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(in.getloc()).decimal_point(), ',');
}

// The axis-angle rotation of the legacy readers is the base library's
// rotation built in double: Rodrigues' formula evaluated here term by term in
// double and rounded once gives the same floats.
TEST(LegacyMatrix3, RotationFromVectorIsRodriguesInDouble)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> component(-4.0f, 4.0f);
    for (int n = 0; n < 200; ++n) {
        // Braced initialisers are evaluated left to right, so the three draws keep a fixed order.
        // Lengths can reach 4 * sqrt(3), about 6.9, which covers angles beyond a full turn.
        const std::array<float, 3> v{component(generator), component(generator), component(generator)};
        const double theta = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        // Normalising needs a nonzero length; the zero vector is covered by the complete-text
        // test, which expects the identity.
        const double x = v[0] / theta;
        const double y = v[1] / theta;
        const double z = v[2] / theta;
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        const double t = 1.0 - c;
        const double expected[9] = {x * x * t + c,     x * y * t - z * s, x * z * t + y * s,
                                    x * y * t + z * s, y * y * t + c,     y * z * t - x * s,
                                    x * z * t - y * s, y * z * t + x * s, z * z * t + c};
        const std::array<float, 9> m = LUMERIX::legacy::rotationMatrixFromVector(v);
        for (int i = 0; i < 9; ++i) {
            // Exact equality is intended: an intermediate result rounded to float could change the
            // last bit, which a tolerance would hide.
            ASSERT_EQ(m[i], static_cast<float>(expected[i])) << n << " " << i;
        }
    }
}

TEST(CameraCalibration, QuarterTurnAboutZ)
{
    std::ostringstream tail;
    // The default six digits would write the angle as 1.5708, about 3.7e-6 off, and the matrix
    // check below allows only 1e-6.
    tail.precision(9);
    tail << "1 0 0 0 1 0 0 0 1  0 0 0 0  0 0 0  0 0 " << kPiF / 2;
    std::istringstream in(calibrationText(tail.str()));
    CameraCalibration calibration;
    readCameraFile(calibration, in);
    const std::array<float, 9> expected{0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(calibration.rotation[i], expected[i], 1e-6f) << i;
    }
}

TEST(CameraCalibration, TruncatedOrMalformedTextsAreInvalid)
{
    // A valid text needs twelve numbers, a word and 19 more numbers. The fifth case has 18 after
    // the word, so only the last component of the rotation vector is missing.
    const char* const cases[] = {
        "",
        "1 2 3 4 5 6 7 8 9 10 11 word",                 // eleven numbers and a word
        "1 2 3 4 5 6 7 8 9 10 11 12",                    // ends after the leading numbers
        "1 2 3 4 5 6 7 8 9 10 11 12 camera",            // no calibration at all
        "1 2 3 4 5 6 7 8 9 10 11 12 camera 1 0 0 0 1 0 0 0 1 0 0 0 0 1 2 3 0 0",  // one number short
        "1 2 3 4 5 6 7 8 9 10 11 12 camera 1 0 0 0 x 0 0 0 1 0 0 0 0 1 2 3 0 0 0", // a word among numbers
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        expectThrowsInvalid(text);
    }
}

TEST(CameraCalibration, LightPositionEdgeCases)
{
    struct Case {
        std::array<float, 3> rotationVector;
        std::array<float, 3> position;
        std::array<float, 3> light;
    };
    // Each expected light is the transposed rotation applied to (-2.048, -3.415, 2.5) minus the
    // position. In the last row the difference is (-3.048, -3.415, 2.5), and undoing the quarter
    // turn maps (x, y, z) to (y, -x, z), giving (-3.415, 3.048, 2.5).
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {-2.048f, -3.415f, 2.5f}},
        {{0, 0, 0}, {1, 2, 3}, {-3.048f, -5.415f, -0.5f}},
        {{0, 0, kPiF / 2}, {0, 0, 0}, {-3.415f, 2.048f, 2.5f}},
        {{0, 0, kPiF / 2}, {1, 0, 0}, {-3.415f, 3.048f, 2.5f}},
    };
    for (const Case& c : cases) {
        // Position x and rotation z are enough to tell the four cases apart.
        SCOPED_TRACE(::testing::Message() << c.position[0] << " " << c.rotationVector[2]);
        CameraCalibration calibration;
        calibration.rotationVector = c.rotationVector;
        calibration.position = c.position;
        // The fields were set directly rather than read from a text, so the derived values must be
        // brought up to date before the light is computed.
        calibration.updateDerived();
        const std::array<float, 3> light = cameraLightPosition(calibration);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(light[j], c.light[j], 2e-6f) << j;
        }
    }
}

// The light is a point fixed in the camera's frame: mapping it into camera
// coordinates (rotation * x + position) gives the same offset for any pose.
TEST(CameraCalibration, LightIsFixedInTheCameraFrame)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    for (int trial = 0; trial < 50; ++trial) {
        CameraCalibration calibration;
        calibration.rotationVector = {coordinate(generator), coordinate(generator), coordinate(generator)};
        calibration.position = {coordinate(generator), coordinate(generator), coordinate(generator)};
        calibration.updateDerived();
        const std::array<float, 3> x = cameraLightPosition(calibration);
        const std::array<float, 9>& r = calibration.rotation;
        // The same numbers as the light of the unrotated camera at the origin, where camera and
        // world coordinates coincide.
        const float offset[3] = {-2.048f, -3.415f, 2.5f};
        for (int i = 0; i < 3; ++i) {
            const float cameraCoordinate = r[i * 3] * x[0] + r[i * 3 + 1] * x[1] + r[i * 3 + 2] * x[2] +
                                           calibration.position[i];
            EXPECT_NEAR(cameraCoordinate, offset[i], 1e-4f) << "trial " << trial << " row " << i;
        }
    }
}

// SciPy's rotation class is an independent implementation of the axis-angle
// to matrix conversion.
TEST(LegacyMatrix3, RotationMatchesScipy)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const std::string python = lxtest::pythonWithScience();
    // Includes a vector longer than pi (the fourth, about 3.2) and one of length 1e-10, where
    // normalising a tiny vector could lose accuracy.
    const std::array<std::array<float, 3>, 5> vectors{{
        {0.3f, -0.2f, 0.9f}, {1.0f, 0.0f, 0.0f}, {0.0f, 2.5f, 0.0f}, {-1.2f, 0.7f, 2.9f}, {1e-10f, 0.0f, 0.0f}}};
    std::ostringstream script;
    // Nine significant digits identify a float uniquely, so both sides convert the same vectors.
    script.precision(9);
    script << python << " -c \"from scipy.spatial.transform import Rotation as R; "
           << "print(' '.join('%.9g' % e for e in R.from_rotvec([";
    for (const auto& v : vectors) {
        script << "[" << v[0] << "," << v[1] << "," << v[2] << "],";
    }
    // Flattening yields 45 numbers, matrix by matrix and row by row, the order in which the loop
    // below extracts them. The trailing comma left by the loop above is valid in a Python list.
    script << "]).as_matrix().ravel()))\"";
    const lxtest::CommandResult result = lxtest::runCommand(script.str());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream oracle(result.output);
    for (const auto& v : vectors) {
        const std::array<float, 9> m = LUMERIX::legacy::rotationMatrixFromVector(v);
        for (int i = 0; i < 9; ++i) {
            double expected = 0.0;
            ASSERT_TRUE(oracle >> expected) << result.output;
            EXPECT_NEAR(m[i], expected, 2e-6) << "vector " << v[0] << "," << v[1] << "," << v[2] << " element " << i;
        }
    }
}

TEST(LegacyMatrix3, ReadMatrix3ReadsRowByRowAndReportsShortInput)
{
    std::array<float, 9> m{};
    // Mixed spaces, a newline and a tab show that any whitespace separates numbers, and the
    // trailing word that text after the ninth number does no harm.
    std::istringstream full("1 2 3\n 4 5 6\t7 8 9 rest");
    EXPECT_TRUE(LUMERIX::legacy::readMatrix3(full, m));
    EXPECT_EQ(m, (std::array<float, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    std::istringstream shortText("1 2 3 4");
    // Only the return value is checked here; what m holds after a failed read is not part of the
    // test.
    EXPECT_FALSE(LUMERIX::legacy::readMatrix3(shortText, m));
}

} // namespace
