/*
 * Tests the binary blocks in which materials and scene objects store their base data, and the
 * registries that create classes from text keys. The block tests write bytes into string streams,
 * read them into other objects and compare fields, block lengths and error texts. The registry
 * tests work on shared lists, so the order of registering, creating and clearing matters: the
 * material registry is empty after its test, and code that needs it later has to register its
 * classes again.
 */
#include "StreamBytes.h"
#include "TestScene.h"

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using namespace LUMERIX::mview;
using lxtest::BoxObject;
using lxtest::LambertMaterial;

namespace {

using streamtest::readingError;

// A material base block of the given version, built field by field.
std::string materialBlock(std::uint32_t version, const LUMERIX::utils::ColorMetaData& meta)
{
    // Versions 0 and 1 share one layout, 2 adds the colour block and 3 the two texture offsets.
    // Higher numbers get the layout of version 3, which is how the refused version 5 is built.
    std::ostringstream o;
    writeU32(o, version);
    writeWideString(o, L"Red/Car");
    writeU8(o, 1);
    writeF32(o, 30.0f);
    writeF32(o, 40.0f);
    if (version >= 2)
        writeColorMetaDataBlock(o, meta);
    if (version >= 3) {
        writeF32(o, 1.5f);
        writeF32(o, -2.5f);
    }
    return o.str();
}

} // namespace

TEST(MaterialBlock, EveryVersionReads)
{
    LUMERIX::utils::ColorMetaData meta;
    meta.hasColorSpace = true;
    meta.colorSpace = LUMERIX::utils::ColorSpaceLinear::sRGB_D65();
    struct Case {
        std::uint32_t version;
        bool readsMeta;
        float offsetU;
    } cases[] = {{0, false, 0.0f}, {1, false, 0.0f}, {2, true, 0.0f}, {3, true, 1.5f}, {4, true, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        LambertMaterial m;
        // Starting from 9 shows that reading sets the offset in every case: versions 0 to 2 store
        // none and must bring it back to 0 instead of keeping the old value.
        m.textureOffset = {{9.0f, 9.0f}};
        std::istringstream in(materialBlock(c.version, meta));
        m.readBlock(in, nullptr);
        EXPECT_EQ(m.getName(), L"Red/Car");
        EXPECT_TRUE(m.isDefault);
        EXPECT_EQ(m.physicalSize[1], 40.0f);
        EXPECT_EQ(m.colorMetaData().hasColorSpace, c.readsMeta);
        EXPECT_EQ(m.textureOffset[0], c.offsetU);
        // The block has to be consumed to its last byte, because in a scene file the next part
        // follows directly.
        EXPECT_EQ(in.peek(), EOF);
    }
    LambertMaterial m;
    EXPECT_EQ(readingError(materialBlock(5, meta), [&](std::istream& in) { m.readBlock(in, nullptr); }),
              "Unsupported material version in file");
    // The version is refused before the name is taken, so the material keeps its empty name.
    EXPECT_EQ(m.getName(), L"");
    // A stream without the version is an error, not version 1.
    EXPECT_EQ(readingError("", [&](std::istream& in) { m.readBlock(in, nullptr); }), "IO error");
    // The version takes 4 bytes, the name 4 + 7, the flag 1 and the physical size 8, together 24.
    // Cutting at 30 therefore ends the stream inside the colour block.
    EXPECT_EQ(readingError(materialBlock(4, meta).substr(0, 30), [&](std::istream& in) { m.readBlock(in, nullptr); }),
              "IO error");
}

TEST(MaterialBlock, UnusableColourTablesAreAFileError)
{
    // Channel responses on descending wavelengths cannot give a camera matrix.
    LUMERIX::utils::ColorMetaData meta;
    meta.effectiveResponses.resize(2, 3);
    // The two wavelengths descend from 600 to 500, while their count matches the two resized
    // entries, so the order alone makes the table unusable.
    meta.effectiveResponses.wavelengths = {600.0f, 500.0f};
    LambertMaterial m(L"before");
    const std::string error = readingError(materialBlock(4, meta), [&](std::istream& in) { m.readBlock(in, nullptr); });
    // Finding the prefix at position 0 tests only how the message begins; the reason after the
    // colon is left open.
    EXPECT_EQ(error.rfind("Color meta data block unusable: ", 0), 0u) << error;
    EXPECT_TRUE(m.colorMetaData().effectiveResponses.empty());
}

TEST(MaterialBlock, WritesVersionFourAndReadsBack)
{
    LambertMaterial m(L"Paint: blue");
    m.isDefault = true;
    m.physicalSize = {{12.0f, 34.0f}};
    m.textureOffset = {{0.25f, 0.5f}};
    LUMERIX::utils::ColorMetaData meta;
    meta.hasColorSpace = true;
    meta.colorSpace = LUMERIX::utils::ColorSpaceLinear::sRGB_E();
    m.setColorMetaData(meta, 0);
    std::ostringstream out;
    m.writeBlock(out, nullptr);
    std::istringstream in(out.str());
    EXPECT_EQ(readU32(in), 4u);
    in.seekg(0);
    LambertMaterial back;
    back.readBlock(in, nullptr);
    EXPECT_EQ(back.getName(), L"Paint: blue");
    EXPECT_TRUE(back.isDefault);
    EXPECT_EQ(back.physicalSize, m.physicalSize);
    EXPECT_EQ(back.textureOffset, m.textureOffset);
    EXPECT_TRUE(back.colorMetaData().hasColorSpace);
    EXPECT_EQ(back.colorMetaData().colorSpace, meta.colorSpace);
    std::ostringstream again;
    back.writeBlock(again, nullptr);
    EXPECT_EQ(again.str(), out.str());
}

TEST(ObjectBlock, VersionFollowsTheScaleAndFlagsAreBytes)
{
    BoxObject o(base::Vector3f(0, 0, 0), base::Vector3f(1, 1, 1), L"Box");
    o.setPosition(base::Vector3f(1, 2, 3));
    o.setDoubleSided(true);
    std::ostringstream v1;
    o.writeBlock(v1, nullptr);
    // 4 + name (4 + 3) + 4 + 1 + 1 + 36 + 12 bytes.
    EXPECT_EQ(v1.str().size(), 4u + 7u + 4u + 1u + 1u + 36u + 12u);
    // A scale other than 1 raises the block to version 2, which has one more four-byte field.
    o.setScale(2.5f);
    std::ostringstream v2;
    o.writeBlock(v2, nullptr);
    EXPECT_EQ(v2.str().size(), v1.str().size() + 4);
    std::istringstream in2(v2.str());
    EXPECT_EQ(readU32(in2), 2u);

    BoxObject back{base::Vector3f(), base::Vector3f()};
    // The scale of 3 must not survive: a version 1 block stores no scale, so reading it has to
    // restore 1.
    back.setScale(3.0f);
    std::istringstream in1(v1.str());
    back.readBlock(in1, nullptr);
    EXPECT_EQ(back.getScale(), 1.0f);
    EXPECT_EQ(back.getName(), L"Box");
    EXPECT_TRUE(back.isDoubleSided());
    EXPECT_EQ(back.getPosition(), base::Vector3f(1, 2, 3));

    // Flag bytes other than 0 and 1 read as true.
    std::string odd = v1.str();
    odd[4 + 7 + 4] = 7;        // textureFlipped
    odd[4 + 7 + 4 + 1] = 0;    // doubleSided
    std::istringstream in3(odd);
    back.readBlock(in3, nullptr);
    EXPECT_TRUE(back.isTextureFlipped());
    EXPECT_FALSE(back.isDoubleSided());

    std::string v3 = v1.str();
    // The version is stored with its low byte first, so changing byte 0 turns version 1 into
    // version 3.
    v3[0] = 3;
    EXPECT_EQ(readingError(v3, [&](std::istream& in) { back.readBlock(in, nullptr); }),
              "Unsupported object version in file");
    // The cuts leave nothing, three of the four version bytes, one byte of the field after the
    // name (which ends at 11), and 64 of the 65 bytes.
    for (std::size_t cut : {std::size_t(0), std::size_t(3), std::size_t(12), v1.str().size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(readingError(v1.str().substr(0, cut), [&](std::istream& in) { back.readBlock(in, nullptr); }),
                  "IO error");
    }
}

namespace {
class RegisteredMaterial : public LambertMaterial {};
class DerivedMaterial : public RegisteredMaterial {};
} // namespace

TEST(ClassRegistry, KeysIgnoreCaseAndSubclassesHaveNoKey)
{
    MaterialRegistry::registerClass("Diffuse", L"Diffuse", typeid(RegisteredMaterial),
                                    [] { return static_cast<Material*>(new RegisteredMaterial()); });
    struct Case {
        const char* key;
        bool found;
    } cases[] = {{"Diffuse", true}, {"diffuse", true}, {"DIFFUSE", true}, {"Diffuse ", false}, {"Diff", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::shared_ptr<Material> m = MaterialRegistry::create(c.key);
        EXPECT_EQ(m != nullptr, c.found);
        if (m) {
            EXPECT_NE(dynamic_cast<RegisteredMaterial*>(m.get()), nullptr);
        }
    }
    EXPECT_EQ(MaterialRegistry::classKeyOf(std::make_shared<RegisteredMaterial>()), "Diffuse");
    // The key belongs to the exact registered type. A subclass gets an empty key instead of its
    // base's, since a file storing the base's key would come back as the wrong class.
    EXPECT_EQ(MaterialRegistry::classKeyOf(std::make_shared<DerivedMaterial>()), "");
    // A newer entry with the same key shadows the older one.
    MaterialRegistry::registerClass("DIFFUSE", L"Other", typeid(DerivedMaterial),
                                    [] { return static_cast<Material*>(new DerivedMaterial()); });
    EXPECT_NE(dynamic_cast<DerivedMaterial*>(MaterialRegistry::create("diffuse").get()), nullptr);
    // Registration accepts an empty creator; the failure appears when create calls it.
    MaterialRegistry::registerClass("Empty", L"Empty", typeid(LambertMaterial), nullptr);
    EXPECT_THROW(MaterialRegistry::create("empty"), std::bad_function_call);
    MaterialRegistry::clear();
    EXPECT_EQ(MaterialRegistry::create("Diffuse"), nullptr);
    EXPECT_EQ(MaterialRegistry::head(), nullptr);
}

TEST(ClassRegistry, TriangleMeshesAreRegisteredBeforeMain)
{
    const std::shared_ptr<SceneObject> o = SceneObjectRegistry::create("trimesh");
    ASSERT_NE(o, nullptr);
    EXPECT_NE(dynamic_cast<TriangleMeshObject*>(o.get()), nullptr);
    EXPECT_EQ(SceneObjectRegistry::classKeyOf(o), "TriMesh");
    // The head is the newest entry, so this also shows that no other object class was registered
    // after the triangle mesh.
    EXPECT_EQ(SceneObjectRegistry::head()->displayName, L"Triangle Mesh");
    int app = 0;
    EXPECT_EQ(initialize(&app), &app);
    EXPECT_EQ(instance(), &app);
}
