#pragma once
// The materials pane's control: one control thread that loads a folder or
// a material file with a LoadMaterialsController, reporting batches of
// descriptors, load statuses and errors on its three signals (emitted on the
// worker thread).

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>
#include <Viewer/Control/Base/ListControl.h>

#include <string>

namespace Vistrel::Viewer::Control::Materials {

class MaterialsControl : public Base::ListControl<Libraries::Materials::Descriptor::MaterialDescriptorListPtr> {
public:
    MaterialsControl();
    ~MaterialsControl();

    // Aborts the running load and drops the queued ones, then queues the
    // load of `path`. GUI thread; returns at once.
    void load(const std::wstring& path);
    // As load(), as a quiet run (LoadStatus::quiet): the program's own
    // listing again of the path its pane shows.
    void listAgain(const std::wstring& path);

    decltype(Signals::loaded)& materialsLoaded() noexcept { return listSignals()->loaded; }
    decltype(Signals::loadStatusChanged)& loadStatusChanged() noexcept { return listSignals()->loadStatusChanged; }
    decltype(Signals::errorOccurred)& errorOccurred() noexcept { return listSignals()->errorOccurred; }
};

} // namespace Vistrel::Viewer::Control::Materials
