// The file checker's verdicts kept across runs by the gate: a later run takes
// the listing's without asking the checker, unless the file, the checker or
// a library it maps changed; every load is checked; only the verdicts that
// the checker's readers gave by themselves are kept, none for a file changed
// within two seconds of its check; a refresh checks a folder's refusals
// again; a damaged store only costs the checks again; a run that ends while
// it reads under kept admissions has those files checked again; what waits
// to be saved is saved at the end.

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>
#include <Libraries/Materials/Files/MaterialVerdictStore.h>

#include <LUMERIX/utils/core/Progress.h>

#include <base/Logging.h>

#include "FilesTestSupport.h"
#include "BuildPaths.h"
#include "TestPatience.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Libraries::Materials::Files::FileIdentity;
using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;
using Libraries::Materials::Files::MaterialVerdictStore;
using filestest::wide;
namespace fs = boost::filesystem;

std::string damagedSample()
{
    return lxtest::sourceDir() + "/Tests/fuzz/regressions/materialhandler/type-attribute-heap-segv.wvf";
}

long long realClockNs()
{
    Libraries::Materials::Files::setClockOffsetForTesting(0);
    return Libraries::Materials::Files::wallClockNs();
}

// The gate's clock set `aheadNs` past the file's last change, as if that
// much time had passed since: a verdict on a file changed within the file
// system's granularity (two seconds at worst) is not kept, as it could
// change again unseen.
void passTimeSince(const std::string& path, long long aheadNs)
{
    FileIdentity file;
    ASSERT_TRUE(Libraries::Materials::Files::identifyFile(path, file)) << path;
    const long long last = std::max(file.modifiedNs, file.changedNs);
    Libraries::Materials::Files::setClockOffsetForTesting(std::max(0LL, last + aheadNs - realClockNs()));
}

// Until the gate's clock is set again, the file looks settled (changed more
// than two seconds ago).
void settle(const std::string& path) { passTimeSince(path, 3000000000LL); }

// The file's bytes followed by zeros up to `size` (HDF5 reads a file longer
// than its data alike).
std::string paddedTo(const std::string& bytes, std::size_t size)
{
    std::string out = bytes;
    out.resize(size, '\0');
    return out;
}

// Writes `bytes` over the file's own, in place (the inode stays), and gives
// it back its modification time: only the change time tells.
void overwriteInPlace(const std::string& path, const std::string& bytes)
{
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

class KeptVerdicts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(lxbuild::materialProbeExe()));
        // From a quiet gate: no reader or retry of an earlier case goes on.
        ASSERT_TRUE(MaterialFileGateTesting::endWork(lxtest::kPatienceMs)) << "work of an earlier case went on";
        MaterialFileGate::configure(settings());
        MaterialFileGateTesting::forgetVerdicts();
    }
    void TearDown() override
    {
        EXPECT_TRUE(MaterialFileGateTesting::endWork(lxtest::kPatienceMs)) << "the case's work did not end";
        MaterialFileGate::configure({});
        MaterialFileGateTesting::forgetVerdicts();
        Libraries::Materials::Files::setClockOffsetForTesting(0);
    }

    MaterialFileGate::Settings settings() const
    {
        MaterialFileGate::Settings s;
        s.helperPath = wide(lxbuild::materialProbeExe());
        // Good files and helper starts may take seconds under the sanitizers
        // on a busy machine: a time-out would refuse the file, a late start
        // leave it not checked.
        s.timeLimitMs = lxtest::kPatienceMs;
        s.startLimitMs = lxtest::kPatienceMs;
        s.memoryLimitMB = 1024;
        s.verdictFolder = wide(m_dir.file("cache"));
        return s;
    }

    // A new run of the program: this run's verdicts are gone, the kept ones
    // are read from the store's file again.
    static void newRun() { MaterialFileGateTesting::forgetVerdicts(); }

    std::string storeFile() const { return m_dir.file("cache/material-verdicts"); }

    lxtest::TempDir m_dir;
};

TEST_F(KeptVerdicts, ALaterRunTakesTheListingsVerdictsWithoutAskingTheChecker)
{
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    const std::string damaged = m_dir.file("damaged.wvf");
    fs::copy_file(damagedSample(), damaged);
    settle(good);
    settle(damaged);
    // Listed as a folder is, its files asked for ahead by the gate's threads.
    const std::vector<std::wstring> folder = {wide(good), wide(damaged)};
    {
        const std::shared_ptr<void> ahead = MaterialFileGate::admitAhead(folder);
        EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
        EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    }
    EXPECT_TRUE(MaterialFileGate::admitLoad(wide(good), std::string(), -1, true));

    newRun();
    const unsigned checks = MaterialFileGateTesting::checks();
    base::logging::CaptureSink sink;
    {
        const std::shared_ptr<void> ahead = MaterialFileGate::admitAhead(folder);
        EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
        EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    }
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks) << "the checker was asked again";
    // The kept refusal is reported as the checker's own was.
    bool reported = false;
    for (const auto& record : sink.records())
        reported = reported || record.message == "The material file " + damaged + " stopped the file checker; it is not opened.";
    EXPECT_TRUE(reported);
    // Every load is checked, the same load again too.
    EXPECT_TRUE(MaterialFileGate::admitLoad(wide(good), std::string(), -1, true));
    EXPECT_TRUE(MaterialFileGate::admitLoad(wide(good), std::string(), -1, true));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 2);
}

// A later start that finds every verdict kept asks the checker nothing; it
// starts one helper only, to learn what the checker maps, whatever number of
// threads asks at once (the files asked for ahead and the listing itself).
TEST_F(KeptVerdicts, ALaterRunWithEveryVerdictKeptStartsOneHelper)
{
    std::vector<std::wstring> files;
    for (int i = 0; i < 12; ++i)
        files.push_back(wide(filestest::writeMaterials(m_dir.file("good-" + std::to_string(i) + ".wvf"), {"Good"})));
    for (const std::wstring& file : files) {
        settle(std::string(file.begin(), file.end()));
        ASSERT_TRUE(MaterialFileGate::admit(file));
    }
    // The next start: no helper of this configuration runs yet.
    MaterialFileGate::configure(settings());
    newRun();
    const unsigned checks = MaterialFileGateTesting::checks();
    const unsigned helpers = MaterialFileGateTesting::helpersStarted();
    {
        const std::shared_ptr<void> ahead = MaterialFileGate::admitAhead(files);
        for (const std::wstring& file : files)
            EXPECT_TRUE(MaterialFileGate::admit(file));
    }
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks);
    EXPECT_EQ(MaterialFileGateTesting::helpersStarted(), helpers + 1);
}

// The bytes of a file may change beneath an unchanged stamp (a failing disk,
// writes through a shared mapping): a load, where the viewer meets the bytes,
// is checked whatever was kept under the stamp. Here the store's entries of
// the good file are given the stamp of the damaged bytes that replaced it.
TEST_F(KeptVerdicts, ALoadIsCheckedWhateverWasKeptUnderTheFilesStamp)
{
    const std::string goodBytes = lxtest::readFileBytes(filestest::writeMaterials(m_dir.file("model.wvf"), {"Good"}));
    const std::string damagedBytes = lxtest::readFileBytes(
        lxtest::sourceDir() + "/Tests/fuzz/regressions/wvfmaterial/load-fault-1.wvf");
    const std::size_t size = std::max(goodBytes.size(), damagedBytes.size()) + 1000;
    const std::string path = m_dir.file("file.wvf");
    ASSERT_TRUE(lxtest::writeFileBytes(path, paddedTo(goodBytes, size)));
    settle(path);
    ASSERT_TRUE(MaterialFileGate::admit(wide(path)));
    ASSERT_TRUE(MaterialFileGate::admitLoad(wide(path), std::string(), -1, true));
    newRun();

    overwriteInPlace(path, paddedTo(damagedBytes, size));
    settle(path);
    FileIdentity now;
    ASSERT_TRUE(Libraries::Materials::Files::identifyFile(path, now));
    std::vector<MaterialVerdictStore::Entry> entries;
    ASSERT_TRUE(MaterialVerdictStore::parse(lxtest::readFileBytes(storeFile()), MaterialVerdictStore::Limits(), entries));
    ASSERT_FALSE(entries.empty());
    for (auto& entry : entries)
        entry.file = now;
    ASSERT_TRUE(lxtest::writeFileBytes(storeFile(), MaterialVerdictStore::serialize(entries)));

    newRun();
    const unsigned checks = MaterialFileGateTesting::checks();
    base::logging::CaptureSink quiet;
    EXPECT_FALSE(MaterialFileGate::admitLoad(wide(path), std::string(), -1, true)) << "a kept admission was taken";
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1);
}

// Only a refusal that the file caused is kept: a reader or helper ended from
// outside (the system's out-of-memory killer sends KILL, a user TERM) tells
// nothing of the file, which is refused for that request and asked again at
// the next, in this run and the next.
TEST_F(KeptVerdicts, AReaderOrHelperEndedFromOutsideLeavesNoVerdict)
{
    // Ends the reader (or its helper) with `signal` as soon as the gate
    // waits for its answer.
    class EndFromOutside final : public LUMERIX::utils::ProgressListener {
    public:
        EndFromOutside(int signal, bool helper) : m_signal(signal), m_helper(helper) {}
        bool isCanceled() override
        {
            if (!ended) {
                const filestest::HelperProcesses processes = filestest::helperProcesses();
                for (const int reader : processes.readers) {
                    int parent = 0;
                    char stateLetter = 0;
                    if (filestest::processStatus(reader, parent, stateLetter))
                        ended = ::kill(m_helper ? parent : reader, m_signal) == 0;
                }
            }
            return false;
        }
        void setProgress(double) override {}
        void setStatusText(const std::wstring&) override {}
        void addLogText(const std::wstring&) override {}
        bool ended = false;

    private:
        int m_signal;
        bool m_helper;
    };
    struct Case {
        const char* name;
        int signal;
        bool helper;
    };
    const Case cases[] = {
        {"reader killed", SIGKILL, false},
        {"reader terminated", SIGTERM, false},
        {"reader hung up", SIGHUP, false},
        {"helper terminated", SIGTERM, true},
        {"helper interrupted", SIGINT, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string good = filestest::writeMaterials(m_dir.file("good-" + std::to_string(n++) + ".wvf"), {"Good"});
        settle(good);
        // The reader may be done before it is found: then once more.
        bool refused = false;
        for (int attempt = 0; attempt < 10 && !refused; ++attempt) {
            newRun();
            EndFromOutside end(c.signal, c.helper);
            base::logging::CaptureSink quiet;
            refused = !MaterialFileGate::admitLoad(wide(good), std::string(), -1, true, &end);
            if (!end.ended) {
                EXPECT_FALSE(refused) << "a good file was refused";
            }
        }
        ASSERT_TRUE(refused) << "no reader could be ended";
        // Asked again in this run and in the next.
        unsigned checks = MaterialFileGateTesting::checks();
        EXPECT_TRUE(MaterialFileGate::admitLoad(wide(good), std::string(), -1, true));
        EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1);
        newRun();
        checks = MaterialFileGateTesting::checks();
        EXPECT_TRUE(MaterialFileGate::admit(wide(good))) << "a refusal the file did not cause was kept";
        EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1);
    }
}

// The gate's clock (wallClockNs()) as the first helper start this thread
// makes after watch() begins; 0 until then. Starts on other threads do not
// count. Installed while it lives.
class StartClock {
public:
    StartClock() { MaterialFileGateTesting::setHelperStartHook(&started); }
    ~StartClock() { MaterialFileGateTesting::setHelperStartHook(nullptr); }
    StartClock(const StartClock&) = delete;
    StartClock& operator=(const StartClock&) = delete;

    void watch() const
    {
        t_watching = true;
        s_firstStartNs = 0;
    }
    long long firstStartNs() const
    {
        t_watching = false;
        return s_firstStartNs.load();
    }

private:
    static void started()
    {
        if (!t_watching)
            return;
        long long none = 0;
        s_firstStartNs.compare_exchange_strong(none, Libraries::Materials::Files::wallClockNs());
    }
    static thread_local bool t_watching;
    static std::atomic<long long> s_firstStartNs;
};
thread_local bool StartClock::t_watching = false;
std::atomic<long long> StartClock::s_firstStartNs{0};

// Some file systems stamp times in whole seconds (FAT in two): a file
// rewritten within that after its check keeps every time it had. No verdict
// is kept for a file whose times lie within two seconds before its check
// began, or after.
TEST_F(KeptVerdicts, NoVerdictIsKeptForAFileChangedWithinTwoSecondsOfItsCheck)
{
    struct Case {
        const char* name;
        // How long after the file's last change its check begins.
        long long afterNs;
        bool kept;
    };
    const Case cases[] = {
        {"a tenth of a second", 100000000LL, false},
        {"a second and a half", 1500000000LL, false},
        {"two and a half seconds", 2500000000LL, true},
    };
    // The gate reads its clock as the request begins, some time after the
    // clock was set. The gate is configured anew for each file, so that the
    // request starts a helper after that reading: the clock read just before
    // the request and at that start brackets it, however long the check
    // takes. A case whose bracket reaches across the two seconds (a machine
    // that paused the test in between) cannot tell, and is made again with a
    // new file.
    constexpr long long kSettleNs = 2000000000LL;
    const StartClock startClock;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(lxtest::kPatienceMs);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool told = false;
        while (!told) {
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "no request could tell within the tests' patience";
            const std::string good =
                filestest::writeMaterials(m_dir.file("good-" + std::to_string(n++) + ".wvf"), {"Good"});
            FileIdentity file;
            ASSERT_TRUE(Libraries::Materials::Files::identifyFile(good, file));
            const long long lastChangeNs = std::max(file.modifiedNs, file.changedNs);
            MaterialFileGate::configure(settings());
            passTimeSince(good, c.afterNs);
            const long long beforeNs = Libraries::Materials::Files::wallClockNs();
            startClock.watch();
            EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
            const long long startedNs = startClock.firstStartNs();
            const long long latestNs = startedNs != 0 ? startedNs : Libraries::Materials::Files::wallClockNs();
            told = c.kept ? beforeNs - lastChangeNs > kSettleNs : latestNs - lastChangeNs <= kSettleNs;
            if (!told)
                continue;
            newRun();
            settle(good);
            const unsigned checks = MaterialFileGateTesting::checks();
            EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
            EXPECT_EQ(MaterialFileGateTesting::checks(), checks + (c.kept ? 0 : 1));
        }
    }
    // A modification time set into the future tells nothing either.
    const std::string future = filestest::writeMaterials(m_dir.file("future.wvf"), {"Good"});
    fs::last_write_time(future, fs::last_write_time(future) + 3600);
    // Its change time seconds before the check, its modification time an
    // hour after.
    Libraries::Materials::Files::setClockOffsetForTesting(3000000000LL);
    EXPECT_TRUE(MaterialFileGate::admit(wide(future)));
    newRun();
    const unsigned checks = MaterialFileGateTesting::checks();
    EXPECT_TRUE(MaterialFileGate::admit(wide(future)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1);
}

// The checker reads through the shared libraries it maps: started with
// another copy of one (here HDF5's, found through LD_LIBRARY_PATH), it may
// judge otherwise, and the verdicts kept under the other are asked again.
TEST_F(KeptVerdicts, ACheckerThatMapsAnotherLibraryIsAskedAgain)
{
    // The HDF5 library this process maps, which the checker maps too.
    std::string library;
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (library.empty() && std::getline(maps, line)) {
            const std::size_t slash = line.find('/');
            if (slash != std::string::npos && line.find("/libhdf5_serial.so.", slash) != std::string::npos)
                library = line.substr(slash);
        }
    }
    if (library.empty())
        GTEST_SKIP() << "this build maps no shared HDF5 library";
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    settle(good);
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    newRun();
    unsigned checks = MaterialFileGateTesting::checks();
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    ASSERT_EQ(MaterialFileGateTesting::checks(), checks) << "the same checker was asked again";

    const std::string libraries = m_dir.file("libraries");
    fs::create_directories(libraries);
    // Under the name the loader looks for ("libhdf5_serial.so.103").
    const std::string name = fs::path(library).filename().string();
    const std::size_t major = name.find(".so.");
    ASSERT_NE(major, std::string::npos) << name;
    fs::copy_file(library, fs::path(libraries) / name.substr(0, name.find('.', major + 4)));
    const char* before = std::getenv("LD_LIBRARY_PATH");
    const std::string restore = before ? before : "";
    ASSERT_EQ(::setenv("LD_LIBRARY_PATH", (libraries + (before ? ":" + restore : "")).c_str(), 1), 0);
    // Helpers start anew with the environment of their next start.
    MaterialFileGate::configure(settings());
    newRun();
    checks = MaterialFileGateTesting::checks();
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1) << "the verdict of another library's checker was taken";
    if (before)
        ::setenv("LD_LIBRARY_PATH", restore.c_str(), 1);
    else
        ::unsetenv("LD_LIBRARY_PATH");
    MaterialFileGate::configure(settings());
}

// A kept refusal has a way back: the materials list's Refresh asks about its
// folder's refused files again (a file may have been refused for what the
// checker could not tell apart from its own doing).
TEST_F(KeptVerdicts, ARefreshChecksAFoldersRefusalsAgain)
{
    const std::string folder = m_dir.file("materials");
    fs::create_directories(folder);
    const std::string damaged = folder + "/damaged.wvf";
    fs::copy_file(damagedSample(), damaged);
    const std::string elsewhere = m_dir.file("damaged-elsewhere.wvf");
    fs::copy_file(damagedSample(), elsewhere);
    settle(damaged);
    settle(elsewhere);
    base::logging::CaptureSink quiet;
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    EXPECT_FALSE(MaterialFileGate::admit(wide(elsewhere)));
    newRun();
    unsigned checks = MaterialFileGateTesting::checks();
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks) << "the refusal was not kept";

    MaterialFileGate::checkRefusalsAgain(wide(folder));
    checks = MaterialFileGateTesting::checks();
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1) << "the refusal was not asked again";
    EXPECT_FALSE(MaterialFileGate::admit(wide(elsewhere)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1) << "a file of another folder was asked again";
    // The new refusal is kept in its place.
    newRun();
    checks = MaterialFileGateTesting::checks();
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks);
}

// A file whose kept key differs in anything is checked again. The dangerous
// way round: a good file's kept admission must not admit the damaged file
// that took its place with the same size and modification time.
TEST_F(KeptVerdicts, AChangedFileIsCheckedAgain)
{
    const std::string goodBytes = lxtest::readFileBytes(filestest::writeMaterials(m_dir.file("model.wvf"), {"Good"}));
    const std::string damagedBytes = lxtest::readFileBytes(damagedSample());
    const std::size_t size = std::max(goodBytes.size(), damagedBytes.size()) + 1000;
    struct Case {
        const char* name;
        // Changes the admitted good file at the path.
        std::function<void(const std::string& path)> change;
        bool admitted;
    };
    const Case cases[] = {
        {"same size and time, another inode",
         [&](const std::string& path) {
             const std::string other = path + ".new";
             ASSERT_TRUE(lxtest::writeFileBytes(other, paddedTo(damagedBytes, size)));
             struct stat st {};
             ASSERT_EQ(::stat(path.c_str(), &st), 0);
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
             fs::rename(other, path);
         },
         false},
        {"same size, time and inode, another change time",
         [&](const std::string& path) { overwriteInPlace(path, paddedTo(damagedBytes, size)); }, false},
        {"another size", [&](const std::string& path) { overwriteInPlace(path, damagedBytes); }, false},
        {"another modification time",
         [&](const std::string& path) { fs::last_write_time(path, fs::last_write_time(path) + 10); }, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.file("file-" + std::to_string(n++) + ".wvf");
        ASSERT_TRUE(lxtest::writeFileBytes(path, paddedTo(goodBytes, size)));
        settle(path);
        ASSERT_TRUE(MaterialFileGate::admit(wide(path))) << "a padded good file is good";
        const FileIdentity before = [&] {
            FileIdentity f;
            Libraries::Materials::Files::identifyFile(path, f);
            return f;
        }();
        newRun();
        c.change(path);
        FileIdentity after;
        ASSERT_TRUE(Libraries::Materials::Files::identifyFile(path, after));
        if (std::string(c.name).find("same size") == 0) {
            ASSERT_EQ(after.size, before.size);
            ASSERT_EQ(after.modifiedNs, before.modifiedNs);
        }
        const unsigned checks = MaterialFileGateTesting::checks();
        EXPECT_EQ(MaterialFileGate::admit(wide(path)), c.admitted);
        EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1) << "not checked again";
    }
}

// An entry of another checker build (its executable's bytes differ) counts
// as absent, admission or refusal.
TEST_F(KeptVerdicts, AVerdictOfAnotherCheckerBuildIsIgnored)
{
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    const std::string damaged = m_dir.file("damaged.wvf");
    fs::copy_file(damagedSample(), damaged);
    settle(good);
    settle(damaged);
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));

    // The same checker with one byte more: another build. Its data folder is
    // the build tree's.
    const std::string folder = m_dir.file("other-build");
    fs::create_directories(folder);
    const std::string other = folder + "/wvf_material_probe";
    fs::copy_file(lxbuild::materialProbeExe(), other);
    std::ofstream(other, std::ios::binary | std::ios::app) << '\0';
    fs::create_symlink(fs::path(lxbuild::materialProbeExe()).parent_path() / "Data", fs::path(folder) / "Data");
    MaterialFileGate::Settings otherBuild = settings();
    otherBuild.helperPath = wide(other);
    MaterialFileGate::configure(otherBuild);
    newRun();
    const unsigned checks = MaterialFileGateTesting::checks();
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 2) << "another checker's verdict was taken";
}

// Only what the checker's readers answered is kept: a time-out (also the
// second, which stands for the run) and a file read here because no checker
// could start are asked again in the next run.
TEST_F(KeptVerdicts, OnlyTheReadersVerdictsAreKept)
{
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    settle(good);
    MaterialFileGate::Settings noTime = settings();
    noTime.timeLimitMs = 0;
    MaterialFileGate::configure(noTime);
    EXPECT_FALSE(MaterialFileGate::admit(wide(good)));
    EXPECT_FALSE(MaterialFileGate::admit(wide(good))) << "a second time-out stands for the run";
    MaterialFileGate::configure(settings());
    newRun();
    unsigned checks = MaterialFileGateTesting::checks();
    EXPECT_TRUE(MaterialFileGate::admit(wide(good))) << "a time-out was kept";
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1);

    const std::string unchecked = filestest::writeMaterials(m_dir.file("unchecked.wvf"), {"Unchecked"});
    settle(unchecked);
    MaterialFileGate::Settings noChecker = settings();
    noChecker.helperPath = wide(m_dir.file("no-such-helper"));
    MaterialFileGate::configure(noChecker);
    {
        base::logging::CaptureSink quiet;
        EXPECT_TRUE(MaterialFileGate::admit(wide(unchecked)));
    }
    MaterialFileGate::configure(settings());
    newRun();
    checks = MaterialFileGateTesting::checks();
    EXPECT_TRUE(MaterialFileGate::admit(wide(unchecked)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 1) << "an admission without a checker was kept";
}

// A damaged store file costs the checks again, nothing else: the verdicts
// are the files' own and the store is sound afterwards.
TEST_F(KeptVerdicts, ADamagedStoreIsReadAsEmpty)
{
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    const std::string damaged = m_dir.file("damaged.wvf");
    fs::copy_file(damagedSample(), damaged);
    settle(good);
    settle(damaged);
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    newRun();
    const std::string bytes = lxtest::readFileBytes(storeFile());
    ASSERT_GT(bytes.size(), 24u);
    ASSERT_TRUE(lxtest::writeFileBytes(storeFile(), bytes.substr(0, bytes.size() - 5)));
    const unsigned checks = MaterialFileGateTesting::checks();
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks + 2);
    newRun();
    std::vector<MaterialVerdictStore::Entry> entries;
    EXPECT_TRUE(MaterialVerdictStore::parse(lxtest::readFileBytes(storeFile()), MaterialVerdictStore::Limits(), entries));
    EXPECT_EQ(entries.size(), 2u);
}

// The bytes of a listed file replaced beneath its stamp by bytes whose
// listing crashes the library (here the store's entries are given the
// replacement's stamp): the next start takes the kept admission and reads
// them in its own process, which they end. That start leaves its marks, so
// the start after it checks the file again and refuses it, as does every
// start after that: the program ends once at most, not at every start. A
// start that ends cleanly takes its kept admissions again.
TEST_F(KeptVerdicts, AStartThatEndedWhileReadingUnderAKeptAdmissionHasTheFileCheckedAgain)
{
    const std::string goodBytes = lxtest::readFileBytes(filestest::writeMaterials(m_dir.file("model.wvf"), {"Good"}));
    const std::string damagedBytes = lxtest::readFileBytes(damagedSample());
    const std::size_t size = std::max(goodBytes.size(), damagedBytes.size()) + 1000;
    const std::string path = m_dir.file("file.wvf");
    const std::string other = filestest::writeMaterials(m_dir.file("other.wvf"), {"Other"});
    ASSERT_TRUE(lxtest::writeFileBytes(path, paddedTo(goodBytes, size)));
    settle(path);
    settle(other);
    ASSERT_TRUE(MaterialFileGate::admit(wide(path)));
    ASSERT_TRUE(MaterialFileGate::admit(wide(other)));
    newRun();
    unsigned checks = MaterialFileGateTesting::checks();
    EXPECT_TRUE(MaterialFileGate::admit(wide(path)));
    EXPECT_TRUE(MaterialFileGate::admit(wide(other)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks) << "a start that ended cleanly left no kept admission";

    overwriteInPlace(path, paddedTo(damagedBytes, size));
    settle(path);
    FileIdentity now;
    ASSERT_TRUE(Libraries::Materials::Files::identifyFile(path, now));
    newRun();
    std::vector<MaterialVerdictStore::Entry> entries;
    ASSERT_TRUE(MaterialVerdictStore::parse(lxtest::readFileBytes(storeFile()), MaterialVerdictStore::Limits(), entries));
    for (auto& entry : entries)
        if (entry.path == path)
            entry.file = now;
    ASSERT_TRUE(lxtest::writeFileBytes(storeFile(), MaterialVerdictStore::serialize(entries)));

    // The start that meets the bytes under the kept admission, and ends.
    newRun();
    checks = MaterialFileGateTesting::checks();
    EXPECT_TRUE(MaterialFileGate::admit(wide(path)));
    EXPECT_TRUE(MaterialFileGate::admit(wide(other)));
    EXPECT_EQ(MaterialFileGateTesting::checks(), checks);
    MaterialFileGateTesting::abandonMarks();

    base::logging::CaptureSink quiet;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the next start" : "the start after");
        newRun();
        checks = MaterialFileGateTesting::checks();
        EXPECT_FALSE(MaterialFileGate::admit(wide(path))) << "the bytes that ended the last start were admitted";
        EXPECT_TRUE(MaterialFileGate::admit(wide(other)));
        // Both files were read under kept admissions when the start ended:
        // both are checked again, once.
        EXPECT_EQ(MaterialFileGateTesting::checks(), checks + (start == 0 ? 2 : 0));
    }
}

// Verdicts that could not be saved while another instance held the store's
// lock wait for the next save: the end of the run saves them.
TEST_F(KeptVerdicts, VerdictsThatWaitedForTheLockAreSavedAtTheEnd)
{
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    settle(good);
    fs::create_directories(m_dir.file("cache"));
    const int other = ::open((storeFile() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    {
        base::logging::CaptureSink quiet;
        EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    }
    EXPECT_FALSE(fs::exists(storeFile())) << "saved under another instance's lock";
    ::close(other);
    MaterialFileGate::finishRun(true);
    std::vector<MaterialVerdictStore::Entry> entries;
    ASSERT_TRUE(MaterialVerdictStore::parse(lxtest::readFileBytes(storeFile()), MaterialVerdictStore::Limits(), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().path, good);
    EXPECT_TRUE(entries.front().admitted);
}

// The first request of a run starts a helper to learn what the checker
// maps while the others wait for it: a start that ends in an exception
// leaves no request waiting for ever.
TEST_F(KeptVerdicts, AnExceptionWhileLearningWhatTheCheckerMapsHoldsNoRequestUp)
{
    const std::string good = filestest::writeMaterials(m_dir.file("good.wvf"), {"Good"});
    settle(good);
    MaterialFileGateTesting::setHelperStartHook([] { throw std::runtime_error("no start"); });
    EXPECT_THROW(MaterialFileGate::admit(wide(good)), std::runtime_error);
    MaterialFileGateTesting::setHelperStartHook(nullptr);
    auto asked = std::async(std::launch::async, [&] { return MaterialFileGate::admit(wide(good)); });
    if (asked.wait_for(std::chrono::milliseconds(lxtest::kPatienceMs)) != std::future_status::ready) {
        // Released by a new configuration, so that the test can end.
        MaterialFileGate::configure(settings());
        FAIL() << "the request waited for the start that ended in an exception";
    }
    EXPECT_TRUE(asked.get());
}

} // namespace
