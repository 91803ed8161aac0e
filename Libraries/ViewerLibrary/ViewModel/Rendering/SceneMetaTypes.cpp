#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneMetaTypes.h>

#include <Libraries/Monitoring/FileSystemMonitoringReport.h>

#include <boost/filesystem/path.hpp>

#include <string>

namespace LUMERIX::mview {
class Texture;
}

// Types of other libraries that cross to the GUI thread here; declared in
// this unit alone, since the application declares some of them itself.
Q_DECLARE_METATYPE(std::shared_ptr<LUMERIX::mview::Texture>)
Q_DECLARE_METATYPE(boost::filesystem::path)
Q_DECLARE_METATYPE(Libraries::Monitoring::FileSystemMonitoringReportPtr)

namespace Libraries::ViewerLibrary::ViewModel::Rendering {

void registerSceneMetaTypes()
{
    static const bool registered = [] {
        using namespace Libraries::ViewerLibrary::Control;
        qRegisterMetaType<Environments::EnvironmentObjectDescriptorListPtr>(
            "Libraries::ViewerLibrary::Control::Environments::EnvironmentObjectDescriptorListPtr");
        qRegisterMetaType<Scenes::Descriptor::SceneDataDescriptorPtr>(
            "Libraries::Scenes::Descriptor::SceneDataDescriptorPtr");
        qRegisterMetaType<Scenes::Descriptor::SceneObjectDescriptorListPtr>(
            "Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr");
        qRegisterMetaType<Materials::Descriptor::MaterialDescriptorListPtr>(
            "Libraries::Materials::Descriptor::MaterialDescriptorListPtr");
        // The scene page's slots spell the status by its short name.
        qRegisterMetaType<Data::SceneStatusPtr>("Libraries::ViewerLibrary::Control::Data::SceneStatusPtr");
        qRegisterMetaType<Data::SceneStatusPtr>("SceneStatusPtr");
        qRegisterMetaType<Messages::LoadObjectMessagePtr>(
            "Libraries::ViewerLibrary::Control::Messages::LoadObjectMessagePtr");
        qRegisterMetaType<Data::SceneRequestPtr>("Libraries::ViewerLibrary::Control::Data::SceneRequestPtr");
        qRegisterMetaType<std::shared_ptr<LUMERIX::mview::Texture>>("std::shared_ptr<LUMERIX::mview::Texture>");
        qRegisterMetaType<boost::filesystem::path>("boost::filesystem::path");
        qRegisterMetaType<Monitoring::FileSystemMonitoringReportPtr>(
            "Libraries::Monitoring::FileSystemMonitoringReportPtr");
        // By name only: a declared meta-type would make the units that see
        // the declaration differ from those that do not.
        qRegisterMetaType<std::wstring>("std::wstring");
        return true;
    }();
    (void)registered;
}

} // namespace Libraries::ViewerLibrary::ViewModel::Rendering
