#pragma once
// Loads a folder or one material file into material descriptors on the
// materials control's thread.
//
// In a folder every file whose name ends in "wvf" (any case, with or
// without a dot before it) is opened once: an obsolete or unreadable file is
// listed as unsupported (and one the file checker could not check this time
// as not checked), a file of several materials as one catalog or, when
// it is a multi-layered file, as one multi-layered entry, and any other file
// as its material. Sub-folders that are neither hidden nor system folders
// are listed, never entered. A file loaded by itself lists all its materials.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Viewer/Control/Base/ListLoadController.h>

#include <chrono>

namespace Libraries::Materials::Files {
class WvfMaterialHandler;
}

namespace Vistrel::Viewer::Control::Materials {

class LoadMaterialsController
    : public Base::ListLoadController<Libraries::Materials::Descriptor::MaterialDescriptorPtr> {
public:
    LoadMaterialsController(std::wstring path, std::shared_ptr<Signals> listSignals,
                            Clock clock = &std::chrono::steady_clock::now);
    ~LoadMaterialsController() override;

protected:
    bool takesFileName(const std::wstring& name) const override;
    void loadFile(const std::wstring& path, bool expandAll) override;
    void addFolder(const std::wstring& path) override;
    std::shared_ptr<void> aheadOfFiles(const std::vector<std::wstring>& paths) override;

private:
    void addMaterial(Libraries::Materials::Files::WvfMaterialHandler& handler);
    void addCompleteMaterial(Libraries::Materials::Files::WvfMaterialHandler& handler);
    void addCatalog(Libraries::Materials::Files::WvfMaterialHandler& handler);
    // `notChecked`: the file checker could not check the file this time.
    void addUnsupported(const std::wstring& path, bool notChecked = false);
};

} // namespace Vistrel::Viewer::Control::Materials
