#pragma once
// The materials pane's model: the current path (a folder, or a catalog or
// multi-layered file the user opened), the material list it loads into
// through the materials control, navigation one level up, and the metadata
// panel's model.
//
// GUI thread; the control's batches and statuses, and the file checker's word
// that it works again after files it could not check (which are then listed
// anew), arrive through queued calls.
//
// That listing anew is quiet (MaterialsControl::listAgain): the list keeps
// its entries, and with them the view's selection, current item and scroll
// position, while the new listing updates them in place: an entry whose
// file now lists otherwise (a file listed as unsupported that holds a
// material) takes the new descriptor where it is, new files' entries are
// added, and once the listing is complete the entries of files it did not
// list any more go. The user's own loads empty the list as ever.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Viewer/Control/Data/LoadStatus.h>
#include <Viewer/ViewModel/PathMetaType.h>

#include <boost/filesystem/path.hpp>

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace Libraries::Materials::MaterialLists {
class MaterialList;
}

namespace Vistrel::Viewer::Control::Materials {
class MaterialsControl;
}

namespace Vistrel::Viewer::ViewModel::Materials {

class PropertiesViewModel;

class MaterialsViewModel : public QObject {
    Q_OBJECT

public:
    // The control is not owned and must outlive the view model.
    explicit MaterialsViewModel(Control::Materials::MaterialsControl* control);
    ~MaterialsViewModel() override;

    // Makes the path absolute, strips trailing separators (not from the root
    // "/"), and when it differs from the current path, element by element
    // and with regard to case, stores it, announces it and loads it.
    void setCurrentPath(const boost::filesystem::path& path);
    // Goes to the current path's parent when that is an absolute path.
    void navigateUp();
    // Loads the current path again.
    void reload();
    // Empties the control's queue and tells the running load to abort.
    void abort();
    void start();
    // Selects the first list entry equal to each given descriptor.
    void selectMaterials(const Libraries::Materials::Descriptor::MaterialDescriptorListPtr& descriptors);

    const boost::filesystem::path& currentPath() const noexcept { return m_currentPath; }
    bool upNavigationEnabled() const;
    const std::shared_ptr<Libraries::Materials::MaterialLists::MaterialList>& materialList() const noexcept
    {
        return m_materialList;
    }
    const std::shared_ptr<PropertiesViewModel>& propertiesViewModel() const noexcept { return m_propertiesViewModel; }

signals:
    void currentPathChanged(boost::filesystem::path currentPath);
    void navigationOptionsChanged(bool upNavigationEnabled);
    void loadStatusChanged(Vistrel::Viewer::Control::Data::LoadStatusPtr loadStatus);

public slots:
    void onMaterialsLoadedUI(Libraries::Materials::Descriptor::MaterialDescriptorListPtr loadedMaterials, bool continued);
    void onLoadStatusChangedUI(Vistrel::Viewer::Control::Data::LoadStatusPtr loadStatus);

private:
    void changeCurrentPath(const boost::filesystem::path& path);
    // Lists the current path again, quietly, when one of `paths` (files the
    // checker could not check before, now that it works again) is shown in
    // it.
    void listAgainOnceChecked(const std::vector<std::wstring>& paths);
    // A quiet run's batch, into the entries shown.
    void updateInPlace(const Libraries::Materials::Descriptor::MaterialDescriptorListPtr& loadedMaterials);

    // The worker's side: its connections to the control, and the receiver
    // its slots post through, which the destructor detaches first, so that a
    // report on its way never reaches a destroyed view model.
    struct Hop;
    // What a quiet run has still to meet of the entries shown at its start.
    struct Relist;

    Control::Materials::MaterialsControl* m_control;
    std::shared_ptr<Libraries::Materials::MaterialLists::MaterialList> m_materialList;
    boost::filesystem::path m_currentPath;
    std::shared_ptr<PropertiesViewModel> m_propertiesViewModel;
    std::unique_ptr<Hop> m_hop;
    // While a quiet run's statuses and batches arrive.
    std::unique_ptr<Relist> m_relist;
    // The file checker's call once it works again; dropped first in the
    // destructor, before the hop's receiver it posts through.
    std::shared_ptr<void> m_checkerBack;
};

} // namespace Vistrel::Viewer::ViewModel::Materials
