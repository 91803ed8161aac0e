#include <Libraries/View/Helpers/GuiCall.h>

#include <base/Logging.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <array>
#include <deque>
#include <string>

namespace Libraries::View::Helpers {

namespace {

// Runs, on the GUI thread, the calls that other threads appended. Made by the
// GUI thread with the application, as its child: an object that a worker
// made would reach the GUI thread through Qt's queue alone.
class GuiMailbox : public QObject {
    Q_OBJECT
public:
    explicit GuiMailbox(QObject* application) : QObject(application) {}
    ~GuiMailbox() override;

public slots:
    void deliver();
};

struct Mailbox {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    GuiMailbox* object = nullptr;
};

Mailbox& mailbox()
{
    static Mailbox instance;
    return instance;
}

void makeMailbox()
{
    Mailbox& box = mailbox();
    std::lock_guard<std::mutex> lock(box.mutex);
    if (!box.object)
        box.object = new GuiMailbox(QCoreApplication::instance());
}

// With the application, on its thread, each time one is made.
Q_COREAPP_STARTUP_FUNCTION(makeMailbox)

// Calls still waiting when the application ends are dropped with it.
GuiMailbox::~GuiMailbox()
{
    std::deque<std::function<void()>> dropped;
    Mailbox& box = mailbox();
    {
        std::lock_guard<std::mutex> lock(box.mutex);
        if (box.object == this)
            box.object = nullptr;
        dropped.swap(box.calls);
    }
}

// Each wake-up takes every call appended so far, one at a time: a call that
// opens a nested event loop (a modal dialog) leaves the later ones to the
// wake-ups that loop handles, in the order they were appended. A wake-up
// that finds nothing left does nothing.
void GuiMailbox::deliver()
{
    Mailbox& box = mailbox();
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(box.mutex);
            if (box.calls.empty())
                return;
            call = std::move(box.calls.front());
            box.calls.pop_front();
        }
        call();
    }
}

void logNotQueued(const char* method, const QMetaObject* type, const char* why)
{
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::error)
        << "Could not queue the call of " << method << " on " << (type ? type->className() : "no receiver")
        << ": " << why;
}

// The copies of a queued call's arguments, made by the posting thread and
// destroyed after the call.
struct ArgumentCopies {
    int count = 0;
    std::array<int, 3> types{};
    std::array<void*, 3> values{};
    std::array<std::string, 3> names;

    ArgumentCopies() = default;
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;
    ~ArgumentCopies()
    {
        for (int i = 0; i < count; ++i)
            QMetaType::destroy(types[i], values[i]);
    }
};

} // namespace

bool queueCall(QObject* context, std::function<void()> call)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!context || !application)
        return false;
    if (context->thread() != application->thread())
        return QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);

    QPointer<QObject> alive(context);
    auto guarded = [alive, call = std::move(call)] {
        if (alive)
            call();
    };
    Mailbox& box = mailbox();
    std::lock_guard<std::mutex> lock(box.mutex);
    if (!box.object) {
        // Only when the application was made before this library was loaded.
        if (QThread::currentThread() != application->thread())
            return QMetaObject::invokeMethod(context, std::move(guarded), Qt::QueuedConnection);
        box.object = new GuiMailbox(application);
    }
    box.calls.push_back(std::move(guarded));
    // Only the wake-up goes through Qt's queue, without arguments. A call
    // answered false must never run later, with another call's wake-up.
    if (!QMetaObject::invokeMethod(box.object, "deliver", Qt::QueuedConnection)) {
        box.calls.pop_back();
        return false;
    }
    return true;
}

bool queueCall(QObject* receiver, const char* method, QGenericArgument first, QGenericArgument second,
               QGenericArgument third)
{
    return queueCall(receiver, receiver ? receiver->metaObject() : nullptr, method, first, second, third);
}

bool queueCall(QObject* receiver, const QMetaObject* type, const char* method, QGenericArgument first,
               QGenericArgument second, QGenericArgument third)
{
    if (!receiver || !type || !QCoreApplication::instance()) {
        logNotQueued(method, type, "no receiver, or no application to run the call");
        return false;
    }
    if (receiver->thread() != QCoreApplication::instance()->thread()) {
        const bool queued = QMetaObject::invokeMethod(receiver, method, Qt::QueuedConnection, first, second, third);
        if (!queued)
            logNotQueued(method, type, "no such invokable method, or an argument type that is not registered");
        return queued;
    }

    const std::array<QGenericArgument, 3> given{first, second, third};
    auto copies = std::make_shared<ArgumentCopies>();
    QByteArray signature(method);
    signature += '(';
    for (const QGenericArgument& argument : given) {
        if (!argument.name())
            break;
        const int argumentType = QMetaType::type(argument.name());
        if (argumentType == QMetaType::UnknownType) {
            logNotQueued(method, type, "an argument type that is not registered");
            return false;
        }
        const int i = copies->count;
        signature += (i ? "," : "") + QByteArray(argument.name());
        copies->names[i] = argument.name();
        copies->types[i] = argumentType;
        copies->values[i] = QMetaType::create(argumentType, argument.data());
        copies->count = i + 1;
    }
    signature += ')';
    if (type->indexOfMethod(QMetaObject::normalizedSignature(signature.constData())) < 0) {
        logNotQueued(method, type, "no such invokable method");
        return false;
    }

    std::string name(method);
    return queueCall(receiver, [receiver, name = std::move(name), copies] {
        std::array<QGenericArgument, 3> arguments;
        for (int i = 0; i < copies->count; ++i)
            arguments[i] = QGenericArgument(copies->names[i].c_str(), copies->values[i]);
        if (!QMetaObject::invokeMethod(receiver, name.c_str(), Qt::DirectConnection, arguments[0], arguments[1],
                                       arguments[2]))
            logNotQueued(name.c_str(), receiver->metaObject(), "the call failed");
    });
}

GuiReceiver::GuiReceiver(QObject* target) : m_target(target), m_type(target ? target->metaObject() : nullptr) {}

bool GuiReceiver::onTargetThread()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_target && m_target->thread() == QThread::currentThread();
}

Libraries::Control::Base::AnswerThread answerThreadOf(QObject* receiver)
{
    Libraries::Control::Base::AnswerThread thread;
    if (!receiver)
        return thread;
    thread.here = QThread::currentThread() == receiver->thread();
    thread.post = [receiver](std::function<void()> call) { return queueCall(receiver, std::move(call)); };
    return thread;
}

Libraries::Control::Base::AnswerThread answerThreadOf(const GuiReceiverPtr& receiver)
{
    Libraries::Control::Base::AnswerThread thread;
    if (!receiver)
        return thread;
    thread.here = receiver->onTargetThread();
    thread.post = [receiver](std::function<void()> call) { return receiver->post(std::move(call)); };
    return thread;
}

} // namespace Libraries::View::Helpers

#include "GuiCall.moc"
