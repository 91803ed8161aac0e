#pragma once
// The application's image of 8 bits per channel: thumbnails are drawn into
// it pixel by pixel, loaded from and saved to the thumbnail cache, scaled to
// the size a list wants and turned into a QPixmap for display.
//
// Rows are counted from the bottom of the image, as FreeImage stores them:
// row 0 is the bottom row; flipVertical() turns the rows over. Failures are
// the application's exceptions. A bitmap owns its image alone and is shared
// through std::shared_ptr; it has no lock (one thread at a time).

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

struct FIBITMAP;
class QPixmap;

namespace Libraries::Basics::Images {

// The colour of one pixel, each channel 0 to 255; all 0 when there is none.
struct PixelColor {
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;
    std::int32_t alpha = 0;
};

class Bitmap;
using BitmapPtr = std::shared_ptr<Bitmap>;

class Bitmap {
public:
    Bitmap() noexcept = default;
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A new 32-bit image (blue, green, red, alpha bytes) of that size.
    // InternalException "Error while allocating W x H bitmap" on failure.
    void allocate(int width, int height);

    // Replaces the image by the file's (format from the content, else from
    // the name). FilesystemException FileNotFound for a missing path;
    // FileTooLarge when the header declares an extent beyond 65536 or more
    // than `pixelBudget` pixels (see LUMERIX/utils/ImageFileScreen.h for the
    // budgets by use); FileNotReadable when the library reads nothing, or
    // when the header declares, uncompressed, more pixels than the file
    // holds. Both are refused before any pixel is decoded.
    // FileFormatException "File is not a valid image file" or "The image
    // format is not supported". The bitmap is empty after a failure.
    void load(const boost::filesystem::path& path,
              std::uint64_t pixelBudget = std::numeric_limits<std::uint64_t>::max());

    // Writes the image in the format the file name's extension names.
    // InternalException when there is no image; FileFormatException as for
    // load; FilesystemException FileNotWritable when the library fails.
    void save(const boost::filesystem::path& path) const;

    // Scales to width x height (bicubic), or with keepAspect into that box,
    // centred on a transparent canvas of exactly that size. InternalException
    // "Error while rescaling bitmap to W x H" / "Error while enlarging bitmap
    // to W x H"; the old image stays on failure. Nothing without an image.
    void rescale(int width, int height, bool keepAspect);

    void flipVertical();

    // A text stored with the image under `key` (a PNG iTXt chunk when saved as
    // PNG; the key is 1 to 79 Latin-1 characters). Nothing without an image.
    void setText(const std::string& key, const std::string& value);
    // The text stored under `key` when the file was loaded or set since;
    // empty when there is none.
    std::string text(const std::string& key) const;

    int width() const noexcept;
    int height() const noexcept;
    // Zeros outside the image or without one.
    PixelColor pixelColor(int x, int y) const noexcept;
    // Takes the low byte of each channel; nothing outside the image.
    void setPixelColor(int x, int y, const PixelColor& color) noexcept;
    // Whether the image is RGBA.
    bool hasAlpha() const noexcept;
    bool isEmpty() const noexcept { return m_bitmap == nullptr; }

    // A pixmap of the bitmap's pixels: row y of the bitmap is row y of the
    // pixmap (so a bitmap loaded and not flipped shows upside down); alpha is
    // kept for RGBA bitmaps, opaque otherwise. A null bitmap gives an empty
    // pixmap. Needs a QGuiApplication, on the GUI thread.
    static std::shared_ptr<QPixmap> toPixmap(const BitmapPtr& bitmap);

private:
    // Gives an image back to FreeImage (defined where FreeImage is included).
    struct Unloader {
        void operator()(FIBITMAP* bitmap) const noexcept;
    };
    using Owned = std::unique_ptr<FIBITMAP, Unloader>;

    Owned m_bitmap;
};

} // namespace Libraries::Basics::Images
