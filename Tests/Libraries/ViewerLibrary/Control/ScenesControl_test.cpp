/*
 * Drives the scenes control with controllers made for the tests and checks the order of what it
 * reports. FrameController runs a given function, and ItemsController walks through a list with
 * item errors, questions and batches on an artificial clock. Both report through the control's
 * shared signals, and listeners turn the reports into text in an EventLog, where the tests wait
 * for an event and compare the sequence. The controllers work while the test's thread waits, so a
 * test that answers questions on its own thread must run the Qt event loop instead of blocking on
 * the log.
 */
#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <Libraries/ViewerLibrary/Control/Controllers/ResultBatch.h>
#include <Libraries/ViewerLibrary/Control/Controllers/SceneController.h>

#include "../../Control/ControlTestSupport.h"

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/View/Helpers/GuiCall.h>

#include <TestPatience.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using controltest::EventLog;
using controltest::Gate;
using Libraries::Control::Base::AnswerThread;
using Libraries::Control::Messages::ErrorMessagePtr;
using Libraries::View::Helpers::answerThreadOf;
using namespace Libraries::ViewerLibrary::Control;
using Controllers::ResultBatch;
using Controllers::SceneController;
using Data::SceneRequest;
using Data::SceneRequestPtr;
using Data::SceneStatus;
using Data::SceneStatusPtr;
using Messages::LoadObjectMessage;
using Messages::LoadObjectMessagePtr;
using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr;
namespace Ex = Libraries::Basics::Exceptions;

// Queued calls to the test's thread need an application object.
void ensureApplication()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so all of
    // these are static. An application object that already exists is left in place, because there
    // may be only one.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ViewerLibrary_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// Gives a status as text, such as "status 4/1 a 0 of 3" for item 0 of three in a request of kind
// 4. An empty path leaves out its part, and index and count appear for item statuses only.
std::string describe(const SceneStatus& s)
{
    std::ostringstream out;
    out << "status " << s.kind << '/' << s.state;
    // Narrows the wide characters one by one, which is enough for the plain ASCII paths used in
    // these tests.
    if (!s.path.empty())
        out << ' ' << std::string(s.path.begin(), s.path.end());
    if (s.state == SceneStatus::Item)
        out << ' ' << s.index << " of " << s.count;
    return out.str();
}

// A controller that does what a test function says inside the run frame.
class FrameController : public SceneController {
public:
    // The two logs are separate so that a test can follow the failure hook, the destruction, both
    // or neither. Either pointer may be null.
    FrameController(ScenesControlSignalsPtr reports, int kind, std::wstring path, std::function<void()> doWork,
                    EventLog* log = nullptr, EventLog* endLog = nullptr)
        : SceneController(std::move(reports), kind, std::move(path)),
          m_work(std::move(doWork)),
          m_log(log),
          m_endLog(endLog)
    {
    }
    // Logged when the last owner lets go of the controller, which the storm test counts to see
    // that none is left over.
    ~FrameController() override
    {
        if (m_endLog)
            m_endLog->add("destroyed");
    }

protected:
    // An exception from the function leaves work() and is handled by the base class, which then
    // calls onFailure.
    void work() override { m_work(); }
    void onFailure() override
    {
        if (m_log)
            m_log->add("onFailure");
    }

private:
    std::function<void()> m_work;
    EventLog* m_log;
    EventLog* m_endLog;
};

// One item of a list request: read fine, fail, or ask the size question.
struct Item {
    // Ok yields a descriptor, Fails throws a FileNotFound exception for its file, and Question
    // yields a descriptor unless the answer is no or abort.
    enum What { Ok, Fails, Question } what;
    std::wstring file;
};

// Works through a list the way the object loader does: a status per item, an
// item error per failing item, the size question, and 500 ms result batches
// on a clock that advances `stepMs` per item.
class ItemsController : public SceneController {
public:
    // The base class is initialised first, so request->type is read before the pointer is moved
    // into m_request.
    ItemsController(ScenesControlSignalsPtr reports, SceneRequestPtr request, std::vector<Item> items, EventLog& log,
                    int stepMs = 0)
        : SceneController(std::move(reports), request->type, std::wstring()),
          m_request(std::move(request)),
          m_items(std::move(items)),
          m_log(log),
          m_stepMs(stepMs),
          m_batch([this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_nowMs)); })
    {
    }
    // The tests wait for this event as the end of a request, since the statuses and batches have
    // been reported by then. The log is held by reference and must outlive the controller.
    ~ItemsController() override { m_log.add("destroyed"); }

protected:
    void work() override
    {
        const int n = static_cast<int>(m_items.size());
        // The abort flag is looked at before each item. An abort during item 1 lets that item
        // finish its turn, and item 2 does not start.
        for (int i = 0; i < n && !isAborted(); ++i) {
            const Item& item = m_items[static_cast<std::size_t>(i)];
            reportItem(i, n, item.file);
            m_log.add("item " + std::to_string(i));
            // Stays empty for a failed or refused item. The empty range still goes to the batch,
            // so the index and the time limit are handled alike for all items.
            std::vector<std::shared_ptr<SceneObjectDescriptor>> accepted;
            try {
                if (item.what == Item::Fails)
                    throw Ex::FilesystemException(Ex::FilesystemExceptionCode::FileNotFound, item.file);
                auto d = std::make_shared<SceneObjectDescriptor>();
                d->name = item.file;
                // The question is asked for Question items only, as the condition stops early for
                // Ok.
                if (item.what != Item::Question || accept(item))
                    accepted.push_back(d);
            } catch (const std::exception& e) {
                // The listeners can answer the error during this call. An abort shows in
                // isAborted() at the next turn of the loop, and a suppression keeps later item
                // errors from being reported.
                reportItemError(e);
            }
            // The clock moves before the batch is checked, so an item's own duration counts
            // towards the limit.
            m_nowMs += m_stepMs;
            // A batch that falls due on the last item must carry the completed mark itself,
            // because nothing remains for takeRest to hand out after the loop.
            const bool completed = i == n - 1;
            m_batch.addItem(i, accepted.begin(), accepted.end());
            if (auto due = m_batch.takeIfDue())
                emitBatch(due, completed);
        }
        // Also reached after an abort, so the items accepted before it are still delivered, as a
        // completed batch.
        if (auto rest = m_batch.takeRest())
            emitBatch(rest, true);
        m_log.add("work ended");
    }

private:
    bool accept(const Item& item)
    {
        auto message = std::make_shared<LoadObjectMessage>(LoadObjectMessage::TooLarge, item.file);
        // The listeners run within this call, so their answer stands in the message when it
        // returns. Without a listener the defaults hold, and the item is accepted.
        reports().objectQuestionOccurred(message);
        // Abort is checked first and overrides the answer: the item is refused and the whole
        // request ends.
        if (message->abort) {
            abort();
            return false;
        }
        return message->answer;
    }
    // The first batch goes out with continued false and later ones with true, so a receiver can
    // tell a new list from an addition to one.
    void emitBatch(const SceneObjectDescriptorListPtr& list, bool completed)
    {
        reports().objectsLoaded(list, m_continued, completed, m_request);
        m_continued = true;
    }

    SceneRequestPtr m_request;
    std::vector<Item> m_items;
    EventLog& m_log;
    int m_stepMs;
    // Artificial milliseconds, advanced by work(). The batch limits can be tested this way without
    // real waiting.
    std::int64_t m_nowMs = 0;
    // Its clock reads m_nowMs, so it is declared after that member and finds it initialised.
    ResultBatch<std::shared_ptr<SceneObjectDescriptor>> m_batch;
    bool m_continued = false;
};

// The type given here becomes both the request's type and the kind in the statuses.
std::shared_ptr<ItemsController> itemsController(ScenesControl& control, int type, std::vector<Item> items,
                                                 EventLog& log, int stepMs = 0)
{
    return std::make_shared<ItemsController>(control.reports(), std::make_shared<SceneRequest>(type),
                                             std::move(items), log, stepMs);
}

// Logs the statuses, errors and batches of a control.
void logReports(ScenesControl& control, EventLog& log)
{
    // The listeners hold the log by reference, so tests declare the log before the control. The
    // "load" and "save" prefixes show on which of the two signals a status came.
    control.loadStatusChanged().connect([&log](SceneStatusPtr s) { log.add("load " + describe(*s)); });
    control.saveStatusChanged().connect([&log](SceneStatusPtr s) { log.add("save " + describe(*s)); });
    control.errorOccurred().connect([&log](ErrorMessagePtr m) {
        // The suffixes tell item errors, which can be answered, from the error of a failed run,
        // which shows neither.
        log.add(std::string("error ") + m->exception()->what() + (m->isAbortable() ? " abortable" : "") +
                (m->isSuppressible() ? " suppressible" : ""));
    });
    control.objectsLoaded().connect([&log](SceneObjectDescriptorListPtr list, bool continued, bool completed,
                                           SceneRequestPtr) {
        log.add("batch " + std::to_string(list->size()) + (continued ? " continued" : "") +
                (completed ? " completed" : ""));
    });
}

std::vector<std::string> only(const std::vector<std::string>& events, const std::string& prefix)
{
    // Keeps the order of the events. The prefix must stand at the very start of the text, so "item
    // " does not match an event that merely contains the word.
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind(prefix, 0) == 0)
            out.push_back(e);
    return out;
}

TEST(ScenesControl, ListRequestsReportStartedEachItemAndFinishedUnderTheirType)
{
    for (int type : {4, 5, 6}) {
        SCOPED_TRACE(type);
        EventLog log;
        ScenesControl control;
        logReports(control, log);
        control.post(itemsController(control, type, {{Item::Ok, L"a"}, {Item::Ok, L"b"}, {Item::Ok, L"c"}}, log));
        // The controller goes after its finished status, so the events returned here hold the
        // complete request.
        const auto events = log.waitFor("destroyed");
        const std::string k = std::to_string(type);
        EXPECT_EQ(only(events, "load"), (std::vector<std::string>{
                                            "load status " + k + "/0",
                                            "load status " + k + "/1 a 0 of 3",
                                            "load status " + k + "/1 b 1 of 3",
                                            "load status " + k + "/1 c 2 of 3",
                                            "load status " + k + "/2",
                                        }));
        EXPECT_TRUE(only(events, "save").empty());
        // With a step of 0 ms the clock stands still and no batch falls due, so all three items
        // come with the rest.
        EXPECT_EQ(only(events, "batch"), std::vector<std::string>{"batch 3 completed"});
    }
}

TEST(ScenesControl, WritesReportOnTheSaveStatus)
{
    // Kinds 1 and 7 report on the save signal, and kind 2, posted second, on the load signal.
    for (int kind : {1, 7}) {
        SCOPED_TRACE(kind);
        EventLog log;
        ScenesControl control;
        logReports(control, log);
        control.post(std::make_shared<FrameController>(control.reports(), kind, L"/s/out.file",
                                                       [&log] { log.add("work"); }));
        // The second request shows that the control runs requests one after the other, and its
        // finished status serves as the end mark.
        control.post(std::make_shared<FrameController>(control.reports(), 2, L"/e/sky.exr",
                                                       [&log] { log.add("last"); }));
        auto events = log.waitFor("load status 2/2");
        const std::string k = std::to_string(kind);
        EXPECT_EQ(events, (std::vector<std::string>{"save status " + k + "/0 /s/out.file", "work",
                                                    "save status " + k + "/2", "load status 2/0 /e/sky.exr", "last",
                                                    "load status 2/2"}));
    }
}

TEST(ScenesControl, AFailedRunFinishesBeforeTheErrorAndTheNextRequestStillRuns)
{
    EventLog log;
    ScenesControl control;
    logReports(control, log);
    control.post(std::make_shared<FrameController>(
        control.reports(), 0, L"/s/broken.mvs", [] { throw std::runtime_error("unreadable scene"); }, &log));
    control.post(itemsController(control, 4, {{Item::Ok, L"x"}}, log));
    auto events = log.waitFor("destroyed");
    // Keeps the failed request's four events and the start of the next one. What the second
    // request logs later is not compared.
    events.resize(5);
    EXPECT_EQ(events, (std::vector<std::string>{"load status 0/0 /s/broken.mvs", "onFailure", "load status 0/2",
                                                "error unreadable scene", "load status 4/0"}));
}

TEST(ScenesControl, ItemErrorsAreAskedAndTheAnswerIsFollowed)
{
    // Sets what the listener answers to each error, against the number of errors asked, the items
    // started and the last batch.
    struct Case {
        const char* name;
        std::vector<Item> items;
        bool answerAbort;
        bool answerSuppress;
        int errors;
        std::vector<std::string> itemsRun;
        std::string lastBatch;
    };
    const std::string e = "error File not found";
    // Unanswered, b and d fail with two errors, and a and c make a batch of 2. With abort, the
    // failure of b ends the list and leaves a alone. With suppress, a asks once, b and c fail
    // silently, and d is the one item delivered.
    const std::vector<Case> cases = {
        {"unanswered", {{Item::Ok, L"a"}, {Item::Fails, L"b"}, {Item::Ok, L"c"}, {Item::Fails, L"d"}}, false, false, 2,
         {"item 0", "item 1", "item 2", "item 3"}, "batch 2 completed"},
        {"abort", {{Item::Ok, L"a"}, {Item::Fails, L"b"}, {Item::Ok, L"c"}, {Item::Ok, L"d"}}, true, false, 1,
         {"item 0", "item 1"}, "batch 1 completed"},
        {"suppress", {{Item::Fails, L"a"}, {Item::Fails, L"b"}, {Item::Fails, L"c"}, {Item::Ok, L"d"}}, false, true, 1,
         {"item 0", "item 1", "item 2", "item 3"}, "batch 1 completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        // Atomic because the listener raises it while the controller works and the test's thread
        // reads it.
        std::atomic<int> errors{0};
        std::atomic<bool> flagsRight{true};
        ScenesControl control;
        logReports(control, log);
        control.errorOccurred().connect([&](ErrorMessagePtr m) {
            ++errors;
            flagsRight = flagsRight && m->isAbortable() && m->isSuppressible() &&
                         dynamic_cast<const Ex::FilesystemException*>(m->exception().get()) != nullptr;
            m->setAborted(c.answerAbort);
            m->setSuppressed(c.answerSuppress);
        });
        control.post(itemsController(control, 4, c.items, log));
        const auto events = log.waitFor("destroyed");
        EXPECT_EQ(errors.load(), c.errors);
        EXPECT_TRUE(flagsRight.load());
        EXPECT_EQ(only(events, "item "), c.itemsRun);
        const auto batches = only(events, "batch");
        ASSERT_FALSE(batches.empty());
        EXPECT_EQ(batches.back(), c.lastBatch);
        // The finished status comes after the last batch, also after an abort.
        ASSERT_FALSE(only(events, "load").empty());
        EXPECT_EQ(only(events, "load").back(), "load status 4/2");
    }
}

TEST(ScenesControl, UnansweredQuestionsKeepTheirDefaults)
{
    EventLog log;
    ScenesControl control;
    control.objectsLoaded().connect([&log](SceneObjectDescriptorListPtr list, bool, bool, SceneRequestPtr) {
        log.add("batch " + std::to_string(list->size()));
    });
    // The error and the question have no listener here. By default the work goes on after an error
    // and an item in question is accepted, so "huge" and "fine" make a batch of 2 and "gone" is
    // left out.
    control.post(
        itemsController(control, 4, {{Item::Question, L"huge"}, {Item::Fails, L"gone"}, {Item::Ok, L"fine"}}, log));
    const auto events = log.waitFor("destroyed");
    EXPECT_EQ(only(events, "item "), (std::vector<std::string>{"item 0", "item 1", "item 2"}));
    EXPECT_EQ(only(events, "batch"), std::vector<std::string>{"batch 2"});
}

TEST(ScenesControl, ResultsComeInBatchesOfAtLeastHalfASecond)
{
    struct Case {
        int items;
        int stepMs;
        std::vector<std::string> batches;
    };
    // At 200 ms per item the clock reads 600 after the third item, so three go out. The limit then
    // counts from 600, not from 500: at 1000 only 400 ms have passed, so the next batch leaves at
    // 1200, and the seventh item is the rest. At 250 ms the clock reaches exactly 500 after two
    // items, which already counts as due.
    const std::vector<Case> cases = {
        {7, 200, {"batch 3", "batch 3 continued", "batch 1 continued completed"}},
        {2, 100, {"batch 2 completed"}},
        {3, 250, {"batch 2", "batch 1 continued completed"}},
        {2, 500, {"batch 1", "batch 1 continued completed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items every " + std::to_string(c.stepMs) + " ms");
        EventLog log;
        ScenesControl control;
        logReports(control, log);
        control.post(itemsController(control, 4, std::vector<Item>(c.items, Item{Item::Ok, L"o"}), log, c.stepMs));
        EXPECT_EQ(only(log.waitFor("destroyed"), "batch"), c.batches);
    }
}

TEST(ResultBatch, HandsOutTheFirstIndexOfEachBatch)
{
    std::int64_t nowMs = 0;
    ResultBatch<int> batch([&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs)); });
    std::vector<std::pair<int, std::vector<int>>> out;
    for (int i = 0; i < 5; ++i) {
        // The clock reads 300 after value 0 and 600 after value 10, so the first batch is {0, 10}
        // with first index 0. The second leaves at 1200 with first index 2, and the value 40
        // remains for takeRest.
        batch.addItem(i, 10 * i);
        nowMs += 300;
        // Starts at -1, so a batch handed out without its index would show in the comparison.
        int first = -1;
        if (auto due = batch.takeIfDue(&first))
            out.emplace_back(first, *due);
    }
    int first = -1;
    if (auto rest = batch.takeRest(&first))
        out.emplace_back(first, *rest);
    EXPECT_EQ(out, (std::vector<std::pair<int, std::vector<int>>>{{0, {0, 10}}, {2, {20, 30}}, {4, {40}}}));
    // Once everything has been handed out, the result is null and not an empty batch. The callers'
    // conditions rely on this.
    EXPECT_EQ(batch.takeRest(), nullptr);
}

TEST(ScenesControl, StopDisconnectsEveryOneOfTheElevenSignals)
{
    ScenesControl control;
    std::atomic<int> calls{0};
    // A generic lambda fits the signature of each signal, so a single counter serves all eleven.
    auto count = [&calls](auto&&...) { ++calls; };
    control.sceneDataLoaded().connect(count);
    control.sceneDataSaved().connect(count);
    control.environmentMapLoaded().connect(count);
    control.environmentObjectsLoaded().connect(count);
    control.objectsLoaded().connect(count);
    control.objectQuestionOccurred().connect(count);
    control.materialDataLoaded().connect(count);
    control.objectThumbnailsRendered().connect(count);
    control.loadStatusChanged().connect(count);
    control.saveStatusChanged().connect(count);
    control.errorOccurred().connect(count);
    control.stop();
    EXPECT_EQ(control.sceneDataLoaded().num_slots() + control.sceneDataSaved().num_slots() +
                  control.environmentMapLoaded().num_slots() + control.environmentObjectsLoaded().num_slots() +
                  control.objectsLoaded().num_slots() + control.objectQuestionOccurred().num_slots() +
                  control.materialDataLoaded().num_slots() + control.objectThumbnailsRendered().num_slots() +
                  control.loadStatusChanged().num_slots() +
                  control.saveStatusChanged().num_slots() + control.errorOccurred().num_slots(),
              0u);
    // Emits the signals by hand. A listener that was still connected would raise calls, and the
    // null arguments reach nobody.
    control.sceneDataLoaded()(nullptr, nullptr, nullptr);
    control.sceneDataSaved()(nullptr, false);
    control.environmentMapLoaded()(nullptr, boost::filesystem::path());
    control.environmentObjectsLoaded()(nullptr);
    control.objectsLoaded()(nullptr, false, true, nullptr);
    control.objectQuestionOccurred()(nullptr);
    control.materialDataLoaded()(nullptr, 0, nullptr);
    control.objectThumbnailsRendered()(nullptr);
    control.loadStatusChanged()(nullptr);
    control.saveStatusChanged()(nullptr);
    control.errorOccurred()(nullptr);
    EXPECT_EQ(calls.load(), 0);
    control.stop(); // a second stop does nothing
}

// A listener hands the question to the GUI thread and waits; the GUI thread
// stops the control instead of answering. The question is answered with
// abort, the controller ends at its next item, and the stop does not wait
// for the GUI thread. The GUI thread's late turn no longer asks.
TEST(ScenesControl, StopAnswersQuestionsWaitingForTheGuiThreadWithAbort)
{
    ensureApplication();
    struct Case {
        const char* name;
        std::vector<Item> items;
    };
    for (const Case& c : {Case{"item error", {{Item::Fails, L"a"}, {Item::Ok, L"b"}, {Item::Ok, L"c"}}},
                          Case{"size question", {{Item::Question, L"a"}, {Item::Ok, L"b"}, {Item::Ok, L"c"}}}}) {
        SCOPED_TRACE(c.name);
        EventLog log;
        Gate asking;
        std::atomic<bool> asked{false};
        std::atomic<bool> errorAborted{false};
        std::atomic<bool> questionAborted{false};
        QObject gui;
        auto control = std::make_unique<ScenesControl>();
        control->errorOccurred().connect([&](ErrorMessagePtr m) {
            // Opened before the question is handed over, so the test knows that the controller has
            // reached its first item.
            asking.open();
            // Holds the controller's thread until the question is answered or closed. Only then
            // does the next line read the abort flag, which the stop has set.
            control->askOnGuiThread(m, answerThreadOf(&gui), [&](const ErrorMessagePtr& copy) {
                asked = true;
                copy->setSuppressed(true);
            });
            errorAborted = m->isAborted();
        });
        control->objectQuestionOccurred().connect([&](LoadObjectMessagePtr m) {
            asking.open();
            control->askOnGuiThread(m, answerThreadOf(&gui), [&](const LoadObjectMessagePtr& copy) {
                asked = true;
                copy->answer = false;
            });
            questionAborted = m->abort;
        });
        control->post(itemsController(*control, 4, c.items, log));
        // The test's thread is the GUI thread and does not process events here, so the queued
        // question cannot be answered before the stop.
        asking.wait();
        control->stop();
        const auto events = log.waitFor("destroyed");
        EXPECT_EQ(only(events, "item "), std::vector<std::string>{"item 0"});
        // One of the two flags is set, depending on whether the case raises an item error or a
        // size question.
        EXPECT_TRUE(errorAborted.load() || questionAborted.load());
        // Gives the queued question its late turn. It must find itself closed and leave asked
        // false.
        QCoreApplication::processEvents();
        EXPECT_FALSE(asked.load());
        control.reset();
    }
}

TEST(ScenesControl, AnswersFromTheGuiThreadReachTheController)
{
    ensureApplication();
    EventLog log;
    QObject gui;
    std::atomic<int> errors{0};
    // Starts true and is narrowed by each answer. The error count of 1 checked below shows that
    // the listener was reached.
    std::atomic<bool> answeredOnGuiThread{true};
    std::atomic<bool> rejected{false};
    ScenesControl control;
    logReports(control, log);
    control.errorOccurred().connect([&](ErrorMessagePtr m) {
        ++errors;
        // The answer is written on the GUI thread into the object passed as copy, and it stands in
        // m once the call returns, as the check of m->answer in the next listener shows.
        control.askOnGuiThread(m, answerThreadOf(&gui), [&](const ErrorMessagePtr& copy) {
            answeredOnGuiThread = answeredOnGuiThread && QThread::currentThread() == gui.thread();
            copy->setSuppressed(true);
        });
    });
    control.objectQuestionOccurred().connect([&](LoadObjectMessagePtr m) {
        control.askOnGuiThread(m, answerThreadOf(&gui), [&](const LoadObjectMessagePtr& copy) { copy->answer = false; });
        rejected = !m->answer && !m->abort;
    });
    // The failure of a is asked and suppressed, "big" is refused, c fails without a question and d
    // is accepted. All four items run, and the batch holds one.
    control.post(itemsController(
        control, 4, {{Item::Fails, L"a"}, {Item::Question, L"big"}, {Item::Fails, L"c"}, {Item::Ok, L"d"}}, log));
    // Processes events while it waits. Blocking on log.waitFor here would keep the GUI thread from
    // answering, and the controller would wait for it without end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !only(log.events(), "destroyed").empty(); }, lxtest::kPatienceMs));
    EXPECT_EQ(errors.load(), 1); // suppressed after the first
    EXPECT_TRUE(answeredOnGuiThread.load());
    EXPECT_TRUE(rejected.load());
    EXPECT_EQ(only(log.events(), "batch"), std::vector<std::string>{"batch 1 completed"});
    EXPECT_EQ(only(log.events(), "item ").size(), 4u);
}

TEST(ScenesControl, AskingOnTheReceiversOwnThreadAnswersAtOnce)
{
    ensureApplication();
    ScenesControl control;
    QObject gui;
    auto message = std::make_shared<LoadObjectMessage>(LoadObjectMessage::TooSmall, L"tiny.obj");
    // The caller is already on the receiver's thread, so the function runs directly within the
    // call. Queuing it and then waiting would block the thread on itself.
    control.askOnGuiThread(message, answerThreadOf(&gui), [](const LoadObjectMessagePtr& m) {
        m->answer = false;
        m->applyToAll = true;
    });
    EXPECT_FALSE(message->answer);
    EXPECT_TRUE(message->applyToAll);
    EXPECT_FALSE(message->abort);
    // No receiver: nobody can answer, so the work is not held up.
    auto orphan = std::make_shared<LoadObjectMessage>(LoadObjectMessage::TooLarge, L"big.obj");
    control.askOnGuiThread(orphan, AnswerThread(), [](const LoadObjectMessagePtr&) {});
    EXPECT_TRUE(orphan->abort);
}

// Through a releasable receiver (a view model's forwarding target): a
// worker's question reaches the GUI thread while the receiver lives, and is
// answered with abort, without asking, once it was released.
TEST(ScenesControl, AReleasedReceiverAnswersWithAbortAndNeverAsks)
{
    ensureApplication();
    ScenesControl control;
    QObject gui;
    auto receiver = std::make_shared<Libraries::View::Helpers::GuiReceiver>(&gui);
    std::atomic<int> asked{0};
    // Asks from a separate thread, so the question has to cross to the GUI thread. The result says
    // whether the call returned in time, whatever the answer was.
    auto askFromWorker = [&](const LoadObjectMessagePtr& message) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            control.askOnGuiThread(message, answerThreadOf(receiver), [&](const LoadObjectMessagePtr& copy) {
                EXPECT_EQ(QThread::currentThread(), gui.thread());
                ++asked;
                copy->answer = false;
            });
            done = true;
        });
        // Keeps the event loop going, without which a living receiver could not answer. The join
        // follows once the worker has set done.
        const bool answered = QTest::qWaitFor([&] { return done.load(); }, lxtest::kPatienceMs);
        worker.join();
        return answered;
    };
    auto living = std::make_shared<LoadObjectMessage>(LoadObjectMessage::TooSmall, L"tiny.obj");
    ASSERT_TRUE(askFromWorker(living));
    EXPECT_EQ(asked.load(), 1);
    EXPECT_FALSE(living->answer);
    EXPECT_FALSE(living->abort);

    // From here on the question is closed with abort inside the asking call, without a turn of the
    // GUI thread's function.
    receiver->release();
    auto released = std::make_shared<LoadObjectMessage>(LoadObjectMessage::TooSmall, L"tiny.obj");
    ASSERT_TRUE(askFromWorker(released));
    // Runs whatever might still be queued, so the unchanged count of 1 also rules out a late
    // question.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.load(), 1);
    EXPECT_TRUE(released->abort);
}

TEST(SceneRecords, RequestsAndStatusesStartEmpty)
{
    // A request made from its type alone holds neither files nor materials nor a target, and its
    // index is unset rather than 0.
    const SceneRequest bare(5);
    EXPECT_EQ(bare.type, 5);
    EXPECT_EQ(bare.objectFiles, nullptr);
    EXPECT_EQ(bare.materials, nullptr);
    EXPECT_FALSE(bare.index.has_value());
    EXPECT_EQ(bare.targetObject, nullptr);
    EXPECT_FALSE(bare.skipThumbnails);
    auto files = std::make_shared<SceneRequest::PathList>();
    files->push_back(std::make_shared<boost::filesystem::path>("/o/a.obj"));
    const SceneRequest objects(4, files);
    // The request shares the caller's list and does not copy it: the pointers are equal.
    EXPECT_EQ(objects.objectFiles, files);
    auto materials = std::make_shared<Libraries::Materials::Descriptor::MaterialDescriptorList>();
    const SceneRequest made(6, materials);
    EXPECT_EQ(made.materials, materials);

    const SceneStatus status(3, SceneStatus::Started, L"");
    EXPECT_EQ(status.index, 0);
    EXPECT_EQ(status.count, 0);
    const LoadObjectMessage question(LoadObjectMessage::TooLarge, L"/o/a.obj");
    // Accepting is the default, which lets a size question without a listener pass its item.
    EXPECT_TRUE(question.answer);
    EXPECT_FALSE(question.applyToAll);
    EXPECT_FALSE(question.abort);
    EXPECT_EQ(question.size, (std::array<double, 3>{{0, 0, 0}}));
}

// Requests posted back to back whose controllers report on every signal, with
// listeners that hand errors and questions to a GUI thread that never answers,
// then a stop: every question is answered with abort, nothing reaches a
// listener after the stop, and every controller is gone when it returns.
TEST(ScenesControlStorm, StopWhileControllersReportOnEverySignal)
{
    ensureApplication();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        EventLog log;
        QObject gui;
        std::atomic<bool> stopped{false};
        std::atomic<int> late{0};
        std::atomic<int> reports{0};
        std::atomic<int> made{0};
        auto control = std::make_unique<ScenesControl>();
        // Called for reports on all ten signals. Those that arrive once stopped is set count as
        // late as well.
        auto count = [&](auto&&...) {
            ++reports;
            if (stopped.load())
                ++late;
        };
        control->sceneDataLoaded().connect(count);
        control->sceneDataSaved().connect(count);
        control->environmentMapLoaded().connect(count);
        control->environmentObjectsLoaded().connect(count);
        control->objectsLoaded().connect(count);
        control->materialDataLoaded().connect(count);
        control->loadStatusChanged().connect(count);
        control->saveStatusChanged().connect(count);
        control->errorOccurred().connect([&](ErrorMessagePtr m) {
            count();
            // The error of a failed run is not abortable and has no use for an answer, so only
            // item errors are handed to the GUI thread.
            if (m->isAbortable())
                control->askOnGuiThread(m, answerThreadOf(&gui), [](const ErrorMessagePtr& copy) { copy->setSuppressed(true); });
        });
        control->objectQuestionOccurred().connect([&](LoadObjectMessagePtr m) {
            count();
            control->askOnGuiThread(m, answerThreadOf(&gui), [](const LoadObjectMessagePtr& copy) { copy->answer = false; });
        });
        for (int i = 0; i < 8; ++i) {
            ++made;
            // Requests 3 and 7 are frames that emit signals the item list does not use and then
            // fail. The other six are item lists of types 4, 5, 6, 5, 6 and 4.
            if (i % 4 == 3) {
                auto r = control->reports();
                // The function keeps its own shared pointer to the signals and does not reach
                // through the control.
                control->post(std::make_shared<FrameController>(r, i % 8, L"/s/f", [r] {
                    r->sceneDataLoaded(nullptr, nullptr, nullptr);
                    r->sceneDataSaved(nullptr, true);
                    r->environmentMapLoaded(nullptr, boost::filesystem::path("/e/sky.hdr"));
                    r->environmentObjectsLoaded(nullptr);
                    r->materialDataLoaded(nullptr, 0, nullptr);
                    throw std::runtime_error("frame failed");
                }, nullptr, &log));
            } else {
                const std::vector<Item> items = {{Item::Ok, L"a"}, {Item::Question, L"b"}, {Item::Fails, L"c"},
                                                 {Item::Ok, L"d"}};
                // At 300 ms per item a batch falls due after the second one, so batches also go
                // out in the middle of a list.
                control->post(itemsController(*control, 4 + i % 3, items, log, 300));
            }
        }
        // Odd rounds stop after item 1, the one with the question, has started. Even rounds stop
        // at once, with requests possibly not yet begun.
        if (round % 2)
            log.waitFor("item 1"); // a question may be waiting for the GUI thread now
        control->stop();
        // Set after stop() has returned, so reports made while it was still stopping are allowed
        // and later ones are not.
        stopped = true;
        control.reset();
        EXPECT_EQ(late.load(), 0);
        int ended = 0;
        for (const auto& e : log.events())
            ended += e == "destroyed";
        // Counts the controllers that ran and those that did not get their turn alike: eight were
        // made, and eight must be gone.
        EXPECT_EQ(ended, made.load());
        QCoreApplication::processEvents(); // late GUI turns find their questions closed
    }
}

} // namespace
