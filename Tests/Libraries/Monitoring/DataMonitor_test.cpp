// The data monitor with its thread on real inotify: requests, merged and aged
// reports as receivers get them, failures on errorOccurred, the scene
// announcement and the explicit end.

#include "MonitoringTestSupport.h"

#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/Monitoring/DataMonitor.h>
#include <Libraries/Scenes/Descriptor/SceneDescriptor.h>

#include <TestPatience.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace Libraries::Monitoring;
using monitortest::Scratch;
using Clock = std::chrono::system_clock;

using monitortest::r1;
using monitortest::r2;

// What the monitor's signals delivered, from the monitoring thread.
class Receiver {
public:
    explicit Receiver(DataMonitor& monitor)
    {
        m_reports = monitor.fileOrDirectoryChanged.connect([this](const FileSystemMonitoringReportPtr& report) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back({report, Clock::now()});
            m_changed.notify_all();
        });
        m_errors = monitor.errorOccurred.connect([this](const DataMonitor::ErrorMessagePtr& message) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(message);
            m_changed.notify_all();
        });
    }
    ~Receiver()
    {
        m_reports.disconnect();
        m_errors.disconnect();
    }

    struct Received {
        FileSystemMonitoringReportPtr report;
        Clock::time_point at;
    };

    // Waits until a report of the path and kind came (with the tests'
    // patience, so that a failing test ends); whether it came.
    bool waitFor(const std::wstring& path, int kind,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(lxtest::kPatienceMs))
    {
        return waitForAny({path}, kind, limit);
    }
    // The same for a report of any of the paths.
    bool waitForAny(const std::vector<std::wstring>& paths, int kind, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            return std::any_of(m_received.begin(), m_received.end(), [&](const Received& r) {
                return r.report->kind == kind && std::find(paths.begin(), paths.end(), r.report->path) != paths.end();
            });
        });
    }
    bool waitForErrors(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs),
                                  [&] { return m_messages.size() >= count; });
    }
    std::vector<Received> received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    // The reports outside the probe folder, in order.
    FileSystemMonitoringReportList reportsOutside(const std::wstring& probeFolder) const
    {
        FileSystemMonitoringReportList reports;
        for (const auto& r : received()) {
            if (r.report->path.rfind(probeFolder, 0) != 0)
                reports.push_back(r.report);
        }
        return reports;
    }
    std::vector<DataMonitor::ErrorMessagePtr> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_received;
    std::vector<DataMonitor::ErrorMessagePtr> m_messages;
    boost::signals2::connection m_reports;
    boost::signals2::connection m_errors;
};

MonitoredPathListPtr pathList(const std::vector<std::wstring>& paths)
{
    auto list = std::make_shared<MonitoredPathList>();
    for (const auto& path : paths)
        list->push_back(std::make_shared<boost::filesystem::path>(Libraries::Basics::toFileSystemPath(path)));
    return list;
}

std::wstring messageDetail(const DataMonitor::ErrorMessagePtr& message)
{
    const auto* internal =
        dynamic_cast<const Libraries::Basics::Exceptions::InternalException*>(message->exception().get());
    return internal ? internal->detail() : std::wstring(L"(not an internal error)");
}

class DataMonitorTest : public testing::Test {
protected:
    // Requests are carried out on the monitoring thread: files written into
    // the probe folder (inside the watched one, so without reports of the
    // watched folder itself) until one of them is reported show that every
    // request made before has been carried out.
    // A probe is reported 200 ms after its write at the earliest, and later
    // on a busy machine: any probe of this call counts, however late its
    // report comes, and a new one follows every 400 ms (the folder may not
    // have been watched yet when the earlier ones were written).
    void waitUntilCarriedOut(const std::wstring& probeFolder)
    {
        std::vector<std::wstring> probes;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(lxtest::kPatienceMs);
        while (std::chrono::steady_clock::now() < giveUp) {
            probes.push_back(probeFolder + L"/probe" + std::to_wstring(m_probes++));
            monitortest::writeFile(probes.back(), "p");
            if (receiver.waitForAny(probes, 0, std::chrono::milliseconds(400)))
                return;
        }
        FAIL() << "the monitor never reported a probe";
    }
    // The monitoring thread ends before the receiver goes: a slot running
    // on it while the receiver's connections are cut would still write into
    // the receiver (a disconnection does not wait for a running slot).
    void TearDown() override { monitor.shutdown(); }

    Scratch scratch;
    DataMonitor monitor;
    Receiver receiver{monitor};
    int m_probes = 0;
};

TEST_F(DataMonitorTest, NewFileReachesTheRequesterAsAddedAndFolderModified)
{
    monitortest::makeFolder(scratch.file(L"probe"));
    monitor.startMonitoring(pathList({scratch.path()}), r1);
    waitUntilCarriedOut(scratch.file(L"probe"));

    monitortest::writeFile(scratch.file(L"x.txt"), "content");
    ASSERT_TRUE(receiver.waitFor(scratch.path(), 1));
    // Reports go out in order: once a later probe is in, nothing of x.txt
    // is still waiting.
    waitUntilCarriedOut(scratch.file(L"probe"));
    const auto reports = receiver.reportsOutside(scratch.file(L"probe"));
    ASSERT_EQ(reports.size(), 2u) << monitortest::describe(reports);
    EXPECT_EQ(reports[0]->path, scratch.file(L"x.txt"));
    EXPECT_EQ(reports[0]->kind, 0);
    EXPECT_EQ(reports[1]->path, scratch.path());
    EXPECT_EQ(reports[1]->kind, 1);
    for (const auto& r : receiver.received()) {
        EXPECT_EQ(r.report->requesters, RequesterSet{r1});
        // Never earlier than 200 ms after the change.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(r.at - r.report->time).count(), 200000);
    }
}

TEST_F(DataMonitorTest, RequestsKeepTheirFoldersWhateverTheSpelling)
{
    monitortest::makeFolder(scratch.file(L"real/probe"));
    monitortest::makeLink(scratch.file(L"real"), scratch.file(L"link"));
    // A folder behind a symbolic link, and one with a trailing separator:
    // both are the same folder, watched once, and reach both requesters.
    monitor.startMonitoring(pathList({scratch.file(L"link")}), r1);
    monitor.startMonitoring(pathList({scratch.file(L"real/")}), r2);
    waitUntilCarriedOut(scratch.file(L"real/probe"));

    monitortest::writeFile(scratch.file(L"real/f.txt"), "f");
    ASSERT_TRUE(receiver.waitFor(scratch.file(L"real/f.txt"), 0));
    for (const auto& report : receiver.reportsOutside(scratch.file(L"real/probe")))
        EXPECT_EQ(report->requesters, (RequesterSet{r1, r2}));
    EXPECT_TRUE(receiver.messages().empty());
}

TEST_F(DataMonitorTest, FileAskedForAsFolderIsReportedOnceOnErrorOccurred)
{
    monitortest::writeFile(scratch.file(L"plain.txt"), "x");
    monitortest::makeFolder(scratch.file(L"dir/probe"));
    monitor.startMonitoring(pathList({scratch.file(L"plain.txt")}), r1);
    ASSERT_TRUE(receiver.waitForErrors(1));
    monitor.startMonitoring(pathList({scratch.file(L"dir")}), r2);
    monitor.addRequest(pathList({scratch.file(L"plain.txt")}), r2, 1);
    waitUntilCarriedOut(scratch.file(L"dir/probe"));

    const auto messages = receiver.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messageDetail(messages[0]),
              L"The path \"" + scratch.file(L"plain.txt") + L"\" cannot be monitored because it isn't a valid directory.");
    EXPECT_FALSE(messages[0]->isAbortable());
    EXPECT_FALSE(messages[0]->isSuppressible());
}

TEST_F(DataMonitorTest, MissingFoldersAreDroppedWithoutMessage)
{
    monitortest::makeFolder(scratch.file(L"here/probe"));
    monitor.startMonitoring(pathList({scratch.file(L"gone"), scratch.file(L"here")}), r1);
    waitUntilCarriedOut(scratch.file(L"here/probe"));
    EXPECT_TRUE(receiver.messages().empty());
}

TEST_F(DataMonitorTest, ShutdownReleasesTheWatchesAndEndsTheThread)
{
    monitortest::makeFolder(scratch.file(L"probe"));
    monitor.startMonitoring(pathList({scratch.path()}), r1);
    waitUntilCarriedOut(scratch.file(L"probe"));
    testing::internal::CaptureStdout();
    monitor.shutdown();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Stopped monitoring '" + monitortest::bytes(scratch.path()) + "'"), std::string::npos)
        << output;
    EXPECT_FALSE(monitor.isRunning());
    // Again, and requests afterwards, are harmless; nothing is carried out.
    monitor.shutdown();
    testing::internal::CaptureStdout();
    monitor.startMonitoring(pathList({scratch.path()}), r2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(DataMonitor, InstanceIsOneMonitorForEveryThread)
{
    std::vector<std::shared_ptr<DataMonitor>> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = DataMonitor::instance(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& monitor : seen)
        EXPECT_EQ(monitor, seen.front());
    EXPECT_TRUE(seen.front()->isRunning());
    DataMonitor::shutdownInstance();
    EXPECT_FALSE(seen.front()->isRunning());
    EXPECT_EQ(DataMonitor::instance(), seen.front());
}

TEST(DataMonitor, SavedSceneIsAnnouncedAsACopyOnTheCallingThread)
{
    DataMonitor monitor;
    Libraries::Monitoring::DataMonitor::SceneDescriptorPtr announced;
    std::thread::id thread;
    monitor.sceneSaved.connect([&](const DataMonitor::SceneDescriptorPtr& scene) {
        announced = scene;
        thread = std::this_thread::get_id();
    });
    auto scene = std::make_shared<Libraries::Scenes::Descriptor::SceneDescriptor>();
    scene->name = L"Booth";
    scene->thumbnailPath = L"/scenes/Booth.png";
    monitor.notifySceneSaved(scene);
    ASSERT_NE(announced, nullptr);
    EXPECT_NE(announced, scene);
    EXPECT_EQ(announced->name, L"Booth");
    EXPECT_EQ(announced->thumbnailPath, L"/scenes/Booth.png");
    EXPECT_EQ(thread, std::this_thread::get_id());
}

} // namespace
