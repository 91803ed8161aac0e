// The built program's file checker: however the program ends while the
// checker's reader is stuck in a file that stalls the HDF5 library, no
// process of the checker is left a little later.

#include "ProgramGuiSupport.h"

#include "TestPatience.h"
#include "TestSupport.h"

#include <BuildPaths.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <set>
#include <string>

#include <signal.h>
#include <unistd.h>

namespace {

// The checker's processes below the program: its helpers and their readers.
std::set<int> checkerProcessesOf(int program)
{
    const lxtest::CheckerProcesses processes = lxtest::checkerProcesses(program);
    std::set<int> found = processes.helpers;
    found.insert(processes.readers.begin(), processes.readers.end());
    return found;
}

// Whether `signal` is in the process's signal set `field` ("SigIgn:",
// "SigBlk:") of /proc; false once it is gone.
bool inSignalSet(int pid, const char* field, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string name = field;
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0)
            return (std::stoull(line.substr(name.size()), nullptr, 16) >> (signal - 1)) & 1u;
    return false;
}

bool ignoresSigchld(int pid) { return inSignalSet(pid, "SigIgn:", SIGCHLD); }

bool blocks(int pid, int signal) { return inSignalSet(pid, "SigBlk:", signal); }

// Whether the process has the file open.
bool hasOpen(int pid, const std::string& file)
{
    namespace fs = boost::filesystem;
    boost::system::error_code error;
    for (fs::directory_iterator entry(fs::path("/proc/" + std::to_string(pid) + "/fd"), error), end;
         !error && entry != end; entry.increment(error)) {
        const fs::path target = fs::read_symlink(entry->path(), error);
        if (!error && target.string() == file)
            return true;
    }
    return false;
}

// Ended by TERM (its clean end) and by KILL (as by a crash or the system's
// out-of-memory killer), while the reader of a file that keeps HDF5 busy for
// ever is at work on it. Started by a launcher that ignores SIGCHLD (as
// bash hands it on through exec; dash does not), the program and its
// checker's helper still await their children themselves: the kernel reaps
// none of them behind their backs. Started by one that blocks TERM, INT and
// HUP, the program unblocks them and ends on TERM.
TEST(ProgramCheckerProcesses, NoProcessOfTheCheckerOutlivesTheProgram)
{
    const QString programFile = QString::fromUtf8(lxbuild::unsanitizedProgramFile());
    if (programFile.isEmpty())
        GTEST_SKIP() << "no program to start in this build (none, or a sanitizer build)";
    const QDir samples(QFileInfo(programFile).dir().filePath("Samples/Materials"));
    const QStringList sampleNames = samples.entryList({"*.wvf"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(sampleNames.isEmpty()) << samples.path().toStdString();
    const struct {
        const char* name;
        int signal;
        QStringList launcher;
    } cases[] = {{"ended by TERM", SIGTERM, {}},
                 {"ended by KILL", SIGKILL, {}},
                 {"started with SIGCHLD ignored, ended by TERM", SIGTERM,
                  {"/bin/bash", "-c", "trap '' CHLD; exec \"$0\""}},
                 // A mask survives exec: a launcher that blocks the signals
                 // of an end hands them on blocked.
                 {"started with TERM, INT and HUP blocked, ended by TERM", SIGTERM,
                  {"/usr/bin/perl", "-MPOSIX", "-e",
                   "sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGTERM, SIGINT, SIGHUP)) or die; "
                   "exec { $ARGV[0] } @ARGV or die"}}};
    for (const auto& c : cases) {
        const int signal = c.signal;
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(QDir().mkpath(scratch.filePath("materials")));
        ASSERT_TRUE(QFile::copy(samples.filePath(sampleNames.front()), scratch.filePath("materials/good.wvf")));
        const std::string stalls = scratch.filePath("materials/stalls.wvf").toStdString();
        ASSERT_TRUE(QFile::copy(QString::fromStdString(lxtest::sourceDir() +
                                                       "/Tests/fuzz/regressions/materialhandler/type-attribute-heap-stall.wvf"),
                                QString::fromStdString(stalls)));

        QProcess program;
        ASSERT_TRUE(programtest::startIsolated(program, programFile, scratch, c.launcher));
        const int pid = static_cast<int>(program.processId());
        // The checker's reader at work on the file that stalls the library.
        QByteArray output;
        std::set<int> checker;
        bool stuck = false;
        QElapsedTimer clock;
        clock.start();
        while (!stuck && program.state() == QProcess::Running && clock.elapsed() < lxtest::kPatienceMs) {
            program.waitForReadyRead(20);
            output += program.readAll();
            checker = checkerProcessesOf(pid);
            for (const int process : checker)
                stuck = stuck || hasOpen(process, stalls);
        }
        ASSERT_TRUE(stuck) << "no reader at work on the file\n" << output.toStdString();
        if (!c.launcher.isEmpty()) {
            EXPECT_FALSE(ignoresSigchld(pid)) << "the program";
            for (const int blockable : {SIGTERM, SIGINT, SIGHUP})
                EXPECT_FALSE(blocks(pid, blockable)) << "the program blocks signal " << blockable;
            for (const int helper : lxtest::checkerProcesses(pid).helpers)
                EXPECT_FALSE(ignoresSigchld(helper)) << "the checker's helper";
        }
        ::kill(pid, signal);
        const bool ended = program.waitForFinished(lxtest::kPatienceMs);
        output += program.readAll();
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        EXPECT_TRUE(ended) << output.toStdString();
        // What the program's end left of its checker goes within moments.
        clock.restart();
        while (!lxtest::noneRunning(checker) && clock.elapsed() < 10000)
            QThread::msleep(20);
        EXPECT_TRUE(lxtest::noneRunning(checker)) << "a process of the checker outlived the program by ten seconds";
        for (const int process : checker)
            if (!lxtest::noneRunning({process}))
                ::kill(process, SIGKILL);
    }
}

} // namespace
