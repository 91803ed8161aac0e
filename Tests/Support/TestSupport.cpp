#include "TestSupport.h"

#include <BuildPaths.h>

#include <gtest/gtest.h>

#include <algorithm>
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

std::string python3()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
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
    return dir ? dir : lxbuild::sourceDir();
}

std::vector<ShaderVerdict> glslangVerdicts(const std::vector<ShaderText>& shaders)
{
    std::vector<ShaderVerdict> verdicts(shaders.size());
    if (shaders.empty())
        return verdicts;
    TempDir dir;
    std::vector<std::string> paths;
    std::string command = "glslangValidator";
    for (std::size_t i = 0; i < shaders.size(); ++i) {
        paths.push_back(dir.file("shader" + std::to_string(i) + "." + shaders[i].stage));
        std::ofstream(paths.back()) << shaders[i].text;
        command += " '" + paths.back() + "'";
    }
    const auto r = runCommand(command + " 2>&1");
    // Alone, a text that compiles cleanly is not named at all.
    if (shaders.size() == 1) {
        verdicts[0] = {r.exitCode == 0, r.output};
        return verdicts;
    }
    // The validator names each file on a line of its own and prints that
    // file's messages after it; a file whose messages hold no error compiled.
    std::vector<bool> named(shaders.size(), false);
    std::size_t current = shaders.size();
    std::size_t begin = 0;
    while (begin < r.output.size()) {
        std::size_t end = r.output.find('\n', begin);
        if (end == std::string::npos)
            end = r.output.size();
        const std::string line = r.output.substr(begin, end - begin);
        begin = end + 1;
        const auto it = std::find(paths.begin(), paths.end(), line);
        if (it != paths.end()) {
            current = static_cast<std::size_t>(it - paths.begin());
            named[current] = true;
            verdicts[current].ok = true;
        } else if (current < shaders.size()) {
            verdicts[current].log += line + "\n";
            if (line.rfind("ERROR:", 0) == 0)
                verdicts[current].ok = false;
        }
    }
    // A file the validator never named, or a failed run without an error
    // under any file, is not judged: every verdict fails with the whole output.
    const bool anyError = std::any_of(verdicts.begin(), verdicts.end(), [](const ShaderVerdict& v) { return !v.ok; });
    const bool allNamed = std::all_of(named.begin(), named.end(), [](bool b) { return b; });
    if (!allNamed || (r.exitCode != 0) != anyError)
        for (ShaderVerdict& v : verdicts)
            v = {false, "glslangValidator's output does not name every file's result (exit " +
                            std::to_string(r.exitCode) + "):\n" + r.output};
    return verdicts;
}

std::string binaryDir()
{
    const char* dir = std::getenv("LX_BINARY_DIR");
    return dir ? dir : lxbuild::binaryDir();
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
