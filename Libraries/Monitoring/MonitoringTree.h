#pragma once
// The folders the monitor watches, as a tree of path components below an
// empty root ("/" is the first level), each node with the requesters that
// asked for exactly that folder.
//
// A watch is recursive: a watched node covers its whole subtree on disk. The
// tree keeps one inotify instance; a watched node holds one inotify watch per
// folder of its subtree and adds watches for sub-folders as they appear.
// After a request the watches are rebalanced: requested folders are watched
// unless an ancestor's watch covers them, and more than
// maxWatchedDirectories of them are merged into watches of common ancestors
// (never "/" or a folder above the common ancestor of all requested
// folders, which would watch far more than was asked for).
//
// Everything but wake() belongs to the monitoring thread.

#include <Libraries/Monitoring/FileSystemMonitoringReport.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Libraries::Monitoring {

class MonitoringTree;

class MonitoringTreeNode {
public:
    MonitoringTreeNode(MonitoringTree* tree, std::wstring path, std::wstring name);
    ~MonitoringTreeNode();
    MonitoringTreeNode(const MonitoringTreeNode&) = delete;
    MonitoringTreeNode& operator=(const MonitoringTreeNode&) = delete;

    // Opens the watch when the node has none: one inotify watch per folder
    // of the subtree. Fails (InternalException) once per node when the path
    // is not a folder or cannot be watched; silently afterwards.
    void startWatching();
    // Removes every watch of the node.
    void stopWatching();
    bool hasWatch() const noexcept { return directoryHandle >= 0; }

    std::wstring path;
    std::wstring name;
    std::vector<std::shared_ptr<MonitoringTreeNode>> children;
    RequesterSet requesters;
    // False for a first-level node whose path is not an existing folder.
    bool monitorable = true;
    // The node carries one of the tree's (recursive) watches.
    bool watching = false;

    // The inotify watch of the folder itself; -1 while unwatched.
    int directoryHandle = -1;
    // Every watch of the subtree by the folder's path relative to `path`
    // (empty for the folder itself).
    std::map<std::wstring, int> folderWatches;
    // A failure to open the watch was reported; none is reported again.
    bool failureReported = false;

private:
    MonitoringTree* m_tree;
};

using MonitoringTreeNodePtr = std::shared_ptr<MonitoringTreeNode>;

class MonitoringTree {
public:
    // inotify_add_watch as the tree calls it (a test stands in for the
    // system, for example to run out of watches).
    using AddWatchFunction = std::function<int(int fd, const char* path, std::uint32_t mask)>;

    MonitoringTree();
    ~MonitoringTree();
    MonitoringTree(const MonitoringTree&) = delete;
    MonitoringTree& operator=(const MonitoringTree&) = delete;

    // Adds the (normalised) folders for the requester; unless addOnly, the
    // requester's other folders are dropped. Rebalances and applies the
    // watches when the set of requested folders changed.
    void update(const std::vector<std::wstring>& paths, Requester requester, bool addOnly);
    // Waits up to `timeoutMs` (100 ms whatever the timeout when nothing is
    // watched) for changes; the reports that concern some requester, or
    // null. A wake() ends the wait early.
    FileSystemMonitoringReportListPtr waitForChanges(int timeoutMs);
    // The reports whose path lies in a requester's folder, with their
    // requesters filled in.
    FileSystemMonitoringReportListPtr routeReports(const FileSystemMonitoringReportList& reports) const;
    // A failure met while translating changes (the system ran out of
    // watches for a new folder), kept so that the reports of the same wait
    // still go out; null when there is none. Taking it clears it.
    std::exception_ptr takeFailure();
    // Removes every watch and every node.
    void stopAll();
    // Ends a running or the next wait early. Any thread.
    void wake();

    void rebalance();
    void applyWatches();

    // Pre-order over the nodes below `node` (the root itself is not visited).
    void forEachNode(const MonitoringTreeNodePtr& node, const std::function<void(const MonitoringTreeNodePtr&)>& visit) const;
    // Pre-order, not descending below a node for which the visitor returns true.
    void visitNodesUntil(const MonitoringTreeNodePtr& node,
                         const std::function<bool(const MonitoringTreeNodePtr&)>& visit) const;
    bool anyNode(const MonitoringTreeNodePtr& node, const std::function<bool(const MonitoringTreeNodePtr&)>& predicate) const;
    // Post-order; returns whether a node was removed.
    bool removeNodesIf(const MonitoringTreeNodePtr& node, const std::function<bool(const MonitoringTreeNodePtr&)>& predicate);

    // The node of a path (its components as splitPath gives them); null when
    // the tree has none.
    MonitoringTreeNodePtr findNode(const std::wstring& path) const;
    // The paths of the nodes that carry a watch, in tree order.
    std::vector<std::wstring> watchingPaths() const;
    // How many inotify watches the tree holds.
    std::size_t watchCount() const noexcept { return m_watches.size(); }

    void setAddWatchFunction(AddWatchFunction addWatch) { m_addWatch = std::move(addWatch); }

    MonitoringTreeNodePtr root;
    int maxWatchedDirectories = 64;

private:
    friend class MonitoringTreeNode;
    struct Event;
    struct WatchedFolder {
        MonitoringTreeNode* node = nullptr;
        std::wstring relative;
    };

    // Adds watches for the folder `relative` of the node and its sub-folders;
    // with `contents`, every entry found is reported as added. Folders the
    // system has no watch left for are collected in `exhausted`.
    void watchFolders(MonitoringTreeNode& node, const std::wstring& relative, FileSystemMonitoringReportList* contents,
                      std::vector<std::wstring>& exhausted);
    void unwatchFolders(MonitoringTreeNode& node, const std::wstring& relative);
    void moveFolders(MonitoringTreeNode& from, const std::wstring& oldRelative, MonitoringTreeNode& to,
                     const std::wstring& newRelative);
    void dropNodeWatches(MonitoringTreeNode& node);
    void rearm(MonitoringTreeNode& node, std::vector<std::wstring>& exhausted);
    void reportExhausted(const std::vector<std::wstring>& exhausted);
    std::vector<Event> readEvents();
    FileSystemMonitoringReportList translate(std::vector<Event>& events);
    void drainWake();

    int m_inotify = -1;
    int m_wake = -1;
    std::unordered_map<int, WatchedFolder> m_watches;
    AddWatchFunction m_addWatch;
    // The system's watch limit was reported once.
    bool m_limitReported = false;
    std::exception_ptr m_pendingFailure;
};

} // namespace Libraries::Monitoring
