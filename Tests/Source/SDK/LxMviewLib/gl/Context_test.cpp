#include "GlFixture.h"

#include <LUMERIX/mview/utils/GLError.h>
#include <base/Logging.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

using namespace LUMERIX::mview;

namespace {

int countLines(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// A context of the test's own on the surfaceless platform, as a caller such
// as a viewer thread would bring.
struct OwnContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    OwnContext()
    {
        display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        eglInitialize(display, &major, &minor);
        eglBindAPI(EGL_OPENGL_API);
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    }
    ~OwnContext()
    {
        if (eglGetCurrentContext() == context)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    bool makeCurrent() { return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE; }
};

} // namespace

TEST_F(GlTest, HiddenContextIsOpenGL45CompatibilityWithGLSL450)
{
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_EQ(version.rfind("4.5 (Compatibility Profile)", 0), 0u) << version;
    const std::string glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    EXPECT_EQ(glsl.rfind("4.50", 0), 0u) << glsl;
    EXPECT_TRUE(hasCurrentContext());
    EXPECT_TRUE(createHiddenContext());
}

TEST_F(GlTest, PrintGLInfoWritesSevenLinesWithoutExtensions)
{
    std::ostringstream out;
    printGLInfo(out, false);
    const std::string text = out.str();
    EXPECT_EQ(countLines(text), 7) << text;
    EXPECT_EQ(text.rfind("OpenGL infos:\n  Version: 4.5", 0), 0u) << text;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    EXPECT_NE(text.find("\nMax 2D texture size: " + std::to_string(size) + "x" + std::to_string(size) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("  GLSL version: 4.50"), std::string::npos);

    std::ostringstream withExtensions;
    printGLInfo(withExtensions, true);
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    EXPECT_EQ(countLines(withExtensions.str()), 8 + extensions);
    EXPECT_NE(withExtensions.str().find("\n    GL_ARB_framebuffer_object\n"), std::string::npos);
}

TEST_F(GlTest, CheckGLErrorNamesTheStep)
{
    EXPECT_EQ(checkGLError("nothing pending"), 0);
    gltest::ExpectedGlErrors expected;
    glEnable(0);
    try {
        checkGLError("Enable nothing");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Enable nothing: OpenGL error 0x0500: invalid enum");
    }
    EXPECT_EQ(checkGLError("after"), 0);
}

TEST_F(GlTest, ContextMovesToASecondThread)
{
    // The hidden context can be current on one thread at a time: this thread
    // lets go of it, the second thread takes it and draws.
    doneHiddenContext();
    EXPECT_FALSE(hasCurrentContext());
    std::string version;
    GLenum error = GL_NO_ERROR;
    bool ok = false;
    std::thread worker([&] {
        ok = ensureContext();
        if (!ok)
            return;
        version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glDeleteTextures(1, &texture);
        error = glGetError();
        doneHiddenContext();
    });
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(version.rfind("4.5", 0), 0u);
    EXPECT_EQ(error, GLenum(GL_NO_ERROR));
    ASSERT_TRUE(ensureContext());
}

TEST_F(GlTest, AThreadsOwnContextStaysCurrent)
{
    std::thread worker([&] {
        OwnContext own;
        ASSERT_NE(own.context, EGL_NO_CONTEXT);
        ASSERT_TRUE(own.makeCurrent());
        EXPECT_TRUE(createHiddenContext());
        EXPECT_EQ(eglGetCurrentContext(), own.context);
        EXPECT_TRUE(ensureContext());
        EXPECT_EQ(eglGetCurrentContext(), own.context);
        {
            ScopedContext scope;
            EXPECT_TRUE(scope.ok());
            EXPECT_EQ(eglGetCurrentContext(), own.context);
        }
        EXPECT_EQ(eglGetCurrentContext(), own.context);
        doneHiddenContext();
        EXPECT_EQ(eglGetCurrentContext(), own.context);
    });
    worker.join();
}

TEST_F(GlTest, ScopedContextPutsBackThatNoneWasCurrent)
{
    doneHiddenContext();
    ASSERT_FALSE(hasCurrentContext());
    {
        ScopedContext scope;
        EXPECT_TRUE(scope.ok());
        EXPECT_TRUE(hasCurrentContext());
    }
    EXPECT_FALSE(hasCurrentContext());
    ASSERT_TRUE(ensureContext());
}

TEST(HiddenContext, ReleasingItKeepsACallersContextCurrent)
{
    // A thread of its own, so the hidden context of other tests is not touched
    // on the main thread.
    doneHiddenContext();
    std::thread worker([] {
        ASSERT_TRUE(ensureContext());
        doneHiddenContext();
        OwnContext own;
        ASSERT_TRUE(own.makeCurrent());
        releaseHiddenContext();
        EXPECT_FALSE(hiddenContextExists());
        EXPECT_EQ(eglGetCurrentContext(), own.context);
    });
    worker.join();
    EXPECT_TRUE(ensureContext());
}

TEST(HiddenContextDeathTest, NoContextMeansFalseAndNoGLCall)
{
    // A child process in which Mesa finds no driver at all: the hidden context
    // cannot be made, ensureContext answers false with its log line and
    // requireContext throws before any GL call.
    // The child is started afresh (threadsafe style) with the environment set
    // here, so EGL reads it when it loads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string display = oldDisplay ? oldDisplay : "";
    // Mesa then finds no driver to load.
    setenv("LIBGL_DRIVERS_PATH", "/nonexistent", 1);
    unsetenv("DISPLAY");
    EXPECT_EXIT(
        {
            base::logging::CaptureSink sink;
            const bool ok = ensureContext();
            bool logged = false;
            for (const auto& r : sink.records())
                logged = logged || (r.message == "Failed to make GL context current" && r.severity == 4);
            bool thrown = false;
            try {
                requireContext("Render");
            } catch (const std::runtime_error& e) {
                thrown = std::string(e.what()) == "Render: no OpenGL context can be made current";
            }
            // Each broken expectation sets its own bit of the exit status.
            std::exit((ok ? 1 : 0) | (logged ? 0 : 2) | (thrown ? 0 : 4) | (hiddenContextExists() ? 8 : 0));
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("LIBGL_DRIVERS_PATH");
    if (oldDisplay)
        setenv("DISPLAY", display.c_str(), 1);
}
