// The objects pane on the real display, over the objects control on folders
// made here (side thumbnails beside the meshes, so nothing is rendered): what
// a folder lists and the errors it gives, the count, the sorted order, the
// view request of a double-click and of the menu's View, the menus, Refresh,
// and the thumbnail size and its setting. The page's layout and the busy
// display are tested with the other panes' (ListPanes_test.cpp).

#include <Viewer/Control/Objects/ObjectsControl.h>
#include <Viewer/View/Objects/Elements/ObjectsListPopupMenu.h>
#include <Viewer/View/Objects/Elements/ObjectsListToolBar.h>
#include <Viewer/View/Objects/ObjectsListView.h>
#include <Viewer/View/Objects/ObjectsView.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>

#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListItemDelegate.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListView.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>
#include <Libraries/View/Widgets/ElideLabel.h>
#include <Libraries/View/Widgets/IntegerSlider.h>
#include <Libraries/View/Widgets/IncompressiblePushButton.h>

#include "MenuAnswer.h"

#include <TestPatience.h>
#include <TestSupport.h>

#include <QAction>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr;
using Vistrel::Viewer::Control::Data::LoadStatus;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Objects::ObjectsControl;
using Vistrel::Viewer::View::Objects::ObjectsListToolBar;
using Vistrel::Viewer::View::Objects::ObjectsListView;
using Vistrel::Viewer::View::Objects::ObjectsView;
using Vistrel::Viewer::ViewModel::Objects::ObjectsViewModel;

// A small side thumbnail, so that the control reads no mesh.
void writeSideThumbnail(const std::string& objectPath)
{
    Libraries::Basics::Images::Bitmap side;
    side.allocate(16, 16);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            side.setPixelColor(x, y, {40, 160, 90, 255});
    // The image's name is the whole mesh name plus ".png", so a.OBJ gets a.OBJ.png. These images
    // lie in the folders under test, and the expected names show that they are not listed as
    // objects.
    side.save(objectPath + ".png");
}

// Writes a mesh of one triangle and its side thumbnail. A failed ASSERT returns from this helper
// only, so the calling test runs on with the failure recorded.
void writeObject(const std::string& path)
{
    ASSERT_TRUE(lxtest::writeFileBytes(path, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
    writeSideThumbnail(path);
}

// Makes a descriptor in memory, with no file behind its path and no thumbnail, for tests that hand
// lists straight to the view model.
SceneObjectDescriptorPtr descriptor(const std::wstring& name)
{
    auto d = std::make_shared<SceneObjectDescriptor>();
    d->name = name;
    d->filePath = L"/objects/" + name + L".obj";
    return d;
}

// Builds control, view model and view in that order for each test, since each later one gets a raw
// pointer to the one before. The tests then drive the pane with real mouse events and read the
// result from the view model's list and the widgets.
class ObjectsPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the view is made, because the pane takes its thumbnail size from the
        // settings.
        QSettings().clear();
        control = std::make_unique<ObjectsControl>();
        // The test's error handler: records each message and answers it.
        control->errorOccurred().connect([this](const ErrorMessagePtr& message) {
            // The handler is connected directly to the control, which has a thread of its own, so
            // the message list is reached only under this lock, here and in errors().
            std::lock_guard<std::mutex> lock(m_errorsMutex);
            m_errors.push_back(message);
        });
        viewModel = std::make_unique<ObjectsViewModel>(control.get());
        // The connection belongs to the view model, not to the view, so the counters go on when a
        // test replaces the view. They are held by reference, and TearDown destroys the view model
        // while they still exist.
        countLoads(viewModel.get(), started, finished);
        makeView();
    }
    void TearDown() override
    {
        // A test may already have reset the view or the view model, as a second reset does
        // nothing. The control must still be there, because closePane calls stop() on it.
        closePane(view, viewModel, control);
        // Comes after the closing, since the pane stores its thumbnail size as it goes. Clearing
        // first would leave that size to the next test.
        QSettings().clear();
    }

    // Also called by tests that want a second view. They reset the old one first, because the
    // assignment would otherwise build the new view while the old one still lives, and the old one
    // would store its size last.
    void makeView()
    {
        view = std::make_unique<ObjectsView>(viewModel.get(), nullptr);
        view->setGeometry(40, 40, 600, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
    }

    // Loads the folder and waits for its load to end.
    void load(const std::string& folder)
    {
        // Taken before the load starts, so that the wait is for a further end and not for a fixed
        // number. The helper can therefore be used several times in one test.
        const int before = finished;
        viewModel->setFolder(std::filesystem::path(folder).wstring());
        viewModel->load();
        ASSERT_TRUE(waitFor([&] { return finished > before; }));
    }

    // Returns a copy, so the caller can walk through it without the lock while further messages
    // come in.
    std::vector<ErrorMessagePtr> errors()
    {
        std::lock_guard<std::mutex> lock(m_errorsMutex);
        return m_errors;
    }

    // These accessors go through the present view or view model at each call, so they follow a
    // view replaced by makeView. They must not be used between a reset and the next makeView.
    ObjectsListView* listPane() const { return view->listView(); }
    ObjectsListToolBar* toolBar() const { return listPane()->toolBar(); }
    Libraries::Scenes::ObjectListViews::SceneObjectListView* thumbnails() const { return listPane()->listView(); }
    Libraries::Scenes::ObjectLists::SceneObjectList& list() const { return *viewModel->objectList(); }
    QString countText() const { return toolBar()->countLabel()->text(); }
    std::vector<std::wstring> names() const
    {
        std::vector<std::wstring> result;
        for (const auto& entry : list().entries())
            result.push_back(entry->descriptor()->name);
        return result;
    }
    // Finds the row by name, because rows follow the sort order and not the order of writing. The
    // first match wins, and -1 means that there is none.
    int rowNamed(const std::wstring& name) const
    {
        for (int i = 0; i < list().count(); ++i)
            if (list().entry(i)->descriptor()->name == name)
                return i;
        return -1;
    }
    // The rectangle is in viewport coordinates, which is why the mouse events go to the viewport
    // and not to the list widget itself.
    QRect rectOf(int row) const { return thumbnails()->visualRect(thumbnails()->adapter()->index(row, 0)); }
    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::mouseClick(thumbnails()->viewport(), Qt::LeftButton, modifiers, rectOf(row).center());
    }

    lxtest::TempDir m_dir;
    std::unique_ptr<ObjectsControl> control;
    std::unique_ptr<ObjectsViewModel> viewModel;
    std::unique_ptr<ObjectsView> view;
    int started = 0;
    int finished = 0;

private:
    // Both members are destroyed before the control, being declared after it, while the control's
    // handler uses them. TearDown has to have reset the control by then.
    std::mutex m_errorsMutex;
    std::vector<ErrorMessagePtr> m_errors;
};

TEST_F(ObjectsPane, FoldersListTheirObjectsWithCountsAndErrors)
{
    struct Case {
        std::string name;
        std::function<void(const std::string&)> fill;
        std::vector<std::wstring> listed;
        std::vector<std::string> errorTexts; // one abortable error each, holding the text
        QString count;
    };
    const Case cases[] = {
        {"mixed",
         [](const std::string& f) {
             // An extension in capitals counts too: a.OBJ is listed as "a". The next file ends in
             // .bak and is left out without an error.
             writeObject(f + "/a.OBJ");
             writeObject(f + "/b.obj");
             writeObject(f + "/c.obj.bak");
             // A directory with a matching name is neither listed nor reported.
             std::filesystem::create_directories(f + "/d.obj");
         },
         {L"a", L"b"},
         {},
         "2 objects"},
        {"robj",
         [](const std::string& f) {
             // A file named "robj" has no dot before its last letters. It is reported as an error
             // and not listed, while one.obj beside it still is, so the error does not end the
             // load.
             writeObject(f + "/robj");
             writeObject(f + "/one.obj");
         },
         {L"one"},
         {"The file \"" + m_dir.file("robj") + "/robj\" has an invalid format"},
         "1 object"},
        {"nomesh",
         [](const std::string& f) { ASSERT_TRUE(lxtest::writeFileBytes(f + "/x.obj", "# no mesh\n")); },
         {L"x"},
         {"has an invalid format (no object)"},
         "1 object"},
        {"empty", [](const std::string&) {}, {}, {}, "No objects"},
    };
    // The cases run on the same pane, so each also shows that a new folder replaces the last one's
    // entries: "empty" follows a list of one and must show "No objects".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_dir.file(c.name);
        std::filesystem::create_directories(folder);
        c.fill(folder);
        // Messages pile up over the cases, so each case looks only at those added since this
        // count. For "nomesh" it is 1, the error left by "robj", and its own message is at index
        // 1.
        const std::size_t errorsBefore = errors().size();
        load(folder);
        EXPECT_EQ(names(), c.listed);
        EXPECT_EQ(countText(), c.count);
        const auto all = errors();
        // An ASSERT, because the loop below indexes by the expected number and would run past the
        // end if fewer errors had come.
        ASSERT_EQ(all.size() - errorsBefore, c.errorTexts.size());
        for (std::size_t i = 0; i < c.errorTexts.size(); ++i) {
            const ErrorMessagePtr& message = all[errorsBefore + i];
            EXPECT_TRUE(message->isAbortable());
            const std::string text = message->exception()->what();
            EXPECT_NE(text.find(c.errorTexts[i]), std::string::npos) << text;
        }
        // Only x was written without a side image, and its file holds no mesh to draw one from. It
        // keeps its entry but has no thumbnail.
        for (const auto& entry : list().entries())
            EXPECT_EQ(bool(entry->descriptor()->thumbnail), entry->descriptor()->name != L"x");
    }
}

TEST_F(ObjectsPane, EntriesAreSortedWithTheLaterOfEqualNamesFirst)
{
    // As the control delivers a folder of b.obj, A.obj and a.obj: in name
    // order, A before a.
    viewModel->onObjectsLoadedUI(
        std::make_shared<SceneObjectDescriptorList>(SceneObjectDescriptorList{descriptor(L"A"), descriptor(L"a")}),
        false);
    // The flag tells whether a delivery adds to the list (true) or starts it anew (false).
    viewModel->onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(1, descriptor(L"b")), true);
    // "A" goes in first, then "a" compares equal without regard to case and is put before it, and
    // "b" follows both.
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"a", L"A", L"b"}));
    // A later delivery of the same name again stands first; a first delivery
    // replaces the list.
    viewModel->onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(1, descriptor(L"A")), true);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"A", L"a", L"A", L"b"}));
    viewModel->onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(1, descriptor(L"z")), false);
    EXPECT_EQ(names(), std::vector<std::wstring>{L"z"});

    // The real folder gives the same order.
    const std::string folder = m_dir.file("cases");
    std::filesystem::create_directories(folder);
    // Two of the names differ only in case, so this needs a file system that tells them apart.
    // Elsewhere they would be one file and the count below would be 2.
    for (const char* file : {"b.obj", "A.obj", "a.obj"})
        writeObject(folder + "/" + file);
    load(folder);
    ASSERT_EQ(list().count(), 3);
    EXPECT_EQ(list().entry(2)->descriptor()->name, L"b");
    EXPECT_EQ(list().entry(0)->descriptor()->name, L"a") << "a.obj is delivered after A.obj";
}

TEST_F(ObjectsPane, ADoubleClickAsksForTheObjectUnderTheCursorWhateverIsSelected)
{
    const std::string folder = m_dir.file("objects");
    std::filesystem::create_directories(folder);
    for (const char* file : {"Cube.obj", "Plane.obj", "Sphere.obj"})
        writeObject(folder + "/" + file);
    load(folder);
    ASSERT_EQ(list().count(), 3);
    // Attached after the load, so the counts below hold only the requests made by this test's own
    // actions.
    QSignalSpy requests(viewModel.get(), &ObjectsViewModel::loadObjectsRequested);

    // Two selected: View is disabled.
    click(rowNamed(L"Cube"));
    click(rowNamed(L"Sphere"), Qt::ControlModifier);
    ASSERT_EQ(list().selection().size(), 2u);
    EXPECT_FALSE(listPane()->popupMenu()->viewAction()->isEnabled());

    // The double-click's first press adds Plane: three selected.
    click(rowNamed(L"Plane"), Qt::ControlModifier);
    ASSERT_EQ(list().selection().size(), 3u);
    QTest::mouseDClick(thumbnails()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                       rectOf(rowNamed(L"Plane")).center());
    ASSERT_EQ(requests.count(), 1);
    // Plane alone is asked for, although Cube and Sphere were selected with it. The path is the
    // folder as it was set, a slash and the file name.
    EXPECT_EQ(requests.at(0).at(0).toStringList(), QStringList{QString::fromStdString(folder + "/Plane.obj")});
    EXPECT_EQ(requests.at(0).at(1).toInt(), 0);
    EXPECT_EQ(requests.at(0).at(2).toInt(), 1);

    // One selected: View asks for it.
    click(rowNamed(L"Sphere"));
    // A click without Control drops the other selected rows, which is what enables View again.
    ASSERT_EQ(list().selection().size(), 1u);
    EXPECT_TRUE(listPane()->popupMenu()->viewAction()->isEnabled());
    // Must exist before the click: the menu is modal, so the click returns only once the timer has
    // answered it.
    MenuAnswer answer("View");
    QTest::mouseClick(toolBar()->menuButton(), Qt::LeftButton);
    ASSERT_TRUE(answer.answered);
    ASSERT_EQ(requests.count(), 2);
    EXPECT_EQ(requests.at(1).at(0).toStringList(), QStringList{QString::fromStdString(folder + "/Sphere.obj")});

    // Nothing for no entry.
    viewModel->activate(nullptr);
    EXPECT_EQ(requests.count(), 2);
}

TEST_F(ObjectsPane, MenusShowEnabledActionsOrAllThreeGreyed)
{
    {
        // A context menu request over the list, which leaves it to the pane.
        MenuAnswer answer;
        // Nothing is loaded or selected here, so View and Abort have nothing to act on. This menu
        // leaves them out, while the tool bar's menu below shows them greyed.
        requestContextMenuOver(thumbnails());
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.rows, (MenuRows{{"Refresh", true}}));
        EXPECT_EQ(answer.separators, 1);
    }
    {
        // A MenuAnswer deals with one menu and then stops polling, so the second menu needs its
        // own. Without a trigger it reads the rows and closes the menu with Escape.
        MenuAnswer answer;
        QTest::mouseClick(toolBar()->menuButton(), Qt::LeftButton);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.rows, (MenuRows{{"View", false}, {"Refresh", true}, {"Abort", false}}));
        EXPECT_EQ(answer.separators, 1);
    }
}

TEST_F(ObjectsPane, RefreshEmptiesTheListAtOnceAndRefillsIt)
{
    const std::string folder = m_dir.file("objects");
    std::filesystem::create_directories(folder);
    writeObject(folder + "/Cube.obj");
    writeObject(folder + "/Plane.obj");
    load(folder);
    ASSERT_EQ(list().count(), 2);
    // Connected after the pane's own receiver, so it sees the list as the
    // pane left it, before the load's first delivery can arrive.
    int countWhenTriggered = -1;
    QObject::connect(listPane()->popupMenu(),
                     &Vistrel::Viewer::View::Objects::ObjectsListPopupMenu::refreshActionTriggered,
                     [&] { countWhenTriggered = list().count(); });
    ASSERT_TRUE(chooseAndAwaitLoad(toolBar()->menuButton(), "Refresh", finished));
    // A value of -1 would mean that the signal never came, and 2 that the old entries were still
    // listed when it did.
    EXPECT_EQ(countWhenTriggered, 0);
    EXPECT_EQ(list().count(), 2);
    EXPECT_EQ(countText(), "2 objects");
}

TEST_F(ObjectsPane, TheThumbnailSizeIsClampedAppliedSquareAndKept)
{
    auto* delegate =
        qobject_cast<Libraries::Scenes::ObjectListViews::SceneObjectListItemDelegate*>(thumbnails()->itemDelegate());
    ASSERT_TRUE(delegate);
    EXPECT_EQ(toolBar()->thumbnailSize(), 100) << "no stored size gives 100";
    EXPECT_EQ(delegate->thumbnailSize(), QSize(100, 100));
    EXPECT_EQ(toolBar()->thumbnailSlider()->minimum(), 100);
    EXPECT_EQ(toolBar()->thumbnailSlider()->maximum(), 256);

    struct Case {
        int stored;
        int shown;
    };
    // A stored size outside 100 to 256 falls back to 100 and not to the nearer limit: 257 gives
    // 100, not 256. The limits themselves are kept.
    for (const Case c : {Case{300, 100}, Case{99, 100}, Case{257, 100}, Case{256, 256}, Case{100, 100}, Case{200, 200}}) {
        // The old view goes before the setting is written, since it stores its own size on closing
        // and would overwrite the case's value.
        view.reset();
        QSettings().setValue("Objects/ThumbnailSize", c.stored);
        makeView();
        // Looked up anew in each pass, because the delegate found at the start belonged to the
        // first view.
        auto* d = qobject_cast<Libraries::Scenes::ObjectListViews::SceneObjectListItemDelegate*>(
            thumbnails()->itemDelegate());
        EXPECT_EQ(toolBar()->thumbnailSize(), c.shown) << c.stored;
        EXPECT_EQ(d->thumbnailSize(), QSize(c.shown, c.shown)) << c.stored;
    }

    // Moving the slider resizes the thumbnails, and the pane keeps the size
    // when it goes.
    toolBar()->thumbnailSlider()->setValue(150);
    EXPECT_EQ(qobject_cast<Libraries::Scenes::ObjectListViews::SceneObjectListItemDelegate*>(
                  thumbnails()->itemDelegate())
                  ->thumbnailSize(),
              QSize(150, 150));
    // The setting is read only after the view is gone, as it is the closing that is tested here.
    view.reset();
    EXPECT_EQ(QSettings().value("Objects/ThumbnailSize").toInt(), 150);
}

TEST_F(ObjectsPane, APaneAndViewModelDestroyedDuringALoadAreNotReachedByItsReports)
{
    const std::string folder = m_dir.file("many");
    std::filesystem::create_directories(folder);
    // Many objects, so that the load is still under way when the view and the view model are
    // destroyed.
    for (int i = 0; i < 150; ++i)
        writeObject(folder + "/object" + std::to_string(i) + ".obj");
    // Atomic, because the control's signals can be raised on its own thread while the test's
    // thread reads the values.
    std::atomic<int> batches{0};
    std::atomic<bool> ended{false};
    control->objectsLoaded().connect(
        [&](const Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr&, bool) { ++batches; });
    // Listens to the control itself: the fixture's counters hang on the view model and stop with
    // it, so they could not show the end of this load.
    control->loadStatusChanged().connect([&](const LoadStatusPtr& status) {
        if (status->state == 2)
            ended = true;
    });
    viewModel->setFolder(std::filesystem::path(folder).wstring());
    // Called directly, because the fixture's load() would wait for the end and leave nothing
    // running to interrupt.
    viewModel->load();
    view.reset();
    viewModel.reset();
    // The run goes on and its reports cross to the GUI thread; the posted
    // calls that were on their way are dropped with the view model.
    ASSERT_TRUE(waitFor([&] { return ended.load(); }));
    // Runs what is still queued for the GUI thread, so that a report wrongly reaching a destroyed
    // object would do so inside this test.
    QCoreApplication::processEvents();
    EXPECT_GE(batches, 1);
}

TEST_F(ObjectsPane, TheProgramsObjectsFolderLiesBesideTheExecutable)
{
    ObjectsViewModel programs(nullptr);
    // The link names the running test program, so the expected folder does not depend on the
    // working directory. It exists on Linux only.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::filesystem::path(programs.folder()), executable.parent_path() / "Data" / "Objects");
    // Without a control, loading and aborting do nothing.
    programs.start();
    programs.abort();
    EXPECT_EQ(programs.objectList()->count(), 0);
}

} // namespace
