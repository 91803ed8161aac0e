#include "EnvironmentObjectDescriptor.h"

#include "BoothConfiguration.h"

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <boost/filesystem/path.hpp>

namespace Libraries::ViewerLibrary::Control::Environments {

EnvironmentObjectDescriptorPtr createBoothObject(const BoothObject& entry)
{
    std::shared_ptr<LUMERIX::mview::TriangleMeshObject> object = LUMERIX::mview::createTriangleMeshObject();
    object->loadOBJ(entry.objectFile, true);
    const std::wstring name = boost::filesystem::path(entry.objectFile).stem().wstring();
    object->setName(name);
    object->setDoubleSided(entry.doubleSided);
    object->setFixedTexCoords(true);

    auto descriptor = std::make_shared<EnvironmentObjectDescriptor>();
    descriptor->sceneObject = object;
    descriptor->name = name;
    descriptor->filePath = entry.objectFile;
    const LUMERIX::mview::BoundingBox& box = object->getLocalBoundingBox();
    for (int i = 0; i < 3; ++i)
        descriptor->size[std::size_t(i)] = double(box.max[i]) - double(box.min[i]);
    return descriptor;
}

} // namespace Libraries::ViewerLibrary::Control::Environments
