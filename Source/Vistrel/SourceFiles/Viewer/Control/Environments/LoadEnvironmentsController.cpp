/*
 * Turns environment map files into descriptors with thumbnails, in one or two passes. Without a
 * gate, createDescriptor renders a missing thumbnail on the spot. With one, it takes only what is
 * on disk and remembers the rest in m_pending, which afterListing works through once the gate
 * opens. Both passes go through createThumbnail, which reports failures itself, so a bad map costs
 * its thumbnail and not its entry. Abort and stop also wake the gate, since the control thread may
 * be waiting there.
 */
#include <Viewer/Control/Environments/LoadEnvironmentsController.h>

#include <Viewer/Control/Base/StartGate.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Basics/Images/ImageBudget.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>
#include <Viewer/Control/Base/ThumbnailCache.h>

#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ImageFileScreen.h>
#include <LUMERIX/utils/Texture.h>


namespace Vistrel::Viewer::Control::Environments {

using Libraries::Basics::fromFileSystemPath;
using Libraries::Basics::toFileSystemPath;
using Libraries::Basics::Exceptions::FileFormatException;
using BitmapPtr = LoadEnvironmentsController::BitmapPtr;

namespace {

const wchar_t* const kCacheFolder = L"Cache/Thumbnails/Environments";

} // namespace

LoadEnvironmentsController::LoadEnvironmentsController(std::wstring folder, std::shared_ptr<Signals> listSignals,
                                                       Clock clock, ThumbnailRenderer renderer,
                                                       std::shared_ptr<Base::StartGate> thumbnailGate)
    // The whole name must match: "a.exr.bak" is not taken, while a name that
    // merely ends in the letters ("studiohdr") is.
    : FolderLoadController(std::move(folder), std::move(listSignals), std::move(clock), L".*(exr|hdr)$"),
      m_renderer(std::move(renderer)),
      m_thumbnailGate(std::move(thumbnailGate))
{
    // The environment's filtering takes seconds per map: it asks this
    // controller whether it was aborted, so a stop ends it within its limit.
    if (!m_renderer)
        m_renderer = [this](const std::shared_ptr<LUMERIX::mview::Texture>& map, int width, int height) {
            // The lambda keeps a plain pointer to this controller for its progress listener, so it
            // must not be used beyond the controller's life.
            return Libraries::Scenes::renderEnvironmentThumbnail(map, width, height, progressListener());
        };
}

LoadEnvironmentsController::~LoadEnvironmentsController() = default;

void LoadEnvironmentsController::abort()
{
    // The base call comes first: a waiter woken before the abort is recorded would test
    // isAborted(), find it false and go back to sleep.
    ListLoadController::abort();
    if (m_thumbnailGate)
        m_thumbnailGate->wake();
}

void LoadEnvironmentsController::stop()
{
    // Same order as in abort(), as the waiter asks its condition again only when woken.
    ListLoadController::stop();
    if (m_thumbnailGate)
        m_thumbnailGate->wake();
}

std::wstring LoadEnvironmentsController::cacheFilePath(const std::wstring& mapPath)
{
    return Base::thumbnailCacheFilePath(kCacheFolder, mapPath);
}

EnvironmentDescriptorPtr LoadEnvironmentsController::createDescriptor(const std::wstring& path)
{
    if (isAborted())
        return nullptr;
    // Thumbnail failures are caught in createThumbnail; what arrives here is a failure to build
    // the descriptor itself, and the map is then left out.
    try {
        auto descriptor = std::make_shared<EnvironmentDescriptor>();
        descriptor->name = fromFileSystemPath(toFileSystemPath(path).stem());
        descriptor->path = path;
        descriptor->pointLight = false;
        if (m_thumbnailGate) {
            // Only what is on disk now; rendering waits for the gate.
            bool failed = false;
            descriptor->thumbnail = createThumbnail(path, false, &failed);
            // A null thumbnail alone is ambiguous, so `failed` decides. With neither side nor
            // cache file it is null without failure, and the map becomes pending; with an
            // unreadable side file the error is already reported, and trying again would report it
            // twice.
            descriptor->thumbnailPending = !descriptor->thumbnail && !failed;
            if (descriptor->thumbnailPending)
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

void LoadEnvironmentsController::afterListing()
{
    // Entries reach m_pending only when there is a gate, so testing for empty first also protects
    // the dereference. The wait returns true for an open gate even after an abort, which is why
    // the loop checks again.
    if (m_pending.empty() || !m_thumbnailGate->waitUntilOpen([this] { return isAborted(); }))
        return;
    for (const EnvironmentDescriptorPtr& listed : m_pending) {
        if (isAborted())
            return;
        reportProgress(listed->path);
        // The listed descriptor already belongs to the receiver on another thread, so the
        // thumbnail goes into a copy.
        auto rendered = std::make_shared<EnvironmentDescriptor>(*listed);
        rendered->thumbnail = createThumbnail(listed->path, true);
        // Cleared even when rendering failed and the thumbnail is null, as no further delivery for
        // this path follows.
        rendered->thumbnailPending = false;
        // An abort during rendering also gives a null thumbnail, which must not go out as the
        // final result.
        if (isAborted())
            return;
        deliverNow(std::make_shared<EnvironmentDescriptorList>(1, rendered));
    }
}

BitmapPtr LoadEnvironmentsController::createThumbnail(const std::wstring& path, bool render, bool* failed)
{
    if (isAborted())
        return nullptr;
    try {
        return Base::cachedThumbnail(path, cacheFilePath(path), [&]() -> BitmapPtr {
            if (!render)
                return nullptr;
            // Reached only when neither side file nor cache file served, so the costly decoding of
            // the map is skipped for thumbnails already on disk.
            return m_renderer(loadEnvironmentTexture(path), kThumbnailWidth, kThumbnailHeight);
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

std::shared_ptr<LUMERIX::mview::Texture> LoadEnvironmentsController::loadEnvironmentTexture(const std::wstring& path)
{
    auto texture = std::make_shared<LUMERIX::mview::Texture>();
    // A map beyond what an environment needs, or beyond what memory holds,
    // is named to the user as too large rather than by the allocator's text.
    Libraries::Basics::Images::readWithinPixelBudget(
        path, [&] { texture->load(path, true, nullptr, LUMERIX::utils::kEnvironmentPixelBudget); });
    // Takes the channel count from the first image that holds elements, in the order byte, half,
    // float; it stays 0 when all are empty.
    std::size_t channels = 0;
    if (texture->byteImage().elementCount() > 0)
        channels = texture->byteImage().channels();
    else if (texture->halfImage().elementCount() > 0)
        channels = texture->halfImage().channels();
    else if (texture->floatImage().elementCount() > 0)
        channels = texture->floatImage().channels();
    const bool floating = texture->floatImage().elementCount() > 0 || texture->halfImage().elementCount() > 0;
    // A half-float map with 1 channel passes and is widened to 3 below, one with 4 is kept, and
    // one with 5 is refused. An empty texture is refused too, because `floating` is then false.
    if (!floating || channels > 4)
        throw FileFormatException(path, std::wstring());
    if (channels < 3)
        texture->setChannelCount(3);
    return texture;
}

} // namespace Vistrel::Viewer::Control::Environments
