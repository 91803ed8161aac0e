#include <Viewer/ViewModel/Environments/EnvironmentsViewModel.h>

#include <Libraries/View/Helpers/GuiCall.h>
#include <Viewer/Control/Environments/EnvironmentsControl.h>
#include <Viewer/ViewModel/Environments/EnvironmentList.h>

#include <Libraries/Basics/Paths/PathOperations.h>
#include <Libraries/Basics/System/Trace.h>

#include <mutex>

namespace Vistrel::Viewer::ViewModel::Environments {

using Vistrel::Viewer::Control::Data::LoadStatusPtr;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr;

struct EnvironmentsViewModel::Hop {
    Libraries::View::Helpers::GuiReceiverPtr receiver;
    boost::signals2::scoped_connection loaded;
    boost::signals2::scoped_connection status;
};

EnvironmentsViewModel::EnvironmentsViewModel(Control::Environments::EnvironmentsControl* control)
    : m_control(control), m_environmentList(std::make_shared<EnvironmentList>()), m_hop(std::make_unique<Hop>())
{
    qRegisterMetaType<EnvironmentDescriptorListPtr>(
        "Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr");
    qRegisterMetaType<LoadStatusPtr>("Vistrel::Viewer::Control::Data::LoadStatusPtr");
    m_hop->receiver = std::make_shared<Libraries::View::Helpers::GuiReceiver>(this);
    if (!m_control)
        return;
    const Libraries::View::Helpers::GuiReceiverPtr receiver = m_hop->receiver;
    m_hop->loaded =
        m_control->environmentsLoaded().connect([receiver](const EnvironmentDescriptorListPtr& list, bool continued) {
            receiver->post("onEnvironmentsLoadedUI",
                           Q_ARG(Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr, list),
                           Q_ARG(bool, continued));
        });
    m_hop->status = m_control->loadStatusChanged().connect([receiver](const LoadStatusPtr& status) {
        receiver->post("onLoadStatusChangedUI", Q_ARG(Vistrel::Viewer::Control::Data::LoadStatusPtr, status));
    });
}

EnvironmentsViewModel::~EnvironmentsViewModel()
{
    m_hop->receiver->release();
}

std::wstring EnvironmentsViewModel::folder() const
{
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
    if (m_control)
        m_control->controlThread().abort();
}

void EnvironmentsViewModel::onEnvironmentsLoadedUI(EnvironmentDescriptorListPtr loadedEnvironments, bool continued)
{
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
