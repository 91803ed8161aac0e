#pragma once
// Carries a worker's report over to the GUI thread: a queued call of a named
// slot of a receiving object, as the list panes' view models forward their
// controls' batches ("onMaterialsLoadedUI") and statuses
// ("onLoadStatusChangedUI"), made only while the receiving object lives.
//
// A call that Qt cannot queue (no invokable method of that name and
// signature, an argument type that is not registered as a meta-type) would be
// lost without a word and leave a list or pane silently stale: it is logged as an
// error on the default channel and answered false.

#include <QtCore/qobjectdefs.h>

#include <memory>
#include <mutex>

class QObject;

namespace Libraries::View::Helpers {

bool queueCall(QObject* receiver, const char* method, QGenericArgument first = QGenericArgument(nullptr),
               QGenericArgument second = QGenericArgument(), QGenericArgument third = QGenericArgument());

// The receiving end that a worker's signal slot holds (by shared pointer):
// the object posts to its target until the target's destructor calls
// release(). Qt drops calls already posted to an object that is destroyed.
class GuiReceiver {
public:
    explicit GuiReceiver(QObject* target) : m_target(target) {}

    template <typename... Args>
    bool post(const char* method, Args... arguments)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_target && queueCall(m_target, method, arguments...);
    }

    // After this no call is posted; waits for a post in progress.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_target;
};

using GuiReceiverPtr = std::shared_ptr<GuiReceiver>;

} // namespace Libraries::View::Helpers
