#include <Viewer/Control/Objects/LoadObjectsController.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>
#include <Libraries/ViewerLibrary/Control/Controllers/ObjectFileErrors.h>
#include <Viewer/Control/Base/StartGate.h>
#include <Viewer/Control/Base/ThumbnailCache.h>

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <cwctype>
#include <new>

namespace Vistrel::Viewer::Control::Objects {

using Libraries::Basics::fromFileSystemPath;
using Libraries::Basics::toFileSystemPath;
using Libraries::Basics::Exceptions::FileFormatException;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr;
using BitmapPtr = LoadObjectsController::BitmapPtr;

namespace {

const wchar_t* const kCacheFolder = L"Cache/Thumbnails/Objects";

// The last dot of the file name and what follows it, compared with ".obj"
// after upper-casing both.
bool hasObjExtension(const std::wstring& path)
{
    const std::wstring name = fromFileSystemPath(toFileSystemPath(path).filename());
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return false;
    const std::wstring extension = name.substr(dot);
    const std::wstring expected = L".OBJ";
    if (extension.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (static_cast<wchar_t>(std::towupper(static_cast<wint_t>(extension[i]))) != expected[i])
            return false;
    return true;
}

} // namespace

LoadObjectsController::LoadObjectsController(std::wstring folder, std::shared_ptr<Signals> listSignals, Clock clock,
                                             ThumbnailRenderer renderer, std::shared_ptr<Base::StartGate> thumbnailGate)
    // The whole name must match: "a.obj.bak" is not taken, while a name that
    // merely ends in the letters ("robj") is, and is refused as no OBJ file.
    : FolderLoadController(std::move(folder), std::move(listSignals), std::move(clock), L".*obj$"),
      m_renderer(std::move(renderer)), m_thumbnailGate(std::move(thumbnailGate))
{
    // A stop ends the wait for the render's turn (another list's thumbnail
    // may hold it for longer than the stop waits for this thread).
    if (!m_renderer)
        m_renderer = [this](const std::shared_ptr<LUMERIX::mview::SceneObject>& object) {
            return Libraries::Scenes::renderObjectThumbnail(object, progressListener());
        };
}

LoadObjectsController::~LoadObjectsController() = default;

void LoadObjectsController::abort()
{
    FolderLoadController::abort();
    if (m_thumbnailGate)
        m_thumbnailGate->wake();
}

void LoadObjectsController::stop()
{
    FolderLoadController::stop();
    if (m_thumbnailGate)
        m_thumbnailGate->wake();
}

std::wstring LoadObjectsController::cacheFilePath(const std::wstring& objectPath)
{
    return Base::thumbnailCacheFilePath(kCacheFolder, objectPath);
}

SceneObjectDescriptorPtr LoadObjectsController::createDescriptor(const std::wstring& path)
{
    if (!hasObjExtension(path)) {
        reportError(FileFormatException(path, std::wstring()));
        return nullptr;
    }
    if (isAborted())
        return nullptr;
    try {
        auto descriptor = std::make_shared<SceneObjectDescriptor>();
        descriptor->name = fromFileSystemPath(toFileSystemPath(path).stem());
        descriptor->filePath = path;
        if (m_thumbnailGate) {
            // Only what is on disk now; rendering waits for the gate.
            bool failed = false;
            descriptor->thumbnail = createThumbnail(path, false, &failed);
            if (!descriptor->thumbnail && !failed)
                m_pending.push_back(descriptor);
        } else {
            descriptor->thumbnail = createThumbnail(path, true);
        }
        return descriptor;
    } catch (const std::exception& e) {
        reportError(e);
        return nullptr;
    }
}

void LoadObjectsController::afterListing()
{
    if (m_pending.empty() || !m_thumbnailGate->waitUntilOpen([this] { return isAborted(); }))
        return;
    for (const SceneObjectDescriptorPtr& listed : m_pending) {
        if (isAborted())
            return;
        reportProgress(listed->filePath);
        auto rendered = std::make_shared<SceneObjectDescriptor>(*listed);
        rendered->thumbnail = createThumbnail(listed->filePath, true);
        if (isAborted())
            return;
        if (rendered->thumbnail)
            deliverNow(std::make_shared<Libraries::Scenes::Descriptor::SceneObjectDescriptorList>(1, rendered));
    }
}

BitmapPtr LoadObjectsController::createThumbnail(const std::wstring& path, bool render, bool* failed)
{
    if (isAborted())
        return nullptr;
    try {
        return Base::cachedThumbnail(path, cacheFilePath(path), [&]() -> BitmapPtr {
            if (!render)
                return nullptr;
            // The mesh is needed only for the rendering; it goes before the
            // file is written.
            auto mesh = std::make_shared<LUMERIX::mview::TriangleMeshObject>();
            try {
                mesh->loadOBJ(path, true);
            } catch (const Libraries::Basics::Exceptions::Exception&) {
                throw;
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                // What the reader finds wrong is a format error of this file,
                // in the user's words.
                throw Libraries::ViewerLibrary::Control::Controllers::objectFileError(path, e);
            }
            mesh->setName(fromFileSystemPath(toFileSystemPath(path).stem()));
            mesh->setDoubleSided(true);
            return m_renderer(mesh);
        });
    } catch (const std::exception& e) {
        // A thumbnail that was rendered but not written is not kept; one
        // canceled by an abort is no error.
        if (!isAborted())
            reportError(e);
        if (failed)
            *failed = true;
        return nullptr;
    }
}

} // namespace Vistrel::Viewer::Control::Objects
