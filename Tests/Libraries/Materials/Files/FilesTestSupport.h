#pragma once
// Sample files for the material file handler's tests, and the gate set up
// the way each test needs it.

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>

#include "../MetaData/DefinitionsTestSupport.h"
#include "TestSupport.h"

#include "TestPatience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>

// The sample file types are only named here: their previews are textures, and
// a suite that only writes files by name need not see the texture type. A test
// that builds options itself includes <WvfSample/SampleFile.h>.
namespace wvf::sample {
struct SampleFileMaterial;
struct SampleFileOptions;
} // namespace wvf::sample

namespace filestest {

// The one conversion of the definition tests, so that both names meet in one
// unit without ambiguity.
using deftest::wide;

// A small material with a 64-pixel diffuse preview.
wvf::sample::SampleFileMaterial material(const std::string& name, std::uint32_t seed = 1,
                                         std::size_t previewSize = 64);

std::string write(const std::string& path, const wvf::sample::SampleFileOptions& options);

std::string writeMaterials(const std::string& path, std::initializer_list<std::string> names);

// A file of a layered material "Stack" over "Bottom" and "Top", as its
// default item.
wvf::sample::SampleFileOptions layeredFile();
// That file written at `path`.
std::string writeLayeredFile(const std::string& path);

// The processes of the file checker's helpers: each helper (a child of
// `parent`, this process by default) and the readers it forked (its
// children), finished ones left out.
using HelperProcesses = lxtest::CheckerProcesses;
HelperProcesses helperProcesses(int parent = 0);

// Waits, with the tests' patience, until `done` holds.
template <typename Condition>
bool waitUntil(Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lxtest::kPatienceMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The parent and state of a process, from /proc; false once it is gone.
using lxtest::processStatus;

// Reads files in this process only, with the program's standard definitions;
// the defaults come back afterwards.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Libraries::Materials::Files::MaterialFileGate::Settings settings;
        settings.enabled = false;
        Libraries::Materials::Files::MaterialFileGate::configure(settings);
        Libraries::Materials::MetaData::WvfMetaDataDefinitionSets::resetForTesting(
            wide(lxtest::binaryDir() + "/Data/Wvf/Definitions"));
    }
    void TearDown() override
    {
        Libraries::Materials::Files::MaterialFileGate::configure({});
        Libraries::Materials::MetaData::WvfMetaDataDefinitionSets::resetForTesting(std::wstring());
    }

    lxtest::TempDir m_dir;
};

} // namespace filestest
