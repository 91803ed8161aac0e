// Checks the fallback display profile that the build writes into its data
// folder against the ICC header layout (ICC.1:2010, 7.2).

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {

std::uint32_t bigEndian32(const std::string& bytes, size_t at)
{
    return (std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24)
        | (std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16)
        | (std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8)
        | std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
}

TEST(WriteDisplayProfile, BuildWritesAVersion4DisplayProfile)
{
    // The test program runs from <build>/Tests.
    const char* binary = std::getenv("LX_BINARY_DIR");
    const std::string buildDir =
        binary ? std::string(binary) : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
    const std::string bytes =
        lxtest::readFileBytes(buildDir + "/Data/Profiles/sRGB_v4_ICC_preference_displayclass.icc");
    ASSERT_GE(bytes.size(), 132u);
    EXPECT_EQ(bigEndian32(bytes, 0), bytes.size());              // profile size
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 4u);         // major version
    EXPECT_EQ(bytes.substr(12, 4), "mntr");                      // display device class
    EXPECT_EQ(bytes.substr(16, 4), "RGB ");                      // data colour space
    EXPECT_EQ(bytes.substr(20, 4), "XYZ ");                      // connection space
    EXPECT_EQ(bytes.substr(36, 4), "acsp");                      // file signature
    const std::uint32_t tags = bigEndian32(bytes, 128);
    ASSERT_LE(132 + tags * 12, bytes.size());
    bool hasRedColorant = false;
    for (std::uint32_t i = 0; i < tags; ++i)
        hasRedColorant |= bytes.substr(132 + i * 12, 4) == "rXYZ";
    EXPECT_TRUE(hasRedColorant);
}

} // namespace
