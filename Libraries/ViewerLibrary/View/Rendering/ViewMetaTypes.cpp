/*
 * Makes the view's types known to Qt's meta-type system, so that a queued signal can copy its
 * arguments into an event for the receiving thread.
 */
#include <Libraries/ViewerLibrary/View/Rendering/ViewMetaTypes.h>

#include <Libraries/ViewerLibrary/View/Basics/ExtendedQGLViewer.h>
#include <Libraries/ViewerLibrary/View/Rendering/PreparationStatus.h>
#include <Libraries/ViewerLibrary/View/Rendering/SceneRenderingEditView.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneMetaTypes.h>

namespace Libraries::ViewerLibrary::View::Rendering {

void registerViewMetaTypes()
{
    // Initialising a function-local static runs the lambda exactly once, even when threads arrive
    // together; later calls find the result.
    static const bool registered = [] {
        ViewModel::Rendering::registerSceneMetaTypes();
        // The view's slots and signals spell these by their short names.
        qRegisterMetaType<PreparationType>("PreparationType");
        qRegisterMetaType<PreparationStatusPtr>("PreparationStatusPtr");
        qRegisterMetaType<Basics::TargetModeType>("TargetModeType");
        qRegisterMetaType<Basics::NavigationModeType>("NavigationModeType");
        // One type under two names, because string-based connections look an argument up by its
        // spelling.
        qRegisterMetaType<std::shared_ptr<LUMERIX::mview::SceneObject>>("PSceneObject");
        qRegisterMetaType<std::shared_ptr<LUMERIX::mview::SceneObject>>("LUMERIX::mview::PSceneObject");
        return true;
    }();
    (void)registered;
}

} // namespace Libraries::ViewerLibrary::View::Rendering
