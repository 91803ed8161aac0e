/*
 * Gives names to entries of the specular model and channel semantic enums and maps representation
 * parameters to the semantic of the channel that carries them. Most accessors pick an entry by its
 * index, so these numbers must follow the order in which the enum bases list their entries; two
 * semantics are looked up by their text instead. The macros at the end are applied to each enum
 * base by its qualified name.
 */
#include <Wvf/WvfEnums.h>

#include <Wvf/RepresentationParameters.h>

namespace wvf {

// The indices are not consecutive: 1 has no accessor here. Closing the gap would shift the
// accessors after it to other entries.
ESpecularModel ESpecularModel::gaussian() { return fromIndex(0); }
ESpecularModel ESpecularModel::phong() { return fromIndex(2); }
ESpecularModel ESpecularModel::blinnPhong() { return fromIndex(3); }
ESpecularModel ESpecularModel::ward() { return fromIndex(4); }
ESpecularModel ESpecularModel::cookTorrance() { return fromIndex(5); }
ESpecularModel ESpecularModel::ggx() { return fromIndex(6); }

// Index 4 has no accessor here, so height stays at 5 and must not move up.
EChannelSemantic EChannelSemantic::color() { return fromIndex(0); }
EChannelSemantic EChannelSemantic::normal() { return fromIndex(1); }
EChannelSemantic EChannelSemantic::lobe() { return fromIndex(2); }
EChannelSemantic EChannelSemantic::gaussLobe() { return fromIndex(3); }
EChannelSemantic EChannelSemantic::height() { return fromIndex(5); }
EChannelSemantic EChannelSemantic::alpha() { return fromIndex(6); }
EChannelSemantic EChannelSemantic::anisoRotation() { return fromIndex(7); }
EChannelSemantic EChannelSemantic::fresnel() { return fromIndex(8); }

// The lookup by text runs on the first call; the function-local static keeps the result, and C++
// makes its initialization thread-safe.
EChannelSemantic EChannelSemantic::clearCoatIOR()
{
    static const EChannelSemantic value = fromString(L"ClearCoatIOR");
    return value;
}

EChannelSemantic EChannelSemantic::extinctionLength()
{
    static const EChannelSemantic value = fromString(L"ExtinctionLength");
    return value;
}

// Several parameters share a semantic, so the mapping cannot be reversed: DiffuseColor and
// ClearCoatColor both give color(). A parameter without a case yields a default-constructed
// semantic, which callers must expect.
EChannelSemantic channelSemanticOfParameter(resource::ERepresentationParameter parameter)
{
    using namespace resource;
    switch (parameter) {
    case DiffuseColor: case SpecularColor: case SubsurfaceTransmissionColor: case ClearCoatColor:
        return EChannelSemantic::color();
    case DiffuseNormal: case SpecularNormal: case ClearCoatNormal: return EChannelSemantic::normal();
    case SpecularLobes: return EChannelSemantic::lobe();
    case SpecularGaussianLobes: return EChannelSemantic::gaussLobe();
    case SpecularFresnel: return EChannelSemantic::fresnel();
    case SpecularAnisoRotation: return EChannelSemantic::anisoRotation();
    case SubsurfaceExtinctionLength: return EChannelSemantic::extinctionLength();
    case ClearCoatIOR: return EChannelSemantic::clearCoatIOR();
    case TransparencyAlpha: case SvbrdfAlpha: return EChannelSemantic::alpha();
    case DisplacementHeight: case SvbrdfHeight: case SpecularHeight: case DiffuseHeight:
        return EChannelSemantic::height();
    default: return EChannelSemantic();
    }
}

} // namespace wvf

// These stand outside namespace wvf, which is why each name is written out in full.
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::EDatatypeBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::ETextureOriginBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::ERepresentationClassBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::EChannelSemanticBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::ESpecularModelBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::ESpecularVariantBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::EFresnelVariantBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::EDiffuseModelBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::EAnisotropyVariantBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::EResourceOperationBase)
BASE_SMART_ENUM_BUILD_AT_STARTUP(wvf::ETabulatedBrdfParameterizationBase)
