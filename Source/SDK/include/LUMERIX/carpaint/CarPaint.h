#pragma once
// A first-generation car paint: a clear-coated multi-lobe BRDF with a colour
// table plus a flake BTF, loaded from a car paint representation of a
// material file, and the user-visible scales its decoders apply.

#include <LUMERIX/carpaint/CarPaintBRDF.h>
#include <LUMERIX/carpaint/CarPaintBTF.h>
#include <LUMERIX/decode/core/DecodedTexture.h>

#include <map>
#include <string>

namespace wvf {
class WvfBaseNode;
class WvfHemisphereLUTNode;
}

namespace LUMERIX::carpaint {

// The paint itself.
struct CarPaintData {
    std::string text; // the legacy file's header text; the material-file loading leaves it alone
    CarPaintBRDF brdf;
    CarPaintColorTable colorTable;
    CarPaintBTF btf;
    // Patch textures the legacy file's patch chunk gave the BTF (0 when the
    // file had none or its flakes were not read).
    int patchCount = 0;
    // Edit values by name (byte-wise order): the material's default preset,
    // or a legacy file's edit chunk.
    std::map<std::string, decode::ShaderParameter> editValues;
};

// What the car paint decoders carry beside their decoder base: the scales and
// the colour matrix applied to the paint's result colours.
class CarPaintBase {
public:
    CarPaintBase();
    virtual ~CarPaintBase();
    CarPaintBase(const CarPaintBase&) = default;
    CarPaintBase& operator=(const CarPaintBase&) = default;

    // Mean angle (radians) between the light directions around the zenith;
    // 0 for a paint without flakes.
    float lightSpacing = 1.0f;
    float brdfScale = 1.0f;      // edit value "BRDF_Scale"
    float flakeScale = 1.0f;     // edit value "Flake_Scale"
    float clearcoatScale = 1.0f;
    bool flakeBoost = false;
    float hueRotation = 0.0f;    // degrees, edit value "Hue_Rot"
    float flakeLevelThreshold = 0.0f;
    // Row-major 3 x 3, applied to row vectors: from the colour
    // specification of the diffuse colour to the target colour space.
    float colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    // Fills `data` from a car paint representation node (a
    // wvf::WvfCarpaintNode, else "Expected a CarpaintNode"), then
    // applyEditScales. Errors in the SDK format: "Incompatible TabulatedBrdf
    // Node", "Corrupt TabulatedBrdf Node", "Diffuse color could not be read.",
    // "Corrupt SVBRDF Node" (more than five lobes, or one that cannot be
    // read), the preset errors of readPresetValue and the flake BTF's. The
    // flakes' light interpolation is read from the representation's cached
    // "FlakesLightInterp" table when it is sound, else built and, when the
    // file is writable, cached there. `buildMipLevels` goes to the flake BTF's
    // resynthesis; `targetColorSpace` (for example "sRGB,E"; empty for none)
    // chooses colorMatrix.
    void loadFromWvf(wvf::WvfBaseNode* node, bool buildMipLevels, CarPaintData& data,
                     const std::string& targetColorSpace);
    // Prepares the colour table, resynthesises the flake BTF, takes the five
    // scales from the edit values (names compared without regard to ASCII
    // case; a value that is not a float raises std::bad_variant_access) and
    // sets lightSpacing. The listener (may be null) ends at 1.
    void applyEditScales(bool buildMipLevels, CarPaintData& data, utils::ProgressListener* listener);
};

// The value of a preset dataset: a scalar (or single-element) float or int;
// a one-dimensional float or int vector. Raises "CarpaintBase: property not
// supported yet" for more dimensions and "CarpaintBase: scalar type not
// supported yet" for other element types. A scalar that cannot be read is 0.
decode::ShaderParameter readPresetValue(wvf::WvfBaseNode* node, const std::string& name);

// Fills `table` from a hemisphere LUT node (nothing without one). Returns
// whether the node held a complete table that was taken: cells matching the
// grid its "Lines" give, and indices below the number of its sample points.
// A table that is not taken leaves the cells as they were.
bool readHemisphereLut(wvf::WvfHemisphereLUTNode* node, utils::HemisphereLerp<float>& table);
// Stores `table` into a hemisphere LUT node (nothing without one); false when
// a write failed (a read-only file, for one).
bool writeHemisphereLut(const utils::HemisphereLerp<float>& table, wvf::WvfHemisphereLUTNode* node);

} // namespace LUMERIX::carpaint
