#include <Viewer/ViewModel/Materials/MaterialsViewModel.h>

#include <Viewer/Control/Materials/MaterialsControl.h>
#include <Viewer/ViewModel/Base/CheckerBack.h>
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
#include <unordered_map>

namespace Vistrel::Viewer::ViewModel::Materials {

using Libraries::Materials::Descriptor::MaterialDescriptorList;
using Libraries::Materials::Descriptor::MaterialDescriptorListPtr;
using Libraries::Materials::Descriptor::MaterialDescriptorPtr;
using Vistrel::Viewer::Control::Data::LoadStatus;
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

// The file or folder a listed entry stands for; empty for other origins.
std::wstring listedPath(const MaterialDescriptorPtr& descriptor)
{
    const auto* origin =
        descriptor ? dynamic_cast<const Libraries::Materials::Descriptor::FileOrigin*>(descriptor->origin().get())
                   : nullptr;
    return origin ? origin->path() : std::wstring();
}

} // namespace

struct MaterialsViewModel::Hop : Base::ListControlHop<MaterialDescriptorListPtr> {};

struct MaterialsViewModel::Relist {
    // The descriptors of the entries shown at the run's start that it has
    // not met yet, by the file or folder they stand for (as the listing
    // names it).
    std::unordered_map<std::wstring, std::vector<MaterialDescriptorPtr>> unmet;
};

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
    // without waiting for the user to think of a refresh. The receiver
    // drops the call once this object is gone.
    m_checkerBack = Base::whenCheckerBack(
        m_hop->receiver, [this](const std::vector<std::wstring>& paths) { listAgainOnceChecked(paths); });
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
        m_control->listAgain(current);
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
    if (m_relist) {
        updateInPlace(loadedMaterials);
        return;
    }
    if (!continued)
        m_materialList->clear();
    if (loadedMaterials)
        m_materialList->addMaterials(loadedMaterials, true, false);
}

void MaterialsViewModel::updateInPlace(const MaterialDescriptorListPtr& loadedMaterials)
{
    if (!loadedMaterials)
        return;
    auto added = std::make_shared<MaterialDescriptorList>();
    for (const MaterialDescriptorPtr& descriptor : *loadedMaterials) {
        const auto found = m_relist->unmet.find(listedPath(descriptor));
        if (!descriptor || found == m_relist->unmet.end() || found->second.empty()) {
            added->push_back(descriptor);
            continue;
        }
        // An entry equal to the new one stays as it is; otherwise the first
        // of the same file takes the new descriptor, in its place.
        std::vector<MaterialDescriptorPtr>& shown = found->second;
        const auto same = std::find_if(shown.begin(), shown.end(), [&descriptor](const MaterialDescriptorPtr& listed) {
            return descriptor->isEqual(listed);
        });
        if (same != shown.end()) {
            shown.erase(same);
            continue;
        }
        m_materialList->updateMaterials(std::make_shared<MaterialDescriptorList>(1, shown.front()),
                                        std::make_shared<MaterialDescriptorList>(1, descriptor), true);
        shown.erase(shown.begin());
    }
    m_materialList->addMaterials(added, true, false);
}

void MaterialsViewModel::onLoadStatusChangedUI(LoadStatusPtr loadStatus)
{
    // The runs of the control follow one another, and each one's batches
    // come between its first status and its last.
    if (loadStatus && loadStatus->state == LoadStatus::Started) {
        m_relist.reset();
        if (loadStatus->quiet) {
            m_relist = std::make_unique<Relist>();
            for (const auto& entry : m_materialList->entries()) {
                const std::wstring path = listedPath(entry->descriptor());
                if (!path.empty())
                    m_relist->unmet[path].push_back(entry->descriptor());
            }
        }
    } else if (loadStatus && loadStatus->state == LoadStatus::Finished && m_relist) {
        // An aborted run did not meet every file that is still there.
        if (loadStatus->complete) {
            auto gone = std::make_shared<MaterialDescriptorList>();
            for (const auto& [path, shown] : m_relist->unmet)
                gone->insert(gone->end(), shown.begin(), shown.end());
            m_materialList->removeMaterials(gone);
        }
        m_relist.reset();
    }
    // The end of a load, for scripts that wait for the pane to be filled.
    if (loadStatus && loadStatus->state == LoadStatus::Finished)
        Libraries::Basics::trace("materials status 2");
    emit loadStatusChanged(loadStatus);
}

} // namespace Vistrel::Viewer::ViewModel::Materials
