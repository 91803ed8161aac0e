#pragma once
// The eleven report signals of the scenes control. They are emitted on the
// control's worker thread, so their slots run there.
//
// The control and the controllers it queued hold them together: a controller
// that outlives a stop which gave up waiting for it still emits into live
// (by then disconnected) signals.

#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneRequest.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneStatus.h>
#include <Libraries/ViewerLibrary/Control/Messages/LoadObjectMessage.h>

#include <boost/filesystem/path.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <vector>

namespace LUMERIX::mview {
class Texture;
}

namespace Libraries::Scenes::Descriptor {
class SceneDataDescriptor;
using SceneDataDescriptorPtr = std::shared_ptr<SceneDataDescriptor>;
} // namespace Libraries::Scenes::Descriptor

namespace Libraries::ViewerLibrary::Control::Environments {
class EnvironmentObjectDescriptor;
using EnvironmentObjectDescriptorPtr = std::shared_ptr<EnvironmentObjectDescriptor>;
using EnvironmentObjectDescriptorList = std::vector<EnvironmentObjectDescriptorPtr>;
using EnvironmentObjectDescriptorListPtr = std::shared_ptr<EnvironmentObjectDescriptorList>;
} // namespace Libraries::ViewerLibrary::Control::Environments

namespace Libraries::ViewerLibrary::Control {

struct ScenesControlSignals {
    using SceneDataLoaded = boost::signals2::signal<void(Scenes::Descriptor::SceneDataDescriptorPtr,
                                                         Scenes::Descriptor::SceneObjectDescriptorListPtr,
                                                         Materials::Descriptor::MaterialDescriptorListPtr)>;
    using SceneDataSaved = boost::signals2::signal<void(Scenes::Descriptor::SceneDataDescriptorPtr, bool)>;
    using EnvironmentMapLoaded =
        boost::signals2::signal<void(std::shared_ptr<LUMERIX::mview::Texture>, boost::filesystem::path)>;
    using EnvironmentObjectsLoaded =
        boost::signals2::signal<void(Environments::EnvironmentObjectDescriptorListPtr)>;
    // Loaded objects, a batch of this request came before, the batch ends the
    // request, the request.
    using ObjectsLoaded = boost::signals2::signal<void(Scenes::Descriptor::SceneObjectDescriptorListPtr, bool, bool,
                                                       Data::SceneRequestPtr)>;
    using ObjectQuestionOccurred = boost::signals2::signal<void(Messages::LoadObjectMessagePtr)>;
    // Made materials, index of the batch's first material, the request.
    using MaterialDataLoaded =
        boost::signals2::signal<void(Materials::Descriptor::MaterialDescriptorListPtr, int, Data::SceneRequestPtr)>;
    // Copies of scene object descriptors with the thumbnails rendered from
    // their thumbnailSource.
    using ObjectThumbnailsRendered = boost::signals2::signal<void(Scenes::Descriptor::SceneObjectDescriptorListPtr)>;
    using StatusChanged = boost::signals2::signal<void(Data::SceneStatusPtr)>;
    using ErrorOccurred = boost::signals2::signal<void(Libraries::Control::Messages::ErrorMessagePtr)>;

    SceneDataLoaded sceneDataLoaded;
    SceneDataSaved sceneDataSaved;
    EnvironmentMapLoaded environmentMapLoaded;
    EnvironmentObjectsLoaded environmentObjectsLoaded;
    ObjectsLoaded objectsLoaded;
    ObjectQuestionOccurred objectQuestionOccurred;
    MaterialDataLoaded materialDataLoaded;
    ObjectThumbnailsRendered objectThumbnailsRendered;
    StatusChanged loadStatusChanged;
    StatusChanged saveStatusChanged;
    ErrorOccurred errorOccurred;

    // Drops every slot of all eleven signals.
    void disconnectAll();
};

using ScenesControlSignalsPtr = std::shared_ptr<ScenesControlSignals>;

} // namespace Libraries::ViewerLibrary::Control
