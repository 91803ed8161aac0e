#pragma once
// Tests that need an OpenGL context: the engine's hidden context (EGL on Mesa's
// surfaceless platform, llvmpipe), made current on the test's thread.
//
// Every GL error the driver announces through KHR_debug (GL_DEBUG_TYPE_ERROR
// from any source but the shader compiler, delivered synchronously on the
// thread of the failing call) fails the running test with the driver's
// message, also errors that the engine's own glGetError checks would swallow.
// A test that provokes errors on purpose holds an ExpectedGlErrors for that
// stretch. Any executable that includes this header has the callback installed
// at the start of every test that finds a context current.
#include <LUMERIX/mview/core/HiddenContext.h>

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace gltest {

// GL errors within the scope are expected: counted, not reported.
class ExpectedGlErrors {
public:
    ExpectedGlErrors() { depth().fetch_add(1); }
    ~ExpectedGlErrors() { depth().fetch_sub(1); }
    ExpectedGlErrors(const ExpectedGlErrors&) = delete;
    ExpectedGlErrors& operator=(const ExpectedGlErrors&) = delete;

    static bool active() { return depth().load() > 0; }
    // The errors announced while some scope was open, since the program started.
    static std::atomic<long>& seen()
    {
        static std::atomic<long> count{0};
        return count;
    }

private:
    static std::atomic<int>& depth()
    {
        static std::atomic<int> value{0};
        return value;
    }
};

// Where an announced error goes; tests of the reporting swap it for a spy.
using GlErrorReporter = void (*)(const std::string& message);

inline void failTestOnGlError(const std::string& message)
{
    ADD_FAILURE() << "GL error announced by the driver: " << message;
}

inline GlErrorReporter& glErrorReporter()
{
    static GlErrorReporter reporter = &failTestOnGlError;
    return reporter;
}

// Compiler errors are left out: a failed compile reaches the test through the
// compile status and log the engine checks, and the compile tables fail
// stages on purpose.
inline void GLAPIENTRY onGlDebugMessage(GLenum source, GLenum type, GLuint id, GLenum, GLsizei length,
                                        const GLchar* text, const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER)
        return;
    if (ExpectedGlErrors::active()) {
        ExpectedGlErrors::seen().fetch_add(1);
        return;
    }
    const std::string message =
        text ? (length < 0 ? std::string(text) : std::string(text, std::size_t(length))) : std::string();
    glErrorReporter()(message + " (id " + std::to_string(id) + ")");
}

// Installs the callback on the current context, asking only for error
// messages. False when the context offers no debug output.
inline bool installGlErrorCallback()
{
    if (!(GLEW_KHR_debug || GLEW_VERSION_4_3) || !glDebugMessageCallback || !glDebugMessageControl)
        return false;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(&onGlDebugMessage, nullptr);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    return true;
}

// At the start of every test the context current on the thread, if any, gets
// the callback (a test that releases the hidden context and makes a new one
// installs it again through GlTest).
class GlErrorListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (LUMERIX::mview::hasCurrentContext())
            installGlErrorCallback();
    }
};

// For suites whose tests make the context themselves: the hidden context made
// current before the first test, so that every test starts with the callback.
class GlContextEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(LUMERIX::mview::ensureContext()); }
};

inline bool registerGlErrorListener()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new GlErrorListener);
    return true;
}

inline const bool kGlErrorsFailTests = registerGlErrorListener();

// The current context's integer state `name` (glGetIntegerv).
inline GLint glInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace gltest

class GlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LUMERIX::mview::ensureContext());
        ASSERT_TRUE(gltest::installGlErrorCallback());
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }
};
