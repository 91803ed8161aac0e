#pragma once
// The calibration of one camera of a legacy measuring device, and the light
// that is mounted at a fixed place beside each camera.
//
// Frames: `rotation` maps world coordinates into the camera's frame
// (x_cam = rotation * x_world + position as read); `translation` is the derived
// -rotation^T * position, the camera centre in world coordinates.

#include <array>
#include <iosfwd>

namespace LUMERIX::utils {

struct CameraCalibration {
    std::array<float, 9> intrinsics{1, 0, 0, 0, 1, 0, 0, 0, 1};   // row by row, as read
    std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};     // row by row, derived from rotationVector
    std::array<float, 3> translation{};                            // derived: -rotation^T * position
    std::array<float, 4> coefficients{};                           // further calibration numbers, as read
    std::array<float, 3> position{};                               // as read
    std::array<float, 3> rotationVector{};                         // axis times angle in radians, as read
    std::array<float, 2> viewAngles{};                             // theta, phi; set by the XML header reader

    // Recomputes `rotation` from `rotationVector` and `translation` from both.
    void updateDerived();
};

// Reads a calibration text: twelve leading numbers that are skipped, one word,
// then 9 intrinsic numbers, 4 coefficients, 3 position and 3 rotation-vector
// numbers, and derives `rotation` and `translation`. `viewAngles` are untouched.
// Throws std::runtime_error "camera file invalid" (through the SDK error helper)
// when the text does not hold all of these; `calibration` is then unchanged.
// Numbers are read in the classic locale (a '.' decimal point) whatever the
// stream's own locale; the stream keeps its locale afterwards.
void readCameraFile(CameraCalibration& calibration, std::istream& in);

// The light that belongs to a camera: the point at (-2.048, -3.415, 2.5) of the
// camera's frame, in the coordinates of `translation`. Reads only `rotation`
// and `translation`; single precision throughout.
std::array<float, 3> cameraLightPosition(const CameraCalibration& calibration);

} // namespace LUMERIX::utils
