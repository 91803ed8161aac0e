/*
 * Keeps a material list in step with reports about files and materials. Signals from the monitor
 * and the reload control are posted to a receiver as calls of named slots; a slot collects the
 * listed descriptors concerned, changes the list and then emits a signal describing the change.
 * Modified files and converted materials take a detour: they are handed to the reload control, and
 * the list changes when its answer arrives in onMaterialsReloadedUI. The address of this object
 * identifies it as requester to both the monitor and the reload control, and answers meant for
 * other requesters are dropped.
 */
#include <Libraries/Materials/MaterialLists/MonitoredMaterialList.h>

#include <base/Paths/PathOperations.h>
#include <Libraries/View/Helpers/GuiCall.h>
#include <Libraries/Materials/Descriptor/MaterialMetaTypes.h>
#include <Libraries/Materials/Control/ReloadControl.h>
#include <Libraries/Monitoring/DataMonitor.h>

#include <boost/filesystem/path.hpp>

#include <set>

namespace Libraries::Materials::MaterialLists {

using namespace Libraries::Materials::Descriptor;
using Libraries::Monitoring::DataMonitor;
using Libraries::Monitoring::FileSystemMonitoringReport;
using Libraries::Monitoring::FileSystemMonitoringReportPtr;
namespace fs = boost::filesystem;

namespace {

// Null for a null descriptor as well as for an origin that is not a file, so callers need only one
// check.
const FileOrigin* fileOriginOf(const MaterialDescriptorPtr& descriptor)
{
    return descriptor ? dynamic_cast<const FileOrigin*>(descriptor->origin().get()) : nullptr;
}

// The node name of a material or multi-layered file origin; null for others.
const std::string* layeredOrMaterialNodeName(const MaterialOrigin* origin, bool& layered)
{
    if (const auto* material = dynamic_cast<const WvfFileMaterialOrigin*>(origin)) {
        layered = false;
        return &material->nodeName();
    }
    if (const auto* file = dynamic_cast<const WvfMultiLayeredFileOrigin*>(origin)) {
        layered = true;
        return &file->nodeName();
    }
    return nullptr;
}

// The entry's descriptor equals the material, or one is a multi-layered file
// and the other a material of the same file with the same node name: a
// renamed material is the same thing seen either way.
bool matchesForRename(const MaterialDescriptorPtr& listed, const MaterialDescriptorPtr& material)
{
    if (!listed || !material)
        return false;
    if (listed->isEqual(material))
        return true;
    bool listedLayered = false;
    bool materialLayered = false;
    const std::string* listedName = layeredOrMaterialNodeName(listed->origin().get(), listedLayered);
    const std::string* materialName = layeredOrMaterialNodeName(material->origin().get(), materialLayered);
    // Two origins of the same kind were already settled by isEqual, so only a mixed pair goes on.
    // The comparison below dereferences both file origins unchecked and so relies on both of these
    // origin classes deriving from FileOrigin.
    if (!listedName || !materialName || listedLayered == materialLayered)
        return false;
    return fileOriginOf(listed)->path() == fileOriginOf(material)->path() && *listedName == *materialName;
}

std::wstring lastComponent(const std::wstring& path)
{
    return Libraries::Basics::fromFileSystemPath(Libraries::Basics::toFileSystemPath(path).filename());
}

// Only the last extension goes: "lib/oak.v2.wvf" gives "oak.v2", where lastComponent gives
// "oak.v2.wvf".
std::wstring lastComponentWithoutExtension(const std::wstring& path)
{
    return Libraries::Basics::fromFileSystemPath(Libraries::Basics::toFileSystemPath(path).stem());
}

} // namespace

// The scoped connections disconnect when this struct is destroyed. Each connected lambda holds its
// own share of the receiver, so a signal still being delivered on another thread at that moment
// finds the receiver alive.
struct MonitoredMaterialList::Connections {
    Libraries::View::Helpers::GuiReceiverPtr receiver;
    boost::signals2::scoped_connection changed;
    boost::signals2::scoped_connection renamed;
    boost::signals2::scoped_connection reloaded;
};

MonitoredMaterialList::MonitoredMaterialList(
    Control::ReloadControl* reloadControl, std::shared_ptr<DataMonitor> monitor, bool sorted, QObject* parent)
    : QObject(parent), m_reloadControl(reloadControl), m_sorted(sorted), m_monitor(std::move(monitor)),
      m_connections(std::make_unique<Connections>())
{
    // Queued calls copy their arguments through Qt's meta type system, which needs the types
    // registered, so this precedes the first connection that could post.
    registerMaterialMetaTypes();
    const auto receiver = std::make_shared<Libraries::View::Helpers::GuiReceiver>(this);
    m_connections->receiver = receiver;
    if (m_monitor) {
        m_connections->changed =
            m_monitor->fileOrDirectoryChanged.connect([receiver](const FileSystemMonitoringReportPtr& report) {
                // Q_ARG passes the type by its written name, so it is spelled with its full
                // namespaces, as in the slot's declaration.
                receiver->post("onFileOrDirectoryChangedUI",
                               Q_ARG(Libraries::Monitoring::FileSystemMonitoringReportPtr, report));
            });
        m_connections->renamed = m_monitor->materialRenamed.connect(
            [receiver](const MaterialDescriptorPtr& material, const std::wstring& name, const wvf::WvfNodeName& node) {
                receiver->post("onMaterialRenamedUI",
                               Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorPtr, material),
                               Q_ARG(std::wstring, name), Q_ARG(wvf::WvfNodeName, node));
            });
    }
    if (m_reloadControl) {
        m_connections->reloaded = m_reloadControl->materialsReloaded().connect(
            [receiver, self = this](Control::ReloadControl::Requester requester,
                const MaterialDescriptorListPtr& toReload, const MaterialDescriptorListPtr& reloaded) {
                // The requester is compared, never used, off the GUI thread.
                if (requester != self)
                    return;
                receiver->post("onMaterialsReloadedUI",
                               Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, toReload),
                               Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, reloaded));
            });
    }
}

MonitoredMaterialList::~MonitoredMaterialList()
{
    // Runs in the destructor body, while the members still exist; the signals are disconnected
    // only afterwards, when m_connections is destroyed.
    m_connections->receiver->release();
    // The monitor forgets this requester, so that no later object at the
    // same address receives its reports.
    if (m_monitor)
        m_monitor->addRequest(std::make_shared<Monitoring::MonitoredPathList>(), this, 0);
}

// With clearFirst, a null or empty list still reaches monitor() with no folders, which ends the
// watching of the old ones. Without it, such a list returns early and leaves both the entries and
// the watched folders as they were.
void MonitoredMaterialList::addLoadedMaterials(const MaterialDescriptorListPtr& materials, bool clearFirst,
                                               bool skipExisting)
{
    const bool hasMaterials = materials && !materials->empty();
    if (clearFirst)
        m_list.clear();
    if (hasMaterials)
        m_list.addMaterials(materials, m_sorted, skipExisting);
    if (!clearFirst && !hasMaterials)
        return;
    monitor(hasMaterials ? *materials : MaterialDescriptorList(), clearFirst ? 0 : 1);
}

void MonitoredMaterialList::clearMaterials()
{
    m_list.clear();
    updateMonitoring();
}

void MonitoredMaterialList::updateMonitoring()
{
    // Through the const list: the entries are only read.
    const MaterialList& list = m_list;
    MaterialDescriptorList listed;
    listed.reserve(list.entries().size());
    for (const auto& entry : list.entries())
        listed.push_back(entry->descriptor());
    monitor(listed, 0);
}

// Kind 0 replaces what this requester had watched, kind 1 adds to it. The request is sent even
// when no folder was found, since an empty one of kind 0 is how watching ends.
void MonitoredMaterialList::monitor(const MaterialDescriptorList& materials, int kind)
{
    if (!m_monitor)
        return;
    // The monitor watches folders, not files: a file is watched through its
    // folder, which also reports its renaming and removal.
    std::set<std::wstring> folders;
    // The set keeps one path per folder: "lib/oak.wvf" and "lib/ash.wvf" both yield "lib".
    // Descriptors without a file origin contribute nothing, and neither does a bare file name,
    // whose parent path is empty.
    for (const auto& descriptor : materials) {
        if (const FileOrigin* origin = fileOriginOf(descriptor)) {
            const fs::path folder = Libraries::Basics::toFileSystemPath(origin->path()).parent_path();
            if (!folder.empty())
                folders.insert(Libraries::Basics::fromFileSystemPath(folder));
        }
    }
    auto paths = std::make_shared<Monitoring::MonitoredPathList>();
    for (const auto& folder : folders)
        paths->push_back(std::make_shared<fs::path>(Libraries::Basics::toFileSystemPath(folder)));
    m_monitor->addRequest(paths, this, kind);
}

// Never returns null, only an empty list when nothing matches. The result shares ownership of the
// descriptors, so it stays valid while the caller removes or replaces the entries they came from.
MaterialDescriptorListPtr MonitoredMaterialList::entriesFromFile(const std::wstring& path) const
{
    auto collected = std::make_shared<MaterialDescriptorList>();
    for (const auto& entry : m_list.entries()) {
        if (entry->descriptor() && entry->descriptor()->isFromFile(path))
            collected->push_back(entry->descriptor());
    }
    return collected;
}

void MonitoredMaterialList::onFileOrDirectoryChangedUI(FileSystemMonitoringReportPtr report)
{
    // The monitor's signal reaches every connected list, so a report counts here only if it names
    // this one among its requesters.
    if (!report || report->requesters.count(this) == 0)
        return;
    const MaterialDescriptorListPtr collected = entriesFromFile(report->path);
    switch (report->kind) {
    case FileSystemMonitoringReport::Modified:
        if (!collected->empty() && m_reloadControl)
            m_reloadControl->reload(this, collected, false);
        break;
    case FileSystemMonitoringReport::Removed:
        if (collected->empty())
            break;
        m_list.removeMaterials(collected);
        // Follows the removal so that a folder is dropped once no entry has a file in it. The
        // signal comes last, when the list and the watched folders already agree.
        updateMonitoring();
        emit materialsRemoved(collected);
        break;
    case FileSystemMonitoringReport::Renamed: {
        // A file saved safely is written beside itself and renamed over the
        // old one: the entries of the file renamed onto are reloaded, as for
        // a file modified in place.
        const MaterialDescriptorListPtr replaced = entriesFromFile(report->newPath);
        // Both lists were collected before this update; afterwards the renamed entries would carry
        // newPath too and be reloaded along with the replaced ones. If "oak.tmp" is renamed over
        // "oak.wvf" and only the latter is listed, collected is empty, replaced holds it, and only
        // the reload below runs.
        if (!collected->empty()) {
            auto renamed = std::make_shared<MaterialDescriptorList>();
            for (const auto& descriptor : *collected) {
                // The changes go to a clone because updateMaterials finds the entry by its
                // previous descriptor, and the signal hands out the old and the new state side by
                // side.
                MaterialDescriptorPtr clone = descriptor->clone();
                if (auto* origin = dynamic_cast<FileOrigin*>(clone->origin().get()))
                    origin->setPath(report->newPath);
                // For a new path "lib/oak.wvf", descriptor type 7 is shown as "oak.wvf" and origin
                // types 0 and 3 as "oak"; other descriptors keep their display name.
                if (clone->descriptorType() == 7)
                    clone->setDisplayName(lastComponent(report->newPath));
                else if (clone->hasOriginType(0) || clone->hasOriginType(3))
                    clone->setDisplayName(lastComponentWithoutExtension(report->newPath));
                renamed->push_back(clone);
            }
            m_list.updateMaterials(collected, renamed, m_sorted);
            emit materialsRenamed(collected, renamed);
        }
        if (!replaced->empty() && m_reloadControl)
            m_reloadControl->reload(this, replaced, false);
        break;
    }
    default:
        break;
    }
}

// Only asks for the reload; the entries change when the answer arrives in onMaterialsReloadedUI.
// Without a reload control nothing happens.
void MonitoredMaterialList::onMaterialConvertedUI(MaterialDescriptorPtr material)
{
    if (!material)
        return;
    auto collected = std::make_shared<MaterialDescriptorList>();
    // The cast picks the const entries(); the other overload would set the list's order to
    // Unknown, and the next sorted add would have to check it again.
    for (const auto& entry : static_cast<const MaterialList&>(m_list).entries()) {
        if (entry->descriptor() && entry->descriptor()->isEqual(material))
            collected->push_back(entry->descriptor());
    }
    if (!collected->empty() && m_reloadControl)
        m_reloadControl->reload(this, collected, true);
}

void MonitoredMaterialList::onMaterialRenamedUI(MaterialDescriptorPtr material, std::wstring newMaterialDisplayName,
                                                wvf::WvfNodeName newMaterialNodeName)
{
    // Filled in step, so that previous[i] is the listed descriptor that renamed[i] replaces. The
    // list itself is changed only after the loop, which therefore never walks entries that are
    // being moved.
    auto previous = std::make_shared<MaterialDescriptorList>();
    auto renamed = std::make_shared<MaterialDescriptorList>();
    for (const auto& entry : static_cast<const MaterialList&>(m_list).entries()) {
        if (!matchesForRename(entry->descriptor(), material))
            continue;
        MaterialDescriptorPtr clone = entry->descriptor()->clone();
        clone->setDisplayName(newMaterialDisplayName);
        // The display name changes on every match, the node name only for these two origin types.
        // A match found through isEqual may have another origin and then keeps its origin
        // untouched.
        if (auto* origin = dynamic_cast<WvfFileMaterialOrigin*>(clone->origin().get()))
            origin->setNodeName(newMaterialNodeName);
        else if (auto* layered = dynamic_cast<WvfMultiLayeredFileOrigin*>(clone->origin().get()))
            layered->setNodeName(newMaterialNodeName);
        previous->push_back(entry->descriptor());
        renamed->push_back(clone);
    }
    if (previous->empty())
        return;
    m_list.updateMaterials(previous, renamed, m_sorted);
    emit materialsRenamed(previous, renamed);
}

void MonitoredMaterialList::onMaterialsDeletedUI(MaterialDescriptorListPtr materials)
{
    if (!materials)
        return;
    // Gathered before the removal, while the entries can still be found. The signal thus carries
    // the list's own descriptors rather than the equal ones passed in, and it is emitted even when
    // none was listed.
    auto collected = std::make_shared<MaterialDescriptorList>();
    for (const auto& material : *materials) {
        for (const auto& entry : static_cast<const MaterialList&>(m_list).entries()) {
            if (entry->descriptor() && material && entry->descriptor()->isEqual(material))
                collected->push_back(entry->descriptor());
        }
    }
    m_list.removeMaterials(materials);
    updateMonitoring();
    emit materialsRemoved(collected);
}

// Reached only for reloads this list requested, as the connected lambda filters by requester. An
// update can also remove entries, so the folders are collected anew before the signal goes out.
void MonitoredMaterialList::onMaterialsReloadedUI(MaterialDescriptorListPtr materialsToReload,
                                                  MaterialDescriptorListPtr reloadedMaterials)
{
    m_list.updateMaterials(materialsToReload, reloadedMaterials, m_sorted);
    updateMonitoring();
    emit materialsReloaded(reloadedMaterials);
}

} // namespace Libraries::Materials::MaterialLists
