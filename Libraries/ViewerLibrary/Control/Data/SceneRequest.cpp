/*
 * Builds requests by moving the given list into the one field it belongs to, so the other list
 * stays null and index stays empty until set.
 */
#include <Libraries/ViewerLibrary/Control/Data/SceneRequest.h>

namespace Libraries::ViewerLibrary::Control::Data {

SceneRequest::SceneRequest(int type) : type(type) {}

SceneRequest::SceneRequest(int type, PathListPtr objectFiles) : type(type), objectFiles(std::move(objectFiles)) {}

SceneRequest::SceneRequest(int type, Materials::Descriptor::MaterialDescriptorListPtr materials)
    : type(type), materials(std::move(materials))
{
}

SceneRequest::~SceneRequest() = default;

} // namespace Libraries::ViewerLibrary::Control::Data
