#include <Libraries/Control/Base/GuiQuestions.h>

#include <TestPatience.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Libraries::Control::Base::AnswerThread;
using Libraries::Control::Base::askOnCopy;
using Libraries::Control::Base::GuiQuestionPtr;
using Libraries::Control::Base::GuiQuestions;
using Outcome = GuiQuestions::Outcome;

// The answering thread, played by the test's own thread: queued calls wait
// in a mailbox until the test runs or drops them.
class Mailbox {
public:
    AnswerThread thread(bool accepts = true)
    {
        AnswerThread t;
        t.post = [this, accepts](std::function<void()> call) {
            if (!accepts)
                return false;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(call));
            m_changed.notify_all();
            return true;
        };
        return t;
    }

    // The next queued call, once one has come.
    std::function<void()> take()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_calls.empty(); });
        auto call = std::move(m_calls.front());
        m_calls.pop_front();
        return call;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_calls;
};

// A worker's question, asked on a thread of its own.
struct Worker {
    explicit Worker(std::function<Outcome()> ask)
        : thread([this, ask = std::move(ask)] {
              const Outcome got = ask();
              std::lock_guard<std::mutex> lock(mutex);
              outcome = got;
              done = true;
              changed.notify_all();
          })
    {
    }
    ~Worker() { thread.join(); }

    // The worker's outcome; fails the test when it is still waiting after a
    // generous deadline (it would otherwise hang the suite).
    Outcome result()
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [this] { return done; }))
            << "the worker is still waiting";
        return outcome;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    Outcome outcome = Outcome::NotPosted;
    std::thread thread;
};

TEST(GuiQuestions, TheAnswerGivenOnTheAnsweringThreadReachesTheWorker)
{
    GuiQuestions questions;
    Mailbox gui;
    auto message = std::make_shared<int>(1);
    Worker worker([&] {
        askOnCopy<int>(
            questions, message, gui.thread(), [](const std::shared_ptr<int>& copy) { *copy = 7; },
            [](const int& answer, int& target) { target = answer; }, [](int& target) { target = -1; });
        return Outcome::Answered;
    });
    gui.take()();
    worker.result();
    EXPECT_EQ(*message, 7);
}

// The answering side may keep a question and answer it later (a report that
// waits behind an open dialog); the worker waits for that answer.
TEST(GuiQuestions, AQuestionKeptForLaterIsAnsweredLater)
{
    GuiQuestions questions;
    Mailbox gui;
    GuiQuestionPtr kept;
    Worker worker([&] { return questions.ask(gui.thread(), [&](const GuiQuestionPtr& q) { kept = q; }); });
    gui.take()();
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->begin());
    kept->answered();
    EXPECT_EQ(worker.result(), Outcome::Answered);
}

// A queued call that is dropped unrun (its receiver died), or a kept question
// that is forgotten unanswered, releases its worker: nobody is left to answer.
TEST(GuiQuestions, AQuestionNobodyHoldsAnyMoreReleasesItsWorker)
{
    GuiQuestions questions;
    Mailbox gui;
    {
        Worker worker([&] { return questions.ask(gui.thread(), [](const GuiQuestionPtr&) {}); });
        gui.take(); // dropped unrun
        EXPECT_EQ(worker.result(), Outcome::Released);
    }
    {
        GuiQuestionPtr kept;
        Worker worker([&] { return questions.ask(gui.thread(), [&](const GuiQuestionPtr& q) { kept = q; }); });
        gui.take()();
        kept.reset();
        EXPECT_EQ(worker.result(), Outcome::Released);
    }
}

// Closing releases the waiting worker and every later one without queueing;
// the answering side, reached late, no longer asks.
TEST(GuiQuestions, CloseReleasesWaitingWorkersAndRefusesLaterQuestions)
{
    GuiQuestions questions;
    Mailbox gui;
    auto message = std::make_shared<int>(1);
    bool asked = false;
    std::function<void()> late;
    {
        Worker worker([&] {
            askOnCopy<int>(
                questions, message, gui.thread(), [&](const std::shared_ptr<int>&) { asked = true; },
                [](const int& answer, int& target) { target = answer; }, [](int& target) { target = -1; });
            return Outcome::Released;
        });
        late = gui.take();
        questions.close();
        worker.result();
    }
    EXPECT_EQ(*message, -1);
    late();
    EXPECT_FALSE(asked);
    EXPECT_TRUE(questions.isClosed());
    EXPECT_EQ(questions.ask(gui.thread(), [](const GuiQuestionPtr&) { ADD_FAILURE() << "delivered"; }),
              Outcome::Released);
}

TEST(GuiQuestions, NothingQueuedWhenTheAnsweringThreadRefuses)
{
    GuiQuestions questions;
    Mailbox gui;
    EXPECT_EQ(questions.ask(gui.thread(false), [](const GuiQuestionPtr&) {}), Outcome::NotPosted);
    EXPECT_EQ(questions.ask(AnswerThread(), [](const GuiQuestionPtr&) {}), Outcome::NotPosted);
    // The usual question answers with abort; on the answering thread itself
    // it is asked at once, on the message itself.
    auto message = std::make_shared<int>(1);
    askOnCopy<int>(
        questions, message, gui.thread(false), [](const std::shared_ptr<int>& m) { *m = 7; },
        [](const int& answer, int& target) { target = answer; }, [](int& target) { target = -1; });
    EXPECT_EQ(*message, -1);
    AnswerThread here = gui.thread();
    here.here = true;
    askOnCopy<int>(
        questions, message, here, [](const std::shared_ptr<int>& m) { *m = 7; },
        [](const int&, int&) { ADD_FAILURE() << "copied"; }, [](int& target) { target = -1; });
    EXPECT_EQ(*message, 7);
}

} // namespace
