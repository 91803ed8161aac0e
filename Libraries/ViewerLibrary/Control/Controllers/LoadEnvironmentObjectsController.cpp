/*
 * Turns a configuration file into one list of placed scene objects with their materials. work()
 * resolves the path, reads all entries and completes them one by one; the list stays local until
 * the loop is done, so an exception on the way gives receivers nothing instead of a part of the
 * booth.
 */
#include <Libraries/ViewerLibrary/Control/Controllers/LoadEnvironmentObjectsController.h>

#include <base/Paths/PathOperations.h>
#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Libraries/ViewerLibrary/Control/Data/SceneStatus.h>
#include <Libraries/ViewerLibrary/Control/Environments/BoothConfiguration.h>
#include <Libraries/ViewerLibrary/Control/Environments/EnvironmentObjectDescriptor.h>

#include <LUMERIX/mview/SceneObject.h>

namespace Libraries::ViewerLibrary::Control::Controllers {

const wchar_t* const LoadEnvironmentObjectsController::kDefaultConfigurationFile = L"Data/KSR/Booth/BoothConfig.xml";

LoadEnvironmentObjectsController::LoadEnvironmentObjectsController(ScenesControlSignalsPtr reports,
                                                                   std::wstring path)
    : SceneController(std::move(reports), Data::SceneStatus::LoadEnvironmentObjects, std::wstring()),
      m_path(std::move(path))
{
}

LoadEnvironmentObjectsController::~LoadEnvironmentObjectsController() = default;

std::wstring LoadEnvironmentObjectsController::configurationFile() const
{
    // An empty path becomes the default, which is relative and so ends up under the executable's
    // folder; an absolute path is returned unchanged.
    const std::wstring path = m_path.empty() ? std::wstring(kDefaultConfigurationFile) : m_path;
    if (Basics::toFileSystemPath(path).is_absolute())
        return path;
    return Basics::pathInExecutableDirectory(path);
}

void LoadEnvironmentObjectsController::work()
{
    const Environments::BoothConfiguration configuration =
        Environments::readBoothConfiguration(configurationFile());
    auto list = std::make_shared<Environments::EnvironmentObjectDescriptorList>();
    // An origin of (1, 2, 3) gives the position (-1, -2, -3). All parts get the same shift, which
    // keeps their arrangement.
    const base::Vector3f position(-configuration.origin[0], -configuration.origin[1], -configuration.origin[2]);
    for (const Environments::BoothObject& entry : configuration.objects) {
        Environments::EnvironmentObjectDescriptorPtr descriptor = Environments::createBoothObject(entry);
        descriptor->sceneObject->setPosition(position);
        descriptor->materialDescriptor = Environments::createBoothMaterial(entry);
        const auto* single =
            dynamic_cast<const Materials::Descriptor::SingleMaterialDescriptor*>(descriptor->materialDescriptor.get());
        // A descriptor that is not a single material leaves the object with a null material.
        descriptor->sceneObject->material = single ? single->material() : nullptr;
        // Comes after the assignment, so that whoever is notified finds the new material in place.
        descriptor->sceneObject->notifyMaterialChanged();
        list->push_back(descriptor);
    }
    reports().environmentObjectsLoaded(list);
}

} // namespace Libraries::ViewerLibrary::Control::Controllers
