#pragma once
// How the material SDK reports a broken precondition or input it cannot handle:
// a standard exception whose text is "EXCEPTION(<file>:<line>): <message>",
// naming the throw site. Throw through the macros so file and line are filled in.

#include <string>

namespace LUMERIX::utils {

// Throws std::runtime_error with the formatted text. Never returns.
[[noreturn]] void throwRuntimeError(const std::string& file, int line, const std::string& message);

// Throws std::invalid_argument with the formatted text. Never returns.
[[noreturn]] void throwInvalidArgument(const std::string& file, int line, const std::string& message);

// The text both functions throw: file and message are inserted unchanged, so a
// '%' in either stays literal.
std::string formatErrorText(const std::string& file, int line, const std::string& message);

// The compiler's name of a source file as a path from the source tree's root
// ("Source/SDK/src/..."), the same in every build: the compiler's name
// depends on the build folder, the compiler cache and the batches that
// include units by relative paths. A name outside the tree comes back in its
// plain lexical form.
std::string sourcePathInTree(const char* compilerPath);

} // namespace LUMERIX::utils

#define LX_THROW_RUNTIME_ERROR(message)                                                                        \
    ::LUMERIX::utils::throwRuntimeError(::LUMERIX::utils::sourcePathInTree(__FILE__), __LINE__, (message))
#define LX_THROW_INVALID_ARGUMENT(message)                                                                     \
    ::LUMERIX::utils::throwInvalidArgument(::LUMERIX::utils::sourcePathInTree(__FILE__), __LINE__, (message))
