// The navigation and edit views on a real X display (GLX on llvmpipe) with
// the editing view model: two cubes and a booth floor, picked with
// synthesised mouse events (selection, set centre), moved with the scene
// frame, the point light on the point-light frame's y axis, and material
// drags made of the drag events a material list sends.
#include <GL/glew.h>

#include "../../../Source/SDK/LxMviewLib/gl/SceneFixtures.h"
#include "GlApplication.h"

#include <Libraries/Materials/Descriptor/MaterialOrigin.h>
#include <Libraries/Materials/MaterialListViews/MaterialListMimeData.h>
#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneRequest.h>
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>
#include <Libraries/ViewerLibrary/View/Basics/ScrollableNavigationBar.h>
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingEditView.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingEditViewModel.h>

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ColorMetaData.h>

#include <QGLViewer/manipulatedFrame.h>

#include <TestPatience.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace Libraries::ViewerLibrary::View::Rendering;
using Libraries::Materials::Descriptor::MaterialDescriptorList;
using Libraries::Materials::Descriptor::MaterialDescriptorPtr;
using Libraries::Materials::Descriptor::SingleMaterialDescriptor;
using Libraries::Materials::MaterialListViews::MaterialListMimeData;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
using Libraries::ViewerLibrary::Control::Data::SceneRequest;
using Libraries::ViewerLibrary::ViewModel::Basics::ToneMappingSettings;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingEditViewModel;
using Libraries::ViewerLibrary::ViewModel::Rendering::SceneRenderingSettings;
namespace mview = LUMERIX::mview;
namespace Basics = Libraries::ViewerLibrary::View::Basics;
using SceneObjectPtr = std::shared_ptr<mview::SceneObject>;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Each call wraps the given material in a new descriptor but shares the material itself, so the
// tests recognise an assignment by comparing material pointers (b->material with paint), not
// descriptors.
MaterialDescriptorPtr materialDescriptor(const std::shared_ptr<mview::Material>& material, const wchar_t* name)
{
    // As a scene file's materials are described.
    auto descriptor = std::make_shared<SingleMaterialDescriptor>();
    descriptor->setOrigin(std::make_shared<Libraries::Materials::Descriptor::SceneFileOrigin>());
    descriptor->setDisplayName(name);
    descriptor->setMaterial(material);
    return descriptor;
}

// A cube of edge 2 around the origin, placed at `position`.
std::shared_ptr<mview::TriangleMeshObject> cube(const base::Vector3f& position,
                                               const std::shared_ptr<mview::Material>& material, const wchar_t* name)
{
    // The mesh keeps its own coordinates from -1 to 1 and the place comes from setPosition alone,
    // so getPosition is the cube's centre. A cube at (2, 0, 0) spans x from 1 to 3 and has its
    // front face at z = 1, which is where the tests aim their clicks.
    auto object = scenetest::meshObject(scenetest::boxMesh(base::Vector3f(-1, -1, -1), base::Vector3f(1, 1, 1)),
                                        material, name);
    object->setPosition(position);
    return object;
}

// The tolerance is absolute and applies to each component by itself. A failed component does not
// stop the loop, so a wrong vector is reported with all its wrong components.
void expectNear(const base::Vector3f& actual, const base::Vector3f& expected, float tolerance = 1e-4f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Fixture that shows an edit view with a loaded scene before the test body runs. The control is
// passed by raw pointer to the view model and the view model to the view, so the fixture owns all
// three and decides when they go. The tests drive the view with events and frame changes and read
// the result back from the scene objects, the selection and the view model.
class SceneRenderingEditViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves all members null. GoogleTest still calls TearDown after a skipped
        // SetUp, which is why TearDown begins by testing the view.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (scripts/test.sh runs the tests under xvfb-run)";
        viewergl::application();
        QStandardPaths::setTestModeEnabled(true);
        // Organisation and application name together choose the default QSettings store, so both
        // are set before the view model and the view are built.
        QCoreApplication::setOrganizationName("LumerixTests");
        // A settings file of the test's own: ctest runs the tests of the
        // suite in parallel processes.
        QCoreApplication::setApplicationName(QString("SceneRenderingEditViewTest.") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        control = std::make_unique<Libraries::ViewerLibrary::Control::ScenesControl>();
        SceneRenderingSettings settings;
        settings.settingsGroup = "SceneRenderingEditViewTest";
        settings.sceneFileExtension = L".mvs";
        viewModel = std::make_unique<SceneRenderingEditViewModel>(control.get(), settings);
        ToneMappingSettings record;
        record.gamma = 2.2f;
        viewModel->setToneMappingSettings(record);
        view = std::make_unique<SceneRenderingEditView>(viewModel.get());
        // Object and Select are the modes a test starts in. The selection test relies on them
        // without setting them again; the drag and pivot tests switch the mode themselves.
        view->setTargetMode(Basics::Object);
        view->setNavigationMode(Basics::Select);
        view->resize(320, 240);
        view->show();
        // The OpenGL context exists only once the widget has been shown, so the exposure is
        // awaited before glewReady is checked and before a scene is loaded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), lxtest::kPatienceMs));
        ASSERT_TRUE(view->glewReady());
        // A failed ASSERT inside load returns from load only, but it marks the test as fatally
        // failed, and GoogleTest then skips the test body and goes on to TearDown.
        load();
    }

    // The order matters: preparations finish, their thread stops, GL objects are released in the
    // view's current context, the scene data and view model go while that context is still
    // current, then the view with its context, and the control last.
    void TearDown() override
    {
        if (!view)
            return;
        waitForPreparations();
        // A running preparation holds the view's context on its own thread. The thread is
        // therefore idle and stopped before makeCurrent takes the context here.
        EXPECT_TRUE(view->preparationThread().stop());
        view->makeCurrent();
        // The members a, b and floor keep their objects alive until the fixture itself is
        // destroyed, after the context has gone. The release is therefore an explicit call here
        // and not left to the destructors.
        if (viewModel->scene())
            viewModel->scene()->releaseGL();
        sceneData.reset();
        viewModel.reset();
        view->doneCurrent();
        view.reset();
        control.reset();
    }

    // Cube a at (-2, 0, 0) in "Paint", cube b at (2, 0, 0) in "Grey", and a
    // booth floor from (-5, -2, -2) to (5, -1.5, 2) under them.
    void load()
    {
        paint = scenetest::diffuse(0.8f, 0.2f, 0.1f);
        paint->setName(L"Paint");
        grey = scenetest::diffuse(0.5f, 0.5f, 0.5f);
        grey->setName(L"Grey");
        auto floorMaterial = scenetest::diffuse(0.3f, 0.3f, 0.3f);
        floorMaterial->setName(L"Floor");
        auto booth = std::make_shared<Libraries::ViewerLibrary::Control::Environments::EnvironmentObjectDescriptor>();
        booth->name = L"Floor";
        booth->sceneObject = scenetest::meshObject(
            scenetest::boxMesh(base::Vector3f(-5, -2, -2), base::Vector3f(5, -1.5f, 2)), floorMaterial, L"Floor");
        booth->materialDescriptor = materialDescriptor(floorMaterial, L"Floor");
        // Kept so that tests can check that moving the scene frame leaves the booth where it is.
        floor = booth->sceneObject;
        // The booth enters as an environment object and never joins the object list passed to
        // onSceneDataLoadedUI below. That is what makes it visible to a pick yet neither
        // selectable nor moved with the scene frame.
        viewModel->onEnvironmentObjectsLoadedUI(
            std::make_shared<Libraries::ViewerLibrary::Control::Environments::EnvironmentObjectDescriptorList>(1,
                                                                                                              booth));

        auto scene = std::make_shared<mview::Scene>();
        scene->setEnvironmentMap(scenetest::constantEnvironment(64, 32, 0.25f), L"constant.exr");
        scene->setEnvironmentLightColorSpec(scenetest::colorSpace("sRGB,E"));
        auto objects = std::make_shared<SceneObjectDescriptorList>();
        // The order of this loop fixes the order of the descriptor list, and with it which cube is
        // a and which is b. The drag test also expects manipulableObjects to return them in this
        // order.
        for (const auto& object : {cube(base::Vector3f(-2, 0, 0), paint, L"a"), cube(base::Vector3f(2, 0, 0), grey, L"b")}) {
            scenetest::add(*scene, object);
            auto descriptor = std::make_shared<SceneObjectDescriptor>();
            descriptor->name = object->getName();
            descriptor->sceneObject = object;
            objects->push_back(descriptor);
        }
        a = objects->at(0)->sceneObject;
        b = objects->at(1)->sceneObject;
        // These descriptors wrap the very materials the cubes use, so the scene and the material
        // list agree on what Paint and Grey are.
        auto materials = std::make_shared<MaterialDescriptorList>();
        materials->push_back(materialDescriptor(paint, L"Paint"));
        materials->push_back(materialDescriptor(grey, L"Grey"));
        sceneData = std::make_shared<Libraries::Scenes::Descriptor::SceneDataDescriptor>();
        sceneData->scene = scene;
        viewModel->onSceneDataLoadedUI(sceneData, objects, materials);
        // Comparing the pointers shows that the view model took over this scene object itself,
        // which the tests rely on when they reach the scene through the view model.
        ASSERT_EQ(viewModel->scene(), scene.get());
        waitForPreparations();
        ASSERT_FALSE(view->hasError()) << view->errorText().toStdString();
    }

    // Waits for three things: no preparation running, none queued behind it, and the scene
    // unlocked. The wait runs the event loop, which delivers the completion queued for the GUI
    // thread; a plain sleep would never see it. A timeout is a fatal failure that leaves this
    // helper, not the calling test.
    void waitForPreparations()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !view->isPreparing() && !view->preparationPending() && !viewModel->isSceneLocked(); },
            viewergl::kWaitMs));
    }

    // Where a world point appears in the view (widget coordinates).
    QPoint pixelOf(const base::Vector3f& point) const
    {
        // The camera's matrices as they are now, not as last drawn.
        view->camera()->computeModelViewMatrix();
        view->camera()->computeProjectionMatrix();
        // The projected point counts device pixels while mouse and drag events take widget
        // coordinates, hence the division below. At a ratio of 2 a projected x of 301 becomes
        // 150.5 and rounds to 151.
        const qglviewer::Vec p = view->camera()->projectedCoordinatesOf(qglviewer::Vec(point[0], point[1], point[2]));
        const double ratio = view->devicePixelRatioF();
        return QPoint(int(std::lround(p.x / ratio)), int(std::lround(p.y / ratio)));
    }

    // A set of pointers, so comparisons do not depend on the order in which objects were selected.
    std::set<SceneObjectPtr> selection() const { return viewModel->scene()->selection(); }

    void click(const QPoint& position, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(view.get(), Qt::LeftButton, modifiers, position);
    }

    // Where TearDown has not reset these, they are destroyed in reverse order of declaration: the
    // view first, then the view model, then the control they build on.
    std::unique_ptr<Libraries::ViewerLibrary::Control::ScenesControl> control;
    std::unique_ptr<SceneRenderingEditViewModel> viewModel;
    std::unique_ptr<SceneRenderingEditView> view;
    Libraries::Scenes::Descriptor::SceneDataDescriptorPtr sceneData;
    std::shared_ptr<mview::Material> paint, grey;
    SceneObjectPtr a, b, floor;
};

} // namespace

TEST_F(SceneRenderingEditViewTest, SelectClicksPickListedObjectsOnly)
{
    // The centre of the cube's front face: the cube is at x = -2 and its front lies at z = 1.
    const QPoint onA = pixelOf(base::Vector3f(-2, 0, 1));
    const QPoint onB = pixelOf(base::Vector3f(2, 0, 1));
    // A point on the floor's upper side, y = -1.5. It lies in the gap between the cubes, which is
    // open from x = -1 to 1, and in front of their faces at z = 1, but still within the floor's
    // edge at z = 2.
    const QPoint onFloor = pixelOf(base::Vector3f(0, -1.5f, 1.8f));
    const QPoint empty(3, 3);
    // A click outside the widget would hit nothing and make the steps meaningless, so the test
    // stops here if the camera does not show all three points.
    ASSERT_TRUE(view->rect().contains(onA) && view->rect().contains(onB) && view->rect().contains(onFloor));

    // The steps build on one another: each expected set follows from the selection the step before
    // it left, so they cannot be reordered freely. The selection runs {a}, {b}, {a, b}, {a}, {a},
    // {}, {b}, {}. The second click on b is there so that the click on the floor has something to
    // clear.
    const struct {
        const char* step;
        QPoint position;
        Qt::KeyboardModifiers modifiers;
        std::set<SceneObjectPtr> selected;
    } steps[] = {
        {"click a", onA, Qt::NoModifier, {a}},
        {"click b selects it alone", onB, Qt::NoModifier, {b}},
        {"ctrl-click a adds it", onA, Qt::ControlModifier, {a, b}},
        {"ctrl-click b removes it", onB, Qt::ControlModifier, {a}},
        {"ctrl-click on empty space keeps", empty, Qt::ControlModifier, {a}},
        {"click on empty space clears", empty, Qt::NoModifier, {}},
        {"click b again", onB, Qt::NoModifier, {b}},
        // The booth floor is hit but not listed: it counts as empty space.
        {"click on the booth floor clears", onFloor, Qt::NoModifier, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        click(s.position, s.modifiers);
        EXPECT_EQ(selection(), s.selected);
    }
    // Picking leaves the mode alone, unlike SetCenter, which falls back to Roll after a hit.
    EXPECT_EQ(view->navigationMode(), Basics::Select);

    // While the scene is locked a click picks nothing.
    viewModel->setSceneLocked(true);
    // The last step left the selection empty, so a pick that got through the lock would show up as
    // {a}.
    click(onA);
    viewModel->setSceneLocked(false);
    EXPECT_TRUE(selection().empty());
}

TEST_F(SceneRenderingEditViewTest, SetCenterOnAHitMovesThePivotAndReturnsToRoll)
{
    view->setNavigationMode(Basics::SetCenter);
    const qglviewer::Vec pivot = view->camera()->pivotPoint();
    // A miss must change nothing: the mode stays SetCenter, so the user can try again, and the
    // pivot keeps its place.
    click(QPoint(3, 3));
    EXPECT_EQ(view->navigationMode(), Basics::SetCenter);
    EXPECT_EQ(view->camera()->pivotPoint(), pivot);

    click(pixelOf(base::Vector3f(2, 0, 1)));
    EXPECT_EQ(view->navigationMode(), Basics::Roll);
    // The hit lies on the front face of cube b.
    const qglviewer::Vec hit = view->camera()->pivotPoint();
    // Depth is checked tightly and x and y loosely. Rounding the click to a whole pixel shifts the
    // hit along the face, but the face is flat at z = 1, so z does not change with it.
    EXPECT_NEAR(hit.z, 1.0, 1e-3);
    EXPECT_NEAR(hit.x, 2.0, 0.1);
    EXPECT_NEAR(hit.y, 0.0, 0.1);
    // The click that set the pivot landed on b and must not have selected it as well.
    EXPECT_TRUE(selection().empty());
}

TEST_F(SceneRenderingEditViewTest, DraggingTheSceneFrameMovesEveryListedObjectButNotTheBooth)
{
    EXPECT_EQ(view->manipulableObjects(), (std::vector<SceneObjectPtr>{a, b}));
    // Nothing selected: the frame sits at the mean of the cubes' centres.
    expectNear(view->sceneFrameTranslation(), base::Vector3f(0, 0, 0));
    // Loading must leave the scene unmodified, or the check after the drag would prove nothing.
    ASSERT_FALSE(viewModel->isSceneModified());
    view->setNavigationMode(Basics::Move);
    const base::Vector3f aBefore = a->getPosition(), bBefore = b->getPosition(), floorBefore = floor->getPosition();
    // The origin projects into the gap between the cubes, so the drag starts on neither of them:
    // Move acts on the frame, not on what lies under the pointer.
    const QPoint from = pixelOf(base::Vector3f(0, 0, 0));
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 4; ++step) {
        // A Qt move event names no button as its cause but carries the held ones in its button
        // mask, which is what makes it part of a drag. The offsets count from the press point and
        // end at (40, 20), where the button is released.
        QMouseEvent move(QEvent::MouseMove, from + QPoint(10 * step, 5 * step), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 20));

    const base::Vector3f moved = a->getPosition() - aBefore;
    // Guards the comparisons below: if the drag did nothing, all the moves would be zero and would
    // agree with one another.
    EXPECT_GT(moved.length(), 0.1f);
    // Rigidly, by the frame's own move.
    expectNear(b->getPosition() - bBefore, moved);
    expectNear(view->sceneFrameTranslation(), moved);
    // To the right and down on the screen.
    EXPECT_GT(moved[0], 0.0f);
    // Widget y grows downwards and world y upwards, so dragging 20 pixels down gives a negative y.
    EXPECT_LT(moved[1], 0.0f);
    expectNear(floor->getPosition(), floorBefore);
    EXPECT_TRUE(viewModel->isSceneModified());
    EXPECT_EQ(view->manipulatedFrame(), view->sceneFrame());
}

TEST_F(SceneRenderingEditViewTest, TurningTheSceneFrameTurnsTheObjectsAboutItsOrigin)
{
    // A quarter turn about z: (x, y) becomes (-y, x).
    view->sceneFrame()->setOrientation(qglviewer::Quaternion(qglviewer::Vec(0, 0, 1), kPi / 2));
    // With nothing selected the frame's origin is the mean of the two centres, (0, 0, 0). Cube a
    // at (-2, 0, 0) therefore goes to (0, -2, 0) and cube b at (2, 0, 0) to (0, 2, 0).
    expectNear(a->getPosition(), base::Vector3f(0, -2, 0));
    expectNear(b->getPosition(), base::Vector3f(0, 2, 0));
    // The cubes turn themselves as well as circling the origin. The expected matrix is written row
    // by row: its first row (0, -1, 0) gives -y and its second (1, 0, 0) gives x.
    const base::Matrix33f turned = a->getRotation();
    const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(turned[std::size_t(i)], expected[i], 1e-5f) << i;
    expectNear(floor->getPosition(), base::Vector3f(0, 0, 0));

    // Selecting a moves the frame to a's centre without moving anything.
    viewModel->setObjectSelected(a, true, true);
    expectNear(view->sceneFrameTranslation(), base::Vector3f(0, -2, 0));
    // The matrix is stored column by column as in OpenGL, so elements 12 to 14 hold the
    // translation and element 13 is its y.
    const GLdouble* m = view->sceneFrame()->matrix();
    EXPECT_NEAR(m[13], -2.0, 1e-5);
    // A change of selection moves the frame's origin without counting as a drag, so both cubes
    // keep the places the quarter turn gave them.
    expectNear(a->getPosition(), base::Vector3f(0, -2, 0));
    expectNear(b->getPosition(), base::Vector3f(0, 2, 0));
    // Now only a follows the frame.
    view->sceneFrame()->setPosition(qglviewer::Vec(1, -2, 0));
    // The frame went from (0, -2, 0) to (1, -2, 0), and a takes that step of 1 in x.
    expectNear(a->getPosition(), base::Vector3f(1, -2, 0));
    expectNear(b->getPosition(), base::Vector3f(0, 2, 0));
}

TEST_F(SceneRenderingEditViewTest, PointLightSitsOnTheFrameYAxisAndFollowsALargerScene)
{
    // If light 0 is missing or not a point light the result is NaN, which fails any EXPECT_NEAR,
    // so the test reports a failure instead of dereferencing a null pointer.
    auto lightPosition = [&] {
        auto light = std::dynamic_pointer_cast<mview::AbstractPointLight>(viewModel->scene()->getLight(0));
        return light ? light->position : base::Vector3f(NAN, NAN, NAN);
    };
    // The scene box: the floor's minimum corner and the cubes' and floor's
    // maximum, (-5, -2, -2) and (5, 1, 2); the minimum is the longer.
    const float distance = 1.5f * std::sqrt(25.0f + 4.0f + 4.0f);
    // The two corners are sqrt(33) = 5.74 and sqrt(30) = 5.48 away from the origin. The longer one
    // counts, which gives a distance of about 1.5 * 5.74 = 8.62.
    EXPECT_NEAR(view->pointLightDistance(), distance, 1e-4f);
    expectNear(lightPosition(), base::Vector3f(0, distance, 0));

    // Turning the point-light frame a quarter turn about z takes the light to -x.
    view->pointLightFrame()->setOrientation(qglviewer::Quaternion(qglviewer::Vec(0, 0, 1), kPi / 2));
    expectNear(lightPosition(), base::Vector3f(-distance, 0, 0));
    // Back to no rotation, so that the check with the larger scene can expect the light on +y
    // again.
    view->pointLightFrame()->setOrientation(qglviewer::Quaternion());

    // A box of edge 20 around the origin: the scene radius becomes its corner's.
    auto big = std::make_shared<SceneObjectDescriptor>();
    big->name = L"big";
    big->sceneObject = scenetest::meshObject(
        scenetest::boxMesh(base::Vector3f(-10, -10, -10), base::Vector3f(10, 10, 10)), grey, L"big");
    QSignalSpy added(viewModel.get(), &SceneRenderingEditViewModel::objectsAdded);
    viewModel->onObjectsLoadedUI(std::make_shared<SceneObjectDescriptorList>(1, big), false, true,
                                 std::make_shared<SceneRequest>(SceneRequest::LoadObjectFiles));
    ASSERT_EQ(added.count(), 1);
    // The new corner (10, 10, 10) is sqrt(300) = 17.32 away from the origin, so the light moves
    // out to about 25.98.
    const float larger = 1.5f * std::sqrt(300.0f);
    // Checked before waiting for the preparation: the light follows as soon as the objects are
    // added, not when they have been prepared.
    EXPECT_NEAR(view->pointLightDistance(), larger, 1e-3f);
    expectNear(lightPosition(), base::Vector3f(0, larger, 0), 1e-3f);
    waitForPreparations();
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
}

TEST_F(SceneRenderingEditViewTest, OneMaterialDroppedOnACubeIsAssignedToIt)
{
    MaterialListMimeData data(nullptr);
    // The descriptor is new but carries the material cube a already uses, so after the drop both
    // cubes must point to the same material.
    data.append(Libraries::Materials::MaterialLists::MaterialListEntry(materialDescriptor(paint, L"Paint")), 0);
    const QPoint onB = pixelOf(base::Vector3f(2, 0, 1));
    QSignalSpy added(viewModel.get(), &SceneRenderingEditViewModel::materialsAdded);
    QSignalSpy aborted(view.get(), &SceneRenderingEditView::dropAborted);

    // Entering over empty space is still accepted, since at this stage the kind and number of the
    // dragged items decide. Whether there is a target is answered by the move events.
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_TRUE(view->isDragging());

    // Empty space: no target, not accepted.
    QDragMoveEvent overNothing(QPoint(3, 3), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &overNothing);
    EXPECT_FALSE(overNothing.isAccepted());
    EXPECT_EQ(view->dropTarget(), nullptr);

    // Over cube b: it is the target, shown as the selection.
    QDragMoveEvent overB(onB, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &overB);
    EXPECT_TRUE(overB.isAccepted());
    EXPECT_EQ(view->dropTarget(), b);
    EXPECT_EQ(selection(), std::set<SceneObjectPtr>{b});

    QDropEvent drop(onB, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(view->isDragging());
    // The selection served as the highlight of the drop target and goes with the end of the drag,
    // before the material is assigned.
    EXPECT_TRUE(selection().empty());
    // Queued: nothing assigned while the drop event runs.
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(b->material, grey);
    // The wait runs the event loop, in which the queued assignment takes place. The extra
    // processEvents below gives a second, unwanted assignment the chance to show in the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.count() > 0; }, viewergl::kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(added.at(0).at(1).toBool());
    EXPECT_EQ(b->material, paint);
    EXPECT_EQ(a->material, paint);
    // A completed drop must not be reported as an aborted one.
    EXPECT_EQ(aborted.count(), 0);
    waitForPreparations();
}

TEST_F(SceneRenderingEditViewTest, TwoMaterialsAreRefusedAtDragEnter)
{
    MaterialListMimeData data(nullptr);
    data.append(Libraries::Materials::MaterialLists::MaterialListEntry(materialDescriptor(paint, L"Paint")), 0);
    data.append(Libraries::Materials::MaterialLists::MaterialListEntry(materialDescriptor(grey, L"Grey")), 1);
    // The refusal must not depend on the button. The pointer is over cube b, a valid target, so
    // the two materials are what causes it.
    for (const Qt::MouseButtons buttons : {Qt::MouseButtons(Qt::LeftButton), Qt::MouseButtons(Qt::RightButton)}) {
        SCOPED_TRACE(int(buttons));
        QDragEnterEvent enter(pixelOf(base::Vector3f(2, 0, 1)), Qt::CopyAction, &data, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
    // Data of another kind is refused too.
    QMimeData text;
    // The text matches a material's name on purpose: what counts is the type of the data, not its
    // content.
    text.setText("Paint");
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(SceneRenderingEditViewTest, EnterAndMoveWithTheRightButtonOpenNoMenu)
{
    MaterialListMimeData data(nullptr);
    data.append(Libraries::Materials::MaterialLists::MaterialListEntry(materialDescriptor(paint, L"Paint")), 0);
    // A menu opened by enter or move would wait for the user: close it and
    // count it.
    int menus = 0;
    // If a handler opened a menu and blocked in its event loop, the timer would still fire there
    // and close it, so the test would fail on the count and not hang.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            ++menus;
            popup->close();
        }
    });
    closer.start();
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &data, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(pixelOf(base::Vector3f(-2, 0, 1)), Qt::CopyAction, &data, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(view->dropTarget(), a);
    // Several timer intervals, so that a menu opened without blocking is noticed too.
    QTest::qWait(50);
    EXPECT_EQ(menus, 0);
    // Ends the drag, so that the view is not torn down in the middle of one.
    QDragLeaveEvent leave;
    QApplication::sendEvent(view.get(), &leave);
}

TEST_F(SceneRenderingEditViewTest, LeavingEmitsDropAbortedOnceAfterTheLeave)
{
    MaterialListMimeData data(nullptr);
    data.append(Libraries::Materials::MaterialLists::MaterialListEntry(materialDescriptor(paint, L"Paint")), 0);
    QSignalSpy aborted(view.get(), &SceneRenderingEditView::dropAborted);
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    QDragMoveEvent overA(pixelOf(base::Vector3f(-2, 0, 1)), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &overA);
    // Makes sure there is a highlighted target, without which the checks after the leave would
    // pass trivially.
    ASSERT_EQ(selection(), std::set<SceneObjectPtr>{a});

    QDragLeaveEvent leave;
    QApplication::sendEvent(view.get(), &leave);
    // The drag state is cleared within the leave event itself, while the signal comes later
    // through the event loop. No events have run in between, so the wait below cannot miss it.
    EXPECT_EQ(aborted.count(), 0);
    EXPECT_FALSE(view->isDragging());
    EXPECT_EQ(view->dropTarget(), nullptr);
    EXPECT_TRUE(selection().empty());
    ASSERT_TRUE(aborted.wait(viewergl::kWaitMs));
    // Leaves time for a second emission, which the exact count would then reveal.
    QTest::qWait(20);
    EXPECT_EQ(aborted.count(), 1);
    EXPECT_EQ(a->material, paint);
    EXPECT_EQ(b->material, grey);
}

TEST_F(SceneRenderingEditViewTest, SharedSceneObjectsTravelAsPSceneObject)
{
    // The lookup by name comes before qMetaTypeId, which can register the type on first use and
    // would hide a missing registration. An unregistered name yields UnknownType.
    const int id = QMetaType::type("PSceneObject");
    ASSERT_NE(id, int(QMetaType::UnknownType));
    EXPECT_EQ(id, qMetaTypeId<SceneObjectPtr>());
    // The qualified name must lead to the same id, so that signals declared with either spelling
    // carry the same type.
    EXPECT_EQ(QMetaType::type("LUMERIX::mview::PSceneObject"), id);
    EXPECT_NE(QMetaType::type("Libraries::Materials::Descriptor::MaterialDescriptorPtr"), int(QMetaType::UnknownType));
    QVariant carried = QVariant::fromValue(a);
    EXPECT_EQ(carried.value<SceneObjectPtr>(), a);
}

TEST_F(SceneRenderingEditViewTest, TheNavigationBarKeepsTheArrowCursor)
{
    auto bar = std::make_shared<Basics::ScrollableNavigationBar>(view.get());
    QPushButton* home = bar->createPushButton("home", "Home");
    bar->addWidget(home);
    bar->updateButtonSizes();
    view->setNavigationBar(bar);
    EXPECT_EQ(view->navigationBar(), bar);
    EXPECT_EQ(home->pos(), QPoint(20, 20));
    // The move over the bar below aims at the button's centre, so that point has to lie inside the
    // area the bar claims.
    ASSERT_TRUE(bar->occupiedRect().contains(home->geometry().center()));

    view->setNavigationMode(Basics::Roll);
    // Events sent to the view: the display's pointer is shared with other suites.
    QMouseEvent elsewhere(QEvent::MouseMove, QPoint(view->width() - 5, view->height() - 5), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &elsewhere);
    EXPECT_NE(view->cursor().shape(), Qt::ArrowCursor);
    // Over the bar: the arrow, and the view's own cursor does not come back.
    QMouseEvent overBar(QEvent::MouseMove, home->geometry().center(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &overBar);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    QMouseEvent away(QEvent::MouseMove, QPoint(view->width() - 5, view->height() - 5), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.get(), &away);
    EXPECT_NE(view->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SceneRenderingEditViewTest, ClearingTheSceneResetsTheFramesAndALockedResetKeepsThem)
{
    view->sceneFrame()->setPosition(qglviewer::Vec(1, 2, 3));
    // Moves the light's frame off the origin, so that the resets below can show whether they touch
    // it.
    view->pointLightFrame()->setPosition(qglviewer::Vec(0, 0, 4));
    expectNear(a->getPosition(), base::Vector3f(-1, 2, 3));

    // Locked: only the camera goes back to the scene's.
    viewModel->setSceneLocked(true);
    view->resetView();
    viewModel->setSceneLocked(false);
    expectNear(view->sceneFrameTranslation(), base::Vector3f(1, 2, 3));
    EXPECT_EQ(view->pointLightFrame()->position(), qglviewer::Vec(0, 0, 4));

    // A reset: frames back, selection cleared, the frame on the objects' centre.
    viewModel->setObjectSelected(b, true, true);
    // Selecting b had put the frame on b's centre, (3, 2, 3). With the selection cleared it
    // returns to the mean of a at (-1, 2, 3) and b at (3, 2, 3), which is (1, 2, 3); the objects
    // themselves stay.
    view->resetView();
    EXPECT_TRUE(selection().empty());
    expectNear(view->sceneFrameTranslation(), base::Vector3f(1, 2, 3));
    EXPECT_EQ(view->pointLightFrame()->position(), qglviewer::Vec(0, 0, 0));
    expectNear(a->getPosition(), base::Vector3f(-1, 2, 3));

    view->sceneFrame()->setPosition(qglviewer::Vec(4, 4, 4));
    // The context must be back from the preparation thread and the scene unlocked before its GL
    // objects are released and the scene is cleared.
    waitForPreparations();
    view->makeCurrent();
    // Released before clearScene, while the view model still gives access to the scene and the
    // view's context can be made current.
    viewModel->scene()->releaseGL();
    view->doneCurrent();
    ASSERT_TRUE(viewModel->clearScene());
    EXPECT_EQ(view->sceneFrame()->position(), qglviewer::Vec(0, 0, 0));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->sceneFrame()->orientation()[i], qglviewer::Quaternion()[i]);
    expectNear(view->sceneFrameTranslation(), base::Vector3f(0, 0, 0));
    EXPECT_EQ(view->sceneFrameRotation(), base::Matrix33f::identity());
    EXPECT_TRUE(view->manipulableObjects().empty());
}

TEST_F(SceneRenderingEditViewTest, ANewEnvironmentMapEndsPointLightMode)
{
    viewModel->setPointLightMode(true);
    waitForPreparations();
    // The signal is emitted by hand in place of loading a map. The mode must be off as soon as
    // emit returns, since no events run before the check.
    emit viewModel->environmentMapUpdated();
    EXPECT_FALSE(viewModel->pointLightMode());
    waitForPreparations();
    EXPECT_FALSE(view->hasError()) << view->errorText().toStdString();
}

TEST_F(SceneRenderingEditViewTest, APointLightDragTurnsTheLightAboutTheFrameOrigin)
{
    auto light = [&] {
        return std::dynamic_pointer_cast<mview::AbstractPointLight>(viewModel->scene()->getLight(0))->position;
    };
    const float distance = view->pointLightDistance();
    expectNear(light(), base::Vector3f(0, distance, 0));
    // With the point light as target, Roll turns the light's frame instead of the camera.
    view->setTargetMode(Basics::PointLight);
    view->setNavigationMode(Basics::Roll);
    const QPoint from(view->width() / 2, view->height() / 2);
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
    // During the drag the point-light frame is the one manipulated.
    EXPECT_EQ(view->manipulatedFrame(), view->pointLightFrame());
    for (int step = 1; step <= 4; ++step) {
        QMouseEvent move(QEvent::MouseMove, from + QPoint(12 * step, 0), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view.get(), &move);
    }
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, from + QPoint(48, 0));
    // The release hands manipulation back to the scene frame, so a later Move drag acts on the
    // objects again.
    EXPECT_EQ(view->manipulatedFrame(), view->sceneFrame());
    // Turned, not moved: still at the same distance from the frame's origin.
    const base::Vector3f turned = light();
    // The light has to move by more than 1 % of its distance, about 0.09 at 8.62. Otherwise a drag
    // without effect would pass the check of the distance below.
    EXPECT_GT((turned - base::Vector3f(0, distance, 0)).length(), 0.01f * distance);
    EXPECT_NEAR(turned.length(), distance, 1e-3f * distance);
    // The objects stay.
    expectNear(a->getPosition(), base::Vector3f(-2, 0, 0));
    // Unlike moving objects, turning the light does not mark the scene as modified.
    EXPECT_FALSE(viewModel->isSceneModified());
}
