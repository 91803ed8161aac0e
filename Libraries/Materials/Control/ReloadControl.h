#pragma once
// Re-reads the descriptors of materials whose files changed, on a worker
// thread, for the monitored material lists.
//
// reload() queues a ReloadController behind the reloads queued before (none
// is cancelled). A run reports status 0 first and status 2 last, status 1 for
// each material; it sends the materials it read again in batches at most
// every 500 ms, as two lists that correspond position by position: the
// descriptors asked for and their new descriptors, a null one where reading
// failed. Failures are not reported any other way.
//
// The signals are emitted on the worker; their receivers forward to the GUI
// thread. They live in a block shared with the controllers, so a controller
// still running after the control is gone reports into nothing.

#include <Libraries/Control/Base/Controller.h>
#include <Libraries/Materials/Control/MaterialControlData.h>

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <memory>

namespace Libraries::Control::Base {
class ControlThread;
}
namespace Libraries::Materials::MaterialLists {
class MonitoredMaterialList;
}

namespace Libraries::Materials::Control {

class ReloadControl {
public:
    using Requester = MaterialLists::MonitoredMaterialList*;
    using ReloadedSignal = boost::signals2::signal<void(Requester requester,
                                                        Descriptor::MaterialDescriptorListPtr materialsToReload,
                                                        Descriptor::MaterialDescriptorListPtr reloadedMaterials)>;
    using StatusSignal = boost::signals2::signal<void(ReloadStatusPtr)>;

    struct Signals {
        ReloadedSignal reloaded;
        StatusSignal statusChanged;
    };
    using SignalsPtr = std::shared_ptr<Signals>;

    ReloadControl();
    ~ReloadControl();
    ReloadControl(const ReloadControl&) = delete;
    ReloadControl& operator=(const ReloadControl&) = delete;

    // Queues the reload of `descriptors` for `requester`, behind every reload
    // queued before. `convert`: a single material whose file now holds two or
    // more materials becomes a catalog. Any thread; returns at once.
    void reload(Requester requester, const Descriptor::MaterialDescriptorListPtr& descriptors, bool convert);
    // Disconnects every receiver, then stops the thread (at most 5 s).
    void stop();

    ReloadedSignal& materialsReloaded() noexcept { return m_signals->reloaded; }
    StatusSignal& statusChanged() noexcept { return m_signals->statusChanged; }
    Libraries::Control::Base::ControlThread& controlThread() noexcept { return *m_thread; }

    // The least time between two batches of one run (500 ms); a test sets 0
    // to have every material sent on its own.
    void setBatchInterval(std::chrono::milliseconds interval) noexcept { m_batchInterval = interval; }

private:
    SignalsPtr m_signals;
    std::shared_ptr<Libraries::Control::Base::ControlThread> m_thread;
    std::chrono::milliseconds m_batchInterval{500};
};

class ReloadController : public Libraries::Control::Base::Controller {
public:
    ReloadController(ReloadControl::Requester requester, Descriptor::MaterialDescriptorListPtr descriptors,
                     bool convert, ReloadControl::SignalsPtr reports, std::chrono::milliseconds batchInterval);
    ~ReloadController() override;

    void run() override;

    // The new descriptor of `old` as its file holds it now; null when it
    // cannot be read or its kind is not reloaded. Throws what reading throws.
    static Descriptor::MaterialDescriptorPtr reread(const Descriptor::MaterialDescriptor& old, bool convert);

private:
    void sendBatch();
    void emitStatus(int state, std::wstring path, int index);

    ReloadControl::Requester m_requester;
    Descriptor::MaterialDescriptorListPtr m_descriptors;
    bool m_convert;
    ReloadControl::SignalsPtr m_signals;
    Descriptor::MaterialDescriptorListPtr m_batch;
    int m_batchStart = 0;
    std::chrono::steady_clock::time_point m_lastSent;
    std::chrono::milliseconds m_batchInterval;
};

} // namespace Libraries::Materials::Control
