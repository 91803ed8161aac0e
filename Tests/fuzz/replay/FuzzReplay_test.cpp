// Replays what the fuzzers found: every input kept in a harness's regression
// folder runs through the same harness body the fuzzer ran, in every build
// (and so under the sanitizers too). The seeds written by our own writers must
// reach their readers, or the fuzzer would only ever see refusals.
//
// Each harness is a test suite of its own, "FuzzReplay/<harness>", run by a
// process of its own: the harnesses that read material files through the
// file checker's helper take most of the replay, and apart they share the
// cores with the others instead of running after them one by one.

#include "BoothFuzz.h"
#include "DisplayProfileFuzz.h"
#include "LegacyFuzz.h"
#include "CarpaintFuzz.h"
#include "DecodeFuzz.h"
#include "DefinitionsFuzz.h"
#include "EngineFuzz.h"
#include "FuzzTargets.h"
#include "ItemsFuzz.h"
#include "MaterialHandlerFuzz.h"
#include "TestSupport.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;

fs::path fuzzFolder()
{
    return fs::path(lxtest::sourceDir()) / "Tests" / "fuzz";
}

// The files of a folder, sorted; README files are notes, not inputs.
std::vector<fs::path> inputsIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (fs::is_regular_file(entry.path()) && entry.path().filename().string().rfind("README", 0) != 0)
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A library of harnesses and the writer of their seeds (a folder of seeds
// per harness, named after it).
struct Library {
    const std::vector<lxfuzz::Harness>& (*harnesses)();
    std::size_t (*writeSeeds)(const std::string& folder);
};

// The harnesses of all libraries: material files and images, the engine, the
// readers above the node tree, the CPU decoders, the car paints, the
// metadata definitions, the booth configuration, the material file handler,
// the legacy files and the display profiles.
const std::vector<Library>& libraries()
{
    static const std::vector<Library> all = {
        {lxfuzz::harnesses, lxfuzz::writeSeeds},
        {lxfuzz::engineHarnesses, lxfuzz::writeEngineSeeds},
        {lxfuzz::itemsHarnesses, lxfuzz::writeItemsSeeds},
        {lxfuzz::decodeHarnesses, lxfuzz::writeDecodeSeeds},
        {lxfuzz::carpaintHarnesses, lxfuzz::writeCarpaintSeeds},
        {lxfuzz::definitionsHarnesses, lxfuzz::writeDefinitionsSeeds},
        {lxfuzz::boothHarnesses, lxfuzz::writeBoothSeeds},
        {lxfuzz::materialHandlerHarnesses, lxfuzz::writeMaterialHandlerSeeds},
        {lxfuzz::legacyHarnesses, lxfuzz::writeLegacySeeds},
        {lxfuzz::displayProfileHarnesses, lxfuzz::writeDisplayProfileSeeds},
    };
    return all;
}

std::size_t runInput(const lxfuzz::Harness& harness, const std::string& bytes)
{
    return harness.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class FuzzReplay : public ::testing::Test {
public:
    static void SetUpTestSuite() { lxfuzz::initialize(); }
};

// One test of a harness's suite.
class HarnessTest : public FuzzReplay {
public:
    HarnessTest(const lxfuzz::Harness& harness, const Library& library,
                void (*body)(const lxfuzz::Harness&, const Library&))
        : m_harness(harness), m_library(library), m_body(body)
    {
    }
    void TestBody() override { m_body(m_harness, m_library); }

private:
    const lxfuzz::Harness& m_harness;
    const Library& m_library;
    void (*m_body)(const lxfuzz::Harness&, const Library&);
};

// A regression input once crashed, hung or exhausted memory. Now it must run
// through, and twice with the same answer: nothing the first run left behind
// (a path still locked, a cache, a half-closed file) may change the second.
void regressionInputsRunThroughAlike(const lxfuzz::Harness& harness, const Library&)
{
    int replayed = 0;
    for (const fs::path& input : inputsIn(fuzzFolder() / "regressions" / harness.name)) {
        SCOPED_TRACE(std::string(harness.name) + ": " + input.filename().string());
        const std::string bytes = lxtest::readFileBytes(input.string());
        const std::size_t first = runInput(harness, bytes);
        EXPECT_EQ(runInput(harness, bytes), first);
        ++replayed;
    }
    ::testing::Test::RecordProperty("replayed", replayed);
}

// The harness reads something from every seed, and the damaged forms of a
// seed (cut short, a byte flipped in its middle) run through as well.
void seedsReachTheReader(const lxfuzz::Harness& harness, const Library& library)
{
    lxtest::TempDir dir;
    ASSERT_GT(library.writeSeeds(dir.path()), 0u);
    const std::vector<fs::path> seeds = inputsIn(fs::path(dir.path()) / harness.name);
    EXPECT_FALSE(seeds.empty()) << harness.name;
    for (const fs::path& seed : seeds) {
        SCOPED_TRACE(std::string(harness.name) + ": " + seed.filename().string());
        const std::string bytes = lxtest::readFileBytes(seed.string());
        ASSERT_FALSE(bytes.empty());
        EXPECT_GT(runInput(harness, bytes), 0u);
        runInput(harness, bytes.substr(0, bytes.size() / 2));
        std::string flipped = bytes;
        flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
        runInput(harness, flipped);
    }
}

// A harness answers 0 when its reader refuses the input as a whole, so that
// the seeds test above can fail.
void foreignInputsReadNothing(const lxfuzz::Harness& harness, const Library&)
{
    const std::string foreign = "\x7f" "ELF not any of the formats";
    // Readers that make something of any text: the colour meta data take
    // their defaults, and an empty legacy header only resets the header.
    const std::set<std::string> readAnyText = {"colormeta"};
    const std::set<std::string> readEmptyText = {"colormeta", "xmlheader"};
    if (!readEmptyText.count(harness.name)) {
        EXPECT_EQ(runInput(harness, std::string()), 0u);
    }
    if (!readAnyText.count(harness.name)) {
        EXPECT_EQ(runInput(harness, foreign), 0u);
    }
}

// Inputs that crash inside HDF5 or FreeImage whatever the caller does are
// kept apart and never run in this process; each must be explained in the
// folder's README (one line naming the file).
void libraryFaultsAreEachExplained(const lxfuzz::Harness& harness, const Library&)
{
    const fs::path folder = fuzzFolder() / "library-faults" / harness.name;
    const std::vector<fs::path> inputs = inputsIn(folder);
    if (inputs.empty())
        return;
    const std::string readme = lxtest::readFileBytes((folder / "README.md").string());
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        EXPECT_NE(readme.find(input.filename().string()), std::string::npos);
    }
}

// The suites are registered before the tests are listed or run.
bool registerHarnessSuites()
{
    const struct {
        const char* name;
        void (*body)(const lxfuzz::Harness&, const Library&);
    } tests[] = {{"RegressionInputsRunThroughTheirHarnessAlike", regressionInputsRunThroughAlike},
                 {"SeedsReachTheirReaders", seedsReachTheReader},
                 {"ForeignInputsReadNothing", foreignInputsReadNothing},
                 {"LibraryFaultsAreEachExplained", libraryFaultsAreEachExplained}};
    for (const Library& library : libraries())
        for (const lxfuzz::Harness& harness : library.harnesses()) {
            const std::string suite = std::string("FuzzReplay/") + harness.name;
            for (const auto& test : tests) {
                const auto body = test.body;
                ::testing::RegisterTest(suite.c_str(), test.name, nullptr, nullptr, __FILE__, __LINE__,
                                        [&harness, &library, body]() -> FuzzReplay* {
                                            return new HarnessTest(harness, library, body);
                                        });
            }
        }
    return true;
}

const bool g_registered = registerHarnessSuites();

} // namespace
