/*
 * Checks the text and the types of the exceptions thrown by the SDK's error macros. The text has
 * the form EXCEPTION(file:line): message, and the tests take it apart: the line number, the file
 * path reduced to its place in the source tree, and the message copied unchanged. Several
 * expectations depend on this file's own path and line layout, so moving the file or its
 * statements affects them.
 */
#include <LUMERIX/utils/core/Error.h>

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

namespace {

// Returns a marker if nothing is thrown, so that a comparison fails with a readable text. The
// plain function pointer accepts only lambdas without captures.
std::string thrownText(void (*thrower)())
{
    try {
        thrower();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

TEST(Error, TextNamesTheThrowSite)
{
    int line = 0;
    try {
        // The throwing macro has to stay on the line directly below this one, since the expected
        // number is this line plus one.
        line = __LINE__ + 1;
        LX_THROW_RUNTIME_ERROR("Invalid size parameters");
    } catch (const std::runtime_error& e) {
        // The file part is the path from the source tree's root, whatever
        // folder, cache or batch the build compiled this unit from.
        EXPECT_EQ(std::string(e.what()), "EXCEPTION(Tests/Source/SDK/LxUtilsLib/core/Error_test.cpp:" +
                                             std::to_string(line) + "): Invalid size parameters");
        return;
    }
    FAIL() << "nothing thrown";
}

TEST(Error, SourcePathsAreTheSameFromEveryBuildFolderAndBatch)
{
    using LUMERIX::utils::sourcePathInTree;
    const std::string here = __FILE__;
    const std::string inTree = "Tests/Source/SDK/LxUtilsLib/core/Error_test.cpp";
    // Must hold before the next check, because the unsigned subtraction there would wrap around
    // for a shorter path.
    ASSERT_GE(here.size(), inTree.size());
    ASSERT_EQ(here.compare(here.size() - inTree.size(), inTree.size(), inTree), 0) << here;
    // The tree's root as the compiler names it in this build.
    const std::string root = here.substr(0, here.size() - inTree.size());
    // In the batch path, eight steps up cancel the eight folders from build to LxMview, which
    // leads back to the root before the real source path begins.
    struct Case {
        std::string compilerPath;
        std::string expected;
    } cases[] = {
        {here, inTree},
        // A batch of the build folder that includes its units by relative
        // paths.
        {root + "build/Source/SDK/src/LUMERIX/LxMviewLib/unity/LxMview/../../../../../../../../Source/SDK/src/"
                "LUMERIX/LxMviewLib/utils/OBJReader.cpp",
         "Source/SDK/src/LUMERIX/LxMviewLib/utils/OBJReader.cpp"},
        {root + "./Source//SDK/src/./Wvf/core/WvfFile.cpp", "Source/SDK/src/Wvf/core/WvfFile.cpp"},
        // Outside the tree: the plain lexical form.
        {"/elsewhere/./a//b/../c.cpp", "/elsewhere/a/c.cpp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compilerPath);
        EXPECT_EQ(sourcePathInTree(c.compilerPath.c_str()), c.expected);
    }
}

TEST(Error, FormatKeepsPercentSignsAndEmptyMessages)
{
    // Percent sequences in the file name or the message must come out literally, which rules out
    // using either one as a format string.
    struct Case {
        const char* file;
        int line;
        const char* message;
        const char* expected;
    } cases[] = {
        {"a/b.h", 278, "Invalid size parameters", "EXCEPTION(a/b.h:278): Invalid size parameters"},
        {"x.cpp", 1, "", "EXCEPTION(x.cpp:1): "},
        {"x.cpp", 7, "100% of %1$s and %d", "EXCEPTION(x.cpp:7): 100% of %1$s and %d"},
        {"dir%2$d/f.cpp", -3, "m", "EXCEPTION(dir%2$d/f.cpp:-3): m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(LUMERIX::utils::formatErrorText(c.file, c.line, c.message), c.expected);
    }
}

TEST(Error, ExceptionTypes)
{
    // EXPECT_THROW also accepts derived types, so the pairs check the base classes as well. An
    // invalid_argument is a logic_error and is not caught by handlers for runtime_error.
    EXPECT_THROW(LX_THROW_INVALID_ARGUMENT("invalid point set"), std::invalid_argument);
    EXPECT_THROW(LX_THROW_INVALID_ARGUMENT("invalid point set"), std::logic_error);
    EXPECT_THROW(LX_THROW_RUNTIME_ERROR("x"), std::runtime_error);
    EXPECT_THROW(LX_THROW_RUNTIME_ERROR("x"), std::exception);
    EXPECT_THROW(LX_THROW_INVALID_ARGUMENT("x"), std::exception);
    const std::string text = thrownText([] { LX_THROW_INVALID_ARGUMENT("Invalid point representation"); });
    // regex_match has to cover the whole text, so nothing may follow the message; only the folder
    // part and the line number are left open.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(EXCEPTION\(.*Error_test\.cpp:\d+\): Invalid point representation)")))
        << text;
}

} // namespace
