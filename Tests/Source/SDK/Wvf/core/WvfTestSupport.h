#pragma once
// Helpers of the Wvf test suite: the python3 that has h5py (the independent
// writer and reader of HDF5 files), h5dump, and captured log records.

#include "TestSupport.h"

#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfFile.h>

#include <base/Logging.h>

#include <functional>
#include <future>
#include <memory>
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

// Writes the file at `path` with h5py, as another program would: `body` is
// python run with the file open as `f` (numpy is `np`) after the file's
// version attribute is set; `openArguments` go after h5py.File's mode.
inline lxtest::CommandResult writeWithH5py(const lxtest::TempDir& dir, const std::string& path,
                                           const std::string& body, const std::string& openArguments = "")
{
    return runPython(dir, "import h5py, numpy as np\n"
                          "f = h5py.File('" + path + "', 'w'" + openArguments + ")\n"
                          "f.attrs['wvf.version.major'] = np.int32(1)\n" + body + "f.close()\n");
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

// A new writable file in a scratch folder holding one regular group, /n, for
// the tests of what a node reads and writes.
struct NodeFile {
    lxtest::TempDir dir;
    std::string path;
    std::unique_ptr<wvf::WvfFile> file;
    wvf::WvfBaseNode* node;

    explicit NodeFile(const std::string& name)
        : path(dir.file(name)),
          file(std::make_unique<wvf::WvfFile>(wide(path), false, false, false)),
          node(file->root()->createChild("n", "com.orvex.Regular", false))
    {
    }
};

// A file opened on a thread of its own and held open there until release(),
// for the tests of opens that meet another thread's.
class HeldOnAnotherThread {
public:
    explicit HeldOnAnotherThread(const std::function<std::unique_ptr<wvf::WvfFile>()>& open)
    {
        // Both futures are taken before the thread starts, which sets the one
        // and waits on the other.
        std::future<void> opened = m_opened.get_future();
        m_held = std::async(std::launch::async, [this, open, release = m_release.get_future()] {
            auto file = open();
            m_opened.set_value();
            release.wait();
            return file->isOpen();
        });
        opened.wait();
    }
    // A failed assertion leaves the test early: the thread still ends.
    ~HeldOnAnotherThread()
    {
        if (m_held.valid())
            release();
    }
    HeldOnAnotherThread(const HeldOnAnotherThread&) = delete;
    HeldOnAnotherThread& operator=(const HeldOnAnotherThread&) = delete;

    // Closes the file; whether it had opened.
    bool release()
    {
        m_release.set_value();
        return m_held.get();
    }

private:
    std::promise<void> m_opened;
    std::promise<void> m_release;
    std::future<bool> m_held;
};

} // namespace wvftest

#define WVF_REQUIRE_H5PY() LXTEST_REQUIRE_ORACLE(!::wvftest::pythonWithH5py().empty(), "python3 with h5py")
