// The environment list view on a real X display: the item model under Qt's
// model checks, tool tips, drag data (also through a real pointer drag),
// drops, refused file drags, the layout change of a new thumbnail size,
// selections and double clicks.

#include <Viewer/View/Environments/EnvironmentListAdapter.h>
#include <Viewer/View/Environments/EnvironmentListItemDelegate.h>
#include <Viewer/View/Environments/EnvironmentListMimeData.h>
#include <Viewer/View/Environments/EnvironmentListView.h>

#include <Libraries/Basics/Images/Bitmap.h>

#include <PointerDrag.h>
#include <TestSupport.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Libraries::Basics::Images::Bitmap;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptor;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorList;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr;
using Vistrel::Viewer::View::Environments::EnvironmentListAdapter;
using Vistrel::Viewer::View::Environments::EnvironmentListItemDelegate;
using Vistrel::Viewer::View::Environments::EnvironmentListMimeData;
using Vistrel::Viewer::View::Environments::EnvironmentListView;
using Vistrel::Viewer::ViewModel::Environments::applyLoadedEnvironments;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentList;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntryPtr;

// Exercises the environment list's adapter, mime data, delegate sizing and view together, on a
// window that is really shown. Every test starts from a fixture that loads three generated maps
// into a list and builds a view over it, which gives four rows with the point-light entry at row
// 3. Some tests call the adapter directly, others send mouse and drag events to the viewport, and
// the outcome is read back from signals, from the list's selection or from the drop receiver.
// Positions are taken from the laid-out view, so the window has to be exposed before a test
// computes them.
const QString kFormat = QStringLiteral("application/x-qt-windows-mime;value=\"EnvironmentListEntryPtr\"");

// Gives an opaque bitmap of a single colour. The storage is allocated first because the pixels are
// then written one by one over the full width and height.
std::shared_ptr<Bitmap> uniformBitmap(int width, int height, int r, int g, int b)
{
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->setPixelColor(x, y, {r, g, b, 255});
    return bitmap;
}

// Maps of one folder: a continued delivery of the same paths updates the
// listed entries, of another folder adds to them.
EnvironmentDescriptorListPtr generatedMaps(const std::wstring& folder = L"/maps/")
{
    auto list = std::make_shared<EnvironmentDescriptorList>();
    // One colour per map, so the three thumbnails differ from each other.
    const int colours[3][3] = {{200, 60, 40}, {40, 180, 60}, {50, 70, 210}};
    for (int i = 0; i < 3; ++i) {
        auto d = std::make_shared<EnvironmentDescriptor>();
        d->name = L"map " + std::to_wstring(i);
        // The folder is put in front of the file name as it stands, so it must end in a slash:
        // L"/maps/" gives "/maps/map 0.exr". Names repeat from folder to folder and only the path
        // tells such maps apart.
        d->path = folder + L"map " + std::to_wstring(i) + L".exr";
        // 80 x 45 is exactly 16:9, the shape of the delegate's thumbnail area.
        d->thumbnail = uniformBitmap(80, 45, colours[i][0], colours[i][1], colours[i][2]);
        list->push_back(d);
    }
    return list;
}

// Shared setup: a filled list and a visible view on it. Rows 0 to 2 are the maps in the order they
// were generated, row 3 is the point-light entry; the row numbers and the count of 4 in the tests
// rest on this.
class ListView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With false this is a fresh load, not a continued one. It runs before the view exists, so
        // spies created in a test never count it.
        applyLoadedEnvironments(list, generatedMaps(), false);
        view = std::make_unique<EnvironmentListView>(&list);
        view->setDragEnabled(true);
        view->setGeometry(40, 40, 900, 600);
        view->setThumbnailSize(160, true);
        view->show();
        // Waits until the window system has really shown the window, as clicks and drags need it
        // on screen. A failed ASSERT in SetUp also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
    }

    // The result is in viewport coordinates, which is why the events in these tests go to
    // view->viewport() and not to the view itself.
    QPoint centreOf(int row) const { return view->visualRect(view->adapter()->index(row)).center(); }

    // Declared before the view, which holds a pointer to it: members are destroyed in reverse
    // order, so the view goes first and the list outlives it.
    EnvironmentList list;
    std::unique_ptr<EnvironmentListView> view;
};

TEST_F(ListView, TheItemModelPassesQtsChecksThroughLoadsAndResets)
{
    // Listens to the model's signals for the rest of the test and aborts at the first breach of
    // Qt's model rules, so the load and the reset below are checked as they happen.
    QAbstractItemModelTester tester(view->adapter(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(view->adapter(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(view->adapter(), &QAbstractItemModel::rowsInserted);
    applyLoadedEnvironments(list, generatedMaps(L"/more maps/"), true);
    // Three maps and the point light were there, and three maps with new paths join them: 4 + 3 =
    // 7. The point-light entry is not added a second time.
    EXPECT_EQ(view->adapter()->rowCount(), 7);
    EXPECT_EQ(resets.count(), 0) << "continued deliveries insert rows, never reset";
    // One signal per map, so the rows arrive singly and not as one block of three.
    EXPECT_EQ(inserted.count(), 3);
    // A fresh load replaces everything in a single reset: the seven rows fall back to three maps
    // and the point light.
    applyLoadedEnvironments(list, generatedMaps(), false);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(view->adapter()->rowCount(), 4);
    EXPECT_FALSE(view->adapter()->index(4).isValid());
    EXPECT_FALSE(view->adapter()->index(-1).isValid());
    EXPECT_EQ(view->adapter()->columnCount(), 1);
    EXPECT_TRUE(view->adapter()->flags(view->adapter()->index(0)) & Qt::ItemIsDragEnabled);
    // The invalid index stands for the empty space of the list. Drops must be possible there, but
    // there is nothing to drag from it.
    EXPECT_TRUE(view->adapter()->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
    EXPECT_FALSE(view->adapter()->flags(QModelIndex()) & Qt::ItemIsDragEnabled);
}

TEST_F(ListView, ToolTipsEscapeNamesFilesAndFolders)
{
    auto d = std::make_shared<EnvironmentDescriptor>();
    d->name = L"<b>Studio & co</b>";
    d->path = L"/maps/a&b <c>/<i>x.exr";
    // The entry is built straight from the descriptor and never joins the list, since toolTip()
    // needs nothing but the entry.
    const EnvironmentListEntry entry(d);
    const QString tip = EnvironmentListAdapter::toolTip(entry);
    // The outer bold tags are the tool tip's own markup, the escaped ones come from the name.
    // Unescaped, the name would change the formatting instead of being shown.
    EXPECT_TRUE(tip.contains(QStringLiteral("<b>&lt;b&gt;Studio &amp; co&lt;/b&gt;</b>"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral(">&lt;i&gt;x.exr</td>"))) << tip.toStdString();
    // The path is split at its last slash: the file row shows what follows it, the folder row what
    // precedes it, without the slash itself.
    EXPECT_TRUE(tip.contains(QStringLiteral(">/maps/a&amp;b &lt;c&gt;</td>"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<i>")));

    // The point-light entry: one bold row.
    const QModelIndex last = view->adapter()->index(3);
    EXPECT_EQ(last.data(Qt::ToolTipRole).toString(),
              QStringLiteral("<html>\n<table>\n<tr><td style='white-space:pre;'>Name:</td><td width='10'/><td "
                             "style='white-space:pre;'><b>Point Light</b></td></tr>\n</table>\n</html>\n"));
    // Row 0 does have a thumbnail, yet the model offers no decoration for it; drawing the image is
    // the delegate's work.
    EXPECT_FALSE(view->adapter()->index(0).data(Qt::DecorationRole).isValid());
}

TEST_F(ListView, MimeDataHoldsCopiesUnderTheOneFormat)
{
    // The escaped quotes count as one character each, so both quotes are part of the 61.
    EXPECT_EQ(kFormat.size(), 61);
    EXPECT_EQ(EnvironmentListMimeData::mimeFormat(), kFormat);
    EXPECT_EQ(view->adapter()->mimeTypes(), QStringList{kFormat});
    // Without indexes there is no data object at all, rather than an empty one.
    EXPECT_EQ(view->adapter()->mimeData({}), nullptr);

    // The plain click selects row 2 alone and the Control click adds row 0. Picking them against
    // the list order is why the copies are looked up by name below and not by position.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(0));
    // mimeData() hands ownership to its caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(view->adapter()->mimeData(view->selectionModel()->selectedIndexes()));
    const auto* environments = qobject_cast<const EnvironmentListMimeData*>(data.get());
    ASSERT_NE(environments, nullptr);
    EXPECT_EQ(environments->formats(), QStringList{kFormat});
    // The format is announced but carries no bytes. The entries travel as objects inside the mime
    // data, so a receiver has to cast to EnvironmentListMimeData to reach them.
    EXPECT_TRUE(environments->data(kFormat).isEmpty());
    ASSERT_EQ(environments->entries().size(), 2u);
    for (const EnvironmentListEntryPtr& copy : environments->entries()) {
        const auto listed = std::find_if(list.entries().begin(), list.entries().end(), [&](const auto& e) {
            return e->descriptor()->name == copy->descriptor()->name;
        });
        ASSERT_NE(listed, list.entries().end());
        // Entry and descriptor are new objects with equal contents, while the thumbnail pointer is
        // the same: the pixels are shared and not duplicated.
        EXPECT_NE(copy.get(), listed->get());
        EXPECT_NE(copy->descriptor(), (*listed)->descriptor());
        EXPECT_EQ(copy->descriptor()->path, (*listed)->descriptor()->path);
        EXPECT_EQ(copy->descriptor()->thumbnail, (*listed)->descriptor()->thumbnail);
    }
}

TEST_F(ListView, DropsFindTheirPositionAndEntry)
{
    // Keeps the raw entry pointer next to the position, so the comparison below is about identity:
    // it must be the listed entry, not an equal one.
    std::vector<std::pair<int, const EnvironmentListEntry*>> dropped;
    QObject::connect(view.get(), &EnvironmentListView::environmentsDropped,
                     [&](const EnvironmentListMimeData*, int position, const EnvironmentListEntry* entry) {
                         dropped.push_back({position, entry});
                     });
    std::vector<int> files;
    QObject::connect(view.get(), &EnvironmentListView::filesDropped,
                     [&](const QMimeData*, int position) { files.push_back(position); });

    std::unique_ptr<QMimeData> data(view->adapter()->mimeData({view->adapter()->index(1)}));
    EnvironmentListAdapter* adapter = view->adapter();
    // Row -1 without a parent means the empty space: the position becomes the end, 4, and no entry
    // is named. Row 99 in the next call is cut back to the same 4.
    EXPECT_TRUE(adapter->dropMimeData(data.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_TRUE(adapter->dropMimeData(data.get(), Qt::CopyAction, 99, 0, QModelIndex()));
    // A drop on an item comes as row -1 with that item as parent, so the position is taken from
    // the parent: 2. The next call is a drop before row 1, which reports position 1 and the entry
    // now there.
    EXPECT_TRUE(adapter->dropMimeData(data.get(), Qt::CopyAction, -1, 0, adapter->index(2)));
    EXPECT_TRUE(adapter->dropMimeData(data.get(), Qt::MoveAction, 1, 0, QModelIndex()));
    ASSERT_EQ(dropped.size(), 4u);
    EXPECT_EQ(dropped[0], std::make_pair(4, static_cast<const EnvironmentListEntry*>(nullptr)));
    EXPECT_EQ(dropped[1], std::make_pair(4, static_cast<const EnvironmentListEntry*>(nullptr)));
    EXPECT_EQ(dropped[2], std::make_pair(2, static_cast<const EnvironmentListEntry*>(list.entry(2).get())));
    EXPECT_EQ(dropped[3], std::make_pair(1, static_cast<const EnvironmentListEntry*>(list.entry(1).get())));

    EXPECT_FALSE(adapter->dropMimeData(nullptr, Qt::CopyAction, 0, 0, QModelIndex()));
    EXPECT_FALSE(adapter->dropMimeData(data.get(), Qt::IgnoreAction, 0, 0, QModelIndex()));
    // The list has a single column, so column 1 is no valid target.
    EXPECT_FALSE(adapter->dropMimeData(data.get(), Qt::CopyAction, 0, 1, QModelIndex()));
    QMimeData empty;
    // The right format name on a plain QMimeData is not enough. The type of the object decides,
    // and the next case shows that the right type without entries is refused too.
    empty.setData(kFormat, QByteArray());
    EXPECT_FALSE(adapter->dropMimeData(&empty, Qt::CopyAction, 0, 0, QModelIndex())) << "not our payload";
    EnvironmentListMimeData noEntries;
    noEntries.setData(kFormat, QByteArray());
    EXPECT_FALSE(adapter->dropMimeData(&noEntries, Qt::CopyAction, 0, 0, QModelIndex()));
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/maps/new.exr"))});
    // Files take the other signal, with the same limit on the position: 99 becomes 4. The count of
    // environment drops therefore stays at 4.
    EXPECT_TRUE(adapter->dropMimeData(&urls, Qt::CopyAction, 99, 0, QModelIndex()));
    EXPECT_EQ(files, std::vector<int>{4});
    EXPECT_EQ(dropped.size(), 4u);
}

TEST_F(ListView, DraggingFilesOverTheListIsRefused)
{
    // Even with drops enabled on the view, files are refused.
    view->setDragDropMode(QAbstractItemView::DragDrop);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/maps/new.exr"))});
    QDragEnterEvent enter(centreOf(1), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() returns after the event was handled, so its accepted state can be read at once.
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    std::unique_ptr<QMimeData> entries(view->adapter()->mimeData({view->adapter()->index(0)}));
    QDragEnterEvent enterEntries(centreOf(1), Qt::CopyAction | Qt::MoveAction, entries.get(), Qt::LeftButton,
                                 Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enterEntries);
    EXPECT_TRUE(enterEntries.isAccepted());
    // Over an entry the receivers decide; by default it is a copy.
    const EnvironmentListEntry* asked = nullptr;
    bool refuse = false;
    // The receiver answers through the reference argument. Capturing refuse by reference lets the
    // same connection accept the first move and reject the second.
    QObject::connect(view.get(), &EnvironmentListView::environmentsAboutToBeDropped,
                     [&](const EnvironmentListMimeData*, const EnvironmentListEntry* entry, bool& accept, bool&) {
                         asked = entry;
                         accept = !refuse;
                     });
    QDragMoveEvent move(centreOf(1), Qt::CopyAction | Qt::MoveAction, entries.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    // Row 0 is being dragged and the pointer is over row 1, so this shows that the receiver is
    // asked about the target and not about the source.
    EXPECT_EQ(asked, list.entry(1).get());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    refuse = true;
    QDragMoveEvent refused(centreOf(1), Qt::CopyAction | Qt::MoveAction, entries.get(), Qt::LeftButton,
                           Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &refused);
    // Both copy and move were on offer, so the ignore action here comes from the receiver's
    // refusal.
    EXPECT_EQ(refused.dropAction(), Qt::IgnoreAction);
}

TEST_F(ListView, ANewThumbnailSizeAnnouncesTheLayoutChangeFirst)
{
    auto* delegate = dynamic_cast<EnvironmentListItemDelegate*>(view->itemDelegate());
    ASSERT_TRUE(delegate);
    std::vector<std::string> order;
    // The width is read inside the handler, at the moment of the signal. Views save their state on
    // this signal, so the old 160 must still hold here and the new 400 only at layoutChanged.
    QObject::connect(view->adapter(), &QAbstractItemModel::layoutAboutToBeChanged, [&] {
        order.push_back("about to change at " + std::to_string(delegate->thumbnailSize().width()));
    });
    QObject::connect(view->adapter(), &QAbstractItemModel::layoutChanged, [&] {
        order.push_back("changed at " + std::to_string(delegate->thumbnailSize().width()));
    });
    view->setThumbnailSize(400, false);
    EXPECT_EQ(order, (std::vector<std::string>{"about to change at 160", "changed at 400"}));
    // 5 % of 400 is 20, which the margin's upper limit cuts to 12, so the item is 400 + 24 - 1 =
    // 423 wide. The comparison is retried because the view may do its layout later, from the event
    // loop.
    QTRY_COMPARE_WITH_TIMEOUT(view->visualRect(view->adapter()->index(0)).width(), 400 + 2 * 12 - 1, lxtest::kPatienceMs);
}

TEST_F(ListView, SelectionsPressesAndDoubleClicks)
{
    QSignalSpy reselected(view.get(), &EnvironmentListView::environmentsReselected);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(1));
    ASSERT_EQ(list.selection().size(), 1u);
    EXPECT_EQ(list.selection()[0], list.entry(1));
    // Selecting an entry that was not selected before is no reselection.
    EXPECT_EQ(reselected.count(), 0);
    // A press alone, to show that the signal comes on pressing an already selected entry and does
    // not wait for the release. The click on row 2 afterwards leaves the count at 1.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(1));
    EXPECT_EQ(reselected.count(), 1);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(2));
    EXPECT_EQ(reselected.count(), 1);

    // Requests of the list are carried out and reported back.
    QSignalSpy changed(&list, &EnvironmentList::selectedEnvironmentsChanged);
    // Emitting the list's own signal stands for a request from elsewhere. Row 2 was selected until
    // now, so a selection of exactly rows 0 and 3 shows that the request replaces the old one.
    emit list.selectEnvironmentsRequested({0, 3}, true);
    ASSERT_EQ(list.selection().size(), 2u);
    EXPECT_EQ(list.selection()[0], list.entry(0));
    EXPECT_EQ(list.selection()[1], list.entry(3));
    // Two rows change but the list reports once, so listeners don't see a half-made selection. The
    // last requested row, 3, becomes the current one.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(view->selectionModel()->currentIndex().row(), 3);

    std::vector<const EnvironmentListEntry*> doubleClicked;
    QObject::connect(view.get(), &EnvironmentListView::environmentDoubleClicked,
                     [&](const EnvironmentListEntry* entry) { doubleClicked.push_back(entry); });
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(2));
    // Called directly to get an invalid index in; it is passed on as a null entry, so receivers
    // must be ready for nullptr.
    view->onDoubleClicked(QModelIndex());
    EXPECT_EQ(doubleClicked, (std::vector<const EnvironmentListEntry*>{list.entry(2).get(), nullptr}));
}

// A window that takes environment drags and keeps what arrived.
class DropTarget : public QWidget {
public:
    // Without this Qt delivers no drag or drop events to the widget.
    DropTarget() { setAcceptDrops(true); }

    bool entered = false;
    bool dropped = false;
    bool wasEnvironmentData = false;
    bool hadFormat = false;
    std::vector<EnvironmentListEntryPtr> entries;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Set before the format is looked at, so a drag with the wrong format shows as entered but
        // not dropped. Only an accepted enter event lets the drop follow.
        entered = true;
        if (event->mimeData()->hasFormat(kFormat))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        dropped = true;
        // The cast works because the drag stays within one process, where Qt hands over the
        // source's own mime data object.
        if (const auto* data = qobject_cast<const EnvironmentListMimeData*>(event->mimeData())) {
            wasEnvironmentData = true;
            hadFormat = data->hasFormat(kFormat);
            // The vector is copied because the mime data belongs to the drag; the shared pointers
            // keep the entries alive after it has ended.
            entries = data->entries();
        }
        // Accepted whatever the type, so a wrong payload shows up in the flags and not as a failed
        // drag.
        event->acceptProposedAction();
    }
};

TEST_F(ListView, PointerDragDeliversCopiesToADropTarget)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    DropTarget target;
    // Two items selected, the pointer down on the second, over the target
    // and released there.
    ASSERT_TRUE(lxtest::dragTwoItemsOnto(view.get(), centreOf(0), centreOf(3), &target, [&] { return target.entered; },
                                         [&] { return target.dropped; }));
    ASSERT_TRUE(target.wasEnvironmentData);
    EXPECT_TRUE(target.hadFormat);
    ASSERT_EQ(target.entries.size(), 2u);
    std::vector<std::wstring> names;
    for (const auto& e : target.entries) {
        names.push_back(e->descriptor()->name);
        for (const auto& listed : list.entries())
            EXPECT_NE(e->descriptor(), listed->descriptor()) << "copies, not the listed entries";
    }
    // The order of arrival is not part of the check. The point-light entry has an empty name,
    // although its tool tip reads "Point Light", so it sorts before "map 0".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"", L"map 0"}));
}

} // namespace
