/*
 * Registers the panes' pointer types with Qt's meta-type system, after the registrations they
 * build on.
 */
#include <Viewer/View/ViewerViewMetaTypes.h>

#include <Viewer/View/Environments/EnvironmentListAdapter.h>
#include <Viewer/ViewModel/ViewerViewModelMetaTypes.h>

#include <Libraries/ViewerLibrary/View/Rendering/ViewMetaTypes.h>

#include <QMetaType>

namespace Vistrel::Viewer::View {

void registerViewerViewMetaTypes()
{
    // The initializer of a local static runs once, even with concurrent callers; later calls find
    // it done.
    static const bool registered = [] {
        ViewModel::registerViewerViewModelMetaTypes();
        Libraries::ViewerLibrary::View::Rendering::registerViewMetaTypes();

        qRegisterMetaType<const ViewModel::Environments::EnvironmentListEntry*>();
        qRegisterMetaType<const Environments::EnvironmentListMimeData*>();
        return true;
    }();
    (void)registered;
}

} // namespace Vistrel::Viewer::View
