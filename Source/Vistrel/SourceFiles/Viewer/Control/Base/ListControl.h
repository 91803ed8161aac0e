#pragma once
// The control of a list pane (materials, objects, environments): one control
// thread, and three report signals shared with the controllers it queues, so
// that a controller still running after the control is gone reports into
// nothing instead of into freed signals.
//
// load() cancels whatever was queued or running and queues the new
// controller; stop() disconnects every receiver, then stops the thread (the
// running controller is stopped and the worker joined, at most 5 seconds).
// Both are called on the GUI thread; the signals are emitted on the worker.

#include <Libraries/Control/Base/ControlThread.h>
#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Viewer/Control/Data/LoadStatus.h>

#include <boost/signals2/signal.hpp>

#include <memory>

namespace Vistrel::Viewer::Control::Base {

// The signals of one list control. ListPtr is the shared pointer to the
// vector of descriptors that one delivery carries.
template <typename ListPtr>
struct ListControlSignals {
    // One batch of descriptors; `continued` is false for a run's first batch.
    boost::signals2::signal<void(ListPtr list, bool continued)> loaded;
    boost::signals2::signal<void(Data::LoadStatusPtr)> loadStatusChanged;
    boost::signals2::signal<void(Libraries::Control::Messages::ErrorMessagePtr)> errorOccurred;
};

template <typename ListPtr>
class ListControl {
public:
    using Signals = ListControlSignals<ListPtr>;
    using SignalsPtr = std::shared_ptr<Signals>;

    ListControl() : m_signals(std::make_shared<Signals>()), m_thread(std::make_shared<Libraries::Control::Base::ControlThread>())
    {
        // Errors that escape a controller go out on the control's own error
        // signal; the slot runs on the worker.
        std::weak_ptr<Signals> weakSignals = m_signals;
        m_thread->errorOccurred().connect([weakSignals](const Libraries::Control::Messages::ErrorMessagePtr& message) {
            if (const SignalsPtr s = weakSignals.lock())
                s->errorOccurred(message);
        });
    }
    ~ListControl() { stop(); }
    ListControl(const ListControl&) = delete;
    ListControl& operator=(const ListControl&) = delete;

    // Disconnects the receivers of the three signals, in the order loaded,
    // statuses, errors, then stops the thread. Later calls only repeat that.
    // True when the thread has ended, false when the wait for it gave up.
    bool stop()
    {
        m_signals->loaded.disconnect_all_slots();
        m_signals->loadStatusChanged.disconnect_all_slots();
        m_signals->errorOccurred.disconnect_all_slots();
        return m_thread->stop();
    }

    const SignalsPtr& listSignals() const noexcept { return m_signals; }
    Libraries::Control::Base::ControlThread& controlThread() noexcept { return *m_thread; }

protected:
    // Aborts what runs and is queued, then queues `controller`.
    void replaceWith(std::shared_ptr<Libraries::Control::Base::Controller> controller)
    {
        m_thread->abort();
        m_thread->enqueue(std::move(controller));
    }

private:
    SignalsPtr m_signals;
    std::shared_ptr<Libraries::Control::Base::ControlThread> m_thread;
};

} // namespace Vistrel::Viewer::Control::Base
