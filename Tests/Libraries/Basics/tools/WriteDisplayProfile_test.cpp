// Checks the fallback display profile that the build writes into its data
// folder against the ICC header layout (ICC.1:2010, 7.2), and with LittleCMS
// as the oracle: it opens as a version 4 display profile whose colours are
// those of LittleCMS's own sRGB profile.

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace {

std::string profilePath()
{
    // The test program runs from <build>/Tests.
    const char* binary = std::getenv("LX_BINARY_DIR");
    const std::string buildDir =
        binary ? std::string(binary) : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
    return buildDir + "/Data/Profiles/sRGB_v4_ICC_preference_displayclass.icc";
}

std::uint32_t bigEndian32(const std::string& bytes, size_t at)
{
    return (std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24)
        | (std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16)
        | (std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8)
        | std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
}

TEST(WriteDisplayProfile, BuildWritesAVersion4DisplayProfile)
{
    const std::string bytes = lxtest::readFileBytes(profilePath());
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

TEST(WriteDisplayProfile, LittleCmsReadsADisplayProfileWithSrgbColours)
{
    cmsHPROFILE file = cmsOpenProfileFromFile(profilePath().c_str(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(cmsGetDeviceClass(file), cmsSigDisplayClass);
    EXPECT_EQ(cmsGetColorSpace(file), cmsSigRgbData);
    EXPECT_GE(cmsGetProfileVersion(file), 4.0);
    EXPECT_LT(cmsGetProfileVersion(file), 5.0);

    // Through the file's profile into LittleCMS's own sRGB: every value comes
    // back within 1/255.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_NE(srgb, nullptr);
    cmsHTRANSFORM transform =
        cmsCreateTransform(file, TYPE_RGB_16, srgb, TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(transform, nullptr);
    const std::uint16_t cases[][3] = {{0, 0, 0},           {65535, 65535, 65535}, {65535, 0, 0},
                                      {0, 65535, 0},       {0, 0, 65535},         {32768, 32768, 32768},
                                      {12000, 40000, 60000}, {1000, 2000, 3000},  {50000, 30000, 10000}};
    for (const auto& in : cases) {
        std::uint16_t out[3] = {};
        cmsDoTransform(transform, in, out, 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(int(out[c]) - int(in[c])), 257) << in[0] << "," << in[1] << "," << in[2] << " channel " << c;
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(file);
}

} // namespace
