// The SVBRDF texture decoder on materials of the sample generator: packed
// textures against numpy's float16 of the generator's own float maps, the
// channel ranges and the defines made of them (the define lines written out
// as the format gives them), model and feature defines, target 0, the flags
// the engine reads, refused input and repeated loads.

#include <LUMERIX/decode/SvbrdfTextures.h>

#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/SvbrdfCPU.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/WvfItem.h>
#include <WvfSample/SampleMaterial.h>
#include <base/Logging.h>

#include "FakeDecoders.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace LUMERIX::decode;
using wvf::sample::ESampleVariant;
using wvf::sample::SampleOptions;

namespace {

// Tests that load and then ask for sizes rely on these values: 6 texels a side unless given, and
// 40 mm of width. The seed is fixed so that the same variant and size describe the same material
// wherever the options are built again.
SampleOptions options(ESampleVariant variant, std::size_t texels = 6)
{
    SampleOptions o;
    o.texels = texels;
    o.millimetres = 40.0;
    o.seed = 7;
    o.variant = variant;
    return o;
}

// The SVBRDF item of a generated material; the material owns it.
struct SampleItem {
    // The constructor builds the whole material in memory, without a file. Keep the SampleItem
    // alive as long as the item is in use, because item() hands out a plain pointer into the
    // material.
    explicit SampleItem(const SampleOptions& o) : material(wvf::sample::makeSampleMaterial(o)) {}
    wvf::resource::WvfRepresentationItem* item() const { return material->representations.at(0); }
    std::unique_ptr<wvf::resource::WvfMaterialItem> material;
};

// A missing key and an entry of another type both give an empty list, so a caller has to check the
// size before indexing. get_if answers null for the wrong alternative where std::get would throw.
std::vector<int> range(const ShaderParameterMap& map, const std::string& key)
{
    const auto it = map.find(key);
    if (it == map.end())
        return {};
    const auto* list = std::get_if<std::vector<int>>(&it->second);
    return list ? *list : std::vector<int>{};
}

// A range of at least one channel.
bool packedRange(const ShaderParameterMap& map, const std::string& key)
{
    // Ranges are half open: {0, 3} covers channels 0, 1 and 2, and {5, 5} covers none. The size
    // test comes first because range() may return an empty list.
    const std::vector<int> r = range(map, key);
    return r.size() == 2 && r[0] < r[1];
}

// This is a plain substring search, so the end of the part matters: "#define MODEL 8\n" with its
// newline does not match a line that defines 80.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The generated part of a shader text, before the fixed bodies.
std::string preamble(const std::string& text) { return text.substr(0, text.find("// shadertype=glsl")); }

// The whole message has to be equal; a record that merely contains the text does not count.
bool logged(const base::logging::CaptureSink& sink, const std::string& message)
{
    for (const auto& r : sink.records())
        if (r.message == message)
            return true;
    return false;
}

} // namespace

// ---- defines of the channel ranges -----------------------------------------------

TEST(SvbrdfDefines, ChannelRangesBecomeLayerComponentsAndTheReadMacroCoversTheirLayers)
{
    struct Case {
        const char* name;
        ShaderParameterMap uniforms;
        std::vector<std::string> lines;
        int lastLayer; // -1: the macro reads nothing
    };
    // Channel n sits in layer n / 4 at component n % 4. Channel 9 is therefore layer 2, component
    // 1, written v4_layer2.y, and as a range of one channel it is a bracketed scalar and no
    // vector. The range {2, 6} takes z and w of layer 0, then x and y of layer 1. The malformed
    // rows cover a float, a single int, three numbers, an empty, a reversed and a negative range,
    // a float list, and two names that do not start with PARAM_; none of them may produce a line.
    const std::vector<Case> cases = {
        {"published example",
         {{"PARAM_DIFFUSEMODEL_COLOR", std::vector<int>{0, 3}}, {"PARAM_SPECULARMODEL_LOBE", std::vector<int>{9, 10}}},
         {"#define PARAM_DIFFUSEMODEL_COLOR vec3(v4_layer0.x, v4_layer0.y, v4_layer0.z)",
          "#define PARAM_SPECULARMODEL_LOBE (v4_layer2.y)"},
         2},
        {"range across a layer boundary",
         {{"PARAM_SPECULARMODEL_COLOR", std::vector<int>{2, 6}}},
         {"#define PARAM_SPECULARMODEL_COLOR vec4(v4_layer0.z, v4_layer0.w, v4_layer1.x, v4_layer1.y)"},
         1},
        {"malformed entries",
         {{"PARAM_A", 3.0f},
          {"PARAM_B", 4},
          {"PARAM_C", std::vector<int>{1, 2, 3}},
          {"PARAM_D", std::vector<int>{5, 5}},
          {"PARAM_E", std::vector<int>{7, 2}},
          {"PARAM_F", std::vector<float>{0.0f, 3.0f}},
          {"PARAM_G", std::vector<int>{-1, 2}},
          {"textureSize", std::vector<int>{0, 3}},
          {"XPARAM_H", std::vector<int>{0, 3}}},
         {},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = parameterDefines(c.uniforms);
        std::istringstream in(text);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // The extra line is the read macro, which is expected even when no range is usable. The
        // check is fatal because the loop below indexes lines by the expected count.
        ASSERT_EQ(lines.size(), c.lines.size() + 1) << text;
        // Expected lines stand in the byte order of the parameter names, the order in which the
        // map is walked.
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(lines[i], c.lines[i]);
        // The macro has to read every layer up to the last one in use, gaps included: the first
        // case uses layers 0 and 2 only, yet layer 1 is fetched too. With lastLayer -1 the loop
        // does not run and the bare macro head remains.
        std::string macro = "#define readBrdfParams(UV)";
        for (int k = 0; k <= c.lastLayer; ++k)
            macro += " vec4 v4_layer" + std::to_string(k) + " = texture(svbrdfTex, vec3(UV, " + std::to_string(k) +
                     ".0));";
        EXPECT_EQ(lines.back(), macro);
    }
}

// ---- sample materials ------------------------------------------------------------

TEST(SvbrdfTextures, PackedTextureHoldsNumpyHalvesOfTheGeneratorMapsAtTheirRanges)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // The parameter is kept as an int and cast back to the enumeration when the generator's map is
    // looked up.
    struct Case {
        ESampleVariant variant;
        std::vector<std::pair<int, std::string>> parameters; // parameter, range key
    };
    using P = wvf::resource::ERepresentationParameter;
    const std::vector<Case> cases = {
        {ESampleVariant::Ward,
         {{P::DiffuseNormal, "PARAM_DIFFUSEMODEL_NORMAL"},
          {P::DiffuseColor, "PARAM_DIFFUSEMODEL_COLOR"},
          {P::SpecularColor, "PARAM_SPECULARMODEL_COLOR"},
          {P::SpecularLobes, "PARAM_SPECULARMODEL_LOBE"}}},
        {ESampleVariant::WardAnisotropic,
         {{P::DiffuseColor, "PARAM_DIFFUSEMODEL_COLOR"},
          {P::SpecularColor, "PARAM_SPECULARMODEL_COLOR"},
          {P::SpecularLobes, "PARAM_SPECULARMODEL_LOBE"}}},
        {ESampleVariant::GgxFresnel,
         {{P::DiffuseColor, "PARAM_DIFFUSEMODEL_COLOR"},
          {P::SpecularLobes, "PARAM_SPECULARMODEL_LOBE"},
          {P::SpecularFresnel, "PARAM_SPECULARMODEL_FRESNEL"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wvf::sample::variantName(c.variant));
        // The same options go to the material here and to sampleMaps below. Were the seed or the
        // size to differ, the decoder would be compared with maps of another material.
        const SampleOptions o = options(c.variant, 5);
        SampleItem sample(o);
        SvbrdfTextures decoder;
        // The comparison below takes row y of the texture against row y of the generator's map,
        // which is the row order expected for origin 0.
        ASSERT_TRUE(decoder.initFromRepresentationItem(sample.item(), "sRGB,E", 0, 1));
        ASSERT_GE(decoder.getNumTextures(), 1);
        const DecodedTexture& packed = decoder.getTexture(0);
        EXPECT_EQ(packed.name, "svbrdfTex");
        EXPECT_TRUE(packed.isTextureArray);
        ASSERT_EQ(packed.halfLevels.size() >= 1, true);
        const LUMERIX::utils::Texture<half>& level = packed.halfLevels[0];
        ASSERT_EQ(level.width(), o.texels);
        ASSERT_EQ(level.height(), o.texels);
        // Four channels per layer is what the division and remainder by 4 further down depend on.
        ASSERT_EQ(level.channels(), 4u);

        const auto maps = wvf::sample::sampleMaps(o);
        lxtest::TempDir dir;
        for (const auto& [parameter, key] : c.parameters) {
            SCOPED_TRACE(key);
            const std::vector<int> r = range(decoder.uniforms(), key);
            ASSERT_EQ(r.size(), 2u);
            const auto& map = maps.at(static_cast<P>(parameter));
            // The width of the range must equal the map's channel count, otherwise the loop over k
            // would read channels that belong to another parameter.
            ASSERT_EQ(static_cast<std::size_t>(r[1] - r[0]), map.channels());
            // numpy turns the float32 map into float16; the decoder's layers
            // must hold exactly those values at the range's channels.
            const std::string raw(reinterpret_cast<const char*>(map.data()), map.elementCount() * sizeof(float));
            // The map's memory is written out unchanged and numpy reads it as little-endian
            // float32, so the two agree on a little-endian host.
            ASSERT_TRUE(lxtest::writeFileBytes(dir.file("map.f32"), raw));
            // The two paths reach the script as sys.argv[1] and sys.argv[2]; the single quotes
            // around them keep a path with spaces in one piece.
            const auto py = lxtest::runCommand(
                lxtest::pythonWithScience() + " -c \"import numpy as np, sys; np.fromfile(sys.argv[1], '<f4')"
                                              ".astype('<f2').tofile(sys.argv[2])\" '" +
                dir.file("map.f32") + "' '" + dir.file("map.f16") + "'");
            ASSERT_EQ(py.exitCode, 0) << py.output;
            const std::string halves = lxtest::readFileBytes(dir.file("map.f16"));
            // Two bytes per half. The size is checked before the memcpy below computes offsets
            // into the string.
            ASSERT_EQ(halves.size(), map.elementCount() * 2);
            // Differences are counted and reported once per parameter, which keeps a wrong map
            // from printing a failure for each texel and channel.
            std::size_t mismatches = 0;
            for (std::size_t y = 0; y < o.texels; ++y)
                for (std::size_t x = 0; x < o.texels; ++x)
                    for (std::size_t k = 0; k < map.channels(); ++k) {
                        // With a range starting at 3, the third value (k = 2) is channel 5, found
                        // in layer 1 at component 1.
                        const int channel = r[0] + static_cast<int>(k);
                        const half value = level.texel(x, y, static_cast<std::size_t>(channel / 4))[channel % 4];
                        std::uint16_t expected;
                        // The float map is interleaved by channel. For 5 texels and 3 channels,
                        // the value at y = 1, x = 2, k = 1 has index (1 * 5 + 2) * 3 + 1 = 22 and
                        // starts at byte 44. memcpy avoids reading a 16-bit number through a char
                        // pointer.
                        std::memcpy(&expected, halves.data() + ((y * o.texels + x) * map.channels() + k) * 2, 2);
                        // Bit patterns are compared, not values, so a zero of the other sign is a
                        // mismatch as well.
                        if (value.bits() != expected)
                            ++mismatches;
                    }
            EXPECT_EQ(mismatches, 0u);
        }
    }
}

TEST(SvbrdfTextures, ModelDefinesFlagsAndTextTargetsFollowTheMaterial)
{
    struct Case {
        ESampleVariant variant;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The strings carry their newline or trailing space on purpose, to pin the full name or value.
    // "#define NUM_GAUSSIANS" can be absent while NUM_GAUSSIAN_PARAMS is present, since the two
    // names part after NUM_GAUSSIAN.
    const std::vector<Case> cases = {
        {ESampleVariant::Ward,
         {"#define MODEL 8\n", "#define SHADOWMODEL 0\n", "#define GLOBAL_CHROMA 0\n", "#define NUM_GAUSSIAN_PARAMS 0\n"},
         {"OLD_GAUSSIAN_MODEL", "#define NUM_GAUSSIANS", "#define IS_ANISOTROPIC", "#define HAS_FRESNEL_SCHLICK",
          "#define HAS_ALPHA", "#define CLEARCOAT_WVF_1_1"}},
        {ESampleVariant::WardAnisotropic,
         {"#define MODEL 12\n", "#define IS_ANISOTROPIC\n", "#define PARAM_SPECULARMODEL_ANISOROT "},
         {"#define HAS_FRESNEL_SCHLICK"}},
        {ESampleVariant::GgxFresnel,
         {"#define MODEL 45\n", "#define HAS_FRESNEL_SCHLICK\n", "#define PARAM_SPECULARMODEL_FRESNEL "},
         {"#define HAS_NORMALIZED_FRESNEL", "#define IS_ANISOTROPIC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wvf::sample::variantName(c.variant));
        SampleItem sample(options(c.variant));
        SvbrdfTextures decoder;
        ASSERT_TRUE(decoder.initFromRepresentationItem(sample.item(), "sRGB,E", 1, 1));
        const std::string text = decoder.getShaderSource();
        for (const auto& p : c.present)
            EXPECT_TRUE(contains(text, p)) << p;
        // Absent names are looked for only ahead of the fixed bodies, because those bodies may
        // mention the same macros in their own conditionals.
        for (const auto& a : c.absent)
            EXPECT_FALSE(contains(preamble(text), a)) << a;
        // preamble() cuts at this marker and would return the whole text if it were gone. In GLSL
        // the numbers after #line are the line and the source string, so compiler messages for the
        // body name string 2 and those for the part after the next #line name string 3.
        EXPECT_TRUE(contains(text, "// shadertype=glsl\n#line 3 2\n"));
        EXPECT_TRUE(contains(text, "#line 1 3\n"));
        EXPECT_TRUE(contains(decoder.getExtraShaderSource(), "discard"));
        EXPECT_TRUE(decoder.supportsPrefiltering());
        EXPECT_FALSE(decoder.usesGaussianLobes());
        EXPECT_FALSE(decoder.usesGgxGaussian2());
        // These sizes are the defaults of options(): 6 texels and 40 mm.
        EXPECT_EQ(decoder.getWidthPixels(), 6);
        EXPECT_EQ(decoder.getHeightPixels(), 6);
        EXPECT_FLOAT_EQ(decoder.getWidthMM(), 40.0f);
        EXPECT_EQ(decoder.getTargetSystem(), 1);
        EXPECT_EQ(decoder.getTextureOrigin(), 1);

        // Target 0: no text, one plain texture per parameter, named after it.
        SvbrdfTextures plain;
        // The item has already been read once by the first decoder; a second decoder must still be
        // able to load it.
        ASSERT_TRUE(plain.initFromRepresentationItem(sample.item(), "sRGB,E", 1, 0));
        EXPECT_TRUE(plain.getShaderSource().empty());
        EXPECT_TRUE(plain.getExtraShaderSource().empty());
        std::vector<std::string> names;
        for (int i = 0; i < plain.getNumTextures(); ++i)
            names.push_back(plain.getTexture(i).name);
        // Only the presence of these names is required, so further textures in the list do not
        // fail the test. The packed array belongs to target 1 and must not appear here.
        for (const char* expected : {"DiffuseColor", "Normal", "SpecularColor", "SpecularLobe"})
            EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
        EXPECT_EQ(std::find(names.begin(), names.end(), "svbrdfTex"), names.end());
    }
}

TEST(SvbrdfTextures, GaussianLayoutsAndFresnelVariantsGiveTheirDefines)
{
    using LUMERIX::brdf::BrdfModelInfo;
    struct Case {
        const char* name;
        int model;          // ESpecularModel position
        int originalModel;  // the family the shader model id comes from
        int fresnelVariant; // -1 none
        bool fresnel;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        // This flag works both ways: it decides whether the Gaussian fields are filled in below,
        // and it is the expected answer of usesGaussianLobes().
        bool gaussian;
        bool ggxGaussian2;
    };
    // Several defines in one string also pin their order and that nothing stands between them. In
    // the second row NUM_GAUSSIANS follows NUM_GAUSSIAN_PARAMS directly, leaving no place for the
    // OLD_GAUSSIAN_MODEL line of the first. The last row sets the Fresnel flag but no variant, and
    // then neither Fresnel define may be written.
    const std::vector<Case> cases = {
        {"old Gaussian",
         0,
         4,
         -1,
         false,
         {"#define NUM_GAUSSIAN_PARAMS 4\n#define OLD_GAUSSIAN_MODEL\n#define NUM_GAUSSIANS 2\n"
          "#define NUM_GAUSSIAN_THETA_ANGLES 3\n#define NUM_INTEGRAL_THETA_ANGLES 1\n"},
         {"HAS_FRESNEL_SCHLICK"},
         true,
         false},
        {"Gaussian2 of GGX",
         1,
         6,
         0,
         true,
         {"#define NUM_GAUSSIAN_PARAMS 4\n#define NUM_GAUSSIANS 2\n", "#define HAS_FRESNEL_SCHLICK\n"},
         {"OLD_GAUSSIAN_MODEL", "HAS_NORMALIZED_FRESNEL"},
         true,
         true},
        {"normalised Schlick",
         6,
         6,
         1,
         true,
         {"#define HAS_FRESNEL_SCHLICK\n#define HAS_NORMALIZED_FRESNEL\n", "#define NUM_GAUSSIAN_PARAMS 0\n"},
         {"NUM_GAUSSIANS"},
         false,
         false},
        {"Fresnel without a variant", 4, 4, -1, true, {"#define NUM_GAUSSIAN_PARAMS 0\n"}, {"HAS_FRESNEL_SCHLICK",
                                                                                           "HAS_NORMALIZED_FRESNEL"},
         false, false},
    };
    SampleItem sample(options(ESampleVariant::Ward));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LUMERIX::brdf::Svbrdf svbrdf;
        svbrdf.initFromRepresentationItem(sample.item());
        // The description is loaded afresh for each row and edited as a copy; fields not set below
        // keep the values of the Ward material.
        BrdfModelInfo info = svbrdf.modelInfo;
        info.model = wvf::ESpecularModel::fromIndex(c.model);
        info.originalModel = wvf::ESpecularModel::fromIndex(c.originalModel);
        info.fresnel = c.fresnel;
        // An index of -1 means no variant and becomes a default-constructed value; it is not
        // passed to fromIndex.
        info.fresnelVariant = c.fresnelVariant < 0 ? wvf::EFresnelVariant() : wvf::EFresnelVariant::fromIndex(c.fresnelVariant);
        if (c.gaussian) {
            // These numbers return in the defines of the old Gaussian row: 2 lobes as
            // NUM_GAUSSIANS, 4 parameters as NUM_GAUSSIAN_PARAMS, three angles as
            // NUM_GAUSSIAN_THETA_ANGLES 3 and one integral angle as NUM_INTEGRAL_THETA_ANGLES 1.
            info.numGaussLobes = 2;
            info.numGaussParams = 4;
            info.gaussThetaAngles = {0.1f, 0.5f, 1.0f};
            info.integralThetaAngles = {0.0f};
        }
        // The description alone decides the text; the model object is not used.
        svbrdf.modelInfo = info;
        SvbrdfTextures decoder;
        ASSERT_TRUE(decoder.loadData(svbrdf, "sRGB,E", 1, 1));
        const std::string text = decoder.getShaderSource();
        for (const auto& p : c.present)
            EXPECT_TRUE(contains(text, p)) << p << "\n" << text.substr(0, 800);
        for (const auto& a : c.absent)
            EXPECT_FALSE(contains(preamble(text), a)) << a;
        EXPECT_EQ(decoder.usesGaussianLobes(), c.gaussian);
        EXPECT_EQ(decoder.usesGgxGaussian2(), c.ggxGaussian2);
    }
}

// ---- refused input -------------------------------------------------------------------

TEST(SvbrdfTextures, RefusedInputIsLoggedAndAnsweredFalse)
{
    // The sink has to exist before the first load so that it sees the messages, and it is cleared
    // between the steps so that an earlier message cannot satisfy a later check.
    base::logging::CaptureSink sink;
    SampleItem sample(options(ESampleVariant::GgxFresnel));

    SvbrdfTextures decoder;
    // A null item is turned down quietly: false, and no record in the log.
    EXPECT_FALSE(decoder.initFromRepresentationItem(nullptr, "sRGB,E", 1, 1));
    EXPECT_EQ(sink.count(), 0u);

    // Origin -1: refused before anything changes.
    EXPECT_FALSE(decoder.initFromRepresentationItem(sample.item(), "sRGB,E", -1, 1));
    EXPECT_TRUE(logged(sink, "Invalid value for texture origin argument"));
    EXPECT_EQ(decoder.getNumTextures(), 0);
    EXPECT_TRUE(decoder.getShaderSource().empty());

    // Another representation class.
    sink.clear();
    // This item is built by hand and carries no maps; its class alone has to be enough for the
    // refusal.
    wvf::resource::WvfRepresentationItem paint(static_cast<int>(wvf::resource::ERepresentationType::CarPaint),
                                               wvf::WvfVersion(1, 0, 0));
    paint.setRepresentationClass(wvf::ERepresentationClass::fromIndex(1));
    EXPECT_FALSE(decoder.initFromRepresentationItem(&paint, "sRGB,E", 1, 1));
    EXPECT_TRUE(logged(sink, "Unsupported representation class!"));

    // A GGX description without a Fresnel variant has no shader model: the
    // error of the model id is logged by the init and thrown by loadData.
    sink.clear();
    LUMERIX::brdf::Svbrdf svbrdf;
    // The description loads completely first, and only then is its variant taken away, so the
    // missing variant is the one thing wrong with it.
    svbrdf.initFromRepresentationItem(sample.item());
    svbrdf.modelInfo.fresnelVariant = wvf::EFresnelVariant();
    SvbrdfTextures direct;
    // EXPECT_THROW cannot look at the message, hence the try block, with ADD_FAILURE for the case
    // that nothing is thrown.
    try {
        direct.loadData(svbrdf, "sRGB,E", 1, 1);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_TRUE(contains(e.what(), "Invalid brdf specular model or variant!")) << e.what();
        // rfind with position 0 can only match at the very start, so this tests for a prefix.
        EXPECT_EQ(std::string(e.what()).rfind("EXCEPTION(", 0), 0u) << e.what();
    }
    // The same for target 0: the model id is computed for every target.
    EXPECT_THROW(direct.loadData(svbrdf, "sRGB,E", 1, 0), std::exception);

    // getTexture outside the list.
    SvbrdfTextures filled;
    ASSERT_TRUE(filled.initFromRepresentationItem(sample.item(), "sRGB,E", 1, 1));
    const int count = filled.getNumTextures();
    ASSERT_GT(count, 0);
    // These are the nearest invalid indices on both sides; the valid ones run from 0 to count - 1.
    for (int bad : {-1, count}) {
        try {
            filled.getTexture(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "index out of range");
        }
        // Through a const reference only a const getTexture can be called, which holds that access
        // to the same bounds.
        const SvbrdfTextures& constant = filled;
        EXPECT_THROW(constant.getTexture(bad), std::invalid_argument);
    }
}

TEST(SvbrdfTextures, ForeignCpuDecoderIsDeclinedWithoutTextures)
{
    decodetest::FakeCPU cpu;
    SvbrdfTextures decoder;
    // The fake is no SvbrdfCPU and there is no node to read instead, so the answer is false,
    // without an exception. The fallback to the node is the registry's work and is tested further
    // down.
    EXPECT_FALSE(decoder.initFromCPUDecoder(nullptr, &cpu, 1));
    EXPECT_FALSE(decoder.initFromCPUDecoder(nullptr, nullptr, 1));
    EXPECT_EQ(decoder.getNumTextures(), 0);
}

// ---- repeated loads ----------------------------------------------------------------------

TEST(SvbrdfTextures, SecondLoadLeavesNoRangeDefineOrLayerOfTheFirst)
{
    // The order matters: the material with the Fresnel map is loaded first, so that the Ward
    // material, which has none, could inherit its range.
    SampleItem withFresnel(options(ESampleVariant::GgxFresnel));
    SampleItem without(options(ESampleVariant::Ward));
    SvbrdfTextures decoder;
    ASSERT_TRUE(decoder.initFromRepresentationItem(withFresnel.item(), "sRGB,E", 1, 1));
    // Without a packed Fresnel range after the first load, the checks after the second would pass
    // without proving anything.
    ASSERT_TRUE(packedRange(decoder.uniforms(), "PARAM_SPECULARMODEL_FRESNEL"));
    ASSERT_TRUE(decoder.initFromRepresentationItem(without.item(), "sRGB,E", 1, 1));

    // Absent parameters may be listed with an empty range; none may keep the
    // first material's channels.
    EXPECT_FALSE(packedRange(decoder.uniforms(), "PARAM_SPECULARMODEL_FRESNEL"));
    // The map is handed in with an entry of its own to show that getProperties replaces the
    // contents and does not merge into them.
    ShaderParameterMap copy;
    copy["stale"] = 1;
    decoder.getProperties(copy);
    EXPECT_EQ(copy.count("stale"), 0u);
    EXPECT_FALSE(packedRange(copy, "PARAM_SPECULARMODEL_FRESNEL"));
    const std::string text = decoder.getShaderSource();
    EXPECT_FALSE(contains(text, "#define PARAM_SPECULARMODEL_FRESNEL"));
    // Ward's ten channels (normal, two colours, lobe) fill three layers.
    EXPECT_TRUE(contains(text, "vec4 v4_layer2 = "));
    // Ten channels at four per layer need three layers, 0 to 2. A fourth would be left over from
    // the first load.
    EXPECT_FALSE(contains(text, "vec4 v4_layer3 = "));
    EXPECT_FALSE(contains(decoder.getExtraShaderSource(), "PARAM_SPECULARMODEL_FRESNEL"));

    // Gaussian lobes packed for target 1, then the plain textures of target
    // 0: neither the lobes' theta angles nor any packed range survive.
    LUMERIX::brdf::Svbrdf gaussian;
    gaussian.initFromRepresentationItem(withFresnel.item());
    gaussian.modelInfo.model = wvf::ESpecularModel::fromIndex(1);
    gaussian.modelInfo.originalModel = wvf::ESpecularModel::fromIndex(6);
    gaussian.modelInfo.numGaussLobes = 1;
    gaussian.modelInfo.numGaussParams = 2;
    // The angles reach the shader as the uniform gaussian_thetas, whose presence is asserted after
    // the load so that its later absence means something.
    gaussian.modelInfo.gaussThetaAngles = {0.0f, 1.0f};
    SvbrdfTextures reused;
    ASSERT_TRUE(reused.loadData(gaussian, "sRGB,E", 1, 1));
    ASSERT_EQ(reused.uniforms().count("gaussian_thetas"), 1u);
    ASSERT_TRUE(reused.initFromRepresentationItem(without.item(), "sRGB,E", 1, 0));
    EXPECT_EQ(reused.uniforms().count("gaussian_thetas"), 0u);
    // This is stricter than the check for target 1 above, where an absent parameter may stay
    // listed with an empty range: here no PARAM_ key may remain at all.
    for (const auto& entry : reused.uniforms())
        EXPECT_NE(entry.first.rfind("PARAM_", 0), 0u) << entry.first;
}

// ---- registry and files --------------------------------------------------------------------

TEST(SvbrdfTextures, RegistryCreatesTheDecoderForNodesAndItems)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("sample.wvf");
    std::string error;
    ASSERT_TRUE(wvf::sample::writeSampleMaterial(path, options(ESampleVariant::WardAnisotropic), error)) << error;
    // The path is widened byte by byte, which preserves it as long as it is plain ASCII.
    wvf::WvfFile file(std::wstring(path.begin(), path.end()), false, true, false);
    ASSERT_TRUE(file.isOpen());
    // The cast gives null both when the path finds nothing and when it finds another kind of node;
    // the assertion covers the two together.
    auto* node = dynamic_cast<wvf::WvfRepresentationNode*>(
        file.findNode("com.orvex.Materials/Sample/com.orvex.Representations/0"));
    ASSERT_NE(node, nullptr);

    // The factory returns a plain pointer that the caller owns. The decoder is chosen by class
    // here and has loaded nothing yet.
    std::unique_ptr<TextureDecoderInterface> made(newTextureDecoder(node->representationClass()));
    ASSERT_NE(dynamic_cast<SvbrdfTextures*>(made.get()), nullptr);

    // Through a CPU decoder of another kind the registry falls back to the
    // node, with that decoder's colour space and origin.
    decodetest::FakeCPU cpu;
    // Colour space and origin are set on the fake because the fallback takes them from there; the
    // origin is read back from the result below.
    cpu.targetColorSpace = "sRGB,E";
    cpu.textureOrigin = 1;
    std::unique_ptr<TextureDecoderInterface> fromNode(createTextureDecoder(node, &cpu, 1));
    ASSERT_NE(fromNode, nullptr);
    EXPECT_EQ(fromNode->getTexture(0).name, "svbrdfTex");
    EXPECT_EQ(fromNode->getTextureOrigin(), 1);
    EXPECT_TRUE(contains(fromNode->getShaderSource(), "#define IS_ANISOTROPIC\n"));

    // An SVBRDF CPU decoder of the same node hands its loaded SVBRDF over:
    // the same textures and shader text as reading the node.
    SvbrdfCPU svbrdfCpu;
    // Colour space and origin must equal those of the fake above, otherwise the two decoders would
    // rightly produce different textures.
    ASSERT_TRUE(svbrdfCpu.initFromWvf(node, "sRGB,E", 1));
    SvbrdfTextures handedOver;
    ASSERT_TRUE(handedOver.initFromCPUDecoder(node, &svbrdfCpu, 1));
    ASSERT_EQ(handedOver.getNumTextures(), fromNode->getNumTextures());
    EXPECT_EQ(handedOver.getShaderSource(), fromNode->getShaderSource());
    for (int i = 0; i < handedOver.getNumTextures(); ++i) {
        const DecodedTexture& a = handedOver.getTexture(i);
        const DecodedTexture& b = fromNode->getTexture(i);
        EXPECT_EQ(a.name, b.name);
        ASSERT_EQ(a.halfLevels.size(), b.halfLevels.size());
        for (std::size_t l = 0; l < a.halfLevels.size(); ++l) {
            ASSERT_EQ(a.halfLevels[l].elementCount(), b.halfLevels[l].elementCount());
            // The bytes must be identical, with no tolerance. The element counts are asserted
            // first so that memcmp stays inside both buffers.
            EXPECT_EQ(std::memcmp(a.halfLevels[l].rawData(), b.halfLevels[l].rawData(),
                                  a.halfLevels[l].elementCount() * sizeof(half)),
                      0)
                << a.name << " level " << l;
        }
    }

    // The item is generated in memory from the same options as the file, so both ways must lead to
    // the same number of textures.
    SampleItem sample(options(ESampleVariant::WardAnisotropic));
    std::unique_ptr<TextureDecoderInterface> fromItem(createTextureDecoderFromItem(sample.item(), "sRGB,E", 1, 1));
    ASSERT_NE(fromItem, nullptr);
    EXPECT_EQ(fromItem->getNumTextures(), fromNode->getNumTextures());

    // An unknown colour space fails the node's load with a logged message.
    base::logging::CaptureSink sink;
    SvbrdfTextures refused;
    // The failure comes back as false and not as an exception. The wording of the message is left
    // open; only its existence is checked.
    EXPECT_FALSE(refused.initFromWvf(node, "NoSuchSpace", 1, 1));
    EXPECT_GT(sink.count(), 0u);
}
