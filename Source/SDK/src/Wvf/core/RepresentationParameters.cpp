/*
 * Answers questions about representation parameters from one constant table indexed by parameter
 * code, and relates format features to versions and two named enumerations to integers. The
 * parameter queries go through row(), which sends codes outside the table to a neutral row, so
 * they need no range check of their own. Display names and paths are put together from the type
 * name and the parameter name, and the default values can fill whole textures. The functions keep
 * no changing state of their own and need no order of calls.
 */
#include <Wvf/RepresentationParameters.h>

#include <LUMERIX/utils/Texture.h>

#include <algorithm>
#include <array>
#include <new>

namespace wvf {

namespace resource {
namespace {

using Type = ERepresentationType;
using Kind = EResourceValueKind;

struct ParameterRow {
    Type type;
    const char* name;
    // The name under roughness naming; null where it is the same.
    const char* roughnessName;
    // Not unique: both lobe parameters use "Lobes", and the tabulated BRDF and flakes colours both
    // use "Data", so a node name alone does not identify a parameter.
    const char* nodeName;
    int channels;
    float defaultValue;
    Kind kind;
    bool deprecated;
};

// One row per code 0..20, in code order; NoParameter and every other value
// take kNone. A normal's default is (0, 0, 1); its defaultValue is the value of
// every channel when the texture does not have three.
constexpr std::array<ParameterRow, NoParameter> kParameters = {{
    {Type::DiffuseModel, "Color", nullptr, "Color", 3, 0.0f, Kind::Color, false},
    {Type::DiffuseModel, "Normal", nullptr, "Normal", 3, 0.0f, Kind::Normal, false},
    {Type::SpecularModel, "Color", nullptr, "Color", 3, 1.0f, Kind::Color, false},
    {Type::SpecularModel, "Normal", nullptr, "Normal", 3, 0.0f, Kind::Normal, false},
    {Type::SpecularModel, "Lobes", "Roughness", "Lobes", 0, 0.5f, Kind::Other, false},
    {Type::SpecularModel, "Gaussian Lobes", "Roughness", "Lobes", 0, 0.5f, Kind::Other, false},
    {Type::SpecularModel, "Fresnel", nullptr, "Fresnel", 0, 1.0f, Kind::Other, false},
    {Type::SpecularModel, "Anisotropic Rotation", nullptr, "AnisoRotation", 1, 0.0f, Kind::AnisoRotation, false},
    {Type::SubsurfaceScatteringModel, "Transmission Color", nullptr, "TransmissionColor", 3, 1.0f, Kind::Color,
     false},
    {Type::SubsurfaceScatteringModel, "Extinction Length", nullptr, "ExtinctionLength", 1, 0.0f, Kind::Other,
     false},
    {Type::TabulatedBrdf, "Color", nullptr, "Data", 0, 0.0f, Kind::Color, false},
    {Type::FlakesBtf, "Color", nullptr, "Data", 0, 0.0f, Kind::Color, false},
    {Type::ClearCoatFilter, "Normal", nullptr, "Normal", 3, 0.0f, Kind::Normal, false},
    {Type::ClearCoatFilter, "IOR", nullptr, "IOR", 1, 1.0f, Kind::IOR, false},
    {Type::ClearCoatFilter, "Color", nullptr, "Color", 3, 1.0f, Kind::Color, false},
    {Type::TransparencyFilter, "Alpha", nullptr, "Alpha", 1, 1.0f, Kind::Other, false},
    {Type::Svbrdf, "Alpha", nullptr, "Alpha", 1, 1.0f, Kind::Other, true},
    {Type::DisplacementFilter, "Height", nullptr, "Height", 1, 0.0f, Kind::Height, false},
    {Type::Svbrdf, "Height", nullptr, "Height", 1, 0.0f, Kind::Height, true},
    {Type::SpecularModel, "Height", nullptr, "Height", 1, 0.0f, Kind::Height, true},
    {Type::DiffuseModel, "Height", nullptr, "Height", 1, 0.0f, Kind::Height, true},
}};

// The texts are empty rather than null because the queries turn them into std::string, which must
// not be built from a null pointer.
constexpr ParameterRow kNone{Type::None, "", nullptr, "", 0, 0.0f, Kind::Other, false};

// Accepts any integer cast to the enumeration, negative ones included, and returns a reference to
// static data. The position in kParameters is the code, so a new code needs its row at the same
// place; a row left out at the end would be zero-filled, with null names.
const ParameterRow& row(ERepresentationParameter parameter)
{
    const int code = static_cast<int>(parameter);
    return code >= 0 && code < NoParameter ? kParameters[static_cast<std::size_t>(code)] : kNone;
}

// Indexed by the value of the type, so the order must follow the enumeration. The names also
// become path parts once their blanks are removed, so changing one changes the paths built below.
constexpr std::array<const char*, static_cast<std::size_t>(Type::None)> kTypeNames = {
    "Car Paint",           "Svbrdf",
    "Layered",             "Diffuse Model",
    "Specular Model",      "Subsurface Scattering Model",
    "Tabulated Brdf",      "Flakes Btf",
    "Clear Coat Filter",   "Transparency Filter",
    "Displacement Filter", "Addition Operator",
    "Multiplication Operator", "Subtraction Operator",
    "Division Operator",
};

std::string withoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Both slashes count as separators when a prefix is taken apart, but the path builder itself adds
// only '/'.
bool isSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

// With roughness naming, codes 4 and 5 both become "Roughness" and can no longer be told apart by
// name; code 6 stays "Fresnel" either way.
std::string representationParameterName(ERepresentationParameter parameter, bool roughnessNaming)
{
    const ParameterRow& r = row(parameter);
    return roughnessNaming && r.roughnessName ? r.roughnessName : r.name;
}

// Type::None and values outside the enumeration give an empty string, which the functions below
// take as the sign of an unknown parameter.
std::string representationTypeName(ERepresentationType type)
{
    const int code = static_cast<int>(type);
    return code >= 0 && code < static_cast<int>(Type::None) ? kTypeNames[static_cast<std::size_t>(code)]
                                                             : std::string();
}

ERepresentationType representationTypeOfParameter(ERepresentationParameter parameter)
{
    return row(parameter).type;
}

std::string parameterRepresentationTypeName(ERepresentationParameter parameter)
{
    return representationTypeName(representationTypeOfParameter(parameter));
}

// Code 2 gives "Specular Model: Color" and code 16 gives "Svbrdf: Alpha (Deprecated)".
std::string representationParameterDisplayName(ERepresentationParameter parameter)
{
    const std::string typeName = parameterRepresentationTypeName(parameter);
    if (typeName.empty())
        return "Unknown Representation Parameter";
    std::string text = typeName + ": " + representationParameterName(parameter, false);
    if (isDeprecatedParameter(parameter))
        text += " (Deprecated)";
    return text;
}

std::string parameterNodeName(ERepresentationParameter parameter) { return row(parameter).nodeName; }

int representationParameterChannelCount(ERepresentationParameter parameter) { return row(parameter).channels; }

EResourceValueKind resourceValueKindOfParameter(ERepresentationParameter parameter) { return row(parameter).kind; }

bool isDeprecatedParameter(ERepresentationParameter parameter) { return row(parameter).deprecated; }

float parameterDefaultValue(ERepresentationParameter parameter) { return row(parameter).defaultValue; }

// Scans all codes in increasing order, deprecated ones included: the specular model gives 2, 3, 4,
// 5, 6, 7 and 19, and a type without parameters, such as Layered, an empty list.
std::vector<int> parametersOfRepresentationType(ERepresentationType type)
{
    std::vector<int> codes;
    // The bound includes NoParameter, whose row has type None, so asking for Type::None returns
    // that one code.
    for (int code = 0; code <= NoParameter; ++code)
        if (representationTypeOfParameter(static_cast<ERepresentationParameter>(code)) == type)
            codes.push_back(code);
    return codes;
}

void fillParameterDefault(ERepresentationParameter parameter, LUMERIX::utils::Texture<float>& texture,
                          std::size_t width, std::size_t height, std::size_t depth, std::size_t channels)
{
    // Resizing comes before the channel test, so the texture takes the requested shape even when
    // there is nothing to fill.
    texture.resize(width, height, depth, channels);
    if (channels == 0)
        return;
    if (resourceValueKindOfParameter(parameter) == EResourceValueKind::Normal && channels == 3) {
        const float up[3] = {0.0f, 0.0f, 1.0f};
        texture.fill(up);
        return;
    }
    // One texel with the same value in each channel: the IOR with one channel is filled with 1, a
    // normal with four channels with 0.
    const std::vector<float> texel(channels, parameterDefaultValue(parameter));
    texture.fill(texel.data());
}

// Builds "prefix/Type/Parameter" without blanks in the last two parts. Code 3 with the prefix
// "/Layers\Base/" gives "Layers\Base/SpecularModel/Normal": outer separators go, inner ones stay
// as they are. An unknown parameter gives an empty path whatever the prefix.
std::string representationParameterPath(ERepresentationParameter parameter, const std::string& prefix)
{
    const std::string typeName = withoutBlanks(parameterRepresentationTypeName(parameter));
    if (typeName.empty())
        return std::string();

    // A prefix made only of separators leaves first equal to last, so the head is empty and the
    // path starts with the type.
    std::size_t first = 0, last = prefix.size();
    while (first < last && isSeparator(prefix[first]))
        ++first;
    while (last > first && isSeparator(prefix[last - 1]))
        --last;
    std::string head = prefix.substr(first, last - first);
    if (!head.empty()) {
        // After the trim the last part is what follows the last separator;
        // runs of separators never make an empty last part.
        std::size_t lastPartStart = head.size();
        while (lastPartStart > 0 && !isSeparator(head[lastPartStart - 1]))
            --lastPartStart;
        // A prefix that already names the type is the representation itself,
        // not a place above it.
        if (head.compare(lastPartStart, std::string::npos, typeName) == 0)
            head.clear();
        else
            head += '/';
    }
    // Roughness naming is kept out of paths, so code 5 always ends in "GaussianLobes" and stays
    // distinct from code 4.
    return head + typeName + "/" + withoutBlanks(representationParameterName(parameter, false));
}

} // namespace resource

// ---- Format features -----------------------------------------------------------------

WvfVersion formatFeatureVersion(int feature)
{
    switch (feature) {
    case kFeatureOperatorForm:
    case kFeatureClearCoatFilter:
    case kFeatureFresnel:
        return WvfVersion(1, 1, 0);
    case kFeatureCarPaint2:
        return WvfVersion(1, 2, 0);
    case kFeatureClearCoatNoRefraction:
        return WvfVersion(1, 3, 0);
    case kFeatureDisplacementFilter:
    case kFeatureTransparencyFilter:
        return WvfVersion(1, 4, 0);
    case kFeatureGgxSpecularModel:
        return WvfVersion(1, 5, 0);
    case kFeatureNextRevision:
        return WvfVersion(1, 5, 1);
    // Beyond every version written: these are never stored in a file.
    case kFeatureSubsurfaceScatteringModel:
    case kFeatureNormalizedSchlickFresnel:
        return WvfVersion(1, 100, 0);
    // Features not listed above count as present since 1.0.0, so an unknown number is not reported
    // as an error.
    default:
        return WvfVersion(1, 0, 0);
    }
}

bool isFormatFeatureSupported(int feature)
{
    return formatFeatureVersion(feature) <= WvfVersion::current;
}

// ---- Named enumerations as integers ----------------------------------------------------

namespace {
// The operations an operator node carries out, in index order.
constexpr int kResourceOperationCount = 5;
} // namespace

// Gives the position 0 to 4 of a predefined operation, or -1 for none and for any other name.
int resourceOperationIndex(const EResourceOperation& operation)
{
    if (operation.isNone())
        return -1;
    // By identity, not by index: a name entered at run time shares an index
    // with a predefined one.
    for (int i = 0; i < kResourceOperationCount; ++i)
        if (operation == EResourceOperation::fromIndex(i))
            return i;
    return -1;
}

// An index outside 0 to 4 gives the operation named "unknown", not a default-constructed value as
// textureOriginFromInt() does.
EResourceOperation resourceOperationOfIndex(int index)
{
    if (index >= 0 && index < kResourceOperationCount)
        return EResourceOperation::fromIndex(index);
    return EResourceOperation::fromString(L"unknown");
}

// Only the origins 0 and 1 have a number; an unset or other origin gives -1, which
// textureOriginFromInt() turns into a default-constructed origin.
int textureOriginToInt(const ETextureOrigin& origin)
{
    for (int i = 0; i < 2; ++i)
        if (!origin.isNone() && origin == ETextureOrigin::fromIndex(i))
            return i;
    return -1;
}

ETextureOrigin textureOriginFromInt(int value)
{
    return value == 0 || value == 1 ? ETextureOrigin::fromIndex(value) : ETextureOrigin();
}

const std::wstring& emptyEnumValueName() noexcept
{
    // Built in static storage and never destroyed, so names read by statics
    // destroyed late stay valid.
    alignas(std::wstring) static unsigned char storage[sizeof(std::wstring)];
    // The static pointer makes the construction happen once, even with several threads. Only the
    // pointer is a static object with an initialiser, so no string destructor is registered for
    // program exit.
    static const std::wstring* const empty = new (storage) std::wstring;
    return *empty;
}

} // namespace wvf
