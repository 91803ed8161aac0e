#pragma once
// The objects behind Chromadex's handles.

#include <Chromadex/Chromadex.h>

#include <array>
#include <vector>

struct CXLUTObjectSettings {
    std::array<int, 3> gridSize{};
};

struct CXToneMapSettings {
    double knee = 0.0;
    double white = 1.0;
    double desaturation = 0.0;
};

struct CXLUTObject {
    int type = CX_LUT_NONE;
    std::array<int, 3> size{};
    std::array<float, 3> gamma{};
    std::array<float, 16> matrix{}; // row-major; rows 0-2 linear part, row 3 offset
    std::vector<float> grid;        // ((i2 * size1 + i1) * size0 + i0) * 3 + channel
};

namespace chromadex {

// The tables space linear values by this exponent; applyLUTObject relies on it
// being the square root.
constexpr float kGridGamma = 0.5f;

// Applies the simple HSV tone map to one linear RGB triple (negative channels
// are taken as 0).
void applyToneMap(const CXToneMapSettings& toneMap, double rgb[3]);

} // namespace chromadex
