// Merging of waiting reports and their ageing, with reports made by the test
// at chosen times.

#include <Libraries/Monitoring/PendingReports.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Libraries::Monitoring;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Only the addresses of these two constants are used, as two distinct requesters; their values are
// never read.
const int kA = 1;
const int kB = 2;

// The cases fill this by position, so the order of the fields must match the braces in the tables.
// In those cases kind 0 goes with an added file, 1 with a modified, 2 with a renamed and 3 with a
// removed one; newPath is filled only for renames.
struct Change {
    std::wstring path;
    int kind;
    const void* requester;
    std::wstring newPath;
};

// Each call makes a new report with exactly one requester, so no two changes share an object and a
// merge in one test cannot alter another change.
FileSystemMonitoringReportPtr reportOf(const Change& change, Clock::time_point time)
{
    auto report = std::make_shared<FileSystemMonitoringReport>();
    report->path = change.path;
    report->newPath = change.newPath;
    report->kind = change.kind;
    report->requesters = {change.requester};
    report->time = time;
    return report;
}

struct MergeCase {
    const char* name;
    std::vector<Change> changes;
    // What waits afterwards: path and kind of each report, in order.
    std::vector<std::pair<std::wstring, int>> expected;
};

class Merging : public testing::TestWithParam<MergeCase> {};

// Feeds the changes in order and compares what is left. takeDue is not called here, so nothing
// leaves by age and only the merge rules shape the result.
TEST_P(Merging, KeepsWhatTheFileBecame)
{
    PendingReports pending;
    const Clock::time_point start = Clock::now();
    int step = 0;
    // The changes lie 10 ms apart: a case with three of them gets start, start + 10 ms and start +
    // 20 ms.
    for (const Change& change : GetParam().changes)
        pending.merge(reportOf(change, start + std::chrono::milliseconds(10 * step++)));
    // newPath is not compared, so the rename cases show a merge only by the number of reports
    // left.
    std::vector<std::pair<std::wstring, int>> waiting;
    for (const auto& report : pending.reports())
        waiting.emplace_back(report->path, report->kind);
    EXPECT_EQ(waiting, GetParam().expected);
}

// A report joins a waiting one only for the same path, requester and new name. A modification adds
// nothing to an added file (0 then 1 stays 0), while a removal replaces a modification (1 then 3
// becomes 3). Adding and removing do not cancel each other out. The lambda supplies the test
// names, which must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Rules, Merging,
    testing::Values(
        MergeCase{"TwoModifications", {{L"/t/a", 1, &kA, L""}, {L"/t/a", 1, &kA, L""}}, {{L"/t/a", 1}}},
        MergeCase{"AddedThenModified", {{L"/t/a", 0, &kA, L""}, {L"/t/a", 1, &kA, L""}}, {{L"/t/a", 0}}},
        MergeCase{"ModifiedThenRemoved", {{L"/t/a", 1, &kA, L""}, {L"/t/a", 3, &kA, L""}}, {{L"/t/a", 3}}},
        // The newest report of the file decides: it exists again at the end.
        MergeCase{"AddedRemovedAdded",
                  {{L"/t/a", 0, &kA, L""}, {L"/t/a", 3, &kA, L""}, {L"/t/a", 0, &kA, L""}},
                  {{L"/t/a", 0}, {L"/t/a", 3}, {L"/t/a", 0}}},
        MergeCase{"RemovedThenAdded", {{L"/t/a", 3, &kA, L""}, {L"/t/a", 0, &kA, L""}}, {{L"/t/a", 3}, {L"/t/a", 0}}},
        MergeCase{"AddedThenRemoved", {{L"/t/a", 0, &kA, L""}, {L"/t/a", 3, &kA, L""}}, {{L"/t/a", 0}, {L"/t/a", 3}}},
        MergeCase{"OtherRequesters", {{L"/t/a", 1, &kA, L""}, {L"/t/a", 1, &kB, L""}}, {{L"/t/a", 1}, {L"/t/a", 1}}},
        MergeCase{"OtherFileBetween",
                  {{L"/t/a", 1, &kA, L""}, {L"/t/b", 1, &kA, L""}, {L"/t/a", 1, &kA, L""}},
                  {{L"/t/a", 1}, {L"/t/b", 1}}},
        // Paths compare exactly: another case is another file.
        MergeCase{"CaseMatters", {{L"/t/a", 1, &kA, L""}, {L"/t/A", 1, &kA, L""}}, {{L"/t/a", 1}, {L"/t/A", 1}}},
        MergeCase{"RenamedTwiceToOtherNames",
                  {{L"/t/a", 2, &kA, L"/t/b"}, {L"/t/a", 2, &kA, L"/t/c"}},
                  {{L"/t/a", 2}, {L"/t/a", 2}}},
        MergeCase{"SameRenameTwice", {{L"/t/a", 2, &kA, L"/t/b"}, {L"/t/a", 2, &kA, L"/t/b"}}, {{L"/t/a", 2}}}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// A file that keeps changing must not put off its own report, so its age counts from the first
// change.
TEST(PendingReports, AMergedReportKeepsTheTimeOfTheFirstChange)
{
    PendingReports pending;
    const Clock::time_point start = Clock::now();
    pending.merge(reportOf({L"/t/a", 1, &kA, L""}, start));
    pending.merge(reportOf({L"/t/a", 3, &kA, L""}, start + 150ms));
    ASSERT_EQ(pending.reports().size(), 1u);
    EXPECT_EQ(pending.reports().front()->kind, 3);
    EXPECT_EQ(pending.reports().front()->time, start);
    // The limit is inclusive and measured from start: nothing at 199 ms, one report at 200 ms. Had
    // the merge taken over the later time, it would be due only at 350 ms.
    EXPECT_TRUE(pending.takeDue(start + 199ms).empty());
    EXPECT_EQ(pending.takeDue(start + 200ms).size(), 1u);
}

TEST(PendingReports, ReportsGoOutInOrderOnceTwoHundredMillisecondsOld)
{
    PendingReports pending;
    const Clock::time_point start = Clock::now();
    // The third report carries an earlier time than the second on purpose: reports wait in the
    // order they were merged, not sorted by time.
    pending.merge(reportOf({L"/t/a", 0, &kA, L""}, start));
    pending.merge(reportOf({L"/t/b", 0, &kA, L""}, start + 150ms));
    pending.merge(reportOf({L"/t/c", 0, &kA, L""}, start + 10ms));

    EXPECT_TRUE(pending.takeDue(start).empty());
    // One microsecond short of the limit is still too young, so the age must not be rounded to
    // whole milliseconds.
    EXPECT_TRUE(pending.takeDue(start + 199ms + 999us).empty());
    // The first is due; the second is younger and stops the walk, although
    // the third would be due.
    const auto first = pending.takeDue(start + 210ms);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->path, L"/t/a");
    // At 350 ms the second report is exactly 200 ms old and no longer blocks the third, so both go
    // out in merge order.
    const auto rest = pending.takeDue(start + 350ms);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0]->path, L"/t/b");
    EXPECT_EQ(rest[1]->path, L"/t/c");
    EXPECT_TRUE(pending.reports().empty());
}

} // namespace
