#include <Viewer/Control/Base/ThumbnailCache.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/Images/Bitmap.h>

#include <boost/filesystem/operations.hpp>

namespace Vistrel::Viewer::Control::Base {

namespace fs = boost::filesystem;
using Libraries::Basics::fromFileSystemPath;
using Libraries::Basics::toFileSystemPath;
using Libraries::Basics::Images::Bitmap;

namespace {

// A PNG turned into the row order the thumbnails are kept in.
ThumbnailBitmapPtr readThumbnail(const fs::path& path)
{
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->load(path);
    bitmap->flipVertical();
    return bitmap;
}

// A cache file older than its source file shows what the file held before
// it was replaced under the same name; it is rendered again. A date that
// cannot be read leaves the cache file in use.
bool isStale(const fs::path& cacheFile, const fs::path& source)
{
    boost::system::error_code cacheError;
    boost::system::error_code sourceError;
    const std::time_t cached = fs::last_write_time(cacheFile, cacheError);
    const std::time_t written = fs::last_write_time(source, sourceError);
    return !cacheError && !sourceError && cached < written;
}

} // namespace

std::wstring thumbnailCacheFilePath(const wchar_t* cacheFolder, const std::wstring& path)
{
    const fs::path name = toFileSystemPath(path).filename();
    return fromFileSystemPath(toFileSystemPath(Libraries::Basics::pathInDataLocation(cacheFolder)) /
                              (name.native() + ".png"));
}

std::wstring thumbnailSideFilePath(const std::wstring& path)
{
    return path + L".png";
}

ThumbnailBitmapPtr cachedThumbnail(const std::wstring& path, const std::wstring& cacheFile,
                                   const std::function<ThumbnailBitmapPtr()>& render)
{
    const fs::path source = toFileSystemPath(path);
    const fs::path side = toFileSystemPath(thumbnailSideFilePath(path));
    if (fs::exists(side))
        return readThumbnail(side);
    const fs::path cache = toFileSystemPath(cacheFile);
    if (fs::exists(cache) && !isStale(cache, source))
        return readThumbnail(cache);

    ThumbnailBitmapPtr bitmap = render();
    if (!bitmap || bitmap->isEmpty())
        return nullptr;
    fs::create_directories(cache.parent_path());
    bitmap->flipVertical();
    bitmap->save(cache);
    bitmap->flipVertical();
    return bitmap;
}

} // namespace Vistrel::Viewer::Control::Base
