/*
 * Gives Qt the run-time type names that queued delivery looks up by text. The work sits in the
 * initialiser of a function-local static, which C++ runs once: a second thread arriving during the
 * first call waits until it has finished, so no caller returns before the names exist.
 */
#include <Viewer/ViewModel/ViewerViewModelMetaTypes.h>

#include <Viewer/Control/Data/ViewerControlMetaTypes.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>
#include <Viewer/ViewModel/Environments/EnvironmentListEntry.h>

#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneMetaTypes.h>

#include <QMetaType>

namespace Vistrel::Viewer::ViewModel {

void registerViewerViewModelMetaTypes()
{
    static const bool registered = [] {
        Control::Data::registerViewerControlMetaTypes();
        Libraries::ViewerLibrary::ViewModel::Rendering::registerSceneMetaTypes();

        // The list's signals and the display role spell the entries by their
        // short names too.
        qRegisterMetaType<Environments::EnvironmentListEntryPtr>("EnvironmentListEntryPtr");
        qRegisterMetaType<Environments::EnvironmentListEntry*>("EnvironmentListEntry*");
        // Spelled with its full namespaces because the error signal and slot in ViewerViewModel.h
        // declare their parameter that way.
        qRegisterMetaType<Libraries::Control::Messages::ErrorMessagePtr>(
            "Libraries::Control::Messages::ErrorMessagePtr");
        return true;
    }();
    (void)registered;
}

} // namespace Vistrel::Viewer::ViewModel
