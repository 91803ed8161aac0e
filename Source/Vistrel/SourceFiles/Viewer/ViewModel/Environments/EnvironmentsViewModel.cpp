/*
 * Fills an environment list with what the control loads from one folder. load hands the folder to
 * the control, whose batches come back through the hop to onEnvironmentsLoadedUI and go into the
 * list there. Load statuses leave the list alone and are only traced and passed on.
 */
#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>

#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/ViewModel/Base/ListControlHop.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>
#include <Viewer/ViewModel/ViewerViewModelMetaTypes.h>

#include <base/Paths/PathOperations.h>
#include <Libraries/Basics/System/Trace.h>

#include <mutex>

namespace Vistrel::Viewer::ViewModel::Environments {

using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr;

struct EnvironmentsViewModel::Hop : Base::ListControlHop<EnvironmentDescriptorListPtr> {};

EnvironmentsViewModel::EnvironmentsViewModel(Control::Environments::EnvironmentsControl* control)
    : m_control(control), m_environmentList(std::make_shared<EnvironmentList>()), m_hop(std::make_unique<Hop>())
{
    registerViewerViewModelMetaTypes();
    // The slot and its argument type are given as text, so the compiler does not notice when a
    // rename leaves these strings behind.
    m_hop->attach(this, m_control, "onEnvironmentsLoadedUI",
                  "Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr");
}

EnvironmentsViewModel::~EnvironmentsViewModel()
{
    m_hop->receiver->release();
}

std::wstring EnvironmentsViewModel::folder() const
{
    // Worked out on each call, so a folder set later counts from the next load on.
    return m_folder.empty() ? Libraries::Basics::pathInExecutableDirectory(L"Data/Environments") : m_folder;
}

void EnvironmentsViewModel::load()
{
    if (m_control)
        m_control->load(folder());
}

void EnvironmentsViewModel::start()
{
    load();
}

void EnvironmentsViewModel::abort()
{
    // The list is not touched: entries already delivered stay.
    if (m_control)
        m_control->controlThread().abort();
}

void EnvironmentsViewModel::onEnvironmentsLoadedUI(EnvironmentDescriptorListPtr loadedEnvironments, bool continued)
{
    // If a first delivery brings three maps, the list holds four entries with the point light; a
    // later delivery of one of those maps still leaves four.
    applyLoadedEnvironments(*m_environmentList, loadedEnvironments, continued);
}

void EnvironmentsViewModel::onLoadStatusChangedUI(LoadStatusPtr loadStatus)
{
    // The end of a load, for scripts that wait for the pane to be filled.
    if (loadStatus && loadStatus->state == Vistrel::Viewer::Control::Data::LoadStatus::Finished)
        Libraries::Basics::trace("environments status 2");
    emit loadStatusChanged(loadStatus);
}

} // namespace Vistrel::Viewer::ViewModel::Environments
