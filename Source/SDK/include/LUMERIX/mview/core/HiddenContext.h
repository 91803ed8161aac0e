#pragma once
// An OpenGL context for engine work without any window: when the calling thread
// has no current context, a hidden one is created once per process (EGL on
// Mesa's surfaceless platform, OpenGL 4.5 compatibility profile) and made
// current on whichever thread needs it. A thread's own current context (EGL,
// or GLX such as Qt's under X) is always used as it is and never taken away.
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Names made while the hidden context is current belong to it: release
// them before releaseHiddenContext, on the thread it is current on.

#include <iosfwd>

namespace LUMERIX::mview {

// True when an EGL or GLX context is current on the calling thread.
bool hasCurrentContext();

// Creates the hidden context and makes it current. True also when a context
// was current already (then nothing is created) or the hidden one exists.
// Failures are logged and leave no hidden state behind.
bool createHiddenContext();

// Makes sure a context is current on the calling thread: the thread's own, or
// the hidden one. False (logged "Failed to make GL context current") when none
// can be made current.
bool ensureContext();

// ensureContext, throwing std::runtime_error "<step>: no OpenGL context can be
// made current" before any GL call when it fails.
void requireContext(const char* step);

// Makes the hidden context no longer current on the calling thread (so another
// thread can take it); a different current context stays.
void doneHiddenContext();

// Destroys the hidden context. A context of the caller that is current stays
// current.
void releaseHiddenContext();

// Whether the hidden context exists.
bool hiddenContextExists();

// The GL version, vendor, renderer, texture limits and GLSL version (and the
// extensions when asked) of the current context.
std::ostream& printGLInfo(std::ostream& out, bool withExtensions);

// Makes a context current for a scope (ensureContext) and afterwards restores
// exactly what was current on the thread before.
class ScopedContext {
public:
    ScopedContext();
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;
    bool ok() const noexcept { return m_ok; }

private:
    void* m_display = nullptr;
    void* m_draw = nullptr;
    void* m_read = nullptr;
    void* m_context = nullptr;
    bool m_ok = false;
};

} // namespace LUMERIX::mview
