#pragma once
// Car paint 2 fragment programs assembled as the engine assembles them: the
// engine's prefix for the row's lights, cube map and spherical-harmonics
// order, the SVBRDF tests' stand-in for the scene's lighting code (with the
// quad lights' sizes), the decoder's defines and the car paint 2 body, and
// the entry point calling shade_btf.

#include "SvbrdfProgram.h"

#include <LUMERIX/decode/Cpa2Textures.h>

#include <string>
#include <vector>

namespace cpa2gl {

struct Row {
    int lobes = 1;          // NUM_LOBES, 1 ... 5
    bool noFlakes = false;
    bool coat = false;      // CLEARCOAT_WVF with CLEARCOAT_WVF_NORMAL_ONLY
    bool cubeMap = false;
    int shOrder = 0;        // 0: no spherical-harmonics lighting
    int lightKind = 4;      // 0 point, 1 spot, 2 surfel, 3 quad, 4 directional
};

// Dimension sizes, in the order of rowFromValues.
inline std::vector<int> dimensionSizes()
{
    return {5, 2, 2, 2, 3, 5};
}

inline Row rowFromValues(const std::vector<int>& v)
{
    static const int orders[] = {0, 2, 3};
    Row r;
    r.lobes = v[0] + 1;
    r.noFlakes = v[1] != 0;
    r.coat = v[2] != 0;
    r.cubeMap = v[3] != 0;
    r.shOrder = orders[v[4]];
    r.lightKind = v[5];
    return r;
}

inline std::string describe(const Row& r)
{
    static const char* const kinds[] = {"point", "spot", "surfel", "quad", "directional"};
    return std::to_string(r.lobes) + " lobes" + (r.noFlakes ? ", no flakes" : "") +
           (r.coat ? ", coat normal map" : "") + (r.cubeMap ? ", cube map" : "") + ", SH order " +
           std::to_string(r.shOrder) + ", " + kinds[r.lightKind] + " light";
}

// The decoder's defines for the row, then the body.
inline std::string decoderText(const Row& r)
{
    std::string t = "#define NUM_LOBES " + std::to_string(r.lobes) + "\n";
    if (r.noFlakes)
        t += "#define NO_FLAKES\n";
    if (r.coat)
        t += "#define CLEARCOAT_WVF\n#define CLEARCOAT_WVF_NORMAL_ONLY\n";
    t += "#define THETA_FI_SLICE_LUT_SIZE 64\n";
    return t + LUMERIX::decode::cpa2ShaderBody();
}

inline std::string frame(const Row& r)
{
    LUMERIX::mview::RenderSettings settings;
    settings.environmentLighting = r.cubeMap;
    settings.shOrder = r.shOrder;
    LUMERIX::mview::FragmentPreamble preamble;
    preamble.lights.counts[static_cast<std::size_t>(r.lightKind)] = 1;
    preamble.hasEnvironmentCubeMap = r.cubeMap;
    preamble.shLighting = r.shOrder > 0;
    return LUMERIX::mview::fragmentStagePrefix(settings, preamble);
}

inline std::string program(const Row& r, const std::string& decoderText)
{
    return frame(r) + svbrdftest::lightingStandIn() +
           "\n#if NUM_QUAD_LIGHTS > 0\nuniform float f_quadlight_sizes[NUM_QUAD_LIGHTS];\n#endif\n" + decoderText +
           "\nvoid main() { shade_btf(); }\n";
}

} // namespace cpa2gl
