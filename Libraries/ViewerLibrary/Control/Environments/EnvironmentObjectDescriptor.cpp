#include "EnvironmentObjectDescriptor.h"

#include "BoothConfiguration.h"

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Images/ImageBudget.h>

#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ImageFileScreen.h>
#include <LUMERIX/utils/Texture.h>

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

Materials::Descriptor::MaterialDescriptorPtr createBoothMaterial(const BoothObject& entry)
{
    using Basics::Exceptions::FilesystemException;
    using Basics::Exceptions::FilesystemExceptionCode;

    LUMERIX::mview::Texture texture;
    bool loaded = false;
    try {
        // The part's emitting image lights the booth as an environment map
        // lights a scene, read as floats as a map is: it is held to a map's
        // pixels, from its header.
        Basics::Images::readWithinPixelBudget(entry.textureFile, [&] {
            loaded = texture.load(entry.textureFile, true, nullptr, LUMERIX::utils::kEnvironmentPixelBudget);
        });
    } catch (const FilesystemException&) {
        throw;
    } catch (const std::exception&) {
        // The EXR reader throws where the other readers return false: both
        // mean the texture cannot be read.
        loaded = false;
    }
    if (!loaded)
        throw FilesystemException(FilesystemExceptionCode::FileNotReadable, entry.textureFile);

    // Only float texels are corrected: an image the loader delivers with
    // byte elements keeps its bytes.
    const float factor = static_cast<float>(entry.brightnessCorrection);
    float* texel = texture.floatImage().data();
    for (std::size_t i = 0, n = texture.floatImage().elementCount(); i < n; ++i)
        texel[i] *= factor;

    auto material = std::make_shared<LUMERIX::mview::DiffuseEmitterMaterial>();
    material->setName(boost::filesystem::path(entry.textureFile).stem().wstring());
    material->setEmissionTexture(texture);
    constexpr int clampToEdge = 0x812F;
    material->emissionGLTexture.setWrapS(clampToEdge);
    material->emissionGLTexture.setWrapT(clampToEdge);

    auto descriptor = std::make_shared<Materials::Descriptor::SingleMaterialDescriptor>();
    descriptor->setDisplayName(material->getName());
    descriptor->setMaterial(material);
    descriptor->setOrigin(std::make_shared<Materials::Descriptor::SceneFileOrigin>());
    return descriptor;
}

} // namespace Libraries::ViewerLibrary::Control::Environments
