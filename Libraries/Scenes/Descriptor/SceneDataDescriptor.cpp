#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>

#include <LUMERIX/mview/Scene.h>

namespace Libraries::Scenes::Descriptor {

SceneDataDescriptor::SceneDataDescriptor() = default;

SceneDataDescriptor::~SceneDataDescriptor()
{
    if (!scene)
        return;
    try {
        scene->clear(false);
    } catch (...) {
        // A destructor must not throw; what could not be released goes with
        // the scene.
    }
}

} // namespace Libraries::Scenes::Descriptor
