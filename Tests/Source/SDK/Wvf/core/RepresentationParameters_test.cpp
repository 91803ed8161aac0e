/*
 * Compares the functions that turn parameter, type, feature and operation codes into names, paths,
 * defaults and versions with literal tables. Codes start as plain integers and are cast to the
 * enums, so numbers without an enumerator run through the same checks as the named ones. One
 * hand-written parameter table feeds two tests: one looks up each code's properties, the other
 * goes back from a type to its codes, so both directions answer to the same rows. The remaining
 * tests bring their own cases for paths, texture fills, format versions and enum conversions.
 */
#include <Wvf/RepresentationParameters.h>

#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace wvf;
using namespace wvf::resource;

namespace {

// Takes numbers that no enumerator has, such as -1 or 1000, so that the fallback answers can be
// tested.
ERepresentationParameter P(int code) { return static_cast<ERepresentationParameter>(code); }
ERepresentationType T(int code) { return static_cast<ERepresentationType>(code); }

// The parameter table of the format, written out by hand from its description
// (not from the code): code, type code, display name, name under roughness
// naming, node name, channels, default value, value kind (Normal 0, Color 1,
// Height 2, AnisoRotation 3, IOR 4, Other 5), deprecated.
struct ParameterCase {
    int code;
    // Also the index into kTypeNames, so it must stay within 0 to 15; 15 picks the empty last
    // entry.
    int type;
    const char* name;
    // Differs from `name` in the rows for codes 4 and 5, where "Lobes" and "Gaussian Lobes" both
    // become "Roughness".
    const char* roughnessName;
    // Cannot be derived from the display name: code 10 shows as "Color" but its node is "Data",
    // and codes 4 and 5 share the node "Lobes".
    const char* nodeName;
    // A 0 does not forbid channels: code 4 has 0 here, yet FillParameterDefault fills it with
    // five.
    int channels;
    // One number for all channels, so a normal has 0 here although a three-channel fill gives it
    // (0, 0, 1).
    float defaultValue;
    int kind;
    // Adds " (Deprecated)" to the full display name; the short name stays without it.
    bool deprecated;
};
// Rows for codes 0 to 21 must stay in ascending order, once each: ParametersOfEachType collects
// its expected lists in row order and compares them as vectors. A new parameter needs a row here
// and, if its type is one of those spelled out there, a change to that literal list too.
const ParameterCase kParameterTable[] = {
    {0, 3, "Color", "Color", "Color", 3, 0.0f, 1, false},
    {1, 3, "Normal", "Normal", "Normal", 3, 0.0f, 0, false},
    {2, 4, "Color", "Color", "Color", 3, 1.0f, 1, false},
    {3, 4, "Normal", "Normal", "Normal", 3, 0.0f, 0, false},
    {4, 4, "Lobes", "Roughness", "Lobes", 0, 0.5f, 5, false},
    {5, 4, "Gaussian Lobes", "Roughness", "Lobes", 0, 0.5f, 5, false},
    {6, 4, "Fresnel", "Fresnel", "Fresnel", 0, 1.0f, 5, false},
    {7, 4, "Anisotropic Rotation", "Anisotropic Rotation", "AnisoRotation", 1, 0.0f, 3, false},
    {8, 5, "Transmission Color", "Transmission Color", "TransmissionColor", 3, 1.0f, 1, false},
    {9, 5, "Extinction Length", "Extinction Length", "ExtinctionLength", 1, 0.0f, 5, false},
    {10, 6, "Color", "Color", "Data", 0, 0.0f, 1, false},
    {11, 7, "Color", "Color", "Data", 0, 0.0f, 1, false},
    {12, 8, "Normal", "Normal", "Normal", 3, 0.0f, 0, false},
    {13, 8, "IOR", "IOR", "IOR", 1, 1.0f, 4, false},
    {14, 8, "Color", "Color", "Color", 3, 1.0f, 1, false},
    {15, 9, "Alpha", "Alpha", "Alpha", 1, 1.0f, 5, false},
    {16, 1, "Alpha", "Alpha", "Alpha", 1, 1.0f, 5, true},
    {17, 10, "Height", "Height", "Height", 1, 0.0f, 2, false},
    {18, 1, "Height", "Height", "Height", 1, 0.0f, 2, true},
    {19, 4, "Height", "Height", "Height", 1, 0.0f, 2, true},
    {20, 3, "Height", "Height", "Height", 1, 0.0f, 2, true},
    // No parameter, and whatever lies outside the codes.
    {21, 15, "", "", "", 0, 0.0f, 5, false},
    {22, 15, "", "", "", 0, 0.0f, 5, false},
    {-1, 15, "", "", "", 0, 0.0f, 5, false},
    {1000, 15, "", "", "", 0, 0.0f, 5, false},
};

// The representation types' display names by code; empty beyond 14.
const char* const kTypeNames[] = {"Car Paint",
                                  "Svbrdf",
                                  "Layered",
                                  "Diffuse Model",
                                  "Specular Model",
                                  "Subsurface Scattering Model",
                                  "Tabulated Brdf",
                                  "Flakes Btf",
                                  "Clear Coat Filter",
                                  "Transparency Filter",
                                  "Displacement Filter",
                                  "Addition Operator",
                                  "Multiplication Operator",
                                  "Subtraction Operator",
                                  "Division Operator",
                                  ""};

} // namespace

TEST(RepresentationParameters, EveryParameterMatchesTheFormatTable)
{
    for (const ParameterCase& c : kParameterTable) {
        // All rows share the same check lines, so the trace is what tells which code failed.
        SCOPED_TRACE(c.code);
        const ERepresentationParameter p = P(c.code);
        EXPECT_EQ(static_cast<int>(representationTypeOfParameter(p)), c.type);
        EXPECT_EQ(parameterRepresentationTypeName(p), kTypeNames[c.type]);
        EXPECT_EQ(representationParameterName(p, false), c.name);
        // Leaving out the second argument must mean the same as passing false.
        EXPECT_EQ(representationParameterName(p), c.name);
        EXPECT_EQ(representationParameterName(p, true), c.roughnessName);
        EXPECT_EQ(parameterNodeName(p), c.nodeName);
        EXPECT_EQ(representationParameterChannelCount(p), c.channels);
        // Exact comparison of floats works because 0, 0.5 and 1 have exact binary forms.
        EXPECT_EQ(parameterDefaultValue(p), c.defaultValue);
        EXPECT_EQ(static_cast<int>(resourceValueKindOfParameter(p)), c.kind);
        EXPECT_EQ(isDeprecatedParameter(p), c.deprecated);
        // Type 15 has a fixed text instead of the joined form. Code 16, for example, gives
        // "Svbrdf" + ": " + "Alpha" + " (Deprecated)". The std::string around the first part is
        // needed, since two C strings cannot be added.
        const std::string expectedDisplay =
            c.type == 15 ? "Unknown Representation Parameter"
                         : std::string(kTypeNames[c.type]) + ": " + c.name + (c.deprecated ? " (Deprecated)" : "");
        EXPECT_EQ(representationParameterDisplayName(p), expectedDisplay);
    }
}

// The table test works by number and would not notice two enumerators trading values; these checks
// tie names to numbers.
TEST(RepresentationParameters, EnumeratorsCarryTheFormatCodes)
{
    // The codes are stored in files and item maps, so the names must keep them.
    EXPECT_EQ(DiffuseColor, 0);
    EXPECT_EQ(SpecularGaussianLobes, 5);
    EXPECT_EQ(SpecularAnisoRotation, 7);
    EXPECT_EQ(TabulatedBrdfData, 10);
    EXPECT_EQ(ClearCoatIOR, 13);
    EXPECT_EQ(DisplacementHeight, 17);
    EXPECT_EQ(DiffuseHeight, 20);
    EXPECT_EQ(NoParameter, 21);
    EXPECT_EQ(static_cast<int>(ERepresentationType::SpecularModel), 4);
    EXPECT_EQ(static_cast<int>(ERepresentationType::DivisionOperator), 14);
    EXPECT_EQ(static_cast<int>(ERepresentationType::None), 15);
    EXPECT_EQ(static_cast<int>(EResourceValueKind::IOR), 4);
    EXPECT_EQ(static_cast<int>(EResourceValueKind::Other), 5);
}

// Whole strings spelled out, so that a mistake in how the table test joins its expected text
// cannot hide one in the function.
TEST(RepresentationParameters, DisplayNames)
{
    EXPECT_EQ(representationParameterDisplayName(SvbrdfAlpha), "Svbrdf: Alpha (Deprecated)");
    EXPECT_EQ(representationParameterDisplayName(SpecularLobes), "Specular Model: Lobes");
    EXPECT_EQ(representationParameterDisplayName(SpecularGaussianLobes), "Specular Model: Gaussian Lobes");
    EXPECT_EQ(representationParameterDisplayName(P(21)), "Unknown Representation Parameter");
    EXPECT_EQ(representationParameterName(SpecularGaussianLobes, true), "Roughness");
    EXPECT_EQ(representationParameterName(SpecularGaussianLobes, false), "Gaussian Lobes");
}

TEST(RepresentationParameters, TypeNames)
{
    // Runs two codes past each end of the table. The range check in the expectation keeps
    // kTypeNames, which has 16 entries, from being read outside its bounds.
    for (int code = -2; code <= 17; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(representationTypeName(T(code)), code >= 0 && code <= 15 ? kTypeNames[code] : "");
    }
}

TEST(RepresentationParameters, ParametersOfEachType)
{
    EXPECT_EQ(parametersOfRepresentationType(T(4)), (std::vector<int>{2, 3, 4, 5, 6, 7, 19}));
    EXPECT_EQ(parametersOfRepresentationType(T(1)), (std::vector<int>{16, 18}));
    // Codes 22, -1 and 1000 also map to type 15, but the list for None holds just the real code
    // 21.
    EXPECT_EQ(parametersOfRepresentationType(ERepresentationType::None), (std::vector<int>{21}));
    EXPECT_TRUE(parametersOfRepresentationType(ERepresentationType::AdditionOperator).empty());
    // A type outside the codes gives an empty list and is not treated like None.
    EXPECT_TRUE(parametersOfRepresentationType(T(99)).empty());
    // Every type against the type column of the table.
    for (int type = 0; type <= 15; ++type) {
        SCOPED_TRACE(type);
        std::vector<int> expected;
        // The code range drops the rows 22, -1 and 1000, which would otherwise be expected under
        // type 15. For type 3 the loop collects 0, 1 and 20.
        for (const ParameterCase& c : kParameterTable)
            if (c.type == type && c.code >= 0 && c.code <= 21)
                expected.push_back(c.code);
        EXPECT_EQ(parametersOfRepresentationType(T(type)), expected);
    }
}

// A path is prefix, type and parameter name joined by "/", with the spaces taken out of the last
// two: code 8 under "X" gives "X/SubsurfaceScatteringModel/TransmissionColor". The last part comes
// from the display name, not the node name, so code 10 ends in "Color" and not "Data".
TEST(RepresentationParameters, ResourcePaths)
{
    struct Case {
        int parameter;
        const char* prefix;
        // Empty for a code without a parameter, even when a prefix is given.
        const char* path;
    };
    const Case cases[] = {
        {5, "Paint", "Paint/SpecularModel/GaussianLobes"},
        // A prefix that ends in the type is dropped whole, not only its last part.
        {5, "Paint/SpecularModel", "SpecularModel/GaussianLobes"},
        {5, "", "SpecularModel/GaussianLobes"},
        {4, "", "SpecularModel/Lobes"},
        // Separators at both ends are trimmed, runs of them count as one.
        {5, "/Paint/", "Paint/SpecularModel/GaussianLobes"},
        {5, "\\\\Paint\\", "Paint/SpecularModel/GaussianLobes"},
        {5, "Paint//SpecularModel//", "SpecularModel/GaussianLobes"},
        {5, "Paint\\SpecularModel", "SpecularModel/GaussianLobes"},
        {5, "///", "SpecularModel/GaussianLobes"},
        // Inner separators of a kept prefix stay as they are.
        {0, "A\\B", "A\\B/DiffuseModel/Color"},
        // Only a whole last part counts as the type.
        {5, "MySpecularModel", "MySpecularModel/SpecularModel/GaussianLobes"},
        {5, "SpecularModel/Paint", "SpecularModel/Paint/SpecularModel/GaussianLobes"},
        {5, "Specular Model", "Specular Model/SpecularModel/GaussianLobes"},
        {7, "", "SpecularModel/AnisotropicRotation"},
        {8, "X", "X/SubsurfaceScatteringModel/TransmissionColor"},
        {16, "SVBRDF", "SVBRDF/Svbrdf/Alpha"},
        {13, "Coat", "Coat/ClearCoatFilter/IOR"},
        {10, "", "TabulatedBrdf/Color"},
        {21, "Paint", ""},
        {-3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.parameter) + " " + c.prefix);
        EXPECT_EQ(representationParameterPath(P(c.parameter), c.prefix), c.path);
    }
}

TEST(RepresentationParameters, FillParameterDefault)
{
    struct Case {
        const char* name;
        int parameter;
        std::size_t width, height, depth, channels;
        // Expected values of one texel, repeated over the whole texture. It needs one entry per
        // channel, because the check loop indexes it by channel.
        std::vector<float> texel;
    };
    // The (0, 0, 1) default belongs to normals with exactly three channels; with one or four,
    // every channel is 0.
    const Case cases[] = {
        {"normal, three channels", 1, 4, 4, 1, 3, {0.0f, 0.0f, 1.0f}},
        {"normal, one channel", 1, 4, 4, 1, 1, {0.0f}},
        {"normal, four channels", 12, 2, 3, 2, 4, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"lobes", 4, 4, 4, 1, 5, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"specular colour", 2, 3, 1, 1, 3, {1.0f, 1.0f, 1.0f}},
        {"IOR", 13, 1, 1, 1, 1, {1.0f}},
        {"height", 17, 5, 2, 3, 1, {0.0f}},
        {"no parameter", 21, 2, 2, 1, 2, {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LUMERIX::utils::Texture<float> t;
        // Starts from a small texture holding 7, a value no case expects, so a fill that kept the
        // old size or contents would show.
        t.resize(1, 1, 1, 1);
        const float junk = 7.0f;
        t.fill(&junk);
        fillParameterDefault(P(c.parameter), t, c.width, c.height, c.depth, c.channels);
        // The sizes are asserted, not just expected: the loop below indexes the data by the case's
        // sizes and would read past the end of a smaller texture.
        ASSERT_EQ(t.width(), c.width);
        ASSERT_EQ(t.height(), c.height);
        ASSERT_EQ(t.depth(), c.depth);
        ASSERT_EQ(t.channels(), c.channels);
        const float* v = t.data();
        // Channels lie next to each other within a texel. The 2 x 3 x 2 case with four channels
        // checks 12 texels, 48 floats in all.
        for (std::size_t i = 0; i < c.width * c.height * c.depth; ++i)
            for (std::size_t k = 0; k < c.channels; ++k)
                ASSERT_EQ(v[i * c.channels + k], c.texel[k]) << "texel " << i << " channel " << k;
    }
}

TEST(RepresentationParameters, FillParameterDefaultEdges)
{
    LUMERIX::utils::Texture<float> t;
    fillParameterDefault(SpecularColor, t, 0, 0, 0, 0);
    EXPECT_EQ(t.elementCount(), 0u);
    // A single zero among the sizes is enough to leave the texture without elements.
    fillParameterDefault(SpecularColor, t, 4, 4, 1, 0);
    EXPECT_EQ(t.elementCount(), 0u);
    // Sizes beyond the texture's limits are a caller's mistake and pass through.
    try {
        fillParameterDefault(SpecularColor, t, 65537, 1, 1, 3);
        // Reached when the call returns normally; an exception of another type would leave the
        // test and be reported by gtest as a failure.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Invalid size parameters"), std::string::npos) << e.what();
    }
}

TEST(FormatFeatures, VersionsAndSupport)
{
    struct Case {
        int feature;
        WvfVersion version;
        bool supported;
    };
    // Codes outside the features (11, -1, 1000) answer version 1.0.0 and count as supported, so a
    // true result does not prove that a feature exists. Among the rest, 1.5.0 is the highest
    // version still supported and 1.5.1 is already refused.
    const Case cases[] = {
        {0, {1, 1, 0}, true},   {1, {1, 1, 0}, true},   {2, {1, 1, 0}, true},    {3, {1, 2, 0}, true},
        {4, {1, 3, 0}, true},   {5, {1, 4, 0}, true},   {6, {1, 4, 0}, true},    {7, {1, 5, 0}, true},
        {8, {1, 5, 1}, false},  {9, {1, 100, 0}, false}, {10, {1, 100, 0}, false}, {11, {1, 0, 0}, true},
        {-1, {1, 0, 0}, true},  {1000, {1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feature);
        EXPECT_EQ(formatFeatureVersion(c.feature), c.version);
        EXPECT_EQ(isFormatFeatureSupported(c.feature), c.supported);
    }
    // The named features are the same numbers.
    EXPECT_EQ(formatFeatureVersion(kFeatureClearCoatNoRefraction), WvfVersion(1, 3, 0));
    EXPECT_EQ(formatFeatureVersion(kFeatureSubsurfaceScatteringModel), WvfVersion(1, 100, 0));
    // Compared as a number because codes 9 and 10 share version 1.100.0, which could not tell them
    // apart.
    EXPECT_EQ(kFeatureNormalizedSchlickFresnel, 10);
}

TEST(EnumConversions, ResourceOperations)
{
    // The position in this array is the expected index, so the order matters.
    const wchar_t* const names[] = {L"lookup", L"mul", L"add", L"div", L"sub"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(resourceOperationIndex(EResourceOperation::fromString(names[i])), i);
        EXPECT_EQ(resourceOperationOfIndex(i).name(), names[i]);
        EXPECT_EQ(resourceOperationOfIndex(i), EResourceOperation::fromIndex(i));
    }
    EXPECT_EQ(resourceOperationIndex(EResourceOperation::fromString(L"chunklookup")), -1);
    EXPECT_EQ(resourceOperationIndex(EResourceOperation()), -1);
    // A name entered at run time has an index but is no operation.
    EXPECT_EQ(resourceOperationIndex(EResourceOperation::fromString(L"pow")), -1);

    const EResourceOperation unknown = EResourceOperation::fromString(L"unknown");
    // Both sides of the valid range 0 to 4, including 5, the first index past it.
    for (int index : {-1, 5, 6, 100}) {
        SCOPED_TRACE(index);
        const EResourceOperation op = resourceOperationOfIndex(index);
        // A bad index gives a value named "unknown" that is not None, so isNone() does not detect
        // it. Converting back does: 100 becomes "unknown", which becomes -1.
        EXPECT_FALSE(op.isNone());
        EXPECT_EQ(op, unknown);
        EXPECT_EQ(op.name(), L"unknown");
        EXPECT_EQ(resourceOperationIndex(op), -1);
    }
}

TEST(EnumConversions, TextureOrigins)
{
    EXPECT_EQ(textureOriginToInt(ETextureOrigin::fromString(L"TOP_LEFT")), 0);
    EXPECT_EQ(textureOriginToInt(ETextureOrigin::fromString(L"BOTTOM_LEFT")), 1);
    EXPECT_EQ(textureOriginToInt(ETextureOrigin()), -1);
    EXPECT_EQ(textureOriginToInt(ETextureOrigin::fromString(L"CENTRE")), -1);
    EXPECT_EQ(textureOriginFromInt(0).name(), L"TOP_LEFT");
    EXPECT_EQ(textureOriginFromInt(1).name(), L"BOTTOM_LEFT");
    // Unlike resourceOperationOfIndex, a bad number gives None here.
    EXPECT_TRUE(textureOriginFromInt(2).isNone());
    EXPECT_TRUE(textureOriginFromInt(-1).isNone());
    for (int i : {0, 1})
        EXPECT_EQ(textureOriginToInt(textureOriginFromInt(i)), i);
}

TEST(EnumConversions, ValueNames)
{
    EXPECT_EQ(enumValueName(ESpecularModel::ggx()), L"GGX");
    EXPECT_EQ(enumValueName(EFresnelVariant::fromIndex(1)), L"Schlick1994Normalized");
    EXPECT_EQ(enumValueName(EChannelSemantic::clearCoatIOR()), L"ClearCoatIOR");
    // None of any kind gives the one shared empty text.
    const std::wstring& a = enumValueName(ESpecularModel());
    const std::wstring& b = enumValueName(ETextureOrigin());
    EXPECT_TRUE(a.empty());
    // Compares addresses, not texts: both calls must return a reference to the same string, and
    // returning by value would fail here.
    EXPECT_EQ(&a, &b);
}
