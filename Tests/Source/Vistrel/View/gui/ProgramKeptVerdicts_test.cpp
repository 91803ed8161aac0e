// The built program keeps the file checker's verdicts on the materials it
// lists in its per-user data folder (Cache/Verdicts), where the next start
// finds them: started again, it lists the same folder without asking the
// checker about any of its files.

#include "ProgramGuiSupport.h"

#include <BuildPaths.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <QThread>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ctime>

#include <signal.h>
#include <sys/stat.h>

namespace {

// The kept verdicts below `dataFolder`.
QStringList verdictFiles(const QString& dataFolder)
{
    QStringList found;
    QDirIterator files(dataFolder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (file.endsWith("/Cache/Verdicts/material-verdicts"))
            found.append(file);
    }
    return found;
}

// The entries a store file counts: its header is its mark, its format, then
// the count (little-endian). -1 for a file that is not a store.
long long entriesOf(const QString& file)
{
    QFile store(file);
    if (!store.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = store.readAll();
    if (bytes.size() < 24 || bytes.left(8) != QByteArray("LXVERDS\n"))
        return -1;
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = (count << 8) | static_cast<unsigned char>(bytes[12 + i]);
    return count;
}

// The lines of the program's trace that tell of a check of a file's listing.
int listingChecks(const QByteArray& output)
{
    int checks = 0;
    for (const QByteArray& line : output.split('\n'))
        checks += line.contains("] material file checked: listing ") ? 1 : 0;
    return checks;
}

// Starts the program, waits for the end of its listing and for `kept` to
// hold, then ends it; answers its output, and false in `listed` when the
// listing did not end.
QByteArray runOnce(const QString& programFile, const QTemporaryDir& scratch, const std::function<bool()>& kept,
                   bool& listed)
{
    QProcess program;
    listed = false;
    if (!programtest::startIsolated(program, programFile, scratch))
        return "the program did not start";
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    qint64 listedAt = -1;
    while (listedAt < 0 || !kept()) {
        output += program.readAll();
        if (listedAt < 0 && output.contains("] materials status 2"))
            listedAt = clock.elapsed();
        if (program.state() != QProcess::Running || clock.elapsed() > 300000 ||
            (listedAt >= 0 && clock.elapsed() - listedAt > 60000))
            break;
        program.waitForReadyRead(50);
    }
    listed = listedAt >= 0;
    ::kill(pid_t(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(120000);
    output += program.readAll();
    if (!ended) {
        program.kill();
        program.waitForFinished();
        output += "\nthe program did not end at TERM";
    }
    return output;
}

TEST(ProgramKeptVerdicts, TheProgramKeepsTheCheckersVerdictsInItsDataFolder)
{
    const QString programFile = QString::fromUtf8(lxbuild::unsanitizedProgramFile());
    if (programFile.isEmpty())
        GTEST_SKIP() << "no program to start in this build (none, or a sanitizer build)";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The pane's folder holds the program's sample materials.
    ASSERT_TRUE(QDir().mkpath(scratch.filePath("materials")));
    const QDir samples(QFileInfo(programFile).dir().filePath("Samples/Materials"));
    int copied = 0;
    for (const QString& name : samples.entryList({"*.wvf"}, QDir::Files, QDir::Name))
        copied += QFile::copy(samples.filePath(name), scratch.filePath("materials/" + name)) ? 1 : 0;
    ASSERT_GT(copied, 0) << samples.path().toStdString();
    // No verdict is kept on a file changed less than two seconds before its
    // check (file systems of whole seconds could hide a change within
    // that): the copies are left to settle first.
    const auto settled = [&] {
        for (const QString& name : QDir(scratch.filePath("materials")).entryList(QDir::Files)) {
            struct stat st {};
            if (::stat(QFile::encodeName(scratch.filePath("materials/" + name)).constData(), &st) != 0)
                return false;
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            if (now.tv_sec - std::max(st.st_ctim.tv_sec, st.st_mtim.tv_sec) < 3)
                return false;
        }
        return true;
    };
    while (!settled())
        QThread::msleep(50);

    const QString dataFolder = scratch.filePath("data");
    // The listing's end, then its verdicts on disk, one for each file's
    // listing at least (saved once the checker's readers are done).
    const auto kept = [&] {
        const QStringList files = verdictFiles(dataFolder);
        return files.size() == 1 && entriesOf(files.front()) >= copied;
    };
    bool listed = false;
    const QByteArray first = runOnce(programFile, scratch, kept, listed);
    ASSERT_TRUE(listed) << first.toStdString();
    const QStringList files = verdictFiles(dataFolder);
    ASSERT_EQ(files.size(), 1) << first.toStdString();
    EXPECT_GE(entriesOf(files.front()), copied);
    EXPECT_GE(listingChecks(first), copied) << "the checks are not traced: the next start proves nothing";
    EXPECT_FALSE(first.contains("did not end at TERM")) << first.toStdString();

    // The next start lists the same files from the kept verdicts.
    const QByteArray second = runOnce(programFile, scratch, [] { return true; }, listed);
    ASSERT_TRUE(listed) << second.toStdString();
    EXPECT_EQ(listingChecks(second), 0) << second.toStdString();
    EXPECT_FALSE(second.contains("did not end at TERM")) << second.toStdString();
}

} // namespace
