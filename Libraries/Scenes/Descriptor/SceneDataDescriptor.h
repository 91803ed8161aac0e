#pragma once
// A scene as the viewer holds it: the scene description with the engine
// scene itself and the camera stored with it. Shared between the scene view
// model and the controllers that read and write it; the last holder empties
// the engine scene.

#include <Libraries/Scenes/Descriptor/SceneDescriptor.h>

#include <LUMERIX/mview/Camera.h>

#include <memory>

namespace LUMERIX::mview {
class Scene;
}

namespace Libraries::Scenes::Descriptor {

class SceneDataDescriptor : public SceneDescriptor {
public:
    SceneDataDescriptor();
    // Empties the engine scene (its lights stay) when there is one; a
    // failure of that is ignored.
    ~SceneDataDescriptor() override;
    SceneDataDescriptor(const SceneDataDescriptor&) = delete;
    SceneDataDescriptor& operator=(const SceneDataDescriptor&) = delete;

    // Null in a new descriptor.
    std::shared_ptr<LUMERIX::mview::Scene> scene;
    // A default camera until a file with a camera was read.
    LUMERIX::mview::Camera camera;
};

using SceneDataDescriptorPtr = std::shared_ptr<SceneDataDescriptor>;

} // namespace Libraries::Scenes::Descriptor
