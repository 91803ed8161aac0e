/*
 * Runs a background thread that watches folders for requesters and announces changes and failures.
 * Callers only queue a request and wake the thread, which alone updates the tree while it runs, so
 * the tree itself takes no lock. Each pass waits for changes, sends the reports that are due and
 * then carries out queued requests. shutdown() sets the stop flag, wakes the thread and joins it;
 * the thread gives up its watches before it ends.
 */
#include <Libraries/Monitoring/DataMonitor.h>

#include <Libraries/Monitoring/MonitoringTree.h>
#include <Libraries/Monitoring/PendingReports.h>

#include <Libraries/Basics/Exceptions/InternalException.h>
#include <base/Paths/PathOperations.h>
#include <Libraries/Control/Base/BlockingQueue.h>
#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/Scenes/Descriptor/SceneDescriptor.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>

namespace Libraries::Monitoring {

using Libraries::Basics::Exceptions::InternalException;
using Libraries::Control::Messages::ErrorMessage;

class RequestQueue : public Libraries::Control::Base::BlockingQueue<FileSystemMonitoringRequestPtr> {};

namespace {

// A function-local static is initialised once, on the first call, even when several threads arrive
// together.
std::mutex& instanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read or written only with instanceMutex() held.
std::shared_ptr<DataMonitor>& instanceSlot()
{
    static std::shared_ptr<DataMonitor> monitor;
    return monitor;
}

} // namespace

DataMonitor::DataMonitor()
    : m_tree(std::make_unique<MonitoringTree>()), m_pendingReports(std::make_unique<PendingReports>()),
      m_requests(std::make_unique<RequestQueue>())
{
    // Started in the body, once the tree, the pending reports and the queue exist, because run()
    // uses them at once.
    m_thread = std::thread([this] { run(); });
}

DataMonitor::~DataMonitor()
{
    shutdown();
}

std::shared_ptr<DataMonitor> DataMonitor::instance()
{
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& monitor = instanceSlot();
    if (!monitor)
        monitor = std::make_shared<DataMonitor>();
    return monitor;
}

void DataMonitor::shutdownInstance()
{
    // Copied under the lock but shut down outside it: a receiver running on the monitoring thread
    // may call instance(), which would block while the join waits for that thread. The slot keeps
    // the stopped monitor, so instance() goes on returning it.
    std::shared_ptr<DataMonitor> monitor;
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        monitor = instanceSlot();
    }
    if (monitor)
        monitor->shutdown();
}

void DataMonitor::addRequest(const MonitoredPathListPtr& paths, Requester requester, int kind)
{
    auto request = std::make_shared<FileSystemMonitoringRequest>();
    // A null list counts as an empty one, which for Replace ends all monitoring for the requester.
    request->paths = paths ? paths : std::make_shared<MonitoredPathList>();
    request->requester = requester;
    request->kind = kind;
    // Queued before the wake, so that the woken thread finds the request instead of going back to
    // wait.
    m_requests->push(request);
    // Carried out at once rather than after the current wait.
    m_tree->wake();
}

void DataMonitor::startMonitoring(const MonitoredPathListPtr& paths, Requester requester)
{
    addRequest(paths, requester, FileSystemMonitoringRequest::Replace);
}

void DataMonitor::notifySceneSaved(const SceneDescriptorPtr& scene)
{
    sceneSaved(scene ? scene->clone() : SceneDescriptorPtr());
}

void DataMonitor::shutdown()
{
    // Callers take turns, so a second one finds the thread no longer joinable and returns. Call
    // this from another thread than the monitoring one, since a thread cannot join itself.
    std::lock_guard<std::mutex> lock(m_shutdownMutex);
    m_stopRequested.store(true);
    m_tree->wake();
    if (m_thread.joinable())
        m_thread.join();
}

void DataMonitor::run()
{
    while (!m_stopRequested.load()) {
        // The try block sits inside the loop, so a failure ends only the current pass and requests
        // still queued are handled in a later one.
        try {
            waitForChanges(100);
            processRequests();
        } catch (...) {
            reportFailure(std::current_exception());
        }
    }
    m_tree->stopAll();
}

void DataMonitor::reportFailure(std::exception_ptr failure)
{
    ErrorMessagePtr message;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        message = std::make_shared<ErrorMessage>(e, false, false);
    } catch (...) {
        message = std::make_shared<ErrorMessage>(InternalException(L"Unknown error occurred"), false, false);
    }
    try {
        errorOccurred(message);
    } catch (...) {
        // A receiver that throws must not end the monitoring thread.
    }
}

void DataMonitor::waitForChanges(int timeoutMs)
{
    if (const auto reports = m_tree->waitForChanges(timeoutMs)) {
        for (const auto& report : *reports)
            m_pendingReports->merge(report);
    }
    // Asked on each call, even when nothing new came, so that reports held back earlier go out
    // when their time comes.
    for (const auto& report : m_pendingReports->takeDue(std::chrono::system_clock::now()))
        fileOrDirectoryChanged(report);
    // Thrown last, so that a failure doesn't hold back the reports of the same pass.
    if (const std::exception_ptr failure = m_tree->takeFailure())
        std::rethrow_exception(failure);
}

void DataMonitor::processRequests()
{
    while (m_requests->size() > 0 && !m_stopRequested.load()) {
        const FileSystemMonitoringRequestPtr request = m_requests->pop();
        if (request)
            handleRequest(*request);
        // Picks up changes between two requests, so that a long queue doesn't delay reports.
        waitForChanges(0);
    }
}

void DataMonitor::handleRequest(const FileSystemMonitoringRequest& request)
{
    namespace fs = boost::filesystem;
    // Each path is normalised once (symbolic links resolved, no trailing
    // separator), so that the tree's nodes and the request's paths compare
    // equal afterwards.
    std::vector<std::wstring> paths;
    for (const auto& path : *request.paths) {
        if (path)
            paths.push_back(Libraries::Basics::normalizePath(Libraries::Basics::fromFileSystemPath(*path)));
    }
    // std::unique removes only neighbouring duplicates, hence the sort: "/a", "/b", "/a" becomes
    // "/a", "/b".
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    std::vector<std::wstring> kept;
    for (const auto& path : paths) {
        boost::system::error_code ec;
        const fs::file_status status = fs::status(Libraries::Basics::toFileSystemPath(path), ec);
        // Missing paths are dropped silently; one that merely can't be examined for lack of
        // permission is kept.
        if ((!ec && fs::exists(status)) || ec.value() == EACCES)
            kept.push_back(path);
    }
    m_tree->update(kept, request.requester, request.kind == FileSystemMonitoringRequest::Add);
}

} // namespace Libraries::Monitoring
