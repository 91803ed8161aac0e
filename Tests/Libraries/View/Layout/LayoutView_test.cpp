// The layout view in a main window: the first start, expanding, collapsing
// and switching side views with their remembered widths, the settings they
// are kept in, the menu button, and a grab of the whole frame.

#include "../ViewTestSupport.h"

#include <TestPatience.h>

#include <Libraries/View/Layout/LayoutView.h>
#include <Libraries/View/Widgets/DragPushButton.h>
#include <Libraries/View/Widgets/ScrollBox.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Libraries::View::Layout::LayoutView;
using Libraries::View::Layout::SideViewPosition;
using Libraries::View::Layout::Left;
using Libraries::View::Layout::Right;

// A page of one flat colour, so that a single pixel of a grab tells which page is painted there.
// The caller hands it to a parent, which then owns it.
QWidget* page(const QColor& colour)
{
    auto* widget = new QLabel();
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    return widget;
}

// Settings of their own, in a scratch folder, for every test.
class ScratchSettings {
public:
    // Keeps the application's names and puts the scratch ones in place. A QSettings built without
    // arguments takes its names from here, so this must come before the first one a test or the
    // layout view creates.
    ScratchSettings()
    {
        m_organisation = QCoreApplication::organizationName();
        m_application = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName("LxLayoutTests");
        QCoreApplication::setApplicationName("LayoutView");
        // Applies only to QSettings objects created from now on.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_folder.path());
    }
    ~ScratchSettings()
    {
        QCoreApplication::setOrganizationName(m_organisation);
        QCoreApplication::setApplicationName(m_application);
    }

private:
    // Deleted with its contents when the object goes, so no test sees the keys of another.
    QTemporaryDir m_folder;
    QString m_organisation;
    QString m_application;
};

// A main window with the layout view as its centre and the application's
// three left side views and menu button.
struct Frame {
    // The order of the addSideView calls fixes the indices the tests use: 0 is Materials, 1
    // Objects, 2 Environments. The window owns the view and, through it, the pages, so the raw
    // pointers stay valid as long as the frame does.
    explicit Frame(int width)
    {
        window.resize(width, 700);
        central = page(QColor(30, 30, 120));
        // "Rendering" becomes the first part of the settings keys, and "Materials" names the view
        // that opens when nothing is stored.
        view = new LayoutView(&window, central, "Rendering", "Materials", true);
        window.setCentralWidget(view);
        view->addMenuButton(Left, 4, "Menu");
        materials = page(QColor(200, 40, 40));
        objects = page(QColor(40, 180, 40));
        environments = page(QColor(220, 200, 30));
        view->addSideView(materials, "Materials", "Materials", Left);
        view->addSideView(objects, "Objects", "Objects", Left);
        view->addSideView(environments, "Environments", "Environments", Left);
    }
    // Shows the window and waits until the queued splitter adjustment ran.
    bool show()
    {
        // False when the window does not become active or the splitter gets no width in time. The
        // tests call restoreState() before this, so the window comes up with its state already
        // loaded.
        if (!viewtest::showActive(window))
            return false;
        QCoreApplication::processEvents();
        return QTest::qWaitFor([this] { return view->splitter()->width() > 0; }, lxtest::kPatienceMs);
    }
    // Widths in the order left pane, centre, right pane.
    QList<int> sizes() const { return view->splitter()->sizes(); }
    QPushButton* button(int index) const
    {
        return view->sideViewEntries(Left)[static_cast<std::size_t>(index)]->button;
    }
    // Drags the handle between the left pane and the centre by dx pixels,
    // as the user does; the left pane's width where the drag started.
    int dragHandle(int dx)
    {
        // Handle 1 lies between panes 0 and 1; a splitter's handle 0 is always hidden.
        QSplitterHandle* handle = view->splitter()->handle(1);
        // The handle's place follows the sizes once the splitter has laid
        // its children out.
        EXPECT_TRUE(QTest::qWaitFor([&] { return handle->x() == view->splitter()->sizes()[0]; }, lxtest::kPatienceMs))
            << "the splitter handle never reached the left pane's edge";
        // Read before the press, because the handle moves along with the drag. Its x equals the
        // left pane's width, as that pane starts at 0.
        const int before = handle->x();
        const QPoint start(handle->width() / 2, handle->height() / 2);
        const QPoint end = start + QPoint(dx, 0);
        QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &press);
        // A move is caused by no button, but the left one must be listed as held, or the handle
        // would not take it as a drag. Sent events are handled before sendEvent returns, so the
        // tests can read the new sizes right after the drag.
        QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, handle->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(handle, &release);
        return before;
    }

    QMainWindow window;
    QWidget* central;
    LayoutView* view;
    QWidget* materials;
    QWidget* objects;
    QWidget* environments;
};

class LayoutViewTest : public testing::Test {
protected:
    // Declared before the settings, so the scratch names are set after the application is built
    // and put back before it goes.
    viewtest::Application application;
    ScratchSettings settings;
};

// Repeats the members of LayoutViewTest, since a parameterized fixture derives from TestWithParam
// instead. The pair holds the window width and the expected width of the left pane.
class FirstStart : public testing::TestWithParam<std::pair<int, int>> {
protected:
    viewtest::Application application;
    ScratchSettings settings;
};

TEST_P(FirstStart, ExpandsMaterialsAtAQuarterOfTheWindowAndAtLeast200)
{
    Frame frame(GetParam().first);
    frame.view->restoreState();
    ASSERT_TRUE(frame.show());
    const int expected = GetParam().second;
    ASSERT_EQ(frame.view->currentEntry(Left), frame.view->sideViewEntries(Left)[0]);
    EXPECT_EQ(frame.view->currentEntry(Right), nullptr);
    // The width settles only after the layout has run, hence the wait. value(0) gives 0 for an
    // empty list, where an index would be out of range.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.sizes().value(0) == expected; }, lxtest::kPatienceMs))
        << frame.sizes().value(0) << " instead of " << expected;
    EXPECT_EQ(frame.view->stack(Left)->currentWidget(), frame.materials);
    EXPECT_TRUE(frame.button(0)->isChecked());
    EXPECT_FALSE(frame.button(1)->isChecked());
    EXPECT_FALSE(frame.button(2)->isChecked());
    // The right side has no views and no menu button.
    EXPECT_FALSE(frame.view->sideBar(Right)->isVisible());
    EXPECT_FALSE(frame.view->splitter()->widget(2)->isVisible());
    EXPECT_TRUE(frame.view->sideBar(Left)->isVisible());
    EXPECT_TRUE(frame.view->splitter()->handle(1)->isEnabled());
}

// 1200 / 4 is 300; 600 / 4 is 150, raised to the minimum of 200; 1003 / 4 is 250.75, cut to 250.
INSTANTIATE_TEST_SUITE_P(WindowWidths, FirstStart,
                         testing::Values(std::make_pair(1200, 300), std::make_pair(600, 200),
                                         std::make_pair(1003, 250)));

TEST_F(LayoutViewTest, CollapseExpandAndSwitchKeepEachViewsWidth)
{
    Frame frame(1200);
    frame.view->restoreState();
    ASSERT_TRUE(frame.show());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.sizes().value(0) == 300; }, lxtest::kPatienceMs));
    // The room the three panes share, taken before any change as the measure for the collapsed
    // state.
    const int total = frame.sizes()[0] + frame.sizes()[1] + frame.sizes()[2];

    // The user widens Materials.
    frame.dragHandle(120);
    // 300 from the first start plus the 120 dragged. The entry must record the new width at once,
    // as it is what expanding again goes back to.
    EXPECT_EQ(frame.sizes()[0], 420);
    EXPECT_EQ(frame.view->currentEntry(Left)->expandedWidth, 420);

    // Collapse: unchecked, handle off, pane hidden, the centre takes the room.
    frame.button(0)->click();
    EXPECT_EQ(frame.view->currentEntry(Left), nullptr);
    EXPECT_FALSE(frame.button(0)->isChecked());
    EXPECT_FALSE(frame.view->splitter()->handle(1)->isEnabled());
    EXPECT_FALSE(frame.view->splitter()->widget(0)->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.sizes()[0] == 0; }, lxtest::kPatienceMs));
    // At least, not exactly: hiding a pane can also free the room of its handle.
    EXPECT_GE(frame.sizes()[1], total);

    // Expand again: the remembered width.
    frame.button(0)->click();
    EXPECT_TRUE(frame.button(0)->isChecked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.sizes()[0] == 420; }, lxtest::kPatienceMs)) << frame.sizes()[0];

    // Another view on the same side: the page switches in place with that
    // view's own width; and back.
    frame.button(1)->click();
    EXPECT_EQ(frame.view->stack(Left)->currentWidget(), frame.objects);
    EXPECT_TRUE(frame.button(1)->isChecked());
    EXPECT_FALSE(frame.button(0)->isChecked());
    // Objects has no width of its own yet, so it starts at a quarter of the window and does not
    // inherit the 420 of Materials.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.sizes()[0] == 300; }, lxtest::kPatienceMs)) << frame.sizes()[0];
    // The drag started at 300, so this is 250. Being different from 420, it shows below that each
    // view goes back to its own width.
    const int objectsWidth = frame.dragHandle(-50) - 50;
    EXPECT_EQ(frame.view->currentEntry(Left)->expandedWidth, objectsWidth);
    EXPECT_EQ(frame.sizes()[0], objectsWidth);
    frame.button(0)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.sizes()[0] == 420; }, lxtest::kPatienceMs)) << frame.sizes()[0];
    frame.button(1)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.sizes()[0] == objectsWidth; }, lxtest::kPatienceMs))
        << frame.sizes()[0];
}

// The pane widths before the change, the widths wanted for the two sides, and the list that should
// come out.
struct SizesCase {
    QList<int> current;
    int left;
    int right;
    QList<int> expected;
};

// Needs no application: splitterSizes is static and works on plain numbers.
class SplitterSizes : public testing::TestWithParam<SizesCase> {};

TEST_P(SplitterSizes, CentreTakesTheRestAndAtLeast100)
{
    EXPECT_EQ(LayoutView::splitterSizes(GetParam().current, GetParam().left, GetParam().right), GetParam().expected);
}

// The centre gets the sum of the current widths less both sides: 1000 - 420 - 0 is 580. In the
// second case 600 - 400 - 300 is -100, so the minimum of 100 applies and the result adds up to
// more than the room there is. An empty list means that the splitter is to be left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitterSizes,
    testing::Values(SizesCase{{300, 700, 0}, 420, 0, {420, 580, 0}},
                    // Too narrow for both sides: the centre still gets 100.
                    SizesCase{{300, 200, 100}, 400, 300, {400, 100, 300}},
                    // Expanding a hidden pane.
                    SizesCase{{0, 1000, 0}, 250, 0, {250, 750, 0}},
                    // Collapsing: a visible pane would get 0, so nothing is handed over.
                    SizesCase{{300, 700, 0}, 0, 0, {}}, SizesCase{{0, 700, 300}, 0, 0, {}},
                    // Fewer than three panes: nothing.
                    SizesCase{{300, 700}, 300, 0, {}}));

TEST_F(LayoutViewTest, NarrowWindowKeepsTheCentreVisible)
{
    {
        QSettings stored;
        // A width ten times that of the window below, as if kept from a much larger screen. The
        // key is made of the view's settings name, the side, the side view's name and the value.
        stored.setValue("Rendering/SideViews/Left/Materials/ExpandedWidth", 5000);
    }
    Frame frame(500);
    frame.central->setMinimumWidth(100);
    frame.view->restoreState();
    ASSERT_TRUE(frame.show());
    EXPECT_GE(frame.sizes()[1], 100);
    EXPECT_TRUE(frame.central->isVisible());
}

// Until the stored state has been read, the view holds nothing worth keeping, and saving it would
// replace the user's widths with defaults.
TEST_F(LayoutViewTest, SaveBeforeRestoreWritesNothing)
{
    Frame frame(1200);
    frame.view->saveState();
    EXPECT_TRUE(QSettings().allKeys().isEmpty()) << QSettings().allKeys().join(',').toStdString();
}

// Plays three runs of the application on the same settings: the first switches to Environments,
// the second finds it open and collapses it, the third must come up collapsed. Each run has its
// own frame in its own block, so only the settings carry state across.
TEST_F(LayoutViewTest, StateIsStoredAndACollapsedSideStaysCollapsed)
{
    {
        Frame frame(1200);
        frame.view->restoreState();
        ASSERT_TRUE(frame.show());
        frame.button(2)->click();
        // Set directly instead of by a drag; saveState() has to take the width from the entry.
        frame.view->sideViewEntries(Left)[2]->expandedWidth = 333;
        frame.view->saveState();
    }
    {
        QSettings stored;
        EXPECT_EQ(stored.value("Rendering/SideViews/Left/Current").toString(), "Environments");
        EXPECT_EQ(stored.value("Rendering/SideViews/Left/Environments/ExpandedWidth").toInt(), 333);
        // Materials is no longer the open view, yet its width is stored too: 300, a quarter of
        // 1200.
        EXPECT_EQ(stored.value("Rendering/SideViews/Left/Materials/ExpandedWidth").toInt(), 300);
        // The key has to exist even with an empty value. A missing key would read as the same
        // empty string, but means a first start, which opens the default view.
        EXPECT_TRUE(stored.contains("Rendering/SideViews/Right/Current"));
        EXPECT_EQ(stored.value("Rendering/SideViews/Right/Current").toString(), "");
    }
    {
        Frame frame(1200);
        frame.view->restoreState();
        ASSERT_TRUE(frame.show());
        EXPECT_EQ(frame.view->currentEntry(Left), frame.view->sideViewEntries(Left)[2]);
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame.sizes()[0] == 333; }, lxtest::kPatienceMs)) << frame.sizes()[0];
        // Clicking the button of the open view collapses its side.
        frame.button(2)->click();
        frame.view->saveState();
    }
    EXPECT_EQ(QSettings().value("Rendering/SideViews/Left/Current").toString(), "");
    {
        Frame frame(1200);
        frame.view->restoreState();
        ASSERT_TRUE(frame.show());
        // Not the default view: the stored empty name keeps the side collapsed.
        EXPECT_EQ(frame.view->currentEntry(Left), nullptr);
        EXPECT_FALSE(frame.view->splitter()->widget(0)->isVisible());
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(frame.button(i)->isChecked());
    }
}

TEST_F(LayoutViewTest, OneMenuButtonPerSideReportsWhereItIs)
{
    Frame frame(1200);
    QPushButton* first = frame.view->menuButton(Left);
    ASSERT_NE(first, nullptr);
    frame.view->addMenuButton(Left, 4, "Again");
    EXPECT_EQ(frame.view->menuButton(Left), first);
    // Three side view buttons and one menu button: the second addMenuButton call added nothing,
    // and the first tool tip stays.
    EXPECT_EQ(frame.view->sideBar(Left)->findChildren<QPushButton*>().size(), 4);
    EXPECT_EQ(first->toolTip(), "Menu");
    EXPECT_EQ(first->property("style").toString(), "menuButtonDefault");

    frame.view->restoreState();
    ASSERT_TRUE(frame.show());
    QSignalSpy clicked(frame.view, &LayoutView::menuButtonClicked);
    first->click();
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].value<SideViewPosition>(), Left);
    const QRect rect = clicked[0][1].toRect();
    // The signal gives the button's rectangle in screen coordinates, so a receiver can place a
    // menu beside it without knowing the button.
    EXPECT_EQ(rect.topLeft(), first->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(rect.size(), first->size());
}

TEST_F(LayoutViewTest, StructureAndStyles)
{
    Frame frame(1200);
    QSplitter* splitter = frame.view->splitter();
    ASSERT_EQ(splitter->count(), 3);
    EXPECT_EQ(splitter->widget(1), frame.central);
    EXPECT_EQ(splitter->handleWidth(), 5);
    EXPECT_FALSE(splitter->childrenCollapsible());
    EXPECT_EQ(splitter->property("style").toString(), "sideBarSplitter");
    EXPECT_EQ(frame.view->sideBar(Left)->property("style").toString(), "sideBar");
    EXPECT_EQ(frame.button(0)->property("style").toString(), "sideBarExpansionButton");
    EXPECT_TRUE(frame.button(0)->isCheckable());
    EXPECT_NE(dynamic_cast<Libraries::View::Widgets::VerticalDragPushButton*>(frame.button(0)), nullptr);
    EXPECT_EQ(frame.view->stack(Left)->count(), 3);
    frame.view->setSideViewMinimumWidth(Left, 400);
    EXPECT_EQ(splitter->widget(0)->minimumWidth(), 400);

    // The scroll box asks for no room while its content is hidden.
    auto* stack = new QStackedWidget();
    Libraries::View::Widgets::ScrollBox<QStackedWidget> box(stack);
    EXPECT_EQ(box.content(), stack);
    stack->hide();
    // Without this the hidden pages would still claim their width from the layout around the box.
    EXPECT_EQ(box.sizeHint(), QSize(0, 0));
    EXPECT_EQ(box.minimumSizeHint(), QSize(0, 0));
    stack->show();
    EXPECT_GE(box.sizeHint().width(), stack->sizeHint().width() + 8);
}

TEST_F(LayoutViewTest, FrameIsPainted)
{
    Frame frame(900);
    frame.view->restoreState();
    ASSERT_TRUE(frame.show());
    // 900 / 4 is 225. The grab has to wait for this width, or it could show the panes before they
    // are in place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame.sizes().value(0) == 225; }, lxtest::kPatienceMs));
    const QImage image = frame.window.grab().toImage();
    ASSERT_TRUE(viewtest::saveScreenshot(image, "LayoutView.png"));
    EXPECT_GT(viewtest::colourCount(image), 4);
    // The Materials page in the left pane and the centre page beside it.
    const QPoint inMaterials = frame.materials->mapTo(&frame.window, frame.materials->rect().center());
    const QPoint inCentre = frame.central->mapTo(&frame.window, frame.central->rect().center());
    EXPECT_EQ(QColor(image.pixel(inMaterials)), QColor(200, 40, 40));
    EXPECT_EQ(QColor(image.pixel(inCentre)), QColor(30, 30, 120));
}

} // namespace
