#pragma once
// Reads the materials of a catalog or multi-layered file the user opened, on
// a worker thread, for the material navigation.
//
// navigate() cancels what is queued and running and queues a
// NavigationController for the request. A run reports status 0 first and
// status 2 last, status 1 for each material; it sends the materials it read
// in batches at most every 500 ms, `continued` false for the first batch of
// the run. An obsolete file (WvfException code 2) or any other failure goes
// out, unless the request is silent, as one abortable error message; the
// receiver answers it before the worker goes on (blocking), and an Abort
// ends the run.
//
// The signals are emitted on the worker; their receivers forward to the GUI
// thread. They live in a block shared with the controllers, so a controller
// still running after the control is gone reports into nothing.

#include <Libraries/Control/Base/Controller.h>
#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/Materials/Control/MaterialControlData.h>

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <exception>
#include <memory>

namespace Libraries::Control::Base {
class ControlThread;
}

namespace Libraries::Materials::Control {

class NavigationControl {
public:
    using LoadedSignal = boost::signals2::signal<void(
        NavigationRequestPtr request, Descriptor::MaterialDescriptorListPtr loadedMaterials, bool continued)>;
    using StatusSignal = boost::signals2::signal<void(NavigationStatusPtr)>;
    using ErrorSignal = boost::signals2::signal<void(Libraries::Control::Messages::ErrorMessagePtr)>;

    struct Signals {
        LoadedSignal loaded;
        StatusSignal statusChanged;
        ErrorSignal errorOccurred;
    };
    using SignalsPtr = std::shared_ptr<Signals>;

    NavigationControl();
    ~NavigationControl();
    NavigationControl(const NavigationControl&) = delete;
    NavigationControl& operator=(const NavigationControl&) = delete;

    // Aborts what is queued and running, then queues the request. GUI thread.
    void navigate(const NavigationRequestPtr& request);
    // Aborts what is queued and running, then reports status 2.
    void stop();
    // Disconnects every receiver, then stops the thread (at most 5 s).
    void shutdown();

    LoadedSignal& materialsLoaded() noexcept { return m_signals->loaded; }
    StatusSignal& statusChanged() noexcept { return m_signals->statusChanged; }
    ErrorSignal& errorOccurred() noexcept { return m_signals->errorOccurred; }
    Libraries::Control::Base::ControlThread& controlThread() noexcept { return *m_thread; }

    // The least time between two batches of one run (500 ms); a test sets 0
    // to have every material sent on its own.
    void setBatchInterval(std::chrono::milliseconds interval) noexcept { m_batchInterval = interval; }

private:
    SignalsPtr m_signals;
    std::shared_ptr<Libraries::Control::Base::ControlThread> m_thread;
    std::chrono::milliseconds m_batchInterval{500};
};

class NavigationController : public Libraries::Control::Base::Controller {
public:
    NavigationController(NavigationRequestPtr request, NavigationControl::SignalsPtr reports,
                         std::chrono::milliseconds batchInterval);
    ~NavigationController() override;

    void run() override;

private:
    void openCatalog();
    void loadMaterial();
    void addToBatch(const Descriptor::MaterialDescriptorPtr& descriptor);
    void sendBatch();
    void reportError(const std::exception& caught);
    void emitStatus(int state, std::wstring path, int index, int count);

    NavigationRequestPtr m_request;
    NavigationControl::SignalsPtr m_signals;
    Descriptor::MaterialDescriptorListPtr m_batch;
    std::chrono::steady_clock::time_point m_lastSent;
    std::chrono::milliseconds m_batchInterval;
    bool m_continued = false;
};

} // namespace Libraries::Materials::Control
