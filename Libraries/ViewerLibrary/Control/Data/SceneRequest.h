#pragma once
// An object or material request of the scenes control: what is to be loaded
// or made, plus what the requester wants back with the results. The
// controllers never change it; it comes back with the results.

#include <boost/filesystem/path.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace LUMERIX::mview {
class SceneObject;
}

namespace Libraries::Materials::Descriptor {
class MaterialDescriptor;
using MaterialDescriptorPtr = std::shared_ptr<MaterialDescriptor>;
using MaterialDescriptorList = std::vector<MaterialDescriptorPtr>;
using MaterialDescriptorListPtr = std::shared_ptr<MaterialDescriptorList>;
} // namespace Libraries::Materials::Descriptor

namespace Libraries::ViewerLibrary::Control::Data {

class SceneRequest {
public:
    enum Type : int { LoadObjectFiles = 4, CreateMaterialData = 5, CreateMaterialDataWithThumbnails = 6 };

    using PathList = std::vector<std::shared_ptr<boost::filesystem::path>>;
    using PathListPtr = std::shared_ptr<PathList>;

    explicit SceneRequest(int type);
    SceneRequest(int type, PathListPtr objectFiles);
    SceneRequest(int type, Materials::Descriptor::MaterialDescriptorListPtr materials);
    ~SceneRequest();
    SceneRequest(const SceneRequest&) = delete;
    SceneRequest& operator=(const SceneRequest&) = delete;

    int type;
    // Object files, in loading order; may be null.
    PathListPtr objectFiles;
    // The descriptors whose engine materials are to be made.
    Materials::Descriptor::MaterialDescriptorListPtr materials;
    // Where the requester wants the results; handed back unchanged.
    std::optional<int> index;
    // The object a material was dropped on (not owned); handed back unchanged.
    LUMERIX::mview::SceneObject* targetObject = nullptr;
    // No thumbnails for loaded objects.
    bool skipThumbnails = false;
};

using SceneRequestPtr = std::shared_ptr<SceneRequest>;

} // namespace Libraries::ViewerLibrary::Control::Data
