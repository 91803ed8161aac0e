// The environment list's item delegate: thumbnail size and margin per width,
// the size hint, fitting images into the 16:9 area, and what it paints for a
// map and for the point-light entry.

#include <Viewer/View/Environments/EnvironmentListAdapter.h>
#include <Viewer/View/Environments/EnvironmentListItemDelegate.h>

#include <Libraries/Basics/Images/Bitmap.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

namespace {

using Libraries::Basics::Images::Bitmap;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptor;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorList;
using Vistrel::Viewer::View::Environments::EnvironmentListAdapter;
using Vistrel::Viewer::View::Environments::EnvironmentListItemDelegate;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentList;

TEST(EnvironmentDelegate, ThumbnailSizeAndMarginFollowTheWidth)
{
    struct Case {
        int width;
        QSize thumbnail;
        int margin;
    };
    // Height: the integer part of width / (16 / 9); margin: 5 % rounded, in [7, 12].
    const Case cases[] = {{160, {160, 90}, 8},  {280, {280, 157}, 12}, {400, {400, 225}, 12},
                          {130, {130, 73}, 7},  {230, {230, 129}, 12}, {210, {210, 118}, 11},
                          {190, {190, 106}, 10}};
    EnvironmentListItemDelegate delegate;
    EXPECT_EQ(delegate.thumbnailSize(), QSize(280, 157)) << "until the pane applies its size";
    EXPECT_EQ(delegate.margin(), 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        delegate.setThumbnailSize(c.width, false);
        EXPECT_EQ(delegate.thumbnailSize(), c.thumbnail);
        EXPECT_EQ(delegate.margin(), c.margin);
    }
}

TEST(EnvironmentDelegate, SizeHintOfWidth160)
{
    EnvironmentListItemDelegate delegate;
    delegate.setThumbnailSize(160, true);
    QStyleOptionViewItem option;
    option.fontMetrics = QFontMetrics(QApplication::font());
    EXPECT_EQ(delegate.sizeHint(option, QModelIndex()), QSize(175, option.fontMetrics.height() + 109));
}

TEST(EnvironmentDelegate, ImagesAreFittedAndCentred)
{
    const QRect area(10, 20, 160, 90);
    struct Case {
        QSize image;
        QRect expected;
    };
    const Case cases[] = {
        {{800, 450}, area},                  // 16:9 fills it exactly
        {{100, 100}, {45, 20, 90, 90}},      // square: equal bars left and right
        {{400, 100}, {10, 45, 160, 40}},     // wide: bars above and below
        {{0, 450}, {}},                      // no size: not drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.width());
        EXPECT_EQ(EnvironmentListItemDelegate::fittedRect(c.image, area), c.expected);
    }
}

// Paints row `row` of the list into an image of the item's size hint.
QImage paintItem(EnvironmentList& list, int row, int width)
{
    EnvironmentListAdapter adapter(&list);
    EnvironmentListItemDelegate delegate;
    delegate.setThumbnailSize(width, true);
    QStyleOptionViewItem option;
    option.fontMetrics = QFontMetrics(QApplication::font());
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    const QSize size = delegate.sizeHint(option, adapter.index(row));
    option.rect = QRect(QPoint(0, 0), size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 255));
    QPainter painter(&image);
    delegate.paint(&painter, option, adapter.index(row));
    return image;
}

TEST(EnvironmentDelegate, AThumbnailOf800x450FillsTheAreaAndThePointLightSitsOnDarkGrey)
{
    EnvironmentList list;
    auto descriptors = std::make_shared<EnvironmentDescriptorList>();
    auto map = std::make_shared<EnvironmentDescriptor>();
    map->name = L"Sky";
    map->thumbnail = std::make_shared<Bitmap>();
    map->thumbnail->allocate(800, 450);
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 800; ++x)
            map->thumbnail->setPixelColor(x, y, {30, 140, 220, 255});
    descriptors->push_back(map);
    auto light = std::make_shared<EnvironmentDescriptor>();
    light->pointLight = true;
    descriptors->push_back(light);
    list.addEnvironments(descriptors);

    const QImage mapItem = paintItem(list, 0, 160);
    // Margin 8: the thumbnail covers (8, 8) to (167, 97) exactly.
    for (const QPoint& p : {QPoint(8, 8), QPoint(167, 97), QPoint(88, 50)})
        EXPECT_EQ(mapItem.pixel(p), qRgb(30, 140, 220)) << p.x() << "," << p.y();
    for (const QPoint& p : {QPoint(7, 8), QPoint(168, 97), QPoint(8, 7), QPoint(88, 98)})
        EXPECT_EQ(mapItem.pixel(p), qRgb(255, 0, 255)) << p.x() << "," << p.y() << " no background";

    const QImage lightItem = paintItem(list, 1, 160);
    EXPECT_EQ(lightItem.pixel(9, 9), qRgb(64, 64, 64)) << "corner of the area";
    const QColor middle = lightItem.pixelColor(88, 53);
    EXPECT_GT(middle.lightness(), 200) << "the bulb of the point-light image";
}

// A map listed before its thumbnail was made shows a mid-grey placeholder
// over the whole area; a map that has no thumbnail and waits for none (it
// could not be rendered) shows nothing there.
TEST(EnvironmentDelegate, AMapWaitingForItsThumbnailShowsAPlaceholder)
{
    for (const bool pending : {true, false}) {
        SCOPED_TRACE(pending ? "waiting" : "none coming");
        EnvironmentList list;
        auto descriptors = std::make_shared<EnvironmentDescriptorList>();
        auto map = std::make_shared<EnvironmentDescriptor>();
        map->name = L"Sky";
        map->thumbnailPending = pending;
        descriptors->push_back(map);
        list.addEnvironments(descriptors);
        const QImage item = paintItem(list, 0, 160);
        const QRgb expected = pending ? qRgb(96, 96, 96) : qRgb(255, 0, 255);
        for (const QPoint& p : {QPoint(8, 8), QPoint(167, 97), QPoint(88, 50)})
            EXPECT_EQ(item.pixel(p), expected) << p.x() << "," << p.y();
        for (const QPoint& p : {QPoint(7, 8), QPoint(168, 97)})
            EXPECT_EQ(item.pixel(p), qRgb(255, 0, 255)) << p.x() << "," << p.y();
    }
}

} // namespace
