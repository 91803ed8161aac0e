// Harnesses of the image readers: EXR files, the common formats through
// FreeImage (the SDK's texture reader and the application's bitmap), and the
// program's cached thumbnails with their record.

#include "FuzzInternal.h"
#include "FuzzTargets.h"

#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Basics/Images/ThumbnailFile.h>
#include <LUMERIX/utils/ImageFileScreen.h>
#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <string>

namespace lxfuzz {

using detail::guarded;

std::size_t runExr(const std::uint8_t* data, std::size_t size)
{
    using namespace LUMERIX::utils;
    const std::string path = writeScratchFile("exr", ".exr", data, size);
    const std::wstring widePath(path.begin(), path.end());
    std::size_t read = 0;
    Texture<float> texture;
    ImageHeaderInfo header;
    if (guarded([&] { LoadOpenEXR(widePath, texture, &header); })) {
        read += 1 + texture.elementCount();
        // An image's colour description comes from its header.
        ColorMetaData meta;
        if (guarded([&] { meta.readSpectra(header); }))
            read += detail::useColorMetaData(meta);
    }
    Texture<half> halfTexture;
    if (guarded([&] { LoadOpenEXR(widePath, halfTexture, nullptr); }))
        read += 1;
    return read;
}

std::size_t runImage(const std::uint8_t* data, std::size_t size)
{
    using namespace LUMERIX::utils;
    // No extension: FreeImage names the format from the content, as it does
    // for any file the user drops onto the application.
    const std::string path = writeScratchFile("image", ".img", data, size);
    const std::wstring widePath(path.begin(), path.end());
    std::size_t read = 0;
    {
        boost::shared_ptr<TextureBase> holder;
        DotsPerMeter dotsPerMeter{0, 0};
        if (guarded([&] { read += loadImageFreeImage(widePath, holder, false, &dotsPerMeter) ? 1 : 0; }) &&
            holder)
            read += holder->elementCount();
    }
    {
        Texture<float> texture;
        guarded([&] { read += loadImageFreeImage(widePath, texture, true, nullptr) ? 1 : 0; });
    }
    {
        Libraries::Basics::Images::Bitmap bitmap;
        try {
            bitmap.load(path);
            read += 1;
            // A thumbnail is made from what was read.
            bitmap.rescale(16, 16, true);
            bitmap.pixelColor(0, 0);
        } catch (const std::exception&) {
        }
    }
    return read;
}

std::size_t runThumbnailCache(const std::uint8_t* data, std::size_t size)
{
    using namespace Libraries::Basics::Images;
    // A cache file is found by name, whatever it holds.
    const std::string path = writeScratchFile("thumbnailcache", ".png", data, size);
    std::size_t read = 0;
    // The record's text by itself.
    if (parseThumbnailSource(std::string(reinterpret_cast<const char*>(data), size)))
        read += 1;
    // As the thumbnail cache reads it: for the file its record names (so that
    // a matching record is reached), and for another, which it must refuse.
    try {
        Bitmap probe;
        probe.load(path, LUMERIX::utils::kThumbnailPixelBudget);
        read += 1;
        if (const auto recorded = parseThumbnailSource(probe.text(kThumbnailSourceKey))) {
            if (const BitmapPtr thumbnail = readCachedThumbnail(path, *recorded)) {
                read += std::size_t(thumbnail->width()) * std::size_t(thumbnail->height());
                // What the pane does with it.
                thumbnail->flipVertical();
                thumbnail->rescale(16, 16, true);
                thumbnail->pixelColor(0, 0);
            }
            ThumbnailSource other = *recorded;
            ++other.size;
            if (readCachedThumbnail(path, other))
                read = 0;   // never for another file; the seeds test fails then
        }
    } catch (const std::exception&) {
    }
    return read;
}

} // namespace lxfuzz
