/*
 * Exercises replacing a file through a temporary in the same folder, both with a writer callback
 * and with an explicit commit or discard. The writer gets the temporary's path and fills it, and
 * the target takes on the new content only after the writer returns true. The tests work in fresh
 * folders and compare complete folder listings afterwards, so a temporary left behind fails a test
 * just as wrong content does. The last test forks a child and kills it to produce a truly
 * abandoned temporary.
 */
#include <base/ReplaceFile.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Every entry of the folder, so that a temporary left behind shows up.
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    // The order of directory_iterator is unspecified, so sorting is what lets callers compare with
    // a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the state is read flushes the buffer, so an error on that last write also
    // turns the result false.
    out.close();
    return static_cast<bool>(out);
}

TEST(ReplaceFile, ASuccessfulWriteReplacesTheFile)
{
    lxtest::TempDir dir;
    const std::string target = dir.file("scene.txt");
    ASSERT_TRUE(lxtest::writeFileBytes(target, "old content"));
    std::string temporary;
    EXPECT_TRUE(base::replaceFile(target, [&](const std::string& path) {
        temporary = path;
        // A rename cannot cross file systems, which is why the temporary has to share the target's
        // folder.
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(target).parent_path()) << "beside the target";
        EXPECT_EQ(lxtest::readFileBytes(target), "old content") << "the target is untouched while writing";
        return writeText(path, "new");
    }));
    EXPECT_EQ(lxtest::readFileBytes(target), "new");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"scene.txt"});

    // A new file is made the same way.
    EXPECT_TRUE(base::replaceFile(dir.file("fresh.txt"), [](const std::string& path) { return writeText(path, "x"); }));
    EXPECT_EQ(lxtest::readFileBytes(dir.file("fresh.txt")), "x");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments;
    // the one-name lists elsewhere have no comma and need none.
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"fresh.txt", "scene.txt"}));
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporary)
{
    struct Case {
        const char* name;
        std::function<bool(const std::string& temporary, const std::string& target)> write;
    };
    const Case cases[] = {
        {"the writer reports failure",
         [](const std::string& temporary, const std::string&) {
             writeText(temporary, "half");
             return false;
         }},
        {"the writer throws",
         [](const std::string& temporary, const std::string&) -> bool {
             writeText(temporary, "half");
             throw std::runtime_error("disk full");
         }},
        // The rename fails: the name now holds a folder with something in it.
        {"the rename fails",
         [](const std::string& temporary, const std::string& target) {
             writeText(temporary, "complete");
             // The old file has to go first, since create_directory cannot make a folder under a
             // name that a regular file holds. A regular file cannot be renamed over a folder, so
             // the step after the writer's success must fail.
             fs::remove(target);
             fs::create_directory(target);
             writeText(target + "/inside", "");
             return true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::string target = dir.file("image.png");
        ASSERT_TRUE(lxtest::writeFileBytes(target, "old content"));
        // Starts as true, so the check below passes only if the call returned false or the catch
        // block ran.
        bool result = true;
        // Both ways of failing are accepted: a false return, or the writer's own exception
        // reaching the caller, whose text must then be unchanged.
        try {
            result = base::replaceFile(target, [&](const std::string& temporary) { return c.write(temporary, target); });
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "disk full");
            result = false;
        }
        EXPECT_FALSE(result);
        // In the rename case the writer itself removed the old file, so there is no old content to
        // compare. The other branch checks instead that the folder kept its entry and that the
        // complete temporary is gone.
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(lxtest::readFileBytes(target), "old content");
            EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"image.png"});
        } else {
            EXPECT_EQ(entries(target), std::vector<std::string>{"inside"});
            EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"image.png"});
        }
    }
}

TEST(ReplaceFile, RefusedTargetsCreateNothing)
{
    lxtest::TempDir dir;
    fs::create_directory(dir.file("folder"));
    // Three refusals: the parent folder does not exist, the target is a folder, and the target is
    // a folder written with a trailing slash.
    for (const std::string& target : {dir.file("missing/a.txt"), dir.file("folder"), dir.file("folder/")}) {
        SCOPED_TRACE(target);
        bool called = false;
        // The assignment also yields true, so a writer that did run would report success; a false
        // result therefore has to come from the refusal itself.
        EXPECT_FALSE(base::replaceFile(target, [&](const std::string&) { return called = true; }));
        EXPECT_FALSE(called);
        // The braces matter: with parentheses the statement would declare a new variable called
        // target instead of constructing from the existing one. The constructor reports by
        // exception what replaceFile reports by returning false.
        EXPECT_THROW(base::FileReplacement{target}, std::system_error);
    }
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(entries(dir.file("folder")).empty());
}

TEST(ReplaceFile, KeepsTheModeAndFollowsSymbolicLinks)
{
    lxtest::TempDir dir;
    const std::string target = dir.file("material.wvf");
    ASSERT_TRUE(lxtest::writeFileBytes(target, "old"));
    // Set explicitly, because the mode of a newly made file depends on the umask of whoever runs
    // the test.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = dir.file("link.wvf");
    // The link's text is relative and so resolves against the link's own folder. Saving through
    // the link has to change material.wvf and leave the link in place.
    fs::create_symlink("material.wvf", link);

    std::error_code error;
    ASSERT_TRUE(base::replaceFileContents(link, "new", error)) << error.message();
    EXPECT_TRUE(fs::is_symlink(link)) << "the link survives";
    EXPECT_EQ(lxtest::readFileBytes(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions together with the setuid, setgid
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"link.wvf", "material.wvf"}));
}

TEST(ReplaceFile, ExplicitCommitAndDiscard)
{
    lxtest::TempDir dir;
    const std::string target = dir.file("cache.bin");
    ASSERT_TRUE(lxtest::writeFileBytes(target, "old"));
    {
        base::FileReplacement replacement(target);
        EXPECT_TRUE(replacement.isPending());
        EXPECT_TRUE(fs::exists(replacement.temporaryPath()));
        EXPECT_EQ(fs::file_size(replacement.temporaryPath()), 0u) << "created empty";
        ASSERT_TRUE(writeText(replacement.temporaryPath(), "dropped"));
        // Going out of scope without a commit drops the new content.
    }
    EXPECT_EQ(lxtest::readFileBytes(target), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"cache.bin"});

    base::FileReplacement replacement(target);
    ASSERT_TRUE(writeText(replacement.temporaryPath(), "kept"));
    // A commit ends the pending state, so a second one has no temporary to move; it must throw and
    // leave the committed content alone.
    replacement.commit();
    EXPECT_FALSE(replacement.isPending());
    EXPECT_EQ(lxtest::readFileBytes(target), "kept");
    EXPECT_THROW(replacement.commit(), std::system_error) << "nothing left to commit";
    EXPECT_EQ(lxtest::readFileBytes(target), "kept");

    // A name at the length limit still gets a temporary within it.
    const std::string longName = dir.file(std::string(255 - 4, 'n') + ".txt");
    std::error_code error;
    // 251 letters and the four characters of ".txt" make 255, the usual limit for one name. A
    // temporary named like .scene.txt.0a1b2c3d.tmp adds 14 characters, which would give 269, so
    // the name has to be shortened for it.
    EXPECT_TRUE(base::replaceFileContents(longName, "long", error)) << error.message();
    EXPECT_EQ(lxtest::readFileBytes(longName), "long");
}

// A save killed while it wrote leaves its hidden temporary behind; the next
// save of the same file removes it. Temporaries that another save is still
// writing, and files that only look alike, stay.
TEST(ReplaceFile, TheNextSaveRemovesTemporariesOfKilledSaves)
{
    lxtest::TempDir dir;
    const std::string target = dir.file("scene.txt");
    ASSERT_TRUE(lxtest::writeFileBytes(target, "old content"));

    // A save in another process, killed while its temporary was pending.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGKILL cannot be caught, so no destructor runs in the child and its temporary stays. The
    // unnamed stream is destroyed at the end of its own statement, which puts the text on disk
    // before the signal.
    if (child == 0) {
        base::FileReplacement killed(target);
        std::ofstream(killed.temporaryPath()) << "half written";
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells a child ended by the signal from one that exited by itself, which could have cleaned
    // up.
    ASSERT_TRUE(WIFSIGNALED(status));
    // And one left by a save of long ago, and names that are no such temporaries.
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file(".scene.txt.0a1b2c3d.tmp"), "older"));
    // Each name misses the pattern in one respect: upper-case hex digits, no hex part, seven
    // digits instead of eight, another file's name, and no leading dot.
    const std::vector<std::string> unrelated = {".scene.txt.0A1B2C3D.tmp", ".scene.txt.tmp", ".scene.txt.0a1b2c3.tmp",
                                                ".other.txt.0a1b2c3d.tmp", "scene.txt.0a1b2c3d.tmp"};
    for (const std::string& name : unrelated)
        ASSERT_TRUE(lxtest::writeFileBytes(dir.file(name), "keep"));
    std::vector<std::string> before = entries(dir.path());
    // The three others are scene.txt, the killed child's temporary and the older one written by
    // hand, which makes eight entries.
    ASSERT_EQ(before.size(), unrelated.size() + 3) << "the killed save left its temporary";

    // A save that is still writing, in this process.
    base::FileReplacement pending(target);
    const std::string pendingName = fs::path(pending.temporaryPath()).filename().string();
    ASSERT_TRUE(lxtest::writeFileBytes(pending.temporaryPath(), "being written"));

    // It removed the killed ones itself; another save leaves the pending one.
    std::string temporary;
    EXPECT_TRUE(base::replaceFile(target, [&](const std::string& path) {
        temporary = fs::path(path).filename().string();
        return writeText(path, "new");
    }));
    // Seven names remain: the five look-alikes, the target and the pending temporary. Both
    // abandoned temporaries and the one used by the save just made must be missing.
    std::vector<std::string> expected = unrelated;
    expected.push_back("scene.txt");
    expected.push_back(pendingName);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(lxtest::readFileBytes(pending.temporaryPath()), "being written");
    EXPECT_EQ(lxtest::readFileBytes(target), "new");
    pending.discard();
}

} // namespace
