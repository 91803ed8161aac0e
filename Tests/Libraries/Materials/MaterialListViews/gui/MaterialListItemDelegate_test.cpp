// The item delegate painting into an image: cell sizes and margins, the
// aspect-kept fit of a thumbnail, the grey box without a pixmap, the
// representation label of an unknown kind and the approval badges.

#include "GuiFixtures.h"

#include <Libraries/Materials/MaterialListViews/MaterialListAdapter.h>
#include <Libraries/Materials/MaterialListViews/MaterialListItemDelegate.h>

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ColorSpaceNonlinear_sRGB.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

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
