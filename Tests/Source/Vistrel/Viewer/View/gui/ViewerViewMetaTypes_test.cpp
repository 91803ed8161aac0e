// The panes' view registration, which the program calls at its start: after
// it, every type the views' signals and slots spell (theirs and those of the
// scene viewer library's views they derive from) can travel in a queued
// connection.

#include <Viewer/View/ViewerViewMetaTypes.h>

#include <Viewer/View/Elements/ThumbnailListPane.h>
#include <Viewer/View/Elements/ThumbnailListPopupMenu.h>
#include <Viewer/View/Elements/ThumbnailListToolBar.h>
#include <Viewer/View/Environments/Elements/EnvironmentsListPopupMenu.h>
#include <Viewer/View/Environments/Elements/EnvironmentsListToolBar.h>
#include <Viewer/View/Environments/EnvironmentListAdapter.h>
#include <Viewer/View/Environments/EnvironmentListMimeData.h>
#include <Viewer/View/Environments/EnvironmentListView.h>
#include <Viewer/View/Environments/EnvironmentsListView.h>
#include <Viewer/View/Environments/EnvironmentsView.h>
#include <Viewer/View/Materials/Elements/MaterialsListPopupMenu.h>
#include <Viewer/View/Materials/Elements/MaterialsListToolBar.h>
#include <Viewer/View/Materials/MaterialsListView.h>
#include <Viewer/View/Materials/MaterialsView.h>
#include <Viewer/View/Objects/Elements/ObjectsListPopupMenu.h>
#include <Viewer/View/Objects/Elements/ObjectsListToolBar.h>
#include <Viewer/View/Objects/ObjectsListView.h>
#include <Viewer/View/Objects/ObjectsView.h>
#include <Viewer/View/Rendering/NavigationBar.h>
#include <Viewer/View/Rendering/RenderingView.h>
#include <Viewer/View/Rendering/SceneMenu.h>
#include <Viewer/View/Rendering/SceneRenderingView.h>
#include <Viewer/View/Rendering/SceneToolBar.h>
#include <Viewer/View/ViewerMainView.h>

#include <Libraries/ViewerLibrary/View/Basics/ExtendedQGLViewer.h>
#include <Libraries/ViewerLibrary/View/Basics/ScrollableNavigationBar.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationThread.h>
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingBaseView.h>
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingEditView.h>
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingNavigationView.h>
#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingMainView.h>
#include <Libraries/ViewerLibrary/View/Scene/SceneRenderingToolBar.h>

#include <QueuedParameterTypes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Vistrel::Viewer::View;
namespace SceneView = Libraries::ViewerLibrary::View;

// A queued connection copies its arguments into an event, and for that Qt must find each parameter
// type in its registry by name. A missing registration compiles without complaint and shows up
// only at run time, when the call is not delivered. Collecting the unregistered names from the
// meta-objects brings such a gap to light without having to emit every signal.
TEST(ViewerViewMetaTypes, EverySignalAndSlotParameterCanBeQueued)
{
    // Registration has to come before the lookup, because the check asks which types are known at
    // that moment. Qt's registry belongs to the whole process, so the types stay registered after
    // this test ends.
    registerViewerViewMetaTypes();
    // The list is kept by hand: a view that gains signals or slots is checked here only once its
    // meta-object is added, together with its header above. The class needs its own Q_OBJECT.
    // Without it the name staticMetaObject resolves to the base class's object, and the entry
    // would check the base under the derived name. The scene viewer library's classes have entries
    // of their own at the end.
    const std::vector<std::string> unknown = unknownQueuedParameterTypes({
        &ThumbnailListPane::staticMetaObject,
        &ThumbnailListPopupMenu::staticMetaObject,
        &ThumbnailListToolBar::staticMetaObject,
        &Environments::EnvironmentsListPopupMenu::staticMetaObject,
        &Environments::EnvironmentsListToolBar::staticMetaObject,
        &Environments::EnvironmentListAdapter::staticMetaObject,
        &Environments::EnvironmentListMimeData::staticMetaObject,
        &Environments::EnvironmentListView::staticMetaObject,
        &Environments::EnvironmentsListView::staticMetaObject,
        &Environments::EnvironmentsView::staticMetaObject,
        &Materials::MaterialsListPopupMenu::staticMetaObject,
        &Materials::MaterialsListToolBar::staticMetaObject,
        &Materials::MaterialsListView::staticMetaObject,
        &Materials::MaterialsView::staticMetaObject,
        &Objects::ObjectsListPopupMenu::staticMetaObject,
        &Objects::ObjectsListToolBar::staticMetaObject,
        &Objects::ObjectsListView::staticMetaObject,
        &Objects::ObjectsView::staticMetaObject,
        &Rendering::NavigationBar::staticMetaObject,
        &Rendering::RenderingView::staticMetaObject,
        &Rendering::SceneMenu::staticMetaObject,
        &Rendering::SceneRenderingView::staticMetaObject,
        &Rendering::SceneToolBar::staticMetaObject,
        &ViewerMainView::staticMetaObject,
        &SceneView::Basics::ExtendedQGLViewer::staticMetaObject,
        &SceneView::Basics::ScrollableNavigationBar::staticMetaObject,
        &SceneView::Rendering::PreparationThread::staticMetaObject,
        &SceneView::Rendering::SceneRenderingBaseView::staticMetaObject,
        &SceneView::Rendering::SceneRenderingEditView::staticMetaObject,
        &SceneView::Rendering::SceneRenderingNavigationView::staticMetaObject,
        &SceneView::Scene::SceneRenderingMainView::staticMetaObject,
        &SceneView::Scene::SceneRenderingToolBar::staticMetaObject,
    });
    // Comparing with an empty vector, and not just asking whether the result is empty, makes a
    // failure print the missing type names. Each printed name is one to add to the registration,
    // in the spelling the signal or slot uses.
    EXPECT_EQ(unknown, std::vector<std::string>());
}

} // namespace
