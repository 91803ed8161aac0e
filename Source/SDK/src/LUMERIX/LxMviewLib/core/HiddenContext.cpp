#include <LUMERIX/mview/core/HiddenContext.h>

#include <LUMERIX/utils/core/StringUtils.h>
#include <base/Logging.h>

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <mutex>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>

// GLX is only asked whether one of its contexts is current; declaring the one
// call keeps the X11 headers out.
extern "C" void* glXGetCurrentContext(void);

namespace LUMERIX::mview {

namespace {

struct HiddenState {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    bool initialized = false;
};

std::mutex& hiddenMutex()
{
    static std::mutex mutex;
    return mutex;
}

HiddenState& hidden()
{
    static HiddenState state;
    return state;
}

void logLine(base::logging::SeverityLevel severity, const std::string& text)
{
    auto& logger = base::logging::defaultLogger();
    if (logger.enabled(severity))
        logger.push(static_cast<int>(severity), text);
}

void logError(const std::string& text)
{
    logLine(base::logging::SeverityLevel::error, text);
}

// The caller's EGL binding, to be put back after the hidden context was used.
struct EglBinding {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface draw = EGL_NO_SURFACE;
    EGLSurface read = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;

    static EglBinding current()
    {
        EglBinding b;
        b.context = eglGetCurrentContext();
        if (b.context != EGL_NO_CONTEXT) {
            b.display = eglGetCurrentDisplay();
            b.draw = eglGetCurrentSurface(EGL_DRAW);
            b.read = eglGetCurrentSurface(EGL_READ);
        }
        return b;
    }
};

// GLEW's entry points are process-wide; they are loaded once, from whichever
// context is current first (the hidden one, or a caller's own).
bool g_glewReady = false;

bool loadGlewLocked()
{
    if (g_glewReady)
        return true;
    // GLEW built for GLX reports a missing GLX display after it has loaded
    // every GL entry point; on EGL that is success.
    const GLenum glew = glewInit();
    if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) {
        logError(std::string("Cannot init Glew!\nError: ")
                 + reinterpret_cast<const char*>(glewGetErrorString(glew)) + "\n");
        return false;
    }
    g_glewReady = true;
    return true;
}

// Tears down what exists of the hidden context; the caller holds the mutex.
void releaseLocked()
{
    HiddenState& h = hidden();
    if (h.context != EGL_NO_CONTEXT) {
        // Only the hidden context itself is unbound; a caller's context stays.
        if (eglGetCurrentContext() == h.context) {
            if (!eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
                logError("Release Of DC And RC Failed.");
        }
        if (!eglDestroyContext(h.display, h.context))
            logError("Release Rendering Context Failed.");
        logLine(base::logging::SeverityLevel::info, "Successfully deleted GL context");
    }
    if (h.initialized && h.display != EGL_NO_DISPLAY) {
        // eglTerminate would destroy contexts a caller made on the same
        // display (it is shared per platform), so the display stays open.
    }
    h = HiddenState();
}

bool createLocked()
{
    if (hasCurrentContext() || hidden().context != EGL_NO_CONTEXT)
        return true;
    HiddenState& h = hidden();

    h.display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (h.display == EGL_NO_DISPLAY) {
        logError("Window Creation Error.");
        releaseLocked();
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(h.display, &major, &minor)) {
        logError("Window Creation Error.");
        releaseLocked();
        return false;
    }
    h.initialized = true;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        logError("Can't Set The PixelFormat.");
        releaseLocked();
        return false;
    }
    // No surface is ever made, so the context needs no frame-buffer
    // configuration (EGL_KHR_no_config_context; the surfaceless platform offers
    // none for desktop GL anyway).
    const char* extensions = eglQueryString(h.display, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_KHR_no_config_context")
        || !std::strstr(extensions, "EGL_KHR_surfaceless_context")) {
        logError("Can't Set The PixelFormat.");
        releaseLocked();
        return false;
    }
    const EGLConfig config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    h.context = eglCreateContext(h.display, config, EGL_NO_CONTEXT, contextAttributes);
    if (h.context == EGL_NO_CONTEXT) {
        logError("Can't Create A GL Rendering Context.");
        releaseLocked();
        return false;
    }
    if (!eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, h.context)) {
        logError("Failed to make GL context current");
        releaseLocked();
        return false;
    }
    if (!loadGlewLocked()) {
        releaseLocked();
        return false;
    }
    logLine(base::logging::SeverityLevel::info, "Created GL rendering context using a hidden window");
    return true;
}

} // namespace

bool hasCurrentContext()
{
    return eglGetCurrentContext() != EGL_NO_CONTEXT || glXGetCurrentContext() != nullptr;
}

bool createHiddenContext()
{
    std::lock_guard<std::mutex> lock(hiddenMutex());
    const bool existed = hasCurrentContext() || hidden().context != EGL_NO_CONTEXT;
    const bool ok = createLocked();
    if (ok && !existed) {
        // The information block goes to the standard output, as a diagnostic.
        std::ostream& out = std::cout;
        printGLInfo(out, false);
    }
    return ok;
}

bool ensureContext()
{
    if (hasCurrentContext()) {
        // A caller's own context may be the first this process has seen.
        std::lock_guard<std::mutex> lock(hiddenMutex());
        return loadGlewLocked();
    }
    createHiddenContext();
    if (hasCurrentContext())
        return true;
    std::lock_guard<std::mutex> lock(hiddenMutex());
    const HiddenState& h = hidden();
    if (h.context != EGL_NO_CONTEXT && eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, h.context))
        return true;
    logError("Failed to make GL context current");
    return false;
}

void requireContext(const char* step)
{
    if (!ensureContext())
        throw std::runtime_error(std::string(step ? step : "") + ": no OpenGL context can be made current");
}

void doneHiddenContext()
{
    std::lock_guard<std::mutex> lock(hiddenMutex());
    const HiddenState& h = hidden();
    if (h.context != EGL_NO_CONTEXT && eglGetCurrentContext() == h.context) {
        if (!eglMakeCurrent(h.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
            logError("Failed to release current GL context");
    }
}

void releaseHiddenContext()
{
    std::lock_guard<std::mutex> lock(hiddenMutex());
    releaseLocked();
}

bool hiddenContextExists()
{
    std::lock_guard<std::mutex> lock(hiddenMutex());
    return hidden().context != EGL_NO_CONTEXT;
}

std::ostream& printGLInfo(std::ostream& out, bool withExtensions)
{
    auto text = [](GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); };
    out << "OpenGL infos:\n";
    if (const char* s = text(GL_VERSION))
        out << "  Version: " << s << std::endl;
    if (const char* s = text(GL_VENDOR))
        out << "  GPU vendor: " << s << std::endl;
    if (const char* s = text(GL_RENDERER))
        out << "  Renderer: " << s << std::endl;
    if (withExtensions) {
        if (const char* s = text(GL_EXTENSIONS)) {
            out << "  Supported extensions:\n";
            for (const std::string& e : utils::splitString(s, " "))
                if (!e.empty())
                    out << "    " << e << std::endl;
        }
    }
    GLint size2d = 0, size3d = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size2d);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &size3d);
    out << "Max 2D texture size: " << size2d << "x" << size2d << std::endl;
    out << "Max 3D texture size: " << size3d << "x" << size3d << "x" << size3d << std::endl;
    const char* glsl = text(GL_SHADING_LANGUAGE_VERSION);
    out << "  GLSL version: " << (glsl ? glsl : "None") << std::endl;
    return out;
}

ScopedContext::ScopedContext()
{
    const EglBinding previous = EglBinding::current();
    m_display = previous.display;
    m_draw = previous.draw;
    m_read = previous.read;
    m_context = previous.context;
    m_ok = ensureContext();
}

ScopedContext::~ScopedContext()
{
    const EGLContext now = eglGetCurrentContext();
    if (now == static_cast<EGLContext>(m_context))
        return;
    if (m_context != nullptr)
        eglMakeCurrent(static_cast<EGLDisplay>(m_display), static_cast<EGLSurface>(m_draw),
                       static_cast<EGLSurface>(m_read), static_cast<EGLContext>(m_context));
    else
        doneHiddenContext();
}

} // namespace LUMERIX::mview
