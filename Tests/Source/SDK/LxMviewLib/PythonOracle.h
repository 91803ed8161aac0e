#pragma once
// Python's zlib and bz2 modules as the independent oracle of the engine's
// compressed blocks: a script reads the file named by argv[1] and writes its
// result to argv[2].
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <string>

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
    const lxtest::CommandResult r = lxtest::runCommand("python3 '" + scriptFile + "' '" + in + "' '" + out + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return lxtest::readFileBytes(out);
}

} // namespace meshtest
