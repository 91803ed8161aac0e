#pragma once
// The environments pane's model: the environment list it keeps on the GUI
// thread, filled from the environments control's batches, which arrive
// through queued calls, and the control's load statuses passed on to the
// pane. The maps come from the folder "Data/Environments" beside the
// executable.

#include <Viewer/Control/Data/LoadStatus.h>
#include <Viewer/Control/Environments/EnvironmentDescriptor.h>

#include <QObject>

#include <memory>
#include <string>

namespace Vistrel::Viewer::Control::Environments {
class EnvironmentsControl;
}

namespace Vistrel::Viewer::ViewModel::Environments {

class EnvironmentList;

class EnvironmentsViewModel : public QObject {
    Q_OBJECT

public:
    // The control is not owned and must outlive the view model; without one
    // nothing is loaded.
    explicit EnvironmentsViewModel(Control::Environments::EnvironmentsControl* control);
    ~EnvironmentsViewModel() override;

    // Loads the environments folder: "Data/Environments" beside the
    // executable, or the folder set with setFolder (what runs is aborted
    // first).
    void load();
    // The load at start-up.
    void start();
    // Empties the control's queue and tells the running load to abort.
    void abort();

    const std::shared_ptr<EnvironmentList>& environmentList() const noexcept { return m_environmentList; }
    std::wstring folder() const;
    // Another folder than the program's (tests); empty restores the
    // program's folder.
    void setFolder(const std::wstring& folder) { m_folder = folder; }

signals:
    void loadStatusChanged(Vistrel::Viewer::Control::Data::LoadStatusPtr loadStatus);

public slots:
    void onEnvironmentsLoadedUI(Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr loadedEnvironments,
                                bool continued);
    void onLoadStatusChangedUI(Vistrel::Viewer::Control::Data::LoadStatusPtr loadStatus);

private:
    // The worker's side: its connections to the control, and the receiver
    // its slots post through, which the destructor detaches first, so that a
    // report on its way never reaches a destroyed view model.
    struct Hop;

    Control::Environments::EnvironmentsControl* m_control;
    std::shared_ptr<EnvironmentList> m_environmentList;
    std::wstring m_folder;
    std::unique_ptr<Hop> m_hop;
};

} // namespace Vistrel::Viewer::ViewModel::Environments

Q_DECLARE_METATYPE(Vistrel::Viewer::Control::Environments::EnvironmentDescriptorListPtr)
