// EXR files whose header declares an attribute larger than the file: the
// reader refuses them before OpenEXR allocates what the size field says.

#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using namespace LUMERIX::utils;

// A small image whose header holds the text attribute "owner".
std::string writeImage(const lxtest::TempDir& dir)
{
    Texture<float> texture;
    texture.resize(3, 2, 1, 3);
    for (std::size_t i = 0; i < texture.elementCount(); ++i)
        texture.data()[i] = 0.25f;
    ImageHeaderInfo header;
    header.attributes["owner"].value = std::string("lab");
    const std::string path = dir.file("image.exr");
    SaveOpenEXR(lxtest::widePath(path), texture, header, 0);
    return lxtest::readFileBytes(path);
}

std::string loadError(const std::string& path)
{
    try {
        Texture<float> texture;
        LoadOpenEXR(lxtest::widePath(path), texture, nullptr);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(ExrAttributeSizes, SizesBeyondTheFileAreRefusedBeforeReading)
{
    struct Case {
        const char* name;
        std::uint32_t size;   // written over the size field of "owner"
        bool refused;
    };
    const Case cases[] = {
        {"as written", 3, false},
        {"two gigabytes", 0x7ffffff0u, true},
        {"negative", 0xfffffff0u, true},
        {"one byte past the end", 0, true},   // filled in below: the bytes after the value plus one
    };
    lxtest::TempDir dir;
    const std::string original = writeImage(dir);
    const std::string field = std::string("owner") + '\0' + "string" + '\0';
    const std::size_t at = original.find(field);
    ASSERT_NE(at, std::string::npos);
    const std::size_t sizeAt = at + field.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t size = c.size;
        if (std::string(c.name) == "one byte past the end")
            size = static_cast<std::uint32_t>(original.size() - (sizeAt + 4) + 1);
        std::string bytes = original;
        for (int i = 0; i < 4; ++i)
            bytes[sizeAt + i] = static_cast<char>((size >> (8 * i)) & 0xff);
        const std::string path = dir.file("patched.exr");
        ASSERT_TRUE(lxtest::writeFileBytes(path, bytes));
        const std::string error = loadError(path);
        if (c.refused) {
            EXPECT_EQ(error.rfind("Invalid EXR attribute size ", 0), 0u) << error;
            EXPECT_NE(error.find("'owner'"), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "no error");
        }
    }
}

// OpenEXR reads an attribute's name up to its NUL, 255 characters at most,
// whether or not the file is flagged for long names (exrheader lists a
// 40-character name of an unflagged file): the check reads it alike, so that
// it stays in step and still sees the size of what follows.
TEST(ExrAttributeSizes, LongNamesOfUnflaggedFilesAreReadAsOpenExrReadsThem)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("exrheader"), "exrheader (package openexr)");
    lxtest::TempDir dir;
    const std::string original = writeImage(dir);
    ASSERT_EQ(original[5] & 0x04, 0) << "the file is flagged for long names";
    const std::string field = std::string("owner") + '\0' + "string" + '\0';
    const std::size_t at = original.find(field);
    ASSERT_NE(at, std::string::npos);
    for (const std::size_t length : {31u, 32u, 40u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        std::string renamed = original;
        renamed.replace(at, 5, name);
        const std::string path = dir.file("renamed.exr");
        ASSERT_TRUE(lxtest::writeFileBytes(path, renamed));
        const auto listed = lxtest::runCommand("exrheader '" + path + "'");
        EXPECT_NE(listed.output.find(name + " (type string): \"lab\""), std::string::npos) << listed.output;

        // 64 MB declared: more than the file holds.
        const std::size_t sizeAt = at + name.size() + 1 + 7;
        std::string patched = renamed;
        const std::uint32_t size = 64u << 20;
        for (int i = 0; i < 4; ++i)
            patched[sizeAt + i] = static_cast<char>((size >> (8 * i)) & 0xff);
        ASSERT_TRUE(lxtest::writeFileBytes(path, patched));
        const std::string error = loadError(path);
        EXPECT_EQ(error.rfind("Invalid EXR attribute size 67108864 of '" + name + "'", 0), 0u) << error;
    }
}

} // namespace
