/*
 * Drives a StatusDispatcher through start, text and stop calls and checks two things: the list of
 * active entries and the signals caught by three spies. Each test runs on a fresh fixture, so
 * signal counts begin at zero and add up over the calls of that test. The tests fix the rules that
 * entries stand in ascending id order, that the front entry's text is the one announced, and that
 * the display starts with the first source and stops with the last.
 */
#include <Libraries/View/Status/StatusDispatcher.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using Libraries::View::Status::StatusDispatcher;

class StatusDispatcherTest : public ::testing::Test {
protected:
    std::vector<int> ids() const
    {
        std::vector<int> result;
        for (const auto& entry : dispatcher.entries())
            result.push_back(entry->id);
        return result;
    }
    viewtest::Application application;
    // Must precede the spies: members are built in declaration order, and the spies connect to
    // this object.
    StatusDispatcher dispatcher;
    QSignalSpy started{&dispatcher, &StatusDispatcher::progressStarted};
    QSignalSpy texts{&dispatcher, &StatusDispatcher::progressTextChanged};
    QSignalSpy stopped{&dispatcher, &StatusDispatcher::progressStopped};
};

TEST_F(StatusDispatcherTest, FirstSourceStartsTheDisplayAndTheLowestIdLeads)
{
    dispatcher.startProgress(2, 1000);
    dispatcher.startProgress(1, 0);
    ASSERT_EQ(started.count(), 1);
    // The 1000 of the first start is the value announced; id 1 takes the front without a second
    // signal.
    EXPECT_EQ(started[0][0].toInt(), 1000);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
    dispatcher.startProgress(3, 5);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(texts.count(), 0);
    EXPECT_EQ(stopped.count(), 0);
}

TEST_F(StatusDispatcherTest, OnlyTheFrontSourcesTextIsShown)
{
    dispatcher.startProgress(2, 0);
    dispatcher.startProgress(1, 0);
    dispatcher.setProgressText(2, "Loading objects");
    EXPECT_EQ(texts.count(), 0);
    // Index 1 is id 2, as the entries are sorted. Its text is stored although no signal announced
    // it.
    EXPECT_EQ(dispatcher.entries()[1]->text, "Loading objects");
    dispatcher.setProgressText(1, "Loading scene");
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(texts[0][0].toString(), "Loading scene");
}

TEST_F(StatusDispatcherTest, StoppingTheFrontShowsTheNextSourcesStoredText)
{
    dispatcher.startProgress(1, 0);
    dispatcher.startProgress(2, 0);
    dispatcher.startProgress(3, 0);
    dispatcher.setProgressText(3, "Loading environments");
    dispatcher.stopProgress(1);
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(texts[0][0].toString(), "");   // id 2 has no text yet
    dispatcher.stopProgress(2);
    ASSERT_EQ(texts.count(), 2);
    // Stored while id 3 was last in the list, and announced once both earlier ids are gone.
    EXPECT_EQ(texts[1][0].toString(), "Loading environments");
    EXPECT_EQ(stopped.count(), 0);
}

TEST_F(StatusDispatcherTest, StoppingAnUnknownSourceRepeatsTheFrontText)
{
    dispatcher.startProgress(1, 0);
    dispatcher.setProgressText(1, "Loading scene");
    dispatcher.stopProgress(7);
    // One signal comes from setting the text, the second from stopping id 7, which was never
    // started.
    ASSERT_EQ(texts.count(), 2);
    EXPECT_EQ(texts[1][0].toString(), "Loading scene");
    EXPECT_EQ(ids(), std::vector<int>{1});
}

TEST_F(StatusDispatcherTest, LastStopAndIdleStopBothStopTheDisplay)
{
    dispatcher.stopProgress(4);
    // Stopping with no entries still signals, so the real stop below brings the count to two.
    EXPECT_EQ(stopped.count(), 1);
    dispatcher.startProgress(4, 0);
    dispatcher.stopProgress(4);
    EXPECT_EQ(stopped.count(), 2);
    EXPECT_TRUE(dispatcher.entries().empty());
    EXPECT_EQ(texts.count(), 0);
    // Active again after idling: started anew.
    dispatcher.startProgress(5, 300);
    ASSERT_EQ(started.count(), 2);
    EXPECT_EQ(started[1][0].toInt(), 300);
}

TEST_F(StatusDispatcherTest, TextBeforeStartIsIgnoredAndSecondStartChangesNothing)
{
    dispatcher.setProgressText(1, "early");
    EXPECT_EQ(texts.count(), 0);
    EXPECT_TRUE(dispatcher.entries().empty());
    dispatcher.startProgress(1, 0);
    EXPECT_TRUE(dispatcher.entries()[0]->text.isEmpty());
    dispatcher.setProgressText(1, "kept");
    dispatcher.startProgress(1, 50);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(texts.count(), 1);
    ASSERT_EQ(dispatcher.entries().size(), 1u);
    EXPECT_EQ(dispatcher.entries()[0]->text, "kept");
}

} // namespace
