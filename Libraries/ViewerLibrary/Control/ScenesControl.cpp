#include <Libraries/ViewerLibrary/Control/ScenesControl.h>

#include <Libraries/ViewerLibrary/Control/Controllers/EnvironmentMapControllers.h>
#include <Libraries/ViewerLibrary/Control/Controllers/LoadEnvironmentObjectsController.h>
#include <Libraries/ViewerLibrary/Control/Controllers/LoadMaterialDataController.h>
#include <Libraries/ViewerLibrary/Control/Controllers/LoadObjectsController.h>
#include <Libraries/ViewerLibrary/Control/Controllers/SceneFileControllers.h>
#include <Libraries/View/Helpers/GuiCall.h>

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace Libraries::ViewerLibrary::Control {

using Libraries::Control::Messages::ErrorMessage;
using Libraries::Control::Messages::ErrorMessagePtr;
using Messages::LoadObjectMessage;
using Messages::LoadObjectMessagePtr;

// The questions that wait for the GUI thread, so that a stop can answer them.
class ScenesControl::PendingQuestions {
public:
    struct Question {
        enum class State { Waiting, Asking, Answered, Abandoned };
        std::mutex mutex;
        std::condition_variable changed;
        State state = State::Waiting;

        void abandon()
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (state == State::Waiting || state == State::Asking) {
                state = State::Abandoned;
                changed.notify_all();
            }
        }
    };

    // A new question; null once the control has stopped.
    std::shared_ptr<Question> open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return nullptr;
        auto question = std::make_shared<Question>();
        m_open.push_back(question);
        return question;
    }

    void close(const std::shared_ptr<Question>& question)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_open.begin(); it != m_open.end();) {
            const auto open = it->lock();
            it = (!open || open == question) ? m_open.erase(it) : it + 1;
        }
    }

    // Answers every open question, and every later one, with abort.
    void abandonAll()
    {
        std::vector<std::weak_ptr<Question>> open;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
            open.swap(m_open);
        }
        for (const auto& weak : open)
            if (const auto question = weak.lock())
                question->abandon();
    }

private:
    std::mutex m_mutex;
    bool m_stopped = false;
    std::vector<std::weak_ptr<Question>> m_open;
};

namespace {

using Question = ScenesControl::PendingQuestions::Question;

// Held by the call queued to the GUI thread: a call that is dropped without
// having run (its receiver died) leaves no worker waiting.
struct AskGuard {
    explicit AskGuard(std::shared_ptr<Question> q) : question(std::move(q)) {}
    ~AskGuard() { question->abandon(); }
    AskGuard(const AskGuard&) = delete;
    AskGuard& operator=(const AskGuard&) = delete;
    std::shared_ptr<Question> question;
};

// Where a question goes: whether the caller runs on the receiver's thread
// already, and how a call is queued to it (false when it cannot be).
struct AskTarget {
    bool here = false;
    std::function<bool(std::function<void()>)> post;
};

AskTarget targetOf(QObject* receiver)
{
    AskTarget target;
    if (!receiver)
        return target;
    target.here = QThread::currentThread() == receiver->thread();
    target.post = [receiver](std::function<void()> call) {
        return Libraries::View::Helpers::queueCall(receiver, std::move(call));
    };
    return target;
}

AskTarget targetOf(const std::shared_ptr<Libraries::View::Helpers::GuiReceiver>& receiver)
{
    AskTarget target;
    if (!receiver)
        return target;
    target.here = receiver->onTargetThread();
    target.post = [receiver](std::function<void()> call) { return receiver->post(std::move(call)); };
    return target;
}

template <typename Message, typename CopyAnswer, typename AnswerAbort>
void ask(ScenesControl::PendingQuestions& questions, const std::shared_ptr<Message>& message, const AskTarget& receiver,
         std::function<void(const std::shared_ptr<Message>&)> askUser, CopyAnswer copyAnswer,
         AnswerAbort answerAbort)
{
    if (!message)
        return;
    if (receiver.post && askUser && receiver.here) {
        askUser(message);
        return;
    }
    const auto question = questions.open();
    if (!question || !receiver.post || !askUser) {
        answerAbort(*message);
        return;
    }
    // The GUI thread answers into its own copy, which the worker reads only
    // after the answer is complete; an answer that comes after a stop is
    // dropped with the copy.
    const auto copy = std::make_shared<Message>(*message);
    const auto guard = std::make_shared<AskGuard>(question);
    // A call that cannot be queued (a released receiver) is destroyed unrun;
    // the question is answered with abort here, since this function's own
    // hold on the guard keeps it from answering.
    const bool queued = receiver.post(
        [guard, copy, askUser = std::move(askUser)] {
            Question& q = *guard->question;
            {
                std::lock_guard<std::mutex> lock(q.mutex);
                if (q.state != Question::State::Waiting)
                    return;
                q.state = Question::State::Asking;
            }
            askUser(copy);
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.state == Question::State::Asking) {
                q.state = Question::State::Answered;
                q.changed.notify_all();
            }
        });
    if (!queued) {
        questions.close(question);
        answerAbort(*message);
        return;
    }

    bool answered = false;
    {
        std::unique_lock<std::mutex> lock(question->mutex);
        question->changed.wait(lock, [&] {
            return question->state == Question::State::Answered || question->state == Question::State::Abandoned;
        });
        answered = question->state == Question::State::Answered;
    }
    questions.close(question);
    if (answered)
        copyAnswer(*copy, *message);
    else
        answerAbort(*message);
}

void askLoadObject(ScenesControl::PendingQuestions& questions, const LoadObjectMessagePtr& message,
                   const AskTarget& receiver, std::function<void(const LoadObjectMessagePtr&)> askUser)
{
    ask(
        questions, message, receiver, std::move(askUser),
        [](const LoadObjectMessage& answer, LoadObjectMessage& target) {
            target.answer = answer.answer;
            target.applyToAll = answer.applyToAll;
            target.abort = answer.abort;
        },
        [](LoadObjectMessage& target) { target.abort = true; });
}

} // namespace

ScenesControl::ScenesControl()
    : m_signals(std::make_shared<ScenesControlSignals>()), m_questions(std::make_shared<PendingQuestions>())
{
    // Errors that escape a controller arrive where the item errors do.
    m_controlThread.errorOccurred().connect(
        [reports = m_signals](const ErrorMessagePtr& message) { reports->errorOccurred(message); });
}

ScenesControl::~ScenesControl()
{
    stop();
}

void ScenesControl::post(std::shared_ptr<Libraries::Control::Base::Controller> controller)
{
    m_controlThread.enqueue(std::move(controller));
}

void ScenesControl::loadSceneData(const std::wstring& path, const Data::EnvironmentSettings& environment)
{
    post(std::make_shared<Controllers::LoadSceneDataController>(
        m_signals, path, Controllers::LoadSceneDataController::Read, std::wstring(), environment));
}

void ScenesControl::createSceneData(const std::wstring& templatePath, const std::wstring& name,
                                    const Data::EnvironmentSettings& environment)
{
    post(std::make_shared<Controllers::LoadSceneDataController>(
        m_signals, templatePath, Controllers::LoadSceneDataController::NewScene, name, environment));
}

void ScenesControl::saveSceneData(const Scenes::Descriptor::SceneDataDescriptorPtr& sceneData,
                                  const std::wstring& path, const Data::EnvironmentSettings& environment)
{
    post(std::make_shared<Controllers::SaveSceneDataController>(m_signals, sceneData, path, environment));
}

void ScenesControl::loadObjects(const Data::SceneRequestPtr& request)
{
    post(std::make_shared<Controllers::LoadObjectsController>(m_signals, request));
}

void ScenesControl::loadMaterialData(const Data::SceneRequestPtr& request)
{
    post(std::make_shared<Controllers::LoadMaterialDataController>(m_signals, request));
}

void ScenesControl::loadEnvironmentMap(const std::wstring& path)
{
    post(std::make_shared<Controllers::LoadEnvironmentMapController>(m_signals, path));
}

void ScenesControl::saveScreenshot(const std::shared_ptr<LUMERIX::utils::TextureBase>& image,
                                   const std::wstring& path)
{
    post(std::make_shared<Controllers::SaveScreenshotController>(m_signals, image, path));
}

void ScenesControl::loadEnvironmentObjects(const std::wstring& path)
{
    post(std::make_shared<Controllers::LoadEnvironmentObjectsController>(m_signals, path));
}

bool ScenesControl::stop()
{
    if (m_stopped)
        return m_controlThread.stop();
    m_stopped = true;
    m_signals->disconnectAll();
    m_questions->abandonAll();
    return m_controlThread.stop();
}

void ScenesControl::askOnGuiThread(const ErrorMessagePtr& message, QObject* receiver,
                                   std::function<void(const ErrorMessagePtr&)> askUser)
{
    ask(
        *m_questions, message, targetOf(receiver), std::move(askUser),
        [](const ErrorMessage& answer, ErrorMessage& target) {
            target.setAborted(answer.isAborted());
            target.setSuppressed(answer.isSuppressed());
        },
        [](ErrorMessage& target) { target.setAborted(true); });
}

void ScenesControl::askOnGuiThread(const LoadObjectMessagePtr& message, QObject* receiver,
                                   std::function<void(const LoadObjectMessagePtr&)> askUser)
{
    askLoadObject(*m_questions, message, targetOf(receiver), std::move(askUser));
}

void ScenesControl::askOnGuiThread(const LoadObjectMessagePtr& message,
                                   const std::shared_ptr<Libraries::View::Helpers::GuiReceiver>& receiver,
                                   std::function<void(const LoadObjectMessagePtr&)> askUser)
{
    askLoadObject(*m_questions, message, targetOf(receiver), std::move(askUser));
}

} // namespace Libraries::ViewerLibrary::Control
