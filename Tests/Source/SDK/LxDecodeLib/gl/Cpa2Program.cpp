// The car paint 2 programs' bodies, compiled once for the decoders' GL suites.
#include "Cpa2Program.h"

#include <LUMERIX/decode/Cpa2Textures.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/core/LightingCode.h>
#include <LUMERIX/mview/materials/GLSLSources.h>

namespace cpa2gl {

// Dimension sizes, in the order of rowFromValues.
std::vector<int> dimensionSizes()
{
    // Each size must match what rowFromValues accepts at that position: the fifth, 3, is the
    // length of its orders array.
    return {5, 2, 2, 2, 3, 5};
}

// Takes six zero-based choices, unchecked: {4, 0, 1, 0, 2, 3} gives five lobes, flakes, coat, no
// cube map, SH order 3 and a quad light.
Row rowFromValues(const std::vector<int>& v)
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

std::string describe(const Row& r)
{
    // Indexed by lightKind without a range check, so the order must follow the numbering in Row.
    static const char* const kinds[] = {"point", "spot", "surfel", "quad", "directional"};
    return std::to_string(r.lobes) + " lobes" + (r.noFlakes ? ", no flakes" : "") +
           (r.coat ? ", coat normal map" : "") + (r.cubeMap ? ", cube map" : "") + ", SH order " +
           std::to_string(r.shOrder) + ", " + kinds[r.lightKind] + " light";
}

// The decoder's defines for the row, then the body.
std::string decoderText(const Row& r)
{
    // The defines precede the body because the preprocessor only applies them to text below.
    std::string t = "#define NUM_LOBES " + std::to_string(r.lobes) + "\n";
    if (r.noFlakes)
        t += "#define NO_FLAKES\n";
    if (r.coat)
        t += "#define CLEARCOAT_WVF\n#define CLEARCOAT_WVF_NORMAL_ONLY\n";
    t += "#define THETA_FI_SLICE_LUT_SIZE 64\n";
    return t + LUMERIX::decode::cpa2ShaderBody();
}

std::string frame(const Row& r)
{
    LUMERIX::mview::RenderSettings settings;
    settings.environmentLighting = r.cubeMap;
    settings.shOrder = r.shOrder;
    LUMERIX::mview::FragmentPreamble preamble;
    // One light of the row's kind; lightKind doubles as the index into counts.
    preamble.lights.counts[static_cast<std::size_t>(r.lightKind)] = 1;
    preamble.hasEnvironmentCubeMap = r.cubeMap;
    // Order 0 switches the lighting off; 2 and 3 switch it on.
    preamble.shLighting = r.shOrder > 0;
    return LUMERIX::mview::fragmentStagePrefix(settings, preamble);
}

std::string program(const Row& r, const std::string& decoderText)
{
    // The prefix comes first because GLSL wants #version ahead of other code, and main comes last
    // because shade_btf must be declared before the call.
    return frame(r) + LUMERIX::mview::joinLightingSource(std::string()) + "\n" + decoderText +
           "\nvoid main() { shade_btf(); }\n";
}

} // namespace cpa2gl
