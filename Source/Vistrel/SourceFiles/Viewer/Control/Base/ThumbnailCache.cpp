#include <Viewer/Control/Base/ThumbnailCache.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Basics/Images/ThumbnailFile.h>

#include <LUMERIX/utils/ImageFileScreen.h>

#include <boost/filesystem/operations.hpp>

namespace Vistrel::Viewer::Control::Base {

namespace fs = boost::filesystem;
using Libraries::Basics::fromFileSystemPath;
using Libraries::Basics::toFileSystemPath;
using Libraries::Basics::Images::Bitmap;

namespace {

// A side file made by hand, turned into the row order the thumbnails are
// kept in.
ThumbnailBitmapPtr readSideFile(const fs::path& path)
{
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->load(path, LUMERIX::utils::kThumbnailPixelBudget);
    bitmap->flipVertical();
    return bitmap;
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
        return readSideFile(side);
    // Taken before rendering: a file replaced while it renders is rendered
    // again next time.
    const std::optional<Libraries::Basics::Images::ThumbnailSource> identity =
        Libraries::Basics::Images::thumbnailSourceOf(source);
    const fs::path cache = toFileSystemPath(cacheFile);
    if (identity) {
        if (ThumbnailBitmapPtr cached = Libraries::Basics::Images::readCachedThumbnail(cache, *identity)) {
            cached->flipVertical();
            return cached;
        }
    }

    ThumbnailBitmapPtr bitmap = render();
    if (!bitmap || bitmap->isEmpty())
        return nullptr;
    // Without an identity (the file could not be looked at, yet rendered)
    // nothing is kept that a later look could match.
    if (!identity)
        return bitmap;
    fs::create_directories(cache.parent_path());
    bitmap->flipVertical();
    Libraries::Basics::Images::writeCachedThumbnail(cache, *bitmap, *identity);
    bitmap->flipVertical();
    return bitmap;
}

} // namespace Vistrel::Viewer::Control::Base
