#pragma once
// What the interface knows of one 3-D object: its display name, the file it
// was read from, its thumbnail, its size and the engine object itself.
//
// A plain value handled through SceneObjectDescriptorPtr. Copies share the
// thumbnail and the engine object. Descriptors are built on worker threads and
// handed to the GUI thread whole; nobody changes one after it was handed on
// (see SceneObjectList::updateObject).

#include <Libraries/Basics/Images/Bitmap.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::mview {
class SceneObject;
}

namespace Libraries::Scenes::Descriptor {

class SceneObjectDescriptor {
public:
    SceneObjectDescriptor() = default;
    SceneObjectDescriptor(const SceneObjectDescriptor&) = default;
    SceneObjectDescriptor& operator=(const SceneObjectDescriptor&) = default;
    ~SceneObjectDescriptor();

    // Both describe the same engine object (neither may lack one).
    bool isSameSceneObject(const SceneObjectDescriptor& other) const noexcept;

    // Display name: the file name without folder and extension, or the
    // engine object's name without its protection mark.
    std::wstring name;
    // The file the object was read from; empty for objects of a scene file.
    std::wstring filePath;
    Basics::Images::BitmapPtr thumbnail;
    // Extent of the object's own bounding box along x, y and z in
    // millimetres; all 0 when not set.
    std::array<double, 3> size{{0.0, 0.0, 0.0}};
    // The engine object's name began with the protection mark.
    bool isProtected = false;
    // Null for files that are only listed.
    std::shared_ptr<LUMERIX::mview::SceneObject> sceneObject;
    // While the thumbnail is still to come: a copy of the engine object, made
    // before the descriptor was handed on, to render it from on another
    // thread. Null otherwise.
    std::shared_ptr<LUMERIX::mview::SceneObject> thumbnailSource;
};

using SceneObjectDescriptorPtr = std::shared_ptr<SceneObjectDescriptor>;
using SceneObjectDescriptorList = std::vector<SceneObjectDescriptorPtr>;
using SceneObjectDescriptorListPtr = std::shared_ptr<SceneObjectDescriptorList>;

// A narrow (UTF-8) file-system text as wide text.
std::wstring toWideString(const std::string& text);

// Gives an engine object a name given as narrow text, through its own name
// setter.
void setSceneObjectName(LUMERIX::mview::SceneObject& object, const std::string& name);

} // namespace Libraries::Scenes::Descriptor
