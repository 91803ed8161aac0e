// The item delegate painting into an image: cell sizes and margins, the
// aspect-kept fit of a thumbnail, the grey box without a pixmap, the
// representation label of an unknown kind, the labels of every kind inside
// their thumbnail in both languages, and the approval badges.

#include "GuiFixtures.h"

#include <TestSupport.h>

#include <Libraries/Materials/MaterialListViews/MaterialListAdapter.h>
#include <Libraries/Materials/MaterialListViews/MaterialListItemDelegate.h>
#include <Libraries/Materials/MaterialListViews/MaterialRepresentationTypeText.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::MaterialListViews::MaterialListAdapter;
using Libraries::Materials::MaterialListViews::MaterialListItemDelegate;
using Libraries::Materials::MaterialLists::MaterialList;

std::shared_ptr<const LUMERIX::utils::ColorSpaceNonlinear> srgbDisplay()
{
    return std::make_shared<LUMERIX::utils::ColorSpaceNonlinear_sRGB>(
        false, LUMERIX::utils::AdaptationMethod::Bradford, LUMERIX::utils::ColorSpaceLinear::sRGB_D65().white);
}

// One descriptor painted by a delegate into a transparent image of its size.
class Painted {
public:
    Painted(const MaterialDescriptorPtr& descriptor, bool withColourSpace, int backgroundImage = 0) : adapter(&list)
    {
        list.addMaterial(descriptor, false, false);
        if (withColourSpace)
            delegate.setDisplayColorSpace(srgbDisplay());
        delegate.setBackgroundImage(backgroundImage);
        option.font = QApplication::font();
        option.fontMetrics = QFontMetrics(option.font);
        option.palette = QApplication::palette();
        option.state = QStyle::State_Enabled;
        const QSize size = delegate.sizeHint(option, adapter.index(0));
        option.rect = QRect(QPoint(0, 0), size);
        image = QImage(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        delegate.paint(&painter, option, adapter.index(0));
    }

    MaterialList list;
    MaterialListAdapter adapter;
    MaterialListItemDelegate delegate;
    QStyleOptionViewItem option;
    QImage image;
};

MaterialDescriptorPtr singleWithThumbnail(const Libraries::Materials::Thumbnails::ThumbnailPtr& thumbnail, int kind,
                             std::optional<bool> approved = std::nullopt)
{
    auto d = std::make_shared<SingleMaterialDescriptor>();
    d->setDisplayName(L"m");
    d->setOrigin(std::make_shared<WvfFileMaterialOrigin>(L"/lib/m.wvf", "M"));
    d->setRepresentations({{kind, MaterialFileVersion(1, 0, 0), L""}});
    d->setApproved(approved);
    d->setThumbnail(thumbnail);
    return d;
}

TEST(MaterialListItemDelegate, MarginsAndSizeHints)
{
    MaterialListItemDelegate delegate;
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    const int line = QFontMetrics(option.font).height();
    EXPECT_EQ(delegate.margin(), 9);
    EXPECT_EQ(delegate.sizeHint(option, QModelIndex()), QSize(195, line + 198));
    struct Case {
        int size;
        int margin;
    };
    // round(size × 0.05), halves away from zero, limited to 7 .. 12.
    for (const Case c : {Case{100, 7}, Case{139, 7}, Case{150, 8}, Case{170, 9}, Case{230, 12}, Case{300, 12}}) {
        delegate.setThumbnailSize(c.size, c.size / 2, true);
        EXPECT_EQ(delegate.margin(), c.margin) << c.size;
        EXPECT_EQ(delegate.sizeHint(option, QModelIndex()),
                  QSize(c.size + 2 * c.margin - 1, line + c.size / 2 + c.margin + 11))
            << c.size;
    }
    delegate.setThumbnailSize(64, 64, false);
    EXPECT_EQ(delegate.thumbnailWidth(), 64);
    EXPECT_EQ(delegate.pixmapWidth(), 300);
    EXPECT_EQ(delegate.pixmapHeight(), 150);
}

TEST(MaterialListItemDelegate, WideThumbnailKeepsItsAspectCentredVertically)
{
    // 200 × 100 in the 178 × 178 cell at (9, 9): drawn 178 × 89, 44 lower.
    Painted p(singleWithThumbnail(materialsgui::uniformThumbnail(200, 100, {0.2f, 0.6f, 0.3f}), 0), true);
    const int x = 9 + 89;
    EXPECT_EQ(qAlpha(p.image.pixel(x, 9 + 44 - 1)), 0);
    EXPECT_EQ(qAlpha(p.image.pixel(x, 9 + 44)), 255);
    EXPECT_EQ(qAlpha(p.image.pixel(x, 9 + 44 + 88)), 255);
    EXPECT_EQ(qAlpha(p.image.pixel(x, 9 + 44 + 89)), 0);
    EXPECT_EQ(qAlpha(p.image.pixel(9, 9 + 89)), 255);
    EXPECT_EQ(qAlpha(p.image.pixel(9 + 177, 9 + 89)), 255);
    EXPECT_EQ(qAlpha(p.image.pixel(9 + 178, 9 + 89)), 0);
    EXPECT_GT(qGreen(p.image.pixel(x, 9 + 89)), qRed(p.image.pixel(x, 9 + 89)));
}

TEST(MaterialListItemDelegate, WithoutPixmapADarkGreyBox)
{
    // No colour space yet (the view has not been shown): no pixmap.
    Painted p(singleWithThumbnail(materialsgui::uniformThumbnail(8, 8, {0.9f, 0.1f, 0.1f}), 0), false);
    EXPECT_EQ(p.image.pixel(9 + 89, 9 + 89), 0xff404040u);
    EXPECT_EQ(p.image.pixel(9, 9), 0xff404040u);
    EXPECT_EQ(p.image.pixel(9 + 177, 9 + 177), 0xff404040u);
    // A descriptor without thumbnails is the same grey box.
    auto bare = singleWithThumbnail(nullptr, 0);
    Painted q(bare, true);
    EXPECT_EQ(q.image.pixel(9 + 89, 9 + 89), 0xff404040u);
}

TEST(MaterialListItemDelegate, UnknownKindGetsALabelAndNoException)
{
    const auto thumbnail = materialsgui::uniformThumbnail(8, 8, {0.05f, 0.05f, 0.05f});
    Painted none(singleWithThumbnail(thumbnail, 0), true);
    Painted unknown(singleWithThumbnail(thumbnail, 9), true);
    Painted fbtf(singleWithThumbnail(thumbnail, 4), true);
    // The label sits in the bottom-right corner of the cell, one pixel above
    // its bottom, on a light background; kind 0 has none.
    const QPoint corner(9 + 177 - 2, 9 + 177 - 3);
    EXPECT_LT(qRed(none.image.pixel(corner)), 100);
    EXPECT_GT(qRed(unknown.image.pixel(corner)), 100);
    EXPECT_GT(qRed(fbtf.image.pixel(corner)), 100);
    // The cell's middle is the thumbnail in all three.
    EXPECT_EQ(none.image.pixel(98, 98), unknown.image.pixel(98, 98));
}

// One item of the given thumbnail size painted in the given font (a view's
// painter has the view's font) in the middle of an image with a margin of the
// list's background around its tile, as the item's neighbours would see it.
QImage paintedAmidItsNeighbours(const MaterialDescriptorPtr& descriptor, const QSize& thumbnailSize, const QFont& font,
                                QRect& tile)
{
    constexpr int kAround = 60;
    MaterialList list;
    MaterialListAdapter adapter(&list);
    list.addMaterial(descriptor, false, false);
    MaterialListItemDelegate delegate;
    delegate.setThumbnailSize(thumbnailSize.width(), thumbnailSize.height(), true);
    QStyleOptionViewItem option;
    option.font = font;
    option.fontMetrics = QFontMetrics(option.font);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    tile = QRect(QPoint(kAround, kAround), delegate.sizeHint(option, adapter.index(0)));
    option.rect = tile;
    QImage image(tile.size() + QSize(2 * kAround, 2 * kAround), QImage::Format_ARGB32);
    image.fill(QColor(53, 53, 53));
    QPainter painter(&image);
    painter.setFont(font);
    delegate.paint(&painter, option, adapter.index(0));
    return image;
}

// The bounding box of the pixels where two paintings differ.
QRect differences(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The bounding box of the pixels of one colour.
QRect pixelsOf(const QImage& image, QRgb colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == colour)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The short name of a representation kind sits in its thumbnail's bottom-right
// corner. In every language, every kind's name stays inside the thumbnail it
// labels, of a single material and of a multi-layered file's front card
// alike, at the pane's smallest thumbnails (its size at the first start) as
// at the delegate's default, in the desktop's font and in a larger one: a
// longer name (German "Mehrschichtig") must not reach over the thumbnail's
// left edge onto the card frames or the neighbouring tile. A name that fits
// is shown whole, as before. Whether the names fit those sizes depends on the
// machine's fonts, so the table also holds, in each font, a thumbnail that
// even the shortest name does not fit, measured in that font.
TEST(MaterialListItemDelegate, RepresentationLabelsStayInsideTheirThumbnailInEveryLanguage)
{
    QTranslator german;
    ASSERT_TRUE(german.load("Vistrel_de", QString::fromStdString(lxtest::binaryDir()) + "/Translations"));
    struct Uninstall {
        QTranslator* translator = nullptr;
        ~Uninstall()
        {
            if (translator)
                QCoreApplication::removeTranslator(translator);
        }
    } uninstall;
    const auto made = [](int descriptorType, int kind) {
        std::shared_ptr<SingleMaterialDescriptor> d;
        if (descriptorType == 3)
            d = std::make_shared<MultiLayeredMaterialDescriptor>();
        else
            d = std::make_shared<SingleMaterialDescriptor>();
        // No name: nothing but the item's thumbnail is painted.
        d->setDisplayName(L"");
        d->setOrigin(std::make_shared<WvfFileMaterialOrigin>(L"/lib/m.wvf", "M"));
        d->setRepresentations({{kind, MaterialFileVersion(1, 0, 0), L""}});
        return MaterialDescriptorPtr(d);
    };
    const QRgb background = qRgb(53, 53, 53);
    // Without a display colour space there is no pixmap: the thumbnail is the
    // dark grey box, which shows where the thumbnail lies.
    const QRgb box = 0xff404040u;
    QFont larger = QApplication::font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    struct Case {
        QFont font;
        int descriptorType;
        int thumbnailSize;
        // A thumbnail that high, but one pixel narrower than the shortest
        // name of the language needs in the case's font.
        bool narrowerThanEveryName = false;
    };
    std::vector<Case> cases;
    for (const QFont& font : {QApplication::font(), larger}) {
        for (const int descriptorType : {0, 3}) {
            for (const int size : {100, 178})
                cases.push_back({font, descriptorType, size});
            cases.push_back({font, descriptorType, 100, true});
        }
    }

    int tooLong = 0;
    for (const char* language : {"English", "German"}) {
        if (std::string(language) == "German") {
            ASSERT_TRUE(QCoreApplication::installTranslator(&german));
            uninstall.translator = &german;
        }
        for (const Case& c : cases) {
            QImage scratch(1, 1, QImage::Format_ARGB32);
            QPainter measure(&scratch);
            measure.setFont(c.font);
            // A name shown whole takes the text's width and 8 pixels.
            const auto whole = [&measure](const QString& text) {
                return measure.boundingRect(QRect(0, 0, 1000, 100), Qt::AlignLeft | Qt::AlignTop, text).width() + 8;
            };
            QRect tile;
            QSize size(c.thumbnailSize, c.thumbnailSize);
            if (c.narrowerThanEveryName) {
                int shortest = std::numeric_limits<int>::max();
                for (int kind = 1; kind <= 6; ++kind)
                    shortest = std::min(shortest, whole(MaterialRepresentationTypeText::text(kind)));
                // The thumbnail of a multi-layered file's front card lies
                // inside the item's thumbnail: narrower by the card frames.
                const QRect full =
                    pixelsOf(paintedAmidItsNeighbours(made(c.descriptorType, 0), size, c.font, tile), box);
                size.setWidth(shortest - 1 + size.width() - full.width());
            }
            const QImage unlabelled = paintedAmidItsNeighbours(made(c.descriptorType, 0), size, c.font, tile);
            const QRect thumbnail = pixelsOf(unlabelled, box);
            ASSERT_FALSE(thumbnail.isEmpty());
            ASSERT_TRUE(tile.contains(thumbnail));
            for (int kind = 1; kind <= 6; ++kind) {
                const QString text = MaterialRepresentationTypeText::text(kind);
                SCOPED_TRACE(QStringLiteral("%1, %2 pt, descriptor type %3, thumbnails of %4x%5, \"%6\"")
                                 .arg(language)
                                 .arg(c.font.pointSizeF())
                                 .arg(c.descriptorType)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(text)
                                 .toStdString());
                const QImage labelled = paintedAmidItsNeighbours(made(c.descriptorType, kind), size, c.font, tile);

                // Nothing outside the tile: the neighbours' room keeps the
                // list's background.
                int outside = 0;
                for (int y = 0; y < labelled.height(); ++y) {
                    for (int x = 0; x < labelled.width(); ++x) {
                        if (!tile.contains(x, y) && labelled.pixel(x, y) != background)
                            ++outside;
                    }
                }
                EXPECT_EQ(outside, 0) << "pixels painted outside the tile at " << tile.x() << "," << tile.y()
                                      << " of " << tile.width() << "x" << tile.height();

                // The label is all that the kind changes, and it lies in the
                // thumbnail's bottom-right corner.
                const QRect label = differences(unlabelled, labelled);
                ASSERT_FALSE(label.isEmpty()) << "no label";
                EXPECT_TRUE(thumbnail.contains(label))
                    << "label over x " << label.left() << ".." << label.right() << ", the thumbnail over "
                    << thumbnail.left() << ".." << thumbnail.right();
                EXPECT_EQ(label.right(), thumbnail.right());
                EXPECT_EQ(label.bottom(), thumbnail.bottom());

                // A name that fits is shown whole, as ever. One that does
                // not still shows most of itself.
                if (whole(text) <= thumbnail.width()) {
                    EXPECT_FALSE(c.narrowerThanEveryName) << "a name fits the thumbnail made too narrow for it";
                    EXPECT_EQ(label.width(), whole(text));
                } else {
                    ++tooLong;
                    EXPECT_GT(label.width(), thumbnail.width() / 2);
                }
            }
        }
    }
    // The table holds a name too long for some thumbnail, whatever the fonts:
    // the case the labels must be kept inside for.
    EXPECT_GT(tooLong, 0);
}

TEST(MaterialListItemDelegate, ApprovalBadges)
{
    const auto thumbnail = materialsgui::uniformThumbnail(8, 8, {0.0f, 0.0f, 0.0f});
    Painted approved(singleWithThumbnail(thumbnail, 0, true), true);
    Painted refused(singleWithThumbnail(thumbnail, 0, false), true);
    Painted unknown(singleWithThumbnail(thumbnail, 0), true);
    // The 24-pixel badge's top-right corner at the cell's: a disc whose upper
    // part is green for approved, red for refused.
    const QPoint disc(9 + 178 - 24 + 12, 9 + 5);
    const QRgb a = approved.image.pixel(disc);
    const QRgb r = refused.image.pixel(disc);
    EXPECT_GT(qGreen(a), qRed(a) + 40);
    EXPECT_GT(qRed(r), qGreen(r) + 40);
    EXPECT_EQ(unknown.image.pixel(disc), unknown.image.pixel(98, 98));
}

TEST(MaterialListItemDelegate, IconsAreCompiledIn)
{
    // A delegate registers the resource; the PNGs have the sizes of their
    // SVG drawings.
    MaterialListItemDelegate delegate;
    struct Case {
        const char* name;
        int size;
    };
    for (const Case c : {Case{"Folder", 256}, Case{"Catalog", 256}, Case{"Unsupported", 256}, Case{"Device", 256},
                         Case{"Checkerboard", 64}, Case{"Approved", 24}, Case{"NotApproved", 24}}) {
        const QImage icon(QStringLiteral(":/Libraries/Materials/MaterialListViews/Images/%1.png").arg(c.name));
        ASSERT_FALSE(icon.isNull()) << c.name;
        EXPECT_EQ(icon.size(), QSize(c.size, c.size)) << c.name;
    }
}

TEST(MaterialListItemDelegate, DeviceMaterialsAndUnsupportedFilesAreVeiled)
{
    const auto thumbnail = materialsgui::uniformThumbnail(8, 8, {0.0f, 0.0f, 0.0f});
    auto device = singleWithThumbnail(thumbnail, 1);
    device->setOrigin(std::make_shared<materialsgui::DeviceOrigin>());
    auto unsupported = std::make_shared<UnsupportedMaterialDescriptor>(L"/lib/x.btf");
    unsupported->setThumbnail(thumbnail);
    Painted plain(singleWithThumbnail(thumbnail, 0), true);
    Painted d(device, true);
    Painted u(unsupported, true);
    // Black thumbnails: the veil lifts the corner to about 80 × 80 / 255.
    const QPoint corner(12, 12);
    EXPECT_EQ(qRed(plain.image.pixel(corner)), 0);
    EXPECT_NEAR(qRed(d.image.pixel(corner)), 25, 2);
    EXPECT_NEAR(qRed(u.image.pixel(corner)), 25, 2);
}

TEST(MaterialListItemDelegate, CheckerboardShowsThroughTransparentThumbnails)
{
    // A fully transparent thumbnail (alpha 0 everywhere).
    const int size = 8;
    std::shared_ptr<float[]> colour(new float[size * size * 3]);
    std::shared_ptr<float[]> alpha(new float[size * size]);
    for (int i = 0; i < size * size * 3; ++i)
        colour[i] = 0.5f;
    for (int i = 0; i < size * size; ++i)
        alpha[i] = 0.0f;
    auto thumbnail = std::make_shared<Libraries::Materials::Thumbnails::Thumbnail>();
    thumbnail->setData(colour, alpha, size, size, 3);
    ASSERT_TRUE(thumbnail->hasAlpha());

    Painted without(singleWithThumbnail(thumbnail, 0), true, 0);
    Painted with(singleWithThumbnail(thumbnail, 0), true, 1);
    // Without a background the cell stays transparent; with it, the
    // checkerboard's white top-left square and its grey neighbour show.
    EXPECT_EQ(qAlpha(without.image.pixel(12, 12)), 0);
    EXPECT_EQ(with.image.pixel(12, 12), 0xffffffffu);
    const int square = 178 / 8;
    EXPECT_EQ(with.image.pixel(9 + square + square / 2, 12), 0xffccccccu);
}

} // namespace
