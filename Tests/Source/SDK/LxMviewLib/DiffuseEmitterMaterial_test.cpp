// The diffuse emitter and the booth wall without a GL context: the physical
// size their emission gives, the emission taken from engine images (bytes
// mapped to 0..1 as every other image of the engine), their scene-file blocks
// in every version, cloning and the CPU answer.
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <base/MathConstants.h>

using namespace LUMERIX::mview;
// `Texture` alone means the engine's image class of LUMERIX::mview here, which can hold bytes,
// halves or floats. The alias gives the typed template of the same name in LUMERIX::utils a name
// that can't be confused with it.
template <typename T>
using Image = LUMERIX::utils::Texture<T>;

namespace {

using base::kPi;

// The qualified call writes the part of the base class only, whatever the material's real type.
std::string emitterBaseBlock(const Material& material)
{
    std::ostringstream out;
    material.Material::writeBlock(out, nullptr);
    return out.str();
}

// Here the call is virtual, so a booth wall passed in writes its own version behind the emitter's
// fields too.
std::string emitterBlock(const Material& material)
{
    std::ostringstream out;
    material.writeBlock(out, nullptr);
    return out.str();
}

// The emitter's fields after the base block, written by hand.
std::string emitterTail(std::uint32_t version, const Image<float>& texture, float gamma)
{
    std::ostringstream out;
    writeU32(out, version);
    writeTextureBlock(out, texture);
    // First the two emission offsets, then the texels per millimetre in x and y. Tests that
    // compare against this tail must set their material to exactly these four values.
    for (float v : {0.25f, -0.5f, 12.0f, 6.0f})
        writeF32(out, v);
    // Gamma was not part of the block before version 2, so the tails of versions 0 and 1 end four
    // bytes earlier.
    if (version >= 2)
        writeF32(out, gamma);
    return out.str();
}

// Every element differs from its neighbours, rising by 0.01, so shifted or swapped elements show.
// The values aren't kept within 0..1: 60 x 30 texels with 3 channels end at 53.99.
Image<float> ramp(std::size_t w, std::size_t h, std::size_t c)
{
    Image<float> image;
    image.resize(w, h, 1, c);
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = 0.01f * float(i);
    return image;
}

// Gives the message of the refusal, or an empty string if the block was read. Exceptions other
// than std::runtime_error pass through and fail the calling test.
std::string readMessage(Material& material, const std::string& bytes)
{
    std::istringstream in(bytes);
    try {
        material.readBlock(in, nullptr);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::string();
}

} // namespace

TEST(DiffuseEmitterMaterial, EmissionExtentsOverResolutionGiveThePhysicalSize)
{
    DiffuseEmitterMaterial material;
    // The size is the texel count divided by the texels per millimetre, 30 by default: 1 / 30 for
    // the initial single texel, and below 3000 / 30 = 100 and 1500 / 30 = 50.
    EXPECT_FLOAT_EQ(material.getPhysicalSize()[0], 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(material.getPhysicalSize()[1], 1.0f / 30.0f);
    ASSERT_EQ(material.emissionTexture().elementCount(), 3u);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(material.emissionTexture().data()[c], 0.5f);
    EXPECT_TRUE(material.hasEmissionTexture);

    Texture image;
    image.byteImage().resize(3000, 1500, 1, 1);
    material.setEmissionTexture(image);
    EXPECT_FLOAT_EQ(material.getPhysicalSize()[0], 100.0f);
    EXPECT_FLOAT_EQ(material.getPhysicalSize()[1], 50.0f);
    EXPECT_EQ(material.colorMode(), 1);
}

TEST(DiffuseEmitterMaterial, EveryImageKindGivesTheRangeTheEngineShades)
{
    // The oracle: the engine's own conversion of each image to halves, which
    // the Lambertian material's albedo takes too.
    Texture bytes;
    bytes.byteImage().resize(4, 1, 1, 3);
    // Both ends of the byte range and the two values around its middle are included, where a wrong
    // divisor such as 256 or a signed byte would show.
    const unsigned char values[12] = {0, 1, 64, 127, 128, 200, 254, 255, 255, 10, 20, 30};
    for (int i = 0; i < 12; ++i)
        bytes.byteImage().data()[i] = values[i];
    Texture halves;
    halves.halfImage().resize(2, 2, 1, 3);
    // Multiples of 0.125 are exact in a half. They reach 1.375, so a conversion that clamps to 1
    // would be noticed.
    for (std::size_t i = 0; i < 12; ++i)
        halves.halfImage().data()[i] = half(0.125f * float(i));
    Texture floats;
    floats.floatImage() = ramp(3, 2, 4);
    // Holds two images at once, of different sizes. The bytes must win: if the floats were taken,
    // the width would be 7 instead of 4.
    Texture both = bytes;
    both.floatImage() = ramp(7, 7, 3);
    struct Case {
        const char* name;
        const Texture& texture;
    };
    const Case cases[] = {{"bytes", bytes}, {"halves", halves}, {"floats", floats}, {"bytes before floats", both}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiffuseEmitterMaterial material;
        material.setEmissionTexture(c.texture);
        Image<half> expected;
        c.texture.toHalfTexture(expected);
        // The sizes have to agree before the loop, which indexes both images with the element
        // count of the expected one.
        ASSERT_EQ(material.emissionTexture().width(), expected.width());
        ASSERT_EQ(material.emissionTexture().height(), expected.height());
        ASSERT_EQ(material.emissionTexture().channels(), expected.channels());
        for (std::size_t i = 0; i < expected.elementCount(); ++i) {
            const float got = material.emissionTexture().data()[i];
            EXPECT_GE(got, 0.0f);
            // The material keeps floats while the oracle has passed through halves, whose 11
            // significant bits round by up to about 0.0005 of the value. The tolerance is
            // therefore absolute up to 1 and grows with the value above it.
            EXPECT_NEAR(got, float(expected.data()[i]), 1e-3f * std::max(1.0f, got)) << "element " << i;
        }
    }
    DiffuseEmitterMaterial material;
    material.setEmissionTexture(bytes);
    // These are checked against plain numbers, since an error in the shared conversion would not
    // show against the oracle. Elements 0, 7 and 4 are the bytes 0, 255 and 128.
    EXPECT_EQ(material.emissionTexture().data()[0], 0.0f);
    EXPECT_FLOAT_EQ(material.emissionTexture().data()[7], 1.0f);
    EXPECT_FLOAT_EQ(material.emissionTexture().data()[4], 128.0f / 255.0f);

    // Without any image the emission is emptied, and has no size.
    material.setEmissionTexture(Texture());
    EXPECT_EQ(material.emissionTexture().rawData(), nullptr);
    EXPECT_EQ(material.getPhysicalSize()[0], 0.0f);
}

TEST(DiffuseEmitterMaterial, BlockIsVersionTwoWithTextureOffsetResolutionAndGamma)
{
    DiffuseEmitterMaterial material;
    material.setName(L"Sky");
    material.emissionTexture() = ramp(6, 3, 3);
    material.emissionOffset = {{0.25f, -0.5f}};
    material.texelsPerMillimetre = {{12.0f, 6.0f}};
    material.emissionGamma = 2.2f;
    // Set to something other than 1 on purpose: the expected tail has no place for the scale, so
    // the comparison also shows that it isn't written.
    material.emissionScale = {{3.0f, 2.0f, 1.0f}};
    const std::string prefix = emitterBaseBlock(material);
    const std::string whole = emitterBlock(material);
    ASSERT_EQ(whole.compare(0, prefix.size(), prefix), 0);
    EXPECT_EQ(whole.substr(prefix.size()), emitterTail(2, material.emissionTexture(), 2.2f));
}

TEST(DiffuseEmitterMaterial, ReadsVersionsOneAndTwoAndRefusesNewerOnes)
{
    DiffuseEmitterMaterial source;
    source.setName(L"Panel");
    const std::string prefix = emitterBaseBlock(source);
    const Image<float> texture = ramp(60, 30, 3);
    struct Case {
        std::uint32_t version;
        float gamma;
        const char* message;
    };
    // An empty message means the version is read. Versions 0 and 1 store no gamma and must give
    // 1.0. The largest number is there because a comparison as signed integers would take it for
    // -1 and let it pass.
    const Case cases[] = {
        {0, 1.0f, ""},
        {1, 1.0f, ""},
        {2, 2.2f, ""},
        {3, 0.0f, "Unsupported diffuse emitter material version in file"},
        {0xFFFFFFFFu, 0.0f, "Unsupported diffuse emitter material version in file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        DiffuseEmitterMaterial material;
        // Gamma and scale start with values that no case expects, so reading has to set them
        // itself: a material that was in use before must not keep its old ones when the file has
        // none.
        material.emissionGamma = 1.8f;
        material.emissionScale = {{4.0f, 4.0f, 4.0f}};
        EXPECT_EQ(readMessage(material, prefix + emitterTail(c.version, texture, 2.2f)), c.message);
        // For refused versions only the message is checked; nothing is laid down here about what
        // the material holds afterwards.
        if (*c.message)
            continue;
        EXPECT_EQ(material.getName(), L"Panel");
        EXPECT_EQ(material.emissionGamma, c.gamma);
        EXPECT_EQ(material.emissionScale, (std::array<float, 3>{{1.0f, 1.0f, 1.0f}}));
        EXPECT_EQ(material.emissionOffset, (std::array<float, 2>{{0.25f, -0.5f}}));
        EXPECT_EQ(material.texelsPerMillimetre, (std::array<float, 2>{{12.0f, 6.0f}}));
        ASSERT_EQ(material.emissionTexture().elementCount(), texture.elementCount());
        EXPECT_EQ(material.emissionTexture().data()[100], texture.data()[100]);
        EXPECT_TRUE(material.hasEmissionTexture);
        // 60 texels at 12 per millimetre and 30 at 6 both give 5, from the resolution read and not
        // from the default of 30.
        EXPECT_FLOAT_EQ(material.getPhysicalSize()[0], 5.0f);
        EXPECT_FLOAT_EQ(material.getPhysicalSize()[1], 5.0f);
    }
}

TEST(BoothWallMaterial, BlockIsTheEmittersThenVersionOne)
{
    BoothWallMaterial wall;
    wall.setName(L"Wall");
    wall.emissionTexture() = ramp(2, 2, 3);
    wall.emissionGamma = 1.5f;
    const std::string whole = emitterBlock(wall);
    std::ostringstream emitterOut;
    // The qualified call on the same wall gives the emitter's part alone, so whatever follows it
    // in the whole block belongs to the booth wall.
    wall.DiffuseEmitterMaterial::writeBlock(emitterOut, nullptr);
    const std::string emitter = emitterOut.str();
    ASSERT_EQ(whole.size(), emitter.size() + 4);
    EXPECT_EQ(whole.compare(0, emitter.size(), emitter), 0);
    // The version as four little-endian bytes; the explicit length keeps the three zeros, at which
    // a plain literal would end.
    EXPECT_EQ(whole.substr(emitter.size()), std::string("\x01\x00\x00\x00", 4));

    struct Case {
        std::uint32_t version;
        const char* message;
    };
    const Case cases[] = {
        {0, ""}, {1, ""}, {2, "Unsupported booth wall material version in file"},
        {7, "Unsupported booth wall material version in file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        BoothWallMaterial read;
        std::ostringstream version;
        writeU32(version, c.version);
        EXPECT_EQ(readMessage(read, emitter + version.str()), c.message);
        if (!*c.message) {
            // Gamma is the last field in front of the wall's version, so its right value shows
            // that the emitter's part was read to its end.
            EXPECT_EQ(read.emissionGamma, 1.5f);
        }
    }
    // Cut anywhere, the block is refused as a short stream.
    for (std::size_t cut : {std::size_t(0), emitter.size() / 2, emitter.size(), whole.size() - 1}) {
        BoothWallMaterial read;
        EXPECT_EQ(readMessage(read, whole.substr(0, cut)), "IO error") << "cut at " << cut;
    }
}

TEST(BoothWallMaterial, ClonesKeepTheEmissionAndTheAlbedoOnly)
{
    BoothWallMaterial wall;
    wall.setName(L"Wall");
    wall.emissionTexture() = ramp(4, 2, 3);
    wall.emissionOffset = {{1.0f, 2.0f}};
    wall.texelsPerMillimetre = {{2.0f, 4.0f}};
    wall.emissionGamma = 2.0f;
    wall.emissionScale = {{0.5f, 0.25f, 2.0f}};
    // Of the three wall values only the albedo is expected in the copy. The specular colour and
    // roughness are set away from 0 and 1 so that copying them would be noticed.
    wall.wallAlbedo = {{0.1f, 0.2f, 0.3f}};
    wall.wallSpecular = {{0.4f, 0.5f, 0.6f}};
    wall.wallRoughness = 0.2f;
    const std::unique_ptr<Material> made(wall.clone());
    const Material& madeRef = *made;
    ASSERT_EQ(typeid(madeRef), typeid(BoothWallMaterial));
    const auto& copy = static_cast<const BoothWallMaterial&>(*made);
    EXPECT_EQ(copy.getName(), L"Wall");
    EXPECT_EQ(copy.emissionTexture().elementCount(), wall.emissionTexture().elementCount());
    EXPECT_EQ(copy.emissionTexture().data()[5], wall.emissionTexture().data()[5]);
    EXPECT_EQ(copy.emissionOffset, wall.emissionOffset);
    EXPECT_EQ(copy.texelsPerMillimetre, wall.texelsPerMillimetre);
    EXPECT_EQ(copy.emissionGamma, wall.emissionGamma);
    EXPECT_EQ(copy.emissionScale, wall.emissionScale);
    EXPECT_EQ(copy.wallAlbedo, wall.wallAlbedo);
    EXPECT_EQ(copy.wallSpecular, (std::array<float, 3>{{0.0f, 0.0f, 0.0f}}));
    EXPECT_EQ(copy.wallRoughness, 1.0f);
    EXPECT_TRUE(copy.hasEmissionTexture);
    // The copy's GL texture is its own and listed for release.
    EXPECT_EQ(copy.glTextures.size(), 1u);
    // The set holds addresses. Had clone copied it from the source, its size would still be 1 but
    // the pointer would lead to the source's texture, so the address of the copy's own member is
    // looked up. The const_cast is needed only because the set's key is a pointer to non-const.
    EXPECT_EQ(copy.glTextures.count(const_cast<GLTexture*>(&copy.emissionGLTexture)), 1u);

    const DiffuseEmitterMaterial emitter;
    const std::unique_ptr<Material> plain(emitter.clone());
    const Material& plainRef = *plain;
    EXPECT_EQ(typeid(plainRef), typeid(DiffuseEmitterMaterial));
}

TEST(DiffuseEmitterMaterial, EvaluatesTheScaledEmissionByLambertsLaw)
{
    DiffuseEmitterMaterial emitter;
    BoothWallMaterial wall;
    // The cast gives both pointers the same type, without which the type of the list could not be
    // deduced.
    for (DiffuseEmitterMaterial* m : {&emitter, static_cast<DiffuseEmitterMaterial*>(&wall)}) {
        // Two texels in a row: 0.2 and 0.6 in every channel, a fourth channel
        // beyond the scale's three.
        m->emissionTexture().resize(2, 1, 1, 4);
        // Channels lie side by side within a texel, so the second texel starts at element 4.
        for (int c = 0; c < 4; ++c) {
            m->emissionTexture().data()[c] = 0.2f;
            m->emissionTexture().data()[4 + c] = 0.6f;
        }
        m->emissionScale = {{2.0f, 3.0f, 4.0f}};
    }
    const float view[3] = {0, 0, 1};
    // A unit vector whose z, 0.8, is the cosine to the normal; the one below it has the same slope
    // from behind the surface.
    const float light[3] = {0.6f, 0.0f, 0.8f};
    const float below[3] = {0.6f, 0.0f, -0.8f};
    // Texel k covers [k, k + 1): half way between the two, on the second,
    // and wrapped around the right edge onto the first.
    const float uv[3][2] = {{0.25f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}};
    // With two texels, u = 0.25 is position 0.5 and gives the mean of 0.2 and 0.6, which is 0.4. u
    // = 0.5 is position 1, the second texel. u = 1 is position 2, which wraps to the first.
    const float sample[3] = {0.4f, 0.6f, 0.2f};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        float value[4] = {};
        float alpha = 0.0f;
        emitter.evaluate(value, &alpha, view, light, uv[k], 0, 4);
        EXPECT_EQ(alpha, 1.0f);
        // The scale has only three entries, so the fourth channel counts with 1. For the first uv
        // and channel this gives 0.8 / pi * 0.4 * 2, about 0.204.
        const float scales[4] = {2.0f, 3.0f, 4.0f, 1.0f};
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(value[c], 0.8 / kPi * sample[k] * scales[c], 1e-6) << c;
        // The wall has the same emissionScale set, yet its answer leaves it out: about 0.102 where
        // the emitter gives 0.204. `value` still holds the emitter's result, so evaluate must
        // overwrite the buffer and not add to it.
        wall.evaluate(value, &alpha, view, light, uv[k], 0, 4);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(value[c], 0.8 / kPi * sample[k], 1e-6) << c;
    }
    // Filled with ones so that the zeros must really be written when the light is behind the
    // surface. The null pointer shows that a caller may do without the alpha.
    float value[4] = {1, 1, 1, 1};
    emitter.evaluate(value, nullptr, view, below, uv[0], 0, 4);
    EXPECT_EQ(std::vector<float>(value, value + 4), std::vector<float>(4, 0.0f));
}
