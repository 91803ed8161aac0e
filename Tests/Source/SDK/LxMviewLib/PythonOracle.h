#pragma once
// Python's zlib and bz2 modules as the independent oracle of the engine's
// compressed blocks: a script reads the file named by argv[1] and writes its
// result to argv[2].
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace meshtest {

inline bool havePython()
{
    return lxtest::haveOracleProgram("python3");
}

// The bytes the script writes for `input`; a failed run fails the test.
inline std::string runPython(const std::string& script, const std::string& input)
{
    lxtest::TempDir dir;
    const std::string scriptFile = dir.file("oracle.py"), in = dir.file("in.bin"), out = dir.file("out.bin");
    EXPECT_TRUE(lxtest::writeFileBytes(scriptFile, "import sys, zlib, bz2\ndata = open(sys.argv[1], 'rb').read()\n" +
                                                      script + "\nopen(sys.argv[2], 'wb').write(result)\n"));
    EXPECT_TRUE(lxtest::writeFileBytes(in, input));
    const lxtest::CommandResult r =
        lxtest::runCommand(lxtest::python3() + " '" + scriptFile + "' '" + in + "' '" + out + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return lxtest::readFileBytes(out);
}

// The bytes each (script, input) job writes, all in one run of Python (its
// start costs far more than most jobs); a failed run fails the test.
inline std::vector<std::string> runPythonEach(const std::vector<std::pair<std::string, std::string>>& jobs)
{
    lxtest::TempDir dir;
    const std::string driver = dir.file("oracles.py");
    EXPECT_TRUE(lxtest::writeFileBytes(driver, "import sys, zlib, bz2\n"
                                               "args = sys.argv[1:]\n"
                                               "for i in range(0, len(args), 3):\n"
                                               "    scope = {'zlib': zlib, 'bz2': bz2, 'data': open(args[i + 1], 'rb').read()}\n"
                                               "    exec(open(args[i]).read(), scope)\n"
                                               "    open(args[i + 2], 'wb').write(scope['result'])\n"));
    std::string command = lxtest::python3() + " '" + driver + "'";
    std::vector<std::string> outputs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string scriptFile = dir.file("oracle" + n + ".py"), in = dir.file("in" + n + ".bin");
        outputs.push_back(dir.file("out" + n + ".bin"));
        EXPECT_TRUE(lxtest::writeFileBytes(scriptFile, jobs[i].first + "\n"));
        EXPECT_TRUE(lxtest::writeFileBytes(in, jobs[i].second));
        command += " '" + scriptFile + "' '" + in + "' '" + outputs.back() + "'";
    }
    const lxtest::CommandResult r = lxtest::runCommand(command);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (std::string& out : outputs)
        out = lxtest::readFileBytes(out);
    return outputs;
}

} // namespace meshtest
