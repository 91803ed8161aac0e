// The materials pane on the real display: typing, browsing and opening paths
// (with the trailing-separator and symbolic-link cases), the count, the tool
// bar's and the list's menus, the thumbnail slider and its setting, the
// metadata panel, a grab of the pane on the sample materials kept as a PNG,
// and files the file checker could not check: shown as waiting, not as
// damaged, and listed again in place once it works, with the current item
// kept on the user's pick as they sort anew.
// The busy display is tested with the other panes' (ListPanes_test.cpp).

#include <Viewer/Control/Materials/MaterialsControl.h>
#include <Viewer/View/Materials/Elements/MaterialsListPopupMenu.h>
#include <Viewer/View/Materials/Elements/MaterialsListToolBar.h>
#include <Viewer/View/Materials/MaterialsListView.h>
#include <Viewer/View/Materials/MaterialsView.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Materials/PropertiesViewModel.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Materials/MaterialListViews/MaterialListAdapter.h>
#include <Libraries/Materials/MaterialListViews/MaterialListItemDelegate.h>
#include <Libraries/Materials/MaterialListViews/MaterialListView.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeView.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IntegerSlider.h>

#include "CheckerStandIn.h"
#include "FilesTestSupport.h"
#include "MenuAnswer.h"
#include "TestPatience.h"
#include "ToolTipLayout.h"

#include <boost/filesystem/operations.hpp>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolTip>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;
using Libraries::Materials::MaterialListViews::MaterialListAdapter;
using Vistrel::Viewer::Control::Data::LoadStatus;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Materials::MaterialsControl;
using Vistrel::Viewer::View::Materials::MaterialsListToolBar;
using Vistrel::Viewer::View::Materials::MaterialsListView;
using Vistrel::Viewer::View::Materials::MaterialsView;
using Vistrel::Viewer::ViewModel::Materials::MaterialsViewModel;
namespace fs = boost::filesystem;

class Pane : public filestest::HandlerTest {
protected:
    void SetUp() override
    {
        filestest::HandlerTest::SetUp();
        QSettings().clear();
        control = std::make_unique<MaterialsControl>();
        viewModel = std::make_shared<MaterialsViewModel>(control.get());
        countLoads(viewModel.get(), started, finished);
        viewModel->start();
        makeView();
    }
    void TearDown() override
    {
        closePane(view, viewModel, control);
        filestest::HandlerTest::TearDown();
    }

    void makeView()
    {
        view = std::make_unique<MaterialsView>(viewModel.get(), nullptr);
        view->setGeometry(40, 40, 700, 800);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
    }

    // The control test's folder: two single materials, an unreadable file, a
    // catalog of three, a multi-layered file and a plain sub-folder (six
    // entries), besides a hidden folder and a backup file that are not listed.
    std::string fixtureFolder()
    {
        const std::string folder = m_dir.file("folder");
        fs::create_directories(folder + "/.hidden");
        fs::create_directories(folder + "/plain");
        filestest::writeMaterials(folder + "/a.wvf", {"A"});
        filestest::writeMaterials(folder + "/b.WVF", {"B"});
        filestest::writeMaterials(folder + "/c.wvf.bak", {"C"});
        EXPECT_TRUE(lxtest::writeFileBytes(folder + "/x.wvf", "not a material file"));
        filestest::writeMaterials(folder + "/catalog.wvf", {"One", "Two", "Three"});
        filestest::writeLayeredFile(folder + "/layered.wvf");
        return folder;
    }

    // Sets the path and waits for its load to end.
    void load(const std::string& path)
    {
        const int before = finished;
        viewModel->setCurrentPath(fs::path(path));
        ASSERT_TRUE(waitFor([&] { return finished > before; }));
    }

    MaterialsListView* listPane() const { return view->listView(); }
    MaterialsListToolBar* toolBar() const { return listPane()->toolBar(); }
    Libraries::Materials::MaterialListViews::MaterialListView* thumbnails() const { return listPane()->listView(); }
    Libraries::Materials::MaterialLists::MaterialList& list() const { return *viewModel->materialList(); }
    QString countText() const { return toolBar()->countLabel()->text(); }

    int rowNamed(const std::wstring& name) const
    {
        for (int i = 0; i < list().count(); ++i)
            if (list().at(i)->descriptor()->displayName() == name)
                return i;
        return -1;
    }
    QRect rectOf(int row) const { return thumbnails()->visualRect(thumbnails()->adapter()->index(row)); }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, modifiers, rectOf(row).center());
    }
    void doubleClick(int row) const
    {
        click(row);
        QTest::mouseDClick(thumbnails()->viewport(), Qt::LeftButton, Qt::NoModifier, rectOf(row).center());
    }

    std::unique_ptr<MaterialsControl> control;
    std::shared_ptr<MaterialsViewModel> viewModel;
    std::unique_ptr<MaterialsView> view;
    int started = 0;
    int finished = 0;
};

TEST_F(Pane, TypingAppliesThePathOnceAfterTheLastKeyAndKeepsItAsTyped)
{
    const std::string folder = fixtureFolder();
    QSignalSpy changed(viewModel.get(), &MaterialsViewModel::currentPathChanged);
    view->pathEdit()->clear();
    view->pathEdit()->setFocus();
    // Typed with a trailing separator, which the edit and the setting keep.
    QTest::keyClicks(view->pathEdit(), QString::fromStdString(folder + "/"));
    EXPECT_EQ(changed.count(), 0) << "nothing applies while the user types";
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }));
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    EXPECT_EQ(viewModel->currentPath(), fs::path(folder));
    EXPECT_EQ(view->pathEdit()->text(), QString::fromStdString(folder + "/"));
    EXPECT_EQ(QSettings().value("Materials/Path").toString(), QString::fromStdString(folder + "/"));
    EXPECT_EQ(countText(), "6 items");
    EXPECT_FALSE(view->pathEdit()->isModified());
    EXPECT_EQ(started, 1) << "one load for the whole typing";

    // Return applies at once; the same folder loads nothing new.
    QTest::keyClick(view->pathEdit(), Qt::Key_Backspace);
    QTest::keyClick(view->pathEdit(), Qt::Key_Return);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(view->pathEdit()->isModified()) << "so the pending timer applies nothing again";
}

TEST_F(Pane, OpeningACatalogGoingUpAndDoubleClickingAMaterial)
{
    const std::string folder = fixtureFolder();
    load(folder);
    ASSERT_EQ(countText(), "6 items");
    QSignalSpy navigation(viewModel.get(), &MaterialsViewModel::navigationOptionsChanged);

    const int catalog = rowNamed(L"catalog");
    ASSERT_GE(catalog, 0);
    const int before = finished;
    doubleClick(catalog);
    ASSERT_TRUE(waitFor([&] { return finished > before; }));
    EXPECT_EQ(viewModel->currentPath(), fs::path(folder + "/catalog.wvf"));
    EXPECT_EQ(view->pathEdit()->text(), QString::fromStdString(folder + "/catalog.wvf"));
    EXPECT_EQ(QSettings().value("Materials/Path").toString(), QString::fromStdString(folder + "/catalog.wvf"));
    EXPECT_EQ(countText(), "3 items");
    ASSERT_EQ(navigation.count(), 1);
    EXPECT_TRUE(navigation.at(0).at(0).toBool());

    // The up button returns to the folder.
    const int inCatalog = finished;
    QTest::mouseClick(toolBar()->upButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished > inCatalog; }));
    EXPECT_EQ(viewModel->currentPath(), fs::path(folder));
    EXPECT_EQ(countText(), "6 items");

    // A single material is not opened.
    const int startedBefore = started;
    doubleClick(rowNamed(L"A"));
    QApplication::processEvents();
    EXPECT_EQ(viewModel->currentPath(), fs::path(folder));
    EXPECT_EQ(started, startedBefore);

    // A folder is entered; it is empty.
    const int outside = finished;
    doubleClick(rowNamed(L"plain"));
    ASSERT_TRUE(waitFor([&] { return finished > outside; }));
    EXPECT_EQ(viewModel->currentPath(), fs::path(folder + "/plain"));
    EXPECT_EQ(countText(), "No items");
}

TEST_F(Pane, AMissingFolderShowsNoItemsWithoutAnError)
{
    int errors = 0;
    control->errorOccurred().connect([&](const auto&) { ++errors; });
    const std::string folder = fixtureFolder();
    load(folder);
    load(m_dir.file("missing"));
    EXPECT_EQ(countText(), "No items");
    EXPECT_EQ(errors, 0);
}

TEST_F(Pane, TrailingSeparatorsRootsAndCaseOfTheCurrentPath)
{
    QSignalSpy changed(viewModel.get(), &MaterialsViewModel::currentPathChanged);
    QSignalSpy navigation(viewModel.get(), &MaterialsViewModel::navigationOptionsChanged);
    const std::string base = m_dir.file("data");
    fs::create_directories(base + "/mats");

    viewModel->setCurrentPath(fs::path(base + "/mats//"));
    EXPECT_EQ(viewModel->currentPath(), fs::path(base + "/mats"));
    EXPECT_NE(viewModel->currentPath().filename(), fs::path(".")) << "no folder entry named \".\"";
    viewModel->setCurrentPath(fs::path(base + "/mats"));
    EXPECT_EQ(changed.count(), 1) << "the same folder with and without a separator loads once";
    viewModel->setCurrentPath(fs::path(base + "/Mats"));
    EXPECT_EQ(changed.count(), 2) << "letter case counts";

    viewModel->setCurrentPath(fs::path(base + "/mats/"));
    viewModel->navigateUp();
    EXPECT_EQ(viewModel->currentPath(), fs::path(base));
    EXPECT_TRUE(toolBar()->upButton()->isEnabled());

    // The root keeps its separator and has no parent to go to.
    viewModel->setCurrentPath(fs::path("/"));
    EXPECT_EQ(viewModel->currentPath(), fs::path("/"));
    EXPECT_FALSE(navigation.back().at(0).toBool());
    EXPECT_FALSE(toolBar()->upButton()->isEnabled());
    const int count = changed.count();
    viewModel->navigateUp();
    EXPECT_EQ(changed.count(), count);
    viewModel->setCurrentPath(fs::path("/data"));
    EXPECT_TRUE(navigation.back().at(0).toBool()) << "one level below the root may go up";

    // A relative path is taken against the working directory; a symbolic link
    // stays as given.
    viewModel->setCurrentPath(fs::path("relative/folder"));
    EXPECT_EQ(viewModel->currentPath(), fs::current_path() / "relative/folder");
    const std::string link = m_dir.file("link");
    fs::create_directory_symlink(base + "/mats", link);
    viewModel->setCurrentPath(fs::path(link));
    EXPECT_EQ(viewModel->currentPath(), fs::path(link));
    ASSERT_TRUE(waitFor([&] { return finished == started; }));
}

TEST_F(Pane, TheUpButtonIsEnabledAtFirstThenFollowsTheNavigationOptions)
{
    EXPECT_TRUE(toolBar()->upButton()->isEnabled());
    EXPECT_FALSE(listPane()->popupMenu()->upAction()->isEnabled());
    viewModel->setCurrentPath(fs::path("/"));
    EXPECT_FALSE(toolBar()->upButton()->isEnabled());
    viewModel->setCurrentPath(m_dir.path());
    EXPECT_TRUE(toolBar()->upButton()->isEnabled());
    EXPECT_TRUE(listPane()->popupMenu()->upAction()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return finished == started; }));
}

TEST_F(Pane, MenusShowEnabledActionsOrAllFourGreyed)
{
    const std::string folder = fixtureFolder();
    load(folder);
    list().clearSelection();
    {
        // A context menu request over the list, which leaves it to the pane.
        MenuAnswer answer;
        requestContextMenuOver(thumbnails());
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.rows, (MenuRows{{"Up", true}, {"Refresh", true}}));
    }
    {
        MenuAnswer answer;
        QTest::mouseClick(toolBar()->menuButton(), Qt::LeftButton);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.rows, (MenuRows{{"Open", false}, {"Up", true}, {"Refresh", true}, {"Abort", false}}));
    }
    // One catalog selected enables Open, which opens it.
    click(rowNamed(L"catalog"));
    {
        MenuAnswer answer("Open");
        const int before = finished;
        QTest::mouseClick(toolBar()->menuButton(), Qt::LeftButton);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.rows.front(), std::make_pair(QString("Open"), true));
        ASSERT_TRUE(waitFor([&] { return finished > before; }));
        EXPECT_EQ(viewModel->currentPath(), fs::path(folder + "/catalog.wvf"));
    }
    // At the root only Refresh is left.
    viewModel->setCurrentPath(fs::path("/"));
    ASSERT_TRUE(waitFor([&] { return finished == started; }));
    list().clearSelection();
    {
        MenuAnswer answer;
        const QPoint at(5, 5);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, listPane()->mapToGlobal(at));
        QApplication::sendEvent(listPane(), &event);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.rows, (MenuRows{{"Refresh", true}}));
    }
}

TEST_F(Pane, RefreshEmptiesTheListAtOnceAndRefillsIt)
{
    const std::string folder = fixtureFolder();
    load(folder);
    ASSERT_EQ(list().count(), 6);
    int countWhenTriggered = -1;
    QObject::connect(listPane()->popupMenu(), &Vistrel::Viewer::View::Materials::MaterialsListPopupMenu::refreshActionTriggered,
                     [&] { QTimer::singleShot(0, [&] { countWhenTriggered = list().count(); }); });
    ASSERT_TRUE(chooseAndAwaitLoad(toolBar()->menuButton(), "Refresh", finished));
    EXPECT_EQ(countWhenTriggered, 0);
    EXPECT_EQ(list().count(), 6);
    EXPECT_EQ(countText(), "6 items");
    EXPECT_EQ(viewModel->currentPath(), fs::path(folder));
}

TEST_F(Pane, CountTextForNoneOneAndSeveral)
{
    EXPECT_EQ(countText(), "No items");
    auto one = std::make_shared<MaterialDescriptorList>();
    auto a = std::make_shared<SingleMaterialDescriptor>();
    a->setDisplayName(L"A");
    a->setOrigin(std::make_shared<WvfFileMaterialOrigin>(L"/m/a.wvf", "A"));
    one->push_back(a);
    viewModel->onMaterialsLoadedUI(one, false);
    EXPECT_EQ(countText(), "1 item");
    auto b = std::make_shared<SingleMaterialDescriptor>();
    b->setDisplayName(L"B");
    b->setOrigin(std::make_shared<WvfFileMaterialOrigin>(L"/m/b.wvf", "B"));
    viewModel->onMaterialsLoadedUI(std::make_shared<MaterialDescriptorList>(1, b), true);
    EXPECT_EQ(countText(), "2 items");
    viewModel->onMaterialsLoadedUI(std::make_shared<MaterialDescriptorList>(), false);
    EXPECT_EQ(countText(), "No items");

    // The rendering pane's selection selects equal entries.
    viewModel->onMaterialsLoadedUI(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{a, b}), false);
    viewModel->selectMaterials(std::make_shared<MaterialDescriptorList>(MaterialDescriptorList{b->clone(), nullptr}));
    ASSERT_EQ(list().selection().size(), 1u);
    EXPECT_EQ(list().selection().front()->descriptor()->displayName(), L"B");
}

// The program's own listing again of the folder shown (a quiet run, as the
// control reports it) updates the entries in place; the entries of files it
// did not meet again go only once it has listed everything: one cut short
// (the user went elsewhere meanwhile) leaves them, as their files may still
// be there.
TEST_F(Pane, AQuietListingRemovesTheEntriesItDidNotMeetOnlyWhenComplete)
{
    const auto single = [](const std::wstring& path, const std::string& name) {
        auto descriptor = std::make_shared<SingleMaterialDescriptor>();
        descriptor->setDisplayName(filestest::wide(name));
        descriptor->setOrigin(std::make_shared<WvfFileMaterialOrigin>(path, name));
        return descriptor;
    };
    const auto status = [this](int state, bool complete) {
        auto reported = std::make_shared<LoadStatus>(state, std::wstring());
        reported->quiet = true;
        reported->complete = complete;
        viewModel->onLoadStatusChangedUI(reported);
    };
    const auto listed = [](std::initializer_list<MaterialDescriptorPtr> descriptors) {
        return std::make_shared<MaterialDescriptorList>(descriptors);
    };
    viewModel->onMaterialsLoadedUI(listed({std::make_shared<UnsupportedMaterialDescriptor>(L"/m/a.wvf"),
                                           single(L"/m/b.wvf", "B")}),
                                   false);

    status(LoadStatus::Started, false);
    viewModel->onMaterialsLoadedUI(listed({single(L"/m/a.wvf", "A")}), false);
    status(LoadStatus::Finished, false);
    ASSERT_EQ(list().count(), 2) << "a listing cut short removed an entry";
    EXPECT_EQ(rowNamed(L"A"), 0) << "the file listed as unsupported holds a material";
    EXPECT_EQ(rowNamed(L"B"), 1);

    status(LoadStatus::Started, false);
    viewModel->onMaterialsLoadedUI(listed({single(L"/m/a.wvf", "A")}), false);
    EXPECT_EQ(list().count(), 2);
    status(LoadStatus::Finished, true);
    ASSERT_EQ(list().count(), 1);
    EXPECT_EQ(rowNamed(L"A"), 0);
    EXPECT_EQ(countText(), "1 item");
}

// Sends a mouse event to the slider as the window system would.
void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST_F(Pane, DraggingTheSliderResizesWithFinalOnlyOnReleaseAndTheSizeIsKept)
{
    auto* slider = toolBar()->thumbnailSlider();
    EXPECT_EQ(slider->value(), 100) << "no stored size gives 100";
    QSignalSpy sizes(toolBar(), &MaterialsListToolBar::thumbnailSizeChanged);

    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QPoint start = handle.center();
    sendMouse(slider, QEvent::MouseButtonPress, start, Qt::LeftButton);
    const int steps = 4;
    for (int i = 1; i <= steps; ++i)
        sendMouse(slider, QEvent::MouseMove, start + QPoint(i * slider->width() / 10, 0), Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, start + QPoint(steps * slider->width() / 10, 0), Qt::NoButton);

    ASSERT_EQ(sizes.count(), steps + 1);
    int last = 0;
    for (int i = 0; i < steps; ++i) {
        EXPECT_FALSE(sizes.at(i).at(1).toBool()) << i;
        EXPECT_GT(sizes.at(i).at(0).toInt(), last) << i;
        last = sizes.at(i).at(0).toInt();
    }
    EXPECT_TRUE(sizes.at(steps).at(1).toBool());
    EXPECT_EQ(sizes.at(steps).at(0).toInt(), last);
    EXPECT_EQ(thumbnails()->materialItemDelegate()->thumbnailWidth(), last);

    // Kept when the pane goes and restored by the next one.
    view.reset();
    EXPECT_EQ(QSettings().value("Materials/ThumbnailSize").toInt(), last);
    makeView();
    EXPECT_EQ(toolBar()->thumbnailSize(), last);
    EXPECT_EQ(thumbnails()->materialItemDelegate()->thumbnailWidth(), last);

    for (const int stored : {0, 300, 99, 257}) {
        view.reset();
        QSettings().setValue("Materials/ThumbnailSize", stored);
        makeView();
        EXPECT_EQ(toolBar()->thumbnailSize(), 100) << stored;
    }
}

TEST_F(Pane, ThePropertiesPanelShowsTheOneSelectedMaterial)
{
    const std::string samples = lxtest::binaryDir() + "/Samples/Materials";
    ASSERT_TRUE(fs::exists(samples + "/Copper.wvf"));
    load(samples);
    auto& tree = view->propertyView()->adapter();
    EXPECT_TRUE(view->propertiesPanel()->isHidden());

    // While the panel is hidden selections do not touch the tree.
    click(rowNamed(L"Copper"));
    EXPECT_EQ(tree.rowCount(), 0);
    QTest::mouseClick(view->propertiesButton(), Qt::LeftButton);
    EXPECT_TRUE(view->propertiesPanel()->isVisible());
    EXPECT_GT(tree.rowCount(), 0) << "shown, the panel catches up with the selection";

    // A second material empties it, one again fills it, a catalog empties it.
    click(rowNamed(L"Oak"), Qt::ControlModifier);
    ASSERT_EQ(list().selection().size(), 2u);
    EXPECT_EQ(tree.rowCount(), 0);
    click(rowNamed(L"Oak"));
    EXPECT_GT(tree.rowCount(), 0);
    const int catalog = rowNamed(L"Catalog");
    ASSERT_GE(catalog, 0);
    click(catalog);
    EXPECT_EQ(tree.rowCount(), 0);

    QTest::mouseClick(view->propertiesButton(), Qt::LeftButton);
    EXPECT_TRUE(view->propertiesPanel()->isHidden());
}

TEST_F(Pane, BrowsingCancelledChangesNothing)
{
    const std::string folder = fixtureFolder();
    load(folder);
    QSignalSpy changed(viewModel.get(), &MaterialsViewModel::currentPathChanged);
    bool answered = false;
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, answer);
            return;
        }
        answered = true;
        dialog->reject();
    };
    QTimer::singleShot(10, answer);
    QTest::mouseClick(view->browseButton(), Qt::LeftButton);
    EXPECT_TRUE(answered);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(viewModel->currentPath(), fs::path(folder));
}

TEST_F(Pane, StartLoadsTheStoredPathOrTheDocumentsFolder)
{
    EXPECT_EQ(view->pathEdit()->text(), QString::fromStdWString(Libraries::Basics::documentsDirectory()));
    const std::string folder = fixtureFolder();
    view.reset();
    QSettings().setValue("Materials/Path", QString::fromStdString(folder));
    makeView();
    EXPECT_TRUE(viewModel->currentPath().empty());
    view->start();
    EXPECT_EQ(viewModel->currentPath(), fs::path(folder));
    EXPECT_FALSE(view->pathEdit()->isModified());
    ASSERT_TRUE(waitFor([&] { return finished == 1; }));
    EXPECT_EQ(countText(), "6 items");
}

TEST_F(Pane, AGrabOfTheSampleMaterialsShowsEveryThumbnail)
{
    LXTEST_REQUIRE_PROGRAM("identify");
    const std::string samples = lxtest::binaryDir() + "/Samples/Materials";
    load(samples);
    ASSERT_GT(list().count(), 5);
    QApplication::processEvents();
    const QImage image = view->grab().toImage();
    const fs::path folder = fs::path(lxtest::binaryDir()) / "Tests" / "renders";
    fs::create_directories(folder);
    const std::string png = (folder / "MaterialsPane.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
    EXPECT_GT(std::stod(lxtest::identify("%[fx:standard_deviation]", png)), 0.05) << "not one colour all over";

    // The middle of each visible material's thumbnail is a picture, not the
    // dark grey box shown without one.
    const QImage saved(QString::fromStdString(png));
    const int margin = thumbnails()->materialItemDelegate()->margin();
    const int size = thumbnails()->materialItemDelegate()->thumbnailWidth();
    int checked = 0;
    for (int row = 0; row < list().count(); ++row) {
        const int type = list().at(row)->descriptor()->descriptorType();
        if (type != 0 && type != 3)
            continue;
        const QRect item = rectOf(row);
        const QPoint centre = item.topLeft() + QPoint(margin + size / 2, margin + size / 2);
        if (!thumbnails()->viewport()->rect().contains(centre))
            continue;
        const QPoint at = thumbnails()->viewport()->mapTo(view.get(), centre);
        const QRgb pixel = saved.pixel(at);
        EXPECT_FALSE(qRed(pixel) == 0x40 && qGreen(pixel) == 0x40 && qBlue(pixel) == 0x40)
            << QString::fromStdWString(list().at(row)->descriptor()->displayName()).toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 3);
}

// The pane over a stand-in for the file checker that fails while the flag
// file exists (lxtest::writeCheckerFailingWhile).
class PaneOverChecker : public Pane {
protected:
    void SetUp() override
    {
        Pane::SetUp();
        m_checker = m_dir.file("checker");
        m_flag = m_dir.file("checker-fails");
        ASSERT_TRUE(lxtest::writeCheckerFailingWhile(m_checker, m_flag));
    }
    void TearDown() override
    {
        Pane::TearDown();
        MaterialFileGate::configure({});
        MaterialFileGateTesting::forgetVerdicts();
    }

    void useChecker()
    {
        MaterialFileGate::Settings settings;
        settings.helperPath = filestest::wide(m_checker);
        // Good files take milliseconds, but seconds on a busy machine: a
        // time-out would refuse them.
        settings.timeLimitMs = lxtest::kPatienceMs;
        settings.startLimitMs = lxtest::kPatienceMs;
        MaterialFileGate::configure(settings);
        MaterialFileGateTesting::forgetVerdicts();
    }

    // Whether the list shows each file once, as the material it holds (the
    // names given, one per file), and no file as unsupported any more.
    bool listedAsMaterials(const std::multiset<std::string>& names) const
    {
        std::multiset<std::string> materials;
        for (int i = 0; i < list().count(); ++i) {
            const auto& descriptor = list().at(i)->descriptor();
            if (dynamic_cast<const SingleMaterialDescriptor*>(descriptor.get()))
                materials.insert(QString::fromStdWString(descriptor->displayName()).toStdString());
        }
        return list().count() == static_cast<int>(names.size()) && materials == names;
    }

    std::string m_checker;
    std::string m_flag;
};

// Good files that the checker could not check are listed as unsupported for
// the time being; once a helper works again they are listed again as the
// materials they are, without the user's Refresh. That listing is the
// program's own, not the user's: the pane goes on showing its entries (never
// emptied, no busy display), the user's current item stays selected and the
// list stays where the user scrolled it, while each entry becomes the
// material its file holds. The user's own Refresh afterwards still empties
// the list and shows its load.
TEST_F(PaneOverChecker, FilesTheCheckerCouldNotCheckAreListedAgainInPlaceOnceItWorks)
{
    const std::string folder = m_dir.file("folder");
    fs::create_directories(folder);
    std::multiset<std::string> names;
    for (int i = 10; i < 22; ++i) {
        const std::string name = "M" + std::to_string(i);
        names.insert(name);
        filestest::writeMaterials(folder + "/" + name + ".wvf", {name});
    }
    // The largest thumbnails, so that the twelve entries need scrolling.
    toolBar()->setThumbnailSize(256);
    ASSERT_TRUE(lxtest::writeFileBytes(m_flag, ""));
    useChecker();
    ASSERT_NO_FATAL_FAILURE(load(folder));
    ASSERT_EQ(list().count(), static_cast<int>(names.size()));
    for (int i = 0; i < list().count(); ++i)
        EXPECT_NE(dynamic_cast<const UnsupportedMaterialDescriptor*>(list().at(i)->descriptor().get()), nullptr)
            << QString::fromStdWString(list().at(i)->descriptor()->displayName()).toStdString();

    // The user scrolls down to an entry and picks it.
    const int row = list().count() - 2;
    thumbnails()->scrollTo(thumbnails()->adapter()->index(row));
    click(row);
    QScrollBar* scrollBar = thumbnails()->verticalScrollBar();
    const int scrolled = scrollBar->value();
    ASSERT_GT(scrolled, 0) << "the list needs no scrolling";
    ASSERT_EQ(thumbnails()->currentIndex().row(), row);
    const std::wstring picked = list().at(row)->descriptor()->displayName();

    // What the pane shows while the files come back.
    QSignalSpy emptied(&list(), &Libraries::Materials::MaterialLists::MaterialList::materialListAboutToBeChanged);
    QSignalSpy removed(&list(), &Libraries::Materials::MaterialLists::MaterialList::materialsAboutToBeRemoved);
    QSignalSpy scrolls(scrollBar, &QScrollBar::valueChanged);
    bool busy = false;
    QObject::connect(viewModel.get(), &MaterialsViewModel::loadStatusChanged, listPane(),
                     [&] { busy = busy || toolBar()->loading(); });
    const int listings = finished;
    ASSERT_TRUE(fs::remove(m_flag));
    EXPECT_TRUE(waitFor([&] { return listedAsMaterials(names) && finished > listings; }, lxtest::kPatienceMs))
        << "still listed as unsupported";
    EXPECT_EQ(viewModel->currentPath(), fs::path(folder));
    EXPECT_EQ(emptied.count(), 0) << "the list was emptied";
    EXPECT_EQ(removed.count(), 0);
    EXPECT_FALSE(busy) << "the busy display was started";
    EXPECT_EQ(countText(), "12 items");
    EXPECT_EQ(scrolls.count(), 0) << "the list was scrolled";
    EXPECT_EQ(scrollBar->value(), scrolled);
    ASSERT_EQ(thumbnails()->currentIndex().row(), row) << "the current item moved";
    EXPECT_EQ(list().at(row)->descriptor()->displayName(), picked);
    EXPECT_NE(dynamic_cast<const SingleMaterialDescriptor*>(list().at(row)->descriptor().get()), nullptr);
    EXPECT_TRUE(thumbnails()->selectionModel()->isRowSelected(row, QModelIndex()));
    ASSERT_EQ(list().selection().size(), 1u);
    EXPECT_EQ(list().selection().front(), list().at(row));

    ASSERT_TRUE(chooseAndAwaitLoad(toolBar()->menuButton(), "Refresh", finished));
    EXPECT_GE(emptied.count(), 1);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(listedAsMaterials(names));
}

// When the files come back as their materials under names of their own, the
// entries sort anew around the user's pick: the current item is still the
// picked entry, so that the arrow keys go on from it, not from the row where
// it stood before.
TEST_F(PaneOverChecker, TheCurrentItemFollowsThePickedEntryWhenTheFilesSortAnewAsTheirMaterials)
{
    const std::string folder = m_dir.file("folder");
    fs::create_directories(folder);
    // The files' names sort otherwise than the materials they hold.
    const char* const materials[] = {"Quartz", "Marble", "Amber", "Oak",   "Teak", "Cedar", "Linen", "Slate",
                                     "Basalt", "Granite", "Marble", "Ebony", "Pine", "Denim", "Flint"};
    std::multiset<std::string> names;
    int file = 0;
    for (const char* material : materials) {
        names.insert(material);
        filestest::writeMaterials(folder + "/f" + std::to_string(10 + file++) + ".wvf", {material});
    }
    ASSERT_TRUE(lxtest::writeFileBytes(m_flag, ""));
    useChecker();
    ASSERT_NO_FATAL_FAILURE(load(folder));
    ASSERT_EQ(list().count(), static_cast<int>(names.size()));

    // The user picks the file of the Slate.
    const int before = rowNamed(L"f17");
    ASSERT_EQ(before, 7);
    click(before);
    ASSERT_EQ(thumbnails()->currentIndex().row(), before);

    const int listings = finished;
    ASSERT_TRUE(fs::remove(m_flag));
    ASSERT_TRUE(waitFor([&] { return listedAsMaterials(names) && finished > listings; }, lxtest::kPatienceMs))
        << "still listed as unsupported";
    const int picked = rowNamed(L"Slate");
    ASSERT_NE(picked, before) << "the entries did not sort anew";
    const auto nameAt = [this](int row) {
        return row < 0 ? std::string("no entry")
                       : QString::fromStdWString(list().at(row)->descriptor()->displayName()).toStdString();
    };
    ASSERT_EQ(list().selection().size(), 1u);
    EXPECT_EQ(list().selection().front(), list().at(picked)) << "the pick did not stay with its entry";
    EXPECT_TRUE(thumbnails()->selectionModel()->isRowSelected(picked, QModelIndex()));
    EXPECT_EQ(thumbnails()->currentIndex().row(), picked)
        << "the current item is " << nameAt(thumbnails()->currentIndex().row());

    // Right goes to the entry beside the pick.
    ASSERT_LT(picked + 1, list().count());
    ASSERT_EQ(rectOf(picked + 1).top(), rectOf(picked).top()) << "the pick ends its line: Right would wrap";
    const auto next = list().at(picked + 1);
    QTest::keyClick(thumbnails(), Qt::Key_Right);
    ASSERT_EQ(list().selection().size(), 1u);
    EXPECT_EQ(list().selection().front(), next)
        << "Right selected " << nameAt(list().indexOf(list().selection().front())) << ", not " << nameAt(picked + 1);
    EXPECT_EQ(thumbnails()->currentIndex().row(), picked + 1);
}

// While the checker cannot check, a file is listed for the time being with
// nothing known against it: its entry must not read as damaged. It shows as
// an entry whose thumbnail has not come yet (the plain box, without the red
// sign of a file that cannot be read), and its tip says that it could not be
// checked this time. A file the checker did check and that cannot be read
// has the sign and its tip, also one that comes back so once the checker
// works again. Every one of these tips, laid out in the font the tip shows,
// has its "File" and "Folder" values right beside their labels, where the
// other tips have them.
TEST_F(PaneOverChecker, FilesNotCheckedShowAsWaitingWithTheirTipWhileUnreadableFilesKeepTheirSign)
{
    enum class Listing { WhileCheckerFails, WhileCheckerWorks, OnceCheckerWorksAgain };
    const struct {
        const char* name;
        bool material;
        Listing listing;
        bool sign;
        bool notCheckedTip;
    } cases[] = {
        {"a good file the checker could not check", true, Listing::WhileCheckerFails, false, true},
        {"an unreadable file the checker could not check", false, Listing::WhileCheckerFails, false, true},
        {"that file once the checker works again", false, Listing::OnceCheckerWorksAgain, true, false},
        {"an unreadable file the checker checked", false, Listing::WhileCheckerWorks, true, false},
    };
    const QString notChecked = QStringLiteral("could not be checked this time");
    const QString unsupported = QStringLiteral("Not Supported");
    const auto notCheckedEntry = [this] {
        const auto* listed = dynamic_cast<const UnsupportedMaterialDescriptor*>(list().at(0)->descriptor().get());
        return listed && listed->notChecked();
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.listing == Listing::OnceCheckerWorksAgain) {
            // The folder shown is listed again by itself.
            const int listings = finished;
            ASSERT_TRUE(fs::remove(m_flag));
            ASSERT_TRUE(waitFor([&] { return finished > listings && !notCheckedEntry(); }, lxtest::kPatienceMs))
                << "still listed as not checked";
        } else {
            const std::string folder = m_dir.file("folder" + std::to_string(n++));
            fs::create_directories(folder);
            const std::string file = folder + "/sample.wvf";
            if (c.material) {
                filestest::writeMaterials(file, {"Sandstone"});
            } else {
                ASSERT_TRUE(lxtest::writeFileBytes(file, "not a material file"));
            }
            if (c.listing == Listing::WhileCheckerFails) {
                ASSERT_TRUE(lxtest::writeFileBytes(m_flag, ""));
            } else if (fs::exists(m_flag)) {
                ASSERT_TRUE(fs::remove(m_flag));
            }
            useChecker();
            ASSERT_NO_FATAL_FAILURE(load(folder));
        }
        ASSERT_EQ(list().count(), 1);
        ASSERT_NE(dynamic_cast<const UnsupportedMaterialDescriptor*>(list().at(0)->descriptor().get()), nullptr)
            << "listed as a material";

        // The thumbnail square of the entry as drawn on the screen.
        const auto* delegate = thumbnails()->materialItemDelegate();
        const QRect cell = QRect(rectOf(0).topLeft() + QPoint(delegate->margin(), delegate->margin()),
                                 QSize(delegate->thumbnailWidth(), delegate->thumbnailHeight()));
        const QImage drawn = thumbnails()->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(drawn.size(), cell.size());
        // The sign is a crossed circle of a deep red; the box is one grey.
        int red = 0;
        std::set<QRgb> colours;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb pixel = drawn.pixel(x, y);
                colours.insert(pixel);
                if (qRed(pixel) > 120 && qRed(pixel) > qGreen(pixel) + 80 && qRed(pixel) > qBlue(pixel) + 80)
                    ++red;
            }
        }
        EXPECT_EQ(red > 0, c.sign) << red << " red pixels";
        if (!c.sign) {
            EXPECT_EQ(colours.size(), 1u) << "drawn over the box of an entry still waiting";
        }

        // The tip, as the model gives it and as it shows under the pointer.
        const QString tip = thumbnails()->adapter()->index(0).data(Qt::ToolTipRole).toString();
        EXPECT_EQ(tip.contains(notChecked), c.notCheckedTip) << tip.toStdString();
        EXPECT_EQ(tip.contains(unsupported), !c.notCheckedTip) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("sample.wvf"))) << tip.toStdString();
        QHelpEvent help(QEvent::ToolTip, cell.center(), thumbnails()->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(thumbnails()->viewport(), &help);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), tip);
        QFont tipFont = QToolTip::font();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->objectName() == QStringLiteral("qtooltip_label"))
                tipFont = widget->font();
        }
        QToolTip::hideText();

        // The values' column starts right behind the widest label (its 10
        // pixels of spacer and a few of cell spacing), where it starts in the
        // tip of a file that cannot be read, whose widest label is the same.
        const std::vector<lxtest::ToolTipRow> rows = lxtest::toolTipRows(tip, tipFont);
        const std::vector<lxtest::ToolTipRow> unreadable = lxtest::toolTipRows(
            MaterialListAdapter::toolTip(UnsupportedMaterialDescriptor(L"/lib/sample.wvf")), tipFont);
        const std::string where = lxtest::describedRows(rows);
        const auto isFile = [](const lxtest::ToolTipRow& row) { return row.label == QStringLiteral("File:"); };
        const auto file = std::find_if(rows.begin(), rows.end(), isFile);
        const auto unreadableFile = std::find_if(unreadable.begin(), unreadable.end(), isFile);
        ASSERT_NE(file, rows.end()) << "no file row\n" << where;
        ASSERT_NE(unreadableFile, unreadable.end());
        EXPECT_EQ(file->value, QStringLiteral("sample.wvf"));
        EXPECT_LE(lxtest::gapBehindLabels(rows), 24.0) << where;
        EXPECT_NEAR(file->valueLeft, unreadableFile->valueLeft, 0.5) << where;
    }
}

} // namespace
