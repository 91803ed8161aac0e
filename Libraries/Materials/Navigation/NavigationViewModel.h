#pragma once
// Two-level browsing of a material library: the top level lists a folder's
// materials, catalogs and multi-layered files; opening a catalog or
// multi-layered file lists its materials on the lower level, read on the
// navigation control's worker and kept in step with the file system. Back,
// Forward and Up move through a history of at most 50 levels.
//
// GUI thread only. The controls are not owned and must outlive the model.

#include <Libraries/Materials/Control/MaterialControlData.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
#include <Libraries/Materials/MaterialLists/MonitoredMaterialList.h>

#include <QObject>

#include <memory>
#include <vector>

namespace Libraries::Monitoring {
class DataMonitor;
}
namespace Libraries::Materials::Control {
class NavigationControl;
class ReloadControl;
} // namespace Libraries::Materials::Control

namespace Libraries::Materials::Navigation {

class NavigationViewModel : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaximumHistorySize = 50;

    // Catalogs are read on `navigationControl`; the lower level's changed
    // files are reloaded on `reloadControl` and watched by `monitor` (each
    // may be null: nothing is read, reloaded or watched then).
    NavigationViewModel(Control::NavigationControl* navigationControl, Control::ReloadControl* reloadControl,
                        std::shared_ptr<Monitoring::DataMonitor> monitor, QObject* parent = nullptr);
    ~NavigationViewModel() override;

    // Shows `descriptor` (a catalog or multi-layered file is read), or the
    // top level for null.
    void navigateTo(const Descriptor::MaterialDescriptorPtr& descriptor);
    void goBack();
    void goForward();
    void goUp();
    // Opens a catalog or multi-layered file, remembering the current level.
    void openMaterial(const Descriptor::MaterialDescriptorPtr& descriptor);

    MaterialLists::MaterialList& topLevelList() noexcept { return m_topLevelList; }
    MaterialLists::MonitoredMaterialList& lowerLevelList() noexcept { return m_lowerLevelList; }
    // The open catalog or multi-layered file; null while the top level shows.
    const Descriptor::MaterialDescriptorPtr& currentLevel() const noexcept { return m_currentLevel; }
    // Oldest first; null stands for the top level.
    const Descriptor::MaterialDescriptorList& backStack() const noexcept { return m_backStack; }
    const Descriptor::MaterialDescriptorList& forwardStack() const noexcept { return m_forwardStack; }

signals:
    void levelChanged(bool isTopLevelVisible);
    void navigationOptionsChanged(bool backwardNavigationEnabled, bool forwardNavigationEnabled,
                                  bool upNavigationEnabled);
    void navigationStatusChanged(Libraries::Materials::Control::NavigationStatusPtr status);
    void reloadStatusChanged(Libraries::Materials::Control::ReloadStatusPtr status);
    void materialCountChanged();
    void selectedMaterialsChanged();
    void materialsReloaded(Libraries::Materials::Descriptor::MaterialDescriptorListPtr reloadedMaterials);
    void materialsRemoved(Libraries::Materials::Descriptor::MaterialDescriptorListPtr removedMaterials);

public slots:
    void onNavigationMaterialsLoadedUI(Libraries::Materials::Control::NavigationRequestPtr navigationRequest,
                                       Libraries::Materials::Descriptor::MaterialDescriptorListPtr loadedMaterials,
                                       bool continued);
    void onNavigationStatusChangedUI(Libraries::Materials::Control::NavigationStatusPtr status);
    void onReloadStatusChangedUI(Libraries::Materials::Control::ReloadStatusPtr status);
    void onMaterialAddedToCatalogUI(Libraries::Materials::Descriptor::MaterialDescriptorPtr material);
    void onMaterialsRenamed(Libraries::Materials::Descriptor::MaterialDescriptorListPtr previousMaterials,
                            Libraries::Materials::Descriptor::MaterialDescriptorListPtr renamedMaterials);

private:
    void updateNavigationOptions();
    // Takes the next acceptable level from `stack`, moving the current one
    // onto `other`; null (the top level) when none is left.
    Descriptor::MaterialDescriptorPtr takeFrom(Descriptor::MaterialDescriptorList& stack,
                                               Descriptor::MaterialDescriptorList& other);
    void pushHistory(const Descriptor::MaterialDescriptorPtr& level);
    bool isListedAtTopLevel(const Descriptor::MaterialDescriptorPtr& descriptor) const;

    struct Connections;

    Control::NavigationControl* m_navigationControl;
    MaterialLists::MaterialList m_topLevelList;
    MaterialLists::MonitoredMaterialList m_lowerLevelList;
    Descriptor::MaterialDescriptorPtr m_currentLevel;
    Descriptor::MaterialDescriptorList m_backStack;
    Descriptor::MaterialDescriptorList m_forwardStack;
    int m_maximumHistorySize = kMaximumHistorySize;
    std::unique_ptr<Connections> m_connections;
};

} // namespace Libraries::Materials::Navigation
