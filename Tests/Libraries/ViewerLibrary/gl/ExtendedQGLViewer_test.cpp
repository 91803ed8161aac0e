// The 3D viewer widget on a real X display (GLX on llvmpipe): its start-up
// checks and sample count, the error record and the error screen, and the
// navigation scheme driven by synthesised mouse, wheel and key events.
// GLEW before Qt's OpenGL headers.
#include <GL/glew.h>

#include "GlApplication.h"

#include <Libraries/View/Styles/StyleResources.h>
#include <Libraries/ViewerLibrary/View/Basics/ExtendedQGLViewer.h>

#include <TestPatience.h>
#include <TestSupport.h>

#include <QGLViewer/manipulatedCameraFrame.h>
#include <QGLViewer/manipulatedFrame.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

// The viewer's modes by their short names, in a namespace of this file's own:
// the unit may be compiled in one batch with others that name a Camera too.
namespace extendedviewertest {

using namespace Libraries::ViewerLibrary::View::Basics;
using qglviewer::Quaternion;
using qglviewer::Vec;

namespace {

// Draws what the scene view draws without a scene: the error screen when one
// is recorded, else a plain grey.
class TestViewer : public ExtendedQGLViewer {
public:
    TestViewer()
    {
        // The viewer gets a plain pointer to a member of this class. The member is already
        // constructed when the constructor body runs, so its address can be handed over here.
        setManipulatedFrame(&frame);
        setTargetMode(Camera);
        setNavigationMode(Roll);
    }
    // Members are destroyed before the base class, so the viewer's pointer is cleared while the
    // frame still exists; otherwise the base destructor would run with a dangling pointer.
    ~TestViewer() override { setManipulatedFrame(nullptr); }

    using ExtendedQGLViewer::updateCursor;

    void draw() override
    {
        // Counted before the error branch, so SetUp's wait for a first frame also ends when the
        // start-up checks recorded an error, and the test can then report it.
        ++frames;
        if (hasError() || hasFatalError()) {
            drawErrorScreen();
            return;
        }
        // 0.2 * 255 = 51, the grey that the error screen test expects before any error is
        // reported.
        glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    qglviewer::ManipulatedFrame frame;
    int frames = 0;
};

class ExtendedQGLViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the application is created, since a GUI application cannot start without
        // a display. The skip returns from SetUp and the test body does not run; TearDown then
        // resets a pointer that is still null.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under xvfb-run)";
        viewergl::application();
        // Widgets need an existing application object, so this follows the call above.
        viewer = std::make_unique<TestViewer>();
        viewer->resize(240, 160);
        viewer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get(), lxtest::kPatienceMs));
        // An exposed window need not have painted yet. Waiting for a frame ensures that OpenGL is
        // initialised and draw() has run before a test reads GL state or navigates.
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->frames > 0; }, viewergl::kWaitMs));
    }
    void TearDown() override { viewer.reset(); }

    // Delivers the event synchronously, so its effects can be checked as soon as this returns.
    // `buttons` is the state after the event: a press includes its own button, a release leaves it
    // out.
    void send(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, at, viewer->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(viewer.get(), &event);
    }

    // A press, three moves and a release with `button` held throughout.
    void drag(Qt::MouseButton button, const QPoint& from, const QPoint& to,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, from, button, button, modifiers);
        // Multiplying before dividing makes the last move land exactly on `to`. From (60, 80) to
        // (150, 60) the moves go to (90, 73), (120, 67) and (150, 60), as QPoint rounds each
        // quotient. Moves name no button of their own, only the one held.
        for (int i = 1; i <= 3; ++i)
            send(QEvent::MouseMove, from + (to - from) * i / 3, Qt::NoButton, button, modifiers);
        send(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
    }

    // A modifier key as X delivers it: the state before the event, which Qt 5's
    // QKeyEvent::modifiers() toggles by the key's own modifier.
    void key(QEvent::Type type, Qt::Key code, Qt::KeyboardModifiers after)
    {
        // The modifier bit that belongs to the key itself; any other key gets none, and its event
        // then carries `after` unchanged.
        const Qt::KeyboardModifiers own = code == Qt::Key_Control ? Qt::ControlModifier
                                          : code == Qt::Key_Shift ? Qt::ShiftModifier
                                          : code == Qt::Key_Alt   ? Qt::AltModifier
                                                                  : Qt::NoModifier;
        // Pressing Ctrl with `after` = Ctrl stores no modifier, and modifiers() toggles that to
        // Ctrl. Releasing it with `after` = none stores Ctrl, which toggles back to none.
        QKeyEvent event(type, code, after ^ own);
        // A failed ASSERT returns from this helper only: the event is not sent, but the calling
        // test carries on.
        ASSERT_EQ(event.modifiers(), after);
        QApplication::sendEvent(viewer.get(), &event);
    }

    std::unique_ptr<TestViewer> viewer;
};

// Compares each component under both signs, since q and -q describe the same rotation, and returns
// the largest of the four smaller differences. (0, 0, 0, 1) against (0, 0, 0, -1) gives 0.
double distance(const Quaternion& a, const Quaternion& b)
{
    double d = 0.0;
    for (int i = 0; i < 4; ++i)
        d = std::max(d, std::min(std::abs(a[i] - b[i]), std::abs(a[i] + b[i])));
    return d;
}

} // namespace

TEST_F(ExtendedQGLViewerTest, StartUpChecksPassAndSampleCountFollowsAntiAliasing)
{
    EXPECT_TRUE(viewer->glewReady());
    EXPECT_FALSE(viewer->hasError()) << viewer->errorText().toStdString();
    EXPECT_FALSE(viewer->hasFatalError());
    EXPECT_FALSE(viewer->isIntelGpu());
    // The direct GL queries below need a current context, which a widget has by itself only while
    // it paints.
    viewer->makeCurrent();
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    GLint maximum = 0;
    // GL lists the supported sample counts in descending order, so asking for one value yields the
    // maximum.
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA32F, GL_SAMPLES, 1, &maximum);
    EXPECT_EQ(viewer->sampleCount(), 1);
    viewer->setAntiAliasingSamples(true);
    EXPECT_EQ(viewer->requestedSamples(), 8);
    // The request stays at 8 while the count in use is capped by the driver: a maximum of 4 gives
    // min(8, 4) = 4.
    EXPECT_EQ(viewer->sampleCount(), std::min(8, maximum));
    // Pins the number on the software renderer, where the comparison above alone would also accept
    // a wrongly reported maximum.
    if (renderer.find("llvmpipe") != std::string::npos) {
        EXPECT_EQ(viewer->sampleCount(), 4);
    }
    viewer->setAntiAliasingSamples(false);
    EXPECT_EQ(viewer->sampleCount(), 1);
    viewer->doneCurrent();
}

TEST_F(ExtendedQGLViewerTest, ErrorTextsEndInPunctuationAndFatalErrorsAreFinal)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Cannot compile", "Cannot compile."},   {"Done!", "Done!"},          {"Stopped.", "Stopped."},
        {"  padded text \n", "padded text."},    {"Really?", "Really?"},      {"list:", "list:"},
        {"(closed)", "(closed)"},                {"", ""},                    {"code 42", "code 42."},
    };
    QSignalSpy fatal(viewer.get(), &ExtendedQGLViewer::fatalError);
    // Nothing is cleared between the rows, so each non-fatal report must replace the one before.
    // Surrounding white space goes first, then a full stop is added unless punctuation ends the
    // text: "  padded text \n" becomes "padded text.".
    for (const auto& [given, shown] : cases) {
        viewer->reportError(given, false);
        EXPECT_TRUE(viewer->hasError());
        EXPECT_EQ(viewer->errorText().toStdString(), shown) << '"' << given << '"';
    }
    EXPECT_EQ(fatal.count(), 0);
    viewer->clearError();
    EXPECT_FALSE(viewer->hasError());
    viewer->reportError("No GLSL", true);
    // An ASSERT, because front() on an empty spy is undefined.
    ASSERT_EQ(fatal.count(), 1);
    // The signal carries the finished text, full stop included, not the text as it was given.
    EXPECT_EQ(fatal.front().front().toString(), "No GLSL.");
    // Once a fatal error is recorded, later reports of either kind neither replace its text nor
    // emit the signal again.
    viewer->reportError("Something else", false);
    viewer->reportError("Something else", true);
    EXPECT_EQ(viewer->errorText(), "No GLSL.");
    EXPECT_TRUE(viewer->hasFatalError());
    EXPECT_EQ(fatal.count(), 1);
}

TEST_F(ExtendedQGLViewerTest, ErrorScreenIsDarkRedWithTheTextInWhite)
{
    const QImage before = viewer->grabFramebuffer();
    EXPECT_EQ(QColor(before.pixel(5, 5)), QColor(51, 51, 51));
    viewer->reportError("Cannot create color texture multi sample image\nsecond line", false);
    // Grabbing renders the widget anew, so draw() now finds the recorded error and takes its error
    // branch.
    const QImage shot = viewer->grabFramebuffer();
    viewergl::saveRender(shot, "ExtendedQGLViewer_errorScreen.png");
    // Two opposite corners, both clear of the text, show that the background fills the whole
    // widget.
    EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(128, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 3, shot.height() - 3)), QColor(128, 0, 0));
    // Text ink from x = 90 on, in both lines' bands, nothing left of it.
    auto inkIn = [&](int x0, int x1, int y0, int y1) {
        // The background is (128, 0, 0), so a pixel with red and green both above 200 must belong
        // to the text; the faint edges of smoothed glyphs are left out.
        int ink = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ink += qRed(shot.pixel(x, y)) > 200 && qGreen(shot.pixel(x, y)) > 200;
        return ink;
    };
    // The bands are rows 26 to 42 and 43 to 58, as the upper bounds are exclusive. Starting at 88
    // leaves two columns of slack for glyph edges.
    EXPECT_GT(inkIn(88, shot.width(), 26, 43), 10);
    EXPECT_GT(inkIn(88, shot.width(), 43, 59), 10);
    EXPECT_EQ(inkIn(0, 86, 0, shot.height()), 0);
}

TEST_F(ExtendedQGLViewerTest, LeftDragRollsTheCameraAndCtrlRollsTheObjectInstead)
{
    // Both orientations are recorded, since each drag must turn one of them and leave the other
    // alone. Above 0.05 counts as a clear turn, below 1e-9 as none.
    const Quaternion camera = viewer->camera()->orientation();
    const Quaternion object = viewer->frame.orientation();
    drag(Qt::LeftButton, {60, 80}, {150, 60});
    EXPECT_GT(distance(viewer->camera()->orientation(), camera), 0.05);
    EXPECT_LT(distance(viewer->frame.orientation(), object), 1e-9);

    // The first drag has turned the camera, so the second needs a new baseline; the object has not
    // moved and keeps its old one.
    const Quaternion turned = viewer->camera()->orientation();
    // Ctrl arrives only in the mouse events' modifiers here, without a key event, so the press
    // itself must select the object.
    drag(Qt::LeftButton, {60, 80}, {150, 60}, Qt::ControlModifier);
    EXPECT_LT(distance(viewer->camera()->orientation(), turned), 1e-9);
    EXPECT_GT(distance(viewer->frame.orientation(), object), 0.05);
}

TEST_F(ExtendedQGLViewerTest, RightDragMovesWheelAndMiddleDragZoom)
{
    const Vec start = viewer->camera()->position();
    const Quaternion orientation = viewer->camera()->orientation();
    // The right button moves although the mode set is Roll: the press overrides the mode for the
    // length of the drag.
    drag(Qt::RightButton, {100, 80}, {160, 80});
    const Vec moved = viewer->camera()->position();
    EXPECT_GT((moved - start).norm(), 1e-3);
    EXPECT_LT(distance(viewer->camera()->orientation(), orientation), 1e-9);
    // Moved in the screen plane: no step along the view direction.
    EXPECT_NEAR((moved - start) * viewer->camera()->viewDirection(), 0.0, 1e-6);
    EXPECT_EQ(viewer->effectiveNavigationMode(), Roll);   // the override ended with the release

    // An angle delta of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(QPointF(120, 80), QPointF(viewer->mapToGlobal(QPoint(120, 80))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer.get(), &wheel);
    const Vec zoomed = viewer->camera()->position();
    // Vec * Vec is the dot product, so this measures the step along the view direction. The
    // absolute value accepts zooming either way.
    EXPECT_GT(std::abs((zoomed - moved) * viewer->camera()->viewDirection()), 1e-3);

    drag(Qt::MiddleButton, {120, 60}, {120, 120});
    const Vec middle = viewer->camera()->position();
    EXPECT_GT(std::abs((middle - zoomed) * viewer->camera()->viewDirection()), 1e-3);
    // Compared with the orientation from the start of the test, so it covers the wheel and the
    // middle drag together.
    EXPECT_LT(distance(viewer->camera()->orientation(), orientation), 1e-9);
}

TEST_F(ExtendedQGLViewerTest, ShiftTurnsInTheScreenPlaneAndSelectModeMovesNothing)
{
    const Vec direction = viewer->camera()->viewDirection();
    const Quaternion camera = viewer->camera()->orientation();
    drag(Qt::LeftButton, {200, 80}, {120, 20}, Qt::ShiftModifier);
    EXPECT_GT(distance(viewer->camera()->orientation(), camera), 0.05);
    // A rotation about the viewing axis keeps the view direction.
    EXPECT_LT((viewer->camera()->viewDirection() - direction).norm(), 1e-6);

    viewer->setNavigationMode(Select);
    // The Shift drag has turned the camera, so the Select check takes its baselines afresh.
    const Quaternion selected = viewer->camera()->orientation();
    const Vec position = viewer->camera()->position();
    drag(Qt::LeftButton, {60, 80}, {150, 60});
    EXPECT_LT(distance(viewer->camera()->orientation(), selected), 1e-9);
    EXPECT_LT((viewer->camera()->position() - position).norm(), 1e-9);
}

TEST_F(ExtendedQGLViewerTest, ModifiersOverrideTheModesUntilTheButtonIsReleased)
{
    QSignalSpy targets(viewer.get(), &ExtendedQGLViewer::targetModeChanged);
    QSignalSpy modes(viewer.get(), &ExtendedQGLViewer::navigationModeChanged);
    key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(viewer->effectiveTargetMode(), Object);
    // The key press alone changes the effective target, before any mouse button is down. ASSERT
    // protects the back() call that follows.
    ASSERT_EQ(targets.count(), 1);
    EXPECT_EQ(targets.back().front().value<TargetModeType>(), Object);
    send(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    // Releasing Ctrl during the drag keeps the target.
    key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(viewer->effectiveTargetMode(), Object);
    send(QEvent::MouseButtonRelease, {60, 50}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(viewer->effectiveTargetMode(), Camera);
    // One signal for Ctrl going down and one for the button release; letting go of Ctrl during the
    // drag adds none.
    EXPECT_EQ(targets.count(), 2);

    key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(viewer->effectiveNavigationMode(), Turn);
    // With no button held, releasing the key ends the override at once, unlike during a drag.
    key(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(viewer->effectiveNavigationMode(), Roll);
    // Shift down and Shift up. The earlier Ctrl press and click changed the target but not the
    // navigation mode, so they add nothing here.
    EXPECT_EQ(modes.count(), 2);

    // Alt with the right button: the plain-press path leaves the right button
    // unbound and selects.
    send(QEvent::MouseButtonPress, {50, 50}, Qt::RightButton, Qt::RightButton, Qt::AltModifier);
    EXPECT_EQ(viewer->effectiveNavigationMode(), Select);
    EXPECT_EQ(viewer->mouseAction(Qt::Key(0), Qt::NoModifier, Qt::RightButton), QGLViewer::NO_MOUSE_ACTION);
    // The release reports no modifiers, and the mode returns to Roll because the button is up.
    send(QEvent::MouseButtonRelease, {50, 50}, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(viewer->effectiveNavigationMode(), Roll);

    // Ctrl does not swap targets while selecting.
    viewer->setNavigationMode(Select);
    key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(viewer->effectiveTargetMode(), Camera);
    key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
}

TEST_F(ExtendedQGLViewerTest, CursorFollowsModeAndTarget)
{
    // The expected images are read through the ':/' resource path, so the resources are registered
    // before the first lookup.
    Libraries::View::initCursorResources();
    // QImage's comparison depends on the pixel format, so the expected image and the cursor's are
    // both converted to ARGB32.
    auto image = [](const char* name) {
        return QImage(QString(":/Libraries/View/Images/Cursors/%1.png").arg(name))
            .convertToFormat(QImage::Format_ARGB32);
    };
    struct Case {
        NavigationModeType navigation;
        TargetModeType target;
        const char* cursor;   // null: the arrow
    };
    // With NoTarget, Roll shows the point-light cursor, and SetCenter looks the same for the
    // camera and the object.
    const Case cases[] = {
        {Roll, Camera, "RollCursor"},         {Roll, Object, "RollObjectCursor"},
        {Roll, PointLight, "RollPointLightCursor"}, {Roll, NoTarget, "RollPointLightCursor"},
        {Turn, Camera, "TurnCursor"},         {Turn, Object, "TurnObjectCursor"},
        {Turn, PointLight, "TurnPointLightCursor"}, {Move, Camera, "MoveCursor"},
        {Move, Object, "MoveObjectCursor"},   {Move, PointLight, "MovePointLightCursor"},
        {SetCenter, Camera, "SetCenterCursor"}, {SetCenter, Object, "SetCenterCursor"},
        {Zoom, PointLight, "ZoomCursor"},     {Select, Camera, nullptr},
        {NoNavigation, Object, nullptr},
    };
    for (const Case& c : cases) {
        viewer->setNavigationMode(c.navigation);
        viewer->setTargetMode(c.target);
        const QCursor cursor = viewer->cursor();
        if (!c.cursor) {
            EXPECT_EQ(cursor.shape(), Qt::ArrowCursor) << c.navigation << "/" << c.target;
            continue;
        }
        // Stops here if the shape is wrong, since the pixmap and hot spot below mean something
        // only for a bitmap cursor.
        ASSERT_EQ(cursor.shape(), Qt::BitmapCursor) << c.cursor;
        EXPECT_EQ(cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32), image(c.cursor)) << c.cursor;
        // The set-centre cursor points with a spot of its own, (5, 26); the other bitmaps use (16,
        // 16).
        const QPoint hotSpot = std::strcmp(c.cursor, "SetCenterCursor") == 0 ? QPoint(5, 26) : QPoint(16, 16);
        EXPECT_EQ(cursor.hotSpot(), hotSpot) << c.cursor;
    }
    viewer->setBusy(true);
    EXPECT_EQ(viewer->cursor().shape(), Qt::WaitCursor);
    // A mode change while busy must not replace the wait cursor, yet it must be remembered for
    // when the busy state ends.
    viewer->setNavigationMode(Move);
    EXPECT_EQ(viewer->cursor().shape(), Qt::WaitCursor);
    viewer->setBusy(false);
    // The last row of the table left the target at Object, so Move now shows the object's variant.
    EXPECT_EQ(viewer->cursor().pixmap().toImage().convertToFormat(QImage::Format_ARGB32), image("MoveObjectCursor"));
}

TEST_F(ExtendedQGLViewerTest, ResetViewLooksFromTheFrontAtTheOrigin)
{
    // Turns the camera and shifts the frame first, so that resetView() has something to undo; on a
    // fresh viewer the checks could pass without it doing anything.
    drag(Qt::LeftButton, {60, 80}, {150, 60});
    viewer->frame.setPosition(Vec(1.0, 2.0, 3.0));
    viewer->resetView();
    // A default Quaternion is the identity, and an unrotated camera looks along negative z.
    EXPECT_LT(distance(viewer->camera()->orientation(), Quaternion()), 1e-9);
    EXPECT_LT((viewer->camera()->viewDirection() - Vec(0.0, 0.0, -1.0)).norm(), 1e-9);
    EXPECT_LT(viewer->frame.position().norm(), 1e-12);
}

} // namespace extendedviewertest
