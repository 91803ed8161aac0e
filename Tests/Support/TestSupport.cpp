#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace lxtest {

TempDir::TempDir()
{
    std::random_device rd;
    std::mt19937_64 gen(rd());
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("lxtest-" + std::to_string(gen()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            m_path = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

CommandResult runCommand(const std::string& commandLine)
{
    CommandResult result;
    const std::string full = commandLine + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool haveProgram(const std::string& name)
{
    return runCommand("command -v " + name + " >/dev/null").exitCode == 0;
}

bool oraclesRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

bool oracleAvailable(bool available, const std::string& what)
{
    if (!available && oraclesRequired())
        ADD_FAILURE() << what << " is missing, and CI is set";
    return available;
}

bool haveOracleProgram(const std::string& name)
{
    return oracleAvailable(haveProgram(name), name);
}

std::string convertTool()
{
    return std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
}

std::string identify(const std::string& format, const std::string& file)
{
    const CommandResult r = runCommand("identify -format '" + format + "' '" + file + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

std::string sourceDir()
{
    const char* dir = std::getenv("LX_SOURCE_DIR");
    return dir ? dir : LX_SOURCE_DIR_DEFAULT;
}

std::string binaryDir()
{
    const char* dir = std::getenv("LX_BINARY_DIR");
    return dir ? dir : LX_BINARY_DIR_DEFAULT;
}

const std::string& pythonWithScience()
{
    // Debian's interpreter carries python3-numpy/scipy/h5py; a python3 that
    // comes first on PATH (pyenv and the like) may not. Looked up once.
    static const std::string python = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"})
            if (runCommand(std::string(candidate) + " -c 'import numpy, scipy, h5py' >/dev/null").exitCode == 0)
                return std::string(candidate);
        return std::string();
    }();
    return python;
}

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace lxtest
