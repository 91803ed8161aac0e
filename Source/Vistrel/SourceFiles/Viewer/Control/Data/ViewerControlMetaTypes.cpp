/*
 * Registers the shared pointer types that cross threads in queued signal calls, together with
 * those of the material and scene libraries.
 */
#include <Viewer/Control/Data/ViewerControlMetaTypes.h>

#include <Viewer/Control/Data/LoadStatus.h>
#include <Viewer/Control/Environments/EnvironmentDescriptor.h>

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Scenes/Descriptor/SceneDescriptionMetaTypes.h>

#include <QMetaType>

namespace Vistrel::Viewer::Control::Data {

void registerViewerControlMetaTypes()
{
    // The initialiser of a function-local static runs once even when several threads arrive
    // together; the others wait until it is done, so no caller returns before the types are
    // registered.
    static const bool registered = [] {
        Libraries::Materials::Descriptor::registerMaterialMetaTypes();
        Libraries::Scenes::Descriptor::registerSceneDescriptionMetaTypes();

        // By name only: the view models declare the batches' meta-type for
        // their own units.
        qRegisterMetaType<LoadStatusPtr>("Vistrel::Viewer::Control::Data::LoadStatusPtr");
        // The name is written out in full because Qt looks up queued argument types by their text.
        qRegisterMetaType<Environments::EnvironmentDescriptorPtr>(
            "Vistrel::Viewer::Control::Environments::EnvironmentDescriptorPtr");
        qRegisterMetaType<Environments::EnvironmentDescriptorListPtr>(
            "Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr");
        return true;
    }();
    (void)registered;
}

} // namespace Vistrel::Viewer::Control::Data
