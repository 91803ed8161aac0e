#pragma once
// A second-generation car paint: a colour table over two angles, a
// Cook-Torrance BRDF of up to five lobes with a scalar diffuse term, a flake
// BTF and a clear coat on top; loaded from a "CarPaint2" representation of a
// material file (node or item), with the editing scales its decoders apply.

#include <LUMERIX/carpaint/Cpa2_BTF.h>
#include <LUMERIX/carpaint/Cpa2_ClearCoat.h>
#include <LUMERIX/utils/Texture.h>

#include <cstdint>
#include <string>

namespace wvf {
class WvfRepresentationNode;
namespace resource {
class WvfRepresentationItem;
}
} // namespace wvf

namespace LUMERIX::cpa2 {

// One Cook-Torrance lobe, stored in files as a vector whose first three values
// are these, in this order.
struct CookTorranceLobe {
    float coefficient = 0.0f; // weight of the lobe
    float spread = 0.0f;      // Beckmann roughness m
    float f0 = 0.0f;          // Schlick's reflectance at normal incidence
};

struct CarPaintData {
    static constexpr int kMaxLobes = 5;

    std::int32_t model = 0;    // BRDF model; 0 (Cook-Torrance) is the only one
    std::int32_t numLobes = 0; // 1 to 5 after a successful load
    float diffuse = 0.0f;      // scalar diffuse albedo
    CookTorranceLobe lobes[kMaxLobes];
    // Colour table: width x height x 1 x channels, column x the theta-F step,
    // row y the theta-I step (both over [0, pi/2]).
    utils::Texture<float> brdfTable;
    ClearCoat clearCoat;
    FlakeBtf flakes;
};

// What the car paint 2 decoders carry beside their decoder base: the loaded
// model's light width and colour matrix, and the editing scales.
class CarPaintBase {
public:
    CarPaintBase() = default;
    virtual ~CarPaintBase();
    CarPaintBase(const CarPaintBase&) = default;
    CarPaintBase& operator=(const CarPaintBase&) = default;

    // Angular width of one flake angle step in radians: pi/2 over the flake
    // BTF's theta-F count; 1 for a paint without flakes.
    float lightSigma = 1.0f;
    float brdfScale = 1.0f;      // uniform "brdf_scale"
    float flakeScale = 1.0f;     // uniform "flake_scale"
    float clearcoatScale = 1.0f; // uniform "clearcoat_scale"
    float btfFlakeBoost = 0.0f;  // uniform "btf_flake_boost": v + boost v^2
    float hueRotation = 0.0f;    // uniform "hue_rot"
    // Row-major 3 x 3 applied to row vectors: from the paint's colour
    // specification to the target colour space.
    float colorMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    // Fills this object's light width and colour matrix and `data` from a
    // CarPaint2 representation node (a clear-coat filter over a sum of the
    // flakes and a product of the colour table with a diffuse and
    // Cook-Torrance sum). `targetColorSpace` (for example "sRGB,E"; empty for
    // none) chooses the colour matrix. Throws the SDK error with the first
    // failure met, in this order: "Invalid representation class. Should be
    // 'CarPaint2'", "Invalid representation version. Should be at least
    // 1.1.0", "Expected a ClearCoatFilterNode (for now)", "Solid angle
    // compression not supported", "Expected a SummationOperatorNode (for
    // now)", "Expected a MultiplicationOperatorNode (for now)", "Expected a
    // TabulatedBrdfNode with at least Wvf Version 1.1.0", "Corrupt
    // TabulatedBrdfNode", "Expected a SummationOperatorNode", "Expected a
    // DiffuseModelNode", "Diffuse color could not be read.", "Expected a
    // CookTorranceSpecularModelNode", "Corrupt SVBRDF Node" (no lobes, more
    // than five, or one of fewer than three values), "Expected UniformNode";
    // the clear coat's and flakes' errors pass through. A failed load leaves
    // both objects partly filled.
    void loadFromWvf(wvf::WvfRepresentationNode* node, CarPaintData& data, const std::string& targetColorSpace);
    // The same from a representation item; adds "Lobe resources not found!"
    // and "Expected 3 channels" (a lobe entry of another channel count).
    void loadFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item, CarPaintData& data,
                                    const std::string& targetColorSpace);
};

} // namespace LUMERIX::cpa2
