/*
 * Carries a question from a worker to an answering thread and blocks the worker until the question
 * is answered or released. ask() registers it in m_open, posts a call that holds it, waits on it
 * and unregisters it. Its state moves under its own mutex from Waiting through Asking to Answered,
 * or from either of the first two to Released; both ends are final. close() releases what is
 * registered and makes later ask() calls return Released.
 */
#include <Libraries/Control/Base/GuiQuestions.h>

#include <algorithm>

namespace Libraries::Control::Base {

bool GuiQuestion::begin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != State::Waiting)
        return false;
    m_state = State::Asking;
    return true;
}

void GuiQuestion::answered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An answer after a release, or without begin(), changes nothing.
    if (m_state == State::Asking) {
        m_state = State::Answered;
        m_changed.notify_all();
    }
}

void GuiQuestion::release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state == State::Waiting || m_state == State::Asking) {
        m_state = State::Released;
        m_changed.notify_all();
    }
}

bool GuiQuestion::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate ends the wait at once when the answer or release came first, and ignores
    // spurious wake-ups.
    m_changed.wait(lock, [this] { return m_state == State::Answered || m_state == State::Released; });
    return m_state == State::Answered;
}

namespace {

// What the GUI thread holds of a question: the last hold that goes releases
// a question still unanswered.
struct QuestionHold {
    explicit QuestionHold(GuiQuestionPtr q) : question(std::move(q)) {}
    ~QuestionHold() { question->release(); }
    QuestionHold(const QuestionHold&) = delete;
    QuestionHold& operator=(const QuestionHold&) = delete;
    GuiQuestionPtr question;
};

} // namespace

GuiQuestions::Outcome GuiQuestions::ask(const AnswerThread& thread,
                                        std::function<void(const GuiQuestionPtr&)> deliver)
{
    const GuiQuestionPtr question = open();
    if (!question)
        return Outcome::Released;
    if (!thread.post || !deliver) {
        forget(question);
        return Outcome::NotPosted;
    }
    auto hold = std::make_shared<QuestionHold>(question);
    // The GUI thread's pointer shares ownership of the hold, not of the bare
    // question, which this worker keeps for its wait.
    GuiQuestionPtr held(hold, hold->question.get());
    // The worker gives up its own hold before it waits: otherwise a call dropped unrun would not
    // destroy the last hold, and wait() would not return.
    hold.reset();
    const bool queued = thread.post([held = std::move(held), deliver = std::move(deliver)]() mutable {
        deliver(held);
        // Lets go as soon as deliver returns, however long the queue keeps the call object; a
        // question neither kept nor answered is released here.
        held.reset();
    });
    if (!queued) {
        // The unrun call went with its hold, which released the question.
        forget(question);
        return Outcome::NotPosted;
    }
    const bool answered = question->wait();
    forget(question);
    return answered ? Outcome::Answered : Outcome::Released;
}

void GuiQuestions::close()
{
    std::vector<std::weak_ptr<GuiQuestion>> open;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        open.swap(m_open);
    }
    for (const auto& weak : open)
        if (const auto question = weak.lock())
            question->release();
}

bool GuiQuestions::isClosed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

GuiQuestionPtr GuiQuestions::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested under the same lock as close() takes: a new question is either in the list close()
    // swaps out or refused here.
    if (m_closed)
        return nullptr;
    auto question = std::make_shared<GuiQuestion>();
    m_open.push_back(question);
    return question;
}

void GuiQuestions::forget(const GuiQuestionPtr& question)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(),
                                [&](const std::weak_ptr<GuiQuestion>& weak) {
                                    const auto open = weak.lock();
                                    return !open || open == question;
                                }),
                 m_open.end());
}

} // namespace Libraries::Control::Base
