// The built program keeps the file checker's verdicts on the materials it
// lists in its per-user data folder (Cache/Verdicts), where the next start
// finds them.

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

#include <cstdint>

#include <signal.h>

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
    QProcess program;
    ASSERT_TRUE(programtest::startIsolated(program, programFile, scratch));

    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    const QString dataFolder = scratch.filePath("data");
    // The listing's end, then its verdicts on disk, one for each file's
    // listing at least (saved once the checker's readers are done, a load's
    // too).
    const auto kept = [&] {
        const QStringList files = verdictFiles(dataFolder);
        return files.size() == 1 && entriesOf(files.front()) >= copied;
    };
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
    ASSERT_GE(listedAt, 0) << output.toStdString();
    const QStringList files = verdictFiles(dataFolder);
    ASSERT_EQ(files.size(), 1) << output.toStdString();
    EXPECT_GE(entriesOf(files.front()), copied);

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    const bool ended = program.waitForFinished(120000);
    output += program.readAll();
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended) << output.toStdString();
}

} // namespace
