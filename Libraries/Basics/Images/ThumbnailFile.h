#pragma once
// The program's cached thumbnail files: a PNG of the thumbnail that records,
// in a text chunk (iTXt), what the file it shows was when it was rendered (its size
// and modification time). A cache file is used only while that record matches
// the file as it is now, so a file replaced under the same name renders
// again, also when the replacement is older or has the same size. Whatever
// cannot be read, lacks the record, holds another, or declares more pixels
// than a thumbnail (LUMERIX::utils::kThumbnailPixelBudget) is no thumbnail:
// the caller renders again and replaces it.

#include <Libraries/Basics/Images/Bitmap.h>

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace Libraries::Basics::Images {

// What identifies the content of a file for its thumbnail.
struct ThumbnailSource {
    std::uint64_t size = 0;
    std::int64_t modified = 0;   // nanoseconds of the file system's clock

    bool operator==(const ThumbnailSource& other) const noexcept
    {
        return size == other.size && modified == other.modified;
    }
    bool operator!=(const ThumbnailSource& other) const noexcept { return !(*this == other); }
};

// The PNG text chunk's keyword of the record.
inline constexpr const char* kThumbnailSourceKey = "Thumbnail source";

// The record of the regular file at `file` now; nothing when it cannot be
// read (gone, not a regular file).
std::optional<ThumbnailSource> thumbnailSourceOf(const boost::filesystem::path& file) noexcept;

// "size <bytes> modified <nanoseconds>", and back; parsing takes exactly that
// form (decimal digits, the time with an optional '-') and nothing else.
std::string formatThumbnailSource(const ThumbnailSource& source);
std::optional<ThumbnailSource> parseThumbnailSource(const std::string& text) noexcept;

// The thumbnail in `cacheFile` (row order as in the file) when it is one of
// `source`; nullptr otherwise. Never throws but std::bad_alloc.
BitmapPtr readCachedThumbnail(const boost::filesystem::path& cacheFile, const ThumbnailSource& source);

// Writes `thumbnail` with the record of `source` to `cacheFile`, replacing an
// older file only once the new one is complete. Throws as Bitmap::save.
void writeCachedThumbnail(const boost::filesystem::path& cacheFile, Bitmap& thumbnail,
                          const ThumbnailSource& source);

} // namespace Libraries::Basics::Images
