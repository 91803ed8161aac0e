/*
 * Copies a scene's description member by member; assignment and clone() both go through the copy
 * constructor.
 */
#include <Libraries/Scenes/Descriptor/SceneDescriptor.h>

namespace Libraries::Scenes::Descriptor {

SceneDescriptor::SceneDescriptor(const SceneDescriptor& other)
    : name(other.name),
      origin(other.origin ? other.origin->clone() : nullptr),
      thumbnail(other.thumbnail),
      thumbnailPath(other.thumbnailPath),
      syncParameters(other.syncParameters ? std::make_shared<SceneSyncParameters>(*other.syncParameters) : nullptr)
{
}

SceneDescriptor& SceneDescriptor::operator=(const SceneDescriptor& other)
{
    if (this != &other) {
        // The copy is complete before any member changes, so an exception while making it leaves
        // this descriptor as it was.
        SceneDescriptor copy(other);
        name = std::move(copy.name);
        origin = std::move(copy.origin);
        thumbnail = std::move(copy.thumbnail);
        thumbnailPath = std::move(copy.thumbnailPath);
        syncParameters = std::move(copy.syncParameters);
    }
    return *this;
}

SceneDescriptor::~SceneDescriptor() = default;

std::shared_ptr<SceneDescriptor> SceneDescriptor::clone() const
{
    // Not virtual and always builds the base type: called on a SceneDataDescriptor, it leaves out
    // the engine scene and camera.
    return std::make_shared<SceneDescriptor>(*this);
}

} // namespace Libraries::Scenes::Descriptor
