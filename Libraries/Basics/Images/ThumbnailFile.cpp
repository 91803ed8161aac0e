/*
 * Keeps thumbnails in cache files that record the state of the source they were drawn from.
 * thumbnailSourceOf() takes size and modification time, writeCachedThumbnail() stores them as text
 * in the image, and readCachedThumbnail() returns a cached image when that text matches the state
 * passed in. The state should be taken before the source is read for drawing; taken later, it
 * could describe a newer file than the picture shows.
 */
#include "ThumbnailFile.h"

#include <LUMERIX/utils/ImageFileScreen.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <new>
#include <system_error>

namespace Libraries::Basics::Images {

namespace {

// One decimal number at `text[at]`, optionally negative; advances `at`.
template <typename T>
bool number(const std::string& text, std::size_t& at, T& value)
{
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    // from_chars takes a '-' for signed types only; a '+' never.
    if (begin == end || *begin == '+')
        return false;
    // A value that does not fit T is refused as well, so a size of 99999999999999999999 does not
    // parse.
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr == begin)
        return false;
    at += static_cast<std::size_t>(result.ptr - begin);
    return true;
}

bool word(const std::string& text, std::size_t& at, const char* expected)
{
    const std::string w(expected);
    // compare() throws when the position lies beyond the end; it cannot here, as the position
    // advances only over characters already matched.
    if (text.compare(at, w.size(), w) != 0)
        return false;
    at += w.size();
    return true;
}

} // namespace

std::optional<ThumbnailSource> thumbnailSourceOf(const boost::filesystem::path& file) noexcept
{
    namespace sfs = std::filesystem;
    std::error_code error;
    const sfs::path path(file.native());
    if (!sfs::is_regular_file(path, error) || error)
        return std::nullopt;
    const std::uintmax_t size = sfs::file_size(path, error);
    if (error)
        return std::nullopt;
    const sfs::file_time_type time = sfs::last_write_time(path, error);
    if (error)
        return std::nullopt;
    ThumbnailSource source;
    source.size = static_cast<std::uint64_t>(size);
    // The file clock's epoch depends on the standard library and may lie after the file's time, so
    // the count can be negative. It serves for comparison, not as a date.
    source.modified = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
    return source;
}

std::string formatThumbnailSource(const ThumbnailSource& source)
{
    return "size " + std::to_string(source.size) + " modified " + std::to_string(source.modified);
}

std::optional<ThumbnailSource> parseThumbnailSource(const std::string& text) noexcept
{
    ThumbnailSource source;
    std::size_t at = 0;
    // In "size 1200 modified -5" the position moves to 5, 9, 19 and 21, the end of the text.
    // Anything left over is refused.
    if (!word(text, at, "size ") || !number(text, at, source.size) || !word(text, at, " modified ") ||
        !number(text, at, source.modified) || at != text.size())
        return std::nullopt;
    return source;
}

BitmapPtr readCachedThumbnail(const boost::filesystem::path& cacheFile, const ThumbnailSource& source)
{
    auto bitmap = std::make_shared<Bitmap>();
    try {
        bitmap->load(cacheFile, LUMERIX::utils::kThumbnailPixelBudget);
    } catch (const std::bad_alloc&) {
        // Lack of memory says nothing about the cache file, so it is passed on rather than
        // reported as an unusable thumbnail.
        throw;
    } catch (const std::exception&) {
        // Damaged, cut short, oversized or no image at all.
        return nullptr;
    }
    const std::optional<ThumbnailSource> recorded = parseThumbnailSource(bitmap->text(kThumbnailSourceKey));
    if (!recorded || *recorded != source || bitmap->width() <= 0 || bitmap->height() <= 0)
        return nullptr;
    return bitmap;
}

void writeCachedThumbnail(const boost::filesystem::path& cacheFile, Bitmap& thumbnail, const ThumbnailSource& source)
{
    // The text is set on the caller's bitmap, and before saving, so that the file contains it.
    thumbnail.setText(kThumbnailSourceKey, formatThumbnailSource(source));
    thumbnail.save(cacheFile);
}

} // namespace Libraries::Basics::Images
