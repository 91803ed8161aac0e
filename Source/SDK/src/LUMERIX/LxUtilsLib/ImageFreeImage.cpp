/*
 * Loads image files into textures and saves textures as image files through FreeImage. A load
 * finds the format, has the header screened, decodes the file, sorts the bitmap into a Layout and
 * lets fillHolder() convert it line by line to the element type the holder asks for; the typed
 * overloads wrap that one path. A save takes the format from the file extension, picks a pixel
 * type the format can store, fills a bitmap and replaces the target file with it. FreeImage
 * numbers scan lines from the bottom and textures store the top row first, so both directions flip
 * the rows.
 */
#include <LUMERIX/utils/ImageFreeImage.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/ImageFileScreen.h>
#include <base/Text/Utf8.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <base/ReplaceFile.h>

#include <FreeImage.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace LUMERIX::utils {
namespace {

// FreeImage is set up once before main and released at exit (the library
// counts these calls, so a second user does no harm).
const struct FreeImageAtStartup {
    // The order of static initialisers across source files is not fixed, so another static
    // object's constructor can't count on this having run.
    FreeImageAtStartup() { FreeImage_Initialise(FALSE); }
    ~FreeImageAtStartup() { FreeImage_DeInitialise(); }
} g_freeImageAtStartup;

// Lets a BitmapPtr free its bitmap on every way out, including early returns and exceptions thrown
// while a texture is being filled.
struct Unloader {
    void operator()(FIBITMAP* bitmap) const noexcept { FreeImage_Unload(bitmap); }
};
using BitmapPtr = std::unique_ptr<FIBITMAP, Unloader>;

// FreeImage's wide-path functions do nothing on this platform; its narrow
// ones take the operating system's bytes, UTF-8.
bool utf8Path(const std::wstring& path, std::string& out)
{
    return Libraries::Basics::text::encodeUtf8(path, out);
}

// ---- reading -----------------------------------------------------------------

enum class Layout {
    TwoTone,  // 1 bit, min-is-black or min-is-white
    Grey8,    // 8 bits, min-is-black or min-is-white
    Palette,  // 1, 4 or 8 bits through a palette
    Rgb16,    // 16-bit 5-5-5 or 5-6-5
    Rgb24,
    Rgba32,
    UShort,   // 16 bits per channel
    Float,    // 32-bit float per channel
    Refused
};

// What the fill functions need to know about a decoded bitmap. The bitmap is borrowed: the
// BitmapPtr in loadImageFreeImage() owns it and has to outlive this struct.
struct Source {
    FIBITMAP* bitmap = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    unsigned bpp = 0;
    Layout layout = Layout::Refused;
    // Starts as the file's channel count from classify() and can then be lowered to 3 for RGBA
    // bytes whose alpha is not wanted.
    unsigned channels = 0;   // of the texture to fill
    bool minIsWhite = false;
};

// Decides how the pixels are to be read and how many channels they give. A Refused result makes
// the load return false, since offeredTypes() has no element type for it; fileChannels may then be
// left unset.
Layout classify(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, unsigned& fileChannels)
{
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
    const FREE_IMAGE_COLOR_TYPE color = FreeImage_GetColorType(bitmap);
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    const bool grey = color == FIC_MINISBLACK || color == FIC_MINISWHITE;
    switch (type) {
    case FIT_BITMAP:
        // The grey tests come before the palette test because a grey bitmap can carry a palette
        // too, and would otherwise come out with three equal channels. A 4-bit grey image matches
        // neither grey test and does go through its palette.
        if (bpp == 1 && grey) { fileChannels = 1; return Layout::TwoTone; }
        if (bpp == 8 && grey) { fileChannels = 1; return Layout::Grey8; }
        if ((bpp == 1 || bpp == 4 || bpp == 8) && FreeImage_GetPalette(bitmap)) { fileChannels = 3; return Layout::Palette; }
        if (bpp == 16) { fileChannels = 3; return Layout::Rgb16; }
        if (bpp == 24) { fileChannels = 3; return Layout::Rgb24; }
        if (bpp == 32) { fileChannels = 4; return Layout::Rgba32; }
        return Layout::Refused;
    case FIT_UINT16: fileChannels = 1; return Layout::UShort;
    case FIT_RGB16: fileChannels = 3; return Layout::UShort;
    case FIT_RGBA16: fileChannels = 4; return Layout::UShort;
    case FIT_FLOAT: fileChannels = 1; return format == FIF_TIFF ? Layout::Refused : Layout::Float;
    case FIT_RGBF: fileChannels = 3; return format == FIF_TIFF ? Layout::Refused : Layout::Float;
    case FIT_RGBAF: fileChannels = 4; return format == FIF_TIFF ? Layout::Refused : Layout::Float;
    default: return Layout::Refused;
    }
}

// Element type codes a layout offers, the first being what an empty holder gets.
std::vector<int> offeredTypes(Layout layout)
{
    // Every layout except Refused offers float, so a float holder can take whatever classify()
    // accepts. The other types match the stored depth: a byte holder is not served from a 16-bit
    // image.
    switch (layout) {
    case Layout::TwoTone: return {kElementBool, kElementFloat};
    case Layout::Grey8:
    case Layout::Palette:
    case Layout::Rgb16:
    case Layout::Rgb24:
    case Layout::Rgba32: return {kElementUChar, kElementFloat};
    case Layout::UShort: return {kElementUShort, kElementFloat};
    case Layout::Float: return {kElementFloat};
    case Layout::Refused: break;
    }
    return {};
}

// One scan line of an 8-bit layout as `channels` bytes per pixel in red,
// green, blue (alpha) order; grey layouts give their brightness.
void readByteLine(const Source& s, unsigned y, std::vector<BYTE>& out, std::vector<BYTE>& scratch)
{
    // y is FreeImage's line number, counted from the bottom. Both vectors are passed in so that
    // their memory is reused from line to line.
    BYTE* line = FreeImage_GetScanLine(s.bitmap, static_cast<int>(y));
    const int width = static_cast<int>(s.width);
    const size_t n = s.width;
    out.resize(n * s.channels);
    switch (s.layout) {
    case Layout::TwoTone:
        scratch.resize(n);
        // The helper ignores the palette, so the polarity is applied afterwards: in a min-is-white
        // image a set bit is black, and its 255 becomes 0.
        FreeImage_ConvertLine1To8(scratch.data(), line, width); // 255 where the bit is set
        for (size_t x = 0; x < n; ++x)
            out[x] = s.minIsWhite ? BYTE(255 - scratch[x]) : scratch[x];
        return;
    case Layout::Grey8:
        for (size_t x = 0; x < n; ++x)
            out[x] = s.minIsWhite ? BYTE(255 - line[x]) : line[x];
        return;
    case Layout::Palette:
    case Layout::Rgb16:
        // Both layouts are first expanded to 24-bit pixels in scratch; line is then pointed at the
        // result and the Rgb24 case puts the channels in order.
        scratch.resize(n * 3);
        if (s.layout == Layout::Palette) {
            RGBQUAD* palette = FreeImage_GetPalette(s.bitmap);
            if (s.bpp == 1)
                FreeImage_ConvertLine1To24(scratch.data(), line, width, palette);
            else if (s.bpp == 4)
                FreeImage_ConvertLine4To24(scratch.data(), line, width, palette);
            else
                FreeImage_ConvertLine8To24(scratch.data(), line, width, palette);
        } else if (FreeImage_GetRedMask(s.bitmap) == FI16_555_RED_MASK
                   && FreeImage_GetGreenMask(s.bitmap) == FI16_555_GREEN_MASK
                   && FreeImage_GetBlueMask(s.bitmap) == FI16_555_BLUE_MASK) {
            FreeImage_ConvertLine16To24_555(scratch.data(), line, width);
        } else {
            FreeImage_ConvertLine16To24_565(scratch.data(), line, width);
        }
        line = scratch.data();
        [[fallthrough]];
    case Layout::Rgb24:
        for (size_t x = 0; x < n; ++x) {
            const BYTE* p = line + 3 * x;
            // The FI_RGBA constants give the byte position of each colour in FreeImage's 24 and
            // 32-bit pixels, which depends on the platform, while the texture order is fixed as
            // red, green, blue.
            out[3 * x] = p[FI_RGBA_RED];
            out[3 * x + 1] = p[FI_RGBA_GREEN];
            out[3 * x + 2] = p[FI_RGBA_BLUE];
        }
        return;
    case Layout::Rgba32:
        for (size_t x = 0; x < n; ++x) {
            const BYTE* p = line + 4 * x;
            // Source pixels are 4 bytes apart but target pixels s.channels apart, so alpha is
            // dropped without gaps when only RGB is wanted.
            BYTE* q = out.data() + s.channels * x;
            q[0] = p[FI_RGBA_RED];
            q[1] = p[FI_RGBA_GREEN];
            q[2] = p[FI_RGBA_BLUE];
            if (s.channels == 4)
                q[3] = p[FI_RGBA_ALPHA];
        }
        return;
    default:
        return;
    }
}

// Bytes map to 0..1 for float (255 gives exactly 1, 51 gives 0.2), to "not zero" for bool, and
// stay as they are for integer types.
template <typename T>
T fromByte(BYTE v)
{
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v / 255.0);
    else if constexpr (std::is_same_v<T, bool>)
        return v != 0;
    else
        return static_cast<T>(v);
}

// The same for 16-bit samples: 65535 becomes 1.0 in a float texture and stays 65535 in an unsigned
// short one.
template <typename T>
T fromUShort(unsigned short v)
{
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v / 65535.0);
    else
        return static_cast<T>(v);
}

// Fills the texture from the bitmap; texture row r is scan line height-1-r.
template <typename T>
void fillTexture(Texture<T>& texture, const Source& s)
{
    texture.resize(s.width, s.height, 1, s.channels);
    const size_t rowElements = size_t(s.width) * s.channels;
    std::vector<BYTE> bytes;
    std::vector<BYTE> scratch;
    for (unsigned r = 0; r < s.height; ++r) {
        const unsigned y = s.height - 1 - r;
        T* dst = texture.data() + r * rowElements;
        if (s.layout == Layout::UShort) {
            // The function is compiled for every element type, so combinations without a
            // conversion are cut out at compile time. They aren't reached at run time either,
            // because fillHolder() checks the type against offeredTypes() first.
            if constexpr (std::is_same_v<T, unsigned short> || std::is_same_v<T, float>) {
                // FIRGB16 and FIRGBA16 hold red, green, blue (alpha) in that order.
                const auto* src = reinterpret_cast<const unsigned short*>(FreeImage_GetScanLine(s.bitmap, int(y)));
                for (size_t i = 0; i < rowElements; ++i)
                    dst[i] = fromUShort<T>(src[i]);
            }
        } else if (s.layout == Layout::Float) {
            if constexpr (std::is_same_v<T, float>) {
                const auto* src = reinterpret_cast<const float*>(FreeImage_GetScanLine(s.bitmap, int(y)));
                // Float samples are copied as they are, so values above 1 or below 0 survive the
                // load.
                std::copy(src, src + rowElements, dst);
            }
        } else {
            readByteLine(s, y, bytes, scratch);
            for (size_t i = 0; i < rowElements; ++i)
                dst[i] = fromByte<T>(bytes[i]);
        }
    }
}

bool fillHolder(boost::shared_ptr<TextureBase>& holder, const Source& s)
{
    const std::vector<int> offered = offeredTypes(s.layout);
    if (offered.empty())
        return false;
    // An existing holder dictates the element type; an empty one gets the layout's first offer. A
    // type that is not offered returns false before the holder is touched.
    const int type = holder ? holder->elementType() : offered.front();
    if (std::find(offered.begin(), offered.end(), type) == offered.end())
        return false;
    switch (type) {
    case kElementBool: fillTexture(*ensureTexture<bool>(holder), s); return true;
    case kElementUChar: fillTexture(*ensureTexture<unsigned char>(holder), s); return true;
    case kElementUShort: fillTexture(*ensureTexture<unsigned short>(holder), s); return true;
    case kElementFloat: fillTexture(*ensureTexture<float>(holder), s); return true;
    default: return false;
    }
}

// The resolution the image states: its own, replaced by the EXIF tags (dots
// per inch) when both are rational with non-zero denominators.
DotsPerMeter readResolution(FIBITMAP* bitmap)
{
    const auto clampToInt = [](double v) {
        // Converting a double beyond the int range is undefined behaviour, so large values are cut
        // to INT32_MAX first. The inputs here come from unsigned numbers and can't be negative.
        return static_cast<std::int32_t>(std::min(v, static_cast<double>(INT32_MAX)));
    };
    DotsPerMeter result(clampToInt(FreeImage_GetDotsPerMeterX(bitmap)), clampToInt(FreeImage_GetDotsPerMeterY(bitmap)));
    FITAG* xTag = nullptr;
    FITAG* yTag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "XResolution", &xTag)
        || !FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "YResolution", &yTag) || !xTag || !yTag)
        return result;
    // A rational is two 32-bit numbers, numerator and denominator. The length check makes sure
    // that both are there before they are read below.
    if (FreeImage_GetTagType(xTag) != FIDT_RATIONAL || FreeImage_GetTagType(yTag) != FIDT_RATIONAL
        || FreeImage_GetTagLength(xTag) < 8 || FreeImage_GetTagLength(yTag) < 8)
        return result;
    const auto* xv = static_cast<const DWORD*>(FreeImage_GetTagValue(xTag));
    const auto* yv = static_cast<const DWORD*>(FreeImage_GetTagValue(yTag));
    // A zero denominator is a broken tag: keep the image's own resolution
    // rather than dividing by zero.
    if (!xv || !yv || xv[1] == 0 || yv[1] == 0)
        return result;
    constexpr double kInchesPerMeter = 39.37007874015748;
    // Adding 0.5 before the cut to an integer rounds to the nearest value: 72/1 dots per inch is
    // 2834.65 per metre and becomes 2835.
    result.first = clampToInt(double(xv[0]) / double(xv[1]) * kInchesPerMeter + 0.5);
    result.second = clampToInt(double(yv[0]) / double(yv[1]) * kInchesPerMeter + 0.5);
    return result;
}

// ---- writing -----------------------------------------------------------------

void checkChannels(std::size_t channels)
{
    // Grey, RGB and RGBA only. The save functions rely on this when they index channels, since a
    // two-channel texel would have no third value to read.
    if (channels != 1 && channels != 3 && channels != 4)
        throw std::runtime_error("unsupported channel count for FreeImage");
}

// The format named by the file's extension when FreeImage can write it.
FREE_IMAGE_FORMAT writableFormat(const std::string& path)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(format))
        return FIF_UNKNOWN;
    return format;
}

// The UTF-8 file name and writable format of a save, or FIF_UNKNOWN when the
// path cannot be spelt or FreeImage cannot write its format. Throws for a
// channel count no image format holds, after those checks as before.
FREE_IMAGE_FORMAT saveTarget(const std::wstring& path, const TextureBase& texture, std::string& file)
{
    if (!utf8Path(path, file))
        return FIF_UNKNOWN;
    const FREE_IMAGE_FORMAT format = writableFormat(file);
    if (format != FIF_UNKNOWN)
        checkChannels(texture.channels());
    return format;
}

// Writes the bitmap beside the file and renames it over the file when FreeImage
// reports success: FreeImage truncates its output before it checks the image,
// so a refused save would otherwise destroy the file it was to replace.
bool saveBitmap(FREE_IMAGE_FORMAT format, FIBITMAP* bitmap, const std::string& file, int flags)
{
    // The format is handed to FreeImage_Save explicitly, so the name of the temporary file has no
    // say in how the image is encoded.
    return base::replaceFile(file, [&](const std::string& temporary) {
        return FreeImage_Save(format, bitmap, temporary.c_str(), flags) != FALSE;
    });
}

// Width and total height (slices stacked) of the image for a texture, or
// false when FreeImage cannot hold it.
bool imageSize(const TextureBase& texture, int& width, int& height)
{
    // Slices go below one another: 4 slices of 256 rows make an image of 1024 rows. The count is
    // checked against INT_MAX because FreeImage takes its extents as int. Loading such a file
    // gives one slice, as fillTexture() sets the depth to 1.
    const std::size_t h = texture.height() * texture.depth();
    if (texture.width() == 0 || h == 0 || texture.width() > INT_MAX || h > INT_MAX)
        return false;
    width = static_cast<int>(texture.width());
    height = static_cast<int>(h);
    return true;
}

BYTE toByte(float v)
{
    // NaN fails both comparisons and becomes 0.
    const double c = v > 0.0f ? (v < 1.0f ? double(v) : 1.0) : 0.0;
    // Rounds to the nearest step: 0.5 gives 127.5 + 0.5 and so 128.
    return static_cast<BYTE>(c * 255.0 + 0.5);
}

unsigned short toUShort(float v)
{
    const double c = v > 0.0f ? (v < 1.0f ? double(v) : 1.0) : 0.0;
    // Cuts off instead of rounding, unlike toByte(): 0.5 gives 32767, and only inputs of 1 or more
    // reach 65535.
    return static_cast<unsigned short>(c * 65535.0);
}

// FreeImage's save flags belong to one format each, and the same bit can mean something else in
// another, so an option is passed on only for the formats it was made for.
int saveFlags(FREE_IMAGE_FORMAT format, bool pnmAscii, bool tiffUncompressed)
{
    if (format == FIF_JPEG)
        return JPEG_QUALITYSUPERB;
    if (format == FIF_TIFF && tiffUncompressed)
        return TIFF_NONE;
    if (pnmAscii
        && (format == FIF_PBM || format == FIF_PBMRAW || format == FIF_PGM || format == FIF_PGMRAW
            || format == FIF_PPM || format == FIF_PPMRAW))
        return PNM_SAVE_ASCII;
    return 0;
}

} // namespace

// Returns false when the file can't be read or doesn't suit the holder, but throws when its
// extents go beyond the texture limits or the caller's pixel budget. dotsPerMeter may be null and
// is written only on success.
bool loadImageFreeImage(const std::wstring& path, boost::shared_ptr<TextureBase>& holder, bool rgbOnly,
                        DotsPerMeter* dotsPerMeter, std::uint64_t pixelBudget)
{
    std::string file;
    if (!utf8Path(path, file))
        return false;
    // The content decides the format first; the extension is asked only when the content tells
    // nothing, as some formats have no signature.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.c_str(), 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(file.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return false;
    // The header alone first: FreeImage allocates what a header declares
    // before it reads a pixel.
    switch (screenImageFile(file, format, pixelBudget)) {
    case EImageFileScreen::Accepted: break;
    case EImageFileScreen::BeyondTextureLimits: LX_THROW_RUNTIME_ERROR("Invalid size parameters");
    case EImageFileScreen::BeyondPixelBudget: throw ImageBeyondPixelBudget("Image too large for its use in file " + file);
    case EImageFileScreen::Refused: return false;
    }
    const BitmapPtr bitmap(FreeImage_Load(format, file.c_str(), 0));
    if (!bitmap)
        return false;

    Source s;
    s.bitmap = bitmap.get();
    s.width = FreeImage_GetWidth(bitmap.get());
    s.height = FreeImage_GetHeight(bitmap.get());
    s.bpp = FreeImage_GetBPP(bitmap.get());
    s.minIsWhite = FreeImage_GetColorType(bitmap.get()) == FIC_MINISWHITE;
    // Has to come before the rgbOnly adjustment, because it sets s.channels.
    s.layout = classify(bitmap.get(), format, s.channels);
    // Only 8-bit RGBA is reduced. fillTexture() copies 16-bit and float lines element by element,
    // with s.channels as the pixel width, so a smaller count there would shift every pixel after
    // the first.
    if (s.layout == Layout::Rgba32 && rgbOnly)
        s.channels = 3;
    if (s.width == 0 || s.height == 0 || !FreeImage_HasPixels(bitmap.get()))
        return false;

    const bool served = fillHolder(holder, s);
    if (served && dotsPerMeter)
        *dotsPerMeter = readResolution(bitmap.get());
    return served;
}

bool loadImageFreeImage(const std::wstring& path, Texture<unsigned char>& texture, std::uint64_t pixelBudget)
{
    // The ready-made byte texture fixes the element type, so this overload serves only layouts
    // that offer bytes; two-tone, 16-bit-per-channel and float images return false.
    boost::shared_ptr<TextureBase> holder = boost::make_shared<Texture<unsigned char>>();
    const bool ok = loadImageFreeImage(path, holder, false, nullptr, pixelBudget);
    // The swap happens on failure too: the caller's texture then gets the fresh holder's content
    // and loses its own. An exception leaves it as it was.
    texture.swap(static_cast<Texture<unsigned char>&>(*holder));
    return ok;
}

bool loadImageFreeImage(const std::wstring& path, Texture<float>& texture, bool rgbOnly, DotsPerMeter* dotsPerMeter,
                        std::uint64_t pixelBudget)
{
    // Integer samples arrive scaled to 0..1 and float samples unscaled. As above, the swap
    // replaces the caller's texture even when the load returns false.
    boost::shared_ptr<TextureBase> holder = boost::make_shared<Texture<float>>();
    const bool ok = loadImageFreeImage(path, holder, rgbOnly, dotsPerMeter, pixelBudget);
    texture.swap(static_cast<Texture<float>&>(*holder));
    return ok;
}

bool loadImageFreeImage(const std::wstring& path, Texture<half>& texture, bool rgbOnly, DotsPerMeter* dotsPerMeter,
                        std::uint64_t pixelBudget)
{
    // Half is not among the types fillHolder() serves, so the image is loaded as float and
    // converted. After a failed load the texture takes the extents of the unfilled float texture
    // and the conversion is skipped if that has no elements.
    Texture<float> floats;
    const bool ok = loadImageFreeImage(path, floats, rgbOnly, dotsPerMeter, pixelBudget);
    texture.resize(floats.width(), floats.height(), floats.depth(), floats.channels());
    if (floats.elementCount() > 0)
        texture.convertFrom(floats.data(), false);
    return ok;
}

bool saveImageFreeImage(const std::wstring& path, const Texture<unsigned char>& texture)
{
    std::string file;
    const FREE_IMAGE_FORMAT format = saveTarget(path, texture, file);
    if (format == FIF_UNKNOWN)
        return false;
    const std::size_t channels = texture.channels();
    int width = 0;
    int height = 0;
    if (!imageSize(texture, width, height))
        return false;
    // The depth follows from the channel count alone: 8, 24 or 32 bits.
    const BitmapPtr bitmap(FreeImage_AllocateT(FIT_BITMAP, width, height, static_cast<int>(8 * channels)));
    if (!bitmap)
        return false;

    const std::size_t rowElements = std::size_t(width) * channels;
    for (int r = 0; r < height; ++r) {
        const unsigned char* src = texture.data() + std::size_t(r) * rowElements;
        // Each line is fetched by its own pointer because FreeImage pads lines to 4 bytes: 5 RGB
        // pixels take 15 bytes but the next line starts after 16.
        BYTE* dst = FreeImage_GetScanLine(bitmap.get(), height - 1 - r);
        if (channels == 1) {
            std::copy(src, src + rowElements, dst);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = src + x * channels;
            BYTE* q = dst + x * channels;
            q[FI_RGBA_RED] = p[0];
            q[FI_RGBA_GREEN] = p[1];
            q[FI_RGBA_BLUE] = p[2];
            if (channels == 4)
                q[FI_RGBA_ALPHA] = p[3];
        }
    }
    return saveBitmap(format, bitmap.get(), file, saveFlags(format, false, false));
}

// Picks the pixel type from what the format can store, then converts each texel to it. Returns
// false for an unwritable format or an empty texture and, through saveTarget(), throws for an
// unsupported channel count.
bool saveImageFreeImage(const std::wstring& path, const Texture<float>& texture, bool prefer8Bit, bool pnmAscii,
                        const DotsPerMeter* dotsPerMeter, bool tiffUncompressed)
{
    std::string file;
    const FREE_IMAGE_FORMAT format = saveTarget(path, texture, file);
    if (format == FIF_UNKNOWN)
        return false;
    const std::size_t channels = texture.channels();
    const int c = static_cast<int>(channels);

    const auto exports = [format](FREE_IMAGE_TYPE type) { return FreeImage_FIFSupportsExportType(format, type) != FALSE; };
    // In each of these tests the RGB form is enough whatever the channel count, since grey can be
    // spread over three channels and alpha can be left out.
    const bool takes8 = exports(FIT_BITMAP)
        && (FreeImage_FIFSupportsExportBPP(format, 24) || FreeImage_FIFSupportsExportBPP(format, 8 * c));
    const bool takes16 = exports(FIT_RGB16) || (c == 1 && exports(FIT_UINT16)) || (c == 4 && exports(FIT_RGBA16));
    const bool takesFloat = exports(FIT_RGBF) || (c == 1 && exports(FIT_FLOAT)) || (c == 4 && exports(FIT_RGBAF));

    // Pixel type and the channel count stored per pixel.
    FREE_IMAGE_TYPE type;
    int bpp = 0;
    int stored = 3;
    // Eight bits are used on request or when the format has nothing deeper; otherwise float goes
    // before 16 bits. An RGBA texture saved as PNG without prefer8Bit finds no float type and is
    // stored as FIT_RGBA16 with 4 channels. If prefer8Bit is set but the format takes no bytes,
    // the deeper types are still tried.
    if (takes8 && (prefer8Bit || (!takesFloat && !takes16))) {
        type = FIT_BITMAP;
        if (c == 1 && FreeImage_FIFSupportsExportBPP(format, 8))
            stored = 1;
        else if (c == 4 && FreeImage_FIFSupportsExportBPP(format, 32))
            stored = 4;
        bpp = 8 * stored;
    } else if (takesFloat) {
        type = c == 1 && exports(FIT_FLOAT) ? FIT_FLOAT : (c == 4 && exports(FIT_RGBAF) ? FIT_RGBAF : FIT_RGBF);
        stored = type == FIT_FLOAT ? 1 : (type == FIT_RGBAF ? 4 : 3);
    } else if (takes16) {
        type = c == 1 && exports(FIT_UINT16) ? FIT_UINT16 : (c == 4 && exports(FIT_RGBA16) ? FIT_RGBA16 : FIT_RGB16);
        stored = type == FIT_UINT16 ? 1 : (type == FIT_RGBA16 ? 4 : 3);
    } else {
        return false;
    }

    int width = 0;
    int height = 0;
    if (!imageSize(texture, width, height))
        return false;
    // bpp is still 0 for the 16-bit and float types, whose depth is fixed by the type itself; it
    // matters for FIT_BITMAP only.
    const BitmapPtr bitmap(FreeImage_AllocateT(type, width, height, bpp));
    if (!bitmap)
        return false;

    // Value of stored channel k of a texel: a grey texel fills all three
    // colour channels; alpha is dropped when the image holds RGB only.
    const auto sourceChannel = [c](int k) { return c == 1 ? 0 : k; };
    const std::size_t rowElements = std::size_t(width) * channels;
    for (int r = 0; r < height; ++r) {
        const float* src = texture.data() + std::size_t(r) * rowElements;
        BYTE* line = FreeImage_GetScanLine(bitmap.get(), height - 1 - r);
        for (int x = 0; x < width; ++x) {
            const float* p = src + std::size_t(x) * channels;
            // stored is 4 only for four-channel textures, and 3 for grey, RGB or RGBA ones, so
            // sourceChannel(k) stays within the texel.
            for (int k = 0; k < stored; ++k) {
                const float v = p[sourceChannel(k)];
                if (type == FIT_BITMAP) {
                    static const int kByteOrder[4] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
                    // Byte pixels need FreeImage's colour positions, whereas the 16-bit and float
                    // types below hold red, green, blue, alpha in plain order. A single grey byte
                    // has no such position and goes to offset 0.
                    line[x * stored + (stored == 1 ? 0 : kByteOrder[k])] = toByte(v);
                } else if (type == FIT_UINT16 || type == FIT_RGB16 || type == FIT_RGBA16) {
                    reinterpret_cast<unsigned short*>(line)[x * stored + k] = toUShort(v);
                } else {
                    // Floats are stored without the clamping to 0..1 that the integer types get.
                    reinterpret_cast<float*>(line)[x * stored + k] = v;
                }
            }
        }
    }

    if (dotsPerMeter) {
        // Negative values become 0 first, because the cast to unsigned would turn -1 into
        // 4294967295.
        FreeImage_SetDotsPerMeterX(bitmap.get(), static_cast<unsigned>(std::max<std::int32_t>(dotsPerMeter->first, 0)));
        FreeImage_SetDotsPerMeterY(bitmap.get(), static_cast<unsigned>(std::max<std::int32_t>(dotsPerMeter->second, 0)));
    }
    return saveBitmap(format, bitmap.get(), file, saveFlags(format, pnmAscii, tiffUncompressed));
}

} // namespace LUMERIX::utils
