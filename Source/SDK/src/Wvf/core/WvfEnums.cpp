#include <Wvf/WvfEnums.h>

namespace wvf {

ESpecularModel ESpecularModel::gaussian() { return fromIndex(0); }
ESpecularModel ESpecularModel::phong() { return fromIndex(2); }
ESpecularModel ESpecularModel::blinnPhong() { return fromIndex(3); }
ESpecularModel ESpecularModel::ward() { return fromIndex(4); }
ESpecularModel ESpecularModel::cookTorrance() { return fromIndex(5); }
ESpecularModel ESpecularModel::ggx() { return fromIndex(6); }

EChannelSemantic EChannelSemantic::color() { return fromIndex(0); }
EChannelSemantic EChannelSemantic::normal() { return fromIndex(1); }
EChannelSemantic EChannelSemantic::lobe() { return fromIndex(2); }
EChannelSemantic EChannelSemantic::gaussLobe() { return fromIndex(3); }
EChannelSemantic EChannelSemantic::height() { return fromIndex(5); }
EChannelSemantic EChannelSemantic::alpha() { return fromIndex(6); }
EChannelSemantic EChannelSemantic::anisoRotation() { return fromIndex(7); }
EChannelSemantic EChannelSemantic::fresnel() { return fromIndex(8); }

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

EChannelSemantic channelSemanticOfParameter(unsigned parameter)
{
    switch (parameter) {
    case 0: case 2: case 8: case 14: return EChannelSemantic::color();
    case 1: case 3: case 12: return EChannelSemantic::normal();
    case 4: return EChannelSemantic::lobe();
    case 5: return EChannelSemantic::gaussLobe();
    case 6: return EChannelSemantic::fresnel();
    case 7: return EChannelSemantic::anisoRotation();
    case 9: return EChannelSemantic::extinctionLength();
    case 13: return EChannelSemantic::clearCoatIOR();
    case 15: case 16: return EChannelSemantic::alpha();
    case 17: case 18: case 19: case 20: return EChannelSemantic::height();
    default: return EChannelSemantic();
    }
}

} // namespace wvf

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
