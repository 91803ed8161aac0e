#include <Viewer/Control/Environments/LoadEnvironmentsController.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/mview/utils/Texture.h>

#include <boost/filesystem/operations.hpp>

#include <regex>

namespace Vistrel::Viewer::Control::Environments {

namespace fs = boost::filesystem;
using Libraries::Basics::fromFileSystemPath;
using Libraries::Basics::toFileSystemPath;
using Libraries::Basics::Exceptions::FileFormatException;
using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Basics::Exceptions::FilesystemExceptionCode;
using Libraries::Basics::Images::Bitmap;
using BitmapPtr = LoadEnvironmentsController::BitmapPtr;

namespace {

const wchar_t* const kCacheFolder = L"Cache/Thumbnails/Environments";

// A PNG turned into the row order the thumbnails are kept in.
BitmapPtr readThumbnail(const fs::path& path)
{
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->load(path);
    bitmap->flipVertical();
    return bitmap;
}

// A cache file older than its map shows what the map held before it was
// replaced under the same name; it is rendered again. A date that cannot be
// read leaves the cache file in use.
bool isStale(const fs::path& cacheFile, const fs::path& map)
{
    boost::system::error_code cacheError;
    boost::system::error_code mapError;
    const std::time_t cached = fs::last_write_time(cacheFile, cacheError);
    const std::time_t written = fs::last_write_time(map, mapError);
    return !cacheError && !mapError && cached < written;
}

} // namespace

LoadEnvironmentsController::LoadEnvironmentsController(std::wstring folder, std::shared_ptr<Signals> signals,
                                                       Clock clock, ThumbnailRenderer renderer)
    : ListLoadController(std::move(folder), std::move(signals), std::move(clock)), m_renderer(std::move(renderer))
{
    if (!m_renderer)
        m_renderer = &Libraries::Scenes::renderEnvironmentThumbnail;
}

LoadEnvironmentsController::~LoadEnvironmentsController() = default;

std::wstring LoadEnvironmentsController::cacheFilePath(const std::wstring& mapPath)
{
    const fs::path name = toFileSystemPath(mapPath).filename();
    return fromFileSystemPath(toFileSystemPath(Libraries::Basics::pathInDataLocation(kCacheFolder)) /
                              (name.native() + ".png"));
}

std::wstring LoadEnvironmentsController::sideFilePath(const std::wstring& mapPath)
{
    return mapPath + L".png";
}

bool LoadEnvironmentsController::takesFileName(const std::wstring& name) const
{
    // The whole name must match: "a.exr.bak" is not taken, while a name that
    // merely ends in the letters ("studiohdr") is.
    static const std::wregex pattern(L".*(exr|hdr)$", std::regex::ECMAScript | std::regex::icase);
    return std::regex_match(name, pattern);
}

void LoadEnvironmentsController::loadFile(const std::wstring& path, bool expandAll)
{
    // expandAll is set only when the path given to the load was a file
    // itself: the environments pane loads folders only.
    if (expandAll)
        return;
    reportProgress(path);
    try {
        if (fs::exists(toFileSystemPath(path))) {
            if (EnvironmentDescriptorPtr descriptor = createDescriptor(path))
                addDescriptor(std::move(descriptor));
        } else {
            reportError(FilesystemException(FilesystemExceptionCode::FileNotFound, path));
        }
    } catch (const std::exception& e) {
        reportError(e);
    }
}

EnvironmentDescriptorPtr LoadEnvironmentsController::createDescriptor(const std::wstring& path)
{
    if (isAborted())
        return nullptr;
    try {
        auto descriptor = std::make_shared<EnvironmentDescriptor>();
        descriptor->name = fromFileSystemPath(toFileSystemPath(path).stem());
        descriptor->path = path;
        descriptor->thumbnail = createThumbnail(path);
        descriptor->pointLight = false;
        return descriptor;
    } catch (const std::exception& e) {
        reportError(e);
        return nullptr;
    }
}

BitmapPtr LoadEnvironmentsController::createThumbnail(const std::wstring& path)
{
    if (isAborted())
        return nullptr;
    try {
        const fs::path map = toFileSystemPath(path);
        const fs::path side = toFileSystemPath(sideFilePath(path));
        if (fs::exists(side))
            return readThumbnail(side);
        const fs::path cache = toFileSystemPath(cacheFilePath(path));
        if (fs::exists(cache) && !isStale(cache, map))
            return readThumbnail(cache);

        BitmapPtr bitmap = m_renderer(loadEnvironmentTexture(path), kThumbnailWidth, kThumbnailHeight);
        if (!bitmap || bitmap->isEmpty())
            return nullptr;
        fs::create_directories(cache.parent_path());
        // The file holds the image the right way up; Bitmap::save replaces an
        // older file only once the new one is complete.
        bitmap->flipVertical();
        bitmap->save(cache);
        bitmap->flipVertical();
        return bitmap;
    } catch (const std::exception& e) {
        // A thumbnail that was rendered but not written is not kept.
        reportError(e);
        return nullptr;
    }
}

std::shared_ptr<LUMERIX::mview::Texture> LoadEnvironmentsController::loadEnvironmentTexture(const std::wstring& path)
{
    auto texture = std::make_shared<LUMERIX::mview::Texture>();
    texture->load(path, true);
    std::size_t channels = 0;
    if (texture->byteImage.elementCount() > 0)
        channels = texture->byteImage.channels();
    else if (texture->halfImage.elementCount() > 0)
        channels = texture->halfImage.channels();
    else if (texture->floatImage.elementCount() > 0)
        channels = texture->floatImage.channels();
    const bool floating = texture->floatImage.elementCount() > 0 || texture->halfImage.elementCount() > 0;
    if (!floating || channels > 4)
        throw FileFormatException(path, std::wstring());
    if (channels < 3)
        texture->setChannelCount(3);
    return texture;
}

} // namespace Vistrel::Viewer::Control::Environments
