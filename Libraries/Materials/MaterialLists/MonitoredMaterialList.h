#pragma once
// A material list kept in step with the file system: the folders of its
// entries' files are watched by the data monitor, and when a file changes
// its entries are reloaded (on the reload control's worker), when it is
// renamed they are renamed, when it is removed they are removed. Materials
// that other parts of the program delete, convert or rename reach the list
// through the three slots named after them.
//
// GUI thread only; the monitor's thread and the reload control's worker
// reach the slots through queued calls.

#include <Libraries/Materials/MaterialLists/MaterialList.h>

#include <Wvf/WvfNodeName.h>

#include <QObject>

#include <memory>
#include <string>

namespace Libraries::Monitoring {
class DataMonitor;
struct FileSystemMonitoringReport;
using FileSystemMonitoringReportPtr = std::shared_ptr<FileSystemMonitoringReport>;
} // namespace Libraries::Monitoring
namespace Libraries::Materials::Control {
class ReloadControl;
}

namespace Libraries::Materials::MaterialLists {

class MonitoredMaterialList : public QObject {
    Q_OBJECT

public:
    // Reloads run on `reloadControl` (not owned; null: changed files are not
    // reloaded); `monitor` watches the files (null: nothing is watched). With
    // `sorted`, additions and updates keep the list order.
    MonitoredMaterialList(Control::ReloadControl* reloadControl, std::shared_ptr<Monitoring::DataMonitor> monitor,
                          bool sorted, QObject* parent = nullptr);
    ~MonitoredMaterialList() override;

    // Empties the list first when asked; adds the materials (skipping those
    // already listed when asked); then watches the files of the given
    // materials: instead of what was watched after emptying, in addition
    // otherwise.
    void addLoadedMaterials(const Descriptor::MaterialDescriptorListPtr& materials, bool clearFirst,
                            bool skipExisting);
    // Empties the list; nothing is watched any more.
    void clearMaterials();
    // Watches the files of the entries now listed, and only those.
    void updateMonitoring();

    MaterialList& list() noexcept { return m_list; }
    const MaterialList& list() const noexcept { return m_list; }
    bool isSorted() const noexcept { return m_sorted; }

signals:
    void materialsRenamed(Libraries::Materials::Descriptor::MaterialDescriptorListPtr previousMaterials,
                          Libraries::Materials::Descriptor::MaterialDescriptorListPtr renamedMaterials);
    void materialsReloaded(Libraries::Materials::Descriptor::MaterialDescriptorListPtr reloadedMaterials);
    void materialsRemoved(Libraries::Materials::Descriptor::MaterialDescriptorListPtr removedMaterials);

public slots:
    void onMaterialsDeletedUI(Libraries::Materials::Descriptor::MaterialDescriptorListPtr materials);
    void onMaterialConvertedUI(Libraries::Materials::Descriptor::MaterialDescriptorPtr material);
    void onMaterialRenamedUI(Libraries::Materials::Descriptor::MaterialDescriptorPtr material,
                             std::wstring newMaterialDisplayName, wvf::WvfNodeName newMaterialNodeName);
    void onFileOrDirectoryChangedUI(Libraries::Monitoring::FileSystemMonitoringReportPtr report);
    void onMaterialsReloadedUI(Libraries::Materials::Descriptor::MaterialDescriptorListPtr materialsToReload,
                               Libraries::Materials::Descriptor::MaterialDescriptorListPtr reloadedMaterials);

private:
    // The descriptors of the entries whose file is `path`.
    Descriptor::MaterialDescriptorListPtr entriesFromFile(const std::wstring& path) const;
    // Hands the folders of the files of `materials` to the monitor.
    void monitor(const Descriptor::MaterialDescriptorList& materials, int kind);

    struct Connections;

    Control::ReloadControl* m_reloadControl;
    MaterialList m_list;
    bool m_sorted;
    std::shared_ptr<Monitoring::DataMonitor> m_monitor;
    std::unique_ptr<Connections> m_connections;
};

} // namespace Libraries::Materials::MaterialLists
