#pragma once
// Turning a pending OpenGL error into an exception that names the step.
// GL types stay out of this header: error codes are GLenum, an unsigned int.

#include <string>

namespace LUMERIX::mview {

// The name of a GL error code ("invalid enum", ...); "unknown error" for a code
// outside the table.
const char* glErrorName(unsigned int code);

// Reads one pending error with glGetError: 0 when there is none; otherwise
// throws std::runtime_error "<step>: OpenGL error 0x%04x: <name>". Callers clear
// a stale error with a bare glGetError before the call they guard.
int checkGLError(const char* step);

// The text checkGLError throws for `code` (exposed for codes GL never raises).
std::string glErrorText(const char* step, unsigned int code);

} // namespace LUMERIX::mview
