// The termination signals' hand-over: the handlers of TERM and INT are
// installed for one delivery each and put back as found; a signal raised
// before the watch waits in the pipe and reaches the event loop once watched,
// with its number, once. (The program ended by a signal: ProgramTest.)

#include "Dialogs/DialogsTestSupport.h"

#include <View/TerminationSignals.h>

#include <TestPatience.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <vector>

#include <signal.h>

using Vistrel::View::TerminationSignals;

namespace {

void markingHandler(int) {}

struct sigaction currentAction(int signalNumber)
{
    struct sigaction action = {};
    sigaction(signalNumber, nullptr, &action);
    return action;
}

class TerminationSignalsTest : public ::testing::Test {
protected:
    dialogstest::Application application;

    // Each signal's handling as a test's start found it, put back after it.
    void SetUp() override
    {
        for (int i = 0; i < 2; ++i)
            sigaction(kSignals[i], nullptr, &m_saved[i]);
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; ++i)
            sigaction(kSignals[i], &m_saved[i], nullptr);
    }

    static constexpr int kSignals[2] = {SIGTERM, SIGINT};

private:
    struct sigaction m_saved[2];
};

TEST_F(TerminationSignalsTest, HandlersAreOursForOneDeliveryAndPutBackAsFound)
{
    for (const int signalNumber : kSignals) {
        SCOPED_TRACE(signalNumber);
        struct sigaction marking = {};
        marking.sa_handler = markingHandler;
        sigemptyset(&marking.sa_mask);
        ASSERT_EQ(sigaction(signalNumber, &marking, nullptr), 0);
        {
            TerminationSignals termination;
            EXPECT_TRUE(termination.installed());
            const struct sigaction ours = currentAction(signalNumber);
            EXPECT_NE(ours.sa_handler, SIG_DFL);
            EXPECT_NE(ours.sa_handler, markingHandler);
            EXPECT_TRUE(ours.sa_flags & SA_RESETHAND);
            EXPECT_TRUE(ours.sa_flags & SA_RESTART);
        }
        EXPECT_EQ(currentAction(signalNumber).sa_handler, markingHandler);
    }
}

TEST_F(TerminationSignalsTest, ASignalBeforeTheWatchReachesTheLoopOnceWithItsNumber)
{
    for (const int signalNumber : kSignals) {
        SCOPED_TRACE(signalNumber);
        TerminationSignals termination;
        ASSERT_TRUE(termination.installed());
        // Handled by ours, which then gives the signal back to the default
        // (a second one would end this process: none is raised).
        ASSERT_EQ(raise(signalNumber), 0);
        EXPECT_EQ(currentAction(signalNumber).sa_handler, SIG_DFL);
        std::vector<int> received;
        QCoreApplication::processEvents();
        EXPECT_TRUE(received.empty());
        termination.watch([&received](int number) { received.push_back(number); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, lxtest::kPatienceMs));
        // Nothing more comes.
        QTest::qWait(50);
        EXPECT_EQ(received, std::vector<int>{signalNumber});
    }
}

// A signal that comes while a modal dialog runs its loop (the program's start
// showing an error, say) ends that dialog without an answer, and every dialog
// that opens after it while the instance lives; then dialogs wait for their
// answer again.
TEST_F(TerminationSignalsTest, DismissingRejectsTheOpenDialogAndEveryLaterOneWhileItLives)
{
    {
        TerminationSignals termination;
        ASSERT_TRUE(termination.installed());
        int delivered = 0;
        termination.watch([&](int) {
            ++delivered;
            termination.dismissDialogs();
        });
        QMessageBox box(QMessageBox::Critical, "Error", "The definition file could not be read.", QMessageBox::Ok);
        bool shownWhenSignalled = false;
        QTimer::singleShot(0, &box, [&] {
            shownWhenSignalled = box.isVisible();
            raise(SIGTERM);
        });
        box.exec();
        EXPECT_TRUE(shownWhenSignalled);
        EXPECT_EQ(delivered, 1);
        EXPECT_FALSE(box.isVisible());
        QDialog later;
        EXPECT_EQ(later.exec(), QDialog::Rejected);
    }
    QDialog answered;
    QTimer::singleShot(0, &answered, [&] { answered.accept(); });
    EXPECT_EQ(answered.exec(), QDialog::Accepted);
}

} // namespace
