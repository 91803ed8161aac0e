// The file checker's verdicts kept across runs: found only under their whole
// key, refusals for every read of the file, damaged store files read as
// empty, two writers at once, a save that waits past the lock, leftovers of
// killed saves, forgotten refusals, the bound, when a file has settled, the
// checker's identity, the marks of files read under kept admissions, and
// the locks of a process that forks.

#include <Libraries/Materials/Files/MaterialVerdictStore.h>

#include "TestPatience.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Libraries::Materials::Files::MaterialVerdictStore;

const char* const kChecker = "1.5.1.0 4096:00112233445566778899 2048MB";

MaterialVerdictStore::Entry entry(const std::string& path, const std::string& reads, bool admitted,
                                  long long storedNs = 0)
{
    MaterialVerdictStore::Entry e;
    e.path = path;
    e.reads = reads;
    e.file.size = 94302;
    e.file.modifiedNs = 1700000000123456789LL;
    e.file.inode = 4242;
    e.file.changedNs = 1700000000987654321LL;
    e.checker = kChecker;
    e.admitted = admitted;
    if (!admitted)
        e.message = "The material file " + path + " stopped the file checker; it is not opened.";
    e.storedNs = storedNs;
    return e;
}

// A verdict as a word: "admitted", "refused" or "absent".
std::string verdictOf(MaterialVerdictStore& store, const MaterialVerdictStore::Entry& key)
{
    const auto found = store.find(key.path, key.reads, key.file, key.checker);
    return !found ? "absent" : found->admitted ? "admitted" : "refused";
}

class VerdictStore : public ::testing::Test {
protected:
    std::string storePath() const { return m_dir.file("cache/material-verdicts"); }
    // Whether a store file holding `entries` was saved, as by an earlier run.
    bool saved(const std::vector<MaterialVerdictStore::Entry>& entries) const
    {
        MaterialVerdictStore store(storePath());
        for (const auto& e : entries)
            store.put(e);
        return store.save();
    }

    lxtest::TempDir m_dir;
};

// The key is the whole of what identifies the bytes and the checker: a look-up
// that differs in any one part finds nothing, in the process that stored the
// verdict and in a later one.
TEST_F(VerdictStore, AVerdictIsFoundOnlyUnderItsWholeKey)
{
    const MaterialVerdictStore::Entry kept = entry("/materials/a.wvf", "listing", true);
    {
        MaterialVerdictStore store(storePath());
        store.put(kept);
        EXPECT_EQ(verdictOf(store, kept), "admitted");
        ASSERT_TRUE(store.save());
    }
    struct Change {
        const char* name;
        std::function<void(MaterialVerdictStore::Entry&)> apply;
    };
    const Change changes[] = {
        {"another path", [](auto& e) { e.path = "/materials/b.wvf"; }},
        {"other reads", [](auto& e) { e.reads = "load -1 gauss 0\n"; }},
        {"another size", [](auto& e) { ++e.file.size; }},
        {"another modification time", [](auto& e) { ++e.file.modifiedNs; }},
        {"another inode", [](auto& e) { ++e.file.inode; }},
        {"another change time", [](auto& e) { ++e.file.changedNs; }},
        {"another checker", [](auto& e) { e.checker = "1.5.1.0 4096:00112233445566778898 2048MB"; }},
    };
    MaterialVerdictStore later(storePath());
    EXPECT_EQ(verdictOf(later, kept), "admitted") << "not kept across runs";
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        MaterialVerdictStore::Entry asked = kept;
        change.apply(asked);
        EXPECT_EQ(verdictOf(later, asked), "absent");
    }
}

// A file whose reader crashed on a load is refused for its listing too, as
// the gate refuses it within a run; admissions count for their own reads.
TEST_F(VerdictStore, ARefusalOfAnyReadsRefusesTheFile)
{
    MaterialVerdictStore store(storePath());
    const MaterialVerdictStore::Entry listing = entry("/m/a.wvf", "listing", true);
    const MaterialVerdictStore::Entry load = entry("/m/a.wvf", "load -1 gauss 0\n", false);
    const MaterialVerdictStore::Entry otherLoad = entry("/m/a.wvf", "load 1 plain 0\n", true);
    store.put(listing);
    EXPECT_EQ(verdictOf(store, listing), "admitted");
    EXPECT_EQ(verdictOf(store, otherLoad), "absent");
    store.put(load);
    ASSERT_TRUE(store.save());
    MaterialVerdictStore later(storePath());
    for (const auto& asked : {listing, load, otherLoad}) {
        const auto found = later.find(asked.path, asked.reads, asked.file, asked.checker);
        ASSERT_TRUE(found) << asked.reads;
        EXPECT_FALSE(found->admitted) << asked.reads;
        EXPECT_EQ(found->message, load.message);
    }
}

// Damaged, cut, foreign and oversized store files count as empty: nothing in
// them is found, least of all an admission, and the next save writes a sound
// store again.
TEST_F(VerdictStore, DamagedStoreFilesCountAsEmpty)
{
    const MaterialVerdictStore::Entry refused = entry("/m/damaged.wvf", "listing", false, 100);
    const MaterialVerdictStore::Entry admitted = entry("/m/good.wvf", "listing", true, 200);
    const std::string sound = MaterialVerdictStore::serialize({refused, admitted});
    // Where the refusal's outcome byte is: after its three texts and five numbers.
    const std::size_t outcomeAt = 24 + 12 + refused.path.size() + refused.reads.size() + refused.checker.size() + 40;
    ASSERT_EQ(sound[outcomeAt], 2) << "the layout the damages below assume";
    struct Damage {
        const char* name;
        std::function<std::string(std::string)> apply;
    };
    const Damage damages[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"header only", [](std::string s) { return s.substr(0, 24); }},
        {"cut in the middle", [](std::string s) { return s.substr(0, s.size() / 2); }},
        {"one byte short", [](std::string s) { return s.substr(0, s.size() - 1); }},
        {"one byte more", [](std::string s) { return s + '\0'; }},
        {"foreign", [](std::string s) { return "\x89HDF\r\n\x1a\n" + s.substr(8); }},
        {"another format", [](std::string s) { s[8] = 2; return s; }},
        {"one entry more counted", [](std::string s) { s[12] = 3; return s; }},
        {"a huge count", [](std::string s) { s[15] = '\x7f'; return s; }},
        // Without the checksum these two would read (the second as an
        // entry of another path).
        {"checksum changed", [](std::string s) { s[16] ^= 1; return s; }},
        {"a path byte changed", [](std::string s) { s[28] ^= 0x20; return s; }},
        {"refusal turned into an admission", [outcomeAt](std::string s) { s[outcomeAt] = 1; return s; }},
        {"an unknown outcome", [outcomeAt](std::string s) { s[outcomeAt] = 7; return s; }},
        {"a text longer than the file", [](std::string s) { s[26] = '\x7f'; return s; }},
        {"twice as long", [](std::string s) { return s + s; }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const std::string bytes = damage.apply(sound);
        std::vector<MaterialVerdictStore::Entry> read;
        EXPECT_FALSE(MaterialVerdictStore::parse(bytes, MaterialVerdictStore::Limits(), read));
        EXPECT_TRUE(read.empty());
        boost::filesystem::create_directories(m_dir.file("cache"));
        ASSERT_TRUE(lxtest::writeFileBytes(storePath(), bytes));
        MaterialVerdictStore store(storePath());
        EXPECT_EQ(verdictOf(store, refused), "absent");
        EXPECT_EQ(verdictOf(store, admitted), "absent");
        EXPECT_EQ(store.size(), 0u);
    }
    // The sound bytes themselves are read (else the table proves nothing).
    std::vector<MaterialVerdictStore::Entry> read;
    ASSERT_TRUE(MaterialVerdictStore::parse(sound, MaterialVerdictStore::Limits(), read));
    EXPECT_EQ(read.size(), 2u);

    // Larger than the bound: empty, whatever it holds.
    MaterialVerdictStore::Limits small;
    small.bytes = sound.size() - 1;
    EXPECT_FALSE(MaterialVerdictStore::parse(sound, small, read));
    ASSERT_TRUE(lxtest::writeFileBytes(storePath(), sound));
    {
        MaterialVerdictStore store(storePath(), small);
        EXPECT_EQ(verdictOf(store, admitted), "absent");
    }
    // Not a file at all.
    boost::filesystem::remove(storePath());
    boost::filesystem::create_directories(storePath());
    {
        MaterialVerdictStore store(storePath());
        EXPECT_EQ(verdictOf(store, admitted), "absent");
    }
    boost::filesystem::remove(storePath());

    // A damaged store is replaced by a sound one at the next save.
    ASSERT_TRUE(lxtest::writeFileBytes(storePath(), sound.substr(0, sound.size() - 3)));
    {
        MaterialVerdictStore store(storePath());
        store.put(admitted);
        ASSERT_TRUE(store.save());
    }
    ASSERT_TRUE(MaterialVerdictStore::parse(lxtest::readFileBytes(storePath()), MaterialVerdictStore::Limits(), read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].path, admitted.path);
}

// Two instances of the program that save at the same time: each merges the
// file as the other left it, so every verdict of both is there afterwards
// and the file stays sound. (Without the lock the later rename would drop
// what the other wrote in between.)
TEST_F(VerdictStore, TwoWritersAtOnceKeepASoundStoreWithEveryVerdict)
{
    constexpr int kWriters = 3;
    constexpr int kEach = 60;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([this, w] {
            // An instance of its own: its own look-ups, lock and temporary files.
            MaterialVerdictStore store(storePath());
            for (int i = 0; i < kEach; ++i) {
                store.put(entry("/m/" + std::to_string(w) + "-" + std::to_string(i) + ".wvf", "listing", i % 3 != 0));
                EXPECT_TRUE(store.save());
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    std::vector<MaterialVerdictStore::Entry> read;
    ASSERT_TRUE(MaterialVerdictStore::parse(lxtest::readFileBytes(storePath()), MaterialVerdictStore::Limits(), read));
    std::set<std::string> paths;
    for (const auto& e : read)
        paths.insert(e.path);
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kWriters * kEach));
    // No temporary file is left behind.
    std::size_t files = 0;
    for (const auto& item : boost::filesystem::directory_iterator(m_dir.file("cache")))
        files += item.path().filename().string().rfind("material-verdicts.", 0) == 0 &&
                         item.path().filename() != "material-verdicts.lock"
                     ? 1
                     : 0;
    EXPECT_EQ(files, 0u);
}

// A save that cannot take the lock (another instance holds it past the
// save's patience) keeps its verdicts: the next save writes them.
TEST_F(VerdictStore, ASaveThatCannotTakeTheLockKeepsItsVerdictsForTheNext)
{
    MaterialVerdictStore::Limits limits;
    limits.lockPatienceMs = 20;
    boost::filesystem::create_directories(m_dir.file("cache"));
    const MaterialVerdictStore::Entry first = entry("/m/first.wvf", "listing", true);
    const MaterialVerdictStore::Entry second = entry("/m/second.wvf", "listing", false);
    MaterialVerdictStore store(storePath(), limits);
    {
        // Another instance's save in progress.
        const int other = ::open((storePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        store.put(first);
        EXPECT_FALSE(store.save());
        ::close(other);
    }
    store.put(second);
    EXPECT_TRUE(store.save());
    MaterialVerdictStore later(storePath());
    EXPECT_EQ(verdictOf(later, first), "admitted") << "the verdict of the save that waited in vain was lost";
    EXPECT_EQ(verdictOf(later, second), "refused");
}

// Temporaries that saves killed before their rename left behind (of this
// version and of the earlier one, which named them "<store>.XXXXXX") are
// removed by the next save; the lock file and other files stay.
TEST_F(VerdictStore, TheLeftoversOfKilledSavesAreRemoved)
{
    const std::string folder = m_dir.file("cache");
    boost::filesystem::create_directories(folder);
    const std::vector<std::string> leftovers = {folder + "/material-verdicts.a1B2c3",
                                                folder + "/.material-verdicts.k3x9q0zz.tmp"};
    const std::vector<std::string> others = {folder + "/material-verdicts.lock", folder + "/material-verdicts.notes",
                                             folder + "/other.a1B2c3"};
    for (const std::string& file : leftovers)
        ASSERT_TRUE(lxtest::writeFileBytes(file, "half a store"));
    for (const std::string& file : others)
        ASSERT_TRUE(lxtest::writeFileBytes(file, "kept"));
    MaterialVerdictStore store(storePath());
    store.put(entry("/m/a.wvf", "listing", true));
    ASSERT_TRUE(store.save());
    for (const std::string& file : leftovers)
        EXPECT_FALSE(boost::filesystem::exists(file)) << file;
    for (const std::string& file : others)
        EXPECT_TRUE(boost::filesystem::exists(file)) << file;
}

// Refusals forgotten in a folder go from the file too (but those of other
// folders, whose names merely begin alike, and admissions stay); a refusal
// given after they were forgotten is kept.
TEST_F(VerdictStore, ForgottenRefusalsGoFromTheFile)
{
    const MaterialVerdictStore::Entry inFolder = entry("/m/a/damaged.wvf", "listing", false);
    const MaterialVerdictStore::Entry inSubfolder = entry("/m/a/b/damaged.wvf", "listing", false);
    const MaterialVerdictStore::Entry alike = entry("/m/ab/damaged.wvf", "listing", false);
    const MaterialVerdictStore::Entry admitted = entry("/m/a/good.wvf", "listing", true);
    ASSERT_TRUE(saved({inFolder, inSubfolder, alike, admitted}));
    {
        MaterialVerdictStore store(storePath());
        store.forgetRefusalsIn("/m/a/");
        EXPECT_EQ(verdictOf(store, inFolder), "absent");
        ASSERT_TRUE(store.save());
    }
    MaterialVerdictStore later(storePath());
    EXPECT_EQ(verdictOf(later, inFolder), "absent");
    EXPECT_EQ(verdictOf(later, inSubfolder), "absent");
    EXPECT_EQ(verdictOf(later, alike), "refused");
    EXPECT_EQ(verdictOf(later, admitted), "admitted");
    later.put(inFolder);
    ASSERT_TRUE(later.save());
    MaterialVerdictStore last(storePath());
    EXPECT_EQ(verdictOf(last, inFolder), "refused");
}

// A verdict is kept only for a file whose times lie two seconds or more
// before its check began: file systems of whole seconds (FAT: two) leave a
// file rewritten within that with the times it had.
TEST_F(VerdictStore, AFileHasSettledTwoSecondsAfterItsLastChange)
{
    using Libraries::Materials::Files::FileIdentity;
    using Libraries::Materials::Files::settledAt;
    constexpr long long kSecond = 1000000000LL;
    // Stamped in whole seconds, as such a file system stamps them.
    const long long stamped = 1700000000LL * kSecond;
    struct Case {
        const char* name;
        long long modifiedNs, changedNs, checkNs;
        bool settled;
    };
    const Case cases[] = {
        {"checked in the same second", stamped, stamped, stamped + kSecond / 2, false},
        {"checked a second and a half later", stamped, stamped, stamped + 3 * kSecond / 2, false},
        {"checked just under two seconds later", stamped, stamped, stamped + 2 * kSecond - 1, false},
        {"checked two and a half seconds later", stamped, stamped, stamped + 5 * kSecond / 2, true},
        {"modified in the future", stamped + 3600 * kSecond, stamped, stamped + 5 * kSecond / 2, false},
        {"modified long ago, changed just now", stamped - 3600 * kSecond, stamped, stamped + kSecond, false},
        {"changed after the check began", stamped - 3600 * kSecond, stamped + kSecond, stamped, false},
    };
    for (const Case& c : cases) {
        FileIdentity file;
        file.size = 1000;
        file.modifiedNs = c.modifiedNs;
        file.changedNs = c.changedNs;
        EXPECT_EQ(settledAt(file, c.checkNs), c.settled) << c.name;
    }
}

// Past its bound the store drops its oldest verdicts first, by count and by
// bytes.
TEST_F(VerdictStore, TheOldestVerdictsGoFirstPastTheBound)
{
    MaterialVerdictStore::Limits limits;
    limits.entries = 10;
    {
        MaterialVerdictStore store(storePath(), limits);
        // Stored out of order: the times decide, not the order of the calls.
        for (int i : {3, 14, 0, 7, 12, 1, 9, 5, 13, 2, 11, 6, 10, 4, 8})
            store.put(entry("/m/" + std::to_string(i) + ".wvf", "listing", true, 1000 + i));
        ASSERT_TRUE(store.save());
    }
    MaterialVerdictStore later(storePath(), limits);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(verdictOf(later, entry("/m/" + std::to_string(i) + ".wvf", "listing", true)),
                  i >= 5 ? "admitted" : "absent")
            << i;

    const std::string bytesPath = m_dir.file("cache/by-bytes");
    MaterialVerdictStore::Limits bytes;
    bytes.bytes = MaterialVerdictStore::serialize({entry("/m/a.wvf", "listing", true)}).size() * 3;
    {
        MaterialVerdictStore store(bytesPath, bytes);
        for (int i = 0; i < 6; ++i)
            store.put(entry("/m/" + std::string(1, static_cast<char>('a' + i)) + ".wvf", "listing", true, 1000 + i));
        ASSERT_TRUE(store.save());
    }
    std::vector<MaterialVerdictStore::Entry> read;
    ASSERT_TRUE(MaterialVerdictStore::parse(lxtest::readFileBytes(bytesPath), bytes, read));
    EXPECT_LE(lxtest::readFileBytes(bytesPath).size(), bytes.bytes);
    ASSERT_FALSE(read.empty());
    std::set<std::string> paths;
    for (const auto& e : read)
        paths.insert(e.path);
    EXPECT_TRUE(paths.count("/m/f.wvf")) << "the newest went";
    EXPECT_FALSE(paths.count("/m/a.wvf")) << "the oldest stayed";
}

// The checker's identity changes with its bytes (also at the same size) and
// its memory limit, not with its path.
TEST_F(VerdictStore, TheCheckerIdentityFollowsTheExecutablesBytes)
{
    using Libraries::Materials::Files::checkerIdentity;
    const std::string a = m_dir.file("checker-a");
    const std::string b = m_dir.file("checker-b");
    const std::string bytes(100000, 'x');
    ASSERT_TRUE(lxtest::writeFileBytes(a, bytes));
    ASSERT_TRUE(lxtest::writeFileBytes(b, bytes));
    const std::string first = checkerIdentity(a, 2048);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(checkerIdentity(b, 2048), first);
    EXPECT_NE(checkerIdentity(a, 1024), first);
    std::string changed = bytes;
    changed[77777] = 'y';
    ASSERT_TRUE(lxtest::writeFileBytes(a, changed));
    EXPECT_NE(checkerIdentity(a, 2048), first) << "a rebuilt checker kept the old identity";
    EXPECT_EQ(checkerIdentity(m_dir.file("no-such-checker"), 2048), "");
}

// The identity of the files this process maps: the same while they stay,
// and it names as many files as the maps do.
TEST_F(VerdictStore, TheMappedFilesIdentityCountsTheMappedFiles)
{
    using Libraries::Materials::Files::mappedFilesIdentity;
    const std::string identity = mappedFilesIdentity();
    ASSERT_FALSE(identity.empty());
    EXPECT_EQ(mappedFilesIdentity(), identity);
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find('/') != std::string::npos)
            files.insert(line.substr(line.find('/')));
    EXPECT_EQ(identity.substr(0, identity.find(':')), std::to_string(files.size()));
}

// The mark files beside the store (those of runs that left them).
std::vector<std::string> markFiles(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& item : boost::filesystem::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name.rfind("material-verdicts-reading.", 0) == 0 || name.rfind("material-verdicts-marking.", 0) == 0)
            found.push_back(name);
    }
    return found;
}

// A run reads files under kept admissions only once they are marked on
// disk. A run that ends without withdrawing its marks (a crash: their lock
// is free) leaves them, and the next run takes no kept admission of a marked
// file, the bytes of which may have ended that run; the admissions of the
// other files and every refusal stay. A run that withdrew its marks, or one
// still alive, leaves every admission to the next.
TEST_F(VerdictStore, AdmissionsOfFilesMarkedByARunThatEndedUncleanlyAreNotTaken)
{
    const MaterialVerdictStore::Entry read = entry("/m/read.wvf", "listing", true);
    const MaterialVerdictStore::Entry unread = entry("/m/unread.wvf", "listing", true);
    const MaterialVerdictStore::Entry refused = entry("/m/refused.wvf", "listing", false);
    ASSERT_TRUE(saved({read, unread, refused}));
    {
        // A run that ends cleanly.
        MaterialVerdictStore store(storePath());
        EXPECT_EQ(verdictOf(store, read), "admitted");
        EXPECT_TRUE(store.markReading(read.path));
        EXPECT_EQ(markFiles(m_dir.file("cache")).size(), 1u);
        store.withdrawMarks();
        EXPECT_TRUE(markFiles(m_dir.file("cache")).empty());
        EXPECT_FALSE(store.markReading(unread.path)) << "a mark after the end";
    }
    {
        // A run that ends while it reads.
        MaterialVerdictStore store(storePath());
        EXPECT_EQ(verdictOf(store, read), "admitted") << "a clean end left the admission";
        ASSERT_TRUE(store.markReading(read.path));
        ASSERT_TRUE(store.markReading(read.path));
        {
            // Another instance that starts meanwhile: the marks are a live run's.
            MaterialVerdictStore other(storePath());
            EXPECT_EQ(verdictOf(other, read), "admitted");
        }
        store.abandonMarksForTesting();
    }
    {
        MaterialVerdictStore next(storePath());
        EXPECT_EQ(verdictOf(next, read), "absent") << "the admission of a file that may have ended a run was taken";
        EXPECT_EQ(verdictOf(next, unread), "admitted");
        EXPECT_EQ(verdictOf(next, refused), "refused");
    }
    // Gone from the store's file with the marks: the file's new verdict is
    // the one kept.
    EXPECT_TRUE(markFiles(m_dir.file("cache")).empty());
    std::vector<MaterialVerdictStore::Entry> onDisk;
    ASSERT_TRUE(MaterialVerdictStore::parse(lxtest::readFileBytes(storePath()), MaterialVerdictStore::Limits(), onDisk));
    EXPECT_EQ(onDisk.size(), 2u);
    {
        MaterialVerdictStore later(storePath());
        EXPECT_EQ(verdictOf(later, read), "absent");
        later.put(entry(read.path, read.reads, false));
        ASSERT_TRUE(later.save());
    }
    MaterialVerdictStore last(storePath());
    EXPECT_EQ(verdictOf(last, read), "refused");
}

// Marks that cannot be read (another format, larger than the bound) leave
// it unknown which files were read: no admission is taken. A record cut
// short at the end (the process ended within its write) marks nothing.
TEST_F(VerdictStore, MarksThatCannotBeReadLeaveNoAdmissionTaken)
{
    const MaterialVerdictStore::Entry first = entry("/m/first.wvf", "listing", true);
    const MaterialVerdictStore::Entry second = entry("/m/second.wvf", "listing", true);
    const MaterialVerdictStore::Entry refused = entry("/m/refused.wvf", "listing", false);
    const std::string marks = MaterialVerdictStore::serializeMarks({first.path});
    struct Case {
        const char* name;
        std::string bytes;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"marks", marks, "absent", "admitted"},
        {"an empty file", "", "admitted", "admitted"},
        {"a last record cut short", marks + std::string("\x20\0\0\0/m/sec", 10), "absent", "admitted"},
        {"another format", "LXVERDS\n" + marks.substr(8), "absent", "absent"},
        {"marks past the bound", marks + std::string(std::size_t(25) << 20, 'x'), "absent", "absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove_all(m_dir.file("cache"));
        ASSERT_TRUE(saved({first, second, refused}));
        ASSERT_TRUE(lxtest::writeFileBytes(storePath() + "-reading.4242.a1b2c3", c.bytes));
        MaterialVerdictStore next(storePath());
        EXPECT_EQ(verdictOf(next, first), c.first);
        EXPECT_EQ(verdictOf(next, second), c.second);
        EXPECT_EQ(verdictOf(next, refused), "refused");
    }
    // What parseMarks reads of them.
    std::vector<std::string> paths;
    EXPECT_TRUE(MaterialVerdictStore::parseMarks(
        MaterialVerdictStore::serializeMarks({"/a.wvf", "/b c.wvf"}) + std::string("\x05\0\0\0/c", 6),
        MaterialVerdictStore::Limits(), paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.wvf", "/b c.wvf"}));
    EXPECT_FALSE(MaterialVerdictStore::parseMarks(MaterialVerdictStore::serializeMarks({""}),
                                                  MaterialVerdictStore::Limits(), paths));
    EXPECT_TRUE(paths.empty());
}

// A limit on the size of the files this process writes, while it lives (a
// disk that fills up): a write that crosses it writes up to it, the next one
// fails. SIGXFSZ, which would end the process at that write, is ignored
// meanwhile; both are restored after.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        m_ignored = ::sigaction(SIGXFSZ, &ignore, &m_action) == 0;
        if (!m_ignored || ::getrlimit(RLIMIT_FSIZE, &m_limit) != 0)
            return;
        rlimit limit = m_limit;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
        if (m_ignored)
            ::sigaction(SIGXFSZ, &m_action, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    struct sigaction m_action {};
    rlimit m_limit{};
    bool m_ignored = false;
    bool m_set = false;
};

// A mark that the disk cut short (at any byte of its record) hides none
// written after it: a run that ended uncleanly leaves marks in which the next
// run finds every file marked, and takes none of their kept admissions.
// (Were the part written left in the file, the reader would take the next
// record's bytes for the cut one's path, and so miss the next mark.)
TEST_F(VerdictStore, AMarkCutShortHidesNoLaterMark)
{
    std::vector<MaterialVerdictStore::Entry> files;
    for (int i = 0; i < 5; ++i)
        files.push_back(entry("/m/" + std::to_string(i) + ".wvf", "listing", true));
    const std::size_t record = 4 + files[1].path.size();
    for (std::size_t cut = 1; cut < record; ++cut) {
        SCOPED_TRACE("the disk full after " + std::to_string(cut) + " bytes of a mark");
        boost::filesystem::remove_all(m_dir.file("cache"));
        ASSERT_TRUE(saved(files));
        std::vector<int> marked(files.size(), 0);
        {
            MaterialVerdictStore store(storePath());
            store.load();
            marked[0] = store.markReading(files[0].path);
            const std::vector<std::string> names = markFiles(m_dir.file("cache"));
            ASSERT_EQ(names.size(), 1u);
            const auto length = boost::filesystem::file_size(m_dir.file("cache/" + names[0]));
            {
                const FileSizeLimit full(static_cast<rlim_t>(length + cut));
                ASSERT_TRUE(full.set());
                marked[1] = store.markReading(files[1].path);
            }
            // Room again.
            for (std::size_t i = 2; i < files.size(); ++i)
                marked[i] = store.markReading(files[i].path);
            store.abandonMarksForTesting();
        }
        EXPECT_FALSE(marked[1]) << "a mark cut short counted as written";
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i != 1) {
                EXPECT_TRUE(marked[i]) << files[i].path << " was not marked with room on the disk";
            }
        }
        MaterialVerdictStore next(storePath());
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (marked[i]) {
                EXPECT_EQ(verdictOf(next, files[i]), "absent")
                    << "the admission of " << files[i].path << ", marked before it was read, was taken";
            }
        }
    }
}

// Sets the times of `path` (itself, not what a link names) `seconds` back.
bool setBack(const std::string& path, long long seconds)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= static_cast<time_t>(seconds);
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// A user the files of which are another's than this process's.
constexpr uid_t kOtherUser = 65534;

// Things beside the store named like mark files that are no marks of this
// user's (a folder, a link to marks, a pipe, a socket, another user's file)
// are left alone: every kept admission is taken still, and they stay where
// they are. The same for things named like mark files being made. This
// user's marks, and its mark file left half made, are read and removed.
TEST_F(VerdictStore, ThingsNamedLikeMarkFilesThatAreNoMarksAreLeftAlone)
{
    const MaterialVerdictStore::Entry first = entry("/m/first.wvf", "listing", true);
    const MaterialVerdictStore::Entry second = entry("/m/second.wvf", "listing", true);
    const std::string marks = MaterialVerdictStore::serializeMarks({first.path});
    const std::string reading = storePath() + "-reading.4242.a1b2c3";
    const std::string marking = storePath() + "-marking.a1b2c3";
    const std::string elsewhere = m_dir.file("cache/elsewhere.marks");
    const auto makeFile = [&marks](const std::string& at) { return lxtest::writeFileBytes(at, marks); };
    const auto makeFolder = [](const std::string& at) { return boost::filesystem::create_directory(at); };
    const auto makeLink = [&](const std::string& at) {
        return makeFile(elsewhere) && ::symlink(elsewhere.c_str(), at.c_str()) == 0;
    };
    const auto makePipe = [](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; };
    const auto makeSocket = [](const std::string& at) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (at.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, at.c_str(), at.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    };
    // Only a process of the super user can give a file away.
    const auto makeOthersFile = [&makeFile](const std::string& at) {
        return ::geteuid() == 0 && makeFile(at) && ::chown(at.c_str(), kOtherUser, kOtherUser) == 0;
    };
    // Made, then left long enough ago that no process is still making it.
    const auto madeLongAgo = [](std::function<bool(const std::string&)> make) {
        return [make](const std::string& at) { return make(at) && setBack(at, 3600); };
    };
    struct Case {
        const char* name;
        std::string at;
        std::function<bool(const std::string&)> make;
        // Some things cannot be made everywhere: the case is left out then.
        bool optional;
        const char* first;
        bool stays;
    };
    const Case cases[] = {
        {"this user's marks", reading, makeFile, false, "absent", false},
        {"a folder", reading, makeFolder, false, "admitted", true},
        {"a link to marks", reading, makeLink, false, "admitted", true},
        {"a pipe", reading, makePipe, false, "admitted", true},
        {"a socket", reading, makeSocket, true, "admitted", true},
        {"another user's marks", reading, makeOthersFile, true, "admitted", true},
        {"this user's mark file left half made", marking, madeLongAgo(makeFile), false, "admitted", false},
        {"a folder being made", marking, madeLongAgo(makeFolder), false, "admitted", true},
        {"a link being made", marking, madeLongAgo(makeLink), false, "admitted", true},
        {"a pipe being made", marking, madeLongAgo(makePipe), false, "admitted", true},
        {"another user's mark file being made", marking, madeLongAgo(makeOthersFile), true, "admitted", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove_all(m_dir.file("cache"));
        ASSERT_TRUE(saved({first, second}));
        if (!c.make(c.at)) {
            ASSERT_TRUE(c.optional) << "could not be made: " << std::strerror(errno);
            std::cout << "Not checked here (it cannot be made): " << c.name << std::endl;
            continue;
        }
        struct stat made {};
        ASSERT_EQ(::lstat(c.at.c_str(), &made), 0);
        {
            MaterialVerdictStore next(storePath());
            EXPECT_EQ(verdictOf(next, first), c.first);
            EXPECT_EQ(verdictOf(next, second), "admitted");
        }
        struct stat after {};
        const bool stayed = ::lstat(c.at.c_str(), &after) == 0;
        EXPECT_EQ(stayed, c.stays) << (c.stays ? "removed" : "left behind");
        if (stayed && c.stays) {
            EXPECT_EQ(after.st_ino, made.st_ino);
            EXPECT_EQ(after.st_mode & S_IFMT, made.st_mode & S_IFMT);
        }
        if (boost::filesystem::exists(boost::filesystem::symlink_status(elsewhere))) {
            EXPECT_EQ(lxtest::readFileBytes(elsewhere), marks) << "what a link named was touched";
        }
    }
}

// The descriptors of the process `pid` that are open on the file at `path`.
std::vector<int> descriptorsOfOn(pid_t pid, const std::string& path)
{
    std::vector<int> found;
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return found;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return found;
    while (const dirent* item = ::readdir(dir)) {
        struct stat open {};
        if (item->d_name[0] != '.' && ::stat((folder + "/" + item->d_name).c_str(), &open) == 0 &&
            open.st_dev == file.st_dev && open.st_ino == file.st_ino)
            found.push_back(std::atoi(item->d_name));
    }
    ::closedir(dir);
    return found;
}

// A child forked from this process (without exec) by `forkWith`: it
// answers what `program` says ("started" without one, in calls a forked
// child may make), then lives on until the test lets it end.
class LivingChild {
public:
    explicit LivingChild(pid_t (*forkWith)() = ::fork, const std::function<std::string()>& program = {})
    {
        int answers[2];
        int ends[2];
        if (::pipe(answers) != 0)
            return;
        if (::pipe(ends) != 0) {
            ::close(answers[0]);
            ::close(answers[1]);
            return;
        }
        std::fflush(nullptr);
        m_pid = forkWith();
        if (m_pid == 0) {
            ::close(answers[0]);
            ::close(ends[1]);
            if (program) {
                const std::string said = program() + "\n";
                (void)!::write(answers[1], said.data(), said.size());
            } else {
                static const char started[] = "started\n";
                (void)!::write(answers[1], started, sizeof started - 1);
            }
            char end = 0;
            while (::read(ends[0], &end, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(answers[1]);
        ::close(ends[0]);
        m_answers = answers[0];
        m_end = ends[1];
    }
    ~LivingChild()
    {
        ::close(m_end);
        ::close(m_answers);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    LivingChild(const LivingChild&) = delete;
    LivingChild& operator=(const LivingChild&) = delete;

    pid_t pid() const { return m_pid; }
    // Its answer, once it gave it ("?" when it gave none within the tests'
    // patience).
    std::string answer()
    {
        std::string said;
        pollfd readable{m_answers, POLLIN, 0};
        char c = 0;
        while (::poll(&readable, 1, lxtest::kPatienceMs) == 1 && ::read(m_answers, &c, 1) == 1) {
            if (c == '\n')
                return said;
            said += c;
        }
        return "?";
    }

private:
    pid_t m_pid = -1;
    int m_answers = -1;
    int m_end = -1;
};

// A child forked (without exec) while a save of its parent's holds the
// store's lock holds none of it: once that save is done the lock is free
// at once for any other (the parent's next save, another instance's), while
// the child lives on. A child forked by fork() closed its copy of the lock's
// descriptor at the fork; one forked without the fork's handlers (_Fork())
// keeps it, and the save unlocks before it closes its own. (Were the save
// merely to close its descriptor, the lock would last as long as the
// child's copy.)
TEST_F(VerdictStore, AChildForkedDuringASaveHoldsNoneOfItsLock)
{
    struct Case {
        const char* name;
        pid_t (*forkWith)();
        // Whether the fork's handlers run (and close the child's copy).
        bool handlers;
    };
    std::vector<Case> cases = {{"fork()", ::fork, true}};
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    cases.push_back({"_Fork(), which runs no fork handlers", ::_Fork, false});
#else
    std::cout << "Not checked here (no _Fork()): a child forked without the fork's handlers" << std::endl;
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::filesystem::remove_all(m_dir.file("cache"));
        const std::string lockFile = storePath() + ".lock";
        MaterialVerdictStore store(storePath());
        store.put(entry("/m/a.wvf", "listing", true));
        struct Hold {
            std::mutex mutex;
            std::condition_variable changed;
            bool inside = false;
            bool goOn = false;
        } hold;
        std::mutex& mutex = hold.mutex;
        std::condition_variable& changed = hold.changed;
        bool& inside = hold.inside;
        bool& goOn = hold.goOn;
        store.holdSavesForTesting(
            [](void* context) {
                Hold& h = *static_cast<Hold*>(context);
                std::unique_lock<std::mutex> lock(h.mutex);
                h.inside = true;
                h.changed.notify_all();
                h.changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] { return h.goOn; });
            },
            &hold);
        bool saved = false;
        std::thread saving([&] { saved = store.save(); });
        const auto letGo = [&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                goOn = true;
            }
            changed.notify_all();
            if (saving.joinable())
                saving.join();
        };
        const struct LetGoAtTheEnd {
            std::function<void()> letGo;
            ~LetGoAtTheEnd() { letGo(); }
        } atTheEnd{letGo};
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(
                changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] { return inside; }))
                << "the save never held its lock";
        }
        ASSERT_EQ(descriptorsOfOn(::getpid(), lockFile).size(), 1u) << "the save holds the lock through one descriptor";

        LivingChild child(c.forkWith);
        ASSERT_GT(child.pid(), 0);
        ASSERT_EQ(child.answer(), "started");
        EXPECT_EQ(descriptorsOfOn(child.pid(), lockFile).size(), c.handlers ? 0u : 1u)
            << (c.handlers ? "the child kept its parent's lock file open" : "the child holds no copy to test with");
        letGo();
        EXPECT_TRUE(saved);
        const int other = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock stayed held after the save, while the child lives";
        ::close(other);
    }
}

// A run that ends uncleanly while its forked child lives on leaves marks of
// a dead run: the child holds no lock of its parent's marks, so the next
// run takes no kept admission of a file the run read, as it takes none once
// the child is gone.
TEST_F(VerdictStore, TheMarksOfARunWhoseForkedChildLivesOnAreADeadRunsMarks)
{
    const MaterialVerdictStore::Entry read = entry("/m/read.wvf", "listing", true);
    const MaterialVerdictStore::Entry unread = entry("/m/unread.wvf", "listing", true);
    ASSERT_TRUE(saved({read, unread}));
    MaterialVerdictStore run(storePath());
    ASSERT_EQ(verdictOf(run, read), "admitted");
    ASSERT_TRUE(run.markReading(read.path));
    LivingChild child;
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(child.answer(), "started");
    run.abandonMarksForTesting();
    MaterialVerdictStore next(storePath());
    EXPECT_EQ(verdictOf(next, read), "absent")
        << "the admission of a file that may have ended a run was taken while the run's child lives";
    EXPECT_EQ(verdictOf(next, unread), "admitted");
}

// A child forked from a process whose store has marked files, and that
// reads under that store, marks in a mark file of its own: never through
// the number of its parent's mark file, closed at the fork (whatever file
// that number names in the child now).
TEST_F(VerdictStore, AForkedChildMarksInAMarkFileOfItsOwn)
{
    const MaterialVerdictStore::Entry first = entry("/m/first.wvf", "listing", true);
    const MaterialVerdictStore::Entry second = entry("/m/second.wvf", "listing", true);
    ASSERT_TRUE(saved({first, second}));
    MaterialVerdictStore run(storePath());
    ASSERT_EQ(verdictOf(run, first), "admitted");
    ASSERT_TRUE(run.markReading(first.path));
    const std::vector<std::string> names = markFiles(m_dir.file("cache"));
    ASSERT_EQ(names.size(), 1u);
    const std::vector<int> marks = descriptorsOfOn(::getpid(), m_dir.file("cache/" + names[0]));
    ASSERT_EQ(marks.size(), 1u);
    const std::string other = m_dir.file("other");
    {
        LivingChild child(::fork, [&] {
            // Another file under the number the parent's marks had.
            const int fd = ::open(other.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || (fd != marks[0] && ::dup2(fd, marks[0]) != marks[0]))
                return std::string("no file under the number");
            return std::string(run.markReading(second.path) ? "marked" : "not marked");
        });
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(child.answer(), "marked");
        EXPECT_EQ(lxtest::readFileBytes(other), "") << "the child wrote its mark into another file";
        EXPECT_EQ(markFiles(m_dir.file("cache")).size(), 2u) << "the child made no marks of its own";
    }
    // The child ended without withdrawing its marks: the next run takes no
    // admission of what it read; the parent's marks are a live run's.
    MaterialVerdictStore next(storePath());
    EXPECT_EQ(verdictOf(next, first), "admitted");
    EXPECT_EQ(verdictOf(next, second), "absent");
    run.withdrawMarks();
}

} // namespace
