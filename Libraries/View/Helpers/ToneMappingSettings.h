#pragma once
// Everything the display tone mapping needs for one view: method, exposure,
// colour matrix, curve and profile parameters, screen size and geometry, and
// the verification switches. A plain value: the screen helper fills the
// display part, the scene window the exposure, the view model keeps the
// current record and the tone mapper reads it. Copies share the profile bytes
// (the handle, not the bytes); the display model is never owned.
//
// The record sits in the toolkit, below the viewer library whose view model
// owns it, because the toolkit's screen helper fills its display part.

#include <base/Matrix.h>

#include <array>
#include <cstdint>
#include <memory>

namespace Libraries::ViewerLibrary::View::Rendering {
struct DisplayCharacterizationModel;
}

namespace Libraries::ViewerLibrary::ViewModel::Basics {

struct ToneMappingSettings {
    // 0 plain, 1 gamma, 2 built-in table, 3 M/C curve, 4 display ICC profile,
    // 5 HDR display encoding, 6 display characterisation model; any other
    // value behaves like 0.
    std::int32_t mode = 1;
    float scale = 1.0f;
    base::Matrix33f matrix = base::Matrix33f::identity();
    std::array<float, 3> xyzSubtract{0.0f, 0.0f, 0.0f};
    float gamma = 2.0f;
    float curveC = 0.0f;
    float curveM = 0.0f;
    std::array<float, 3> hsvToneMap{0.0f, 0.0f, 0.0f};
    std::shared_ptr<const unsigned char[]> profileBytes;
    std::uint32_t profileSize = 0;
    const View::Rendering::DisplayCharacterizationModel* displayModel = nullptr;
    std::int32_t screenWidth = 1;
    std::int32_t screenHeight = 1;
    std::array<float, 3> screenCornerA{0.0f, 0.0f, 0.0f};
    std::array<float, 3> screenCornerB{0.0f, 0.0f, 0.0f};
    std::array<float, 3> screenCorner{0.0f, 0.0f, 0.0f};
    std::array<float, 3> viewerPosition{0.0f, 0.0f, 0.0f};
    bool angularInterpolation = true;
    bool homogeneityInterpolation = true;
    bool gamutVerification = false;
    bool angleVerification = false;
    std::int32_t verificationBlinkPeriod = 300;
};

} // namespace Libraries::ViewerLibrary::ViewModel::Basics
