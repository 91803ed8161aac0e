// Header checks that run before FreeImage is allowed to decode a file.

#include <LUMERIX/utils/ImageFileScreen.h>

#include <LUMERIX/utils/Texture.h>

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace LUMERIX::utils {
namespace {

// Numbers in headers saturate here: anything larger is beyond every limit,
// and products of three such values still fit in 64 bits.
constexpr std::uint64_t kSaturation = std::uint64_t(1) << 20;

// Extents beyond the texture limits, or more pixels than the caller's use
// allows (extents here are below 2^32, so their product fits); Accepted
// otherwise.
EImageFileScreen limits(std::uint64_t width, std::uint64_t height, std::uint64_t budget)
{
    if (width > kMaxTextureExtent || height > kMaxTextureExtent)
        return EImageFileScreen::BeyondTextureLimits;
    return width * height > budget ? EImageFileScreen::BeyondPixelBudget : EImageFileScreen::Accepted;
}

bool isSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// The text header of PNM and PFM files: decimal numbers separated by white
// space, with comments from '#' to the end of the line. The stream is
// buffered, so reading it one character at a time costs little.
class HeaderText {
public:
    explicit HeaderText(std::istream& in) : m_in(in) {}

    void skipSpaceAndComments()
    {
        for (;;) {
            const int c = m_in.peek();
            if (isSpace(c)) {
                m_in.get();
            } else if (c == '#') {
                int d;
                do
                    d = m_in.get();
                while (d != std::char_traits<char>::eof() && d != '\n' && d != '\r');
            } else {
                return;
            }
        }
    }

    // An unsigned decimal number after optional space; false when there is none.
    bool number(std::uint64_t& value)
    {
        skipSpaceAndComments();
        if (!isDigit(m_in.peek()))
            return false;
        value = 0;
        while (isDigit(m_in.peek())) {
            value = value * 10 + static_cast<std::uint64_t>(m_in.get() - '0');
            if (value > kSaturation)
                value = kSaturation;
        }
        return true;
    }

    // A word of non-space characters after optional space; false when empty.
    bool word()
    {
        skipSpaceAndComments();
        bool any = false;
        for (int c = m_in.peek(); c != std::char_traits<char>::eof() && !isSpace(c); c = m_in.peek()) {
            m_in.get();
            any = true;
        }
        return any;
    }

    // Ends the header: the one white-space character before the samples.
    // Returns the offset of the first sample, or -1 when the file ends here.
    std::int64_t endOfHeader()
    {
        if (isSpace(m_in.peek()))
            m_in.get();
        const std::streamoff at = m_in.tellg();
        return m_in ? static_cast<std::int64_t>(at) : -1;
    }

private:
    std::istream& m_in;
};

EImageFileScreen measure(std::uint64_t width, std::uint64_t height, std::uint64_t needed, std::int64_t bodyStart,
                         std::uint64_t fileSize, std::uint64_t budget)
{
    if (const EImageFileScreen beyond = limits(width, height, budget); beyond != EImageFileScreen::Accepted)
        return beyond;
    if (bodyStart < 0 || static_cast<std::uint64_t>(bodyStart) > fileSize)
        return needed == 0 ? EImageFileScreen::Accepted : EImageFileScreen::Refused;
    return fileSize - static_cast<std::uint64_t>(bodyStart) < needed ? EImageFileScreen::Refused
                                                                      : EImageFileScreen::Accepted;
}

// How FreeImage's PNM reader takes a header apart (found by trying small
// files): while it looks for a number it skips every character that is not a
// digit, and a '#' there starts a comment that only '\n' ends ('\r' and other
// control bytes do not); the character that ends a number is consumed,
// whatever it is, so a '#' straight after a digit starts no comment; the
// samples follow the character after the last number; and a file that ends
// before that character is no image. The ordinary reading above (comments
// end at '\r' too, numbers are separated by white space) gives other numbers
// for headers such as "2#3\n" or "#\r5 5\n": FreeImage would allocate what the
// screen never saw.
class FreeImagePnmHeader {
public:
    explicit FreeImagePnmHeader(std::istream& in) : m_in(in) {}

    bool number(std::uint64_t& value)
    {
        int c;
        for (;;) {
            c = m_in.get();
            if (c == std::char_traits<char>::eof())
                return false;
            if (c == '#') {
                do
                    c = m_in.get();
                while (c != std::char_traits<char>::eof() && c != '\n');
                if (c == std::char_traits<char>::eof())
                    return false;
            } else if (isDigit(c)) {
                break;
            }
        }
        value = 0;
        for (; isDigit(c); c = m_in.get()) {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > kSaturation)
                value = kSaturation;
        }
        return c != std::char_traits<char>::eof();   // the end character is consumed
    }

    std::int64_t offset() { return static_cast<std::int64_t>(m_in.tellg()); }

private:
    std::istream& m_in;
};

struct PnmHeader {
    std::uint64_t width = 0, height = 0, maxValue = 1;
    std::int64_t bodyStart = -1;

    bool operator==(const PnmHeader& o) const
    {
        return width == o.width && height == o.height && maxValue == o.maxValue && bodyStart == o.bodyStart;
    }
};

// PBM, PGM and PPM, as text (P1-P3) or binary (P4-P6). The header is read both
// as FreeImage reads it and in the ordinary way; the sizes checked are
// FreeImage's, and a header the two readings take differently is refused, so
// that no subtlety of comment or separator handling decides what is allocated.
EImageFileScreen screenPnm(std::istream& in, std::uint64_t fileSize, std::uint64_t budget)
{
    char magic[2] = {};
    if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return EImageFileScreen::Refused;
    const int kind = magic[1] - '0';
    const bool bits = kind == 1 || kind == 4;
    const bool binary = kind >= 4;
    const std::uint64_t channels = (kind == 3 || kind == 6) ? 3 : 1;

    PnmHeader loader;
    {
        FreeImagePnmHeader text(in);
        if (!text.number(loader.width) || !text.number(loader.height) || (!bits && !text.number(loader.maxValue)))
            return EImageFileScreen::Refused;   // FreeImage fails on it as well
        loader.bodyStart = text.offset();
    }
    if (const EImageFileScreen beyond = limits(loader.width, loader.height, budget); beyond != EImageFileScreen::Accepted)
        return beyond;

    in.clear();
    in.seekg(2);
    PnmHeader ordinary;
    {
        HeaderText text(in);
        if (!text.number(ordinary.width) || !text.number(ordinary.height)
            || (!bits && !text.number(ordinary.maxValue)))
            return EImageFileScreen::Refused;
        ordinary.bodyStart = text.endOfHeader();
    }
    if (!(ordinary == loader))
        return EImageFileScreen::Refused;

    const std::uint64_t width = loader.width, height = loader.height;
    std::uint64_t needed;
    if (!binary)
        needed = width * height * channels;              // one digit per sample at least
    else if (bits)
        needed = (width + 7) / 8 * height;               // rows padded to whole bytes
    else
        needed = width * height * channels * (loader.maxValue > 255 ? 2 : 1);
    return measure(width, height, needed, loader.bodyStart, fileSize, budget);
}

// Portable float maps: "PF" (RGB) or "Pf" (grey), width, height, a scale
// whose sign gives the byte order, then 4-byte floats.
EImageFileScreen screenPfm(std::istream& in, std::uint64_t fileSize, std::uint64_t budget)
{
    char magic[2] = {};
    if (!in.read(magic, 2) || magic[0] != 'P' || (magic[1] != 'F' && magic[1] != 'f'))
        return EImageFileScreen::Refused;
    const std::uint64_t channels = magic[1] == 'F' ? 3 : 1;
    // FreeImage reads the extents of a float map as those of PNM files (see
    // FreeImagePnmHeader); a header read otherwise in the ordinary way is refused.
    std::uint64_t loaderWidth = 0, loaderHeight = 0;
    {
        FreeImagePnmHeader loader(in);
        if (!loader.number(loaderWidth) || !loader.number(loaderHeight))
            return EImageFileScreen::Refused;
    }
    if (const EImageFileScreen beyond = limits(loaderWidth, loaderHeight, budget); beyond != EImageFileScreen::Accepted)
        return beyond;
    in.clear();
    in.seekg(2);
    HeaderText text(in);
    std::uint64_t width = 0, height = 0;
    if (!text.number(width) || !text.number(height) || !text.word())
        return EImageFileScreen::Refused;
    if (width != loaderWidth || height != loaderHeight)
        return EImageFileScreen::Refused;
    const std::int64_t bodyStart = text.endOfHeader();
    return measure(width, height, width * height * channels * 4, bodyStart, fileSize, budget);
}

std::uint32_t littleEndian(const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Windows and OS/2 bitmaps. Uncompressed rows are padded to 4 bytes; run-length
// encoded images can skip whole areas and are checked against the limits only.
EImageFileScreen screenBmp(std::istream& in, std::uint64_t fileSize, std::uint64_t budget)
{
    unsigned char h[34] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[0] != 'B' || h[1] != 'M')
        return EImageFileScreen::Accepted;   // FreeImage tells what is wrong
    const std::uint32_t infoSize = littleEndian(h + 14, 4);
    std::int64_t width, height;
    std::uint32_t bitCount, compression = 0;
    if (infoSize == 12) {   // OS/2 1.x: 16-bit unsigned extents
        width = littleEndian(h + 18, 2);
        height = littleEndian(h + 20, 2);
        bitCount = littleEndian(h + 24, 2);
    } else if (infoSize >= 40) {
        width = static_cast<std::int32_t>(littleEndian(h + 18, 4));
        height = static_cast<std::int32_t>(littleEndian(h + 22, 4));   // negative: rows top-down
        bitCount = littleEndian(h + 28, 2);
        compression = littleEndian(h + 30, 4);
    } else {
        return EImageFileScreen::Accepted;
    }
    const std::uint64_t w = static_cast<std::uint64_t>(width < 0 ? -width : width);
    const std::uint64_t ht = static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (const EImageFileScreen beyond = limits(w, ht, budget); beyond != EImageFileScreen::Accepted)
        return beyond;
    // BI_RGB, and BI_BITFIELDS / BI_ALPHABITFIELDS of Windows headers (OS/2 2.x
    // headers, 64 bytes, use 3 for Huffman coding).
    const bool uncompressed = compression == 0 || (infoSize != 64 && (compression == 3 || compression == 6));
    if (!uncompressed || bitCount == 0 || bitCount > 64)
        return EImageFileScreen::Accepted;
    const std::uint64_t rowBytes = (w * bitCount + 31) / 32 * 4;
    return rowBytes * ht > fileSize ? EImageFileScreen::Refused : EImageFileScreen::Accepted;
}

// Truevision TGA: an 18-byte header, an image ID and a colour map, then the
// pixels, uncompressed (types 1-3) or run-length encoded (types 9-11); other
// types (no image, or unknown) are refused. A run
// packet is a count byte and one pixel that stands for at most 128 pixels, so
// even encoded data cannot describe more than 128 pixels per (1 + pixel size)
// bytes of the file.
EImageFileScreen screenTga(std::istream& in, std::uint64_t fileSize, std::uint64_t budget)
{
    unsigned char h[18] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h))
        return EImageFileScreen::Accepted;   // FreeImage tells what is wrong
    const std::uint64_t colorMapBytes =
        h[1] == 1 ? std::uint64_t(littleEndian(h + 5, 2)) * ((std::uint64_t(h[7]) + 7) / 8) : 0;
    const std::int64_t bodyStart = static_cast<std::int64_t>(18 + h[0] + colorMapBytes);
    const std::uint64_t width = littleEndian(h + 12, 2);
    const std::uint64_t height = littleEndian(h + 14, 2);
    const std::uint64_t pixelBytes = (std::uint64_t(h[16]) + 7) / 8;
    const int type = h[2];
    if (pixelBytes == 0)
        return EImageFileScreen::Accepted;
    const std::uint64_t pixels = width * height;
    if (type >= 1 && type <= 3)
        return measure(width, height, pixels * pixelBytes, bodyStart, fileSize, budget);
    if (type >= 9 && type <= 11)
        return measure(width, height, (pixels + 127) / 128 * (1 + pixelBytes), bodyStart, fileSize, budget);
    // FreeImage decodes no other image type, but allocates the declared
    // extents before it finds that out.
    return EImageFileScreen::Refused;
}

std::uint32_t bigEndian(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// One image of an icon: a PNG file, or a bitmap without its file header whose
// height counts the colour rows and the transparency mask rows together.
// FreeImage reads the embedded header as it stands, even past the end of the
// file (the extents then come from whatever lay in memory, and differ from
// one load to the next, so its header-only load cannot vouch for them), and
// allocates the extents it declares whatever the file holds.
EImageFileScreen screenIconImage(std::istream& in, std::uint64_t fileSize, std::uint64_t offset,
                                 std::uint64_t budget)
{
    static const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned char h[40] = {};
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(h), sizeof h);
    const auto got = static_cast<std::uint64_t>(in.gcount());
    if (got >= 8 && std::equal(kPngSignature, kPngSignature + 8, h)) {
        // The first chunk of a PNG file is its header: length, "IHDR", width, height.
        if (got < 24 || std::memcmp(h + 12, "IHDR", 4) != 0)
            return EImageFileScreen::Refused;
        return limits(bigEndian(h + 16), bigEndian(h + 20), budget);
    }
    if (got < sizeof h)
        return EImageFileScreen::Refused;
    const std::uint32_t infoSize = littleEndian(h, 4);
    const std::int64_t width = static_cast<std::int32_t>(littleEndian(h + 4, 4));
    const std::int64_t bothHeights = static_cast<std::int32_t>(littleEndian(h + 8, 4));
    const std::uint32_t bitCount = littleEndian(h + 14, 2);
    const std::uint64_t w = static_cast<std::uint64_t>(width < 0 ? -width : width);
    const std::uint64_t ht = static_cast<std::uint64_t>(bothHeights < 0 ? -bothHeights : bothHeights) / 2;
    if (const EImageFileScreen beyond = limits(w, ht, budget); beyond != EImageFileScreen::Accepted)
        return beyond;
    if (infoSize < sizeof h || (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16
                                && bitCount != 24 && bitCount != 32))
        return EImageFileScreen::Refused;
    // At least the header and the colour rows, padded to 4 bytes, lie in the
    // file (the palette and the mask come on top).
    const std::uint64_t colourRows = (w * bitCount + 31) / 32 * 4 * ht;
    return fileSize - offset < infoSize + colourRows ? EImageFileScreen::Refused : EImageFileScreen::Accepted;
}

// Windows icons and cursors: a directory (reserved 0, type 1 or 2, count) of
// 16-byte entries, each naming the size and offset of one embedded image.
// Every image is checked, whichever one is loaded.
EImageFileScreen screenIco(std::istream& in, std::uint64_t fileSize, std::uint64_t budget)
{
    unsigned char h[6] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h))
        return EImageFileScreen::Refused;
    const std::uint32_t type = littleEndian(h + 2, 2);
    if (littleEndian(h, 2) != 0 || (type != 1 && type != 2))
        return EImageFileScreen::Accepted;   // FreeImage tells what is wrong
    const std::uint64_t count = littleEndian(h + 4, 2);
    if (count == 0 || 6 + 16 * count > fileSize)
        return EImageFileScreen::Refused;
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char e[16] = {};
        in.clear();
        in.seekg(static_cast<std::streamoff>(6 + 16 * i));
        if (!in.read(reinterpret_cast<char*>(e), sizeof e))
            return EImageFileScreen::Refused;
        const std::uint64_t bytes = littleEndian(e + 8, 4);
        const std::uint64_t offset = littleEndian(e + 12, 4);
        if (offset > fileSize || bytes > fileSize - offset)
            return EImageFileScreen::Refused;
        const EImageFileScreen image = screenIconImage(in, fileSize, offset, budget);
        if (image != EImageFileScreen::Accepted)
            return image;
    }
    return EImageFileScreen::Accepted;
}

struct BitmapUnloader {
    void operator()(FIBITMAP* bitmap) const noexcept { FreeImage_Unload(bitmap); }
};

EImageFileScreen screenByHeaderLoad(const std::string& path, FREE_IMAGE_FORMAT format, std::uint64_t budget)
{
    if (!FreeImage_FIFSupportsNoPixels(format))
        return EImageFileScreen::Accepted;
    const std::unique_ptr<FIBITMAP, BitmapUnloader> header(FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS));
    if (!header)
        return EImageFileScreen::Accepted;   // the full load reports the failure
    return limits(FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()), budget);
}

} // namespace

EImageFileScreen screenImageFile(const std::string& utf8Path, int freeImageFormat, std::uint64_t budget)
{
    const auto format = static_cast<FREE_IMAGE_FORMAT>(freeImageFormat);
    // FreeImage's own EXR reader sizes its tables and the image by the header
    // before anything is checked; EXR files are read by the EXR reader alone.
    if (format == FIF_EXR)
        return EImageFileScreen::Refused;
    const bool pnm = format == FIF_PBM || format == FIF_PBMRAW || format == FIF_PGM || format == FIF_PGMRAW
        || format == FIF_PPM || format == FIF_PPMRAW;
    if (!pnm && format != FIF_PFM && format != FIF_BMP && format != FIF_TARGA && format != FIF_ICO)
        return screenByHeaderLoad(utf8Path, format, budget);

    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(utf8Path), error);
    std::ifstream in(std::filesystem::u8path(utf8Path), std::ios::binary);
    if (error || !in)
        return EImageFileScreen::Accepted;
    const auto fileSize = static_cast<std::uint64_t>(size);
    if (pnm)
        return screenPnm(in, fileSize, budget);
    if (format == FIF_PFM)
        return screenPfm(in, fileSize, budget);
    if (format == FIF_TARGA)
        return screenTga(in, fileSize, budget);
    if (format == FIF_ICO) {
        // FreeImage's own header-only load too, once the embedded headers are
        // known to be whole (it reads them past the end of the file).
        const EImageFileScreen icon = screenIco(in, fileSize, budget);
        return icon == EImageFileScreen::Accepted ? screenByHeaderLoad(utf8Path, format, budget) : icon;
    }
    return screenBmp(in, fileSize, budget);
}

} // namespace LUMERIX::utils
