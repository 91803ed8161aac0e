#pragma once
// The thumbnail files of a list pane's load controller. A file's thumbnail
// is read from the side file "<file>.png" beside it when there is one (never
// written here), else from the per-user cache file "<cache folder>/<file
// name>.png" when that was rendered from the file as it is now (its size and
// modification time, recorded in the cache file; see
// Libraries/Basics/Images/ThumbnailFile.h), else rendered and written to the
// cache file. A cache file that cannot be read, is oversized or records
// another file is rendered again and replaced, without an error. Thumbnails
// are kept bottom row first; the files hold them the right way up. Control
// thread.

#include <functional>
#include <memory>
#include <string>

namespace Libraries::Basics::Images {
class Bitmap;
}

namespace Vistrel::Viewer::Control::Base {

using ThumbnailBitmapPtr = std::shared_ptr<Libraries::Basics::Images::Bitmap>;

// The cache file of `path` in the per-user data location's `cacheFolder`
// (relative, e.g. L"Cache/Thumbnails/Objects").
std::wstring thumbnailCacheFilePath(const wchar_t* cacheFolder, const std::wstring& path);
// "<path>.png".
std::wstring thumbnailSideFilePath(const std::wstring& path);

// The thumbnail of `path` from its side file or its cache file, else made by
// `render` and saved to `cacheFile` (replacing an older file only once the
// new one is complete). An empty or missing rendering gives nullptr and
// writes nothing. Throws what reading the side file (a FilesystemException
// naming it; FileTooLarge beyond the thumbnail budget), rendering or writing
// throws; a thumbnail that was rendered but not written is then not returned.
ThumbnailBitmapPtr cachedThumbnail(const std::wstring& path, const std::wstring& cacheFile,
                                   const std::function<ThumbnailBitmapPtr()>& render);

} // namespace Vistrel::Viewer::Control::Base
