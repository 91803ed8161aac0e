// SVBRDFs of the sample-material generator converted into Gaussian lobes for
// real-time rendering, taken the way the engine takes them: the converted
// SVBRDF's representation item gives the model description back, a CPU
// decoder made from that item hands its SVBRDF to an SVBRDF texture decoder
// created by class name, and the decoder's program compiles in both
// compilers. The conversion's per-texel path gives the same textures on one
// thread as on all.

#include "SvbrdfCompileTable.h"

#include <LUMERIX/brdf/BrdfModelInfo.h>
#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/SvbrdfCPU.h>
#include <LUMERIX/decode/SvbrdfTextures.h>
#include <LUMERIX/fitting/GaussianLobeConversion.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/ThreadBudget.h>
#include <Wvf/RepresentationParameters.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/WvfItem.h>
#include <WvfSample/SampleMaterial.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace svbrdftest;

namespace {

using LUMERIX::brdf::BrdfModelInfo;
using LUMERIX::brdf::Svbrdf;
using LUMERIX::decode::DecodedTexture;
using LUMERIX::decode::SvbrdfTextures;
using wvf::sample::ESampleVariant;

struct Case {
    ESampleVariant variant;
    bool ggx;
    bool anisotropic;
    int shaderModel;        // of the original description: GGX with Schlick 45, anisotropic balanced Ward 12
    std::size_t lobeLayers; // Gaussian lobes per texel
    std::size_t integralLayers;
    std::size_t parameters; // floats per lobe
    std::size_t texels;     // of the generated material's square level
};

const std::vector<Case>& cases()
{
    // GGX: isotropic, its work is the integral tables of the texels'
    // roughness and Fresnel groups; 4 x 4 texels fall into about a dozen.
    // Ward: 8 x 8 texels, at most 512, so every texel gets its own fit, in
    // eight rows the fit hands to the threads.
    static const std::vector<Case> c = {
        {ESampleVariant::GgxFresnel, true, false, 45, 1, 19, 2, 4},
        {ESampleVariant::WardAnisotropic, false, true, 12, 3, 0, 4, 8},
    };
    return c;
}

// The generator's file, read into an SVBRDF from its representation node and
// converted; the file stays open while the SVBRDF lives.
struct Converted {
    lxtest::TempDir dir;
    std::unique_ptr<wvf::WvfFile> file;
    Svbrdf svbrdf;
    bool converted = false;
};

std::unique_ptr<Converted> convertedFile(ESampleVariant variant, std::size_t texels)
{
    auto c = std::make_unique<Converted>();
    wvf::sample::SampleOptions options;
    options.texels = texels;
    options.variant = variant;
    options.materialName = "Sample";
    std::string error;
    const std::string path = c->dir.file("m.wvf");
    if (!wvf::sample::writeSampleMaterial(path, options, error)) {
        ADD_FAILURE() << error;
        return c;
    }
    c->file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, true, false);
    auto* node = dynamic_cast<wvf::WvfRepresentationNode*>(
        c->file->findNode("com.orvex.Materials/Sample/com.orvex.Representations/0"));
    if (!node) {
        ADD_FAILURE() << "no representation node";
        return c;
    }
    c->svbrdf.initFromNode(node, nullptr);
    c->svbrdf.setName(L"Sample");
    c->converted = LUMERIX::fitting::gaussian::optimizeForRealTimeRendering(c->svbrdf, nullptr);
    return c;
}

const DecodedTexture* textureNamed(SvbrdfTextures& decoder, const std::string& name)
{
    for (int i = 0; i < decoder.getNumTextures(); ++i)
        if (decoder.getTexture(i).name == name)
            return &decoder.getTexture(i);
    return nullptr;
}

void expectSameDescription(const BrdfModelInfo& got, const BrdfModelInfo& want)
{
    EXPECT_EQ(got.model, want.model);
    EXPECT_EQ(got.variant, want.variant);
    EXPECT_EQ(got.normalized, want.normalized);
    EXPECT_EQ(got.anisotropic, want.anisotropic);
    EXPECT_EQ(got.anisotropyVariant, want.anisotropyVariant);
    EXPECT_EQ(got.fresnel, want.fresnel);
    EXPECT_EQ(got.fresnelVariant, want.fresnelVariant);
    EXPECT_EQ(got.originalModel, want.originalModel);
    EXPECT_EQ(got.numGaussLobes, want.numGaussLobes);
    EXPECT_EQ(got.numGaussParams, want.numGaussParams);
    EXPECT_EQ(got.gaussThetaAngles, want.gaussThetaAngles);
    EXPECT_EQ(got.integralThetaAngles, want.integralThetaAngles);
}

// Every texture of two decoders, byte for byte.
void expectSameTextures(SvbrdfTextures& a, SvbrdfTextures& b)
{
    ASSERT_EQ(a.getNumTextures(), b.getNumTextures());
    for (int i = 0; i < a.getNumTextures(); ++i) {
        const DecodedTexture& x = a.getTexture(i);
        const DecodedTexture& y = b.getTexture(i);
        SCOPED_TRACE(x.name);
        EXPECT_EQ(x.name, y.name);
        ASSERT_EQ(x.halfLevels.size(), y.halfLevels.size());
        for (std::size_t l = 0; l < x.halfLevels.size(); ++l) {
            ASSERT_EQ(x.halfLevels[l].elementCount(), y.halfLevels[l].elementCount());
            EXPECT_EQ(std::memcmp(x.halfLevels[l].data(), y.halfLevels[l].data(),
                                  x.halfLevels[l].elementCount() * sizeof(half)),
                      0);
        }
        ASSERT_EQ(x.floatLevels.size(), y.floatLevels.size());
        for (std::size_t l = 0; l < x.floatLevels.size(); ++l) {
            ASSERT_EQ(x.floatLevels[l].elementCount(), y.floatLevels[l].elementCount());
            EXPECT_EQ(std::memcmp(x.floatLevels[l].data(), y.floatLevels[l].data(),
                                  x.floatLevels[l].elementCount() * sizeof(float)),
                      0);
        }
    }
}

} // namespace

TEST(GaussianLobeSvbrdf, ConvertedGeneratorMaterialsRenderThroughTheTextureDecoder)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    for (const Case& c : cases()) {
        SCOPED_TRACE(wvf::sample::variantName(c.variant));
        const auto converted = convertedFile(c.variant, c.texels);
        ASSERT_TRUE(converted->converted);
        Svbrdf& svbrdf = converted->svbrdf;
        const BrdfModelInfo& description = svbrdf.modelInfo;
        ASSERT_EQ(description.model.index(), 1); // Gaussian2

        // The description read back from the converted SVBRDF's item.
        wvf::resource::WvfRepresentationItem* item = svbrdf.representationItem(true);
        ASSERT_NE(item, nullptr);
        BrdfModelInfo read;
        ASSERT_TRUE(read.readFromRepresentationItem(item));
        expectSameDescription(read, description);

        // The engine's way: a CPU decoder from the item, its SVBRDF handed to
        // a texture decoder made by class name.
        std::unique_ptr<wvf::decoding::v1_5::detail::CPUDecoderInterface> cpu(
            LUMERIX::decode::createCPUDecoderFromItem(item, "sRGB,E", 1));
        ASSERT_TRUE(cpu);
        const auto* svbrdfCpu = dynamic_cast<const LUMERIX::decode::SvbrdfCPU*>(cpu.get());
        ASSERT_NE(svbrdfCpu, nullptr);
        ASSERT_TRUE(svbrdfCpu->svbrdf());
        expectSameDescription(svbrdfCpu->svbrdf()->modelInfo, description);
        std::unique_ptr<wvf::decoding::v1_5::detail::TextureDecoderInterface> made(
            LUMERIX::decode::newTextureDecoder(wvf::ERepresentationClass::fromIndex(0)));
        auto* engine = dynamic_cast<SvbrdfTextures*>(made.get());
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(engine->loadData(*svbrdfCpu->svbrdf(), "sRGB,E", 1, 1));

        // The converted SVBRDF itself gives the same decoder.
        SvbrdfTextures direct;
        ASSERT_TRUE(direct.loadData(svbrdf, "sRGB,E", 1, 1));
        EXPECT_EQ(engine->getShaderSource(), direct.getShaderSource());
        expectSameTextures(*engine, direct);

        EXPECT_TRUE(engine->usesGaussianLobes());
        EXPECT_EQ(engine->usesGgxGaussian2(), c.ggx);
        EXPECT_TRUE(engine->supportsPrefiltering());

        // gaussianTex: the written lobe parameter's level 0 in half precision,
        // layer by layer (rows flipped when its origin is not the decoder's).
        const DecodedTexture* gauss = textureNamed(*engine, "gaussianTex");
        ASSERT_NE(gauss, nullptr);
        EXPECT_TRUE(gauss->isTextureArray);
        ASSERT_EQ(gauss->halfLevels.size(), 1u);
        const auto& resource = svbrdf.resourceAt(wvf::resource::SpecularGaussianLobes);
        ASSERT_TRUE(resource);
        const LUMERIX::utils::Texture<float>& written = resource->entries().front()->at(0);
        const LUMERIX::utils::Texture<half>& packed = gauss->halfLevels[0];
        ASSERT_EQ(written.depth(), c.lobeLayers + c.integralLayers);
        ASSERT_EQ(written.channels(), c.parameters);
        ASSERT_EQ(packed.width(), c.texels);
        ASSERT_EQ(packed.height(), c.texels);
        ASSERT_EQ(packed.depth(), written.depth());
        ASSERT_EQ(packed.channels(), written.channels());
        const bool flip = resource->textureOrigin() != 1;
        int differing = 0;
        for (std::size_t z = 0; z < written.depth(); ++z)
            for (std::size_t y = 0; y < c.texels; ++y)
                for (std::size_t x = 0; x < c.texels; ++x)
                    for (std::size_t k = 0; k < written.channels(); ++k) {
                        const float want = written.texel(x, flip ? c.texels - 1 - y : y, z)[k];
                        const half got = packed.texel(x, y, z)[k];
                        differing += got.bits() != half(want).bits() ? 1 : 0;
                    }
        EXPECT_EQ(differing, 0);

        // The generated defines name the Gaussian2 layout and the original
        // model's shader id.
        const std::string text = engine->getShaderSource();
        for (const std::string& line : std::vector<std::string>{"#define MODEL " + std::to_string(c.shaderModel) + "\n",
              "#define NUM_GAUSSIAN_PARAMS " + std::to_string(c.parameters) + "\n",
              "#define NUM_GAUSSIANS " + std::to_string(c.lobeLayers) + "\n",
              "#define NUM_GAUSSIAN_THETA_ANGLES 1\n",
              "#define NUM_INTEGRAL_THETA_ANGLES " + std::to_string(c.integralLayers) + "\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_EQ(text.find("#define OLD_GAUSSIAN_MODEL"), std::string::npos);
        EXPECT_EQ(text.find("#define IS_ANISOTROPIC") != std::string::npos, c.anisotropic);
        // The anisotropic lobes keep the texels' rotation.
        EXPECT_EQ(text.find("#define PARAM_SPECULARMODEL_ANISOROT vec2(") != std::string::npos, c.anisotropic);

        // Both compilers, under every light kind, with and without the
        // prefiltered maps the flags let the engine use; and the shadow stage.
        std::vector<std::string> programs, names;
        for (int kind = 0; kind < 5; ++kind)
            for (bool prefiltered : {false, true}) {
                EngineFlags e;
                e.lightKind = kind;
                e.prefilteredDiffuse = prefiltered;
                e.prefilteredGauss = prefiltered;
                e.cubeMap = prefiltered;
                e.ambient = prefiltered;
                names.push_back(describe(e));
                programs.push_back(mainProgram(e, text));
            }
        names.push_back("shadow stage");
        programs.push_back(alphaTestProgram(engine->getExtraShaderSource()));
        judgeAll(programs, std::vector<Expectation>(programs.size()), names);
    }
}

TEST(GaussianLobeSvbrdf, OneThreadAndAllThreadsGiveIdenticalDecoderTextures)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(wvf::sample::variantName(c.variant));
        // Each thread gets several pieces of work: the anisotropic fit hands
        // out the eight rows, the isotropic conversion the 19 view angles of
        // its integral tables (whatever the size).
        const auto all = convertedFile(c.variant, c.texels);
        std::unique_ptr<Converted> one;
        {
            LUMERIX::utils::ThreadBudget single(1);
            one = convertedFile(c.variant, c.texels);
        }
        ASSERT_TRUE(all->converted);
        ASSERT_TRUE(one->converted);
        SvbrdfTextures a;
        SvbrdfTextures b;
        ASSERT_TRUE(a.loadData(all->svbrdf, "sRGB,E", 1, 1));
        ASSERT_TRUE(b.loadData(one->svbrdf, "sRGB,E", 1, 1));
        ASSERT_NE(textureNamed(a, "gaussianTex"), nullptr);
        expectSameTextures(a, b);
        // The written lobe parameter itself, in full precision.
        const auto& x = all->svbrdf.resourceAt(wvf::resource::SpecularGaussianLobes)->entries().front()->at(0);
        const auto& y = one->svbrdf.resourceAt(wvf::resource::SpecularGaussianLobes)->entries().front()->at(0);
        ASSERT_EQ(x.elementCount(), y.elementCount());
        EXPECT_EQ(std::memcmp(x.data(), y.data(), x.elementCount() * sizeof(float)), 0);
    }
}
