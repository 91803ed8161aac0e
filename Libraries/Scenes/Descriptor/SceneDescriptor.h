#pragma once
// What the interface knows of one scene: its name, where it came from and its
// preview image. The base of the descriptor that also holds the loaded scene.
//
// Copies are independent in origin and synchronisation record (each is copied)
// and share the thumbnail, which nobody changes after it was made.

#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Scenes/Descriptor/SceneOrigin.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Libraries::Scenes::Descriptor {

// An optional record that ties a scene to an outside copy of it.
struct SceneSyncParameters {
    std::wstring key;
    std::int64_t value = 0;
};

class SceneDescriptor {
public:
    SceneDescriptor() = default;
    SceneDescriptor(const SceneDescriptor& other);
    SceneDescriptor& operator=(const SceneDescriptor& other);
    virtual ~SceneDescriptor();

    // A shared copy (see the copy constructor).
    std::shared_ptr<SceneDescriptor> clone() const;

    // Display name (for a scene file: the file name without extension).
    std::wstring name;
    // May be null.
    SceneOriginPtr origin;
    // Preview image; may be null.
    Basics::Images::BitmapPtr thumbnail;
    // File of the preview image; empty when there is none.
    std::wstring thumbnailPath;
    // May be null.
    std::shared_ptr<SceneSyncParameters> syncParameters;
};

using SceneDescriptorPtr = std::shared_ptr<SceneDescriptor>;

} // namespace Libraries::Scenes::Descriptor
