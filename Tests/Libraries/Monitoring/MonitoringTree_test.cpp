// The monitoring tree on real inotify in scratch folders, driven from the
// test's own thread: which folders are watched after requests, and which
// reports changes on disk give.

#include "MonitoringTestSupport.h"

#include "TestPatience.h"

#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Monitoring/MonitoringTree.h>

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

namespace {

using namespace Libraries::Monitoring;
using monitortest::Scratch;
using monitortest::describe;
using Libraries::Basics::Exceptions::InternalException;

using monitortest::r1;
using monitortest::r2;

// Waits on the tree until `done` holds for the reports so far, or the tests'
// patience has passed (the deadline only keeps a failing test from hanging).
FileSystemMonitoringReportList collect(MonitoringTree& tree,
                                       const std::function<bool(const FileSystemMonitoringReportList&)>& done)
{
    FileSystemMonitoringReportList reports;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lxtest::kPatienceMs);
    // The condition is tested before the first wait and again after each batch. A batch is
    // appended whole, so the result can hold reports that follow the awaited one. When the time
    // runs out, the reports so far are returned and the caller's expectations fail on them.
    while (!done(reports) && std::chrono::steady_clock::now() < deadline) {
        // The wait gives null when nothing came. Its 50 ms bound lets the loop look at the
        // deadline regularly.
        if (const auto more = tree.waitForChanges(50))
            reports.insert(reports.end(), more->begin(), more->end());
    }
    return reports;
}

bool hasReport(const FileSystemMonitoringReportList& reports, const std::wstring& path, int kind)
{
    return std::any_of(reports.begin(), reports.end(),
                       [&](const auto& r) { return r->path == path && r->kind == kind; });
}

std::function<bool(const FileSystemMonitoringReportList&)> until(const std::wstring& path, int kind)
{
    // Path and kind are captured by value because the returned function outlives the arguments,
    // which are often temporaries.
    return [path, kind](const FileSystemMonitoringReportList& reports) { return hasReport(reports, path, kind); };
}

// Runs the action and gives the detail of the InternalException it throws, or an empty string when
// it throws nothing. Other exceptions pass through and fail the test, so comparing with L"" checks
// that the action succeeded.
std::wstring detailOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const InternalException& e) {
        return e.detail();
    }
    return std::wstring();
}

class MonitoringTreeTest : public testing::Test {
protected:
    // Members are destroyed in reverse order, so the tree goes before the scratch folder is
    // removed and does not have to deal with that removal.
    Scratch scratch;
    MonitoringTree tree;
};

TEST_F(MonitoringTreeTest, NewFileIsAddedThenTheFolderModified)
{
    tree.update({scratch.path()}, r1, false);
    monitortest::writeFile(scratch.file(L"x.txt"), "content");
    // The folder's own report follows that of the file, so waiting for it brings in both.
    const auto reports = collect(tree, until(scratch.path(), 1));
    // At least two, because writing and closing the file can add further modified reports after
    // these. The ASSERT guards the indexing below.
    ASSERT_GE(reports.size(), 2u) << describe(reports);
    EXPECT_EQ(reports[0]->path, scratch.file(L"x.txt"));
    EXPECT_EQ(reports[0]->kind, 0);
    EXPECT_EQ(reports[1]->path, scratch.path());
    EXPECT_EQ(reports[1]->kind, 1);
    for (const auto& report : reports) {
        EXPECT_EQ(report->requesters, RequesterSet{r1});
        EXPECT_TRUE(report->newPath.empty());
    }
}

TEST_F(MonitoringTreeTest, FileInSubFolderGivesNoFolderReport)
{
    // The sub-folder exists before the request; made later, it would itself be reported as added
    // and change the first report.
    monitortest::makeFolder(scratch.file(L"sub"));
    tree.update({scratch.path()}, r1, false);
    monitortest::writeFile(scratch.file(L"sub/y.txt"), "content");
    // The close after writing comes last; then every report of the write is in.
    const auto reports = collect(tree, [&](const FileSystemMonitoringReportList& r) {
        return hasReport(r, scratch.file(L"sub/y.txt"), 1);
    });
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports[0]->path, scratch.file(L"sub/y.txt"));
    EXPECT_EQ(reports[0]->kind, 0);
    // The scratch folder must not show up as modified: a new file changes the folder that directly
    // holds it, and here that is the sub-folder.
    for (const auto& report : reports)
        EXPECT_EQ(report->path, scratch.file(L"sub/y.txt")) << describe(reports);
}

TEST_F(MonitoringTreeTest, RenameCarriesBothPathsThenTheFolder)
{
    // Written before the watch starts, so that its creation gives no report and exactly two are
    // left to expect.
    monitortest::writeFile(scratch.file(L"a.txt"), "a");
    tree.update({scratch.path()}, r1, false);
    ASSERT_EQ(std::rename(monitortest::bytes(scratch.file(L"a.txt")).c_str(),
                          monitortest::bytes(scratch.file(L"b.txt")).c_str()),
              0);
    const auto reports = collect(tree, until(scratch.path(), 1));
    ASSERT_EQ(reports.size(), 2u) << describe(reports);
    // Both halves of the move lie inside the watched folder and are joined into one report of kind
    // 2, instead of a removal (3) and an addition (0).
    EXPECT_EQ(reports[0]->kind, 2);
    EXPECT_EQ(reports[0]->path, scratch.file(L"a.txt"));
    EXPECT_EQ(reports[0]->newPath, scratch.file(L"b.txt"));
    EXPECT_EQ(reports[1]->kind, 1);
    EXPECT_EQ(reports[1]->path, scratch.path());
}

TEST_F(MonitoringTreeTest, ChangeInPlaceIsModifiedForTheFileOnly)
{
    monitortest::writeFile(scratch.file(L"c.txt"), "before");
    tree.update({scratch.path()}, r1, false);
    {
        // Append mode does not truncate the file, and the inner block closes the stream before the
        // reports are collected.
        std::ofstream out(monitortest::bytes(scratch.file(L"c.txt")), std::ios::app);
        out << " after";
    }
    const auto reports = collect(tree, until(scratch.file(L"c.txt"), 1));
    // Give a second event of the write time to come in.
    const auto more = tree.waitForChanges(50);
    FileSystemMonitoringReportList all = reports;
    // The last wait gives null if no second event came, which is a valid outcome too.
    if (more)
        all.insert(all.end(), more->begin(), more->end());
    ASSERT_FALSE(all.empty());
    // No report may name the folder: changing the content of a file does not change the list of
    // entries in its folder.
    for (const auto& report : all) {
        EXPECT_EQ(report->path, scratch.file(L"c.txt")) << describe(all);
        EXPECT_EQ(report->kind, 1);
    }
}

TEST_F(MonitoringTreeTest, FoldersMadeLaterAreWatchedToo)
{
    tree.update({scratch.path()}, r1, false);
    monitortest::makeFolder(scratch.file(L"new"));
    // The tree handles events while it is waited on, so this call also lets it put a watch on the
    // new folder. The file written next then arrives as an event of its own.
    collect(tree, until(scratch.file(L"new"), 0));
    monitortest::writeFile(scratch.file(L"new/z.txt"), "z");
    auto reports = collect(tree, until(scratch.file(L"new/z.txt"), 0));
    EXPECT_TRUE(hasReport(reports, scratch.file(L"new/z.txt"), 0)) << describe(reports);

    // A chain made at once: what lies inside before the watch comes is
    // reported as added as well, and its files are watched.
    monitortest::makeFolder(scratch.file(L"p/q/r"));
    reports = collect(tree, until(scratch.file(L"p/q/r"), 0));
    // The deepest folder is awaited, and the report of the outermost must be among those collected
    // up to then.
    EXPECT_TRUE(hasReport(reports, scratch.file(L"p"), 0)) << describe(reports);
    monitortest::writeFile(scratch.file(L"p/q/r/f.txt"), "f");
    reports = collect(tree, until(scratch.file(L"p/q/r/f.txt"), 0));
    EXPECT_TRUE(hasReport(reports, scratch.file(L"p/q/r/f.txt"), 0)) << describe(reports);
}

TEST_F(MonitoringTreeTest, RenamedSubFolderIsFollowedUnderItsNewName)
{
    monitortest::makeFolder(scratch.file(L"s"));
    tree.update({scratch.path()}, r1, false);
    ASSERT_EQ(std::rename(monitortest::bytes(scratch.file(L"s")).c_str(),
                          monitortest::bytes(scratch.file(L"s2")).c_str()),
              0);
    // The modified report of the parent shows that the rename has been handled before the next
    // file is written.
    collect(tree, until(scratch.path(), 1));
    monitortest::writeFile(scratch.file(L"s2/f.txt"), "f");
    const auto reports = collect(tree, until(scratch.file(L"s2/f.txt"), 0));
    // A tree that kept the old name would report this file under s instead of s2.
    EXPECT_TRUE(hasReport(reports, scratch.file(L"s2/f.txt"), 0)) << describe(reports);
}

TEST_F(MonitoringTreeTest, MovesAcrossTheEdgeAreRemovalsAndAdditions)
{
    // A second folder beside the first, which the tree does not watch. Both lie under /tmp, as
    // rename cannot move a file from one file system to another.
    Scratch outside;
    monitortest::writeFile(scratch.file(L"out.txt"), "o");
    monitortest::writeFile(outside.file(L"in.txt"), "i");
    tree.update({scratch.path()}, r1, false);
    ASSERT_EQ(std::rename(monitortest::bytes(scratch.file(L"out.txt")).c_str(),
                          monitortest::bytes(outside.file(L"out.txt")).c_str()),
              0);
    auto reports = collect(tree, until(scratch.path(), 1));
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0]->path, scratch.file(L"out.txt"));
    // Only the leaving half of the move is visible, so there is no new path to join it with and
    // the file counts as removed.
    EXPECT_EQ(reports[0]->kind, 3);
    ASSERT_EQ(std::rename(monitortest::bytes(outside.file(L"in.txt")).c_str(),
                          monitortest::bytes(scratch.file(L"in.txt")).c_str()),
              0);
    reports = collect(tree, until(scratch.path(), 1));
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports[0]->path, scratch.file(L"in.txt"));
    // The arriving half alone counts as an addition, although the file already existed elsewhere.
    EXPECT_EQ(reports[0]->kind, 0);
}

TEST_F(MonitoringTreeTest, NameThatIsNotUtf8IsReported)
{
    tree.update({scratch.path()}, r1, false);
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The name is appended to the narrow
    // path, since converting it from a wide string would encode it properly.
    const std::string name = "\xff\xfe-latin.txt";
    {
        std::ofstream out(monitortest::bytes(scratch.path()) + "/" + name);
        out << "x";
    }
    const auto reports = collect(tree, until(scratch.path(), 1));
    // Bytes that are not UTF-8 read as Latin-1.
    EXPECT_TRUE(hasReport(reports, scratch.path() + L"/\u00ff\u00fe-latin.txt", 0)) << describe(reports);
}

TEST_F(MonitoringTreeTest, FileAskedForAsFolderFailsOnce)
{
    monitortest::writeFile(scratch.file(L"plain.txt"), "x");
    monitortest::makeFolder(scratch.file(L"dir"));
    // The first update that meets the plain file throws, and the message names the path as
    // requested.
    EXPECT_EQ(detailOf([&] { tree.update({scratch.file(L"plain.txt")}, r1, false); }),
              L"The path \"" + scratch.file(L"plain.txt") + L"\" cannot be monitored because it isn't a valid directory.");
    // Later updates of the tree do not report it again, and other folders
    // are still watched.
    EXPECT_EQ(detailOf([&] { tree.update({scratch.file(L"dir")}, r2, false); }), L"");
    // The list is compared as a whole, so it also shows that the plain file did not stay behind as
    // a watched path.
    EXPECT_EQ(tree.watchingPaths(), std::vector<std::wstring>{scratch.file(L"dir")});
}

TEST_F(MonitoringTreeTest, OneFolderTwiceIsOneWatch)
{
    tree.update({scratch.path(), scratch.path()}, r1, false);
    EXPECT_EQ(tree.watchingPaths(), std::vector<std::wstring>{scratch.path()});
    // The folder has no sub-folders, which would be counted with watches of their own.
    EXPECT_EQ(tree.watchCount(), 1u);
}

TEST_F(MonitoringTreeTest, FolderInsideAnotherSharesItsWatchAndReports)
{
    monitortest::makeFolder(scratch.file(L"A/B"));
    tree.update({scratch.file(L"A")}, r1, false);
    tree.update({scratch.file(L"A/B")}, r2, false);
    // B is covered by the watch on A, so watchingPaths() names just the outer folder.
    EXPECT_EQ(tree.watchingPaths(), std::vector<std::wstring>{scratch.file(L"A")});
    monitortest::writeFile(scratch.file(L"A/B/x"), "x");
    const auto reports = collect(tree, until(scratch.file(L"A/B/x"), 0));
    ASSERT_TRUE(hasReport(reports, scratch.file(L"A/B/x"), 0));
    // The file lies below both requested folders, so one report carries both requesters.
    EXPECT_EQ(reports.front()->requesters, (RequesterSet{r1, r2}));
}

TEST_F(MonitoringTreeTest, ReplacingRequestPrunesTheOldFolders)
{
    monitortest::makeFolder(scratch.file(L"A"));
    monitortest::makeFolder(scratch.file(L"B/deep"));
    tree.update({scratch.file(L"B/deep")}, r1, false);
    // With false as the last argument the list replaces what the same requester asked for before,
    // so B/deep loses its only requester.
    tree.update({scratch.file(L"A")}, r1, false);
    EXPECT_EQ(tree.watchingPaths(), std::vector<std::wstring>{scratch.file(L"A")});
    // The node goes although the folder is still on disk, and so does its parent B, which was
    // there just to lead to it.
    EXPECT_EQ(tree.findNode(scratch.file(L"B/deep")), nullptr);
    EXPECT_EQ(tree.findNode(scratch.file(L"B")), nullptr);
    // Adding keeps what was there.
    tree.update({scratch.file(L"B")}, r1, true);
    EXPECT_EQ(tree.watchingPaths(), (std::vector<std::wstring>{scratch.file(L"A"), scratch.file(L"B")}));
    // An empty replacing list ends the requester's watching.
    tree.update({}, r1, false);
    EXPECT_TRUE(tree.watchingPaths().empty());
    // The root node itself stays, so the tree can take new requests.
    EXPECT_TRUE(tree.root->children.empty());
    EXPECT_EQ(tree.watchCount(), 0u);
}

TEST_F(MonitoringTreeTest, FoldersDifferingInCaseAreTwoFolders)
{
    monitortest::makeFolder(scratch.file(L"a"));
    monitortest::makeFolder(scratch.file(L"A"));
    tree.update({scratch.file(L"a")}, r1, false);
    tree.update({scratch.file(L"A")}, r2, false);
    // The expected order is that of the requests; sorting by character code would put A before a.
    EXPECT_EQ(tree.watchingPaths(), (std::vector<std::wstring>{scratch.file(L"a"), scratch.file(L"A")}));
    monitortest::writeFile(scratch.file(L"A/f"), "f");
    const auto reports = collect(tree, until(scratch.file(L"A/f"), 0));
    ASSERT_TRUE(hasReport(reports, scratch.file(L"A/f"), 0));
    // Were the two names treated as one folder, r1 would be among the requesters as well.
    EXPECT_EQ(reports.front()->requesters, RequesterSet{r2});
}

TEST_F(MonitoringTreeTest, SixtyFiveSiblingsBecomeOneWatch)
{
    std::vector<std::wstring> folders;
    for (int i = 1; i <= 65; ++i) {
        // The folders share the parent P, so their watches can be merged there without reaching up
        // to the scratch folder.
        folders.push_back(scratch.file(L"P/" + std::to_wstring(i)));
        monitortest::makeFolder(folders.back());
    }
    // The tree tells of the merge on standard output. Just the update is captured, which keeps
    // other output out of the comparison.
    testing::internal::CaptureStdout();
    tree.update(folders, r1, false);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Reduced number of monitored directories from 65 to 1\n"), std::string::npos) << output;
    EXPECT_EQ(tree.watchingPaths(), std::vector<std::wstring>{scratch.file(L"P")});
    // The one watch still covers every folder.
    monitortest::writeFile(scratch.file(L"P/65/x"), "x");
    const auto reports = collect(tree, until(scratch.file(L"P/65/x"), 0));
    EXPECT_TRUE(hasReport(reports, scratch.file(L"P/65/x"), 0));
}

TEST_F(MonitoringTreeTest, RebalancingNeverWatchesTheWholeFileSystem)
{
    // Requested folders under three different first-level folders: merging
    // them would put a watch on "/". They keep their own watches.
    std::vector<std::unique_ptr<Scratch>> others;
    // The set holds the path part at index 1 of each folder in use. It starts with that of the
    // fixture's folder, so no later candidate can share it.
    std::set<std::wstring> firstLevels{Libraries::Basics::splitPath(scratch.path()).at(1)};
    const char* home = std::getenv("HOME");
    // Candidates in order of preference. An unset HOME becomes an empty string, which the loop
    // skips.
    for (const std::wstring& base : {std::wstring(L"/var/tmp"), std::wstring(L"/dev/shm"), monitortest::buildFolder(),
                                     monitortest::wide(home ? home : "")}) {
        // Together with the fixture's folder, two more make the three that are needed.
        if (others.size() == 2 || base.empty())
            continue;
        try {
            // The constructor throws when no folder can be made in the base, and the next
            // candidate is tried.
            auto folder = std::make_unique<Scratch>(base);
            // insert() tells by its second value whether the part was new. If not, the folder is
            // not moved into the list and is removed again at the end of the block.
            if (firstLevels.insert(Libraries::Basics::splitPath(folder->path()).at(1)).second)
                others.push_back(std::move(folder));
        } catch (const std::exception&) {
            // Not writable here.
        }
    }
    if (others.size() < 2)
        GTEST_SKIP() << "no three writable first-level folders";
    const Scratch& second = *others[0];
    const Scratch& third = *others[1];
    // Three folders against a limit of two call for a merge without having to make many folders.
    // The limit has to be set before the update.
    tree.maxWatchedDirectories = 2;
    testing::internal::CaptureStdout();
    tree.update({scratch.path(), second.path(), third.path()}, r1, false);
    const std::string output = testing::internal::GetCapturedStdout();
    const auto watching = tree.watchingPaths();
    // All three watches stay although this exceeds the limit: the limit gives way when the only
    // common parent is the root.
    EXPECT_EQ(watching.size(), 3u);
    EXPECT_EQ(std::count(watching.begin(), watching.end(), L"/"), 0);
    EXPECT_EQ(output.find("Reduced number"), std::string::npos) << output;
}

TEST_F(MonitoringTreeTest, ExhaustedWatchLimitIsReportedOnce)
{
    monitortest::makeFolder(scratch.file(L"deep"));
    monitortest::makeFolder(scratch.file(L"other"));
    // Stands in for the system call and fails for the chosen names the way the kernel does when
    // the watch limit is reached, by returning -1 with errno set to ENOSPC. Other paths get a real
    // watch, so their events still come. It is set before the first update, which already adds
    // watches.
    tree.setAddWatchFunction([](int fd, const char* path, std::uint32_t mask) {
        const std::string text = path;
        if (text.find("/deep") != std::string::npos || text.find("/later") != std::string::npos) {
            errno = ENOSPC;
            return -1;
        }
        return inotify_add_watch(fd, path, mask);
    });
    // The error names the sub-folder whose watch failed, not the requested folder. ENOSPC is 28 on
    // Linux.
    EXPECT_EQ(detailOf([&] { tree.update({scratch.path()}, r1, false); }),
              L"Error while monitoring \"" + scratch.file(L"deep") + L"\" (system error 28).");
    // The folder itself and the other sub-folder are watched.
    monitortest::writeFile(scratch.file(L"other/x"), "x");
    auto reports = collect(tree, until(scratch.file(L"other/x"), 0));
    EXPECT_TRUE(hasReport(reports, scratch.file(L"other/x"), 0));
    // Not again: neither for a new request nor for a folder made later.
    EXPECT_EQ(detailOf([&] { tree.update({scratch.file(L"other")}, r2, false); }), L"");
    // The name matches the failing function too, so the limit is met a second time, now while
    // events are handled.
    monitortest::makeFolder(scratch.file(L"later"));
    reports = collect(tree, until(scratch.file(L"later"), 0));
    EXPECT_TRUE(hasReport(reports, scratch.file(L"later"), 0));
    // A stored failure would surface here; null shows that the one thrown by the first update was
    // the last.
    EXPECT_EQ(tree.takeFailure(), nullptr);
}

TEST_F(MonitoringTreeTest, WatchLimitMetByNewFolderIsKeptForTheMonitor)
{
    tree.setAddWatchFunction([](int fd, const char* path, std::uint32_t mask) {
        if (std::string(path).find("/full") != std::string::npos) {
            errno = ENOSPC;
            return -1;
        }
        return inotify_add_watch(fd, path, mask);
    });
    // This succeeds, because no folder with the failing name exists yet.
    tree.update({scratch.path()}, r1, false);
    monitortest::makeFolder(scratch.file(L"full"));
    const auto reports = collect(tree, until(scratch.file(L"full"), 0));
    // The folder's own report still comes; the failure waits to be taken.
    EXPECT_TRUE(hasReport(reports, scratch.file(L"full"), 0));
    // The limit is met inside waitForChanges, which still has reports to return, so the failure is
    // kept aside and fetched separately.
    const std::exception_ptr failure = tree.takeFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(detailOf([&] { std::rethrow_exception(failure); }),
              L"Error while monitoring \"" + scratch.file(L"full") + L"\" (system error 28).");
    // Taking the failure also clears it, so a second call gives null.
    EXPECT_EQ(tree.takeFailure(), nullptr);
}

TEST_F(MonitoringTreeTest, VanishedFolderIsDropped)
{
    monitortest::makeFolder(scratch.file(L"w/inner"));
    tree.update({scratch.file(L"w")}, r1, false);
    // watchCount() includes sub-folders: one watch for w and one for inner, while watchingPaths()
    // would list w alone.
    EXPECT_EQ(tree.watchCount(), 2u);
    monitortest::removeAll(scratch.file(L"w"));
    // The contents are deleted before the folder itself, so the removal of w comes last and that
    // of inner is already collected.
    const auto reports = collect(tree, until(scratch.file(L"w"), 3));
    EXPECT_TRUE(hasReport(reports, scratch.file(L"w/inner"), 3)) << describe(reports);
    EXPECT_TRUE(tree.watchingPaths().empty());
    EXPECT_EQ(tree.watchCount(), 0u);
    // Nothing is left that could wake the wait again and again.
    EXPECT_EQ(tree.waitForChanges(0), nullptr);
}

TEST_F(MonitoringTreeTest, OverflowRescansAndRearmsTheWatches)
{
    const long queued = monitortest::readNumber("/proc/sys/fs/inotify/max_queued_events");
    // An unreadable setting arrives as -1. A very large queue is skipped as well, since filling it
    // would take too many writes.
    if (queued <= 0 || queued > 200000)
        GTEST_SKIP() << "event queue limit " << queued;
    // Made before the watch, so that the only report of the folder itself
    // is the rescan's.
    monitortest::writeFile(scratch.file(L"a"), "a");
    monitortest::writeFile(scratch.file(L"b"), "b");
    tree.update({scratch.path()}, r1, false);
    {
        // Alternating writes to two files: no two events in a row are equal,
        // so none is folded into the one before and the queue overflows.
        monitortest::FileHandle a(scratch.file(L"a")), b(scratch.file(L"b"));
        // Each pass makes two writes, so the total is the queue length plus about 200. With a
        // limit of 16384 that is 8292 passes and 16584 writes. Nothing empties the queue
        // meanwhile, because the tree reads it only when waited on.
        for (long i = 0; i < queued / 2 + 100; ++i) {
            a.writeByte();
            b.writeByte();
        }
    }
    // Made while events are lost: only the rescan can find it.
    monitortest::makeFolder(scratch.file(L"late"));
    const auto reports = collect(tree, until(scratch.path(), 1));
    ASSERT_TRUE(hasReport(reports, scratch.path(), 1));
    monitortest::writeFile(scratch.file(L"late/f"), "f");
    // A report from inside the folder shows that the rescan did not just find it but also put a
    // watch on it.
    const auto after = collect(tree, until(scratch.file(L"late/f"), 0));
    EXPECT_TRUE(hasReport(after, scratch.file(L"late/f"), 0)) << describe(after);
}

TEST_F(MonitoringTreeTest, SymbolicLinkIsReportedByItsOwnPath)
{
    tree.update({scratch.path()}, r1, false);
    // The target is the root folder, so following the link would lead the tree out of the scratch
    // folder and into the whole file system.
    monitortest::makeLink(L"/", scratch.file(L"link"));
    const auto reports = collect(tree, until(scratch.path(), 1));
    EXPECT_TRUE(hasReport(reports, scratch.file(L"link"), 0)) << describe(reports);
}

TEST_F(MonitoringTreeTest, StopAllReleasesEverything)
{
    monitortest::makeFolder(scratch.file(L"x/y"));
    tree.update({scratch.file(L"x")}, r1, false);
    // One watch for x and one for y, so the zero below is a real change.
    EXPECT_EQ(tree.watchCount(), 2u);
    tree.stopAll();
    EXPECT_EQ(tree.watchCount(), 0u);
    // The nodes go together with the watches, so no request is left in the tree.
    EXPECT_TRUE(tree.root->children.empty());
}

} // namespace
