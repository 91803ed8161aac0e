/*
 * Owns one FreeImage image and turns the library's return values into the application's
 * exceptions. allocate(), load() and rescale() build the new image in a local owner and move it
 * into m_bitmap when it is complete; the first two drop the old image beforehand, while rescale()
 * keeps it until then. The other methods work on the image in place. Without an image save()
 * throws, whereas reading gives zeros or empty values and editing does nothing.
 */
#include "Bitmap.h"

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Basics/FileSystem/Paths.h>
#include <base/ReplaceFile.h>

#include <LUMERIX/utils/ImageFileScreen.h>

#include <FreeImage.h>

#include <QImage>
#include <QPixmap>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace Libraries::Basics::Images {

using Exceptions::FileFormatException;
using Exceptions::FilesystemException;
using Exceptions::FilesystemExceptionCode;
using Exceptions::InternalException;

namespace {

std::wstring pathText(const boost::filesystem::path& path)
{
    return fromFileSystemPath(path);
}

std::wstring sizeText(const wchar_t* pattern, int width, int height)
{
    return (boost::wformat(pattern) % width % height).str();
}

} // namespace

// unique_ptr calls this for a non-null image whenever m_bitmap or a local owner is reset, assigned
// or destroyed, so an exception on the way releases the image too.
void Bitmap::Unloader::operator()(FIBITMAP* bitmap) const noexcept
{
    FreeImage_Unload(bitmap);
}

Bitmap::~Bitmap() = default;

void Bitmap::allocate(int width, int height)
{
    // The old image goes before the new one is requested, so the two do not occupy memory
    // together; the price is an empty bitmap when the allocation fails.
    m_bitmap.reset();
    Owned bitmap(FreeImage_Allocate(width, height, 32));
    if (!bitmap)
        throw InternalException(sizeText(L"Error while allocating %d x %d bitmap", width, height));
    m_bitmap = std::move(bitmap);
}

void Bitmap::load(const boost::filesystem::path& path, std::uint64_t pixelBudget)
{
    m_bitmap.reset();
    boost::system::error_code ec;
    // The overload with an error code does not throw boost's own exception. An error of the query
    // itself is reported like a missing path.
    const boost::filesystem::file_status status = boost::filesystem::status(path, ec);
    if (ec || status.type() == boost::filesystem::status_error || status.type() == boost::filesystem::file_not_found)
        throw FilesystemException(FilesystemExceptionCode::FileNotFound, pathText(path));

    // FreeImage's narrow functions take the operating system's bytes.
    const std::string file = path.string();
    // The content decides before the name, so a PNG named a.jpg is read as PNG. The name serves
    // formats that have no signature to recognise.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.c_str(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(file.c_str());
    if (format == FIF_UNKNOWN)
        throw FileFormatException(pathText(path), L"File is not a valid image file");
    if (!FreeImage_FIFSupportsReading(format))
        throw FileFormatException(pathText(path), L"The image format is not supported");
    // The header alone first: FreeImage allocates what a header declares
    // before it reads a pixel, and a file too short for it reads as garbage.
    switch (LUMERIX::utils::screenImageFile(file, format, pixelBudget)) {
    // Every other result throws, so FreeImage_Load runs only on a file that passed the screen with
    // the same format and the caller's budget.
    case LUMERIX::utils::EImageFileScreen::Accepted: break;
    case LUMERIX::utils::EImageFileScreen::BeyondTextureLimits:
    case LUMERIX::utils::EImageFileScreen::BeyondPixelBudget:
        throw FilesystemException(FilesystemExceptionCode::FileTooLarge, pathText(path));
    case LUMERIX::utils::EImageFileScreen::Refused:
        throw FilesystemException(FilesystemExceptionCode::FileNotReadable, pathText(path));
    }
    Owned bitmap(FreeImage_Load(format, file.c_str(), 0));
    if (!bitmap)
        throw FilesystemException(FilesystemExceptionCode::FileNotReadable, pathText(path));
    m_bitmap = std::move(bitmap);
}

void Bitmap::save(const boost::filesystem::path& path) const
{
    // FreeImage would be handed a null image; that is our mistake, not the
    // file's.
    if (!m_bitmap)
        throw InternalException(L"Bitmap without an image cannot be saved");
    const std::string file = path.string();
    // The name alone decides here, since the target need not exist yet and its old content says
    // nothing about the new format.
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(file.c_str());
    if (format == FIF_UNKNOWN)
        throw FileFormatException(pathText(path), L"File is not a valid image file");
    if (!FreeImage_FIFSupportsWriting(format))
        throw FileFormatException(pathText(path), L"The image format is not supported");
    // Written beside the file and renamed over it when complete: FreeImage
    // truncates its output before it knows whether it can write the image.
    const bool saved = base::replaceFile(file, [&](const std::string& temporary) {
        // The format was taken from the final name, so the extension of the temporary name plays
        // no part.
        return FreeImage_Save(format, m_bitmap.get(), temporary.c_str(), 0) != FALSE;
    });
    if (!saved)
        throw FilesystemException(FilesystemExceptionCode::FileNotWritable, pathText(path));
}

void Bitmap::rescale(int width, int height, bool keepAspect)
{
    if (!m_bitmap)
        return;
    int newWidth = width;
    int newHeight = height;
    if (keepAspect) {
        // Held as double so that the ratios below are not integer divisions: 100 / 400 has to give
        // 0.25, not 0.
        const double currentWidth = FreeImage_GetWidth(m_bitmap.get());
        const double currentHeight = FreeImage_GetHeight(m_bitmap.get());
        // The smaller ratio makes both sides fit the box. An image of 400 x 200 for a box of 100 x
        // 100 gives min(0.25, 0.5) = 0.25, hence 100 x 50.
        const double s = std::min(width / currentWidth, height / currentHeight);
        newWidth = static_cast<int>(std::lround(currentWidth * s));
        newHeight = static_cast<int>(std::lround(currentHeight * s));
    }
    Owned scaled(FreeImage_Rescale(m_bitmap.get(), newWidth, newHeight, FILTER_BICUBIC));
    if (!scaled)
        throw InternalException(sizeText(L"Error while rescaling bitmap to %d x %d", newWidth, newHeight));
    // Without keepAspect the sizes are equal and this step is skipped.
    if (newWidth < width || newHeight < height) {
        const int left = std::max((width - newWidth) / 2, 0);
        const int top = std::max((height - newHeight) / 2, 0);
        // Right and bottom take the remainder, so an odd gap still adds up to the exact size: a
        // height of 33 in a box of 100 gets 33 rows on one side and 34 on the other.
        const int right = width - newWidth - left;
        const int bottom = height - newHeight - top;
        // FreeImage reads the colour as one pixel of the image's own type,
        // which is wider than an RGBQUAD for 16-bit and float images (up to
        // four floats): zeros of the widest pixel are transparent black for all.
        alignas(16) const unsigned char transparent[16] = {};
        Owned canvas(FreeImage_EnlargeCanvas(scaled.get(), left, top, right, bottom, transparent,
                                             FI_COLOR_IS_RGBA_COLOR));
        if (!canvas)
            throw InternalException(sizeText(L"Error while enlarging bitmap to %d x %d", width, height));
        scaled = std::move(canvas);
    }
    m_bitmap = std::move(scaled);
}

// Row y becomes row height - 1 - y. A loaded bitmap needs this once before toPixmap() if it is to
// be shown upright.
void Bitmap::flipVertical()
{
    if (m_bitmap)
        FreeImage_FlipVertical(m_bitmap.get());
}

void Bitmap::setText(const std::string& key, const std::string& value)
{
    if (!m_bitmap)
        return;
    // FreeImage_SetMetadata stores its own copy of the tag, so this one is deleted on every way
    // out.
    const std::unique_ptr<FITAG, void (*)(FITAG*)> tag(FreeImage_CreateTag(), FreeImage_DeleteTag);
    if (!tag)
        throw std::bad_alloc();
    // Without the closing NUL (FreeImage adds one to its copy): the PNG
    // writer puts the tag's length into the chunk, where a NUL would be part
    // of the text.
    const auto length = static_cast<DWORD>(value.size());
    // The order matters: FreeImage_SetTagValue checks type, count and length against each other
    // and copies that many bytes, so all three must be set before it. An ASCII element is one
    // byte, which makes count and length equal.
    if (!FreeImage_SetTagKey(tag.get(), key.c_str()) || !FreeImage_SetTagType(tag.get(), FIDT_ASCII) ||
        !FreeImage_SetTagCount(tag.get(), length) || !FreeImage_SetTagLength(tag.get(), length) ||
        !FreeImage_SetTagValue(tag.get(), value.c_str()) ||
        !FreeImage_SetMetadata(FIMD_COMMENTS, m_bitmap.get(), key.c_str(), tag.get()))
        throw InternalException(L"Error while storing a text with a bitmap");
}

std::string Bitmap::text(const std::string& key) const
{
    FITAG* tag = nullptr;
    // The tag stays the property of the image and must not be deleted here. Its type is checked
    // before the value is read as characters.
    if (!m_bitmap || !FreeImage_GetMetadata(FIMD_COMMENTS, m_bitmap.get(), key.c_str(), &tag) || !tag ||
        FreeImage_GetTagType(tag) != FIDT_ASCII)
        return std::string();
    const auto* value = static_cast<const char*>(FreeImage_GetTagValue(tag));
    if (!value)
        return std::string();
    // The length may or may not count a closing NUL; the text ends at the first.
    const std::string bytes(value, FreeImage_GetTagLength(tag));
    // Length 4 with the bytes "abc" and a NUL gives "abc". Without a NUL, find() returns npos and
    // substr() keeps the whole text.
    return bytes.substr(0, bytes.find('\0'));
}

int Bitmap::width() const noexcept
{
    return m_bitmap ? static_cast<int>(FreeImage_GetWidth(m_bitmap.get())) : 0;
}

int Bitmap::height() const noexcept
{
    return m_bitmap ? static_cast<int>(FreeImage_GetHeight(m_bitmap.get())) : 0;
}

PixelColor Bitmap::pixelColor(int x, int y) const noexcept
{
    PixelColor color;
    RGBQUAD quad = {0, 0, 0, 0};
    // Negative coordinates are dropped before the cast to unsigned, and FreeImage refuses those at
    // or beyond width and height. In both cases the colour keeps its zeros.
    if (m_bitmap && x >= 0 && y >= 0 && FreeImage_GetPixelColor(m_bitmap.get(), unsigned(x), unsigned(y), &quad)) {
        color.red = quad.rgbRed;
        color.green = quad.rgbGreen;
        color.blue = quad.rgbBlue;
        color.alpha = quad.rgbReserved;
    }
    return color;
}

void Bitmap::setPixelColor(int x, int y, const PixelColor& color) noexcept
{
    if (!m_bitmap || x < 0 || y < 0)
        return;
    RGBQUAD quad;
    // The mask wraps instead of clamping: 300 is stored as 44 and -1 as 255. A caller whose
    // arithmetic can leave 0 to 255 has to clamp first.
    quad.rgbRed = static_cast<BYTE>(color.red & 0xFF);
    quad.rgbGreen = static_cast<BYTE>(color.green & 0xFF);
    quad.rgbBlue = static_cast<BYTE>(color.blue & 0xFF);
    quad.rgbReserved = static_cast<BYTE>(color.alpha & 0xFF);
    FreeImage_SetPixelColor(m_bitmap.get(), unsigned(x), unsigned(y), &quad);
}

bool Bitmap::hasAlpha() const noexcept
{
    // For a 32-bit image FreeImage looks for a pixel that is not fully opaque, so the answer can
    // change as pixels are set, and asking can cost a pass over the image.
    return m_bitmap && FreeImage_GetColorType(m_bitmap.get()) == FIC_RGBALPHA;
}

std::shared_ptr<QPixmap> Bitmap::toPixmap(const BitmapPtr& bitmap)
{
    if (!bitmap)
        return std::make_shared<QPixmap>();
    const int width = bitmap->width();
    const int height = bitmap->height();
    // Asked once before the loops because the answer concerns the whole image and may need a scan
    // of it.
    const bool alpha = bitmap->hasAlpha();
    QImage image(width, height, QImage::Format_ARGB32);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const PixelColor c = bitmap->pixelColor(x, y);
            // QImage leaves its new pixels uninitialised, so each one is written. Images without
            // alpha get 255, as the alpha read from them may be 0 and would make them invisible.
            image.setPixel(x, y, qRgba(c.red, c.green, c.blue, alpha ? c.alpha : 255));
        }
    }
    return std::make_shared<QPixmap>(QPixmap::fromImage(image));
}

} // namespace Libraries::Basics::Images
