// Damaged material files dropped on the object after a folder of them was
// listed: a file the file checker admits must not end the viewer's process,
// whatever that process read before. HDF5 reads memory it never wrote on some
// damaged files, so what such a load meets depends on the process's history:
// the listing of the folder (the viewer's pane), then the loads, in the orders
// the cases give. Each round of loads runs in a child of the listing process,
// which inherits its memory as it stands; a child that dies of a signal is
// what the viewer would have done.

#include <Viewer/Control/Materials/MaterialsControl.h>
#include <Viewer/Control/ViewerControl.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>

#include <LUMERIX/mview/materials/WvfMaterial.h>

#include "FilesTestSupport.h"
#include "TestPatience.h"
#include <BuildPaths.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;
using Vistrel::Viewer::Control::ViewerControl;
using filestest::wide;
namespace fs = boost::filesystem;

// The damaged files the project keeps: those that fault inside HDF5 and the
// fuzzing campaigns' regressions of every harness that reads material files.
std::vector<fs::path> damagedMaterialFiles()
{
    std::vector<fs::path> files;
    const fs::path fuzz = fs::path(lxtest::sourceDir()) / "Tests/fuzz";
    for (const char* group : {"library-faults", "regressions"})
        for (const fs::directory_entry& folder : fs::directory_iterator(fuzz / group))
            if (fs::is_directory(folder.path()))
                for (const fs::directory_entry& entry : fs::directory_iterator(folder.path()))
                    if (entry.path().extension() == ".wvf")
                        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Fills the heap with a pattern: blocks of many sizes written and freed, so
// that memory the library takes and never writes holds what another
// program's reads might have left there.
void leaveTracesOnTheHeap()
{
    std::vector<void*> blocks;
    for (int round = 0; round < 8; ++round)
        for (std::size_t size = 16; size <= 65536; size += size / 4 + 8) {
            void* block = std::malloc(size);
            if (!block)
                continue;
            std::memset(block, 0x6b, size);
            blocks.push_back(block);
        }
    for (void* block : blocks)
        std::free(block);
}

// How a child ended: "" when it ended normally. A child that has not ended
// within `limitMs` is ended and reported as stalled, so that a stall fails
// the test instead of holding it up.
std::string endOf(pid_t child, int limitMs)
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (true) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR)
            return "wait failed";
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return "stalled (no end within " + std::to_string(limitMs / 1000) + " s)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status))
        return std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "exit " + std::to_string(WEXITSTATUS(status));
    return std::string();
}

// Loads each file as a drop on the object loads it (the engine's load with
// the file check that ViewerControl installs), in a child of this process;
// returns how the child ended.
std::string loadInChild(const std::vector<std::string>& paths, bool traces)
{
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        if (traces)
            leaveTracesOnTheHeap();
        for (const std::string& path : paths) {
            try {
                LUMERIX::mview::WvfMaterial material;
                material.load(wide(path), std::string(), -1, nullptr, true);
            } catch (const std::exception&) {
                // Refused ("Cannot load ..."), as the viewer tells the user.
            }
        }
        ::_exit(0);
    }
    // Every load is checked by the checker's reader first: a few per file.
    return endOf(child, lxtest::kPatienceMs * 2);
}

class PrimedMaterialLoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        MaterialFileGate::Settings settings;
        settings.helperPath = wide(lxbuild::materialProbeExe());
        // A good file takes milliseconds, but seconds under the sanitizers
        // on a busy machine, and so may a helper's start: a time-out would
        // refuse it, or leave it not checked.
        settings.timeLimitMs = settings.loadTimeLimitMs = lxtest::kPatienceMs;
        settings.startLimitMs = lxtest::kPatienceMs;
        MaterialFileGate::configure(settings);
        MaterialFileGateTesting::forgetVerdicts();
    }
    void TearDown() override
    {
        MaterialFileGate::configure({});
        MaterialFileGateTesting::forgetVerdicts();
    }

    // Lists `folder` as the materials pane does and waits for its end.
    static void list(ViewerControl& viewer, const std::string& folder)
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        auto& signals = *viewer.materialsControl()->listSignals();
        const auto connection = signals.loadStatusChanged.connect([&](const auto& status) {
            if (status->state != 2)
                return;
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            ended.notify_all();
        });
        viewer.materialsControl()->load(wide(folder));
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(ended.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] { return done; }));
        lock.unlock();
        connection.disconnect();
    }

    lxtest::TempDir m_dir;
};

TEST_F(PrimedMaterialLoads, AFileTheCheckerAdmitsDoesNotEndTheProcessWhateverItListedBefore)
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the thread sanitizer ends a forked child that starts threads (the listing's)";
#endif
#endif
    const std::string folder = m_dir.file("folder");
    fs::create_directories(folder);
    std::vector<std::string> damaged;
    for (const fs::path& file : damagedMaterialFiles()) {
        const std::string copy =
            folder + "/" + file.parent_path().parent_path().filename().string() + "-" +
            file.parent_path().filename().string() + "-" + file.filename().string();
        fs::copy_file(file, copy);
        damaged.push_back(copy);
    }
    ASSERT_GE(damaged.size(), 20u);
    // The viewer lists its own samples too: good files among the damaged.
    filestest::writeMaterials(folder + "/good.wvf", {"Good"});
    filestest::writeLayeredFile(folder + "/layered.wvf");
    std::vector<std::string> reversed(damaged.rbegin(), damaged.rend());

    // The checker's verdicts first, each from its own reader: the listing's
    // (the pane's) and a drop's load of every file, each asked twice so that
    // a time-out stands too. A child of this process then takes them from the
    // verdicts of the run and reads only what they admit, in its own memory.
    const auto askTwice = [](const std::string& path) {
        MaterialFileGate::admit(wide(path));
        MaterialFileGate::admitLoad(wide(path), std::string(), -1, true);
        return MaterialFileGate::admit(wide(path)) &&
               MaterialFileGate::admitLoad(wide(path), std::string(), -1, true);
    };
    ASSERT_TRUE(askTwice(folder + "/good.wvf"));
    ASSERT_TRUE(askTwice(folder + "/layered.wvf"));
    // Some kept files stall the library for minutes: the regressions named
    // "*-stall*", and files whose faults lie inside HDF5, which no reader of
    // ours mends (some keep it busy until the memory limit). A short limit
    // refuses them (a time-out is a refusal, which this test cannot mistake
    // for a crash). The other regressions, whose faults were mended in our
    // readers, are asked with the fixture's patience, so that their verdicts
    // are their own however busy the machine.
    const auto mayStall = [](const std::string& path) {
        const std::string name = fs::path(path).filename().string();
        return name.rfind("library-faults-", 0) == 0 || name.find("-stall") != std::string::npos;
    };
    std::vector<std::string> admitted;
    std::size_t mended = 0;
    for (const std::string& path : damaged)
        if (!mayStall(path)) {
            ++mended;
            if (askTwice(path))
                admitted.push_back(path);
        }
    // The test means something only where damaged files are read here: most
    // of those regressions pass the checker.
    EXPECT_GT(2 * admitted.size(), mended) << admitted.size() << " of " << mended << " admitted";
    const MaterialFileGate::Settings patient = MaterialFileGate::settings();
    MaterialFileGate::Settings quick = patient;
    quick.timeLimitMs = quick.loadTimeLimitMs = 1500;
    MaterialFileGate::configure(quick);
    for (const std::string& path : damaged)
        if (mayStall(path) && askTwice(path))
            admitted.push_back(path);
    // The refusals stand; the lister and its children, which check every
    // load again, read the files admitted with the patient limits.
    MaterialFileGate::configure(patient);

    struct Case {
        std::string name;
        std::vector<std::string> loads;
        // The heap filled with a pattern before the loads.
        bool traces;
    };
    std::vector<Case> cases = {{"every file in name order", damaged, false},
                               {"every file in reverse order", reversed, false},
                               {"every file after traces on the heap", damaged, true}};
    for (const std::string& path : damaged) {
        cases.push_back({"alone: " + path, {path}, false});
        cases.push_back({"alone after traces on the heap: " + path, {path}, true});
    }
    // The process that lists the folder as the viewer's pane does (twice, as
    // a pane shows it again), then has the files dropped, each case in a
    // child of its own that starts from the memory the listing left; it
    // writes how each case ended, one line each.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t lister = ::fork();
    ASSERT_GE(lister, 0);
    if (lister == 0) {
        ::close(report[0]);
        // The viewer's control (which installs the engine's file check) is
        // made here, so that its threads are this process's.
        ViewerControl viewer;
        list(viewer, folder);
        list(viewer, folder);
        for (const Case& c : cases) {
            const std::string line = loadInChild(c.loads, c.traces) + "\n";
            if (::write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                ::_exit(3);
        }
        ::_exit(::testing::Test::HasFailure() ? 2 : 0);
    }
    ::close(report[1]);
    // The lister's report, until it ends; a lister that stalls is ended
    // (and its stall reported) rather than waited for without end.
    const int listerLimitMs = lxtest::kPatienceMs * 10;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(listerLimitMs);
    std::string lines;
    char chunk[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{report[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(report[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        lines.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    const long long listerLeftMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    EXPECT_EQ(endOf(lister, static_cast<int>(std::max(1000LL, listerLeftMs))), "") << "the listing of the folder";
    std::size_t start = 0;
    for (const Case& c : cases) {
        const std::size_t end = lines.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "no answer for " << c.name;
        EXPECT_EQ(lines.substr(start, end - start), "")
            << c.name << " (the checker admitted " << admitted.size() << " of " << damaged.size() << ")";
        start = end + 1;
    }
}

} // namespace
