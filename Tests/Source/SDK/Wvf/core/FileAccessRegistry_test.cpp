#include <Wvf/FileAccessRegistry.h>

#include "WvfTestSupport.h"

#include <TestPatience.h>

#include <Wvf/WvfFile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

using namespace wvftest;
using base::logging::CaptureSink;
using wvf::FileAccessRegistry;
using wvf::WvfFile;

namespace {

// Restores the registry's wait limit when a test ends.
struct WaitLimit {
    std::chrono::milliseconds saved = FileAccessRegistry::instance().waitLimit();
    explicit WaitLimit(std::chrono::milliseconds limit) { FileAccessRegistry::instance().setWaitLimit(limit); }
    ~WaitLimit() { FileAccessRegistry::instance().setWaitLimit(saved); }
};

struct Fixture {
    lxtest::TempDir dir;
    std::string path = dir.file("locked.wvf");
    Fixture() { WvfFile(wide(path), false, false, true); }
    std::unique_ptr<WvfFile> open(bool readOnly) { return std::make_unique<WvfFile>(wide(path), false, readOnly, true); }
    FileAccessRegistry::Counts counts() const { return FileAccessRegistry::instance().counts(wide(path)); }
};

TEST(FileAccessRegistry, ReadOnlyOpensShareAPath)
{
    Fixture f;
    auto a = f.open(true);
    auto b = f.open(true);
    EXPECT_TRUE(a->isOpen());
    EXPECT_TRUE(b->isOpen());
    EXPECT_EQ(f.counts().readers, 2);
    a.reset();
    b.reset();
    EXPECT_EQ(f.counts().readers, 0);
}

TEST(FileAccessRegistry, AWritableOpenWaitsForTheReaders)
{
    Fixture f;
    auto reader = f.open(true);
    std::atomic<bool> writerStarted{false};
    auto writer = std::async(std::launch::async, [&] {
        writerStarted = true;
        return f.open(false);
    });
    while (!writerStarted || f.counts().writers == 0)
        std::this_thread::yield();
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    reader.reset();   // lets the writer in
    auto file = writer.get();
    EXPECT_TRUE(file->isOpen());
    EXPECT_EQ(f.counts().writers, 1);
}

TEST(FileAccessRegistry, AThreadNeverWaitsForItself)
{
    WaitLimit limit(std::chrono::minutes(5));   // a wait would show as a hanging test
    Fixture f;
    auto reader = f.open(true);
    CaptureSink sink;
    auto writer = f.open(false);
    EXPECT_FALSE(writer->isOpen());
    EXPECT_EQ(countRecords(sink, Severity::error, "could not be taken"), 1u);
    auto writable = (reader.reset(), f.open(false));
    ASSERT_TRUE(writable->isOpen());
    EXPECT_FALSE(f.open(true)->isOpen());
    EXPECT_FALSE(f.open(false)->isOpen());
    EXPECT_EQ(f.counts().writers, 1);
    EXPECT_EQ(f.counts().readers, 0);
}

TEST(FileAccessRegistry, AConflictingOpenGivesUpAfterTheWaitLimit)
{
    WaitLimit limit(std::chrono::milliseconds(50));
    Fixture f;
    HeldOnAnotherThread writer([&] { return f.open(false); });
    CaptureSink sink;
    auto reader = f.open(true);
    EXPECT_FALSE(reader->isOpen());
    EXPECT_EQ(countRecords(sink, Severity::error, "could not be taken within 50 ms"), 1u);
    EXPECT_EQ(f.counts().readers, 0);
    EXPECT_TRUE(writer.release());
}

TEST(FileAccessRegistry, AnOpenThatGaveUpLeavesItsReason)
{
    WaitLimit limit(std::chrono::milliseconds(50));
    Fixture f;
    HeldOnAnotherThread writer([&] { return f.open(false); });
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        auto file = f.open(readOnly);
        EXPECT_FALSE(file->isOpen());
        EXPECT_NE(file->lastError().find(L"could not be taken within 50 ms"), std::wstring::npos);
    }
    EXPECT_TRUE(writer.release());
}

TEST(FileAccessRegistry, APathMayBeGivenBackByAnotherThread)
{
    WaitLimit limit(std::chrono::seconds(20));
    Fixture f;
    auto file = f.open(false);
    ASSERT_TRUE(file->isOpen());
    std::thread([moved = std::move(file)]() mutable { moved.reset(); }).join();
    EXPECT_EQ(f.counts().writers, 0);
    EXPECT_TRUE(f.open(false)->isOpen());
}

TEST(FileAccessRegistry, TwoSpellingsOfOneFileShareAnEntry)
{
    WaitLimit limit(std::chrono::milliseconds(20));
    Fixture f;
    std::filesystem::create_directory(f.dir.file("sub"));
    std::filesystem::create_symlink(f.path, f.dir.file("link.wvf"));
    const std::string spellings[] = {f.dir.path() + "/sub/../locked.wvf", f.dir.path() + "//./locked.wvf",
                                     f.dir.file("link.wvf")};
    auto writer = f.open(false);
    ASSERT_TRUE(writer->isOpen());
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(FileAccessRegistry::normalise(wide(spelling)), FileAccessRegistry::normalise(wide(f.path)));
        // Opened from another thread, so that it waits (briefly) instead of failing at once.
        auto other = std::async(std::launch::async, [&] { return WvfFile(wide(spelling), false, true, true).isOpen(); });
        EXPECT_FALSE(other.get());
    }
}

} // namespace

namespace {

// Waits until the registry counts `writers` writable opens of the path
// (holding or waiting) or `done` is ready, whichever comes first.
template <class Future>
void awaitWriters(const Fixture& f, int writers, const Future& done)
{
    while (f.counts().writers < writers && done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        std::this_thread::yield();
}

TEST(FileAccessRegistry, AReaderOfAnEndedThreadLetsAWriterOfANewThreadWait)
{
    // The writer waits until the reader goes: however long the test takes
    // to get there, it must not give up.
    WaitLimit limit{std::chrono::milliseconds(lxtest::kPatienceMs)};
    Fixture f;
    // Opened on a thread that ends at once; a thread started afterwards often
    // gets the same id, which must not make it count as the reader's thread.
    std::unique_ptr<WvfFile> reader;
    std::thread([&] { reader = f.open(true); }).join();
    ASSERT_TRUE(reader->isOpen());
    std::packaged_task<bool()> task([&] { return f.open(false)->isOpen(); });
    auto writer = task.get_future();
    std::thread thread(std::move(task));
    awaitWriters(f, 1, writer);
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the writable open did not wait for the reader";
    reader.reset();
    EXPECT_TRUE(writer.get());
    thread.join();
}

TEST(FileAccessRegistry, ReadersThatArriveWhileAWriterWaitsQueueBehindIt)
{
    // The writer and the second reader wait while the test goes on: however
    // long that takes, they must not give up.
    WaitLimit limit{std::chrono::milliseconds(lxtest::kPatienceMs)};
    Fixture f;
    auto first = f.open(true);
    ASSERT_TRUE(first->isOpen());
    std::promise<void> writerMayClose;
    auto writer = std::async(std::launch::async, [&] {
        auto file = f.open(false);
        const bool opened = file->isOpen();
        writerMayClose.get_future().wait();
        return opened;
    });
    awaitWriters(f, 1, writer);
    // A second reader on another thread, overlapping the first.
    auto second = std::async(std::launch::async, [&] { return f.open(true)->isOpen(); });
    while (f.counts().readers < 2 && second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        std::this_thread::yield();
    // The second reader waits behind the writer ...
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    first.reset();
    // ... which gets in once the first reader has gone, while the second still waits ...
    while (f.counts().readers > 1)
        std::this_thread::yield();
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    writerMayClose.set_value();
    EXPECT_TRUE(writer.get());
    // ... and gets in after the writer.
    EXPECT_TRUE(second.get());
}

TEST(FileAccessRegistry, AReaderOfTheWaitingWritersPathMayOpenItAgain)
{
    // The writer waits for this thread's reader, so this thread's next read
    // must not queue behind the writer (it would wait for itself).
    WaitLimit limit(std::chrono::minutes(5));
    Fixture f;
    auto reader = f.open(true);
    auto writer = std::async(std::launch::async, [&] { return f.open(false)->isOpen(); });
    awaitWriters(f, 1, writer);
    auto again = f.open(true);
    EXPECT_TRUE(again->isOpen());
    again.reset();
    reader.reset();
    EXPECT_TRUE(writer.get());
}

TEST(FileAccessRegistry, ReadersOfTwoThreadsShareAPath)
{
    WaitLimit limit(std::chrono::seconds(20));
    Fixture f;
    auto reader = f.open(true);
    auto other = std::async(std::launch::async, [&] { return f.open(true)->isOpen(); });
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(reader->isOpen());
}

TEST(FileAccessRegistry, AWriterAndAReaderNeverHoldThePathTogether)
{
    // Every open waits its turn among six threads: none may give up.
    WaitLimit limit{std::chrono::milliseconds(lxtest::kPatienceMs)};
    Fixture f;
    std::atomic<int> readers{0}, writers{0}, overlaps{0}, failures{0};
    auto work = [&](bool writes, int rounds) {
        for (int i = 0; i < rounds; ++i) {
            auto file = f.open(!writes);
            if (!file->isOpen()) {
                ++failures;
                continue;
            }
            if (writes) {
                if (writers.fetch_add(1) != 0 || readers.load() != 0)
                    ++overlaps;
                std::this_thread::yield();
                writers.fetch_sub(1);
            } else {
                readers.fetch_add(1);
                if (writers.load() != 0)
                    ++overlaps;
                std::this_thread::yield();
                readers.fetch_sub(1);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back(work, t % 3 == 0, 20);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(f.counts().readers, 0);
    EXPECT_EQ(f.counts().writers, 0);
}

} // namespace
