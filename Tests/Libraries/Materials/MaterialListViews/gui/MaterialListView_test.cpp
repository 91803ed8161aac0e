// The material list view on a real X display: item sizes, clicks and
// Ctrl-clicks reaching the list's selection, reselection, double clicks,
// drag data (also through a real pointer drag) and a grab of
// the painted view checked by its content.

#include "GuiFixtures.h"

#include <Libraries/Materials/MaterialListViews/MaterialListItemDelegate.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/Thumbnails/ThumbnailPixmap.h>

#include <PointerDrag.h>
#include <IdentifyPixel.h>
#include <TestSupport.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::MaterialListViews::MaterialListItemDelegate;
using Libraries::Materials::MaterialListViews::MaterialListMimeData;
using Libraries::Materials::MaterialListViews::MaterialListView;
using Libraries::Materials::MaterialLists::MaterialList;
using Libraries::Materials::MaterialLists::MaterialListEntry;
using Libraries::Materials::MaterialLists::MaterialListEntryPtr;

constexpr int kCount = 20;

class ListView : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto descriptors = std::make_shared<MaterialDescriptorList>();
        for (int i = 0; i < kCount; ++i)
            descriptors->push_back(materialsgui::generatedDescriptor(i));
        // Unsorted, so that row i holds descriptor i.
        list.addMaterials(descriptors, false, false);
        view = std::make_unique<MaterialListView>(&list);
        view->setGeometry(40, 40, 900, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
        // The first show hands the delegate its screen's colour space.
        ASSERT_TRUE(view->materialItemDelegate()->displayColorSpace());
    }

    QPoint centreOf(int row) const { return view->visualRect(view->adapter()->index(row)).center(); }

    std::set<const MaterialListEntry*> selected() const
    {
        std::set<const MaterialListEntry*> out;
        for (const MaterialListEntryPtr& e : list.selection())
            out.insert(e.get());
        return out;
    }

    MaterialList list;
    std::unique_ptr<MaterialListView> view;
};

TEST_F(ListView, ItemSizeFollowsTheThumbnailSize)
{
    const int line = QFontMetrics(view->font()).height();
    const QModelIndex first = view->adapter()->index(0);
    EXPECT_EQ(view->visualRect(first).size(), QSize(195, line + 198));

    struct Case {
        int size;
        int margin;
    };
    for (const Case c : {Case{100, 7}, Case{300, 12}, Case{178, 9}}) {
        view->setThumbnailSize(c.size, c.size, true);
        EXPECT_EQ(view->materialItemDelegate()->margin(), c.margin) << c.size;
        const QSize expected(c.size + 2 * c.margin - 1, line + c.size + c.margin + 11);
        // The view lays its items out again after the layout change.
        QTRY_COMPARE_WITH_TIMEOUT(view->visualRect(first).size(), expected, lxtest::kPatienceMs);
    }
}

TEST_F(ListView, ThumbnailSizeAnnouncesTheLayoutChangeFirst)
{
    QAbstractItemModelTester tester(view->adapter(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<std::string> order;
    std::vector<int> widthSeen;
    auto* delegate = view->materialItemDelegate();
    QObject::connect(view->adapter(), &QAbstractItemModel::layoutAboutToBeChanged, [&] {
        order.push_back("about");
        widthSeen.push_back(delegate->thumbnailWidth());
    });
    QObject::connect(view->adapter(), &QAbstractItemModel::layoutChanged, [&] {
        order.push_back("changed");
        widthSeen.push_back(delegate->thumbnailWidth());
    });
    view->setThumbnailSize(120, 120, false);
    EXPECT_EQ(order, (std::vector<std::string>{"about", "changed"}));
    // Announced while the old size still holds, completed with the new one.
    EXPECT_EQ(widthSeen, (std::vector<int>{178, 120}));
    // While the size is not final the entries keep their pixmap size.
    EXPECT_EQ(delegate->pixmapWidth(), 178);
    view->setThumbnailSize(120, 120, true);
    EXPECT_EQ(delegate->pixmapWidth(), 120);
}

TEST_F(ListView, ClicksAndControlClicksReachTheList)
{
    QSignalSpy changed(&list, &MaterialList::selectedMaterialsChanged);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(2));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(selected(), (std::set<const MaterialListEntry*>{list.at(2).get()}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(5));
    EXPECT_EQ(selected(), (std::set<const MaterialListEntry*>{list.at(2).get(), list.at(5).get()}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(2));
    EXPECT_EQ(selected(), (std::set<const MaterialListEntry*>{list.at(5).get()}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(9));
    EXPECT_EQ(selected(), (std::set<const MaterialListEntry*>{list.at(9).get()}));
}

TEST_F(ListView, PressingTheUnchangedSelectionReselects)
{
    QSignalSpy reselected(view.get(), &MaterialListView::materialsReselected);
    const QPoint empty(view->viewport()->width() - 5, view->viewport()->height() - 5);
    // Nothing selected: a press into empty space is no reselection.
    ASSERT_FALSE(view->indexAt(empty).isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_EQ(reselected.count(), 0);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(3));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(4));
    EXPECT_EQ(reselected.count(), 0);
    // A press on an item of the selection leaves it as it is.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(4));
    EXPECT_EQ(reselected.count(), 1);
    EXPECT_EQ(list.selection().size(), 2u);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(4));
    // A press on another item changes the selection.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(6));
    EXPECT_EQ(reselected.count(), 1);
}

TEST_F(ListView, DoubleClickNamesTheEntry)
{
    QSignalSpy doubleClicked(view.get(), &MaterialListView::materialDoubleClicked);
    // A double click is a click followed by the second press.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(3));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(3));
    ASSERT_EQ(doubleClicked.count(), 1);
    EXPECT_EQ(doubleClicked.at(0).at(0).value<const MaterialListEntry*>(), list.at(3).get());
}

TEST_F(ListView, SelectionRequestsOfTheListAreCarriedOut)
{
    list.selectMaterials({1, 4}, true);
    EXPECT_EQ(selected(), (std::set<const MaterialListEntry*>{list.at(1).get(), list.at(4).get()}));
    list.selectMaterials({7}, false);
    EXPECT_EQ(selected(), (std::set<const MaterialListEntry*>{list.at(1).get(), list.at(4).get(), list.at(7).get()}));
    list.selectMaterials({0}, true);
    EXPECT_EQ(selected(), (std::set<const MaterialListEntry*>{list.at(0).get()}));
}

// Dragged entries: copies of the listed ones with cloned descriptors, each
// with its source row.
void expectDraggedEntries(const std::vector<MaterialListEntryPtr>& entries, const std::vector<int>& rows,
                          const MaterialList& list, const std::vector<int>& expectedRows)
{
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expectedRows);
    ASSERT_EQ(entries.size(), rows.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MaterialListEntryPtr& listed = list.at(rows[i]);
        EXPECT_NE(entries[i].get(), listed.get());
        const auto& copy = entries[i]->descriptor();
        const auto& original = listed->descriptor();
        EXPECT_NE(copy.get(), original.get());
        EXPECT_EQ(copy->displayName(), original->displayName());
        EXPECT_TRUE(copy->isEqual(original)) << rows[i];
    }
}

const char* const kMaterialFormat = "application/x-qt-windows-mime;value=\"MaterialListEntryPtr\"";

TEST_F(ListView, MimeDataOfTheSelection)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(7));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(0));
    std::unique_ptr<QMimeData> data(view->adapter()->mimeData(view->selectionModel()->selectedIndexes()));
    const auto* materials = qobject_cast<const MaterialListMimeData*>(data.get());
    ASSERT_NE(materials, nullptr);
    EXPECT_TRUE(materials->hasFormat(kMaterialFormat));
    EXPECT_EQ(materials->sourceAdapter(), view->adapter());
    expectDraggedEntries(materials->entries(), materials->rows(), list, {0, 7});
}

// A window that takes material drags and keeps what arrived.
class MaterialDropTarget : public QWidget {
public:
    MaterialDropTarget() { setAcceptDrops(true); }

    bool entered = false;
    bool dropped = false;
    std::vector<MaterialListEntryPtr> entries;
    std::vector<int> rows;
    bool wasMaterialData = false;
    bool hadFormat = false;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        entered = true;
        if (event->mimeData()->hasFormat(Libraries::Materials::MaterialListViews::MaterialListMimeData::mimeFormat()))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        dropped = true;
        if (const auto* data = qobject_cast<const MaterialListMimeData*>(event->mimeData())) {
            wasMaterialData = true;
            hadFormat = data->hasFormat(kMaterialFormat);
            entries = data->entries();
            rows = data->rows();
        }
        event->acceptProposedAction();
    }
};

TEST_F(ListView, PointerDragDeliversClonesToADropTarget)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("xdotool"), "xdotool");
    view->setDragMode(Qt::CopyAction);
    view->setBackgroundImage(Libraries::Materials::MaterialListViews::CheckerboardBackgroundImage);
    MaterialDropTarget target;
    // Two items selected, the pointer down on the second, over the target
    // and released there.
    ASSERT_TRUE(lxtest::dragTwoItemsOnto(view.get(), centreOf(4), centreOf(8), &target, [&] { return target.entered; },
                                         [&] { return target.dropped; }));
    ASSERT_TRUE(target.wasMaterialData);
    EXPECT_TRUE(target.hadFormat);
    // The drag image is painted without the checkerboard, which is back after.
    EXPECT_EQ(view->materialItemDelegate()->backgroundImage(), 1);
    expectDraggedEntries(target.entries, target.rows, list, {4, 8});
}

std::vector<int> pixelOf(const std::string& png, const QPoint& p)
{
    return lxtest::identifyRgb(png, p.x(), p.y());
}

TEST_F(ListView, GrabShowsThumbnailsAndTheFolderIconOverTheVeil)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveProgram("identify"), "ImageMagick identify");
    // Rows 0 to 7 show one descriptor of each type in the first two lines.
    const QImage image = view->viewport()->grab().toImage();
    const std::filesystem::path folder = std::filesystem::path(lxtest::binaryDir()) / "Tests" / "renders";
    std::filesystem::create_directories(folder);
    const std::string png = (folder / "MaterialListView.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));

    // Not one colour all over.
    const double deviation = std::stod(lxtest::identify("%[fx:standard_deviation]", png));
    EXPECT_GT(deviation, 0.05);

    // The folder (row 7): two stacked frames; the inner rectangle of the
    // front one shows the thumbnail under a veil of (80, 80, 80, 80) with the
    // folder icon, whose body fills the middle, drawn over it.
    const QRect item = view->visualRect(view->adapter()->index(7));
    const int margin = view->materialItemDelegate()->margin();
    const QRect cell(item.left() + margin, item.top() + margin, 178, 178);
    const QRect inner(cell.left() + 7, cell.top() + 14, 178 - 21, 178 - 21);
    const std::vector<int> middle = pixelOf(png, inner.center());
    const std::vector<int> folderFill{0xf2, 0xc1, 0x4e};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(middle.at(std::size_t(c)), folderFill[std::size_t(c)], 3) << c;

    // Near the inner corner only the veiled thumbnail shows: the thumbnail's
    // own display colour composed with the veil's grey at alpha 80/255.
    auto shown = Libraries::Materials::Thumbnails::createPixmap(
        materialsgui::uniformThumbnail(4, 4, materialsgui::generatedColour(7)),
        view->materialItemDelegate()->displayColorSpace());
    const QRgb own = shown->toImage().pixel(1, 1);
    const double a = 80.0 / 255.0;
    // The 64 × 48 thumbnail fills the inner width and is centred vertically.
    const int thumbnailTop = (inner.height() - int(std::lround(inner.width() / 64.0 * 48.0))) / 2;
    const std::vector<int> corner = pixelOf(png, inner.topLeft() + QPoint(4, thumbnailTop + 4));
    const int expected[3] = {qRed(own), qGreen(own), qBlue(own)};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(corner.at(std::size_t(c)), expected[c] * (1 - a) + 80 * a, 3) << c;

    // A single material (row 0) shows its thumbnail without a veil.
    const QRect plain = view->visualRect(view->adapter()->index(0));
    auto plainShown = Libraries::Materials::Thumbnails::createPixmap(
        materialsgui::uniformThumbnail(4, 4, materialsgui::generatedColour(0)),
        view->materialItemDelegate()->displayColorSpace());
    const QRgb plainOwn = plainShown->toImage().pixel(1, 1);
    const std::vector<int> plainPixel = pixelOf(png, plain.topLeft() + QPoint(margin + 30, margin + 60));
    const int plainExpected[3] = {qRed(plainOwn), qGreen(plainOwn), qBlue(plainOwn)};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(plainPixel.at(std::size_t(c)), plainExpected[c], 2) << c;
}

} // namespace
