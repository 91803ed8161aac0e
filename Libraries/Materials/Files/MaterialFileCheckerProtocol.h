#pragma once
// What the viewer's gate (MaterialFileGate.cpp) and the checker's helper
// (MaterialFileChecker.cpp), two processes, say to each other over the
// helper's socket.
//
// The helper starts with the options "--memory-mb <n>" (its reader's address
// space), "--parent <pid>" (the viewer that started it: the helper ends with
// it) and "--reader-limit-ms <n>" (the longest it waits for one reader). It
// says "ready <identity of the files it maps>\n" once, then answers each
// request (five fields, each "<byte count>\n<bytes>": "list" or "load", the
// path, the material name, the representation number, "1" or "0" for
// Gaussian high-gloss fitting) with "reader <pid>\n" once a reader of its own
// is at work on it, then "done\n" when the reader got through, or how it
// ended: "failed signal <n>\n" or "failed exit <code>\n".

namespace Libraries::Materials::Files::checker {

constexpr const char* kReady = "ready";
constexpr const char* kDone = "done\n";
constexpr const char* kFailedSignal = "failed signal ";
constexpr const char* kFailedExit = "failed exit ";
constexpr const char* kReaderPrefix = "reader ";
// The longest field of a request the helper takes (a path, a material name).
constexpr long long kLongestField = 65536;

} // namespace Libraries::Materials::Files::checker

// The sanitizers change what the checker can do: they reserve a large
// address space for their shadow memory, and fill blocks with their own
// allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LX_CHECKER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LX_CHECKER_SANITIZED 1
#endif
#endif
