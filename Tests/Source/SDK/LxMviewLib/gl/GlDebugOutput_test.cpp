/*
 * Follows errors from the driver to the test. The debug callback that GlTest::SetUp installs drops
 * what is not an error, counts what falls within an ExpectedGlErrors scope and hands the rest to
 * the function in glErrorReporter(). Tests on plain GlTest meet the default reporter, which fails
 * them; tests on GlDebugOutput put a spy there that collects the messages in one shared list.
 * Provoked errors must also be fetched with glGetError, because GlTest::TearDown expects a clear
 * error flag.
 */
#include "GlFixture.h"

#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string>& spied()
{
    static std::vector<std::string> messages;
    return messages;
}

void spy(const std::string& message) { spied().push_back(message); }

// Swaps the fixture's reporter for the spy for one test.
class GlDebugOutput : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        spied().clear();
        m_saved = gltest::glErrorReporter();
        gltest::glErrorReporter() = &spy;
    }
    void TearDown() override
    {
        // The reporter is one static for the whole program: a spy left in place would swallow the
        // errors of later tests.
        gltest::glErrorReporter() = m_saved;
        GlTest::TearDown();
    }

private:
    gltest::GlErrorReporter m_saved = nullptr;
};

TEST_F(GlTest, AGlErrorFailsTheRunningTest)
{
    // The macro turns the expected failure into a pass; glGetError inside the block clears the
    // flag for TearDown.
    EXPECT_NONFATAL_FAILURE(
        {
            glEnable(GLenum(0xFFFF));
            glGetError();
        },
        "GL error announced by the driver");
    EXPECT_NONFATAL_FAILURE(
        {
            glViewport(0, 0, -1, -1);
            glGetError();
        },
        "GL error announced by the driver");
}

TEST_F(GlDebugOutput, TheDriversErrorsReachTheReporterAndStayInTheErrorFlag)
{
    struct Case {
        const char* name;
        void (*provoke)();
        GLenum error;
    };
    const Case cases[] = {
        {"unknown capability", [] { glEnable(GLenum(0xFFFF)); }, GL_INVALID_ENUM},
        {"negative viewport", [] { glViewport(0, 0, -1, -1); }, GL_INVALID_VALUE},
        {"unknown program name", [] { glUseProgram(0xFFFFFu); }, GL_INVALID_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spied().clear();
        c.provoke();
        // Stops the test on an empty list, as element 0 is read next.
        ASSERT_EQ(spied().size(), 1u);
        EXPECT_FALSE(spied()[0].empty());
        EXPECT_EQ(glGetError(), c.error);
    }
}

TEST_F(GlDebugOutput, OnlyErrorMessagesAreReported)
{
    const std::string text = "an error the application announces";
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 7, GL_DEBUG_SEVERITY_HIGH, -1, text.c_str());
    ASSERT_EQ(spied().size(), 1u);
    EXPECT_EQ(spied()[0], text + " (id 7)");
    // Same source and severity as above, so the type alone decides.
    for (GLenum type : {GLenum(GL_DEBUG_TYPE_OTHER), GLenum(GL_DEBUG_TYPE_PERFORMANCE), GLenum(GL_DEBUG_TYPE_MARKER)})
        glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, type, 8, GL_DEBUG_SEVERITY_HIGH, -1, "not an error");
    EXPECT_EQ(spied().size(), 1u);
}

TEST_F(GlDebugOutput, ExpectedErrorsAreCountedNotReported)
{
    // The counter runs since program start, so only the difference counts.
    const long before = gltest::ExpectedGlErrors::seen().load();
    {
        gltest::ExpectedGlErrors expected;
        glEnable(GLenum(0xFFFF));
        EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    }
    EXPECT_TRUE(spied().empty());
    EXPECT_EQ(gltest::ExpectedGlErrors::seen().load(), before + 1);
    // Reported again once the scope has ended.
    glEnable(GLenum(0xFFFF));
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(spied().size(), 1u);
}

// Synchronous delivery is what puts a failure on the test (and thread) that
// made the call.
TEST_F(GlTest, TheFixtureInstallsASynchronousCallback)
{
    EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT));
    EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS));
    GLDEBUGPROC callback = nullptr;
    glGetPointerv(GL_DEBUG_CALLBACK_FUNCTION, reinterpret_cast<void**>(&callback));
    EXPECT_EQ(callback, &gltest::onGlDebugMessage);
}

} // namespace
