// The Lambertian material without a GL context: its reflectance against
// Lambert's law, the physical size its resolution gives, the albedo mean, the
// scene-file block in all three versions, cloning and its registry key.
#include "StreamBytes.h"

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <base/MathConstants.h>

using namespace LUMERIX::mview;
// The engine namespace opened above has a Texture of its own that bundles byte, half and float
// images; this alias names the single-type texture of LUMERIX::utils without clashing with it.
template <typename T>
using Image = LUMERIX::utils::Texture<T>;

namespace {

using base::kPi;

// Counts the three callbacks apart, so a test sees which one a setter fired, and from an unchanged
// count that it fired none. Materials hold it by plain pointer in their listeners list.
struct CountingListener : MaterialListener {
    int changed = 0, renamed = 0, sized = 0;
    void materialChanged(Material&) override { ++changed; }
    void materialRenamed(Material&, const std::wstring&) override { ++renamed; }
    void materialSizeChanged(Material&) override { ++sized; }
};

// A one-channel albedo of w x 1 texels with the given values.
void setRow(DiffuseMaterial& material, const std::vector<float>& values)
{
    Image<half> image;
    image.resize(values.size(), 1, 1, 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        image.data()[i] = half(values[i]);
    material.albedo() = image;
    // The image was replaced through the reference albedo() returns, which tells the material
    // nothing, so the size derived from the texel counts has to be recomputed here.
    material.updatePhysicalSize();
}

using streamtest::blockOf;

// The base block of `material` followed by hand-made diffuse block bytes.
std::string baseBlockThen(const DiffuseMaterial& material, const std::string& tail)
{
    // The qualified call bypasses virtual dispatch: the base class part is written alone, and the
    // tail then stands where the diffuse part would follow. Tests use this to build blocks of
    // older or invalid versions.
    std::ostringstream out(std::ios::binary);
    material.Material::writeBlock(out, nullptr);
    return out.str() + tail;
}

// A ramp in which texel i holds 0.25 * i, so a value tells which texel it came from: 1.25 is texel
// 5 of a 3 x 2 map. Multiples of 0.25 this small are exact in half precision, which lets the tests
// compare with EXPECT_EQ.
Image<half> heights(std::size_t w, std::size_t h)
{
    Image<half> image;
    image.resize(w, h, 1, 1);
    for (std::size_t i = 0; i < w * h; ++i)
        image.data()[i] = half(0.25f * float(i));
    return image;
}

} // namespace

TEST(DiffuseMaterial, NewMaterialReflectsHalfOfLambert)
{
    DiffuseMaterial material;
    // One texel at the default resolution of 30 gives 1 / 30 along both axes.
    EXPECT_FLOAT_EQ(material.getPhysicalSize()[0], 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(material.getPhysicalSize()[1], 1.0f / 30.0f);
    EXPECT_EQ(material.colorMetaData().description, "sRGB,E");
    EXPECT_FALSE(material.hasDisplacementMap());
    EXPECT_EQ(material.glTextures.size(), 2u);
    struct Case {
        float light[3];
        float uv[2];
    };
    // The new albedo is uniform, so texture coordinates far outside 0 to 1 must not matter. The
    // light with z = 0.8 expects 0.5 * 0.8 / pi, about 0.127; the one with z = 0 grazes the
    // surface and gives 0, as does the one below it.
    const Case cases[] = {{{0, 0, 1}, {0, 0}},         {{0.6f, 0, 0.8f}, {0.3f, 0.9f}}, {{0, 1, 0}, {5.5f, -2}},
                          {{0, 0.1f, -0.1f}, {0, 0}}, {{0.8f, 0, 0.6f}, {-0.25f, 7.75f}}};
    const float view[3] = {0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light[2]);
        // Reflectance cannot be negative, so a channel that evaluate leaves unwritten keeps its -1
        // and fails the comparison.
        float value[3] = {-1, -1, -1};
        float alpha = -1;
        material.evaluate(value, &alpha, view, c.light, c.uv, 0, 3);
        // Lambert: albedo / pi times the cosine, nothing from below.
        const double expected = c.light[2] < 0 ? 0.0 : 0.5 * c.light[2] / kPi;
        for (float v : value)
            EXPECT_NEAR(v, expected, 1e-6);
        EXPECT_EQ(alpha, 1.0f);
    }
}

TEST(DiffuseMaterial, EvaluationSamplesTheAlbedoBilinearlyAndWraps)
{
    DiffuseMaterial material;
    setRow(material, {0.0f, 1.0f, 0.5f, 0.25f});
    struct Case {
        float u;
        float expected;   // the texel blend at x = 4u, wrapping
    };
    // Texel values sit at whole x, without a half-texel shift. u = 0.125 gives x = 0.5, midway
    // between 0 and 1. u = 0.875 gives x = 3.5, midway between the last texel (0.25) and the first
    // (0), hence 0.125. u = -0.0625 wraps to x = 3.75: a quarter of 0.25 plus three quarters of 0.
    const Case cases[] = {{0.0f, 0.0f},  {0.25f, 1.0f},    {0.125f, 0.5f}, {0.5f, 0.5f},
                          {0.875f, 0.125f}, {1.25f, 1.0f}, {-0.25f, 0.25f}, {-0.0625f, 0.0625f}};
    const float view[3] = {0, 0, 1};
    const float light[3] = {0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        const float uv[2] = {c.u, 0.0f};
        float value = -1;
        // The light stands straight above, so the cosine is 1 and the result is albedo / pi. Alpha
        // is optional: a null pointer is accepted for it.
        material.evaluate(&value, nullptr, view, light, uv, 0, 1);
        EXPECT_NEAR(value, c.expected / kPi, 1e-6);
    }
}

TEST(DiffuseMaterial, ResolutionFixesThePhysicalSizeAndNotifiesOnChange)
{
    DiffuseMaterial material;
    CountingListener listener;
    material.listeners.push_back(&listener);
    // These are the values a new material already has, so no size notification may follow.
    material.setResolution(30.0f, 30.0f);
    EXPECT_EQ(listener.sized, 0);

    Image<half> image;
    image.resize(300, 300, 1, 3);
    material.albedo() = image;
    // The size is texels divided by resolution, axis by axis: 300 / 15 = 20 and 300 / 30 = 10.
    // Both axes are covered by a single notification.
    material.setResolution(15.0f, 30.0f);
    EXPECT_EQ(listener.sized, 1);
    EXPECT_FLOAT_EQ(material.getPhysicalSize()[0], 20.0f);
    EXPECT_FLOAT_EQ(material.getPhysicalSize()[1], 10.0f);
    material.setResolution(15.0f, 30.0f);
    EXPECT_EQ(listener.sized, 1);
    // NaN never equals the stored value.
    material.setResolution(std::numeric_limits<float>::quiet_NaN(), 30.0f);
    material.setResolution(std::numeric_limits<float>::quiet_NaN(), 30.0f);
    // One count from the change to 15 x 30 and one from each of the two NaN calls.
    EXPECT_EQ(listener.sized, 3);

    material.setAlbedo(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(listener.changed, 1);
    // Setting a colour puts one texel in place of the 300 x 300 image, so this axis is back at 1 /
    // 30. The other axis still has the NaN resolution and cannot be compared.
    EXPECT_FLOAT_EQ(material.getPhysicalSize()[1], 1.0f / 30.0f);
    material.setName(L"renamed");
    // Repeating the current name is no change and must not notify again.
    material.setName(L"renamed");
    EXPECT_EQ(listener.renamed, 1);
}

TEST(DiffuseMaterial, AlbedoIsTheMeanPerChannel)
{
    DiffuseMaterial material;
    setRow(material, {0.0f, 1.0f});
    ASSERT_EQ(material.getAlbedo().size(), 1u);
    EXPECT_FLOAT_EQ(material.getAlbedo()[0], 0.5f);

    material.setAlbedo(0.25f, 0.5f, 2.0f);
    // All three values are exact in half precision, so the vectors can be compared for equality.
    // The 2.0 shows that albedos above 1 are not clamped.
    EXPECT_EQ(material.getAlbedo(), (std::vector<float>{0.25f, 0.5f, 2.0f}));
    // An empty list is valid input and leaves an albedo without channels, whose mean is an empty
    // vector.
    material.setAlbedoValues({});
    EXPECT_TRUE(material.getAlbedo().empty());
}

TEST(DiffuseMaterial, ByteTexturesGiveAlbedosFromZeroToOne)
{
    for (const int byte : {0, 51, 128, 255}) {
        SCOPED_TRACE(byte);
        LUMERIX::mview::Texture image;
        image.byteImage().resize(2, 2, 1, 3);
        for (std::size_t i = 0; i < image.byteImage().elementCount(); ++i)
            image.byteImage().data()[i] = static_cast<unsigned char>(byte);
        DiffuseMaterial material;
        material.setAlbedoTexture(image, 0, 0);
        // Half precision holds 11 significant bits.
        for (float v : material.getAlbedo())
            EXPECT_NEAR(v, byte / 255.0, 1e-3);
        // Two texels at the default resolution of 30; setting the texture updates the size by
        // itself, unlike writing through albedo().
        EXPECT_FLOAT_EQ(material.getPhysicalSize()[0], 2.0f / 30.0f);
    }
}

TEST(DiffuseMaterial, BlocksOfEveryVersionRoundTrip)
{
    DiffuseMaterial original;
    original.setName(L"Grey");
    setRow(original, {0.0f, 0.5f, 1.0f});
    original.displacement() = heights(3, 2);
    original.setResolution(12.0f, 6.0f);

    // Version 3, as written.
    {
        DiffuseMaterial read;
        std::istringstream in(blockOf(original), std::ios::binary);
        read.readBlock(in, nullptr);
        // The reader must use up exactly the bytes the writer produced; a byte left over would
        // shift whatever is read next from the same stream.
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
        EXPECT_EQ(read.getName(), L"Grey");
        EXPECT_EQ(read.albedo().width(), 3u);
        EXPECT_EQ(float(read.albedo().data()[1]), 0.5f);
        EXPECT_EQ(read.resolution, original.resolution);
        EXPECT_TRUE(read.hasDisplacementMap());
        EXPECT_EQ(float(read.displacement().data()[5]), 1.25f);
        EXPECT_TRUE(read.albedoDirty);
        EXPECT_TRUE(read.displacementDirty);
        // Derived from what was read: 3 texels / 12 and 1 texel / 6.
        EXPECT_FLOAT_EQ(read.getPhysicalSize()[0], 3.0f / 12.0f);
        EXPECT_FLOAT_EQ(read.getPhysicalSize()[1], 1.0f / 6.0f);
    }

    // Version 2: no displacement, whatever the material had.
    std::ostringstream v2(std::ios::binary);
    // The field order is part of the format: version, albedo texture, a 64-bit zero, then the two
    // resolution values. With 3 x 1 texels, 3.0 and 1.5 give sizes 1 and 1 / 1.5.
    writeU32(v2, 2);
    writeTextureBlock(v2, original.albedo());
    writeU64(v2, 0);
    writeF32(v2, 3.0f);
    writeF32(v2, 1.5f);
    {
        DiffuseMaterial read;
        // The map is filled beforehand so that its absence after reading proves the reader cleared
        // it. On an untouched material the check would pass without any clearing.
        read.displacement() = heights(2, 2);
        std::istringstream in(baseBlockThen(original, v2.str()), std::ios::binary);
        read.readBlock(in, nullptr);
        EXPECT_FALSE(read.hasDisplacementMap());
        EXPECT_FALSE(read.displacementDirty);
        EXPECT_EQ(read.albedo().width(), 3u);
        EXPECT_FLOAT_EQ(read.getPhysicalSize()[0], 1.0f);
        EXPECT_FLOAT_EQ(read.getPhysicalSize()[1], 1.0f / 1.5f);
    }

    // Version 3 with an empty displacement block.
    {
        // A new material has no displacement map, so the current writer itself produces the empty
        // block.
        DiffuseMaterial flat;
        std::istringstream in(blockOf(flat), std::ios::binary);
        DiffuseMaterial read;
        read.displacement() = heights(2, 2);
        read.readBlock(in, nullptr);
        EXPECT_FALSE(read.hasDisplacementMap());
    }

    // Version 1: albedo values, colour space back to "sRGB,E".
    std::ostringstream v1(std::ios::binary);
    // The oldest layout is the version, a channel count and that many floats, with no resolution
    // and no texture.
    writeU32(v1, 1);
    writeU32(v1, 3);
    for (float v : {0.2f, 0.4f, 0.6f})
        writeF32(v1, v);
    {
        DiffuseMaterial read;
        read.displacement() = heights(2, 2);
        std::istringstream in(baseBlockThen(original, v1.str()), std::ios::binary);
        read.readBlock(in, nullptr);
        EXPECT_FALSE(read.hasDisplacementMap());
        const std::vector<float> albedo = read.getAlbedo();
        ASSERT_EQ(albedo.size(), 3u);
        // 0.4 has no exact half representation, so the mean is compared with a tolerance.
        EXPECT_NEAR(albedo[1], 0.4f, 1e-3);
        EXPECT_EQ(read.colorMetaData().description, "sRGB,E");
        EXPECT_EQ(read.getName(), L"Grey");
    }
}

TEST(DiffuseMaterial, DamagedBlocksAreRefused)
{
    DiffuseMaterial original;
    const std::string good = blockOf(original);
    std::ostringstream newer(std::ios::binary);
    // One above the newest version the reader knows, which is 3.
    writeU32(newer, 4);
    std::ostringstream hugeCount(std::ios::binary);
    writeU32(hugeCount, 1);
    // The count announces over four billion floats and none follow. The reader has to end in its
    // IO error; a std::bad_alloc from reserving that much is no runtime_error and would escape the
    // catch below.
    writeU32(hugeCount, 0xFFFFFFFFu);
    struct Case {
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {baseBlockThen(original, newer.str()), "Unsupported diffuse material version in file"},
        {good.substr(0, good.size() - 3), "IO error"},
        {baseBlockThen(original, hugeCount.str()), "IO error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DiffuseMaterial read;
        std::istringstream in(c.bytes, std::ios::binary);
        try {
            read.readBlock(in, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(DiffuseMaterial, CloneKeepsTheDisplacementMap)
{
    DiffuseMaterial original;
    setRow(original, {0.0f, 1.0f});
    original.displacement() = heights(4, 4);
    original.setResolution(10.0f, 20.0f);
    original.brdfSHCoefficients = {{1.0f}, {2.0f}, {3.0f}};
    // Cleared on the original so that the true found on the copy must have been set by clone() and
    // not copied.
    original.albedoDirty = false;
    original.tweakColor = {0.5f, 1.0f, 1.5f};
    // clone() returns a raw pointer that the caller owns.
    std::unique_ptr<Material> copy(original.clone());
    auto* diffuse = dynamic_cast<DiffuseMaterial*>(copy.get());
    ASSERT_NE(diffuse, nullptr);
    EXPECT_TRUE(diffuse->hasDisplacementMap());
    EXPECT_EQ(diffuse->displacement().width(), 4u);
    EXPECT_EQ(float(diffuse->displacement().data()[15]), 3.75f);
    EXPECT_TRUE(diffuse->albedoDirty);
    EXPECT_TRUE(diffuse->displacementDirty);
    EXPECT_EQ(diffuse->resolution, original.resolution);
    EXPECT_EQ(diffuse->brdfSHCoefficients, original.brdfSHCoefficients);
    EXPECT_EQ(diffuse->getPhysicalSize(), original.getPhysicalSize());
    EXPECT_EQ(diffuse->tweakColor, original.tweakColor);
    // The copy's GL textures are its own and listed for release.
    EXPECT_EQ(diffuse->glTextures.count(&diffuse->albedoTexture), 1u);
    EXPECT_EQ(diffuse->glTextures.count(&diffuse->displacementTexture), 1u);
    // The set holds addresses of texture members. A memberwise copy would carry over the
    // original's two addresses as well; a size of 2, with both own members found above, rules that
    // out.
    EXPECT_EQ(diffuse->glTextures.size(), 2u);
}

TEST(DiffuseMaterial, RegisteredUnderItsKeyAtStartUp)
{
    // The registry is global to the process, so it is emptied before the test, to see what
    // initialize registers, and again at the end, to leave nothing for later tests.
    MaterialRegistry::clear();
    int application = 0;
    EXPECT_EQ(initialize(&application), &application);
    // Lookup ignores case, yet classKeyOf reports the spelling used at registration.
    for (const char* key : {"Diffuse", "diffuse", "DIFFUSE"}) {
        SCOPED_TRACE(key);
        const std::shared_ptr<Material> made = MaterialRegistry::create(key);
        ASSERT_NE(dynamic_cast<DiffuseMaterial*>(made.get()), nullptr);
        EXPECT_EQ(MaterialRegistry::classKeyOf(made), "Diffuse");
    }
    // Keys are not trimmed: a trailing blank makes an unknown key, and an unknown key gives null.
    EXPECT_EQ(MaterialRegistry::create("Diffuse "), nullptr);
    // Entries form a linked list that ends in null, so an absent key leaves entry null; the
    // assertion after the loop guards the access to displayName.
    const MaterialRegistry::ClassEntry* entry = MaterialRegistry::head();
    while (entry && entry->key != "Diffuse")
        entry = entry->next;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->displayName, L"Diffuse");
    MaterialRegistry::clear();
}
