#pragma once

// Where this build keeps what the tests and the fuzzing harnesses start and
// read. The answers live in one small unit the build writes
// (BuildPaths.cpp of the build folder) rather than in compiler definitions:
// a path in a unit's compile command differs from clone to clone, so the
// compiler cache could never give that unit's object to another clone.
namespace lxbuild {

const char* sourceDir();           // the source tree
const char* binaryDir();           // the build tree
const char* materialProbeExe();    // the material file checker
const char* sampleMaterialExe();   // the sample-material generator
const char* programFile();         // the viewer; "" in a build without it
// The viewer where its runs are tests of their own (a build without
// sanitizers); "" elsewhere.
const char* unsanitizedProgramFile();

} // namespace lxbuild
