#pragma once
// A measured description of a display for the tone mapper's characterisation
// method: per-channel transfer curves and output tables on a grid of viewing
// angles, XYZ-to-RGB matrices on a second angular grid, and a per-position
// homogeneity correction of the screen. Nothing in the program makes one yet;
// settings records point to it without owning it.

#include <LUMERIX/utils/Texture.h>

#include <array>
#include <vector>

namespace Libraries::ViewerLibrary::View::Rendering {

struct DisplayGridEntry {
    std::array<float, 3> gamma{1.0f, 1.0f, 1.0f};
    std::array<float, 3> gammaScale{1.0f, 1.0f, 1.0f};
    std::array<float, 3> gammaOffset{0.0f, 0.0f, 0.0f};
    // Read from the first entry: a second set for grey colours follows.
    bool saturationDependentGamma = false;
    std::array<float, 3> greyGamma{1.0f, 1.0f, 1.0f};
    std::array<float, 3> greyGammaScale{1.0f, 1.0f, 1.0f};
    std::array<float, 3> greyGammaOffset{0.0f, 0.0f, 0.0f};
    // n x 1 x 1 with 3 channels, or 6 with a second table for grey colours.
    LUMERIX::utils::Texture<float> lut;
};

struct DisplayCharacterizationModel {
    // nx * ny entries, rows of nx; null when there is no grid.
    const DisplayGridEntry* gridEntries = nullptr;
    std::vector<float> xValues;   // nx, ascending
    std::vector<float> yValues;   // ny, ascending
    // width x height x 1 with 3 * m channels: m levels of a three-channel correction.
    LUMERIX::utils::Texture<float> homogeneityTable;
    // width x height x 1 with 3 channels: the XYZ of full drive per position.
    LUMERIX::utils::Texture<float> homogeneityMaxima;
    // mx x my x 1 with 12 channels: a 4-column by 3-row XYZ-to-RGB matrix, column by column.
    LUMERIX::utils::Texture<float> matrixGrid;
};

} // namespace Libraries::ViewerLibrary::View::Rendering
