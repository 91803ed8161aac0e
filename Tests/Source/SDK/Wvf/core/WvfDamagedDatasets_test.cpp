// Datasets whose object header is damaged in the file: the link to them is
// intact, but HDF5 cannot say what it leads to. Every dataset reader answers
// as for a missing dataset instead of throwing into its caller.

#include "WvfMaterialFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace wvftest;

namespace {

// A value no other byte run of the file is likely to hold.
constexpr float kMarker = 1234.5625f;

// Writes a representation info whose "HeightMM" is the marker, then breaks
// the checksummed object header that holds the marker (a small dataset keeps
// its value inside its header): one byte after the header's signature.
std::string writeDamagedInfo(MaterialFile& f)
{
    auto* material = f.material("M");
    auto* info = add<wvf::WvfRepresentationInfoNode>(material, "com.orvex.MetaData");
    EXPECT_TRUE(writeScalarFloat(info, "HeightMM", kMarker));
    EXPECT_TRUE(writeScalarFloat(info, "WidthMM", 3.0f));
    f.file.reset();

    std::string bytes = lxtest::readFileBytes(f.path);
    char marker[sizeof kMarker];
    std::memcpy(marker, &kMarker, sizeof kMarker);
    const std::size_t at = bytes.find(std::string(marker, sizeof marker));
    const std::size_t header = bytes.rfind("OHDR", at);
    EXPECT_NE(at, std::string::npos);
    EXPECT_NE(header, std::string::npos);
    if (at == std::string::npos || header == std::string::npos)
        return std::string();
    bytes[header + 6] = static_cast<char>(bytes[header + 6] ^ 0x5a);
    EXPECT_TRUE(lxtest::writeFileBytes(f.path, bytes));
    return bytes;
}

// A lazy file (as the viewer opens files) reaches the damaged dataset only
// when a reader asks for it; an eager open lists every link at once.
TEST(WvfDamagedDatasets, ReadersAnswerAsForAMissingDataset)
{
    {
        MaterialFile f;
        ASSERT_FALSE(writeDamagedInfo(f).empty());
        f.reopen(true, true);
        auto* info = dynamic_cast<wvf::WvfRepresentationInfoNode*>(
            f.file->findNode("/com.orvex.Materials/M/com.orvex.MetaData"));
        ASSERT_NE(info, nullptr);

        EXPECT_FLOAT_EQ(info->heightMMOr(-1.0f), -1.0f);
        EXPECT_FALSE(info->hasDataset("HeightMM"));
        EXPECT_EQ(info->datasetRank("HeightMM"), 0);
        EXPECT_EQ(info->datasetElementCount("HeightMM"), 0u);
        float value = 0.0f;
        EXPECT_FALSE(info->readFloatArray("HeightMM", &value, 1));
        wvf::WvfString text;
        EXPECT_FALSE(info->readString("HeightMM", text));
        // The intact neighbour still reads.
        EXPECT_FLOAT_EQ(info->widthMMOr(-1.0f), 3.0f);
    }
}

} // namespace
