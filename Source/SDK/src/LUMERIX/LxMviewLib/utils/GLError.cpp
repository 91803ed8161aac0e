/*
 * Turns a pending OpenGL error into an exception whose text gives the step, the code and a
 * readable name.
 */
#include <LUMERIX/mview/utils/GLError.h>

#include <GL/glew.h>

#include <cstdio>
#include <stdexcept>

namespace LUMERIX::mview {

const char* glErrorName(unsigned int code)
{
    switch (code) {
    case 0x0500: return "invalid enum";
    case 0x0501: return "invalid value";
    case 0x0502: return "invalid operation";
    case 0x0503: return "stack overflow";
    case 0x0504: return "stack underflow";
    case 0x0505: return "out of memory";
    case 0x0506: return "invalid framebuffer operation";
    case 0x0507: return "GL context lost";
    case 0x8031: return "table too large";
    default: return "unknown error";
    }
}

std::string glErrorText(const char* step, unsigned int code)
{
    char buffer[512];
    // Step "Bind texture" with code 0x0502 gives "Bind texture: OpenGL error 0x0502: invalid
    // operation". Longer texts are cut at 511 characters.
    std::snprintf(buffer, sizeof buffer, "%s: OpenGL error 0x%04x: %s", step ? step : "", code, glErrorName(code));
    return buffer;
}

// Returns 0 or throws. The error may stem from an earlier call, so callers clear it with
// glGetError before the step they want to test.
int checkGLError(const char* step)
{
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR)
        return 0;
    throw std::runtime_error(glErrorText(step, code));
}

} // namespace LUMERIX::mview
