// The built program keeps the file checker's verdicts on the materials it
// lists in its per-user data folder (Cache/Verdicts), where the next start
// finds them: started again, it lists the same folder without asking the
// checker about any of its files. A kept admission may admit bytes that
// changed beneath the file's stamp and crash the library in the program's
// own listing: that ends one start at most, and the next lists the file as
// refused.

#include "ProgramGuiSupport.h"

#include <BuildPaths.h>

#include <Libraries/Materials/Files/MaterialVerdictStore.h>

#include <TestPatience.h>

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
#include <cstring>
#include <functional>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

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

// The lines of the program's trace that tell of a check of the listing of
// the file `path`.
int listingChecksOf(const QByteArray& output, const std::string& path)
{
    const QByteArray line = "] material file checked: listing " + QByteArray::fromStdString(path) + "\n";
    return output.count(line);
}

// Whether the file was last changed long enough ago for the program to keep
// its verdict on it (none is kept on a file changed less than two seconds
// before its check: file systems of whole seconds could hide a change within
// that).
bool hasSettled(const QString& file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - std::max(st.st_ctim.tv_sec, st.st_mtim.tv_sec) >= 3;
}

// One start of the program.
struct ProgramRun {
    QByteArray output;
    // Its listing ended.
    bool listed = false;
    // It ended before it was asked to (by TERM), and how.
    bool endedByItself = false;
    bool crashed = false;
    // Its exit code, or the signal that ended it.
    int exitCode = -1;
};

// Starts the program, waits for the end of its listing and for `kept` to
// hold, then ends it, unless it ended by itself before.
ProgramRun runOnce(const QString& programFile, const QTemporaryDir& scratch, const std::function<bool()>& kept)
{
    ProgramRun run;
    QProcess program;
    if (!programtest::startIsolated(program, programFile, scratch)) {
        run.output = "the program did not start";
        return run;
    }
    QElapsedTimer clock;
    clock.start();
    qint64 listedAt = -1;
    while (listedAt < 0 || !kept()) {
        run.output += program.readAll();
        if (listedAt < 0 && run.output.contains("] materials status 2"))
            listedAt = clock.elapsed();
        if (program.state() != QProcess::Running || clock.elapsed() > 300000 ||
            (listedAt >= 0 && clock.elapsed() - listedAt > lxtest::kPatienceMs))
            break;
        program.waitForReadyRead(50);
    }
    run.listed = listedAt >= 0;
    // Its process id only while it runs: one that ended answers 0, which
    // kill() takes for this process's own group.
    run.endedByItself = program.state() != QProcess::Running;
    if (!run.endedByItself)
        ::kill(pid_t(program.processId()), SIGTERM);
    const bool ended = run.endedByItself || program.waitForFinished(120000);
    run.output += program.readAll();
    if (!ended) {
        program.kill();
        program.waitForFinished();
        run.output += "\nthe program did not end at TERM";
    }
    run.crashed = program.exitStatus() == QProcess::CrashExit;
    run.exitCode = program.exitCode();
    return run;
}

// How the run ended, and its output.
std::string howItEnded(const ProgramRun& run)
{
    return (run.endedByItself ? std::string("ended by itself, ") : std::string("ended at TERM, ")) +
           (run.crashed ? "signal " : "exit code ") + std::to_string(run.exitCode) + "\n" + run.output.toStdString();
}

using Libraries::Materials::Files::FileIdentity;
using Libraries::Materials::Files::MaterialVerdictStore;

// The kept verdicts on the file `path`, from the store below `dataFolder`
// (none while there is no sound store).
std::vector<MaterialVerdictStore::Entry> keptVerdictsOn(const QString& dataFolder, const std::string& path)
{
    std::vector<MaterialVerdictStore::Entry> found;
    const QStringList files = verdictFiles(dataFolder);
    QFile store(files.size() == 1 ? files.front() : QString());
    std::vector<MaterialVerdictStore::Entry> entries;
    if (!store.open(QIODevice::ReadOnly) ||
        !MaterialVerdictStore::parse(store.readAll().toStdString(), MaterialVerdictStore::Limits(), entries))
        return found;
    for (MaterialVerdictStore::Entry& entry : entries)
        if (entry.path == path)
            found.push_back(std::move(entry));
    return found;
}

// Whether `folder` is on tmpfs, which stamps no new times for writes to a
// shared mapping's pages that are already dirty.
bool onTmpfs(const QString& folder)
{
    struct statfs fs {};
    return ::statfs(QFile::encodeName(folder).constData(), &fs) == 0 &&
           static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC;
}

// A file mapped shared and writable, each of its pages written once when
// mapped: on tmpfs, writes to a shared page that is already dirty get the
// file no new times, so bytes written through the mapping later change
// beneath an unchanged stamp.
class SharedMapping {
public:
    explicit SharedMapping(const QString& file)
    {
        m_fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size <= 0)
            return;
        void* bytes = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (bytes == MAP_FAILED)
            return;
        m_bytes = static_cast<char*>(bytes);
        m_size = std::size_t(st.st_size);
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        for (std::size_t at = 0; at < m_size; at += page) {
            volatile char* byte = m_bytes + at;
            *byte = *byte;
        }
    }
    ~SharedMapping()
    {
        if (m_bytes)
            ::munmap(m_bytes, m_size);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    bool mapped() const { return m_bytes != nullptr; }
    // The file's bytes become `bytes` (no longer than the file) and zeros.
    void write(const std::string& bytes)
    {
        std::memcpy(m_bytes, bytes.data(), bytes.size());
        std::memset(m_bytes + bytes.size(), 0, m_size - bytes.size());
    }

private:
    int m_fd = -1;
    char* m_bytes = nullptr;
    std::size_t m_size = 0;
};

// While it lives, the processes this one starts write no core file: the
// start that the test makes crash would leave one in its working folder,
// which may be in memory.
class NoCoreFiles {
public:
    NoCoreFiles()
    {
        if (::getrlimit(RLIMIT_CORE, &m_saved) != 0)
            return;
        rlimit none = m_saved;
        none.rlim_cur = 0;
        m_set = ::setrlimit(RLIMIT_CORE, &none) == 0;
    }
    ~NoCoreFiles()
    {
        if (m_set)
            ::setrlimit(RLIMIT_CORE, &m_saved);
    }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

private:
    rlimit m_saved{};
    bool m_set = false;
};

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
        for (const QString& name : QDir(scratch.filePath("materials")).entryList(QDir::Files))
            if (!hasSettled(scratch.filePath("materials/" + name)))
                return false;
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
    const ProgramRun firstRun = runOnce(programFile, scratch, kept);
    const QByteArray& first = firstRun.output;
    ASSERT_TRUE(firstRun.listed) << howItEnded(firstRun);
    const QStringList files = verdictFiles(dataFolder);
    ASSERT_EQ(files.size(), 1) << first.toStdString();
    EXPECT_GE(entriesOf(files.front()), copied);
    EXPECT_GE(listingChecks(first), copied) << "the checks are not traced: the next start proves nothing";
    EXPECT_FALSE(first.contains("did not end at TERM")) << first.toStdString();

    // The next start lists the same files from the kept verdicts.
    const ProgramRun secondRun = runOnce(programFile, scratch, [] { return true; });
    const QByteArray& second = secondRun.output;
    ASSERT_TRUE(secondRun.listed) << howItEnded(secondRun);
    EXPECT_EQ(listingChecks(second), 0) << second.toStdString();
    EXPECT_FALSE(second.contains("did not end at TERM")) << second.toStdString();
}

// A material file listed once, its admission kept; then its bytes replaced,
// under the same stamp, by those of a file whose listing crashes HDF5 (written
// through a shared mapping on tmpfs that stays mapped, or, where the kernel
// stamps such writes or there is no tmpfs, with the kept verdicts moved to the
// file's new stamp, as a rewrite beneath the file system would leave them).
// The next start that reads the bytes under the kept admission ends by
// itself; the start after it checks the file again and lists it as refused,
// and so do the starts after that.
TEST(ProgramKeptVerdicts, BytesChangedBeneathAKeptAdmissionEndOneStartAtMost)
{
    const QString programFile = QString::fromUtf8(lxbuild::unsanitizedProgramFile());
    if (programFile.isEmpty())
        GTEST_SKIP() << "no program to start in this build (none, or a sanitizer build)";
    const NoCoreFiles noCoreFiles;
    // The scratch folder on tmpfs: the temporary folder when it is one,
    // /dev/shm otherwise.
    const bool shm = !onTmpfs(QDir::tempPath()) && onTmpfs(QStringLiteral("/dev/shm")) &&
                     QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    const auto scratch = shm ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/ProgramKeptVerdicts-XXXXXX"))
                             : std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(scratch->isValid());
    ASSERT_TRUE(QDir().mkpath(scratch->filePath("materials")));
    const QDir samples(QFileInfo(programFile).dir().filePath("Samples/Materials"));
    const QStringList names = samples.entryList({"*.wvf"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(names.isEmpty()) << samples.path().toStdString();
    const QString file = scratch->filePath("materials/Material.wvf");
    ASSERT_TRUE(QFile::copy(samples.filePath(names.front()), file));
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    const std::string path = QFile::encodeName(file).toStdString();

    // A damaged global heap collection that the library's metadata cache
    // crashes on (signal 11) when the listing reads a node's type attribute.
    QFile damagedFile(QString::fromUtf8(lxbuild::sourceDir()) +
                      "/Tests/fuzz/library-faults/wvf/metadata-cache-protect-segv.wvf");
    ASSERT_TRUE(damagedFile.open(QIODevice::ReadOnly)) << damagedFile.fileName().toStdString();
    const std::string damaged = damagedFile.readAll().toStdString();
    ASSERT_FALSE(damaged.empty());
    ASSERT_LT(qint64(damaged.size()), QFileInfo(file).size());
    std::string replaced = damaged;
    replaced.resize(std::size_t(QFileInfo(file).size()), '\0');

    SharedMapping mapping(onTmpfs(scratch->filePath("materials")) ? file : QString());
    while (!hasSettled(file))
        QThread::msleep(50);

    const QString dataFolder = scratch->filePath("data");
    const auto verdict = [&](bool admitted) {
        return [&dataFolder, &path, admitted] {
            for (const MaterialVerdictStore::Entry& entry : keptVerdictsOn(dataFolder, path))
                if (entry.admitted == admitted)
                    return true;
            return false;
        };
    };
    const ProgramRun first = runOnce(programFile, *scratch, verdict(true));
    ASSERT_TRUE(first.listed && !first.endedByItself) << howItEnded(first);
    ASSERT_TRUE(verdict(true)()) << "no admission of the file was kept: " << first.output.toStdString();
    EXPECT_GE(listingChecksOf(first.output, path), 1) << first.output.toStdString();

    FileIdentity before;
    ASSERT_TRUE(Libraries::Materials::Files::identifyFile(path, before));
    if (mapping.mapped()) {
        mapping.write(replaced);
    } else {
        QFile inPlace(file);
        ASSERT_TRUE(inPlace.open(QIODevice::ReadWrite));
        ASSERT_EQ(inPlace.write(replaced.data(), qint64(replaced.size())), qint64(replaced.size()));
    }
    FileIdentity after;
    ASSERT_TRUE(Libraries::Materials::Files::identifyFile(path, after));
    ASSERT_EQ(after.size, before.size);
    ASSERT_EQ(after.inode, before.inode);
    {
        QFile reread(file);
        ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
        ASSERT_TRUE(reread.readAll().toStdString() == replaced) << "the new bytes are not in the file";
    }
    if (after != before) {
        // The writes were stamped: the kept verdicts on the file take its
        // new stamp.
        const QStringList stores = verdictFiles(dataFolder);
        ASSERT_EQ(stores.size(), 1);
        QFile store(stores.front());
        ASSERT_TRUE(store.open(QIODevice::ReadWrite));
        std::vector<MaterialVerdictStore::Entry> entries;
        ASSERT_TRUE(
            MaterialVerdictStore::parse(store.readAll().toStdString(), MaterialVerdictStore::Limits(), entries));
        for (MaterialVerdictStore::Entry& entry : entries)
            if (entry.path == path)
                entry.file = after;
        const std::string bytes = MaterialVerdictStore::serialize(entries);
        ASSERT_TRUE(store.resize(0) && store.seek(0));
        ASSERT_EQ(store.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        store.close();
        ASSERT_TRUE(verdict(true)());
        // The refusal to come is kept only for a file that has settled.
        while (!hasSettled(file))
            QThread::msleep(50);
    }
    const char* const replacement = after == before ? "the bytes changed beneath an unchanged stamp"
                                                    : "the kept verdicts were moved to the file's new stamp";
    RecordProperty("replacement", replacement);
    SCOPED_TRACE(replacement);

    const ProgramRun second = runOnce(programFile, *scratch, [] { return true; });
    const ProgramRun third = runOnce(programFile, *scratch, verdict(false));
    EXPECT_LE(int(second.endedByItself) + int(third.endedByItself), 1)
        << "second start: " << howItEnded(second) << "\nthird start: " << howItEnded(third);
    EXPECT_GE(int(second.endedByItself) + int(third.endedByItself), 1)
        << "the new bytes ended no start: they no longer crash the listing, and this test proves nothing\n"
        << howItEnded(second);
    ASSERT_TRUE(third.listed && !third.endedByItself) << howItEnded(third);
    // Checked again, and refused as a file that crashed the checker's reader.
    EXPECT_GE(listingChecksOf(third.output, path), 1) << howItEnded(third);
    const std::vector<MaterialVerdictStore::Entry> kept = keptVerdictsOn(dataFolder, path);
    ASSERT_FALSE(kept.empty());
    for (const MaterialVerdictStore::Entry& entry : kept) {
        EXPECT_FALSE(entry.admitted) << entry.reads;
        EXPECT_NE(entry.message.find(path), std::string::npos) << entry.message;
        EXPECT_NE(entry.message.find("stopped the file checker"), std::string::npos) << entry.message;
    }

    // The refusal holds at the next start, without the checker.
    const ProgramRun fourth = runOnce(programFile, *scratch, [] { return true; });
    EXPECT_TRUE(fourth.listed && !fourth.endedByItself) << howItEnded(fourth);
    EXPECT_EQ(listingChecksOf(fourth.output, path), 0) << howItEnded(fourth);
}

} // namespace
