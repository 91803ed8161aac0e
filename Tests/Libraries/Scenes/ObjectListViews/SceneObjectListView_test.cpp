// The scene object list view with its adapter, item delegate and drag data:
// item geometry, tool tips, the model contract through every kind of list
// change, selections both ways, drags and drops, and a grab of the grid.

#include "../../View/ViewTestSupport.h"

#include <Libraries/Scenes/ObjectListViews/SceneObjectListAdapter.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListItemDelegate.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListView.h>

#include <QAbstractItemModelTester>
#include <QDrag>
#include <QFontDatabase>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Libraries::Scenes;
using ObjectListViews::SceneObjectListAdapter;
using ObjectListViews::SceneObjectListItemDelegate;
using ObjectListViews::SceneObjectListMimeData;
using ObjectListViews::SceneObjectListView;
using ObjectLists::SceneObjectList;
using ObjectLists::SceneObjectListEntry;
using Descriptor::SceneObjectDescriptor;
using Descriptor::SceneObjectDescriptorPtr;

// A thumbnail of one colour.
Libraries::Basics::Images::BitmapPtr plainThumbnail(int width, int height, int red, int green, int blue)
{
    // Every pixel gets the same opaque colour, so a painted thumbnail can be recognised later by
    // sampling a single point.
    auto bitmap = std::make_shared<Libraries::Basics::Images::Bitmap>();
    bitmap->allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->setPixelColor(x, y, {red, green, blue, 255});
    return bitmap;
}

// Only the name is set; path, size, thumbnail and engine object stay at their defaults.
SceneObjectDescriptorPtr object(const std::wstring& name)
{
    auto descriptor = std::make_shared<SceneObjectDescriptor>();
    descriptor->name = name;
    return descriptor;
}

Descriptor::SceneObjectDescriptorListPtr objects(const std::vector<std::wstring>& names)
{
    auto list = std::make_shared<Descriptor::SceneObjectDescriptorList>();
    for (const auto& name : names)
        list->push_back(object(name));
    return list;
}

// Reads the names in list order, so a test can check a rearrangement with one comparison.
std::vector<std::wstring> namesOf(const SceneObjectList& list)
{
    std::vector<std::wstring> names;
    for (const auto& entry : list.entries())
        names.push_back(entry->descriptor()->name);
    return names;
}

// The application is declared before the list, so it is built first and destroyed last, and
// everything a test body creates lives within that span.
class SceneObjectListViewTest : public testing::Test {
protected:
    viewtest::Application application;
    SceneObjectList list;
};

struct MarginCase {
    int width;
    int margin;
};

class DelegateMargin : public testing::TestWithParam<MarginCase> {
protected:
    viewtest::Application application;
};

TEST_P(DelegateMargin, FollowsTheThumbnailWidth)
{
    SceneObjectListItemDelegate delegate;
    delegate.setThumbnailSize(GetParam().width, GetParam().width, true);
    EXPECT_EQ(delegate.margin(), GetParam().margin);
}

// The expected margins match a twentieth of the width held between 7 and 12: 178 gives 8.9 and so
// 9, 160 gives 8, 230 gives 11.5 and so 12. Widths 50 and 100 fall to the lower bound, and 400
// would give 20 but stops at the upper one.
INSTANTIATE_TEST_SUITE_P(Widths, DelegateMargin,
                         testing::Values(MarginCase{100, 7}, MarginCase{178, 9}, MarginCase{400, 12},
                                         MarginCase{50, 7}, MarginCase{160, 8}, MarginCase{230, 12}));

TEST_F(SceneObjectListViewTest, ItemSizeAtTheInitialThumbnailAndFontHeightSixteen)
{
    SceneObjectListItemDelegate delegate;
    EXPECT_EQ(delegate.thumbnailSize(), QSize(178, 178));
    EXPECT_EQ(delegate.margin(), 9);
    // Fonts of several heights, one of 16 pixels where the installed fonts
    // have one: 178 + 2 x 9 - 1 wide, font height + 178 + 9 + 11 high.
    std::map<int, QFont> fonts;
    // emplace keeps the first font found for a height and ignores later ones, so each height is
    // checked once however many families are installed.
    for (const QString& family : QFontDatabase().families()) {
        for (int pixels = 8; pixels <= 24; ++pixels) {
            QFont font(family);
            font.setPixelSize(pixels);
            fonts.emplace(QFontMetrics(font).height(), font);
        }
    }
    // Without any font the loop below would pass without checking anything.
    ASSERT_FALSE(fonts.empty());
    for (const auto& [height, font] : fonts) {
        QStyleOptionViewItem option;
        option.fontMetrics = QFontMetrics(font);
        // The index is invalid, so the size has to come from the delegate's settings and the
        // option's font alone, not from an item.
        EXPECT_EQ(delegate.sizeHint(option, QModelIndex()), QSize(195, height + 198)) << height;
    }
    // The fixed example, 16 + 198 = 214, is checked only where some installed font has that
    // height.
    if (fonts.count(16)) {
        QStyleOptionViewItem option;
        option.fontMetrics = QFontMetrics(fonts.at(16));
        EXPECT_EQ(delegate.sizeHint(option, QModelIndex()), QSize(195, 214));
    }
}

TEST_F(SceneObjectListViewTest, ToolTipTable)
{
    SceneObjectDescriptor car;
    // The angle brackets are there to show that the name is escaped before it goes into the
    // markup.
    car.name = L"Car <GT>";
    car.filePath = L"/objects/cars/Car.obj";
    // Sizes are divided by ten for display: 120.0 becomes 12.0 cm and 35.0 becomes 3.5 cm. A
    // single zero extent is still printed.
    car.size = {{120.0, 35.0, 0.0}};
    const QString expected =
        "<html>\n<table>\n"
        "<tr><td style='white-space:pre;'>Name:</td><td width='10'/><td style='white-space:pre;'><b>Car &lt;GT&gt;</b>"
        "</td></tr>\n"
        "<tr><td style='white-space:pre;'>File:</td><td width='10'/><td style='white-space:pre;'>Car.obj</td></tr>\n"
        "<tr><td style='white-space:pre;'>Folder:</td><td width='10'/><td style='white-space:pre;'>/objects/cars</td>"
        "</tr>\n"
        "<tr><td style='white-space:pre;'>Size:</td><td width='10'/><td style='white-space:pre;'>12.0 x 3.5 x 0.0 cm"
        "</td></tr>\n"
        "</table>\n</html>\n";
    const QString tip = SceneObjectListAdapter::toolTip(car);
    EXPECT_EQ(tip, expected);
    // Shown as rich text, the brackets appear literally.
    QTextDocument document;
    document.setHtml(tip);
    EXPECT_TRUE(document.toPlainText().contains("Car <GT>")) << document.toPlainText().toStdString();

    // With no path and all extents zero, the rows for file, folder and size are left out and only
    // the name remains.
    SceneObjectDescriptor sphere;
    sphere.name = L"Sphere";
    const QString plain = SceneObjectListAdapter::toolTip(sphere);
    EXPECT_FALSE(plain.contains("Size"));
    EXPECT_FALSE(plain.contains("File"));
    EXPECT_TRUE(plain.contains("<b>Sphere</b>"));
}

// Takes the adapter through adding, appending, inserting, removing, updating, clearing and
// resetting while the model tester checks the signals around each change. Its complaints arrive as
// Qt warnings, which are collected and must be empty at the end.
TEST_F(SceneObjectListViewTest, AdapterPassesTheModelTesterThroughEveryChange)
{
    SceneObjectListAdapter adapter(&list);
    QStringList problems;
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture anything
    // and reaches the local list through this static pointer.
    static QStringList* sink = nullptr;
    sink = &problems;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            sink->append(text);
    });
    {
        // Warning mode makes the tester log a complaint instead of aborting. The inner block ends
        // its life while the collecting handler is still installed.
        QAbstractItemModelTester tester(&adapter, QAbstractItemModelTester::FailureReportingMode::Warning);
        list.addObjects(objects({L"b", L"A", L"c"}), true);
        list.appendObject(object(L"d"));
        list.insertObjects(objects({L"x", L"y"}), 1);
        // Three added, one appended and two inserted make 6, and the insertion at position 1 puts
        // "x" there.
        EXPECT_EQ(adapter.rowCount(), 6);
        // The display role holds an entry pointer, so toString yields the name only through a
        // conversion registered with Qt's meta type system.
        EXPECT_EQ(adapter.index(1).data(Qt::DisplayRole).toString(), "x");
        // Rows 0 and 3 are not adjacent, so the removal cannot be announced as one block of rows;
        // 6 - 2 leaves 4.
        list.setSelection({0, 3}, true);
        list.removeSelectedObjects();
        EXPECT_EQ(adapter.rowCount(), 4);
        QSignalSpy changed(&adapter, &QAbstractItemModel::dataChanged);
        list.updateObject(list.entry(2)->descriptor());
        // An update must announce the one changed row and nothing more.
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2);
        list.clear();
        EXPECT_EQ(adapter.rowCount(), 0);
        // The list is filled again so that reset has something to drop.
        list.addObjects(objects({L"e"}), false);
        list.reset();
        EXPECT_EQ(adapter.rowCount(), 0);
    }
    // The old handler goes back before the test returns, because sink points at a local that ends
    // with it.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(SceneObjectListViewTest, DataRolesAndFlags)
{
    list.addObjects(objects({L"a", L"b"}), false);
    SceneObjectListAdapter adapter(&list);
    const QVariant display = adapter.index(1).data(Qt::DisplayRole);
    // The variant must carry the fully qualified type name, and the short name must be registered
    // as an alias of the same type, so that lookups by either spelling agree.
    EXPECT_STREQ(display.typeName(), "Libraries::Scenes::ObjectLists::SceneObjectListEntry*");
    EXPECT_EQ(QMetaType::type("SceneObjectListEntry*"), display.userType());
    // The variant holds the list's own entry as a raw pointer, so it is valid only as long as the
    // list keeps that entry.
    EXPECT_EQ(display.value<SceneObjectListEntry*>(), list.entry(1).get());
    EXPECT_FALSE(adapter.index(1).data(Qt::EditRole).isValid());
    // The list has two entries, so row 2 is just past the end and yields an invalid index.
    EXPECT_FALSE(adapter.index(2).isValid());
    EXPECT_TRUE(adapter.flags(adapter.index(0)) & Qt::ItemIsDragEnabled);
    // The invalid index stands for the free area of the view: it accepts drops but has nothing to
    // drag.
    EXPECT_TRUE(adapter.flags(QModelIndex()) & Qt::ItemIsDropEnabled);
    EXPECT_FALSE(adapter.flags(QModelIndex()) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(adapter.mimeTypes(), QStringList{"application/x-qt-windows-mime;value=\"SceneObjectListEntryPtr\""});
    adapter.setAcceptFileDrops(true);
    EXPECT_EQ(adapter.mimeTypes().last(), "text/uri-list");
    // Without any index there is no data object at all, so callers have to expect null.
    EXPECT_EQ(adapter.mimeData({}), nullptr);
}

// Shows a view with twelve coloured items, too many for its 300 x 260 pixels, so that tests can
// scroll and have items out of sight. The view is declared after the inherited list and
// application and is therefore destroyed before both.
class ShownListView : public SceneObjectListViewTest {
protected:
    void SetUp() override
    {
        auto descriptors = std::make_shared<Descriptor::SceneObjectDescriptorList>();
        for (int i = 0; i < 12; ++i) {
            auto d = object(L"Object " + std::to_wstring(i));
            // Each item gets its own colour: item 0 is (40, 200, 90) and item 11 is (205, 90, 90),
            // all within the range of a byte.
            d->thumbnail = plainThumbnail(64, 48, 40 + 15 * i, 200 - 10 * i, 90);
            descriptors->push_back(d);
        }
        list.addObjects(descriptors, false);
        view = std::make_unique<SceneObjectListView>(&list);
        view->setThumbnailSize(100, 100, true);
        view->resize(300, 260);
        ASSERT_TRUE(viewtest::showActive(*view));
    }
    // The point is in viewport coordinates and depends on the scroll position, so it is worked out
    // anew at each call and should not be kept across scrolling.
    QPoint centreOf(int row) { return view->visualRect(view->adapter()->index(row)).center(); }

    std::unique_ptr<SceneObjectListView> view;
};

TEST_F(ShownListView, PressingIntoTheUnchangedSelectionReportsReselection)
{
    // The first click changes the selection and must not count as a reselection. Pressing the same
    // item again leaves the selection as it was and is reported on the press already, before the
    // release.
    QSignalSpy reselected(view.get(), &SceneObjectListView::objectsReselected);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(1));
    ASSERT_EQ(list.selection().size(), 1u);
    EXPECT_EQ(list.selection()[0], list.entry(1));
    EXPECT_EQ(reselected.count(), 0);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centreOf(1));
    EXPECT_EQ(reselected.count(), 1);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centreOf(1));

    view->selectionModel()->clearSelection();
    // The empty area beside the last item, with nothing selected.
    view->scrollToBottom();
    const QPoint empty(view->viewport()->width() - 3, view->viewport()->height() - 3);
    // Guards the precondition: if an item lay under this corner, the press would select it and the
    // test would prove nothing.
    ASSERT_FALSE(view->indexAt(empty).isValid());
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, empty);
    // The selection is unchanged here as well, but it is empty, so no reselection is reported and
    // the count stays at 1.
    EXPECT_EQ(reselected.count(), 1);
}

TEST_F(ShownListView, SelectionsGoBothWays)
{
    QSignalSpy changed(&list, &SceneObjectList::selectedObjectsChanged);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(2));
    ASSERT_EQ(list.selection().size(), 2u);
    EXPECT_EQ(list.selection()[1], list.entry(2));
    ASSERT_GE(changed.count(), 1);
    // The signal's argument is true after the user's clicks; the request made through the list
    // below passes false as its last argument and gets false back.
    EXPECT_TRUE(changed.last()[0].toBool());

    // The list's own request goes through the view.
    changed.clear();
    list.selectObjects({3, 5}, true, false);
    std::vector<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    // Qt does not promise any order for selectedIndexes, so the rows are sorted before comparing.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int>{3, 5}));
    // Clearing the old selection and choosing two rows must arrive as a single change, not one for
    // each step.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed[0][0].toBool());
    ASSERT_EQ(list.selection().size(), 2u);
    // Without clearing, earlier ones stay.
    list.selectObjects({7}, false, true);
    // Rows 3 and 5 stay selected and row 7 joins them, which makes three.
    EXPECT_EQ(list.selection().size(), 3u);
}

TEST_F(ShownListView, DragCarriesEverySelectedObjectAndShowsTheVisibleOnes)
{
    view->selectAll();
    // Scrolling to about the middle hides items on both sides. The two assertions below make sure
    // that some items are visible and some are not, as otherwise the comparison of image sizes
    // would say nothing.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2 + 1);
    int visible = 0;
    for (int row = 0; row < list.count(); ++row)
        visible += view->visualRect(view->adapter()->index(row)).intersects(view->viewport()->rect()) ? 1 : 0;
    ASSERT_GT(visible, 0);
    ASSERT_LT(visible, list.count());

    // The drag is created but not started, so the test needs no event loop for it and deletes it
    // itself. The mime data belongs to the drag and must not be used after it.
    std::unique_ptr<QDrag> drag(view->createDrag());
    ASSERT_NE(drag, nullptr);
    const auto* data = qobject_cast<const SceneObjectListMimeData*>(drag->mimeData());
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasObjects());
    EXPECT_EQ(data->sourceAdapter(), view->adapter());
    ASSERT_EQ(data->entries().size(), 12u);
    // Sorting works on a copy: data->rows() must keep its order, because row i there belongs to
    // entry i in the loop further down.
    std::vector<int> rows = data->rows();
    std::sort(rows.begin(), rows.end());
    for (int row = 0; row < 12; ++row) {
        EXPECT_EQ(rows[static_cast<std::size_t>(row)], row);
    }
    for (std::size_t i = 0; i < data->entries().size(); ++i) {
        const auto& copy = data->entries()[i];
        const auto& original = list.entry(data->rows()[i]);
        // Clones: own descriptors with the same content.
        EXPECT_NE(copy->descriptor(), original->descriptor());
        EXPECT_EQ(copy->descriptor()->name, original->descriptor()->name);
    }
    // The image covers the visible items only.
    QRect visibleArea, allArea;
    for (int row = 0; row < list.count(); ++row) {
        const QRect rect = view->visualRect(view->adapter()->index(row));
        allArea |= rect;
        if (rect.intersects(view->viewport()->rect()))
            visibleArea |= rect;
    }
    // An item that is only partly visible counts with its whole rectangle, so the image can be
    // larger than the viewport but stays lower than the full grid.
    EXPECT_EQ(drag->pixmap().size(), visibleArea.size());
    EXPECT_LT(drag->pixmap().height(), allArea.height());
    // More than two colours show that the items were really painted into the image.
    EXPECT_GT(viewtest::colourCount(drag->pixmap().toImage()), 2);
}

TEST_F(SceneObjectListViewTest, DropsAreReportedOrRearranged)
{
    list.addObjects(objects({L"a", L"b", L"c", L"d", L"e"}), false);
    SceneObjectList other;
    other.addObjects(objects({L"z"}), false);
    SceneObjectListAdapter adapter(&list);
    SceneObjectListAdapter otherAdapter(&other);

    QSignalSpy dropped(&adapter, &SceneObjectListAdapter::objectsDropped);
    // mimeData hands over a new object that the caller must delete. It comes from another list's
    // adapter, so it counts as a foreign drop.
    std::unique_ptr<QMimeData> foreign(otherAdapter.mimeData({otherAdapter.index(0)}));
    // Row -1 with a valid parent means a drop onto that item, so position and target entry are
    // both those of row 1.
    EXPECT_TRUE(adapter.dropMimeData(foreign.get(), Qt::CopyAction, -1, 0, adapter.index(1)));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped[0][1].toInt(), 1);
    EXPECT_EQ(dropped[0][2].value<const SceneObjectListEntry*>(), list.entry(1).get());
    // At the end there is no target entry; a row beyond the list is clamped.
    EXPECT_TRUE(adapter.dropMimeData(foreign.get(), Qt::CopyAction, 9, 0, QModelIndex()));
    // Row 9 lies beyond the five entries and is pulled back to 5, the position after the last one.
    EXPECT_EQ(dropped[1][1].toInt(), 5);
    EXPECT_EQ(dropped[1][2].value<const SceneObjectListEntry*>(), nullptr);
    // An ignored action and a column other than 0 are refused.
    EXPECT_FALSE(adapter.dropMimeData(foreign.get(), Qt::IgnoreAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(adapter.dropMimeData(foreign.get(), Qt::CopyAction, 0, 1, QModelIndex()));

    // Files, and data that is neither.
    QSignalSpy files(&adapter, &SceneObjectListAdapter::filesDropped);
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile("/objects/Car.obj")});
    EXPECT_TRUE(adapter.dropMimeData(&urls, Qt::CopyAction, -1, 0, QModelIndex()));
    EXPECT_EQ(files.count(), 1);
    QMimeData text;
    text.setText("nothing");
    EXPECT_FALSE(adapter.dropMimeData(&text, Qt::CopyAction, -1, 0, QModelIndex()));

    // The list's own objects: reported like any other drop unless
    // rearranging is allowed.
    std::unique_ptr<QMimeData> own(adapter.mimeData({adapter.index(0), adapter.index(2)}));
    EXPECT_TRUE(adapter.dropMimeData(own.get(), Qt::MoveAction, 4, 0, QModelIndex()));
    // Two foreign drops and this one make three. The list itself stays as it was, which is why the
    // same data with rows 0 and 2 can be used again below.
    EXPECT_EQ(dropped.count(), 3);
    EXPECT_EQ(namesOf(list), (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e"}));

    adapter.setAllowRearrange(true);
    QSignalSpy rearranged(&adapter, &SceneObjectListAdapter::objectsRearranged);
    QAbstractItemModelTester tester(&adapter, QAbstractItemModelTester::FailureReportingMode::Warning);
    EXPECT_TRUE(adapter.dropMimeData(own.get(), Qt::MoveAction, 4, 0, QModelIndex()));
    // Taking out "a" and "c" leaves b, d, e. Both came from before row 4, so the target moves back
    // by two to position 2, and they land in front of "e" in their old order.
    EXPECT_EQ(namesOf(list), (std::vector<std::wstring>{L"b", L"d", L"a", L"c", L"e"}));
    ASSERT_EQ(rearranged.count(), 1);
    // The signal carries the new rows of the moved objects, 2 and 3, and not those they came from.
    EXPECT_EQ(rearranged[0][0].value<std::vector<int>>(), (std::vector<int>{2, 3}));
    // A rearrangement is not reported as a drop too, so a receiver does not insert the objects a
    // second time.
    EXPECT_EQ(dropped.count(), 3);
}

TEST_F(ShownListView, GridWithThumbnailsIsPainted)
{
    view->setThumbnailSize(100, 100, true);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(0));
    const QImage image = view->grab().toImage();
    ASSERT_TRUE(viewtest::saveScreenshot(image, "SceneObjectListView.png"));
    EXPECT_GT(viewtest::colourCount(image), 12);
    // The first thumbnail's colour fills the middle of its cell.
    const QRect cell = view->visualRect(view->adapter()->index(0));
    // At thumbnail width 100 the margin is 7, so 7 + 50 is the middle of the thumbnail. The cell
    // is in viewport coordinates while the grabbed image covers the whole view, hence the mapping.
    const QPoint middle = view->viewport()->mapTo(view.get(), cell.topLeft() + QPoint(7 + 50, 7 + 50));
    // This is the colour of item 0. The item is selected at this point, so the selection must not
    // tint its thumbnail.
    EXPECT_EQ(QColor(image.pixel(middle)), QColor(40, 200, 90));
}

TEST_F(SceneObjectListViewTest, ListSelectsForItselfAgainOnceItsViewIsGone)
{
    list.addObjects(objects({L"a", L"b"}), false);
    {
        // The inner block destroys the view before the list. The list must notice this, or the
        // later request would still go to a view that no longer exists.
        SceneObjectListView view(&list);
        EXPECT_TRUE(list.isViewAttached());
    }
    EXPECT_FALSE(list.isViewAttached());
    list.selectObjects({1}, true, true);
    ASSERT_EQ(list.selection().size(), 1u);
    EXPECT_EQ(list.selection()[0], list.entry(1));
}

// Drops are off at first, and both copying and moving are offered for drags. Setting a drag mode
// turns dragging on and narrows the offered actions to the given one.
TEST_F(SceneObjectListViewTest, ViewSetsUpAndAttachesToTheList)
{
    SceneObjectListView view(&list);
    EXPECT_TRUE(list.isViewAttached());
    EXPECT_EQ(view.sizeHint().height(), 0);
    EXPECT_TRUE(view.isWrapping());
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_FALSE(view.viewport()->acceptDrops());
    EXPECT_EQ(view.adapter()->supportedDragActions(), Qt::CopyAction | Qt::MoveAction);
    view.setDragMode(Qt::CopyAction);
    EXPECT_TRUE(view.dragEnabled());
    EXPECT_EQ(view.adapter()->supportedDragActions(), Qt::CopyAction);
    QSignalSpy layout(view.adapter(), &QAbstractItemModel::layoutChanged);
    view.setThumbnailSize(400, 400, false);
    // A new thumbnail size changes every item's size, so the layout signal must be sent, and only
    // once.
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(qobject_cast<SceneObjectListItemDelegate*>(view.itemDelegate())->margin(), 12);
}

} // namespace
