// The file checker's verdicts kept across runs by the gate: a later run takes
// them without asking the checker, unless the file or the checker changed;
// only the verdicts of the checker's readers are kept; a damaged store only
// costs the checks again.

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialVerdictStore.h>

#include <base/Logging.h>

#include "FilesTestSupport.h"
#include "BuildPaths.h"
#include "TestPatience.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Libraries::Materials::Files::FileIdentity;
using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialVerdictStore;
using filestest::wide;
namespace fs = boost::filesystem;

std::string damagedSample()
{
    return lxtest::sourceDir() + "/Tests/fuzz/regressions/materialhandler/type-attribute-heap-segv.wvf";
}

// Waits until a verdict on the file may be kept: a file changed within the
// file system's clock tick could change again unseen.
void settle(const std::string& path)
{
    FileIdentity file;
    ASSERT_TRUE(Libraries::Materials::Files::identifyFile(path, file)) << path;
    while (!Libraries::Materials::Files::settledAt(file, Libraries::Materials::Files::wallClockNs()))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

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
        MaterialFileGate::configure(settings());
        MaterialFileGate::forgetVerdictsForTesting();
    }
    void TearDown() override
    {
        MaterialFileGate::configure({});
        MaterialFileGate::forgetVerdictsForTesting();
    }

    MaterialFileGate::Settings settings() const
    {
        MaterialFileGate::Settings s;
        s.helperPath = wide(lxbuild::materialProbeExe());
        s.timeLimitMs = lxtest::kPatienceMs;
        s.memoryLimitMB = 1024;
        s.verdictFolder = wide(m_dir.file("cache"));
        return s;
    }

    // A new run of the program: this run's verdicts are gone, the kept ones
    // are read from the store's file again.
    static void newRun() { MaterialFileGate::forgetVerdictsForTesting(); }

    std::string storeFile() const { return m_dir.file("cache/material-verdicts"); }

    lxtest::TempDir m_dir;
};

TEST_F(KeptVerdicts, ALaterRunTakesTheVerdictsWithoutAskingTheChecker)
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
    const unsigned checks = MaterialFileGate::checksForTesting();
    base::logging::CaptureSink sink;
    {
        const std::shared_ptr<void> ahead = MaterialFileGate::admitAhead(folder);
        EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
        EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    }
    EXPECT_TRUE(MaterialFileGate::admitLoad(wide(good), std::string(), -1, true));
    EXPECT_EQ(MaterialFileGate::checksForTesting(), checks) << "the checker was asked again";
    // The kept refusal is reported as the checker's own was.
    bool reported = false;
    for (const auto& record : sink.records())
        reported = reported || record.message == "The material file " + damaged + " stopped the file checker; it is not opened.";
    EXPECT_TRUE(reported);
    // A load with another gloss setting is other reads: asked.
    EXPECT_TRUE(MaterialFileGate::admitLoad(wide(good), std::string(), -1, false));
    EXPECT_EQ(MaterialFileGate::checksForTesting(), checks + 1);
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
        const unsigned checks = MaterialFileGate::checksForTesting();
        EXPECT_EQ(MaterialFileGate::admit(wide(path)), c.admitted);
        EXPECT_EQ(MaterialFileGate::checksForTesting(), checks + 1) << "not checked again";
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
    const unsigned checks = MaterialFileGate::checksForTesting();
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    EXPECT_EQ(MaterialFileGate::checksForTesting(), checks + 2) << "another checker's verdict was taken";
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
    unsigned checks = MaterialFileGate::checksForTesting();
    EXPECT_TRUE(MaterialFileGate::admit(wide(good))) << "a time-out was kept";
    EXPECT_EQ(MaterialFileGate::checksForTesting(), checks + 1);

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
    checks = MaterialFileGate::checksForTesting();
    EXPECT_TRUE(MaterialFileGate::admit(wide(unchecked)));
    EXPECT_EQ(MaterialFileGate::checksForTesting(), checks + 1) << "an admission without a checker was kept";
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
    const unsigned checks = MaterialFileGate::checksForTesting();
    EXPECT_TRUE(MaterialFileGate::admit(wide(good)));
    EXPECT_FALSE(MaterialFileGate::admit(wide(damaged)));
    EXPECT_EQ(MaterialFileGate::checksForTesting(), checks + 2);
    newRun();
    std::vector<MaterialVerdictStore::Entry> entries;
    EXPECT_TRUE(MaterialVerdictStore::parse(lxtest::readFileBytes(storeFile()), MaterialVerdictStore::Limits(), entries));
    EXPECT_EQ(entries.size(), 2u);
}

} // namespace
