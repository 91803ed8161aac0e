#pragma once
// Which analytic specular model an SVBRDF uses: family, published variant,
// normalisation, anisotropy and Fresnel flags, and the lobe layout of the
// Gaussian approximations. Read from a specular-model node, compared and
// copied by the SVBRDF object, and turned into a live model by createModel.

#include <Wvf/WvfEnums.h>

#include <cstdint>
#include <vector>

namespace wvf {
class WvfSpecularModelNode;
namespace resource {
class WvfRepresentationItem;
} // namespace resource
} // namespace wvf

namespace LUMERIX::brdf {

template <class T>
class LambertBasedBrdfModel;

// The enumeration fields hold "none" (a default SmartEnum) when absent.
class BrdfModelInfo {
public:
    // A null node gives the defaults; otherwise the node's datasets are read,
    // each missing or malformed one falling back to its default.
    explicit BrdfModelInfo(const wvf::WvfSpecularModelNode* node = nullptr);

    BrdfModelInfo(const BrdfModelInfo&) = default;

    // Reads the properties of the item, or of the single specular-model item
    // in its tree. False, with the description untouched, when there is no
    // such item (none, or several); false after reading when the Gaussian
    // table has other than one phi angle. A property of the wrong kind throws
    // std::bad_variant_access.
    bool readFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item);
    BrdfModelInfo& operator=(const BrdfModelInfo&) = default;

    // Equal in model, variant, normalisation, anisotropy (and its variant when
    // anisotropic) and Fresnel (and its variant when set); the Gaussian layout
    // and the original model are not compared.
    bool operator==(const BrdfModelInfo& other) const;
    bool operator!=(const BrdfModelInfo& other) const { return !(*this == other); }

    // A new model; the caller owns it. Throws std::runtime_error ("Unknown
    // BRDF model!") for a description that names no model class, before
    // anything is allocated.
    LambertBasedBrdfModel<float>* createModel() const;
    // The analytic family alone (Phong, BlinnPhong, Ward, CookTorrance, GGX,
    // taken from model or originalModel in that order); same error.
    LambertBasedBrdfModel<float>* createModelFromFamily() const;
    // The number the SVBRDF shader selects its reflectance model by (0 .. 50);
    // raises the SDK error "Invalid brdf specular model or variant!" for a
    // description the shader has no model for (Gaussian models among them).
    int shaderModelId() const;

    wvf::ESpecularModel model;
    wvf::ESpecularVariant variant;
    bool normalized = true;
    bool anisotropic = false;
    wvf::EAnisotropyVariant anisotropyVariant;
    bool fresnel = false;
    wvf::EFresnelVariant fresnelVariant;
    wvf::ESpecularModel originalModel;
    std::int32_t numGaussLobes = 0;
    std::int32_t numGaussParams = 0;
    std::vector<float> gaussThetaAngles;
    std::vector<float> integralThetaAngles;
};

} // namespace LUMERIX::brdf
