#pragma once
// The process-wide folder monitor. Requesters ask it to watch folders; its
// own thread watches them, merges bursts of changes and emits each report on
// fileOrDirectoryChanged once it is 200 ms old (Modified, Added, Removed and
// Renamed with both paths). Every report names the requesters whose folders
// contain it; receivers test whether they are among them. It also carries
// two announcements between components: a saved scene and a material's new
// name.
//
// fileOrDirectoryChanged and errorOccurred are emitted on the monitoring
// thread: receivers forward to their own thread. Failures on that thread
// (folders that cannot be watched, the system out of watches) go out as
// ErrorMessages on errorOccurred and the monitor goes on.
//
// The thread starts with the monitor and runs until shutdown(), which the
// application calls before it exits (the destructor calls it as well).

#include <Libraries/Monitoring/FileSystemMonitoringReport.h>

#include <Wvf/WvfNodeName.h>

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Libraries::Control::Messages {
class ErrorMessage;
}
namespace Libraries::Materials::Descriptor {
class MaterialDescriptor;
}
namespace Libraries::Scenes::Descriptor {
class SceneDescriptor;
}

namespace Libraries::Monitoring {

class MonitoringTree;
class PendingReports;
class RequestQueue;

class DataMonitor {
public:
    using MaterialDescriptorPtr = std::shared_ptr<Libraries::Materials::Descriptor::MaterialDescriptor>;
    using SceneDescriptorPtr = std::shared_ptr<Libraries::Scenes::Descriptor::SceneDescriptor>;
    using ErrorMessagePtr = std::shared_ptr<Libraries::Control::Messages::ErrorMessage>;

    // Starts the monitoring thread. The application uses instance(); a
    // monitor of its own serves tests.
    DataMonitor();
    ~DataMonitor();
    DataMonitor(const DataMonitor&) = delete;
    DataMonitor& operator=(const DataMonitor&) = delete;

    // The process's monitor, made on the first call (from any thread).
    static std::shared_ptr<DataMonitor> instance();
    // Stops the process's monitor, when one was made.
    static void shutdownInstance();

    // Queues a request and returns at once; the monitoring thread carries it
    // out. kind 0: the requester's folders become exactly `paths` (an empty
    // list ends its watching); kind 1: `paths` join them. Paths that do not
    // exist are dropped silently.
    void addRequest(const MonitoredPathListPtr& paths, Requester requester, int kind);
    // addRequest with kind 0.
    void startMonitoring(const MonitoredPathListPtr& paths, Requester requester);

    // Emits sceneSaved with a copy of the descriptor, on the calling thread.
    void notifySceneSaved(const SceneDescriptorPtr& scene);

    // Stops the monitoring thread: sets the stop flag, wakes the thread and
    // waits for it; its watches are released. Later requests are not carried
    // out. Idempotent; not from a receiver of this monitor's signals.
    void shutdown();
    bool isRunning() const noexcept { return !m_stopRequested.load(); }

    boost::signals2::signal<void(MaterialDescriptorPtr, std::wstring, wvf::WvfNodeName)> materialRenamed;
    boost::signals2::signal<void(SceneDescriptorPtr)> sceneSaved;
    boost::signals2::signal<void(FileSystemMonitoringReportPtr)> fileOrDirectoryChanged;
    boost::signals2::signal<void(ErrorMessagePtr)> errorOccurred;

private:
    void run();
    void waitForChanges(int timeoutMs);
    void processRequests();
    void handleRequest(const FileSystemMonitoringRequest& request);
    void reportFailure(std::exception_ptr failure);

    std::unique_ptr<MonitoringTree> m_tree;
    std::unique_ptr<PendingReports> m_pendingReports;
    std::unique_ptr<RequestQueue> m_requests;
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_shutdownMutex;
    std::thread m_thread;
};

} // namespace Libraries::Monitoring
