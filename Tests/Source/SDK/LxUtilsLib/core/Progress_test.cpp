/*
 * Checks how progress reported by a nested piece of work reaches the listener at the top. A
 * SubProgress scales its own 0 to 1 into a slice of its parent's range and passes cancel queries,
 * status and log text through, so each test reads the outcome from a RecordingListener placed as
 * the parent. The StepProgress test covers the other way to get a slice, computed from a count of
 * steps.
 */
#include <LUMERIX/utils/core/Progress.h>

#include "RecordingListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using LUMERIX::utils::StepProgress;
using LUMERIX::utils::SubProgress;

using lxtest::RecordingListener;

TEST(SubProgress, MapsProgressIntoItsSlice)
{
    RecordingListener parent;
    SubProgress sub(&parent, 0.5, 0.75);
    sub.setProgress(0.0);
    sub.setProgress(0.5);
    sub.setProgress(1.0);
    ASSERT_EQ(parent.progress.size(), 3u);
    EXPECT_DOUBLE_EQ(parent.progress[0], 0.5);
    EXPECT_DOUBLE_EQ(parent.progress[1], 0.625);
    EXPECT_DOUBLE_EQ(parent.progress[2], 0.75);
}

TEST(SubProgress, NestedSlicesCompose)
{
    RecordingListener parent;
    SubProgress outer(&parent, 0.2, 0.6);
    SubProgress inner(&outer, 0.5, 1.0);
    // The outer slice is 0.4 wide, so 0.75 of it lands at 0.2 + 0.3 = 0.5.
    inner.setProgress(0.5); // 0.75 of outer -> 0.2 + 0.4 * 0.75
    ASSERT_EQ(parent.progress.size(), 1u);
    EXPECT_DOUBLE_EQ(parent.progress[0], 0.5);
}

TEST(SubProgress, AsksAndPrefixesThroughItsParent)
{
    RecordingListener parent;
    // The fourth argument prefixes status text and the fifth prefixes log text; the status
    // expected below carries only the former.
    SubProgress sub(&parent, 0.0, 1.0, L"Fitting: ", L"[fit] ");
    EXPECT_FALSE(sub.isCanceled());
    parent.canceled = true;
    EXPECT_TRUE(sub.isCanceled());
    sub.setStatusText(L"lobe 2");
    ASSERT_EQ(parent.status.size(), 1u);
    EXPECT_EQ(parent.status[0], L"Fitting: lobe 2");
}

TEST(SubProgress, WithoutParentSwallowsEverything)
{
    SubProgress sub(nullptr, 0.1, 0.9, L"a", L"b");
    EXPECT_FALSE(sub.isCanceled());
    sub.setProgress(0.5);
    sub.setStatusText(L"x");
    sub.addLogText(L"y\nz");
    SubProgress defaulted;
    EXPECT_FALSE(defaulted.isCanceled());
    defaulted.addLogText(L"q");
}

TEST(SubProgress, LogTextIsSplitIntoPrefixedLines)
{
    struct Case {
        std::wstring text;
        std::vector<std::wstring> expected;
    };
    // A newline stays with the line it ends, and an empty line still gets its prefix. Text after
    // the last newline counts only if there is some, so "end\n" gives one entry rather than two,
    // and empty text gives none.
    const std::vector<Case> cases = {
        {L"", {}},
        {L"one", {L"> one"}},
        {L"one\ntwo", {L"> one\n", L"> two"}},
        {L"x\n\ny", {L"> x\n", L"> \n", L"> y"}},
        {L"end\n", {L"> end\n"}},
        {L"\n", {L"> \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        RecordingListener parent;
        SubProgress sub(&parent, 0.0, 1.0, L"", L"> ");
        sub.addLogText(c.text);
        EXPECT_EQ(parent.log, c.expected);
    }
}

TEST(StepProgress, CoversTheNextSteps)
{
    struct Case {
        int steps;
        int done;
        int n;
        double start;
        double end;
    };
    // The slice runs from done / steps to (done + n) / steps: with 4 steps, 1 done and 3 next,
    // from 0.25 to 1.0.
    const Case cases[] = {
        {4, 1, 1, 0.25, 0.5},
        {4, 1, 3, 0.25, 1.0},
        {3, 0, 1, 0.0, 1.0 / 3.0},
        {5, 4, 1, 0.8, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps, " << c.done << " done, next " << c.n);
        RecordingListener parent;
        StepProgress counter{&parent, c.steps, c.done};
        // Every field starts with a value no case expects, so one that makeStepProgress left
        // untouched would show.
        SubProgress sub(nullptr, 7.0, 8.0, L"old", L"old");
        LUMERIX::utils::makeStepProgress(counter, sub, c.n);
        EXPECT_EQ(sub.parent(), &parent);
        EXPECT_DOUBLE_EQ(sub.start(), c.start);
        EXPECT_DOUBLE_EQ(sub.end(), c.end);
        EXPECT_TRUE(sub.statusPrefix().empty());
        EXPECT_TRUE(sub.logPrefix().empty());
        // Making the slice does not advance the counter.
        EXPECT_EQ(counter.done, c.done);
    }
}

} // namespace
