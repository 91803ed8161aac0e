#include <Libraries/Basics/Images/ThumbnailFile.h>

#include <DeclaredPng.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace Libraries::Basics::Images;
namespace fs = std::filesystem;

TEST(ThumbnailFile, TheRecordIsReadInItsOneFormOnly)
{
    const ThumbnailSource source{1234, -5678901234567};
    EXPECT_EQ(formatThumbnailSource(source), "size 1234 modified -5678901234567");
    EXPECT_EQ(parseThumbnailSource(formatThumbnailSource(source)), source);
    EXPECT_EQ(parseThumbnailSource("size 18446744073709551615 modified 9223372036854775807"),
              (ThumbnailSource{18446744073709551615u, 9223372036854775807}));
    for (const char* text : {"", "size", "size  1 modified 2", "size 1 modified 2 ", "size 1 modified", "size -1 modified 2",
                             "size +1 modified 2", "size 1 modified +2", "size 18446744073709551616 modified 2",
                             "size 1 modified 9223372036854775808", "Size 1 modified 2", "size 1\nmodified 2",
                             "size 0x1 modified 2", " size 1 modified 2"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseThumbnailSource(text));
    }
}

// The record follows the file: another size, another time.
TEST(ThumbnailFile, TheSourceIsTheFilesSizeAndTime)
{
    lxtest::TempDir dir;
    const std::string file = dir.file("a.obj");
    EXPECT_FALSE(thumbnailSourceOf(file));
    EXPECT_FALSE(thumbnailSourceOf(dir.file("")));
    ASSERT_TRUE(lxtest::writeFileBytes(file, "v 0 0 0\n"));
    const auto first = thumbnailSourceOf(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 8u);
    const auto time = fs::last_write_time(file);
    fs::last_write_time(file, time - std::chrono::hours(24));
    const auto older = thumbnailSourceOf(file);
    ASSERT_TRUE(older);
    EXPECT_EQ(older->size, 8u);
    EXPECT_EQ(first->modified - older->modified, std::int64_t(24) * 3600 * 1000000000);
}

// A cache file is a thumbnail only of the file it records; anything else
// (another record, none, damage, a header beyond a thumbnail's pixels) is
// no thumbnail, and never an exception.
TEST(ThumbnailFile, ACacheFileIsUsedOnlyForTheFileItRecords)
{
    lxtest::TempDir dir;
    const std::string cache = dir.file("a.obj.png");
    const ThumbnailSource source{100, 42};
    Bitmap thumbnail;
    thumbnail.allocate(32, 16);
    thumbnail.setPixelColor(3, 2, {10, 20, 30, 255});
    writeCachedThumbnail(cache, thumbnail, source);
    const BitmapPtr read = readCachedThumbnail(cache, source);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width(), 32);
    EXPECT_EQ(read->height(), 16);
    EXPECT_EQ(read->pixelColor(3, 2).green, 20);
    EXPECT_FALSE(readCachedThumbnail(cache, ThumbnailSource{101, 42}));
    EXPECT_FALSE(readCachedThumbnail(cache, ThumbnailSource{100, 41}));

    Bitmap unrecorded;
    unrecorded.allocate(8, 8);
    unrecorded.save(cache);
    EXPECT_FALSE(readCachedThumbnail(cache, source));

    writeCachedThumbnail(cache, thumbnail, source);
    const std::string good = lxtest::readFileBytes(cache);
    for (const std::string& bytes : {std::string(), good.substr(0, good.size() / 2), good.substr(0, 40),
                                     std::string("text")}) {
        ASSERT_TRUE(lxtest::writeFileBytes(cache, bytes));
        EXPECT_FALSE(readCachedThumbnail(cache, source)) << bytes.size() << " bytes";
    }
    // 74 bytes that declare 30,000 x 30,000 pixels are refused from their
    // header: whole, the image would take 3.4 GB, and a decoder that sized it
    // would fail only then, on the missing pixels. The read holds hardly more
    // at its peak than before.
    ASSERT_TRUE(lxtest::writeFileBytes(cache, lxtest::declaredPng(30000, 30000)));
    BitmapPtr huge;
    const std::size_t peak = lxtest::peakResidentGrowth([&] { huge = readCachedThumbnail(cache, source); });
    EXPECT_FALSE(huge);
    EXPECT_LT(peak, std::size_t(100) << 20);
    EXPECT_FALSE(readCachedThumbnail(dir.file("missing.png"), source));
}

} // namespace
