#pragma once
// The parameters of a material's representations and what is fixed about each
// one: its names (for display, for the resource operator node that holds it,
// for the resources loaded from it), the representation type it belongs to,
// its channel count, the kind of values it holds and its default value. Also
// the names of the representation types, the format version that introduced
// each format feature, and a few conversions of the format's named
// enumerations to and from plain integers.
//
// All of it is pure and stateless. It lives beside the node classes rather
// than with the resource data because the node layer needs it too: resource
// nodes take their channel types and layouts from the parameter they serve,
// and representation nodes their minimum format versions from the features
// they use.

#include <Wvf/WvfEnums.h>
#include <Wvf/WvfVersion.h>

#include <cstddef>
#include <string>
#include <vector>

namespace LUMERIX::utils {
template <typename T>
class Texture;
}

namespace wvf {

namespace resource {

// The parameter codes. Unscoped with a fixed underlying int on purpose: the
// codes are stored and indexed as plain integers (item maps, per-parameter
// arrays), and every int is a valid value, so a code read from elsewhere can be
// converted without checks. Values outside 0..20 behave as NoParameter.
enum ERepresentationParameter : int {
    DiffuseColor = 0,
    DiffuseNormal = 1,
    SpecularColor = 2,
    SpecularNormal = 3,
    SpecularLobes = 4,
    SpecularGaussianLobes = 5,
    SpecularFresnel = 6,
    SpecularAnisoRotation = 7,
    SubsurfaceTransmissionColor = 8,
    SubsurfaceExtinctionLength = 9,
    TabulatedBrdfData = 10,
    FlakesBtfData = 11,
    ClearCoatNormal = 12,
    ClearCoatIOR = 13,
    ClearCoatColor = 14,
    TransparencyAlpha = 15,
    SvbrdfAlpha = 16,
    DisplacementHeight = 17,
    SvbrdfHeight = 18,
    SpecularHeight = 19,
    DiffuseHeight = 20,
    // Also the code of a node that serves no parameter.
    NoParameter = 21,
};

// The representation types a parameter can belong to. Scoped: names such as
// None, Svbrdf or Layered would otherwise leak into this namespace.
enum class ERepresentationType : int {
    CarPaint = 0,
    Svbrdf = 1,
    Layered = 2,
    DiffuseModel = 3,
    SpecularModel = 4,
    SubsurfaceScatteringModel = 5,
    TabulatedBrdf = 6,
    FlakesBtf = 7,
    ClearCoatFilter = 8,
    TransparencyFilter = 9,
    DisplacementFilter = 10,
    AdditionOperator = 11,
    MultiplicationOperator = 12,
    SubtractionOperator = 13,
    DivisionOperator = 14,
    None = 15,
};

// What the values of a resource mean; decides how they are filtered and
// converted between colour specifications.
enum class EResourceValueKind : int {
    Normal = 0,
    Color = 1,
    Height = 2,
    AnisoRotation = 3,
    IOR = 4,
    Other = 5,
};

// The display name of a parameter: "Gaussian Lobes", "Anisotropic Rotation" ...;
// with roughnessNaming the two lobe parameters are called "Roughness". Empty for
// NoParameter.
std::string representationParameterName(ERepresentationParameter parameter, bool roughnessNaming = false);

// "Specular Model", "Clear Coat Filter" ...; empty for None and any other value.
std::string representationTypeName(ERepresentationType type);
// None for NoParameter.
ERepresentationType representationTypeOfParameter(ERepresentationParameter parameter);
std::string parameterRepresentationTypeName(ERepresentationParameter parameter);

// "Specular Model: Lobes", "Svbrdf: Alpha (Deprecated)"; "Unknown
// Representation Parameter" for a parameter without a type.
std::string representationParameterDisplayName(ERepresentationParameter parameter);

// The name of the resource operator node that holds the parameter in its
// representation's resources collection ("Color", "Lobes", "Data" ...); empty
// for NoParameter.
std::string parameterNodeName(ERepresentationParameter parameter);

// The number of channels; 0 where the specular model decides it (lobes,
// Fresnel), for the tabulated data and for NoParameter.
int representationParameterChannelCount(ERepresentationParameter parameter);
EResourceValueKind resourceValueKindOfParameter(ERepresentationParameter parameter);
// Parameters kept for reading older files only: the SVBRDF's alpha and height
// and the models' heights, which later formats keep in filters.
bool isDeprecatedParameter(ERepresentationParameter parameter);
// The value of a parameter without data: 1 for colours that filter (specular,
// transmission, clear coat), Fresnel, IOR and alpha; 0.5 for lobes; else 0.
float parameterDefaultValue(ERepresentationParameter parameter);

// Every parameter code 0..21 of that type, ascending.
std::vector<int> parametersOfRepresentationType(ERepresentationType type);

// Resizes the texture to the given extents and fills it with the parameter's
// default: (0, 0, 1) in every texel for a normal parameter with 3 channels,
// parameterDefaultValue in every value otherwise. Extents beyond the texture's
// limits raise its "Invalid size parameters" error.
void fillParameterDefault(ERepresentationParameter parameter, LUMERIX::utils::Texture<float>& texture,
                          std::size_t width, std::size_t height, std::size_t depth, std::size_t channels);

// The name given to a resource loaded for the parameter: type name and
// parameter name without blanks, after the prefix ("Paint" gives
// "Paint/SpecularModel/GaussianLobes"). A prefix whose last part already is the
// type name is dropped as a whole ("Paint/SpecularModel" gives
// "SpecularModel/GaussianLobes"). Empty for a parameter without a type.
std::string representationParameterPath(ERepresentationParameter parameter, const std::string& prefix);

} // namespace resource

// ---- Format features -----------------------------------------------------------------

// What a node can use that older formats cannot store. Callers pass these as
// plain integers; any other number stands for the base format (1.0.0).
enum EFormatFeature : int {
    // Operator representations made when an SVBRDF is stored in the filter and
    // operator form.
    kFeatureOperatorForm = 0,
    kFeatureClearCoatFilter = 1,
    // A specular model's Fresnel term, in a variant other than the normalised one.
    kFeatureFresnel = 2,
    // What came with CarPaint2: its clear coat, its flakes BTF and the
    // tabulated BRDF parameterised by ThetaFI.
    kFeatureCarPaint2 = 3,
    kFeatureClearCoatNoRefraction = 4,
    kFeatureDisplacementFilter = 5,
    kFeatureTransparencyFilter = 6,
    kFeatureGgxSpecularModel = 7,
    // Reserved for the first revision after the current format; no node uses it.
    kFeatureNextRevision = 8,
    kFeatureSubsurfaceScatteringModel = 9,
    kFeatureNormalizedSchlickFresnel = 10,
};

// The first format version that stores the feature.
WvfVersion formatFeatureVersion(int feature);
// Whether the feature's version is not newer than WvfVersion::current, the
// newest format this system writes.
bool isFormatFeatureSupported(int feature);

// ---- Named enumerations as integers ----------------------------------------------------

// 0..4 for lookup, mul, add, div and sub; -1 for none, "chunklookup" and names
// entered at run time.
int resourceOperationIndex(const EResourceOperation& operation);
// The operation of index 0..4; for any other index the run-time entry
// "unknown", which no operator carries out.
EResourceOperation resourceOperationOfIndex(int index);

// 0 for TOP_LEFT, 1 for BOTTOM_LEFT, -1 for none and for names entered at run time.
int textureOriginToInt(const ETextureOrigin& origin);
// TOP_LEFT for 0, BOTTOM_LEFT for 1, none otherwise.
ETextureOrigin textureOriginFromInt(int value);

// The name of any value of a named enumeration; an empty text for none.
// For none, every kind answers the same empty text, which lives to the end of
// the process like the enumerations' tables.
const std::wstring& emptyEnumValueName() noexcept;
template <class E>
const std::wstring& enumValueName(const base::SmartEnum<E>& value) noexcept
{
    return value.isNone() ? emptyEnumValueName() : value.name();
}

} // namespace wvf
