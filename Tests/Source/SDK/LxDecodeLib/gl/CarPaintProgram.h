#pragma once
// Car paint fragment programs assembled as the engine assembles them: the
// engine's prefix for the row's lights, cube map and spherical-harmonics
// order, the scene's own lighting code, the decoder's defines and the car
// paint body, and the entry point calling shade_btf. The bodies are compiled
// once, in the test fixture library.

#include "SvbrdfProgram.h"

#include <string>
#include <vector>

namespace paintgl {

struct Row {
    int lobes = 1;          // NUM_LOBES, 1 ... 5
    bool noFlakes = false;
    bool foreshortening = false;
    bool cubeMap = false;
    int shOrder = 0;        // 0: no spherical-harmonics lighting
    int lightKind = 4;      // 0 point, 1 spot, 2 surfel, 3 quad, 4 directional
};

// Dimension sizes, in the order of rowFromValues.
std::vector<int> dimensionSizes();

Row rowFromValues(const std::vector<int>& v);

std::string describe(const Row& r);

// The decoder's defines for the row, then the body.
std::string decoderText(const Row& r);

std::string frame(const Row& r);

std::string program(const Row& r, const std::string& decoderText);

} // namespace paintgl
