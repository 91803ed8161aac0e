#include <Wvf/FileAccessRegistry.h>

#include "WvfTestSupport.h"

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
    std::promise<void> opened, done;
    auto holder = std::async(std::launch::async, [&] {
        auto file = f.open(false);
        opened.set_value();
        done.get_future().wait();
        return file->isOpen();
    });
    opened.get_future().wait();
    CaptureSink sink;
    auto reader = f.open(true);
    EXPECT_FALSE(reader->isOpen());
    EXPECT_EQ(countRecords(sink, Severity::error, "could not be taken within 50 ms"), 1u);
    EXPECT_EQ(f.counts().readers, 0);
    done.set_value();
    EXPECT_TRUE(holder.get());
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
