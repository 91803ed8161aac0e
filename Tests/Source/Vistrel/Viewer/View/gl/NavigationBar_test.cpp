// The 3-D view's navigation bar over a real viewer widget (GLX on the X
// display): its ten buttons in order with their names and tool tips, the
// modes they ask the view for and the check marks that follow the view's
// reports, home, full screen with the Escape key, and the point-light button
// that follows the scene's point-light mode.
// GLEW before Qt's OpenGL headers.
#include <GL/glew.h>

#include <Viewer/View/Rendering/NavigationBar.h>

#include <Libraries/View/Styles/StyleResources.h>
#include <Libraries/ViewerLibrary/View/Basics/ExtendedQGLViewer.h>

#include <TestPatience.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Libraries::ViewerLibrary::View::Basics::ExtendedQGLViewer;
using Libraries::ViewerLibrary::View::Basics::NavigationModeType;
using Libraries::ViewerLibrary::View::Basics::TargetModeType;
using Vistrel::Viewer::View::Rendering::NavigationBar;

// The viewer as the 3-D view sets it up (camera and roll at start), drawing
// a plain grey, and counting the resets the bar asks for. Radio buttons are
// clicked with click(): without the program's style sheets a radio button
// takes mouse presses on its small indicator only.
class Viewer : public ExtendedQGLViewer {
public:
    Viewer()
    {
        setTargetMode(TargetModeType::Camera);
        setNavigationMode(NavigationModeType::Roll);
    }
    void resetView() override
    {
        ++resets;
        ExtendedQGLViewer::resetView();
    }
    void draw() override
    {
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    int resets = 0;
};

class NavigationBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        viewer = std::make_unique<Viewer>();
        bar = std::make_shared<NavigationBar>(viewer.get(), viewer.get());
        bar->setPosition(20, 20);
        // As the view sets it at its construction, without a point-light scene.
        bar->setPointLightModeEnabled(false);
        viewer->resize(400, 600);
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get(), lxtest::kPatienceMs));
        // The view reported its start modes before the bar listened.
        bar->onTargetModeChanged(viewer->targetMode());
        bar->onNavigationModeChanged(viewer->navigationMode());
    }
    void TearDown() override
    {
        bar.reset();
        viewer.reset();
    }

    std::vector<QAbstractButton*> checkMarks() const
    {
        return {bar->cameraButton(), bar->objectButton(), bar->pointLightButton(), bar->rollButton(),
                bar->turnButton(),   bar->moveButton(),   bar->selectButton(),     bar->zoomButton()};
    }
    std::vector<bool> checked() const
    {
        std::vector<bool> out;
        for (auto* b : checkMarks())
            out.push_back(b->isChecked());
        return out;
    }

    std::unique_ptr<Viewer> viewer;
    std::shared_ptr<NavigationBar> bar;
};

TEST_F(NavigationBarTest, TenButtonsInOrderWithTheirNamesAndToolTips)
{
    struct Row {
        const char* name;
        const char* toolTip;
    };
    const std::vector<Row> expected = {
        {"cameraModeButton", "Manipulate camera"},
        {"objectModeButton", "Manipulate object (Ctrl)"},
        {"spotLightModeButton", "Manipulate point light source"},
        {"rollButton", "Roll (Left mouse button)"},
        {"turnButton", "Turn (Shift + left mouse button)"},
        {"moveButton", "Move (Right mouse button)"},
        {"selectButton", "Select (Alt + left mouse button)"},
        {"zoomButton", "Zoom (Wheel or middle mouse button)"},
        {"homeButton", "Restore initial state"},
        {"fullScreenButton", "Full Screen Mode"},
    };
    const auto& widgets = bar->widgets();
    ASSERT_EQ(widgets.size(), expected.size());
    // The point-light button is placed through its holder.
    EXPECT_EQ(widgets[2], bar->pointLightHolder());
    EXPECT_EQ(bar->pointLightButton()->parentWidget(), bar->pointLightHolder());
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        QWidget* button = i == 2 ? bar->pointLightButton() : widgets[i];
        EXPECT_EQ(button->property("button").toString(), expected[i].name) << i;
        EXPECT_EQ(button->property("style").toString(), "navigationButton") << i;
        EXPECT_EQ(button->toolTip(), expected[i].toolTip) << i;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << i;
        EXPECT_EQ(widgets[i]->parentWidget(), viewer.get()) << i;
        EXPECT_TRUE(button->isVisible()) << i;
    }
    // The two mode groups are exclusive; the full-screen button toggles.
    EXPECT_TRUE(bar->cameraButton()->isChecked());
    EXPECT_TRUE(bar->rollButton()->isChecked());
    EXPECT_FALSE(bar->fullScreenButton()->isChecked());
    EXPECT_FALSE(bar->fullScreenButton()->autoExclusive());
    // Groups end after the point light and the zoom button: a wider gap.
    const int gap = bar->objectButton()->geometry().top() - bar->cameraButton()->geometry().bottom();
    EXPECT_GT(bar->rollButton()->geometry().top() - bar->pointLightHolder()->geometry().bottom(), gap);
    EXPECT_GT(bar->homeButton()->geometry().top() - bar->zoomButton()->geometry().bottom(), gap);
}

// Under the navigation style sheet every button, push or radio, is drawn as
// its own image, and a checked button as its checked image.
TEST_F(NavigationBarTest, TheStyleSheetDrawsEveryButtonAsItsImage)
{
    Libraries::View::initNavigationButtonStyleResources();
    QFile sheet(":/Libraries/View/Styles/NavigationButtons/NavigationButtonStylesheet.qss");
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    viewer->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    auto colours = [](const QImage& image) {
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                seen.insert(image.pixel(x, y));
        return seen.size();
    };
    std::vector<QAbstractButton*> buttons = checkMarks();
    buttons.push_back(bar->homeButton());
    buttons.push_back(bar->fullScreenButton());
    std::set<qint64> looks;
    for (QAbstractButton* button : buttons) {
        const QImage image = button->grab().toImage();
        SCOPED_TRACE(button->property("button").toString().toStdString());
        EXPECT_EQ(button->size(), QSize(32, 32));
        // An icon, not an empty box: many colours from its antialiased edges.
        EXPECT_GT(colours(image), 8u);
        looks.insert(image.cacheKey() == 0 ? 0 : qHash(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                                                                   int(image.sizeInBytes()))));
    }
    // Ten different pictures.
    EXPECT_EQ(looks.size(), buttons.size());
    // The camera button's picture changes with its check mark.
    const QImage checkedCamera = bar->cameraButton()->grab().toImage();
    bar->onTargetModeChanged(TargetModeType::Object);
    ASSERT_FALSE(bar->cameraButton()->isChecked());
    EXPECT_NE(bar->cameraButton()->grab().toImage(), checkedCamera);
}

TEST_F(NavigationBarTest, ButtonsAskTheViewForTheirModeAndTheCheckMarksFollowItsReports)
{
    bar->setPointLightModeEnabled(true);
    struct Case {
        QAbstractButton* button;
        int target;
        int navigation;
    };
    const std::vector<Case> cases = {
        {bar->objectButton(), 2, 1},     {bar->pointLightButton(), 3, 1}, {bar->cameraButton(), 1, 1},
        {bar->turnButton(), 1, 2},       {bar->moveButton(), 1, 3},       {bar->selectButton(), 1, 4},
        {bar->zoomButton(), 1, 6},       {bar->rollButton(), 1, 1},
    };
    for (const auto& c : cases) {
        c.button->click();
        EXPECT_EQ(int(viewer->targetMode()), c.target) << c.button->property("button").toString().toStdString();
        EXPECT_EQ(int(viewer->navigationMode()), c.navigation)
            << c.button->property("button").toString().toStdString();
        EXPECT_TRUE(c.button->isChecked());
    }
    // A mode set on the view directly moves the check marks.
    viewer->setNavigationMode(NavigationModeType::Zoom);
    EXPECT_TRUE(bar->zoomButton()->isChecked());
    viewer->setTargetMode(TargetModeType::Object);
    EXPECT_TRUE(bar->objectButton()->isChecked());
    // Reports without a button change nothing: navigation 5 (set centre), 0.
    const std::vector<bool> before = checked();
    for (int mode : {5, 0})
        bar->onNavigationModeChanged(static_cast<NavigationModeType>(mode));
    for (int mode : {0, 4})
        bar->onTargetModeChanged(static_cast<TargetModeType>(mode));
    EXPECT_EQ(checked(), before);
}

TEST_F(NavigationBarTest, HiddenButtonsAskForNothing)
{
    bar->setPointLightModeEnabled(true);
    viewer->setNavigationMode(NavigationModeType::Move);
    bar->selectButton()->hide();
    bar->pointLightButton()->hide();
    bar->selectButton()->click();
    bar->pointLightButton()->click();
    EXPECT_EQ(viewer->navigationMode(), NavigationModeType::Move);
    EXPECT_EQ(viewer->targetMode(), TargetModeType::Camera);
}

TEST_F(NavigationBarTest, HomeResetsTheView)
{
    QTest::mouseClick(bar->homeButton(), Qt::LeftButton);
    EXPECT_EQ(viewer->resets, 1);
}

TEST_F(NavigationBarTest, FullScreenTogglesAndEscapeLeavesItOnly)
{
    QSignalSpy changed(bar.get(), &NavigationBar::fullScreenModeChanged);
    viewer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer.get(), lxtest::kPatienceMs));

    // Outside full screen Escape does nothing.
    EXPECT_FALSE(bar->escapeShortcut()->isEnabled());
    EXPECT_EQ(bar->escapeShortcut()->context(), Qt::ApplicationShortcut);
    QTest::keyClick(viewer.get(), Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 0);

    // Two clicks: on, then off.
    bar->fullScreenButton()->click();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed[0][0].toBool());
    EXPECT_EQ(bar->fullScreenButton()->toolTip(), "Normal Mode (ESC)");
    EXPECT_TRUE(bar->escapeShortcut()->isEnabled());
    bar->fullScreenButton()->click();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed[1][0].toBool());
    EXPECT_EQ(bar->fullScreenButton()->toolTip(), "Full Screen Mode");
    EXPECT_FALSE(bar->escapeShortcut()->isEnabled());

    // In full screen Escape leaves it.
    bar->fullScreenButton()->click();
    ASSERT_EQ(changed.count(), 3);
    QTest::keyClick(viewer.get(), Qt::Key_Escape);
    ASSERT_EQ(changed.count(), 4);
    EXPECT_FALSE(changed[3][0].toBool());
    EXPECT_FALSE(bar->fullScreenButton()->isChecked());
    EXPECT_EQ(bar->fullScreenButton()->toolTip(), "Full Screen Mode");
    EXPECT_FALSE(bar->escapeShortcut()->isEnabled());
    QTest::keyClick(viewer.get(), Qt::Key_Escape);
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(NavigationBarTest, ThePointLightButtonFollowsThePointLightMode)
{
    // Without point-light mode the button cannot be used.
    EXPECT_FALSE(bar->pointLightButton()->isEnabled());
    bar->pointLightButton()->click();
    EXPECT_EQ(viewer->targetMode(), TargetModeType::Camera);

    struct Case {
        QAbstractButton* before;
        TargetModeType targetBefore;
    };
    // Leaving point-light mode while its button is checked returns to the
    // camera; with another button checked the mode stays.
    const std::vector<Case> cases = {{bar->pointLightButton(), TargetModeType::PointLight},
                                     {bar->objectButton(), TargetModeType::Object}};
    for (const auto& c : cases) {
        bar->setPointLightModeEnabled(true);
        EXPECT_TRUE(bar->pointLightButton()->isEnabled());
        c.before->click();
        ASSERT_EQ(viewer->targetMode(), c.targetBefore);
        bar->setPointLightModeEnabled(false);
        EXPECT_FALSE(bar->pointLightButton()->isEnabled());
        const bool wasPointLight = c.targetBefore == TargetModeType::PointLight;
        EXPECT_EQ(viewer->targetMode(), wasPointLight ? TargetModeType::Camera : c.targetBefore);
        EXPECT_EQ(bar->cameraButton()->isChecked(), wasPointLight);
        EXPECT_FALSE(bar->pointLightButton()->isChecked());
        viewer->setTargetMode(TargetModeType::Camera);
    }
}

} // namespace
