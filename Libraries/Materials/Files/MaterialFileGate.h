#pragma once
// Keeps material files that crash or stall the HDF5 library out of this
// process.
//
// Some damaged files make the HDF5 library crash or loop whatever its caller
// does. Before a material file is opened here for the first time in the run
// (the same path, size and modification time), a short-lived helper program
// beside the executable makes the material file handler's reads on it, under
// a time and a memory limit. A file that kills the helper or passes a limit
// is damaged: admit() answers false for it, and the handler refuses it like
// any file that is no material file. Verdicts last for the run.
//
// The helper is started with posix_spawn, never by forking this process
// (another thread may hold the HDF5 library's lock). Each thread that asks
// keeps its own helper and hands it its files in turn; a helper that died or
// was stopped is replaced by a new one for the next file. When no helper can
// be started, that is logged once as an error and files are read in this
// process until the gate is configured again.

#include <cstddef>
#include <string>

namespace Libraries::Materials::Files {

class MaterialFileGate {
public:
    struct Settings {
        // The helper program; empty: "wvf_material_probe" beside the executable.
        std::wstring helperPath;
        // Time the helper may take for one file.
        int timeLimitMs = 20000;
        // Memory the helper may use: its address space where that limit can
        // be set, its resident size under AddressSanitizer (whose shadow
        // memory needs a large address space).
        std::size_t memoryLimitMB = 2048;
        // False: every file is admitted without a helper (the helper itself,
        // and programs that read files they made).
        bool enabled = true;
    };

    // Whether the file may be opened in this process. True for a path whose
    // status cannot be read (the handler reports it as missing).
    static bool admit(const std::wstring& path);

    static void configure(const Settings& settings);
    static Settings settings();

    // The helper's side: the reads the handler makes on a file, with every
    // failure caught. Returns normally unless the library below crashes or
    // stalls.
    static void probe(const std::wstring& path);

    // The helper's main loop on its standard input and output; returns the
    // process's exit code.
    static int runHelper(int argc, char** argv);

    // For tests: forget every verdict, and count the helpers started.
    static void forgetVerdictsForTesting();
    static unsigned helpersStartedForTesting();
};

} // namespace Libraries::Materials::Files
