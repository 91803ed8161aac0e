#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneMetaTypes.h>

#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Scenes/Descriptor/SceneDescriptionMetaTypes.h>

#include <LUMERIX/mview/SceneObject.h>

#include <boost/filesystem/path.hpp>

namespace LUMERIX::mview {
class Texture;
}

// Types of other libraries that cross to the GUI thread here; declared in
// this unit alone, since the application declares some of them itself.
Q_DECLARE_METATYPE(std::shared_ptr<LUMERIX::mview::Texture>)
Q_DECLARE_METATYPE(boost::filesystem::path)

namespace Libraries::ViewerLibrary::ViewModel::Rendering {

void registerSceneMetaTypes()
{
    static const bool registered = [] {
        // The descriptors, wide strings and monitor reports of the libraries
        // below, each registered by its own library.
        Materials::Descriptor::registerMaterialMetaTypes();
        Scenes::Descriptor::registerSceneDescriptionMetaTypes();

        using namespace Libraries::ViewerLibrary::Control;
        qRegisterMetaType<Environments::EnvironmentObjectDescriptorListPtr>(
            "Libraries::ViewerLibrary::Control::Environments::EnvironmentObjectDescriptorListPtr");
        // The scene page's slots spell the status by its short name.
        qRegisterMetaType<Data::SceneStatusPtr>("Libraries::ViewerLibrary::Control::Data::SceneStatusPtr");
        qRegisterMetaType<Data::SceneStatusPtr>("SceneStatusPtr");
        qRegisterMetaType<Messages::LoadObjectMessagePtr>(
            "Libraries::ViewerLibrary::Control::Messages::LoadObjectMessagePtr");
        qRegisterMetaType<Data::SceneRequestPtr>("Libraries::ViewerLibrary::Control::Data::SceneRequestPtr");
        qRegisterMetaType<std::shared_ptr<LUMERIX::mview::Texture>>("std::shared_ptr<LUMERIX::mview::Texture>");
        qRegisterMetaType<boost::filesystem::path>("boost::filesystem::path");
        // By name only, as the material library registers the monitor's wide
        // strings and node names: the edited object's updates.
        qRegisterMetaType<const LUMERIX::mview::SceneObject*>("const LUMERIX::mview::SceneObject*");
        return true;
    }();
    (void)registered;
}

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering
