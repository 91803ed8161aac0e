#pragma once
// Helpers of the Wvf test suite: the python3 that has h5py (the independent
// writer and reader of HDF5 files), h5dump, and captured log records.

#include "TestSupport.h"

#include <base/Logging.h>

#include <string>

namespace wvftest {

// A python3 interpreter that can import h5py and numpy; empty when none.
inline const std::string& pythonWithH5py()
{
    return lxtest::pythonWithScience();
}

// Runs a python script (given as text) with h5py; its output on failure.
inline lxtest::CommandResult runPython(const lxtest::TempDir& dir, const std::string& script)
{
    const std::string file = dir.file("script.py");
    lxtest::writeFileBytes(file, script);
    return lxtest::runCommand(pythonWithH5py() + " " + file);
}

inline std::string h5dump(const std::string& arguments)
{
    return lxtest::runCommand("h5dump " + arguments).output;
}

using Severity = base::logging::SeverityLevel;

// Number of captured records with that severity whose text contains `text`.
inline std::size_t countRecords(const base::logging::CaptureSink& sink, Severity severity, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& r : sink.records())
        if (r.severity == static_cast<int>(severity) && r.message.find(text) != std::string::npos)
            ++n;
    return n;
}

inline std::wstring wide(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

} // namespace wvftest

#define WVF_REQUIRE_H5PY() LXTEST_REQUIRE_ORACLE(!::wvftest::pythonWithH5py().empty(), "python3 with h5py")
