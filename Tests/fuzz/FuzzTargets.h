#pragma once
// The bodies of the fuzzing harnesses, one per reader of outside input. The
// libFuzzer entry points (entry/FuzzEntry.cpp) and the ordinary replay test
// call the same functions, so an input that once broke a reader is replayed
// exactly as the fuzzer ran it.
//
// Each run function feeds the bytes to its reader the way the application
// does and answers how many things it could read from them (nodes, pixels,
// elements, numbers); 0 means the reader refused the input as a whole. The
// readers' documented failures (false, null, exceptions) are normal answers;
// only crashes, hangs, leaks and memory exhaustion are findings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lxfuzz {

std::size_t runWvf(const std::uint8_t* data, std::size_t size);
std::size_t runExr(const std::uint8_t* data, std::size_t size);
std::size_t runImage(const std::uint8_t* data, std::size_t size);
std::size_t runXmlParser(const std::uint8_t* data, std::size_t size);
std::size_t runXmlDoc(const std::uint8_t* data, std::size_t size);
std::size_t runXmlHeader(const std::uint8_t* data, std::size_t size);
std::size_t runColorMeta(const std::uint8_t* data, std::size_t size);
std::size_t runCamera(const std::uint8_t* data, std::size_t size);
std::size_t runThumbnailCache(const std::uint8_t* data, std::size_t size);

// The libFuzzer bodies: the run function, answering 0 as libFuzzer expects.
int fuzzWvf(const std::uint8_t* data, std::size_t size);
int fuzzExr(const std::uint8_t* data, std::size_t size);
int fuzzImage(const std::uint8_t* data, std::size_t size);
int fuzzXmlParser(const std::uint8_t* data, std::size_t size);
int fuzzXmlDoc(const std::uint8_t* data, std::size_t size);
int fuzzXmlHeader(const std::uint8_t* data, std::size_t size);
int fuzzColorMeta(const std::uint8_t* data, std::size_t size);
int fuzzCamera(const std::uint8_t* data, std::size_t size);
int fuzzThumbnailCache(const std::uint8_t* data, std::size_t size);

struct Harness {
    const char* name;   // also the name of its seed, regression and library-fault folders
    std::size_t (*run)(const std::uint8_t*, std::size_t);
};

// Every harness, in a fixed order.
const std::vector<Harness>& harnesses();

// Set-up shared by the entry points and the replay test: the libraries'
// one-time initialisation, so that its allocations are not counted against
// the first input.
void initialize();

// A file of this process for readers that only open paths: under /dev/shm
// when it exists (no disk writes at fuzzing speed), else $TMPDIR or /tmp;
// unique per process and harness, removed at exit. The bytes replace the
// file's content; the answer is its path. Bytes the same as the file holds
// leave it untouched: its size and time stay, and so does the material file
// checker's verdict on it (kept while both do), as for a file the viewer
// reads again.
std::string writeScratchFile(const char* harness, const char* extension, const std::uint8_t* data,
                             std::size_t size);

// The time limit of the material file checker's reads (listing and load) in
// the harnesses that read through it: 5 s unless set. A harness applies it
// at its next input.
void setCheckerTimeLimitMs(int ms);
int checkerTimeLimitMs();

// Writes the seed corpus of every harness below `folder` (one sub-folder per
// harness name), made by our own writers. Answers the number of files written.
std::size_t writeSeeds(const std::string& folder);

// Writes the material file seeds (a material of every node kind, an empty
// file, a material whose groups each link the next group twice) into
// `folder`, which must exist. Answers the number of files written.
std::size_t writeWvfSeeds(const std::string& folder);

} // namespace lxfuzz
