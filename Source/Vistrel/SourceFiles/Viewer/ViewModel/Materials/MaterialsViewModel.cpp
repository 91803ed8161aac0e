#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>

#include <Viewer/Control/Materials/MaterialsControl.h>
#include <Viewer/ViewModel/Base/ListControlHop.h>
#include <Viewer/ViewModel/Materials/PropertiesViewModel.h>
#include <Viewer/ViewModel/ViewerViewModelMetaTypes.h>

#include <base/Paths/PathOperations.h>
#include <Libraries/Basics/System/Trace.h>
#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/MaterialLists/MaterialList.h>
// The list's meta-type is declared there: registered without that declaration
// in sight, the type's meta-type id would be defined twice in the program.
#include <Libraries/ViewerLibrary/ViewModel/Rendering/SceneRenderingBaseViewModel.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <mutex>

namespace Vistrel::Viewer::ViewModel::Materials {

using Libraries::Materials::Descriptor::MaterialDescriptorListPtr;
using Vistrel::Viewer::Control::Data::LoadStatusPtr;
namespace fs = boost::filesystem;

namespace {


// The path without trailing separators; the root "/" keeps its own.
fs::path withoutTrailingSeparators(const fs::path& path)
{
    std::wstring text = path.wstring();
    while (text.size() > 1 && text.back() == L'/')
        text.pop_back();
    return fs::path(text);
}

} // namespace

struct MaterialsViewModel::Hop : Base::ListControlHop<MaterialDescriptorListPtr> {};

MaterialsViewModel::MaterialsViewModel(Control::Materials::MaterialsControl* control)
    : m_control(control),
      m_materialList(std::make_shared<Libraries::Materials::MaterialLists::MaterialList>()),
      m_propertiesViewModel(std::make_shared<PropertiesViewModel>()),
      m_hop(std::make_unique<Hop>())
{
    registerViewerViewModelMetaTypes();
    m_hop->attach(this, m_control, "onMaterialsLoadedUI",
                  "Libraries::Materials::Descriptor::MaterialDescriptorListPtr");
    // Files the checker could not check were listed as unsupported, with no
    // verdict against them: once it works again they are listed anew,
    // without waiting for the user to think of a refresh. The gate calls on
    // its own thread; the receiver carries the call to this object's thread
    // and drops it once this object is gone.
    struct Relay final : Libraries::Materials::Files::MaterialFileGate::CheckerBackListener {
        Relay(MaterialsViewModel* model, Libraries::View::Helpers::GuiReceiverPtr receiver)
            : model(model), receiver(std::move(receiver))
        {
        }
        void checkerWorksAgain(const std::vector<std::wstring>& paths) override
        {
            MaterialsViewModel* const target = model;
            receiver->post([target, paths] { target->listAgainOnceChecked(paths); });
        }
        MaterialsViewModel* const model;
        const Libraries::View::Helpers::GuiReceiverPtr receiver;
    };
    m_checkerBack = Libraries::Materials::Files::MaterialFileGate::whenCheckerBack(
        std::make_shared<Relay>(this, m_hop->receiver));
}

MaterialsViewModel::~MaterialsViewModel()
{
    m_checkerBack.reset();
    m_hop->receiver->release();
}

void MaterialsViewModel::setCurrentPath(const fs::path& path)
{
    const fs::path absolute = withoutTrailingSeparators(fs::absolute(path));
    if (!m_currentPath.empty() && Libraries::Basics::comparePaths(absolute.wstring(), m_currentPath.wstring()))
        return;
    changeCurrentPath(absolute);
}

void MaterialsViewModel::navigateUp()
{
    const fs::path parent = m_currentPath.parent_path();
    if (parent.empty() || !parent.is_absolute())
        return;
    changeCurrentPath(parent);
}

void MaterialsViewModel::changeCurrentPath(const fs::path& path)
{
    m_currentPath = path;
    emit currentPathChanged(m_currentPath);
    emit navigationOptionsChanged(upNavigationEnabled());
    if (m_control)
        m_control->load(m_currentPath.wstring());
}

bool MaterialsViewModel::upNavigationEnabled() const
{
    const fs::path parent = m_currentPath.parent_path();
    return !parent.empty() && parent.is_absolute();
}

void MaterialsViewModel::reload()
{
    // The user's way back for a file the checker refused: its refusal may
    // not have been the file's doing (a machine short of memory), so a
    // refresh asks about the folder's refused files again.
    if (!m_currentPath.empty())
        Libraries::Materials::Files::MaterialFileGate::checkRefusalsAgain(m_currentPath.wstring());
    if (m_control)
        m_control->load(m_currentPath.wstring());
}

void MaterialsViewModel::listAgainOnceChecked(const std::vector<std::wstring>& paths)
{
    if (m_currentPath.empty() || !m_control)
        return;
    // The files of the folder shown, or the catalog file shown itself. No
    // refusal is forgotten: these files have none kept.
    const std::wstring current = m_currentPath.wstring();
    const bool shown = std::any_of(paths.begin(), paths.end(), [&current](const std::wstring& path) {
        return Libraries::Basics::comparePaths(fs::path(path).parent_path().wstring(), current) ||
               Libraries::Basics::comparePaths(path, current);
    });
    if (shown)
        m_control->load(current);
}

void MaterialsViewModel::abort()
{
    if (m_control)
        m_control->controlThread().abort();
}

void MaterialsViewModel::start()
{
    m_propertiesViewModel->start();
}

void MaterialsViewModel::selectMaterials(const MaterialDescriptorListPtr& descriptors)
{
    if (!descriptors)
        return;
    std::vector<int> indexes;
    for (const auto& wanted : *descriptors) {
        if (!wanted)
            continue;
        for (int i = 0; i < m_materialList->count(); ++i) {
            const auto& entry = m_materialList->at(i);
            if (entry && entry->descriptor() && wanted->isEqual(entry->descriptor())) {
                indexes.push_back(i);
                break;
            }
        }
    }
    m_materialList->selectMaterials(indexes, true);
}

void MaterialsViewModel::onMaterialsLoadedUI(MaterialDescriptorListPtr loadedMaterials, bool continued)
{
    if (!continued)
        m_materialList->clear();
    if (loadedMaterials)
        m_materialList->addMaterials(loadedMaterials, true, false);
}

void MaterialsViewModel::onLoadStatusChangedUI(LoadStatusPtr loadStatus)
{
    // The end of a load, for scripts that wait for the pane to be filled.
    if (loadStatus && loadStatus->state == Vistrel::Viewer::Control::Data::LoadStatus::Finished)
        Libraries::Basics::trace("materials status 2");
    emit loadStatusChanged(loadStatus);
}

} // namespace Vistrel::Viewer::ViewModel::Materials
