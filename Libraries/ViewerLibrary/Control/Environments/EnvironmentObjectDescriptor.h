#pragma once
// A booth part that the scene view model merges into every scene: the scene
// object with the descriptor of its emitting material.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>

#include <memory>
#include <vector>

namespace Libraries::ViewerLibrary::Control::Environments {

struct BoothObject;

class EnvironmentObjectDescriptor : public Scenes::Descriptor::SceneObjectDescriptor {
public:
    Materials::Descriptor::MaterialDescriptorPtr materialDescriptor;
};

using EnvironmentObjectDescriptorPtr = std::shared_ptr<EnvironmentObjectDescriptor>;
using EnvironmentObjectDescriptorList = std::vector<EnvironmentObjectDescriptorPtr>;
using EnvironmentObjectDescriptorListPtr = std::shared_ptr<EnvironmentObjectDescriptorList>;

// The part's mesh read from its OBJ file (the engine's errors propagate),
// named after the file's stem, double-sided as the entry says, its texture
// coordinates used without the object's texture transform; no material.
EnvironmentObjectDescriptorPtr createBoothObject(const BoothObject& entry);

// The part's emitting material: the entry's texture read with float
// precision, every element of its float image times the brightness
// correction, clamped at the edges, named after the texture file's stem; as
// a single-material descriptor of a scene. FilesystemException
// FileNotReadable naming the texture file when it cannot be read,
// FileTooLarge naming it when it has more pixels than an environment map's
// budget (refused from its header) or more than memory holds.
Materials::Descriptor::MaterialDescriptorPtr createBoothMaterial(const BoothObject& entry);

} // namespace Libraries::ViewerLibrary::Control::Environments
