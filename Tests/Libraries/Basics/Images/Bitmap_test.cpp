#include <Libraries/Basics/Images/Bitmap.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <LUMERIX/utils/ImageFileScreen.h>
#include <LUMERIX/utils/ImageFreeImage.h>
#include <LUMERIX/utils/Texture.h>

#include <DeclaredPng.h>
#include <TestSupport.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace Libraries::Basics::Images;
using namespace Libraries::Basics::Exceptions;

namespace {

using lxtest::convertTool;
using lxtest::identify;

// Pixmaps need a GUI application; tests run on Qt's offscreen platform.
bool haveGuiApplication()
{
    if (!QCoreApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "Basics_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

void fill(Bitmap& b, const PixelColor& c)
{
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixelColor(x, y, c);
}

bool same(const PixelColor& a, const PixelColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

std::string text(const PixelColor& c)
{
    return "(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
           std::to_string(c.alpha) + ")";
}

template <typename E>
E thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e;
    }
    ADD_FAILURE() << "expected exception not thrown";
    throw std::logic_error("no exception");
}

TEST(Bitmap, EmptyBitmapIsSilent)
{
    Bitmap b;
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.width(), 0);
    EXPECT_EQ(b.height(), 0);
    EXPECT_TRUE(same(b.pixelColor(0, 0), PixelColor{}));
    EXPECT_FALSE(b.hasAlpha());
    b.setPixelColor(0, 0, {1, 2, 3, 4});
    b.flipVertical();
    b.rescale(10, 10, true);
    EXPECT_TRUE(b.isEmpty());
}

TEST(Bitmap, PixelsKeepTheLowByteOfEachChannel)
{
    Bitmap b;
    b.allocate(3, 2);
    EXPECT_EQ(b.width(), 3);
    EXPECT_EQ(b.height(), 2);
    b.setPixelColor(1, 1, {0x1FF, 0x102, 3, 0x280});
    EXPECT_TRUE(same(b.pixelColor(1, 1), PixelColor{0xFF, 0x02, 3, 0x80})) << text(b.pixelColor(1, 1));
    EXPECT_TRUE(same(b.pixelColor(3, 0), PixelColor{}));  // outside
    EXPECT_TRUE(same(b.pixelColor(-1, 0), PixelColor{}));
    b.setPixelColor(5, 5, {9, 9, 9, 9});                  // ignored
    b.flipVertical();
    EXPECT_TRUE(same(b.pixelColor(1, 0), PixelColor{0xFF, 0x02, 3, 0x80}));
}

TEST(Bitmap, AllocationFailureIsInternal)
{
    Bitmap b;
    const auto e = thrown<InternalException>([&] { b.allocate(0, 10); });
    EXPECT_EQ(e.detail(), L"Error while allocating 0 x 10 bitmap");
    EXPECT_TRUE(b.isEmpty());
}

TEST(Bitmap, SaveWritesWhatIdentifyReads)
{
    lxtest::TempDir dir;
    Bitmap b;
    b.allocate(4, 3);
    fill(b, {10, 20, 30, 255});
    b.setPixelColor(0, 0, {200, 100, 50, 128}); // bottom-left
    const std::string file = dir.file("t.png");
    b.save(file);
    EXPECT_EQ(identify("%w %h %z %[channels]", file), "4 3 8 srgba");
    const lxtest::CommandResult pixel =
        lxtest::runCommand(convertTool() + " '" + file + "' -format '%[pixel:p{0,2}] %[pixel:p{1,0}]' info:");
    EXPECT_EQ(pixel.output, "srgba(200,100,50,0.501961) srgba(10,20,30,1)");

    Bitmap back;
    back.load(file);
    EXPECT_TRUE(back.hasAlpha());
    EXPECT_TRUE(same(back.pixelColor(0, 0), PixelColor{200, 100, 50, 128}));
}

TEST(Bitmap, SavingWithoutAnImageIsAnInternalError)
{
    lxtest::TempDir dir;
    Bitmap b;
    thrown<InternalException>([&] { b.save(dir.file("empty.png")); });
    EXPECT_FALSE(boost::filesystem::exists(dir.file("empty.png")));
}

TEST(Bitmap, SaveFailures)
{
    lxtest::TempDir dir;
    Bitmap b;
    b.allocate(2, 2);
    struct Case {
        std::string file;
        const wchar_t* detail; // null: FilesystemException FileNotWritable
    };
    const Case cases[] = {
        {dir.file("a.unknownformat"), L"File is not a valid image file"},
        {dir.file("a.pcx"), L"The image format is not supported"}, // FreeImage reads PCX but cannot write it
        {dir.file("missing/a.png"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.detail) {
            const auto e = thrown<FileFormatException>([&] { b.save(c.file); });
            EXPECT_EQ(e.detail(), c.detail);
            EXPECT_EQ(e.filePath(), std::wstring(c.file.begin(), c.file.end()));
        } else {
            const auto e = thrown<FilesystemException>([&] { b.save(c.file); });
            EXPECT_EQ(e.code(), FilesystemExceptionCode::FileNotWritable);
        }
    }
}

// FreeImage truncates its output before its Radiance writer refuses a byte
// image; the bitmap is saved beside the file, so the old file survives that.
TEST(Bitmap, AFailedSaveKeepsTheOldFile)
{
    lxtest::TempDir dir;
    const std::string file = dir.file("old.hdr");
    ASSERT_TRUE(lxtest::writeFileBytes(file, "old content"));
    Bitmap b;
    b.allocate(2, 2);
    const auto e = thrown<FilesystemException>([&] { b.save(file); });
    EXPECT_EQ(e.code(), FilesystemExceptionCode::FileNotWritable);
    EXPECT_EQ(lxtest::readFileBytes(file), "old content");

    const std::string png = dir.file("new.png");
    ASSERT_TRUE(lxtest::writeFileBytes(png, "old content"));
    b.save(png);
    EXPECT_EQ(identify("%w %h", png), "2 2");
    std::size_t entries = 0;
    for (boost::filesystem::directory_iterator it(dir.path()), end; it != end; ++it)
        ++entries;
    EXPECT_EQ(entries, 2u) << "no temporary left behind";
}

TEST(Bitmap, LoadFailures)
{
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("text.png"), "this is text"));
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("text.unknownformat"), "this is text"));
    Bitmap b;
    b.allocate(1, 1);

    const auto missing = thrown<FilesystemException>([&] { b.load(dir.file("missing.png")); });
    EXPECT_EQ(missing.code(), FilesystemExceptionCode::FileNotFound);
    EXPECT_TRUE(b.isEmpty()); // the old image is gone

    // The name says PNG, so the library tries and fails to read it.
    const auto unreadable = thrown<FilesystemException>([&] { b.load(dir.file("text.png")); });
    EXPECT_EQ(unreadable.code(), FilesystemExceptionCode::FileNotReadable);

    const auto unknown = thrown<FileFormatException>([&] { b.load(dir.file("text.unknownformat")); });
    EXPECT_EQ(unknown.detail(), L"File is not a valid image file");
    EXPECT_TRUE(b.isEmpty());
}

// Headers that declare far more pixels than their files hold, or more than a
// texture may hold, are refused before FreeImage allocates the image; a
// complete file of the same kind still loads.
TEST(Bitmap, HeadersDeclaringTooMuchAreNotReadable)
{
    lxtest::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        FilesystemExceptionCode code;
    };
    // More than the file holds cannot be read; an extent beyond the limits is
    // too large to open.
    const Case cases[] = {
        {"huge.ppm", "P6\n60000 60000\n255\n" + std::string(10, '\x7f'), FilesystemExceptionCode::FileNotReadable},
        {"short.pgm", "P5\n3000 3000\n255\n" + std::string(100, 'x'), FilesystemExceptionCode::FileNotReadable},
        {"wide.pgm", "P5\n70000 1\n255\n", FilesystemExceptionCode::FileTooLarge},
        {"huge.pfm", "Pf\n9999 9999\n-1\n", FilesystemExceptionCode::FileNotReadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(lxtest::writeFileBytes(dir.file(c.name), c.bytes));
        Bitmap b;
        b.allocate(1, 1);
        const auto e = thrown<FilesystemException>([&] { b.load(dir.file(c.name)); });
        EXPECT_EQ(e.code(), c.code);
        EXPECT_TRUE(b.isEmpty());
    }
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("complete.pgm"), "P5\n30 20\n255\n" + std::string(600, '\x40')));
    Bitmap b;
    b.load(dir.file("complete.pgm"));
    EXPECT_EQ(b.width(), 30);
    EXPECT_EQ(b.height(), 20);
}

// A header is held to the pixel budget of the image's use before anything
// is decoded: 74 bytes that declare 30,000 x 30,000 pixels are too large for
// a thumbnail, named in the error; a budget of exactly the image's pixels
// takes it, one pixel less does not.
TEST(Bitmap, HeadersBeyondThePixelBudgetAreTooLargeToOpen)
{
    lxtest::TempDir dir;
    const std::string huge = dir.file("huge.png");
    ASSERT_TRUE(lxtest::writeFileBytes(huge, lxtest::declaredPng(30000, 30000)));
    Bitmap b;
    b.allocate(1, 1);
    const auto e = thrown<FilesystemException>([&] { b.load(huge, LUMERIX::utils::kThumbnailPixelBudget); });
    EXPECT_EQ(e.code(), FilesystemExceptionCode::FileTooLarge);
    EXPECT_EQ(e.path(), lxtest::widePath(huge));
    EXPECT_NE(std::string(e.what()).find("huge.png\" is too large to open"), std::string::npos) << e.what();
    EXPECT_TRUE(b.isEmpty());

    const std::string small = dir.file("small.png");
    b.allocate(64, 48);
    b.save(small);
    b.load(small, 64 * 48);
    EXPECT_EQ(b.width(), 64);
    const auto over = thrown<FilesystemException>([&] { b.load(small, 64 * 48 - 1); });
    EXPECT_EQ(over.code(), FilesystemExceptionCode::FileTooLarge);
    EXPECT_EQ(LUMERIX::utils::kThumbnailPixelBudget, 4096u * 4096u);
}

// Texts stored with an image travel in its PNG file.
TEST(Bitmap, TextsTravelWithAPng)
{
    lxtest::TempDir dir;
    const std::string file = dir.file("texts.png");
    Bitmap b;
    b.allocate(4, 4);
    b.setText("Thumbnail source", "size 12 modified -3");
    b.setText("Other", "");
    EXPECT_EQ(b.text("Thumbnail source"), "size 12 modified -3");
    b.save(file);
    // An international text chunk by the PNG specification: "iTXt", the
    // keyword, NUL, no compression (flag and method 0), no language, NUL, no
    // translated keyword, NUL, the text.
    EXPECT_NE(lxtest::readFileBytes(file).find(std::string("iTXt" "Thumbnail source\0\0\0\0\0", 25) +
                                               "size 12 modified -3"),
              std::string::npos);
    Bitmap read;
    read.load(file);
    EXPECT_EQ(read.text("Thumbnail source"), "size 12 modified -3");
    EXPECT_EQ(read.text("Missing"), "");
    Bitmap empty;
    EXPECT_EQ(empty.text("Thumbnail source"), "");
}

TEST(Bitmap, RescaleKeepingAspectCentresOnATransparentCanvas)
{
    Bitmap b;
    b.allocate(512, 256);
    fill(b, {255, 0, 0, 255});
    b.rescale(256, 256, true);
    ASSERT_EQ(b.width(), 256);
    ASSERT_EQ(b.height(), 256);
    // 64 transparent rows above and below the 256 x 128 picture.
    for (int y : {0, 63, 192, 255})
        EXPECT_EQ(b.pixelColor(128, y).alpha, 0) << y;
    for (int y : {64, 128, 191}) {
        EXPECT_TRUE(same(b.pixelColor(128, y), PixelColor{255, 0, 0, 255})) << y << " " << text(b.pixelColor(128, y));
        EXPECT_TRUE(same(b.pixelColor(0, y), PixelColor{255, 0, 0, 255})) << y;
    }
}

TEST(Bitmap, RescaleSizes)
{
    struct Case {
        int w, h;
        int toW, toH;
        bool keepAspect;
        int expectW, expectH;
    };
    const Case cases[] = {
        {100, 100, 256, 256, true, 256, 256},  // scaled up, no canvas step
        {50, 80, 300, 200, false, 300, 200},   // distorted
        {300, 100, 100, 100, true, 100, 100},  // 100 x 33 on the canvas
        {3, 2, 5, 5, true, 5, 5},              // 5 x 3.33 -> 5 x 3 on the canvas
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Bitmap b;
        b.allocate(c.w, c.h);
        fill(b, {0, 0, 255, 255});
        b.rescale(c.toW, c.toH, c.keepAspect);
        EXPECT_EQ(b.width(), c.expectW);
        EXPECT_EQ(b.height(), c.expectH);
        EXPECT_EQ(b.pixelColor(c.expectW / 2, c.expectH / 2).alpha, 255);
    }
}

// Thumbnails of 16-bit and float pictures: the canvas around the scaled
// picture is filled with a colour of the image's own pixel type, wider than
// the 8-bit colour of ordinary bitmaps.
TEST(Bitmap, RescaleOfWidePixelsFillsTheCanvasWithZeros)
{
    struct Case {
        const char* name;
        bool prefer8Bit;
    };
    const Case cases[] = {{"float.pfm", false}, {"float.hdr", false}, {"rgb16.ppm", false}};
    lxtest::TempDir dir;
    LUMERIX::utils::Texture<float> picture;
    picture.resize(6, 4, 1, 3);
    std::fill(picture.data(), picture.data() + picture.elementCount(), 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.file(std::string("source-") + c.name);
        const std::string thumbnail = dir.file(std::string("thumbnail-") + c.name);
        ASSERT_TRUE(LUMERIX::utils::saveImageFreeImage(std::wstring(source.begin(), source.end()), picture,
                                                       c.prefer8Bit));
        Bitmap b;
        b.load(source);
        b.rescale(16, 16, true);   // 16 x 11 (rounded) on the 16 x 16 canvas
        ASSERT_EQ(b.width(), 16);
        ASSERT_EQ(b.height(), 16);
        b.save(thumbnail);
        LUMERIX::utils::Texture<float> back;
        ASSERT_TRUE(LUMERIX::utils::loadImageFreeImage(std::wstring(thumbnail.begin(), thumbnail.end()), back));
        ASSERT_EQ(back.width(), 16u);
        ASSERT_EQ(back.height(), 16u);
        for (std::size_t y : {std::size_t(0), std::size_t(1), std::size_t(14), std::size_t(15)})
            for (std::size_t ch = 0; ch < back.channels(); ++ch)
                EXPECT_EQ(back.texel(8, y)[ch], 0.0f) << "row " << y << " channel " << ch;
        EXPECT_NEAR(back.texel(8, 8)[0], 1.0f, 1e-3f);
    }
}

TEST(Bitmap, FailedRescaleKeepsTheImage)
{
    Bitmap b;
    b.allocate(4, 4);
    const auto e = thrown<InternalException>([&] { b.rescale(0, 10, false); });
    EXPECT_EQ(e.detail(), L"Error while rescaling bitmap to 0 x 10");
    EXPECT_EQ(b.width(), 4);
    EXPECT_EQ(b.height(), 4);
}

TEST(Bitmap, PixmapOfANullBitmapIsEmpty)
{
    if (!haveGuiApplication())
        GTEST_SKIP() << "another test made a non-GUI application";
    EXPECT_TRUE(Bitmap::toPixmap(nullptr)->isNull());
}

TEST(Bitmap, PixmapKeepsRowsAndAlpha)
{
    if (!haveGuiApplication())
        GTEST_SKIP() << "another test made a non-GUI application";
    lxtest::TempDir dir;
    // Top row red, bottom row blue, made by ImageMagick from raw samples:
    // once with an alpha of 128, once without alpha.
    const std::string raw = dir.file("pixels.rgba");
    ASSERT_TRUE(lxtest::writeFileBytes(raw, std::string("\xFF\x00\x00\x80\xFF\x00\x00\x80"
                                                        "\x00\x00\xFF\x80\x00\x00\xFF\x80", 16)));
    const std::string rgba = dir.file("rgba.png");
    const std::string rgb = dir.file("rgb.png");
    ASSERT_EQ(lxtest::runCommand(convertTool() + " -size 2x2 -depth 8 rgba:'" + raw + "' png32:'" + rgba + "'").exitCode, 0);
    ASSERT_EQ(lxtest::runCommand(convertTool() + " -size 2x2 -depth 8 rgba:'" + raw + "' -alpha off png24:'" + rgb + "'")
                  .exitCode, 0);
    struct Case {
        std::string file;
        bool alpha;
    };
    for (const Case& c : {Case{rgba, true}, Case{rgb, false}}) {
        SCOPED_TRACE(c.file);
        auto bitmap = std::make_shared<Bitmap>();
        bitmap->load(c.file);
        EXPECT_EQ(bitmap->hasAlpha(), c.alpha);
        const QImage shown = Bitmap::toPixmap(bitmap)->toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.width(), 2);
        ASSERT_EQ(shown.height(), 2);
        // Not flipped: FreeImage's bottom row (blue) is the pixmap's top row.
        const int alpha = c.alpha ? 128 : 255;
        EXPECT_EQ(shown.pixel(0, 0), qRgba(0, 0, 255, alpha));
        EXPECT_EQ(shown.pixel(1, 1), qRgba(255, 0, 0, alpha));
        bitmap->flipVertical();
        const QImage flipped = Bitmap::toPixmap(bitmap)->toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(flipped.pixel(0, 0), qRgba(255, 0, 0, alpha));
    }
}

} // namespace
