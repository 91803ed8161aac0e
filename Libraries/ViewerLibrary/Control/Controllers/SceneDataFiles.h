#pragma once
// Moving scenes between scene files and scene data descriptors, and the
// descriptions of a scene's objects and materials for the interface's lists.
// Used by the scene file controllers on the scenes control's thread.
//
// A scene's preview image lives beside its scene file: "x.vsc" (extension in
// any case) has "x.exr", every other scene file its full name followed by
// ".exr" ("x.mvs.exr").

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>

#include <memory>
#include <string>

namespace Libraries::Scenes::Descriptor {
class SceneDataDescriptor;
using SceneDataDescriptorPtr = std::shared_ptr<SceneDataDescriptor>;
} // namespace Libraries::Scenes::Descriptor

namespace Libraries::ViewerLibrary::Control::Data {
struct EnvironmentSettings;
}

namespace LUMERIX::utils {
class ProgressListener;
}

namespace Libraries::ViewerLibrary::Control::Controllers {

// A new descriptor of the scene file at `path`: named after the file's stem
// (also the engine scene), with a file origin, its preview and camera, and
// the default environment map (relative to the executable's folder) when the
// file has none: FilesystemException FileNotReadable naming that map when it
// cannot be read, FileTooLarge when it has more pixels than an environment
// map's budget (refused from its header) or than memory holds. A preview that cannot be read leaves the scene without
// one. The engine's failures pass unchanged. The engine's read asks
// `progress` (may be null) after each part whether it is canceled.
Scenes::Descriptor::SceneDataDescriptorPtr
readSceneDataFile(const std::wstring& path, const Data::EnvironmentSettings& environment,
                  LUMERIX::utils::ProgressListener* progress = nullptr);

// Writes the descriptor's scene (it must hold one) with its camera, and the
// environment map as the settings say; then the descriptor is named after
// the file, gets the file as origin and, as the settings say, a new
// preview. A failure to write is a FilesystemException naming `path`:
// FileWriteProtected when the file or its folder may not be written (then
// nothing is written), FileNotWritable otherwise; an existing file stays as
// it was.
void writeSceneDataFile(const std::wstring& path, const Scenes::Descriptor::SceneDataDescriptorPtr& descriptor,
                        const Data::EnvironmentSettings& environment);

std::wstring previewFileOf(const std::wstring& path);

// Fills the descriptor's thumbnail and thumbnailPath from the preview file,
// or empties both when there is none. FilesystemException FileNotReadable
// naming the preview file when it cannot be read, FileTooLarge when it has
// more pixels than a thumbnail's budget (refused from its header) or than
// memory holds, InternalException
// "Unsupported EXR format" for fewer than three channels.
void loadScenePreview(const std::wstring& path, Scenes::Descriptor::SceneDataDescriptor& descriptor);

// Renders a new preview and reloads it when the settings ask for it.
void updateScenePreview(const std::wstring& path, Scenes::Descriptor::SceneDataDescriptor& descriptor,
                        const Data::EnvironmentSettings& environment);

// One descriptor per object of the engine scene, in its order: a name
// beginning with "#Protected#" (exactly) marks a protected object, which is
// listed without the mark. With `renderThumbnails` false each gets a copy of
// its object as thumbnailSource instead of a thumbnail (rendered later, off
// the way to the scene's first frame). Null without descriptor or scene.
Scenes::Descriptor::SceneObjectDescriptorListPtr
describeSceneObjects(const Scenes::Descriptor::SceneDataDescriptorPtr& descriptor, bool renderThumbnails = true);

// One descriptor per material of the engine scene, in its order: "Slot<n>"
// (exactly) a material slot named <n>, else a single material of the scene
// file unless it is the scene's default material. Null without descriptor or
// scene.
Materials::Descriptor::MaterialDescriptorListPtr
describeSceneMaterials(const Scenes::Descriptor::SceneDataDescriptorPtr& descriptor);

} // namespace Libraries::ViewerLibrary::Control::Controllers
