// Files that crash or stall the HDF5 library are read by the helper process
// only: the handler refuses them and never opens them in this process.

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/WvfException.h>

#include <base/Logging.h>

#include <LUMERIX/utils/core/Progress.h>

#include "FilesTestSupport.h"
#include "BuildPaths.h"
#include "TestPatience.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Basics::Exceptions::FilesystemExceptionCode;
using Libraries::Basics::Exceptions::WvfException;
using Libraries::Basics::Exceptions::WvfExceptionCode;
using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;
using Libraries::Materials::Files::WvfMaterialHandler;
using filestest::wide;

std::mutex g_opensMutex;
std::map<std::wstring, int> g_opens;

void countOpen(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(g_opensMutex);
    ++g_opens[path];
}

int opensOf(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(g_opensMutex);
    const auto found = g_opens.find(path);
    return found == g_opens.end() ? 0 : found->second;
}

class FileGate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(boost::filesystem::exists(lxbuild::materialProbeExe()))
            << "without the helper the damaged files would be read in this process";
        // From a quiet gate: no reader or retry of an earlier case goes on.
        ASSERT_TRUE(MaterialFileGateTesting::endWork(lxtest::kPatienceMs)) << "work of an earlier case went on";
        MaterialFileGate::Settings settings;
        settings.helperPath = wide(lxbuild::materialProbeExe());
        // A good file takes milliseconds, but seconds under the sanitizers on
        // a busy machine, and a time-out would refuse it: the limit is the
        // tests' patience. The damaged files' reads get a short one. A helper
        // that starts late leaves its file not checked: the start limit is
        // the patience too.
        settings.timeLimitMs = lxtest::kPatienceMs;
        settings.startLimitMs = lxtest::kPatienceMs;
        settings.memoryLimitMB = 1024;
        MaterialFileGate::configure(settings);
        MaterialFileGateTesting::forgetVerdicts();
        WvfMaterialHandler::setOpenObserverForTesting(&countOpen);
        std::lock_guard<std::mutex> lock(g_opensMutex);
        g_opens.clear();
    }
    void TearDown() override
    {
        WvfMaterialHandler::setOpenObserverForTesting(nullptr);
        EXPECT_TRUE(MaterialFileGateTesting::endWork(lxtest::kPatienceMs)) << "the case's work did not end";
        MaterialFileGate::configure({});
        MaterialFileGateTesting::forgetVerdicts();
    }

    // Whether the handler lists the file; a refusal must be WvfException code 0.
    static bool lists(const std::string& path)
    {
        try {
            WvfMaterialHandler handler(wide(path), true, true);
            if (handler.selectFirstMaterial())
                handler.newMaterialDescriptor();
            return true;
        } catch (const WvfException& e) {
            EXPECT_EQ(e.code(), WvfExceptionCode::InvalidFile) << path;
            EXPECT_EQ(e.filePath(), wide(path));
        }
        return false;
    }

    // Whether the handler refuses the file as not checked this time, naming
    // it: no verdict against the file, so never as an invalid file.
    static bool refusedAsNotChecked(const std::string& path)
    {
        try {
            WvfMaterialHandler handler(wide(path), true, true);
        } catch (const FilesystemException& e) {
            EXPECT_EQ(e.path(), wide(path));
            return e.code() == FilesystemExceptionCode::FileNotChecked;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        return false;
    }

    lxtest::TempDir m_dir;
};

TEST_F(FileGate, FilesThatCrashOrStallTheLibraryAreRefusedWithoutBeingOpenedHere)
{
    namespace fs = boost::filesystem;
    const fs::path kept = fs::path(lxtest::sourceDir()) / "Tests/fuzz/library-faults";
    std::vector<std::string> copies;
    for (const char* folder : {"wvf", "carpaint2"})
        for (const fs::directory_entry& entry : fs::directory_iterator(kept / folder))
            if (entry.path().extension() == ".wvf") {
                const std::string copy = m_dir.file(std::string(folder) + "-" + entry.path().filename().string());
                fs::copy_file(entry.path(), copy);
                copies.push_back(copy);
            }
    // The kept files of both folders (more join as campaigns find them).
    ASSERT_GE(copies.size(), 10u);
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    // Core dumps allowed as far as this process may: the helpers that crash
    // must still leave none in the working folder (the kernel writes a plain
    // core_pattern there).
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    const rlimit before = core;
    core.rlim_cur = core.rlim_max;
    ::setrlimit(RLIMIT_CORE, &core);
    const auto coresHere = [] {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::current_path()))
            if (entry.path().filename().string().rfind("core", 0) == 0)
                names.insert(entry.path().filename().string() + "@" +
                             std::to_string(fs::last_write_time(entry.path())));
        return names;
    };
    const std::set<std::string> coresBefore = coresHere();

    // The handler's own fuzzer found one more that crashes in every build.
    fs::copy_file(fs::path(lxtest::sourceDir()) / "Tests/fuzz/regressions/materialhandler/type-attribute-heap-segv.wvf",
                  m_dir.file("materialhandler-type-attribute-heap-segv.wvf"));
    const std::string damaged[] = {m_dir.file("wvf-metadata-cache-protect-segv.wvf"),
                                   m_dir.file("carpaint2-global-heap-read-overlap.wvf"),
                                   m_dir.file("wvf-vlen-type-attribute-of-damaged-global-heap.wvf"),
                                   m_dir.file("carpaint2-type-attribute-of-damaged-global-heap.wvf"),
                                   m_dir.file("materialhandler-type-attribute-heap-segv.wvf")};
    EXPECT_TRUE(lists(good));
    EXPECT_EQ(opensOf(wide(good)), 1);
    // Some of the damaged files stall the library for minutes (a time-out
    // refuses them as a crash does), so their reads get a short limit.
    const MaterialFileGate::Settings patient = MaterialFileGate::settings();
    MaterialFileGate::Settings quick = patient;
    quick.timeLimitMs = 1500;
    MaterialFileGate::configure(quick);
    for (const std::string& path : damaged) {
        EXPECT_FALSE(lists(path)) << path;
        EXPECT_EQ(opensOf(wide(path)), 0) << path;
    }
    // The other kept files: whatever the verdict, a process that lists them
    // survives them (any refusal is WvfException code 0). (The damaged ones
    // again would only wait out the limit once more for those that stall: a
    // time-out's second request has a test of its own.) Listed in a child of
    // this process: a file the checker admits is then read by the lister,
    // and HDF5 1.10 loses the records of object headers it fails to decode,
    // which this process's leak check would report as its own.
    const lxtest::BoundedChildResult others = lxtest::runInBoundedChild(
        [&] {
            std::string otherwise;
            for (const std::string& path : copies) {
                if (std::find(std::begin(damaged), std::end(damaged), path) != std::end(damaged))
                    continue;
                try {
                    WvfMaterialHandler handler(wide(path), true, true);
                    if (handler.selectFirstMaterial())
                        handler.newMaterialDescriptor();
                } catch (const WvfException& e) {
                    if (e.code() != WvfExceptionCode::InvalidFile)
                        otherwise += path + " ";
                }
            }
            return otherwise;
        },
        std::size_t(2) << 30, 900);
    EXPECT_TRUE(others.finished) << others.failure;
    EXPECT_EQ(others.text, "") << "refused otherwise than as invalid files";
    MaterialFileGate::configure(patient);
    EXPECT_TRUE(lists(good));
    for (const std::string& path : damaged)
        EXPECT_EQ(opensOf(wide(path)), 0) << path;
    EXPECT_EQ(coresHere(), coresBefore);
    ::setrlimit(RLIMIT_CORE, &before);
}

TEST_F(FileGate, VerdictsLastForTheRunUntilTheFileChanges)
{
    const std::string first = filestest::writeMaterials(m_dir.file("first.wvf"), {"A"});
    const std::string second = filestest::writeMaterials(m_dir.file("second.wvf"), {"B"});
    const unsigned started = MaterialFileGateTesting::helpersStarted();
    EXPECT_TRUE(MaterialFileGate::admit(wide(first)));
    EXPECT_TRUE(MaterialFileGate::admit(wide(second)));
    // One helper took both files in turn.
    EXPECT_LE(MaterialFileGateTesting::helpersStarted(), started + 1);

    // A file the helper cannot get through: a text file is no problem for
    // it, so the refusal has to come from a helper that dies. Replace the
    // file by a damaged one of the same name: its new stamp asks again.
    const std::string kept =
        lxtest::sourceDir() + "/Tests/fuzz/library-faults/wvf/metadata-cache-protect-segv.wvf";
    boost::filesystem::copy_file(kept, first, boost::filesystem::copy_options::overwrite_existing);
    boost::filesystem::last_write_time(first, boost::filesystem::last_write_time(first) + 10);
    EXPECT_FALSE(MaterialFileGate::admit(wide(first)));
    EXPECT_FALSE(MaterialFileGate::admit(wide(first)));
    EXPECT_TRUE(MaterialFileGate::admit(wide(second)));
}

// A helper that runs out of time may only have met a busy machine: the file
// is refused for that request and asked once more at the next one; only a
// second time-out stands, until the file changes.
TEST_F(FileGate, ATimeOutIsAskedOnceMoreAndOnlyASecondOneIsKept)
{
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    const MaterialFileGate::Settings patient = settings;
    // No time at all: every answer comes too late, as on a machine far too
    // busy for the limit.
    settings.timeLimitMs = 0;
    MaterialFileGate::configure(settings);
    EXPECT_FALSE(MaterialFileGate::admit(wide(good)));
    MaterialFileGate::configure(patient);
    EXPECT_TRUE(MaterialFileGate::admit(wide(good))) << "the time-out was kept as a verdict";
    EXPECT_TRUE(lists(good));

    const std::string slow = filestest::writeMaterials(m_dir.file("slow.wvf"), {"Slow"});
    MaterialFileGate::configure(settings);
    EXPECT_FALSE(MaterialFileGate::admit(wide(slow)));
    // The time-out stopped its helper: asking again starts another.
    const unsigned started = MaterialFileGateTesting::helpersStarted();
    EXPECT_FALSE(MaterialFileGate::admit(wide(slow)));
    EXPECT_EQ(MaterialFileGateTesting::helpersStarted(), started + 1) << "not asked again";
    MaterialFileGate::configure(patient);
    EXPECT_FALSE(MaterialFileGate::admit(wide(slow))) << "a second time-out is kept";
    EXPECT_EQ(MaterialFileGateTesting::helpersStarted(), started + 1);
    boost::filesystem::last_write_time(slow, boost::filesystem::last_write_time(slow) + 10);
    EXPECT_TRUE(MaterialFileGate::admit(wide(slow)));
}

// Each request is read by a reader that has read nothing else: the verdicts
// on a sequence of files, damaged ones among them, are the same whichever
// order one helper is handed them in, for the listing's reads as for a
// load's, and a load's reads are judged apart from the listing's.
TEST_F(FileGate, VerdictsDoNotDependOnWhatTheHelperReadBefore)
{
    namespace fs = boost::filesystem;
    const fs::path regressions = fs::path(lxtest::sourceDir()) / "Tests/fuzz/regressions";
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    const std::string listingFault = m_dir.file("listing-fault.wvf");
    fs::copy_file(regressions / "materialhandler/type-attribute-heap-segv.wvf", listingFault);
    const std::string loadFault = m_dir.file("load-fault.wvf");
    fs::copy_file(regressions / "wvfmaterial/load-fault-1.wvf", loadFault);
    struct Case {
        std::string path;
        bool listed;
        bool loaded;
    };
    // The good file is read first in one order and after both faults in the
    // other.
    std::vector<Case> cases = {{good, true, true}, {listingFault, false, false}, {loadFault, true, false}};
    for (int order = 0; order < 2; ++order) {
        SCOPED_TRACE(order == 0 ? "in order" : "reversed");
        MaterialFileGateTesting::forgetVerdicts();
        if (order == 1)
            std::reverse(cases.begin(), cases.end());
        // The listing of every file first, then the loads, as in the viewer.
        for (const Case& c : cases)
            EXPECT_EQ(MaterialFileGate::admit(wide(c.path)), c.listed) << c.path;
        for (const Case& c : cases)
            EXPECT_EQ(MaterialFileGate::admitLoad(wide(c.path), std::string(), -1, true), c.loaded) << c.path;
        // A file whose load crashed is refused for the listing from then on.
        EXPECT_FALSE(MaterialFileGate::admit(wide(loadFault)));
        EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    }
}

// A load whose stop is asked for (the window closing) does not wait for the
// helper's reads, which may take the whole load limit: the file is refused
// for that request only, and the next request is answered as before.
TEST_F(FileGate, ACanceledLoadCheckEndsTheReaderAndLeavesNoVerdict)
{
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.loadTimeLimitMs = 600000;
    MaterialFileGate::configure(settings);
    // A load that was stopped before the reader's first answer could come.
    class StoppedLoad final : public LUMERIX::utils::ProgressListener {
    public:
        bool isCanceled() override { return ++asked > 0; }
        void setProgress(double) override {}
        void setStatusText(const std::wstring&) override {}
        void addLogText(const std::wstring&) override {}
        int asked = 0;
    } stopped;
    EXPECT_FALSE(MaterialFileGate::admitLoad(wide(good), std::string(), -1, true, &stopped));
    EXPECT_GE(stopped.asked, 1) << "asked while the reader works";
    // The canceled reader took its helper along: the next request starts
    // another, and its answer is the file's own.
    const unsigned started = MaterialFileGateTesting::helpersStarted();
    EXPECT_TRUE(MaterialFileGate::admitLoad(wide(good), std::string(), -1, true));
    EXPECT_EQ(MaterialFileGateTesting::helpersStarted(), started + 1);
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
}

// A folder's files asked for ahead are read by several readers at once (a
// named pipe keeps its reader waiting in its open for as long as it lives),
// and dropping the request ends every one of them, leaving no verdict behind
// and no process of the helpers, not even a finished one.
TEST_F(FileGate, FilesAskedForAheadAreReadSeveralAtOnceAndADropEndsEveryReader)
{
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.timeLimitMs = 600000;
    MaterialFileGate::configure(settings);
    std::vector<std::wstring> pipes;
    for (int i = 0; i < 3; ++i) {
        const std::string path = m_dir.file("waits-" + std::to_string(i) + ".wvf");
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        pipes.push_back(wide(path));
    }
    const std::set<int> helpersBefore = filestest::helperProcesses().helpers;
    base::logging::CaptureSink sink;
    std::set<int> readers;
    {
        const std::shared_ptr<void> ahead = MaterialFileGate::admitAhead(pipes);
        ASSERT_TRUE(filestest::waitUntil([&] {
            readers = filestest::helperProcesses().readers;
            return readers.size() >= 2;
        })) << "the files were not read at once";
        EXPECT_GE(MaterialFileGateTesting::mostReadersAtOnce(), 2u);
    }
    // Every reader was ended by the drop (a reader still waiting would
    // never end by itself), and the helpers it took along were waited for.
    EXPECT_TRUE(filestest::waitUntil([&] {
        for (const int reader : readers) {
            int parent = 0;
            char stateLetter = 0;
            if (filestest::processStatus(reader, parent, stateLetter) && (stateLetter != 'Z' || parent == ::getpid()))
                return false;
        }
        return true;
    })) << "a reader outlived the request";
    for (const int helper : filestest::helperProcesses().helpers)
        EXPECT_TRUE(helpersBefore.count(helper)) << "a helper of the dropped request is still there";
    int parent = 0;
    char stateLetter = 0;
    for (const int helper : filestest::helperProcesses().helpers) {
        if (filestest::processStatus(helper, parent, stateLetter)) {
            EXPECT_NE(stateLetter, 'Z');
        }
    }
    // The ended readers were not taken for files that stop the checker.
    for (const auto& record : sink.records())
        EXPECT_EQ(record.message.find("waits-"), std::string::npos) << record.message;
}

// Verdicts asked for ahead, several files at once, are the verdicts one by
// one: a file that crashes its reader among good ones is refused, the others
// admitted, whatever read beside them.
TEST_F(FileGate, VerdictsAskedForAheadAreTheVerdictsOneByOne)
{
    namespace fs = boost::filesystem;
    // None of the files stalls: no time-out, however busy the machine and
    // slow the build, may stand in for a verdict.
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.timeLimitMs = 600000;
    MaterialFileGate::configure(settings);
    const fs::path regressions = fs::path(lxtest::sourceDir()) / "Tests/fuzz/regressions";
    // Good files, files that crash their reader and one whose load does (its
    // listing is good), more of them than readers at once on two cores.
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(filestest::writeMaterials(m_dir.file("good-" + std::to_string(i) + ".wvf"),
                                                  {"Good " + std::to_string(i)}));
        if (i % 2 == 1) {
            const std::string crash = m_dir.file("crash-" + std::to_string(i) + ".wvf");
            fs::copy_file(regressions / "materialhandler/type-attribute-heap-segv.wvf", crash);
            files.push_back(crash);
        }
    }
    const std::string loadFault = m_dir.file("load-fault.wvf");
    fs::copy_file(regressions / "wvfmaterial/load-fault-1.wvf", loadFault);
    files.insert(files.begin() + 2, loadFault);
    std::vector<bool> oneByOne;
    for (const std::string& file : files)
        oneByOne.push_back(MaterialFileGate::admit(wide(file)));
    ASSERT_EQ(std::count(oneByOne.begin(), oneByOne.end(), false), 2);

    MaterialFileGateTesting::forgetVerdicts();
    std::vector<std::wstring> paths;
    for (const std::string& file : files)
        paths.push_back(wide(file));
    const std::shared_ptr<void> ahead = MaterialFileGate::admitAhead(paths);
    std::vector<bool> asked;
    for (const std::string& file : files)
        asked.push_back(MaterialFileGate::admit(wide(file)));
    EXPECT_EQ(asked, oneByOne);
}

// Only a checker program that is missing or cannot be executed turns the
// checker off: that is reported once and files are read here.
TEST_F(FileGate, AHelperThatCannotStartIsReportedOnceAndFilesAreReadHere)
{
    const std::string notExecutable = m_dir.file("not-executable");
    ASSERT_TRUE(lxtest::writeFileBytes(notExecutable, "#!/bin/sh\nexit 0\n"));
    const std::string noInterpreter = m_dir.file("no-interpreter");
    ASSERT_TRUE(lxtest::writeFileBytes(noInterpreter, "#!/no/such/shell\n"));
    ::chmod(noInterpreter.c_str(), 0700);
    // What the dynamic loader says of a program whose library is missing.
    const std::string unrunnable = m_dir.file("unrunnable");
    ASSERT_TRUE(lxtest::writeFileBytes(unrunnable, "#!/bin/sh\nexit 127\n"));
    ::chmod(unrunnable.c_str(), 0700);
    const struct {
        const char* name;
        std::string program;
    } cases[] = {{"missing", m_dir.file("no-such-helper")},
                 {"not executable", notExecutable},
                 {"no interpreter", noInterpreter},
                 {"cannot be run", unrunnable}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MaterialFileGate::Settings settings = MaterialFileGate::settings();
        settings.helperPath = wide(c.program);
        MaterialFileGate::configure(settings);
        const std::string good = filestest::writeMaterials(m_dir.file("good" + std::to_string(n) + ".wvf"), {"Good"});
        const std::string other = filestest::writeMaterials(m_dir.file("other" + std::to_string(n++) + ".wvf"), {"Other"});
        base::logging::CaptureSink sink;
        EXPECT_TRUE(lists(good));
        EXPECT_TRUE(lists(other));
        EXPECT_EQ(opensOf(wide(good)), 1);
        EXPECT_EQ(opensOf(wide(other)), 1);
        std::size_t errors = 0;
        for (const auto& record : sink.records())
            errors += record.severity == static_cast<int>(base::logging::SeverityLevel::error) &&
                              record.message.find(c.program) != std::string::npos
                          ? 1
                          : 0;
        EXPECT_EQ(errors, 1u);
    }
}

// A stand-in for the checker: a script that counts its starts beside it and
// runs the real checker, but at its first `failing` starts does `failure`.
std::string standInChecker(const std::string& path, const std::string& failure, int failing)
{
    const std::string script = "#!/bin/sh\n"
                               "n=$(cat \"$0.starts\" 2>/dev/null || echo 0)\n"
                               "n=$((n + 1))\n"
                               "echo $n > \"$0.starts\"\n"
                               "if [ $n -le " +
                               std::to_string(failing) + " ]; then\n  " + failure + "\nfi\nexec \"" +
                               lxbuild::materialProbeExe() + "\" \"$@\"\n";
    EXPECT_TRUE(lxtest::writeFileBytes(path, script));
    ::chmod(path.c_str(), 0700);
    return path;
}

int startsOf(const std::string& standIn)
{
    return std::atoi(lxtest::readFileBytes(standIn + ".starts").c_str());
}

// A checker that starts too slowly (a busy machine) or is ended during its
// start (the out-of-memory killer) does not turn the checker off: the file
// it was started for is refused as not checked this time (not as an invalid
// file), never read here, and the next request starts a helper again.
TEST_F(FileGate, AHelperThatFailsToStartRefusesItsRequestAndTheNextStartsOneAgain)
{
    const struct {
        const char* name;
        const char* failure;
    } cases[] = {{"ended during its start", "kill -KILL $$"}, {"too slow to start", "exec sleep 600"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string standIn = standInChecker(m_dir.file("checker" + std::to_string(n)), c.failure, 1);
        MaterialFileGate::Settings settings = MaterialFileGate::settings();
        settings.helperPath = wide(standIn);
        // The start limit alone bounds a start (and a new helper's first
        // hand-over), whatever the read limit: the failing start that is
        // "too slow" waits it out. Short enough not to hold the test up.
        settings.startLimitMs = 15000;
        MaterialFileGate::configure(settings);
        const std::string good = filestest::writeMaterials(m_dir.file("good" + std::to_string(n++) + ".wvf"), {"Good"});
        {
            base::logging::CaptureSink sink;
            const bool notChecked = refusedAsNotChecked(good);
            // The real checker starts from now on: it gets the tests'
            // patience, set without configuring the gate anew, which would
            // forget the start that failed and the file not checked.
            MaterialFileGateTesting::setStartLimit(lxtest::kPatienceMs);
            EXPECT_TRUE(notChecked);
            EXPECT_EQ(opensOf(wide(good)), 0) << "read in this process";
            bool told = false;
            for (const auto& record : sink.records())
                told = told || record.message == "The material file " + good +
                                                      " could not be checked: the file checker did not start; it is "
                                                      "not opened this time.";
            EXPECT_TRUE(told);
        }
        const unsigned helpers = MaterialFileGateTesting::helpersStarted();
        EXPECT_TRUE(lists(good));
        EXPECT_EQ(opensOf(wide(good)), 1);
        // This request's start, and perhaps the gate's own try at the file
        // that could not be checked (made a second after it, unless a
        // request started a helper first).
        EXPECT_GE(MaterialFileGateTesting::helpersStarted(), helpers + 1);
        EXPECT_LE(MaterialFileGateTesting::helpersStarted(), helpers + 2);
        EXPECT_GE(startsOf(standIn), 2);
        EXPECT_LE(startsOf(standIn), 3);
    }
}

// A checker that keeps failing to start is not started over and over: after
// two failures in a row the next start waits for a pause that grows, and the
// requests meanwhile are refused without a start. Files asked for ahead too.
TEST_F(FileGate, AHelperThatKeepsFailingToStartIsNotStartedForEveryFile)
{
    const std::string standIn = standInChecker(m_dir.file("checker"), "kill -KILL $$", 1000000);
    MaterialFileGate::Settings settings = MaterialFileGate::settings();
    settings.helperPath = wide(standIn);
    MaterialFileGate::configure(settings);
    std::vector<std::wstring> files;
    for (int i = 0; i < 20; ++i)
        files.push_back(wide(filestest::writeMaterials(m_dir.file("good" + std::to_string(i) + ".wvf"), {"Good"})));
    base::logging::CaptureSink quiet;
    {
        const std::shared_ptr<void> ahead = MaterialFileGate::admitAhead(files);
        for (const std::wstring& file : files)
            EXPECT_FALSE(MaterialFileGate::admit(file));
    }
    for (const std::wstring& file : files)
        EXPECT_FALSE(MaterialFileGate::admit(file));
    // One per thread that reads ahead at once (their failures count once),
    // then one, one a second later, two more, four more...: within the few
    // seconds these requests take, a handful more.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const int together = std::min<int>(static_cast<int>(files.size()), std::max(2, CPU_COUNT(&allowed)));
    EXPECT_GE(startsOf(standIn), 2);
    EXPECT_LE(startsOf(standIn), together + 4);
}

} // namespace
