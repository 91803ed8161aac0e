/*
 * Watches folders through inotify and turns kernel events into reports for the requesters
 * concerned. Requested folders form a tree with one node per path component: update() changes the
 * requesters, rebalance() chooses which nodes watch, and applyWatches() starts or stops them. A
 * watching node's descriptors are recorded both in its folderWatches and in the tree's m_watches,
 * and the two must change together. waitForChanges() reads events, translates them to reports and
 * routes these by path. Apart from wake(), which only writes to an eventfd, the methods share
 * state without a lock and need one thread at a time.
 */
#include <Libraries/Monitoring/MonitoringTree.h>

#include <Libraries/Basics/Exceptions/InternalException.h>
#include <base/Paths/PathOperations.h>

#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>

namespace Libraries::Monitoring {

namespace fs = boost::filesystem;
using Libraries::Basics::Exceptions::InternalException;
using Libraries::Basics::fromFileSystemPath;
using Libraries::Basics::joinPath;
using Libraries::Basics::toFileSystemPath;

namespace {

// What a folder's watch reports: entries made, removed, changed, moved, and
// the folder itself going away. Symbolic links to folders are not followed,
// so a watch never leaves the subtree.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                     IN_EXCL_UNLINK;

// Reads of the event queue per wait, so that the loop returns to its
// requests and due reports.
constexpr std::size_t kReadLimit = 64 * 1024;

// A folder of the subtree moved out of the watched area shows only its
// IN_MOVED_FROM; its IN_MOVED_TO, when the move stays inside, follows at
// once. How long a read ending on an unpaired IN_MOVED_FROM waits for it.
constexpr int kPairingWaitMs = 10;

std::string bytesOf(const std::wstring& path)
{
    return toFileSystemPath(path).string();
}

// An empty folder adds no separator, so a path relative to a node starts with a plain name: "" and
// "a" give "a".
std::wstring joined(const std::wstring& folder, const std::wstring& name)
{
    return folder.empty() ? name : joinPath(folder, name);
}

// An empty relative path stands for the node's own folder.
std::wstring folderOf(const MonitoringTreeNode& node, const std::wstring& relative)
{
    return relative.empty() ? node.path : joinPath(node.path, relative);
}

// The separator check keeps siblings apart: "a/b" is below "a", while "ab" is not. An empty folder
// matches only an empty relative path, not everything.
bool isBelow(const std::wstring& relative, const std::wstring& folder)
{
    return relative == folder ||
           (relative.size() > folder.size() && relative.compare(0, folder.size(), folder) == 0 &&
            relative[folder.size()] == L'/');
}

// The components of a path as written: "/" first, then one per name. The
// paths of reports are made from the tree's own (canonical) paths, so they
// are split without resolving anything (a report of a symbolic link must not
// be routed by the link's target).
std::vector<std::wstring> lexicalComponents(const std::wstring& path)
{
    std::vector<std::wstring> components;
    for (const fs::path& element : toFileSystemPath(path)) {
        const std::wstring text = fromFileSystemPath(element);
        // Boost can yield an empty or "." element for a trailing separator, which would match no
        // node name.
        if (text.empty() || text == L".")
            continue;
        components.push_back(text);
    }
    return components;
}

std::wstring systemErrorText(const std::wstring& path, int error)
{
    return (boost::wformat(L"Error while monitoring \"%s\" (system error %d).") % path % error).str();
}

} // namespace

// One inotify record copied out of the read buffer. The cookie links the two halves of a move, and
// `consumed` marks an IN_MOVED_TO already handled together with its IN_MOVED_FROM.
struct MonitoringTree::Event {
    int wd = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name;
    bool consumed = false;
};

// ---------------------------------------------------------------------------
// Nodes

MonitoringTreeNode::MonitoringTreeNode(MonitoringTree* tree, std::wstring path, std::wstring name)
    : path(std::move(path)), name(std::move(name)), m_tree(tree)
{
}

MonitoringTreeNode::~MonitoringTreeNode()
{
    // A node removed from the tree gives up its watches.
    stopWatching();
}

// Watches the node's folder first and then the folders below it. Calling it again while a watch
// exists does nothing. A node throws only for its first failure to start, because applyWatches()
// tries again at later updates and would otherwise repeat the message each time.
void MonitoringTreeNode::startWatching()
{
    if (hasWatch())
        return;
    const fs::path folder = toFileSystemPath(path);
    if (!fs::is_directory(fs::status(folder))) {
        if (!failureReported) {
            failureReported = true;
            throw InternalException(
                (boost::wformat(L"The path \"%s\" cannot be monitored because it isn't a valid directory.") % path)
                    .str());
        }
        return;
    }
    const std::string bytes = folder.string();
    errno = 0;
    const int wd = m_tree->m_addWatch(m_tree->m_inotify, bytes.c_str(), kWatchMask);
    if (wd < 0) {
        const int error = errno;
        // The limit on inotify watches is reached. Noting it here keeps reportExhausted() from
        // announcing the same condition a second time.
        if (error == ENOSPC)
            m_tree->m_limitReported = true;
        if (!failureReported) {
            failureReported = true;
            throw InternalException(systemErrorText(path, error));
        }
        return;
    }
    // Recorded before the walk: watchFolders() finds the entry for the empty relative path and
    // goes straight on to the sub-folders.
    directoryHandle = wd;
    folderWatches[std::wstring()] = wd;
    m_tree->m_watches[wd] = MonitoringTree::WatchedFolder{this, std::wstring()};
    std::cout << "Started monitoring '" << bytes << "'" << std::endl;

    std::vector<std::wstring> exhausted;
    // The folder itself is watched; now its sub-folders.
    m_tree->watchFolders(*this, std::wstring(), nullptr, exhausted);
    // May throw, but only after the watches that could be made are in place, so the node stays
    // partly watched.
    m_tree->reportExhausted(exhausted);
}

void MonitoringTreeNode::stopWatching()
{
    // A node without watches returns quietly, so stopping twice is harmless and logs nothing.
    if (!m_tree || folderWatches.empty()) {
        directoryHandle = -1;
        return;
    }
    try {
        m_tree->dropNodeWatches(*this);
        std::cout << "Stopped monitoring '" << bytesOf(path) << "'" << std::endl;
    } catch (...) {
        // Giving up a watch cannot fail in a way anybody could act on.
    }
}

// ---------------------------------------------------------------------------
// The tree's structure

MonitoringTree::MonitoringTree()
    : root(std::make_shared<MonitoringTreeNode>(this, std::wstring(), std::wstring())),
      m_addWatch([](int fd, const char* path, std::uint32_t mask) { return inotify_add_watch(fd, path, mask); })
{
    // Non-blocking, so that readEvents() can read until the queue is empty without getting stuck.
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        throw InternalException(systemErrorText(L"inotify", errno));
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        // Saved first because close() may overwrite errno. The descriptor is closed by hand since
        // no destructor runs for an object whose constructor throws.
        const int error = errno;
        close(m_inotify);
        throw InternalException(systemErrorText(L"eventfd", error));
    }
}

MonitoringTree::~MonitoringTree()
{
    // The nodes must go before the descriptors are closed, because removing their watches still
    // needs m_inotify.
    stopAll();
    root.reset();
    close(m_inotify);
    close(m_wake);
}

// Visits parents before children and leaves out the starting node itself. The copied pointer keeps
// a child alive during its visit. The visitor must not erase nodes, or the index would skip some;
// removeNodesIf() is there for that.
void MonitoringTree::forEachNode(const MonitoringTreeNodePtr& node,
                                 const std::function<void(const MonitoringTreeNodePtr&)>& visit) const
{
    for (std::size_t i = 0; i < node->children.size(); ++i) {
        const MonitoringTreeNodePtr child = node->children[i];
        visit(child);
        forEachNode(child, visit);
    }
}

// A visitor returning true stops the descent below that child only; its siblings are still
// visited.
void MonitoringTree::visitNodesUntil(const MonitoringTreeNodePtr& node,
                                     const std::function<bool(const MonitoringTreeNodePtr&)>& visit) const
{
    for (std::size_t i = 0; i < node->children.size(); ++i) {
        const MonitoringTreeNodePtr child = node->children[i];
        if (!visit(child))
            visitNodesUntil(child, visit);
    }
}

// Tests the nodes below the given one, not the node itself.
bool MonitoringTree::anyNode(const MonitoringTreeNodePtr& node,
                             const std::function<bool(const MonitoringTreeNodePtr&)>& predicate) const
{
    for (const auto& child : node->children) {
        if (predicate(child) || anyNode(child, predicate))
            return true;
    }
    return false;
}

// Works from the bottom up, so a parent left childless can go in the same pass: when only "/t/a/b"
// was requested, dropping b lets a go, then t.
bool MonitoringTree::removeNodesIf(const MonitoringTreeNodePtr& node,
                                   const std::function<bool(const MonitoringTreeNodePtr&)>& predicate)
{
    bool removed = false;
    for (std::size_t i = 0; i < node->children.size();) {
        const MonitoringTreeNodePtr child = node->children[i];
        // The recursive call stands first, or `||` would skip it once something has been removed.
        removed = removeNodesIf(child, predicate) || removed;
        if (predicate(child)) {
            child->stopWatching();
            // The index stays where it is, because the next child has moved into this slot.
            node->children.erase(node->children.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

// Needs a node for each component and returns null otherwise. An empty path gives null too, since
// the root stands for no folder.
MonitoringTreeNodePtr MonitoringTree::findNode(const std::wstring& path) const
{
    MonitoringTreeNodePtr node = root;
    for (const std::wstring& component : Libraries::Basics::splitPath(path)) {
        MonitoringTreeNodePtr next;
        for (const auto& child : node->children) {
            if (child->name == component) {
                next = child;
                break;
            }
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node == root ? nullptr : node;
}

std::vector<std::wstring> MonitoringTree::watchingPaths() const
{
    std::vector<std::wstring> paths;
    forEachNode(root, [&](const MonitoringTreeNodePtr& node) {
        if (node->hasWatch())
            paths.push_back(node->path);
    });
    return paths;
}

// Enters the requester at the node of each path, making the missing nodes on the way, and without
// addOnly takes it off all other nodes. Watches are worked out again only if a node was made or
// removed, or gained its first or lost its last requester.
void MonitoringTree::update(const std::vector<std::wstring>& paths, Requester requester, bool addOnly)
{
    bool changed = false;
    for (const std::wstring& path : paths) {
        MonitoringTreeNodePtr node = root;
        for (const std::wstring& component : Libraries::Basics::splitPath(path)) {
            MonitoringTreeNodePtr next;
            // Components compare case-sensitively: "/t/a" and "/t/A" are two
            // folders.
            for (const auto& child : node->children) {
                if (child->name == component) {
                    next = child;
                    break;
                }
            }
            if (!next) {
                // Nodes made on the way to a requested folder carry no requester and only link the
                // path.
                next = std::make_shared<MonitoringTreeNode>(this, joined(node->path, component), component);
                // Tested here for first-level nodes only; deeper ones keep their initial value.
                if (node == root) {
                    boost::system::error_code ec;
                    next->monitorable = fs::is_directory(toFileSystemPath(next->path), ec);
                }
                node->children.push_back(next);
                changed = true;
            }
            node = next;
        }
        if (node == root)
            continue;
        if (!node->monitorable)
            throw InternalException((boost::wformat(L"The path \"%s\" cannot be monitored.") % node->path).str());
        // A further requester for a folder already requested changes no watch, as rebalance() only
        // asks whether there is one at all.
        if (node->requesters.empty())
            changed = true;
        node->requesters.insert(requester);
    }

    if (!addOnly) {
        forEachNode(root, [&](const MonitoringTreeNodePtr& node) {
            if (node->requesters.count(requester) == 0)
                return;
            // With no paths nothing is kept, so the requester leaves the whole tree.
            const bool kept = std::any_of(paths.begin(), paths.end(), [&](const std::wstring& path) {
                return Libraries::Basics::comparePaths(node->path, path);
            });
            if (!kept) {
                node->requesters.erase(requester);
                if (node->requesters.empty())
                    changed = true;
            }
        });
        // Pruned in a separate walk, after the requesters are settled. A node without requesters
        // stays while it has children, since it still links them to the root.
        if (removeNodesIf(root, [](const MonitoringTreeNodePtr& node) {
                return node->requesters.empty() && node->children.empty();
            }))
            changed = true;
    }

    if (changed) {
        // The `watching` flags must be settled before applyWatches() acts on them.
        rebalance();
        applyWatches();
    }
}

// Marks the nodes that should watch, without touching any watch. The topmost requested nodes are
// chosen, as a watch covers the folders below: of "/t" and "/t/a" only "/t" is marked. If that
// leaves more than maxWatchedDirectories, neighbouring nodes are merged into a shared parent.
void MonitoringTree::rebalance()
{
    forEachNode(root, [](const MonitoringTreeNodePtr& node) { node->watching = false; });
    visitNodesUntil(root, [](const MonitoringTreeNodePtr& node) {
        if (!node->requesters.empty() && node->monitorable) {
            node->watching = true;
            return true;
        }
        return false;
    });

    const auto countWatching = [this] {
        int count = 0;
        forEachNode(root, [&](const MonitoringTreeNodePtr& node) { count += node->watching ? 1 : 0; });
        return count;
    };
    // Counts nodes of the tree, not the inotify watches that each of them places on its
    // sub-folders.
    const int before = countWatching();
    int count = before;
    if (count <= maxWatchedDirectories)
        return;

    // The common ancestor of every requested folder: merging above it (or at
    // "/") would watch far more than anybody asked for.
    std::vector<const MonitoringTreeNode*> commonChain;
    {
        // One chain of nodes per requested folder, from the first level down to it. Their longest
        // shared beginning ends at the common ancestor: "/t/a/x" and "/t/a/y" share "/", "t", "a".
        std::vector<std::vector<const MonitoringTreeNode*>> chains;
        std::vector<const MonitoringTreeNode*> chain;
        std::function<void(const MonitoringTreeNodePtr&)> walk = [&](const MonitoringTreeNodePtr& node) {
            chain.push_back(node.get());
            if (!node->requesters.empty())
                chains.push_back(chain);
            for (const auto& child : node->children)
                walk(child);
            chain.pop_back();
        };
        for (const auto& child : root->children)
            walk(child);
        if (!chains.empty()) {
            commonChain = chains.front();
            for (const auto& other : chains) {
                std::size_t n = 0;
                while (n < commonChain.size() && n < other.size() && commonChain[n] == other[n])
                    ++n;
                commonChain.resize(n);
            }
        }
    }
    const auto promotable = [&](const MonitoringTreeNodePtr& node) {
        if (!node->monitorable)
            return false;
        // First level: "/" itself.
        if (std::find(root->children.begin(), root->children.end(), node) != root->children.end())
            return false;
        // Strictly above the common ancestor.
        const auto at = std::find(commonChain.begin(), commonChain.end(), node.get());
        // Allowed off the shared chain or as its last link: in the example above "a" may be merged
        // into, "t" may not.
        return at == commonChain.end() || at + 1 == commonChain.end();
    };
    const auto isOrHasWatching = [this](const MonitoringTreeNodePtr& node) {
        return node->watching || anyNode(node, [](const MonitoringTreeNodePtr& n) { return n->watching; });
    };

    // Each round picks the node with the most children that watch or contain a watching node; on a
    // tie the first one met stays. With a limit of 2 and "/t/a", "/t/b", "/t/c" watching, "t"
    // scores 3, takes over, and the count falls from 3 to 1.
    while (count > maxWatchedDirectories) {
        MonitoringTreeNodePtr chosen;
        int best = 0;
        forEachNode(root, [&](const MonitoringTreeNodePtr& node) {
            if (!promotable(node))
                return;
            int n = 0;
            for (const auto& child : node->children)
                n += isOrHasWatching(child) ? 1 : 0;
            if (n > best) {
                best = n;
                chosen = node;
            }
        });
        // With fewer than two children on the best node, no allowed node joins two branches. The
        // loop then ends even if the count is still above the limit.
        if (!chosen || chosen->children.size() < 2)
            break;
        chosen->watching = true;
        // The walk leaves out `chosen` itself, so its own flag survives while everything below is
        // cleared.
        forEachNode(chosen, [](const MonitoringTreeNodePtr& node) { node->watching = false; });
        count = countWatching();
    }
    if (count < before)
        std::cout << "Reduced number of monitored directories from " << before << " to " << count << std::endl;
}

void MonitoringTree::applyWatches()
{
    // Every node gets its state even when one of them fails; the first
    // failure is reported afterwards.
    std::exception_ptr failure;
    forEachNode(root, [&](const MonitoringTreeNodePtr& node) {
        if (!node->watching) {
            node->stopWatching();
            return;
        }
        try {
            node->startWatching();
        } catch (...) {
            // Later failures are dropped here; only the first one is rethrown.
            if (!failure)
                failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

void MonitoringTree::stopAll()
{
    // Can be called again, as the destructor does after the monitoring thread has already stopped
    // everything. The root stays, so update() can build new nodes under it.
    if (!root)
        return;
    forEachNode(root, [](const MonitoringTreeNodePtr& node) { node->stopWatching(); });
    root->children.clear();
}

// May be called from another thread while waitForChanges() is polling, as it touches nothing but
// the eventfd.
void MonitoringTree::wake()
{
    const std::uint64_t one = 1;
    // A full counter already wakes the waiter.
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
}

void MonitoringTree::drainWake()
{
    // One read resets the counter, so several wakes end a single wait. Left unread, the descriptor
    // would stay readable and later polls would return at once.
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wake, &value, sizeof value);
}

// ---------------------------------------------------------------------------
// Watches

void MonitoringTree::watchFolders(MonitoringTreeNode& node, const std::wstring& relative,
                                  FileSystemMonitoringReportList* contents, std::vector<std::wstring>& exhausted)
{
    // Walks the subtree with a stack of paths relative to the node. With `contents`, each entry
    // found is also reported as Added; without it, folders are only watched. Folders refused
    // because of the watch limit are gathered in `exhausted` for the caller.
    std::vector<std::wstring> pending{relative};
    while (!pending.empty()) {
        const std::wstring current = pending.back();
        pending.pop_back();
        const std::wstring folder = folderOf(node, current);
        const std::string bytes = bytesOf(folder);
        // The folder's watch first, then its entries: an entry made in
        // between is seen twice (merged later) rather than not at all.
        if (!current.empty() || node.folderWatches.count(current) == 0) {
            errno = 0;
            const int wd = m_addWatch(m_inotify, bytes.c_str(), kWatchMask);
            if (wd < 0) {
                if (errno == ENOSPC)
                    exhausted.push_back(folder);
                // Gone again, or not readable: nothing to watch there.
                continue;
            }
            // inotify returns the existing descriptor for a folder that is already watched. The
            // same node and relative path are a plain repeat, and the walk goes on.
            const auto known = m_watches.find(wd);
            if (known != m_watches.end() && (known->second.node != &node || known->second.relative != current)) {
                // The same folder reached a second way (a bind mount): it is
                // watched where it was met first.
                continue;
            }
            node.folderWatches[current] = wd;
            m_watches[wd] = WatchedFolder{&node, current};
        }
        DIR* dir = opendir(bytes.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string entryName = entry->d_name;
            if (entryName == "." || entryName == "..")
                continue;
            const std::wstring name = fromFileSystemPath(fs::path(entryName));
            bool isFolder = entry->d_type == DT_DIR;
            // Some file systems don't give the entry type. lstat() doesn't follow links, so a
            // symbolic link to a folder isn't taken for one.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                const std::string full = bytes + "/" + entryName;
                isFolder = lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            }
            if (contents)
                contents->push_back(makeReport(joinPath(folder, name), FileSystemMonitoringReport::Added));
            // Pushed relative to the node, the form used as key in folderWatches.
            if (isFolder)
                pending.push_back(joined(current, name));
        }
        closedir(dir);
    }
}

// Drops the watches on a folder and on everything below it, in both maps.
void MonitoringTree::unwatchFolders(MonitoringTreeNode& node, const std::wstring& relative)
{
    for (auto it = node.folderWatches.begin(); it != node.folderWatches.end();) {
        if (!isBelow(it->first, relative)) {
            ++it;
            continue;
        }
        // The kernel answers with IN_IGNORED, which translate() skips because the descriptor is no
        // longer in m_watches.
        inotify_rm_watch(m_inotify, it->second);
        m_watches.erase(it->second);
        it = node.folderWatches.erase(it);
    }
}

// A watch follows the folder itself rather than its name, so the descriptors stay valid after a
// move and only the recorded paths and owner change.
void MonitoringTree::moveFolders(MonitoringTreeNode& from, const std::wstring& oldRelative, MonitoringTreeNode& to,
                                 const std::wstring& newRelative)
{
    // Gathered first and entered afterwards, because `from` and `to` may be the same node, whose
    // map must not gain entries while it is being walked.
    std::vector<std::pair<std::wstring, int>> moved;
    for (auto it = from.folderWatches.begin(); it != from.folderWatches.end();) {
        if (!isBelow(it->first, oldRelative)) {
            ++it;
            continue;
        }
        // Only the leading part is replaced: moving "a" to "c" turns "a/b" into "c" + "/b" =
        // "c/b".
        moved.emplace_back(newRelative + it->first.substr(oldRelative.size()), it->second);
        it = from.folderWatches.erase(it);
    }
    for (const auto& [relative, wd] : moved) {
        to.folderWatches[relative] = wd;
        m_watches[wd] = WatchedFolder{&to, relative};
    }
}

// The node's map is cleared only after the loop, which still reads the descriptors from it.
void MonitoringTree::dropNodeWatches(MonitoringTreeNode& node)
{
    for (const auto& [relative, wd] : node.folderWatches) {
        inotify_rm_watch(m_inotify, wd);
        m_watches.erase(wd);
    }
    node.folderWatches.clear();
    node.directoryHandle = -1;
}

void MonitoringTree::rearm(MonitoringTreeNode& node, std::vector<std::wstring>& exhausted)
{
    // Events were lost: the watches are made again from what is on disk.
    // Adding a watch for a folder that has one gives the same descriptor, so
    // only folders that appeared get new ones; those that went are dropped.
    const std::map<std::wstring, int> before = node.folderWatches;
    // Forgotten first, or a folder renamed while events were lost would still be known under its
    // old path and watchFolders() would pass over it.
    for (const auto& entry : before)
        m_watches.erase(entry.second);
    // Without the entry for the empty path, watchFolders() also adds the node's own folder again.
    node.folderWatches.clear();
    watchFolders(node, std::wstring(), nullptr, exhausted);
    // Compared by descriptor rather than by path, since a renamed folder keeps its descriptor and
    // must not lose its watch.
    std::set<int> kept;
    for (const auto& entry : node.folderWatches)
        kept.insert(entry.second);
    for (const auto& entry : before) {
        if (kept.count(entry.second) == 0)
            inotify_rm_watch(m_inotify, entry.second);
    }
    const auto self = node.folderWatches.find(std::wstring());
    node.directoryHandle = self == node.folderWatches.end() ? -1 : self->second;
    if (node.directoryHandle < 0 && !node.folderWatches.empty()) {
        // The folder itself went: nothing of it is watched any more.
        dropNodeWatches(node);
    }
}

// Throws at most once while m_limitReported stays set, and names only the first folder refused.
// The watches already made remain in use.
void MonitoringTree::reportExhausted(const std::vector<std::wstring>& exhausted)
{
    if (exhausted.empty() || m_limitReported)
        return;
    m_limitReported = true;
    throw InternalException(systemErrorText(exhausted.front(), ENOSPC));
}

// ---------------------------------------------------------------------------
// Waiting and translating

std::vector<MonitoringTree::Event> MonitoringTree::readEvents()
{
    std::vector<Event> events;
    // Aligned because the records are read in place as inotify_event.
    alignas(inotify_event) char buffer[16384];
    std::size_t total = 0;
    const auto readAvailable = [&] {
        // Checked before each read, so the last one may go past the limit. What is left stays in
        // the kernel's queue and makes the next poll return at once.
        while (total < kReadLimit) {
            const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
            if (length <= 0)
                break;
            total += static_cast<std::size_t>(length);
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
                const auto* record = reinterpret_cast<const inotify_event*>(buffer + offset);
                Event event;
                event.wd = record->wd;
                event.mask = record->mask;
                event.cookie = record->cookie;
                // The kernel pads names with null bytes: the name "a" can come with len = 16, and
                // strnlen() cuts it back to 1.
                if (record->len > 0)
                    event.name.assign(record->name, strnlen(record->name, record->len));
                events.push_back(std::move(event));
                // Steps over the padded length: a 16-byte header with len = 16 puts the next
                // record 32 bytes on.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + record->len);
            }
        }
    };
    readAvailable();
    const auto unpairedMove = [&] {
        std::set<std::uint32_t> to;
        for (const Event& e : events)
            if (e.mask & IN_MOVED_TO)
                to.insert(e.cookie);
        return std::any_of(events.begin(), events.end(),
                           [&](const Event& e) { return (e.mask & IN_MOVED_FROM) && to.count(e.cookie) == 0; });
    };
    // Waits once, and only if the read wasn't cut short by the limit. If the second half of the
    // move still doesn't come, translate() takes it as a move out of the watched area.
    if (total < kReadLimit && unpairedMove()) {
        pollfd wait{m_inotify, POLLIN, 0};
        if (poll(&wait, 1, kPairingWaitMs) > 0)
            readAvailable();
    }
    return events;
}

// Turns events into reports in the order they came and updates the watch maps along the way, so
// that later events of the same batch resolve to the current paths.
FileSystemMonitoringReportList MonitoringTree::translate(std::vector<Event>& events)
{
    FileSystemMonitoringReportList reports;
    std::vector<std::wstring> exhausted;
    const auto add = [&](const std::wstring& path, int kind) { reports.push_back(makeReport(path, kind)); };

    for (std::size_t i = 0; i < events.size(); ++i) {
        Event& event = events[i];
        if (event.consumed)
            continue;
        // Tested before the lookup, since an overflow event belongs to no watch and carries the
        // descriptor -1.
        if (event.mask & IN_Q_OVERFLOW) {
            // Changes were lost: every watched folder is reported as
            // modified, so requesters look again, and the watches are made
            // again from what is on disk.
            std::vector<MonitoringTreeNode*> watched;
            forEachNode(root, [&](const MonitoringTreeNodePtr& node) {
                if (node->hasWatch())
                    watched.push_back(node.get());
            });
            for (MonitoringTreeNode* node : watched) {
                add(node->path, FileSystemMonitoringReport::Modified);
                rearm(*node, exhausted);
            }
            continue;
        }
        // Events still queued for a watch that was dropped in the meantime find no entry and are
        // skipped.
        const auto found = m_watches.find(event.wd);
        if (found == m_watches.end())
            continue;
        MonitoringTreeNode& node = *found->second.node;
        // A copy, because the map entry may be erased or rewritten below while the path is still
        // needed.
        const std::wstring relative = found->second.relative;

        if (event.mask & IN_IGNORED) {
            // The watch is gone (its folder was removed).
            node.folderWatches.erase(relative);
            m_watches.erase(found);
            // Without the watch on its own folder the node gives up those on its sub-folders as
            // well.
            if (relative.empty()) {
                dropNodeWatches(node);
                std::cout << "Stopped monitoring '" << bytesOf(node.path) << "'" << std::endl;
            }
            continue;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A sub-folder's own removal or move is reported by its parent's
            // watch. The watched folder itself going away ends its watch.
            if (relative.empty()) {
                add(node.path, FileSystemMonitoringReport::Removed);
                dropNodeWatches(node);
                std::cout << "Stopped monitoring '" << bytesOf(node.path) << "'" << std::endl;
            }
            continue;
        }
        // No name means that the event concerns the watched folder itself and not an entry in it.
        if (event.name.empty())
            continue;

        const std::wstring name = fromFileSystemPath(fs::path(event.name));
        const std::wstring folder = folderOf(node, relative);
        const std::wstring path = joinPath(folder, name);
        const std::wstring entryRelative = joined(relative, name);
        // An entry lying directly in the node's folder.
        const bool direct = relative.empty();
        const bool isFolder = (event.mask & IN_ISDIR) != 0;

        if (event.mask & IN_CREATE) {
            add(path, FileSystemMonitoringReport::Added);
            if (direct)
                add(node.path, FileSystemMonitoringReport::Modified);
            if (isFolder) {
                // What was made in the new folder before its watch existed is
                // new as well.
                watchFolders(node, entryRelative, &reports, exhausted);
            }
        } else if (event.mask & IN_DELETE) {
            // The watch of a deleted folder needs no removal here: the kernel drops it and sends
            // IN_IGNORED.
            add(path, FileSystemMonitoringReport::Removed);
            if (direct)
                add(node.path, FileSystemMonitoringReport::Modified);
        } else if (event.mask & IN_MOVED_FROM) {
            // The matching IN_MOVED_TO comes later in the batch but not always next, so the rest
            // is searched for the same cookie.
            std::size_t pair = i + 1;
            while (pair < events.size() && !((events[pair].mask & IN_MOVED_TO) && events[pair].cookie == event.cookie))
                ++pair;
            const auto target = pair < events.size() ? m_watches.find(events[pair].wd) : m_watches.end();
            // A target folder whose descriptor is no longer known counts as outside, and the move
            // is then reported as a removal.
            if (target != m_watches.end() && !events[pair].name.empty()) {
                // Otherwise the loop would reach this event later and report the new name as Added
                // too.
                events[pair].consumed = true;
                MonitoringTreeNode& toNode = *target->second.node;
                const std::wstring toRelative = target->second.relative;
                const std::wstring newName = fromFileSystemPath(fs::path(events[pair].name));
                auto report = makeReport(path, FileSystemMonitoringReport::Renamed);
                report->newPath = joinPath(folderOf(toNode, toRelative), newName);
                reports.push_back(report);
                if (toRelative.empty())
                    add(toNode.path, FileSystemMonitoringReport::Modified);
                // The watches move along with the folder, so that changes inside it are reported
                // under the new path.
                if (isFolder)
                    moveFolders(node, entryRelative, toNode, joined(toRelative, newName));
            } else {
                // Moved out of everything watched.
                add(path, FileSystemMonitoringReport::Removed);
                if (direct)
                    add(node.path, FileSystemMonitoringReport::Modified);
                // The watches would follow the folder to its new place and go on reporting changes
                // under the old path.
                if (isFolder)
                    unwatchFolders(node, entryRelative);
            }
        } else if (event.mask & IN_MOVED_TO) {
            // Moved in from outside.
            add(path, FileSystemMonitoringReport::Added);
            if (direct)
                add(node.path, FileSystemMonitoringReport::Modified);
            // Passing no list means that only the folder itself is reported as Added, not what it
            // already held.
            if (isFolder)
                watchFolders(node, entryRelative, nullptr, exhausted);
        } else if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
            // Writing and closing one file can give several of these; the reports are merged
            // later, in DataMonitor.
            add(path, FileSystemMonitoringReport::Modified);
        }
    }
    // The reports go out; the failure is taken separately (takeFailure).
    try {
        reportExhausted(exhausted);
    } catch (...) {
        // Kept rather than thrown, which would lose the reports gathered so far.
        m_pendingFailure = std::current_exception();
    }
    return reports;
}

FileSystemMonitoringReportListPtr MonitoringTree::waitForChanges(int timeoutMs)
{
    // With nothing watched only a wake can matter. This wait uses its own 100 ms instead of
    // timeoutMs, so a loop around it doesn't spin.
    if (m_watches.empty()) {
        pollfd wake{m_wake, POLLIN, 0};
        if (poll(&wake, 1, 100) > 0)
            drainWake();
        return nullptr;
    }
    pollfd waits[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
    // A negative timeout would make poll() wait without end, so it is raised to 0.
    const int ready = poll(waits, 2, std::max(timeoutMs, 0));
    if (ready < 0) {
        // A signal cut the wait short, which is no failure; the caller simply waits again.
        if (errno == EINTR)
            return nullptr;
        throw InternalException(L"Error while monitoring directory changes (WaitForMultipleObjects).");
    }
    if (waits[1].revents & POLLIN)
        drainWake();
    // A wake alone gives null, which brings the caller back to its queued requests.
    if (!(waits[0].revents & POLLIN))
        return nullptr;
    std::vector<Event> events = readEvents();
    const FileSystemMonitoringReportList reports = translate(events);
    // The routed list can still be empty, when no requester is concerned.
    return reports.empty() ? nullptr : routeReports(reports);
}

// Follows each report's path down the tree and gathers the requesters of all nodes on it. With one
// requester at "/t" and another at "/t/a", a change to "/t/a/f" goes to both and one to "/t/b"
// only to the first. A rename is routed by its old path.
FileSystemMonitoringReportListPtr MonitoringTree::routeReports(const FileSystemMonitoringReportList& reports) const
{
    auto routed = std::make_shared<FileSystemMonitoringReportList>();
    for (const auto& report : reports) {
        RequesterSet requesters;
        MonitoringTreeNodePtr node = root;
        for (const std::wstring& component : lexicalComponents(report->path)) {
            MonitoringTreeNodePtr next;
            for (const auto& child : node->children) {
                if (child->name == component) {
                    next = child;
                    break;
                }
            }
            // The usual end of the walk: a changed file lies deeper than the last requested
            // folder.
            if (!next)
                break;
            requesters.insert(next->requesters.begin(), next->requesters.end());
            node = next;
        }
        // A merged node watches more than was asked for, and changes that concern no requester are
        // dropped here.
        if (requesters.empty())
            continue;
        report->requesters = std::move(requesters);
        routed->push_back(report);
    }
    return routed;
}

} // namespace Libraries::Monitoring

namespace Libraries::Monitoring {

// Hands over the stored failure and clears it, so each one is thrown once; null if there is none.
std::exception_ptr MonitoringTree::takeFailure()
{
    return std::exchange(m_pendingFailure, nullptr);
}

} // namespace Libraries::Monitoring
