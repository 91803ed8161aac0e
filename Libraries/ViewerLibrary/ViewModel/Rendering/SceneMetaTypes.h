#pragma once
// The scene records that reach the GUI thread as arguments of queued calls
// and signals, declared as meta-types once for the whole scene viewer
// library. registerSceneMetaTypes() registers them, once per process, under
// the names the queued calls spell them with; every class that queues them
// calls it (the view's own types: registerViewMetaTypes in the view).

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneRequest.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneStatus.h>
#include <Libraries/ViewerLibrary/Control/Environments/EnvironmentObjectDescriptor.h>
#include <Libraries/ViewerLibrary/Control/Messages/LoadObjectMessage.h>

#include <QMetaType>

#include <memory>

namespace Libraries::Scenes::Descriptor {
class SceneDataDescriptor;
using SceneDataDescriptorPtr = std::shared_ptr<SceneDataDescriptor>;
} // namespace Libraries::Scenes::Descriptor

namespace Libraries::ViewerLibrary::ViewModel::Rendering {

// Registers the scene records, the engine's environment map and paths, with
// the material and scene libraries' types (descriptors, wide strings, the
// data monitor's reports) through their own registrations; later calls do
// nothing.
void registerSceneMetaTypes();

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering

Q_DECLARE_METATYPE(Libraries::ViewerLibrary::Control::Environments::EnvironmentObjectDescriptorListPtr)
Q_DECLARE_METATYPE(Libraries::Scenes::Descriptor::SceneDataDescriptorPtr)
Q_DECLARE_METATYPE(Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr)
Q_DECLARE_METATYPE(Libraries::Materials::Descriptor::MaterialDescriptorListPtr)
Q_DECLARE_METATYPE(Libraries::ViewerLibrary::Control::Data::SceneStatusPtr)
Q_DECLARE_METATYPE(Libraries::ViewerLibrary::Control::Messages::LoadObjectMessagePtr)
Q_DECLARE_METATYPE(Libraries::ViewerLibrary::Control::Data::SceneRequestPtr)
