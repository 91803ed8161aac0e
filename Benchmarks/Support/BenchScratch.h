#pragma once
// Helpers shared by the benchmark programs that write their own input files.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace lxbench {

// A scratch folder for the benchmark files, removed at exit. The prefix names
// the program, so a folder left by a killed run shows whose it is.
class Scratch {
public:
    explicit Scratch(const std::string& prefix)
    {
        std::random_device rd;
        m_dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()));
        std::filesystem::create_directories(m_dir);
    }
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string file(const std::string& name) const { return (m_dir / name).string(); }

private:
    std::filesystem::path m_dir;
};

// The wide spelling the Wvf API takes of an ASCII path (the scratch folder's
// files are named by the benchmarks themselves).
inline std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

} // namespace lxbench
