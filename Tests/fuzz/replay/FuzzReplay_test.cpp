// Replays what the fuzzers found: every input kept in a harness's regression
// folder runs through the same harness body the fuzzer ran, in every build
// (and so under the sanitizers too). The seeds written by our own writers must
// reach their readers, or the fuzzer would only ever see refusals.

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
#include <fstream>
#include <iterator>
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

// The harnesses of all libraries: material files and images, the engine, the
// readers above the node tree, the CPU decoders, the car paints, the
// metadata definitions, the booth configuration, the material file handler,
// the legacy files and the display profiles.
std::vector<lxfuzz::Harness> allHarnesses()
{
    std::vector<lxfuzz::Harness> all = lxfuzz::harnesses();
    const std::vector<lxfuzz::Harness>& engine = lxfuzz::engineHarnesses();
    all.insert(all.end(), engine.begin(), engine.end());
    const std::vector<lxfuzz::Harness>& items = lxfuzz::itemsHarnesses();
    all.insert(all.end(), items.begin(), items.end());
    const std::vector<lxfuzz::Harness>& decode = lxfuzz::decodeHarnesses();
    all.insert(all.end(), decode.begin(), decode.end());
    const std::vector<lxfuzz::Harness>& carpaint = lxfuzz::carpaintHarnesses();
    all.insert(all.end(), carpaint.begin(), carpaint.end());
    const std::vector<lxfuzz::Harness>& definitions = lxfuzz::definitionsHarnesses();
    all.insert(all.end(), definitions.begin(), definitions.end());
    const std::vector<lxfuzz::Harness>& booth = lxfuzz::boothHarnesses();
    all.insert(all.end(), booth.begin(), booth.end());
    const std::vector<lxfuzz::Harness>& materialHandler = lxfuzz::materialHandlerHarnesses();
    all.insert(all.end(), materialHandler.begin(), materialHandler.end());
    const std::vector<lxfuzz::Harness>& legacy = lxfuzz::legacyHarnesses();
    all.insert(all.end(), legacy.begin(), legacy.end());
    const std::vector<lxfuzz::Harness>& displayProfile = lxfuzz::displayProfileHarnesses();
    all.insert(all.end(), displayProfile.begin(), displayProfile.end());
    return all;
}

std::size_t runInput(const lxfuzz::Harness& harness, const std::string& bytes)
{
    return harness.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class FuzzReplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() { lxfuzz::initialize(); }
};

// A regression input once crashed, hung or exhausted memory. Now it must run
// through, and twice with the same answer: nothing the first run left behind
// (a path still locked, a cache, a half-closed file) may change the second.
TEST_F(FuzzReplay, RegressionInputsRunThroughTheirHarnessAlike)
{
    std::size_t replayed = 0;
    for (const lxfuzz::Harness& harness : allHarnesses()) {
        for (const fs::path& input : inputsIn(fuzzFolder() / "regressions" / harness.name)) {
            SCOPED_TRACE(std::string(harness.name) + ": " + input.filename().string());
            const std::string bytes = lxtest::readFileBytes(input.string());
            const std::size_t first = runInput(harness, bytes);
            EXPECT_EQ(runInput(harness, bytes), first);
            ++replayed;
        }
    }
    RecordProperty("replayed", static_cast<int>(replayed));
}

// Each harness reads something from every seed, and the damaged forms of a
// seed (cut short, a byte flipped in its middle) run through as well.
TEST_F(FuzzReplay, SeedsReachTheirReaders)
{
    lxtest::TempDir dir;
    ASSERT_GT(lxfuzz::writeSeeds(dir.path()), 0u);
    ASSERT_GT(lxfuzz::writeEngineSeeds(dir.path()), 0u);
    ASSERT_GT(lxfuzz::writeItemsSeeds(dir.path()), 0u);
    ASSERT_GT(lxfuzz::writeDecodeSeeds(dir.path()), 0u);
    ASSERT_GT(lxfuzz::writeCarpaintSeeds(dir.path()), 0u);
    ASSERT_GT(lxfuzz::writeDefinitionsSeeds(dir.path()), 0u);
    ASSERT_GT(lxfuzz::writeBoothSeeds(dir.path()), 0u);
    ASSERT_GT(lxfuzz::writeMaterialHandlerSeeds(dir.path()), 0u);
    ASSERT_GT(lxfuzz::writeLegacySeeds(dir.path()), 0u);
    ASSERT_GT(lxfuzz::writeDisplayProfileSeeds(dir.path()), 0u);
    for (const lxfuzz::Harness& harness : allHarnesses()) {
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
}

// A harness answers 0 when its reader refuses the input as a whole, so that
// the seeds test above can fail.
TEST_F(FuzzReplay, ForeignInputsReadNothing)
{
    const std::string foreign = "\x7f" "ELF not any of the formats";
    // Readers that make something of any text: the colour meta data take
    // their defaults, and an empty legacy header only resets the header.
    const std::set<std::string> readAnyText = {"colormeta"};
    const std::set<std::string> readEmptyText = {"colormeta", "xmlheader"};
    for (const lxfuzz::Harness& harness : allHarnesses()) {
        SCOPED_TRACE(harness.name);
        if (!readEmptyText.count(harness.name)) {
            EXPECT_EQ(runInput(harness, std::string()), 0u);
        }
        if (!readAnyText.count(harness.name)) {
            EXPECT_EQ(runInput(harness, foreign), 0u);
        }
    }
}

// Inputs that crash inside HDF5 or FreeImage whatever the caller does are
// kept apart and never run in this process; each must be explained in the
// folder's README (one line naming the file).
TEST_F(FuzzReplay, LibraryFaultsAreEachExplained)
{
    for (const lxfuzz::Harness& harness : allHarnesses()) {
        const fs::path folder = fuzzFolder() / "library-faults" / harness.name;
        const std::vector<fs::path> inputs = inputsIn(folder);
        if (inputs.empty())
            continue;
        const std::string readme = lxtest::readFileBytes((folder / "README.md").string());
        for (const fs::path& input : inputs) {
            SCOPED_TRACE(input.string());
            EXPECT_NE(readme.find(input.filename().string()), std::string::npos);
        }
    }
}

} // namespace
