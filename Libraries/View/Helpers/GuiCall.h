#pragma once
// Carries a worker's report over to the GUI thread: a queued call of a named
// slot of a receiving object, as the list panes' view models forward their
// controls' batches ("onMaterialsLoadedUI") and statuses
// ("onLoadStatusChangedUI"), or of any function, made only while the
// receiving object lives.
//
// The calls for objects of the GUI thread pass through one mailbox of our own:
// the worker copies the arguments and appends the call under a mutex, and the
// GUI thread takes it out under the same mutex before it runs it, so the
// hand-over is ordered as the C++ memory model and ThreadSanitizer see it. Qt
// only carries the wake-up, an argument-less call of the mailbox. (Qt's own
// posted-event queue synchronises inside the Qt library, where a checker of
// our code cannot follow it.) Calls keep the order in which they were posted.
//
// A call that cannot be made (no invokable method of that name and signature,
// an argument type that is not registered as a meta-type, no receiver) would
// be lost without a word and leave a list or pane silently stale: it is logged
// as an error on the default channel and answered false.

#include <Libraries/Control/Base/GuiQuestions.h>

#include <QtCore/qobjectdefs.h>

#include <functional>
#include <memory>
#include <mutex>

class QObject;
struct QMetaObject;

namespace Libraries::View::Helpers {

// Queues `method` of `receiver` with copies of the arguments; dropped if the
// receiver is destroyed before it runs. The receiver must not be in its
// destructor meanwhile: its class is asked for the method.
bool queueCall(QObject* receiver, const char* method, QGenericArgument first = QGenericArgument(nullptr),
               QGenericArgument second = QGenericArgument(), QGenericArgument third = QGenericArgument());

// The same, with the method looked up in `type` (the receiver's class or one
// of its bases) instead of asking the receiver.
bool queueCall(QObject* receiver, const QMetaObject* type, const char* method, QGenericArgument first,
               QGenericArgument second, QGenericArgument third);

// Queues `call` on the thread of `context`; dropped (destroyed without having
// run) if the context is destroyed first.
bool queueCall(QObject* context, std::function<void()> call);

// The receiving end that a worker's signal slot holds (by shared pointer):
// the object posts to its target until the target's destructor calls
// release(). Calls already posted to an object that is destroyed are dropped.
// Made in the target's constructor, it takes the methods it posts from the
// class being constructed (a worker never asks a target that may be in its
// destructor for its class).
class GuiReceiver {
public:
    explicit GuiReceiver(QObject* target);

    bool post(const char* method, QGenericArgument first = QGenericArgument(nullptr),
              QGenericArgument second = QGenericArgument(), QGenericArgument third = QGenericArgument())
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_target && queueCall(m_target, m_type, method, first, second, third);
    }

    bool post(std::function<void()> call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_target && queueCall(m_target, std::move(call));
    }

    // Whether the caller runs on the target's thread (false once released).
    bool onTargetThread();

    // After this no call is posted; waits for a post in progress.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_target;
    const QMetaObject* m_type;
};

using GuiReceiverPtr = std::shared_ptr<GuiReceiver>;

// Where a worker's questions (Libraries/Control/Base/GuiQuestions.h) are
// answered: on the thread of `receiver`, by calls queued to it (dropped if it
// is destroyed first). No receiver: nothing can be queued.
Libraries::Control::Base::AnswerThread answerThreadOf(QObject* receiver);
// The same through a releasable receiver: nothing is queued once it was
// released.
Libraries::Control::Base::AnswerThread answerThreadOf(const GuiReceiverPtr& receiver);

} // namespace Libraries::View::Helpers
