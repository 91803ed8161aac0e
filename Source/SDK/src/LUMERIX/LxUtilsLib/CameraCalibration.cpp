#include <LUMERIX/utils/CameraCalibration.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/Matrix3.h>

#include <istream>
#include <locale>
#include <string>

namespace LUMERIX::utils {

void CameraCalibration::updateDerived()
{
    rotation = legacy::rotationMatrixFromVector(rotationVector);
    const std::array<float, 3>& p = position;
    for (int j = 0; j < 3; ++j) {
        translation[j] = -(rotation[0 * 3 + j] * p[0] + rotation[1 * 3 + j] * p[1] + rotation[2 * 3 + j] * p[2]);
    }
}

namespace {

// Reads the stream in the classic locale for as long as it lives, then gives
// the stream its own locale back: calibration files always write '.' as the
// decimal point, whatever locale the caller's stream was made with.
class ClassicNumbers {
public:
    explicit ClassicNumbers(std::istream& in) : m_in(in), m_previous(in.imbue(std::locale::classic())) {}
    ~ClassicNumbers() { m_in.imbue(m_previous); }
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
    std::istream& m_in;
    std::locale m_previous;
};

} // namespace

void readCameraFile(CameraCalibration& calibration, std::istream& in)
{
    const ClassicNumbers classic(in);
    // The leading numbers describe the capture set-up and are not used here;
    // they still have to be there for the text to be a calibration at all.
    for (int i = 0; i < 12; ++i) {
        float skipped = 0.0f;
        in >> skipped;
    }
    if (!in.good()) {
        LX_THROW_RUNTIME_ERROR("camera file invalid");
    }
    std::string word;
    in >> word;

    // Read into a copy so that a text which ends early leaves the caller's
    // calibration as it was instead of half-filled.
    CameraCalibration read = calibration;
    legacy::readMatrix3(in, read.intrinsics);
    for (float& c : read.coefficients) {
        in >> c;
    }
    for (float& v : read.position) {
        in >> v;
    }
    for (float& v : read.rotationVector) {
        in >> v;
    }
    // The last number may end the text, so end-of-file alone is fine; a failed
    // extraction means a number was missing or malformed.
    if (in.fail()) {
        LX_THROW_RUNTIME_ERROR("camera file invalid");
    }
    read.updateDerived();
    calibration = read;
}

std::array<float, 3> cameraLightPosition(const CameraCalibration& calibration)
{
    const std::array<float, 9>& r = calibration.rotation;
    const std::array<float, 3>& t = calibration.translation;
    std::array<float, 3> light{};
    for (int j = 0; j < 3; ++j) {
        const float a = 2.048f * r[0 * 3 + j];
        const float b = 3.415f * r[1 * 3 + j];
        const float c = 2.5f * r[2 * 3 + j];
        light[j] = ((t[j] - a) - b) + c;
    }
    return light;
}

} // namespace LUMERIX::utils
