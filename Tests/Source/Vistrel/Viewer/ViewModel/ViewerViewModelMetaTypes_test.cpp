// The panes' view model registration: after it, every type the view models'
// signals and slots spell (theirs and those of the scene viewer library's
// view models they derive from) can travel in a queued connection.

#include <Viewer/ViewModel/ViewerViewModelMetaTypes.h>

#include <Viewer/ViewModel/Environments/EnvironmentList.h>
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>
#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>
#include <Viewer/ViewModel/Materials/PropertiesViewModel.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>
#include <Viewer/ViewModel/Rendering/RenderingViewModel.h>
#include <Viewer/ViewModel/ViewerViewModel.h>

#include <Libraries/ViewerLibrary/ViewModel/Basics/ToneMappingSettingsModel.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingEditViewModel.h>

#include <QueuedParameterTypes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Vistrel::Viewer::ViewModel;
namespace SceneViewModel = Libraries::ViewerLibrary::ViewModel;

TEST(ViewerViewModelMetaTypes, EverySignalAndSlotParameterCanBeQueued)
{
    registerViewerViewModelMetaTypes();
    const std::vector<std::string> unknown = unknownQueuedParameterTypes({
        &Environments::EnvironmentList::staticMetaObject,
        &Environments::EnvironmentsViewModel::staticMetaObject,
        &Materials::MaterialsViewModel::staticMetaObject,
        &Materials::PropertiesViewModel::staticMetaObject,
        &Objects::ObjectsViewModel::staticMetaObject,
        &Rendering::RenderingViewModel::staticMetaObject,
        &ViewerViewModel::staticMetaObject,
        &SceneViewModel::Basics::ToneMappingSettingsModel::staticMetaObject,
        &SceneViewModel::Rendering::SceneRenderingBaseViewModel::staticMetaObject,
        &SceneViewModel::Rendering::SceneRenderingEditViewModel::staticMetaObject,
    });
    EXPECT_EQ(unknown, std::vector<std::string>());
    // The control's reports, which the view models take in queued calls by
    // these names.
    for (const char* name : {"Vistrel::Viewer::Control::Data::LoadStatusPtr",
                             "Vistrel::Viewer::Control::Environments::EnvironmentDescriptorPtr",
                             "Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr",
                             "Libraries::Materials::Descriptor::MaterialDescriptorListPtr",
                             "Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
}

} // namespace
