#pragma once
// Questions a worker thread puts to the user on the GUI thread, waiting for
// the answer: an item error (abort, "Do not show again"), an object of
// unusual size. The worker hands the question over with a queued call and
// blocks until the GUI thread has answered it, or until the questions are
// closed: a stop on the GUI thread closes them, which releases every waiting
// worker unanswered and refuses later questions, so that a stop never waits
// for the GUI thread, nor for a dialog that is open.
//
// No Qt here: how a call reaches the GUI thread is the caller's, an
// AnswerThread; the interface toolkit makes one of a receiving object
// (answerThreadOf in Libraries/View/Helpers/GuiCall.h).

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Libraries::Control::Base {

// Where a question is answered.
struct AnswerThread {
    // The caller runs on that thread already: nothing is queued, and the
    // caller asks at once.
    bool here = false;
    // Queues a call on that thread; false when it cannot (no receiver, or
    // one released). A queued call that is dropped unrun is destroyed.
    std::function<bool(std::function<void()>)> post;
};

// One question on its way to the GUI thread and back. The GUI thread holds
// it while it asks (by the pointer handed to it); when the last such pointer
// goes without an answer, the worker is released unanswered, so a call
// dropped unrun, or a question forgotten in a queue, leaves no worker waiting.
class GuiQuestion {
public:
    // GUI thread: the question is being asked now. False when it was
    // released meanwhile: it is then not to be asked.
    bool begin();
    // GUI thread: the answer is complete; the worker goes on with it.
    void answered();
    // Releases the worker without an answer, unless it was answered.
    void release();
    // Worker: waits for answered() or release(); true when answered.
    bool wait();

private:
    enum class State { Waiting, Asking, Answered, Released };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Waiting;
};

using GuiQuestionPtr = std::shared_ptr<GuiQuestion>;

// The questions of one owner (a control, a view model): open ones can be
// released all at once.
class GuiQuestions {
public:
    enum class Outcome {
        // The GUI thread has answered.
        Answered,
        // Closed before it was answered (or before it was asked), or the
        // call was dropped unrun.
        Released,
        // No call could be queued (no receiver, or a released one).
        NotPosted,
    };

    // Worker: queues `deliver` on `thread` with a new question and waits
    // until the question is answered or released. `deliver` asks the user
    // then or later, between the question's begin() and answered(). Once
    // closed, returns Released at once without queueing. Never call it on
    // the answering thread itself (thread.here): it would wait for itself.
    Outcome ask(const AnswerThread& thread, std::function<void(const GuiQuestionPtr&)> deliver);

    // Releases every open question, and refuses every later one.
    void close();
    bool isClosed() const;

private:
    GuiQuestionPtr open();
    void forget(const GuiQuestionPtr& question);

    mutable std::mutex m_mutex;
    bool m_closed = false;
    std::vector<std::weak_ptr<GuiQuestion>> m_open;
};

// The usual question, put to `thread` on a copy of `message`: `ask` runs
// there with the copy and writes its answer into it; once it has returned,
// `takeAnswer(copy, *message)` hands the answer to the worker. Released or
// not posted, `abort(*message)` answers instead, and a late `ask` does not
// run. On the answering thread itself `ask` runs at once on `message`.
template <typename Message, typename TakeAnswer, typename Abort>
void askOnCopy(GuiQuestions& questions, const std::shared_ptr<Message>& message, const AnswerThread& thread,
               std::function<void(const std::shared_ptr<Message>&)> ask, TakeAnswer takeAnswer, Abort abort)
{
    if (!message)
        return;
    if (!thread.post || !ask) {
        abort(*message);
        return;
    }
    if (thread.here) {
        ask(message);
        return;
    }
    // The GUI thread answers into its own copy, which the worker reads only
    // after the answer is complete; an answer that comes after a release is
    // dropped with the copy.
    const auto copy = std::make_shared<Message>(*message);
    const auto outcome = questions.ask(thread, [copy, ask = std::move(ask)](const GuiQuestionPtr& question) {
        if (!question->begin())
            return;
        ask(copy);
        question->answered();
    });
    if (outcome == GuiQuestions::Outcome::Answered)
        takeAnswer(*copy, *message);
    else
        abort(*message);
}

} // namespace Libraries::Control::Base
