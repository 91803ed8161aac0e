/*
 * Runs the life of a Wvf file on top of HDF5. The constructor takes an access ticket, opens or
 * creates the file, checks its version and builds the node tree; an exception on the way is turned
 * into lastError() and a file that is not open. Closing goes in the order nodes, HDF5 identifiers,
 * replacement of the previous file, ticket. For read-only files FileStorage keeps link verdicts,
 * listings, small values, texts and some open datasets under keptMutex; writable files ask HDF5
 * anew, since their content can change.
 */
#include <Wvf/WvfFile.h>

#include "FileStorage.h"
#include "Hdf5Util.h"
#include "NodeLoading.h"

#include <base/Logging.h>
#include <base/Text/Utf8.h>
#include <LUMERIX/utils/core/Error.h>
#include <Wvf/FileAccessRegistry.h>
#include <Wvf/WvfNodeRegistry.h>
#include <Wvf/WvfNodes.h>
#include <base/ReplaceFile.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

namespace wvf {
namespace {

const char* const kMaterials = "com.orvex.Materials";
const char* const kColorSpecs = "com.orvex.ColorSpecs";
const char* const kDeviceSpecs = "com.orvex.DeviceSpecs";

// Deeper nesting than this is taken for a damaged file rather than followed
// until the stack runs out.
constexpr int kMaxTreeDepth = 1000;

// Throws rather than returning a damaged name, because HDF5 would otherwise open or create a file
// under a name nobody asked for.
std::string utf8Of(const std::wstring& text)
{
    std::string out;
    if (!Libraries::Basics::text::encodeUtf8(text, out))
        LX_THROW_RUNTIME_ERROR("File could not be opened: its name cannot be encoded as UTF-8");
    return out;
}

// "a/b.wvf" gives "b.wvf"; a path without a slash comes back whole.
std::wstring lastComponent(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The message of an exception without the throw site in front of it, for a
// reason shown to the user.
std::string reasonOf(const std::exception& e)
{
    const std::string text = e.what();
    const std::string prefix = "EXCEPTION(";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        // "EXCEPTION(place): No access" becomes "No access". A text without the prefix, or without
        // the closing "): ", is returned as it is.
        const std::size_t end = text.find("): ");
        if (end != std::string::npos)
            return text.substr(end + 3);
    }
    return text;
}

// Why HDF5 refused to open or create `name`, as far as can be told.
std::string refusalOf(const std::string& name, bool creating)
{
    // These two checks look at the file itself, so they make sense just for one that was to be
    // opened; for a new file the folder is checked below.
    if (!creating) {
        std::error_code ec;
        if (std::filesystem::is_directory(name, ec))
            return "File could not be opened: it is a folder";
        // Just 0 means that HDF5 looked and found another format. A negative result, when the file
        // could not be examined, falls through to the general message.
        if (H5Fis_hdf5(name.c_str()) == 0)
            return "File could not be opened: it is not an HDF5 file";
    }
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    // An empty parent path means the current folder, which needs no check.
    if (creating && !folder.empty() && !std::filesystem::is_directory(folder, ec))
        return "File could not be opened: its folder does not exist";
    return creating ? "File could not be opened: HDF5 could not create it"
                    : "File could not be opened: HDF5 refused it (damaged, or no access)";
}

// A missing attribute reads as 0, so a file without version attributes appears as 0.0.0; open()
// relies on that to recognise it.
int readRootInt(const std::unique_ptr<WvfRegularNode>& root, const char* name)
{
    int value = 0;
    return root && root->readIntAttribute(name, value) ? value : 0;
}

} // namespace

// ---- Colour-spec cache entries ------------------------------------------------------

WvfFile* WvfFile::ColorSpecCacheEntry::cacheFile() const
{
    // m_file and m_path are read and changed under this mutex. It covers the read alone: the
    // returned pointer does not keep the file alive.
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    return m_file;
}

std::string WvfFile::ColorSpecCacheEntry::cachePath() const
{
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    return m_path;
}

void WvfFile::ColorSpecCacheEntry::detach(const WvfFile* file) noexcept
{
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    // An entry that has been attached to another file in the meantime keeps that owner; a file can
    // take back just its own claim.
    if (m_file == file) {
        m_file = nullptr;
        m_path.clear();
    }
}

// An entry has one owner at a time, and the last attach wins. File and path change together under
// the lock.
void WvfFile::ColorSpecCacheEntry::attachTo(WvfFile* file, const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    m_file = file;
    m_path = path;
}

// ---- Opening and closing -----------------------------------------------------------

WvfFile::WvfFile(const std::wstring& path, bool createNew, bool readOnly, bool lazy)
    : m_lazy(lazy), m_readOnly(readOnly), m_storage(std::make_unique<FileStorage>()), m_requestedPath(path)
{
    hdf::quiet();
    try {
        // The ticket comes before any access to the path, and 0 means it was not granted in time.
        // Path and mode must be the same again at release.
        m_lockTicket = FileAccessRegistry::instance().acquire(path, readOnly);
        if (m_lockTicket == 0) {
            const auto limit = FileAccessRegistry::instance().waitLimit().count();
            LX_THROW_RUNTIME_ERROR("The file is in use by another open and could not be taken within " +
                                   std::to_string(limit) + " ms");
        }
        // open() reports failure by throwing; the handler below undoes whatever it had reached.
        open(createNew);
    } catch (const std::exception& e) {
        std::string shown;
        Libraries::Basics::text::encodeUtf8(path, shown);
        BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::error) << "Wvf file \"" << shown << "\": " << e.what();
        // The failure is kept, not passed on: the constructor returns normally, and callers have
        // to ask isOpen() and lastError().
        noteFailure(reasonOf(e));
        // The nodes go before the storage they read through, and the storage is closed before the
        // replacement is dropped, since the open file may be the replacement's temporary one.
        m_root.reset();
        closeStorage();
        m_replacement.reset();
        if (m_lockTicket != 0) {
            FileAccessRegistry::instance().release(path, readOnly, m_lockTicket);
            // Set to 0 so that the destructor does not release the ticket a second time.
            m_lockTicket = 0;
        }
    }
}

void WvfFile::open(bool createNew)
{
    // Property lists: datasets never write fill values (compression adds its
    // filters); groups keep their children in creation order.
    FileStorage& storage = *m_storage;
    // Both lists are put into the storage at once, not into local handles, so closeStorage() frees
    // them if a later step throws.
    storage.datasetProps = H5Pcreate(H5P_DATASET_CREATE);
    storage.groupProps = H5Pcreate(H5P_GROUP_CREATE);
    hdf::Handle access = hdf::plistHandle(H5Pcreate(H5P_FILE_ACCESS));
    // The version bounds hold new objects to the HDF5 1.8 format. The strong close degree makes
    // H5Fclose close objects still open in the file, so that a forgotten identifier cannot keep it
    // open.
    if (storage.datasetProps < 0 || storage.groupProps < 0 || !access ||
        H5Pset_fill_time(storage.datasetProps, H5D_FILL_TIME_NEVER) < 0 ||
        H5Pset_link_creation_order(storage.groupProps, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED) < 0 ||
        H5Pset_libver_bounds(access.get(), H5F_LIBVER_V18, H5F_LIBVER_V18) < 0 ||
        H5Pset_fclose_degree(access.get(), H5F_CLOSE_STRONG) < 0)
        LX_THROW_RUNTIME_ERROR("File could not be opened");

    const std::string name = utf8Of(m_requestedPath);
    std::error_code ec;
    // symlink_status does not follow a link, so a link whose target is gone counts as existing and
    // is not taken for a free name.
    const auto status = std::filesystem::symlink_status(name, ec);
    const bool exists = !ec && std::filesystem::exists(status);
    bool created = false;
    if (!exists) {
        if (m_readOnly)
            LX_THROW_RUNTIME_ERROR("Tried to create new read-only file.");
        // H5F_ACC_EXCL refuses a file that is already there, so one that appeared after the check
        // above, or that could not be examined, is not overwritten.
        storage.file = H5Fcreate(name.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, access.get());
        created = true;
    } else if (createNew) {
        if (m_readOnly)
            LX_THROW_RUNTIME_ERROR("Tried to create new read-only file.");
        // The old file stays untouched until the new one is complete.
        std::error_code error;
        m_replacement = std::make_unique<base::FileReplacement>(name, error);
        if (error)
            LX_THROW_RUNTIME_ERROR("File could not be opened");
        // Truncation hits the temporary path, not the file the caller named.
        storage.file = H5Fcreate(m_replacement->temporaryPath().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get());
        created = true;
    } else {
        storage.file = H5Fopen(name.c_str(), m_readOnly ? H5F_ACC_RDONLY : H5F_ACC_RDWR, access.get());
    }
    access.close();
    if (storage.file < 1) {
        // 0 is the mark for "no file", which closeStorage() tests with > 0; a negative result is
        // not kept.
        storage.file = 0;
        LX_THROW_RUNTIME_ERROR(refusalOf(name, created));
    }
    // Set once the file is open. After a failed open m_path stays empty, so the ticket is released
    // by m_requestedPath instead.
    m_path = m_requestedPath;

    std::string rootName = "root";
    // The name of the root is decoration: if the file name cannot be encoded, plain "root" is used
    // and the open goes on.
    try {
        rootName = "root (" + encodeNodeName(lastComponent(m_path)) + ")";
    } catch (const std::exception&) {
        rootName = "root";
    }
    m_root = std::make_unique<WvfRegularNode>();
    m_root->attach(this, rootName);
    // Writable files start with compression level 1. This needs the dataset property list made
    // above and affects datasets created with it from now on.
    if (!m_readOnly && !setCompressionLevel(1))
        LX_THROW_RUNTIME_ERROR("Could not set up compression");
    hdf::Handle rootGroup = hdf::groupHandle(H5Gopen2(storage.file, "/", H5P_DEFAULT));
    if (!rootGroup)
        LX_THROW_RUNTIME_ERROR("File could not be opened");

    // A new file has no version to check. The version is written after loadTree because
    // writeVersion needs the root bound to its group.
    if (created) {
        FileStorage::loadTree(*this, rootGroup.release(), m_root.get());
        if (!writeVersion(WvfVersion::baseline))
            LX_THROW_RUNTIME_ERROR("Could not write the file version");
        return;
    }

    // Binds the root just far enough to read the version attributes, so an unsupported file is
    // turned away before its tree is loaded.
    m_root->bindGroup(rootGroup.release());
    const WvfVersion v = readVersion();
    const WvfVersion current = WvfVersion::current;
    if (v <= WvfVersion(0, 0, 0)) {
        // A file without a version passes just when its root has no links and it may be written;
        // it is then treated like a new one and gets the baseline version.
        H5G_info_t info;
        if (H5Gget_info(m_root->groupId(), &info) < 0 || info.nlinks > 0 || m_readOnly)
            LX_THROW_RUNTIME_ERROR("Unversioned Wvf files are not supported anymore!");
        const hid_t group = m_root->groupId();
        // The identifier is taken off the root first because loadTree binds the same one to it
        // again.
        m_root->bindGroup(-1);
        FileStorage::loadTree(*this, group, m_root.get());
        if (!writeVersion(WvfVersion::baseline))
            LX_THROW_RUNTIME_ERROR("Could not write the file version");
        return;
    }
    // Revisions are left out of the comparison: a file that is newer in its revision alone is
    // accepted.
    if (v.majorMinor() > current.majorMinor()) {
        std::ostringstream text;
        text << "File has unsupported Wvf version " << v.major << "." << v.minor
             << "! (The highest fully-supported Wvf version is " << current.major << "." << current.minor << ")";
        LX_THROW_RUNTIME_ERROR(text.str());
    }
    // Neither branch stops the load. Version 0.5 is logged as an error and 0.7 as a warning, and
    // both files are then loaded like current ones.
    if (v.major < 1) {
        std::ostringstream text;
        if (v.minor < 6) {
            text << "File has unsupported Wvf version " << v.major << "." << v.minor
                 << "! (The current Wvf version is " << current.major << ".x)";
            BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::error) << text.str();
        } else {
            text << "File has deprecated Wvf version " << v.major << "." << v.minor
                 << " (The current Wvf version is " << current.major << ".x)";
            BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning) << text.str();
        }
    }
    const hid_t group = m_root->groupId();
    m_root->bindGroup(-1);
    FileStorage::loadTree(*this, group, m_root.get());
}

// The order of the steps matters: the cache entries let go of the file, the nodes are destroyed
// while HDF5 is still open, the storage is closed, and just then is the previous file replaced and
// the ticket returned.
WvfFile::~WvfFile()
{
    hdf::quiet();
    {
        std::string shown;
        Libraries::Basics::text::encodeUtf8(lastComponent(m_path), shown);
        BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::debug)
            << "Destruct \"" << shown << "\" with ID " << FileStorage::fileId(*this);
    }
    // Entries are shared and may outlive the file, so their pointer back to it has to be cleared
    // here.
    detachColorSpecCache();
    m_root.reset();
    closeStorage();
    // The commit comes after closing, when HDF5 has written out the temporary file. A failure can
    // merely be logged here, since a destructor has no way to report it.
    if (m_replacement && m_replacement->isPending()) {
        std::error_code error;
        if (!m_replacement->commit(error)) {
            std::string shown;
            Libraries::Basics::text::encodeUtf8(m_path, shown);
            BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::error)
                << "Wvf file \"" << shown << "\" could not replace the previous file: " << error.message();
        }
    }
    m_replacement.reset();
    // Released last, so that another open waiting for this path finds the replaced file and not
    // the old one.
    if (m_lockTicket != 0)
        FileAccessRegistry::instance().release(m_requestedPath, m_readOnly, m_lockTicket);
}

// May run twice, from a failed constructor and again from the destructor: the identifiers are
// reset, so the second call finds nothing to close.
void WvfFile::closeStorage() noexcept
{
    FileStorage& storage = *m_storage;
    // Kept datasets and link records refer to identifiers of this file and must go before it is
    // closed; -1 means those of every group.
    FileStorage::releaseDatasets(*this, -1);
    FileStorage::forgetLinkVerdicts(*this, -1);
    if (storage.datasetProps >= 0)
        H5Pclose(storage.datasetProps);
    if (storage.groupProps >= 0)
        H5Pclose(storage.groupProps);
    storage.datasetProps = -1;
    storage.groupProps = -1;
    if (storage.file > 0 && H5Fclose(storage.file) < 0) {
        // HDF5 keeps the identifier but has freed the file behind it: it must
        // never be used again, not even for another close (the library's own
        // pass at exit is off for that reason, see Hdf5Util.cpp).
        std::string shown;
        Libraries::Basics::text::encodeUtf8(m_path, shown);
        BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::error)
            << "Wvf file \"" << shown << "\" could not be closed; recent changes may be lost.";
        // noteFailure allocates memory and may throw, which would end the program in a noexcept
        // function.
        try {
            noteFailure("The file could not be closed; recent changes may be lost");
        } catch (...) {
        }
        // A new file that did not close cleanly must not replace the old one.
        if (m_replacement)
            m_replacement->discard();
    }
    storage.file = 0;
}

void WvfFile::noteFailure(const std::string& reason) const
{
    std::wstring text;
    // A reason that is not valid UTF-8 is taken over byte by byte, one character each, so a
    // message is kept in any case.
    if (!Libraries::Basics::text::decodeUtf8(reason, text)) {
        text.clear();
        for (unsigned char c : reason)
            text.push_back(static_cast<wchar_t>(c));
    }
    // The text is finished before the lock is taken. A later failure replaces an earlier one.
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError = std::move(text);
}

std::wstring WvfFile::lastError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_lastError;
}

void WvfFile::clearLastError()
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    m_lastError.clear();
}

// Depends on the bound root group, not on the storage: after a failed constructor there is no
// root, and the file counts as closed.
bool WvfFile::isOpen() const
{
    return m_root && m_root->groupId() > 0;
}

// A file that is not open counts as empty; callers that must tell the two apart need isOpen().
bool WvfFile::isEmpty() const
{
    return !isOpen() || m_root->childCount() == 0;
}

// ---- Tree loading ------------------------------------------------------------------------

void FileStorage::loadTree(WvfFile& f, hid_t group, WvfBaseNode* node)
{
    // The state lives for one load: the nodes already made for each group, and the groups between
    // the root and the current one.
    LoadState state;
    loadTree(f, group, node, state, 0);
}

void FileStorage::loadTree(WvfFile& f, hid_t group, WvfBaseNode* node, LoadState& state, int depth)
{
    node->bindGroup(group);
    node->addRef();
    // A lazy file stops here with just the root bound; its children are not made by this function.
    if (f.m_lazy)
        return;
    // The root has depth 0, so 1000 levels below it are accepted and the next one throws.
    if (depth > kMaxTreeDepth)
        LX_THROW_RUNTIME_ERROR("The file nests groups deeper than " + std::to_string(kMaxTreeDepth) + " levels");

    hdf::ObjectId self;
    if (hdf::objectId(group, self)) {
        // seen grows over the whole load, while path holds just the enclosing groups. A link into
        // path would be a cycle and is skipped; a link to a group that is merely in seen shares
        // the existing node.
        state.seen.emplace(self, node);
        state.path.push_back(self);
    }
    for (const auto& link : hdf::listLinks(group, true)) {
        if (link.target != hdf::LinkTarget::Group)
            continue;
        if (std::find(state.path.begin(), state.path.end(), link.id) != state.path.end()) {
            hdf::logWarning("The link '" + link.name + "' in " + (node->path().empty() ? "/" : node->path()) +
                            " leads back to an enclosing group; it is not followed.");
            continue;
        }
        // Warns on the first meeting too if the link count shows a second link, so the message
        // does not depend on which link is loaded first.
        if (link.refCount >= 2 || state.seen.count(link.id))
            hdf::logWarning("Multiple-linked node found. Parent pointer will be invalid.\n");
        const auto known = state.seen.find(link.id);
        if (known != state.seen.end()) {
            WvfBaseNode* existing = known->second;
            // The shared node gains a reference for each parent that accepted it. Its parent
            // pointer stays with the group it was first found in.
            if (node->enterChild(existing))
                existing->addRef();
            continue;
        }
        hdf::Handle child = hdf::groupHandle(H5Gopen2(group, link.name.c_str(), H5P_DEFAULT));
        if (!child)
            LX_THROW_RUNTIME_ERROR("The group '" + link.name + "' could not be opened");
        const std::string key = resolveStoredTypeKey(child.get(), node, !f.m_readOnly);
        std::unique_ptr<WvfBaseNode> created(createByKey(NodeRegistry::instance().creators(), key));
        // A type without a creator is skipped together with all that lies below it; the rest of
        // the file still loads.
        if (!created)
            continue;
        created->attach(&f, link.name);
        // created still owns the node here, so a refused name destroys it, and its group handle
        // closes with it.
        if (!node->enterChild(created.get()))
            continue;   // a name that differs from a sibling's only in '/' or '\\'
        created->setParent(node);
        // Ownership changes hands: the group identifier goes to the node through bindGroup, and
        // the node to its parent, which has already entered it; the call adds the reference.
        loadTree(f, child.release(), created.release(), state, depth + 1);
    }
    if (!state.path.empty())
        state.path.pop_back();
}

// Looks up by the identity of the group, not by its name, so two links to one group can lead to
// the same node. Null means that no node is recorded for it, or that the file is not lazy.
WvfBaseNode* FileStorage::lazyNode(const WvfFile& f, const hdf::ObjectId& group)
{
    if (!f.m_lazy || !f.m_storage)
        return nullptr;
    const auto& nodes = f.m_storage->lazyNodes;
    const auto it = nodes.find(group);
    return it == nodes.end() ? nullptr : it->second;
}

void FileStorage::rememberLazyNode(WvfFile& f, const hdf::ObjectId& group, WvfBaseNode* node)
{
    // A later node for the same group replaces the record, which is why forgetLazyNode compares
    // the node before it erases.
    if (f.m_lazy && f.m_storage)
        f.m_storage->lazyNodes[group] = node;
}

void FileStorage::forgetLazyNode(WvfFile& f, const WvfBaseNode* node, hid_t group) noexcept
{
    if (!f.m_lazy || !f.m_storage)
        return;
    auto& nodes = f.m_storage->lazyNodes;
    hdf::ObjectId id;
    // If the identifier is the node's own, the identity stored in the node is used and HDF5 need
    // not be asked; any other identifier is looked up afresh.
    const bool identified =
        group >= 0 && (group == node->m_groupId ? NodeStorage::groupObjectId(*node, id) : hdf::objectId(group, id));
    if (identified) {
        const auto it = nodes.find(id);
        // Erases just a record that still names this node; another node may have been recorded for
        // the group since.
        if (it != nodes.end() && it->second == node)
            nodes.erase(it);
        return;
    }
    // HDF5 cannot name the group any more: look for the node itself, so that
    // no record outlives it.
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        if (it->second == node) {
            nodes.erase(it);
            return;
        }
    }
}

namespace {

// Names whose verdict is remembered: a path or "." would ask about another
// group than the node's.
bool remembersVerdictOf(const std::string& name)
{
    return !name.empty() && name != "." && name.find('/') == std::string::npos;
}

} // namespace

// Returns true when the answer is known, which includes knowing that the link is missing. False
// means that HDF5 has to be asked, not that the link is absent.
bool FileStorage::knownLinkTarget(FileStorage& storage, const WvfBaseNode& node, const std::string& name,
                                  hdf::LinkTarget& target)
{
    if (!remembersVerdictOf(name))
        return false;
    std::lock_guard<std::mutex> lock(storage.keptMutex);
    const auto links = storage.linkVerdicts.find(node.m_groupId);
    if (links == storage.linkVerdicts.end())
        return false;
    const auto known = links->second.byName.find(name);
    if (known != links->second.byName.end()) {
        target = known->second.target;
        return true;
    }
    // A name that is not recorded proves nothing until the whole group has been listed; after that
    // it means the link does not exist.
    if (!links->second.complete)
        return false;
    target = hdf::LinkTarget::Missing;
    return true;
}

void FileStorage::rememberMissingLink(FileStorage& storage, const WvfBaseNode& node, const std::string& name) noexcept
{
    if (!remembersVerdictOf(name))
        return;
    try {
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        // emplace leaves a verdict already recorded for the name untouched.
        storage.linkVerdicts[node.m_groupId].byName.emplace(name, LinkVerdict{});
    } catch (const std::exception&) {
        // Not remembered: HDF5 is asked again the next time.
    }
}

hdf::LinkTarget FileStorage::linkTarget(const WvfBaseNode& node, const std::string& name, hdf::ObjectId* target)
{
    const hid_t group = node.m_groupId;
    WvfFile* f = node.m_file;
    // These cases go to HDF5 directly: a writable file, whose links may change after the answer,
    // and names for which no verdict is kept.
    if (group < 0 || !f || !f->m_readOnly || !f->m_storage || !remembersVerdictOf(name))
        return hdf::linkTarget(group, name, target);
    FileStorage& storage = *f->m_storage;
    {
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        const auto links = storage.linkVerdicts.find(group);
        if (links != storage.linkVerdicts.end()) {
            const auto known = links->second.byName.find(name);
            if (known != links->second.byName.end()) {
                // For a missing link the caller's id is left as it was, here and in the path that
                // asks HDF5.
                if (target && known->second.target != hdf::LinkTarget::Missing)
                    *target = known->second.id;
                return known->second.target;
            }
            if (links->second.complete)
                return hdf::LinkTarget::Missing;
        }
    }
    // A link HDF5 cannot describe throws here, every time it is asked.
    LinkVerdict verdict;
    // The mutex is not held during this call. Two threads may ask for the same link; both get an
    // answer, and emplace keeps the first one.
    verdict.target = hdf::linkTarget(group, name, &verdict.id);
    if (target && verdict.target != hdf::LinkTarget::Missing)
        *target = verdict.id;
    try {
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        storage.linkVerdicts[group].byName.emplace(name, verdict);
    } catch (const std::exception&) {
        // Not remembered: HDF5 is asked again the next time.
    }
    return verdict.target;
}

// A link that HDF5 cannot describe makes linkTarget throw; here it counts as no dataset.
bool FileStorage::isReadableDatasetLink(const WvfBaseNode& node, const std::string& name) noexcept
{
    try {
        return linkTarget(node, name) == hdf::LinkTarget::Dataset;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<hdf::ListedLink> FileStorage::listLinks(const WvfBaseNode& node, bool byCreationOrder)
{
    const hid_t group = node.m_groupId;
    WvfFile* f = node.m_file;
    if (group < 0 || !f || !f->m_readOnly || !f->m_storage)
        return hdf::listLinks(group, byCreationOrder);
    FileStorage& storage = *f->m_storage;
    // Each order has its own slot: 1 for creation order, 0 for names.
    const int order = byCreationOrder ? 1 : 0;
    {
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        const auto known = storage.linkVerdicts.find(group);
        if (known != storage.linkVerdicts.end() && known->second.hasListed[order])
            return known->second.listed[order];
    }
    // A group HDF5 cannot list throws here, every time it is asked.
    std::vector<hdf::ListedLink> links;
    // A listing kept in the other order is sorted again if that gives the same result; HDF5 is
    // asked when it does not.
    if (!reorderedListing(storage, node, byCreationOrder, links))
        links = hdf::listLinks(group, byCreationOrder);
    try {
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        GroupLinks& known = storage.linkVerdicts[group];
        // Each link was looked at as hdf::linkTarget looks at one.
        for (const hdf::ListedLink& link : links) {
            LinkVerdict verdict;
            verdict.target = link.target;
            verdict.id = link.id;
            known.byName.insert_or_assign(link.name, verdict);
        }
        // Every link of the group is now in byName, so a name not found there can be answered as
        // missing without a call to HDF5.
        known.complete = true;
        known.listed[order] = links;
        known.hasListed[order] = true;
    } catch (const std::exception&) {
        // Not remembered: the group is listed again the next time.
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        // Drops the whole record of the group, as it may hold part of the links. The values and
        // texts kept with it are lost as well and are read again when needed.
        storage.linkVerdicts.erase(group);
    }
    return links;
}

// Builds one order of a listing from the other. False means that the caller must ask HDF5 and
// ignore what links holds by then.
bool FileStorage::reorderedListing(FileStorage& storage, const WvfBaseNode& node, bool byCreationOrder,
                                   std::vector<hdf::ListedLink>& links)
{
    {
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        const auto known = storage.linkVerdicts.find(node.m_groupId);
        const int other = byCreationOrder ? 0 : 1;
        if (known == storage.linkVerdicts.end() || !known->second.hasListed[other])
            return false;
        links = known->second.listed[other];
    }
    // Only links kept in the group's header: HDF5 lists them in either order
    // from the same messages, while dense storage has an index per order.
    H5G_info_t info;
    // The group information is asked outside the lock; links is already a copy of its own.
    if (H5Gget_info(node.m_groupId, &info) < 0 || info.storage_type != H5G_STORAGE_TYPE_COMPACT)
        return false;
    // HDF5 lists by name in strcmp() order, which is std::string's.
    if (!byCreationOrder) {
        std::sort(links.begin(), links.end(),
                  [](const hdf::ListedLink& a, const hdf::ListedLink& b) { return a.name < b.name; });
        return true;
    }
    // A group that does not index its links' creation order is listed by
    // name for that order too.
    if (!hdf::tracksCreationOrder(node.m_groupId))
        return true;
    // A negative creation order gives a link no place in the sequence, so the sort is not
    // attempted.
    if (std::any_of(links.begin(), links.end(), [](const hdf::ListedLink& link) { return link.creationOrder < 0; }))
        return false;
    std::sort(links.begin(), links.end(), [](const hdf::ListedLink& a, const hdf::ListedLink& b) {
        return a.creationOrder < b.creationOrder;
    });
    return true;
}

// The gate for all kept values, texts and markers: null for a writable file or an unbound node
// makes the callers skip keeping and looking up.
FileStorage* FileStorage::readOnlyStorage(const WvfFile* f, hid_t group) noexcept
{
    return group >= 0 && f && f->m_readOnly ? f->m_storage.get() : nullptr;
}

bool FileStorage::keptValues(const WvfBaseNode& node, const std::string& name, hid_t memType, bool halfAware,
                             void* buffer, std::size_t bytes)
{
    FileStorage* storage = readOnlyStorage(node.m_file, node.m_groupId);
    if (!storage || bytes > kKeptValueBytes)
        return false;
    std::lock_guard<std::mutex> lock(storage->keptMutex);
    const auto group = storage->linkVerdicts.find(node.m_groupId);
    if (group == storage->linkVerdicts.end())
        return false;
    const auto kept = group->second.values.find(name);
    // The kept bytes are valid just for the same request. Twelve bytes kept as floats do not
    // answer a 12-byte request for integers, because the memory type differs.
    if (kept == group->second.values.end() || kept->second.memType != memType ||
        kept->second.halfAware != halfAware || kept->second.bytes.size() != bytes)
        return false;
    // buffer must have room for bytes; the comparison above has made sure that exactly this many
    // were kept.
    std::copy(kept->second.bytes.begin(), kept->second.bytes.end(), static_cast<unsigned char*>(buffer));
    return true;
}

void FileStorage::keepValues(const WvfBaseNode& node, const std::string& name, hid_t memType, bool halfAware,
                             const void* buffer, std::size_t bytes) noexcept
{
    FileStorage* storage = readOnlyStorage(node.m_file, node.m_groupId);
    if (!storage || bytes > kKeptValueBytes)
        return;
    try {
        const auto* first = static_cast<const unsigned char*>(buffer);
        // The copy is made before the lock is taken, so other threads do not wait for it.
        GroupLinks::Values values{memType, halfAware, std::vector<unsigned char>(first, first + bytes)};
        std::lock_guard<std::mutex> lock(storage->keptMutex);
        // There is one record per name: a read with another type or size replaces the earlier one.
        storage->linkVerdicts[node.m_groupId].values.insert_or_assign(name, std::move(values));
    } catch (const std::exception&) {
        // Not kept: read again the next time.
    }
}

template <class T>
bool FileStorage::keptEntry(const WvfBaseNode& node, KeptMap<T> map, const std::string& name, T& value)
{
    // The lookup shared by texts and markers; map is a pointer to the member of GroupLinks to
    // search. value stays untouched when nothing is found.
    FileStorage* storage = readOnlyStorage(node.m_file, node.m_groupId);
    if (!storage)
        return false;
    std::lock_guard<std::mutex> lock(storage->keptMutex);
    const auto group = storage->linkVerdicts.find(node.m_groupId);
    if (group == storage->linkVerdicts.end())
        return false;
    const auto& entries = group->second.*map;
    const auto kept = entries.find(name);
    if (kept == entries.end())
        return false;
    value = kept->second;
    return true;
}

template <class T>
void FileStorage::keepEntry(const WvfBaseNode& node, KeptMap<T> map, const std::string& name, const T& value) noexcept
{
    FileStorage* storage = readOnlyStorage(node.m_file, node.m_groupId);
    if (!storage)
        return;
    try {
        std::lock_guard<std::mutex> lock(storage->keptMutex);
        (storage->linkVerdicts[node.m_groupId].*map).insert_or_assign(name, value);
    } catch (const std::exception&) {
        // Not kept: read again the next time.
    }
}

bool FileStorage::keptText(const WvfBaseNode& node, const std::string& name, WvfString& value)
{
    return keptEntry(node, &GroupLinks::texts, name, value);
}

void FileStorage::keepText(const WvfBaseNode& node, const std::string& name, const WvfString& value) noexcept
{
    // Longer texts are not kept, so they are read again each time. The limit is the same as for
    // raw values.
    if (value.text.size() <= kKeptValueBytes)
        keepEntry(node, &GroupLinks::texts, name, value);
}

bool FileStorage::keptMarker(const WvfBaseNode& node, const std::string& name, EDatatype& marker)
{
    return keptEntry(node, &GroupLinks::markers, name, marker);
}

void FileStorage::keepMarker(const WvfBaseNode& node, const std::string& name, const EDatatype& marker) noexcept
{
    keepEntry(node, &GroupLinks::markers, name, marker);
}

// Records are keyed by the group's HDF5 identifier and hold just as long as that is open. Erasing
// one also drops the listings, values, texts and markers kept with it.
void FileStorage::forgetLinkVerdicts(WvfFile& f, hid_t group) noexcept
{
    if (!f.m_storage)
        return;
    FileStorage& storage = *f.m_storage;
    std::lock_guard<std::mutex> lock(storage.keptMutex);
    if (group == -1)
        storage.linkVerdicts.clear();
    else
        storage.linkVerdicts.erase(group);
}

bool NodeStorage::groupObjectId(const WvfBaseNode& node, hdf::ObjectId& id) noexcept
{
    if (node.m_groupId < 0)
        return false;
    // HDF5 is asked for the identity once per node; later calls take the stored numbers. A failed
    // question leaves id unchanged and is not remembered.
    if (!node.m_groupIdentified) {
        hdf::ObjectId asked;
        if (!hdf::objectId(node.m_groupId, asked))
            return false;
        setGroupObjectId(node, asked);
    }
    id.fileno = node.m_groupFileNo;
    id.addr = node.m_groupAddr;
    return true;
}

// The returned handle owns one reference to the dataset, and a slot in storage.kept owns another.
// Closing the handle therefore leaves the dataset open for the next call, until the slot is
// released or reused.
hdf::Handle FileStorage::openDataset(const WvfBaseNode& node, const std::string& name)
{
    const hid_t group = node.m_groupId;
    WvfFile* f = node.m_file;
    if (group < 0 || !f || !f->m_readOnly || !f->m_storage)
        return hdf::openDataset(group, name);
    FileStorage& storage = *f->m_storage;
    {
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        // H5Iinc_ref adds the reference that the new handle will give back; if it fails, the slot
        // is passed over.
        for (const KeptDataset& entry : storage.kept)
            if (entry.dataset >= 0 && entry.group == group && entry.name == name && H5Iinc_ref(entry.dataset) >= 0)
                return hdf::datasetHandle(entry.dataset);
    }
    // A verdict kept on the link answers without asking HDF5; else the open
    // is hdf::openDataset's, and a name found missing is remembered as such.
    hdf::quiet();
    hdf::LinkTarget known = hdf::LinkTarget::Missing;
    hdf::Handle dataset;
    if (knownLinkTarget(storage, node, name, known)) {
        if (known == hdf::LinkTarget::Dataset)
            dataset = hdf::datasetHandle(H5Dopen2(group, name.c_str(), H5P_DEFAULT));
    } else if (H5Lexists(group, name.c_str(), H5P_DEFAULT) > 0) {
        dataset = hdf::datasetHandle(H5Dopen2(group, name.c_str(), H5P_DEFAULT));
    } else {
        rememberMissingLink(storage, node, name);
    }
    if (!dataset)
        return dataset;
    try {
        // The name is copied before the reference is added: if the allocation threw afterwards,
        // nobody would give that reference back.
        std::string kept = name;
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        // Without a second reference the dataset cannot be kept, but it is open and can still be
        // returned.
        if (H5Iinc_ref(dataset.get()) < 0)
            return dataset;
        // A free slot first (a read empties one); else the kept ones go in turn.
        KeptDataset* slot = std::find_if(std::begin(storage.kept), std::end(storage.kept),
                                         [](const KeptDataset& entry) { return entry.dataset < 0; });
        if (slot == std::end(storage.kept)) {
            // The slots are reused in a circle. Closing gives up the slot's reference alone, so a
            // handle that someone still holds to that dataset stays valid.
            slot = &storage.kept[storage.nextKept];
            storage.nextKept = (storage.nextKept + 1) % kKeptDatasets;
            H5Dclose(slot->dataset);
        }
        slot->group = group;
        slot->name = std::move(kept);
        slot->dataset = dataset.get();
    } catch (const std::exception&) {
        // Not kept: the dataset is opened again the next time.
    }
    return dataset;
}

// Gives up the slot's reference to one dataset. Once the last reference is gone, HDF5 frees the
// dataset's chunk cache with it.
void FileStorage::releaseDataset(const WvfBaseNode& node, const std::string& name) noexcept
{
    const WvfFile* f = node.m_file;
    if (!f || !f->m_readOnly || !f->m_storage)
        return;
    FileStorage& storage = *f->m_storage;
    std::lock_guard<std::mutex> lock(storage.keptMutex);
    for (KeptDataset& entry : storage.kept) {
        if (entry.dataset >= 0 && entry.group == node.m_groupId && entry.name == name) {
            H5Dclose(entry.dataset);
            // -1 marks the slot as free; openDataset looks for such slots before it pushes out a
            // kept dataset.
            entry.dataset = -1;
            entry.group = -1;
        }
    }
}

void FileStorage::releaseDatasets(WvfFile& f, hid_t group) noexcept
{
    if (!f.m_storage)
        return;
    FileStorage& storage = *f.m_storage;
    std::lock_guard<std::mutex> lock(storage.keptMutex);
    for (KeptDataset& entry : storage.kept) {
        // -1 releases the datasets of all groups, as closeStorage() needs before the file goes.
        if (entry.dataset >= 0 && (group == -1 || entry.group == group)) {
            H5Dclose(entry.dataset);
            entry.dataset = -1;
            entry.group = -1;
        }
    }
}

// ---- Versions and compression ------------------------------------------------------------

int FileStorage::rootVersionPart(const WvfFile& f, int part)
{
    // part must be 0, 1 or 2 and indexes the names as well as the kept numbers.
    static const char* const kNames[3] = {"wvf.version.major", "wvf.version.minor", "wvf.version.revision"};
    if (!f.m_root || !f.m_readOnly || !f.m_storage)
        return readRootInt(f.m_root, kNames[part]);
    FileStorage& storage = *f.m_storage;
    {
        std::lock_guard<std::mutex> lock(storage.keptMutex);
        if (storage.versionPartKnown[part])
            return storage.versionParts[part];
    }
    // Read without the lock; two threads may both read the attribute, but they store the same
    // number because the file is read-only.
    const int value = readRootInt(f.m_root, kNames[part]);
    std::lock_guard<std::mutex> lock(storage.keptMutex);
    storage.versionParts[part] = value;
    storage.versionPartKnown[part] = true;
    return value;
}

int WvfFile::versionMajor() const { return FileStorage::rootVersionPart(*this, 0); }
int WvfFile::versionMinor() const { return FileStorage::rootVersionPart(*this, 1); }
int WvfFile::versionRevision() const { return FileStorage::rootVersionPart(*this, 2); }

// Attributes that are missing give 0, so a file without a version yields 0.0.0 instead of an
// error.
WvfVersion WvfFile::readVersion() const
{
    return WvfVersion(versionMajor(), versionMinor(), versionRevision());
}

bool WvfFile::writeVersion(const WvfVersion& version)
{
    if (!isOpen())
        return false;
    return m_root->writeIntAttribute("wvf.version.major", version.major) &&
           m_root->writeIntAttribute("wvf.version.minor", version.minor) &&
           m_root->writeIntAttribute("wvf.version.revision", version.revision);
}

// Writes the greater of two versions: the lowest one the materials report, and 1.1.0 or the
// baseline depending on their first representations. With lowest versions 1.0.0 and 1.2.0 and one
// first representation above 1.0.0, best is 1.0.0, the candidate 1.1.0, and 1.1.0 is written. A
// file without materials gets the baseline.
bool WvfFile::updateVersion()
{
    std::optional<WvfVersion> best;
    bool raised = false;
    const int count = materialCount();
    for (int i = 0; i < count; ++i) {
        WvfMaterialNode* m = material(i, false);
        if (!m)
            continue;
        const WvfVersion lowest = m->lowestRepresentationVersion();
        // Versions below 0.1.0 are left out, so a material that reports 0.0.0 does not pull the
        // minimum down.
        if (lowest >= WvfVersion(0, 1, 0))
            best = best ? std::min(*best, lowest) : lowest;
        // One such material is enough, so the others are not asked once it is found. Just the
        // first representation of each material counts.
        if (!raised) {
            WvfRepresentationNode* first = m->representation(0);
            raised = first && first->version() > WvfVersion(1, 0, 0);
        }
    }
    const WvfVersion candidate = raised ? WvfVersion(1, 1, 0) : WvfVersion::baseline;
    return writeVersion(best ? WvfVersion::max(candidate, *best) : candidate);
}

bool WvfFile::setCompressionLevel(int level)
{
    hdf::quiet();
    // Returns early if nothing changes; level 0 without a deflate filter is such a case.
    if (level == compressionLevel())
        return true;
    // Checked before the filters are touched, so a refused level leaves the old setting in force.
    if (level >= 10) {
        hdf::logWarning("Compression level must be <= 9.");
        return false;
    }
    auto removeIfPresent = [this](H5Z_filter_t filter) {
        unsigned flags = 0;
        std::size_t n = 0;
        // HDF5 reports an error for a filter that is not in the list; that is the wanted state and
        // counts as success.
        if (H5Pget_filter_by_id2(m_storage->datasetProps, filter, &flags, &n, nullptr, 0, nullptr, nullptr) < 0)
            return true;   // not in the pipeline
        return H5Premove_filter(m_storage->datasetProps, filter) >= 0;
    };
    // Both filters are taken out first, so that a change of level replaces them instead of adding
    // a second pair.
    const bool removed = removeIfPresent(H5Z_FILTER_SHUFFLE) && removeIfPresent(H5Z_FILTER_DEFLATE);
    if (level <= 0)
        return removed;
    // The order matters: HDF5 runs filters in the order they were added, and shuffling the bytes
    // helps just when it happens before deflate.
    return removed && H5Pset_shuffle(m_storage->datasetProps) >= 0 &&
           H5Pset_deflate(m_storage->datasetProps, static_cast<unsigned>(level)) >= 0;
}

int WvfFile::compressionLevel() const
{
    hdf::quiet();
    // Covers a closed storage, whose property list is -1, and an empty filter list; both count as
    // level 0.
    if (m_storage->datasetProps < 0 || H5Pget_nfilters(m_storage->datasetProps) <= 0)
        return 0;
    unsigned flags = 0;
    unsigned values[8] = {};
    // Goes in as the room in values and comes back as the number of parameters; deflate has one,
    // its level.
    std::size_t n = 8;
    if (H5Pget_filter_by_id2(m_storage->datasetProps, H5Z_FILTER_DEFLATE, &flags, &n, values, 0, nullptr, nullptr) < 0 ||
        n < 1)
        return 0;
    return static_cast<int>(values[0]);
}

// ---- Paths and collections ----------------------------------------------------------------

std::string WvfFile::nodePath(const WvfBaseNode* node) const
{
    // The root has an empty path, not "/".
    if (!node || node == m_root.get())
        return std::string();
    std::vector<const WvfBaseNode*> chain;
    // Climbs through the parent pointers and then joins the names in reverse. A node with several
    // parents gets the path through the one it was first loaded under.
    for (const WvfBaseNode* p = node; p && p != m_root.get(); p = p->parent())
        chain.push_back(p);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += "/" + (*it)->name();
    return path;
}

WvfBaseNode* WvfFile::findNode(const std::string& path) const
{
    return isOpen() ? m_root->getNodeByPath(path) : nullptr;
}

// Differs from findNode in needing just the root node, not a root that is bound to an open group.
WvfBaseNode* WvfFile::nodeAtPath(const std::string& path) const
{
    return m_root ? m_root->getNodeByPath(path) : nullptr;
}

// With create set, a missing collection is added to the root; findColorSpecs() looks without
// adding anything.
WvfColorSpecCollectionNode* WvfFile::colorSpecs(bool create)
{
    return isOpen() ? m_root->getOrCreateChildAs<WvfColorSpecCollectionNode>(kColorSpecs, create) : nullptr;
}

WvfMaterialCollectionNode* WvfFile::materials(bool create)
{
    return isOpen() ? m_root->getOrCreateChildAs<WvfMaterialCollectionNode>(kMaterials, create) : nullptr;
}

WvfColorSpecCollectionNode* WvfFile::findColorSpecs() const
{
    return isOpen() ? m_root->getChildAs<WvfColorSpecCollectionNode>(kColorSpecs) : nullptr;
}

WvfDeviceSpecCollectionNode* WvfFile::findDeviceSpecs() const
{
    return isOpen() ? m_root->getChildAs<WvfDeviceSpecCollectionNode>(kDeviceSpecs) : nullptr;
}

WvfMaterialCollectionNode* WvfFile::findMaterials() const
{
    return isOpen() ? m_root->getChildAs<WvfMaterialCollectionNode>(kMaterials) : nullptr;
}

int WvfFile::materialCount() const
{
    WvfMaterialCollectionNode* all = findMaterials();
    return all ? all->childCount() : 0;
}

// Null covers a missing collection as well as a child of another class, so a caller that loops up
// to materialCount() has to test each result, as updateVersion does.
WvfMaterialNode* WvfFile::material(int index, bool byCreationOrder) const
{
    WvfMaterialCollectionNode* all = findMaterials();
    return all ? dynamic_cast<WvfMaterialNode*>(all->childAt(index, byCreationOrder)) : nullptr;
}

// ---- Colour-spec cache ---------------------------------------------------------------------

std::shared_ptr<WvfFile::ColorSpecCacheEntry> WvfFile::findColorSpecCacheEntry(const std::string& path) const
{
    const auto it = m_colorSpecCache.find(path);
    return it == m_colorSpecCache.end() ? nullptr : it->second;
}

void WvfFile::storeColorSpecCacheEntry(const std::string& path, const std::shared_ptr<ColorSpecCacheEntry>& entry)
{
    // An entry stored earlier under this path is detached first, otherwise it would go on naming
    // this file as its owner. Storing null therefore just removes the old one.
    releaseColorSpecCacheEntry(path);
    if (!entry)
        return;
    m_colorSpecCache[path] = entry;
    // Attached after the entry is in the map, so an allocation failure there leaves it without a
    // claim by this file.
    entry->attachTo(this, path);
}

void WvfFile::releaseColorSpecCacheEntry(const std::string& path)
{
    const auto it = m_colorSpecCache.find(path);
    if (it == m_colorSpecCache.end())
        return;
    // Detached before it is erased: someone else may still share the entry and must no longer be
    // led to this file by it.
    if (it->second)
        it->second->detach(this);
    m_colorSpecCache.erase(it);
}

// Clears the owner in every entry before the map is emptied; entries that others still hold live
// on without a file.
void WvfFile::detachColorSpecCache()
{
    for (auto& [path, entry] : m_colorSpecCache)
        if (entry)
            entry->detach(this);
    m_colorSpecCache.clear();
}

} // namespace wvf
