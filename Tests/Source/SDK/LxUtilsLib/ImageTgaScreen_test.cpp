// TGA files have no signature and FreeImage allocates the image their 16-bit
// extents declare (up to 65535 x 65535) before it reads a pixel: a 58-byte
// file asked for 13 GB. The header is measured against the file first.

#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/Texture.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace LUMERIX::utils;

// An 18-byte header without image ID or colour map; 24-bit pixels for the
// colour types (2, 10), 8-bit for grey (3, 11); rows top-down.
std::string tgaHeader(int type, std::uint16_t width, std::uint16_t height)
{
    const bool grey = type == 3 || type == 11;
    std::string h(18, '\0');
    h[2] = static_cast<char>(type);
    h[12] = static_cast<char>(width & 0xFF);
    h[13] = static_cast<char>(width >> 8);
    h[14] = static_cast<char>(height & 0xFF);
    h[15] = static_cast<char>(height >> 8);
    h[16] = static_cast<char>(grey ? 8 : 24);
    h[17] = 0x20;   // top-left origin
    return h;
}

TEST(ImageTgaScreen, DeclaredPixelsMustFitTheFile)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool reads;
    };
    // Blue, green, red per pixel: (10, 20, 30) everywhere.
    std::string pixels;
    for (int i = 0; i < 6; ++i)
        pixels += std::string("\x0a\x14\x1e", 3);
    const Case cases[] = {
        {"uncompressed 3 x 2, complete", tgaHeader(2, 3, 2) + pixels, true},
        {"run-length 3 x 2, one run of 6", tgaHeader(10, 3, 2) + std::string("\x85\x0a\x14\x1e", 4), true},
        {"uncompressed, 60000 x 60000 in 40 bytes", tgaHeader(2, 60000, 60000) + std::string(22, '\x7f'), false},
        {"uncompressed grey, one byte short", tgaHeader(3, 100, 100) + std::string(100 * 100 - 1, 'x'), false},
        {"run-length, 60000 x 60000 in 58 bytes", tgaHeader(10, 60000, 60000) + std::string(40, '\xff'), false},
        {"run-length grey, 2000 x 2000 in 100 bytes", tgaHeader(11, 2000, 2000) + std::string(82, '\xff'), false},
    };
    lxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("declared.tga");
        ASSERT_TRUE(lxtest::writeFileBytes(file, c.bytes));
        Texture<unsigned char> texture;
        EXPECT_EQ(loadImageFreeImage(lxtest::widePath(file), texture), c.reads);
        if (c.reads) {
            ASSERT_EQ(texture.width(), 3u);
            ASSERT_EQ(texture.height(), 2u);
            if (c.bytes[2] == 2) {   // the uncompressed one: its pixels as written
                EXPECT_EQ(texture.texel(2, 1)[0], 30);   // red
                EXPECT_EQ(texture.texel(2, 1)[2], 10);   // blue
            }
        } else {
            EXPECT_EQ(texture.elementCount(), 0u);
        }
    }
}

} // namespace
