// Thumbnails on the display: colour conversion checked against LittleCMS
// through colord's sRGB profile, row order, alpha and the empty cases.

#include <Libraries/Materials/MaterialLists/MaterialListEntry.h>
#include <Libraries/Materials/Thumbnails/ThumbnailPixmap.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_IccProfile.h>
#include <Wvf/resource/ColorSpec.h>

#include <TestSupport.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Libraries::Materials::Thumbnails::createPixmap;
using Libraries::Materials::Thumbnails::Thumbnail;
using Libraries::Materials::Thumbnails::ThumbnailPtr;
using LUMERIX::utils::ColorSpaceNonlinear;
using LUMERIX::utils::ColorSpaceNonlinear_IccProfile;

// An absolute path to the profile that colord installs. The code under test and LittleCMS are
// given the same bytes, so differences in the results cannot come from different profiles.
const char* const kSrgbProfile = "/usr/share/color/icc/colord/sRGB.icc";

// Creates an application only if the process has none. The arguments are static because
// QGuiApplication refers to them for as long as it lives. If a plain QCoreApplication already
// exists, the cast fails and the result is false, since QPixmap needs a GUI application.
bool guiApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "Materials_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Each call makes a new object, even from the same bytes. The caching test uses that to get a
// second display that differs from the first only by its pointer.
std::shared_ptr<const ColorSpaceNonlinear> srgbDisplay(const std::string& bytes)
{
    return std::make_shared<ColorSpaceNonlinear_IccProfile>(
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), 1, false,
        LUMERIX::utils::AdaptationMethod::Bradford, 0.3, 1.8, 0.4, base::Vector2f(0.3127f, 0.329f));
}

// RGB to XYZ (row vectors) of the sRGB primaries under a white point, from the
// published chromaticities, in double precision.
std::array<double, 9> srgbPrimariesMatrix(double wx, double wy)
{
    const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    double p[3][3];
    for (int i = 0; i < 3; ++i) {
        // Turns a chromaticity into XYZ with Y = 1. For red, X = 0.64 / 0.33 = 1.939 and Z = 0.03
        // / 0.33 = 0.091.
        p[i][0] = xy[i][0] / xy[i][1];
        p[i][1] = 1.0;
        p[i][2] = (1.0 - xy[i][0] - xy[i][1]) / xy[i][1];
    }
    const double w[3] = {wx / wy, 1.0, (1.0 - wx - wy) / wy};
    // Solve s * P = w for the primaries' scales (Cramer's rule).
    auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(p);
    std::array<double, 9> out{};
    // The scales form a row vector, so Cramer's rule replaces row i, not column i, with the white
    // point. The scaled rows then add up to white: for x = y = 1/3 that is (1, 1, 1), so linear
    // white maps to XYZ (1, 1, 1).
    for (int i = 0; i < 3; ++i) {
        double q[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                q[r][c] = r == i ? w[c] : p[r][c];
        const double s = det(q) / d;
        for (int c = 0; c < 3; ++c)
            out[static_cast<std::size_t>(i * 3 + c)] = s * p[i][c];
    }
    return out;
}

// Linear sRGB (D65) through LittleCMS into the profile, as floats in [0, 1].
std::vector<double> lcmsEncode(const std::string& profileBytes, const std::vector<double>& linear)
{
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // A gamma of 1.0 makes the source profile linear. All three channels share this one curve, so
    // it is freed once, after the profiles are closed.
    cmsToneCurve* lin = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {lin, lin, lin};
    cmsHPROFILE source = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsHPROFILE display = cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
    // Both sides use doubles, and the flags switch off the pixel cache and the precalculated
    // shortcuts, so the reference is computed at full precision.
    cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGB_DBL, display, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    // Starts as zeros and stays so if no transform could be created. The comparison would then
    // fail, because even the darkest grid value, 0.05, encodes to about 0.25.
    std::vector<double> out(linear.size());
    if (t)
        cmsDoTransform(t, linear.data(), out.data(), static_cast<cmsUInt32Number>(linear.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(display);
    cmsCloseProfile(source);
    cmsFreeToneCurve(lin);
    return out;
}

// A grid of in-gamut linear sRGB colours, one pixel each, in one row.
std::vector<double> colourGrid()
{
    std::vector<double> values;
    // Six steps per channel give 216 colours, or 648 values. They run from 0.05 to 0.95 in steps
    // of 0.18, which keeps them off the ends of the range, where clipping could hide an error.
    const int steps = 6;
    for (int r = 0; r < steps; ++r)
        for (int g = 0; g < steps; ++g)
            for (int b = 0; b < steps; ++b)
                values.insert(values.end(), {0.05 + 0.9 * r / (steps - 1), 0.05 + 0.9 * g / (steps - 1),
                                             0.05 + 0.9 * b / (steps - 1)});
    return values;
}

// The vector has to hold width * height * channels values, pixel by pixel. Some callers pass a
// temporary, so the thumbnail has to keep its own copy of them.
ThumbnailPtr thumbnailOf(const std::vector<float>& values, int width, int height, int channels)
{
    auto t = std::make_shared<Thumbnail>();
    t->copyPackedData(values.data(), width, height, channels);
    return t;
}

// Returns the largest difference in any channel, in 8-bit levels, and checks along the way that
// each pixel is opaque. Only row 0 is read, so the image has to be one row with a pixel for each
// three expected values.
int worstDifference(const QImage& image, const std::vector<double>& expected)
{
    int worst = 0;
    const int n = static_cast<int>(expected.size() / 3);
    for (int i = 0; i < n; ++i) {
        const QRgb px = image.pixel(i, 0);
        const int got[3] = {qRed(px), qGreen(px), qBlue(px)};
        for (int c = 0; c < 3; ++c) {
            const double v = std::clamp(expected[static_cast<std::size_t>(i * 3 + c)], 0.0, 1.0);
            // The expected value is cut off, not rounded: 0.5 * 255 = 127.5 becomes 127. Code that
            // rounds would give 128, and the callers' tolerance of 1 accepts either.
            worst = std::max(worst, std::abs(got[c] - static_cast<int>(v * 255.0)));
        }
        EXPECT_EQ(qAlpha(px), 255);
    }
    return worst;
}

class ThumbnailPixmap : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application comes first because pixmaps cannot be made without it. A failed
        // assertion here keeps the test body from running without a profile or display.
        ASSERT_TRUE(guiApplication());
        m_profile = lxtest::readFileBytes(kSrgbProfile);
        ASSERT_FALSE(m_profile.empty());
        m_display = srgbDisplay(m_profile);
    }

    std::string m_profile;
    std::shared_ptr<const ColorSpaceNonlinear> m_display;
};

// An "sRGB,E" thumbnail's values are shown as the same sRGB values under D65.
TEST_F(ThumbnailPixmap, SrgbEqualEnergyMatchesLittleCms)
{
    const auto grid = colourGrid();
    const std::vector<float> values(grid.begin(), grid.end());
    const int n = static_cast<int>(grid.size() / 3);
    auto explicitSpec = thumbnailOf(values, n, 1, 3);
    explicitSpec->setColorMetaData(
        wvf::resource::makeColorSpecFromColorSpace(LUMERIX::utils::ColorSpaceLinear::sRGB_E(), false, "sRGB,E"));
    auto noSpec = thumbnailOf(values, n, 1, 3);

    const auto expected = lcmsEncode(m_profile, grid);
    // Comparing two QImages also compares their formats, so both are converted to ARGB32 before
    // they are checked against each other.
    const QImage a = createPixmap(explicitSpec, m_display)->toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = createPixmap(noSpec, m_display)->toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(a.width(), n);
    EXPECT_LE(worstDifference(a, expected), 1);
    // No colour metadata means "sRGB,E".
    EXPECT_EQ(a, b);
}

// XYZ values under the equal-energy white: T must undo the sRGB,E matrix
// before applying sRGB,D65's; the other factor order gives other colours.
TEST_F(ThumbnailPixmap, XyzEqualEnergyMatchesLittleCms)
{
    const auto grid = colourGrid();
    const auto me = srgbPrimariesMatrix(1.0 / 3.0, 1.0 / 3.0);
    // Multiplies each colour as a row vector by the matrix, so X takes entries 0, 3 and 6. The
    // brightest grey, 0.95 in each channel, becomes XYZ (0.95, 0.95, 0.95), because the matrix
    // rows add up to (1, 1, 1).
    std::vector<float> xyz;
    for (std::size_t p = 0; p < grid.size(); p += 3)
        for (int c = 0; c < 3; ++c)
            xyz.push_back(static_cast<float>(grid[p] * me[static_cast<std::size_t>(c)] +
                                             grid[p + 1] * me[static_cast<std::size_t>(3 + c)] +
                                             grid[p + 2] * me[static_cast<std::size_t>(6 + c)]));
    const int n = static_cast<int>(grid.size() / 3);
    auto thumbnail = thumbnailOf(xyz, n, 1, 3);
    thumbnail->setColorMetaData(wvf::resource::makeXyzColorSpec());
    const QImage image = createPixmap(thumbnail, m_display)->toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.width(), n);
    EXPECT_LE(worstDifference(image, lcmsEncode(m_profile, grid)), 1);
}

TEST_F(ThumbnailPixmap, RightHandedDrawsTheFirstRowAtTheBottom)
{
    // Two rows: white on top in storage, black below.
    const std::vector<float> values = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    // Only the value 1 turns the image over: white is then expected at y = 1 and black at y = 0.
    // Both -1 and 0 keep the storage order, with white at y = 0.
    for (const int rightHanded : {-1, 0, 1}) {
        auto t = thumbnailOf(values, 2, 2, 3);
        t->setRightHanded(rightHanded);
        const QImage image = createPixmap(t, m_display)->toImage();
        const int whiteRow = rightHanded == 1 ? 1 : 0;
        EXPECT_GE(qRed(image.pixel(0, whiteRow)), 254) << rightHanded;
        EXPECT_LE(qRed(image.pixel(1, 1 - whiteRow)), 1) << rightHanded;
    }
}

TEST_F(ThumbnailPixmap, AlphaIsComposedAndZeroStaysTransparent)
{
    const float color[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const float alpha[] = {0.0f, 0.5f, 1.0f};
    auto t = std::make_shared<Thumbnail>();
    // Colour and alpha are passed as separate arrays here: three grey pixels of three channels
    // each, and one alpha value per pixel.
    t->copyData(color, alpha, 3, 1, 3);
    ASSERT_TRUE(t->hasAlpha());
    const QImage image = createPixmap(t, m_display)->toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.width(), 3);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(2, 0)), 255);
    // Half alpha over a mid grey: A2 from the composition formula.
    const double m = std::pow(0.5, 1.0 / 2.4) * 1.055 - 0.055; // encoded grey
    const double q = std::pow(0.5, 1.0 / 2.2);
    // In numbers, m is about 0.735 and q about 0.730, which gives a2 of about 0.804 and so an
    // alpha of 205. Red is m * q divided by a2, about 0.667 or 170, because ARGB32 stores colours
    // that are not multiplied by alpha.
    const double a2 = 1.0 - std::pow(0.25 + 0.5 * std::pow(m, 2.2), 1.0 / 2.2) + q * m;
    EXPECT_NEAR(qAlpha(image.pixel(1, 0)), static_cast<int>(a2 * 255.0), 1);
    EXPECT_NEAR(qRed(image.pixel(1, 0)), static_cast<int>(m * q / a2 * 255.0), 1);
}

TEST_F(ThumbnailPixmap, EmptyCases)
{
    // The same thumbnail is used without a display and, at the end, with one, so the first empty
    // result is due to the display alone. The empty cases still return a pointer that can be
    // followed, to a null pixmap.
    auto t = thumbnailOf({0.5f, 0.5f, 0.5f}, 1, 1, 3);
    EXPECT_TRUE(createPixmap(t, nullptr)->isNull());
    EXPECT_TRUE(createPixmap(nullptr, m_display)->isNull());
    EXPECT_TRUE(createPixmap(std::make_shared<Thumbnail>(), m_display)->isNull());
    EXPECT_FALSE(createPixmap(t, m_display)->isNull());
}

TEST_F(ThumbnailPixmap, EntryCachesBySizeAndColourSpace)
{
    using namespace Libraries::Materials::Descriptor;
    auto d = std::make_shared<SingleMaterialDescriptor>();
    d->setThumbnail(thumbnailOf({0.5f, 0.5f, 0.5f}, 1, 1, 3));
    Libraries::Materials::MaterialLists::MaterialListEntry entry(d);
    // Without a colour space the empty pixmap is cached until one is set.
    QPixmap* none = entry.pixmap(64, 64, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->isNull());
    QPixmap* first = entry.pixmap(64, 64, m_display);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isNull());
    // The same pointer as before means that the entry returned the pixmap it already held.
    EXPECT_EQ(entry.pixmap(64, 64, m_display), first);
    const auto otherDisplay = srgbDisplay(m_profile);
    QPixmap* second = entry.pixmap(64, 64, otherDisplay);
    EXPECT_FALSE(second->isNull());
    // The request was for 64 by 64, but the thumbnail has a single pixel, so it is not scaled up.
    EXPECT_EQ(second->width(), 1);
}

// Reads the values it was made with, counting its reads.
class CountingSource : public Libraries::Materials::Thumbnails::ThumbnailSource {
public:
    explicit CountingSource(std::vector<float> values) : m_values(std::move(values)) {}
    std::shared_ptr<const float[]> read(const Thumbnail&) const override
    {
        ++reads;
        // Hands out a fresh copy on each read, so the reader may drop it at once and a later read
        // still finds the original values. The counter is mutable because read() is const.
        std::shared_ptr<float[]> copy(new float[m_values.size()]);
        std::copy(m_values.begin(), m_values.end(), copy.get());
        return copy;
    }
    mutable int reads = 0;

private:
    std::vector<float> m_values;
};

// A 16-pixel thumbnail of one grey level that holds no pixels of its own.
ThumbnailPtr thumbnailReadOnDemand(float grey, const std::shared_ptr<CountingSource>& source)
{
    auto t = thumbnailOf(std::vector<float>(16 * 16 * 3, grey), 16, 16, 3);
    // The source has to be set before the data is released. A thumbnail without a source keeps its
    // pixels on releaseData(), as the test below checks.
    t->setSource(source);
    t->releaseData();
    return t;
}

TEST_F(ThumbnailPixmap, AThumbnailReadOnDemandShowsWhatItsPixelsShowAndKeepsNone)
{
    const std::vector<float> values = {0.1f, 0.4f, 0.8f, 0.7f, 0.2f, 0.05f};
    auto source = std::make_shared<CountingSource>(values);
    auto lazy = thumbnailOf(values, 2, 1, 3);
    EXPECT_TRUE(lazy->data());
    lazy->setSource(source);
    lazy->releaseData();
    EXPECT_FALSE(lazy->data());
    const QImage shown = createPixmap(lazy, m_display)->toImage();
    // A second thumbnail with the same values, which kept its pixels, serves as the reference, so
    // reading on demand must not change a single pixel.
    EXPECT_EQ(shown, createPixmap(thumbnailOf(values, 2, 1, 3), m_display)->toImage());
    EXPECT_EQ(source->reads, 1);
    EXPECT_FALSE(lazy->data()) << "the pixels read for the pixmap are let go";

    // Without a source, the pixels stay: nothing could read them again.
    auto held = thumbnailOf(values, 2, 1, 3);
    held->releaseData();
    EXPECT_TRUE(held->data());
}

TEST_F(ThumbnailPixmap, ListEntriesHoldPixmapsWithinTheirBudgetLeastRecentlyPaintedGoFirst)
{
    using namespace Libraries::Materials::Descriptor;
    using Libraries::Materials::MaterialLists::MaterialListEntry;
    // The budget and the counts are static, shared by all the list entries in the process, so the
    // old budget is saved here and put back at the end.
    const long long previousBudget = MaterialListEntry::pixmapBudget();
    const int heldBefore = MaterialListEntry::heldPixmapCount();
    // 16 * 16 pixels of 4 bytes are 1024 bytes, so the budget for ten pixmaps is 10240 bytes.
    const long long pixmapBytes = 16 * 16 * 4;
    const int capacity = 10;
    MaterialListEntry::setPixmapBudget(capacity * pixmapBytes);

    const int count = 50;
    std::vector<std::shared_ptr<CountingSource>> sources;
    std::vector<std::unique_ptr<MaterialListEntry>> entries;
    std::vector<QImage> shown;
    for (int i = 0; i < count; ++i) {
        // Each entry gets its own grey, from 0 to 0.98 in steps of 0.02, so a pixmap mixed up with
        // that of a distant entry would look different.
        const float grey = 0.02f * static_cast<float>(i);
        sources.push_back(std::make_shared<CountingSource>(std::vector<float>(16 * 16 * 3, grey)));
        auto d = std::make_shared<SingleMaterialDescriptor>();
        d->setThumbnail(thumbnailReadOnDemand(grey, sources.back()));
        entries.push_back(std::make_unique<MaterialListEntry>(d));
        QPixmap* p = entries.back()->pixmap(100, 100, m_display);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->width(), 16);
        shown.push_back(p->toImage());
        EXPECT_LE(MaterialListEntry::heldPixmapCount(), capacity);
        EXPECT_LE(MaterialListEntry::heldPixmapBytes(), capacity * pixmapBytes);
    }
    // With 50 entries and room for 10, entries 0 to 39 must have let their pixmaps go and entries
    // 40 to 49 must still hold theirs.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(entries[static_cast<std::size_t>(i)]->holdsPixmap(), i >= count - capacity) << i;

    // Painted again, a held pixmap is not made again; a let-go one is, the
    // same as before, and the oldest of the held ones goes for it.
    entries.back()->pixmap(100, 100, m_display);
    EXPECT_EQ(sources.back()->reads, 1);
    EXPECT_EQ(entries.front()->pixmap(100, 100, m_display)->toImage(), shown.front());
    EXPECT_EQ(sources.front()->reads, 2);
    EXPECT_TRUE(entries.front()->holdsPixmap());
    EXPECT_FALSE(entries[count - capacity]->holdsPixmap());
    EXPECT_EQ(MaterialListEntry::heldPixmapCount(), capacity);

    // Entries that go take their pixmaps out of the count.
    entries.clear();
    EXPECT_EQ(MaterialListEntry::heldPixmapCount(), heldBefore);
    MaterialListEntry::setPixmapBudget(previousBudget);
}

} // namespace
