/*
 * Matches object descriptors by the engine object they hold, and turns UTF-8 names into wide
 * strings for the engine.
 */
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>

#include <LUMERIX/mview/SceneObject.h>

#include <base/Text/Strings.h>

namespace Libraries::Scenes::Descriptor {

SceneObjectDescriptor::~SceneObjectDescriptor() = default;

bool SceneObjectDescriptor::isSameSceneObject(const SceneObjectDescriptor& other) const noexcept
{
    // Two descriptors that both lack an engine object do not match, although their null pointers
    // are equal.
    return sceneObject && other.sceneObject && sceneObject == other.sceneObject;
}

std::wstring toWideString(const std::string& text)
{
    // File names are UTF-8 whatever the user's locale says.
    return Basics::toUtf16(text);
}

void setSceneObjectName(LUMERIX::mview::SceneObject& object, const std::string& name)
{
    object.setName(toWideString(name));
}

} // namespace Libraries::Scenes::Descriptor
