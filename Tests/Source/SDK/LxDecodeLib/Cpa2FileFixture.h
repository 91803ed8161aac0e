#pragma once
// A test suite over one material file written by the car paint 2 fixture
// script (one material per named case), opened read-only for the whole
// suite. A suite derives as `class S : public cpa2test::FileTest<S>` and
// names its cases in a public `static constexpr const char* kCases`.

#include "TestSupport.h"

#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace cpa2test {

template <class Suite>
class FileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (lxtest::pythonWithScience().empty())
            return;
        s_dir = std::make_unique<lxtest::TempDir>();
        const std::string path = s_dir->file("cpa2.wvf");
        const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " '" + lxtest::sourceDir() +
                                          "/Tests/Source/SDK/LxCarpaintLib/cpa2_fixture.py' '" + path + "' " +
                                          Suite::kCases);
        s_output = r.output;
        if (r.exitCode == 0)
            s_file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, true, false);
    }
    static void TearDownTestSuite()
    {
        s_file.reset();
        s_dir.reset();
    }
    void SetUp() override
    {
        LXTEST_REQUIRE_SCIENCE_PYTHON();
        ASSERT_TRUE(s_file && s_file->isOpen()) << s_output;
    }
    static wvf::WvfRepresentationNode* rep(const std::string& material)
    {
        return dynamic_cast<wvf::WvfRepresentationNode*>(
            s_file->findNode("com.orvex.Materials/" + material + "/com.orvex.Representations/0"));
    }

    static inline std::unique_ptr<lxtest::TempDir> s_dir;
    static inline std::unique_ptr<wvf::WvfFile> s_file;
    static inline std::string s_output;
};

} // namespace cpa2test
