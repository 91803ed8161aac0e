// Replays what the fuzzers found: every input kept in a harness's regression
// folder runs through the same harness body the fuzzer ran, in every build
// (and so under the sanitizers too). The seeds written by our own writers must
// reach their readers, or the fuzzer would only ever see refusals.
//
// The harnesses are replayed in a few test suites, "FuzzReplay/<group>",
// each run by a process of its own: the harnesses that read material files
// through the file checker's helper take most of the replay, and apart they
// share the cores with the others instead of running after them one by one.
// The cheaper harnesses share a suite with the others of their library: a
// process of its own costs about a second under the sanitizers, and the
// library's seeds are written once.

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
#include "TestPatience.h"
#include "TestSupport.h"
#include "VerdictStoreFuzz.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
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

// A library of harnesses, the writer of their seeds (a folder of seeds per
// harness, named after it) and the suite that replays them.
struct Library {
    const std::vector<lxfuzz::Harness>& (*harnesses)();
    std::size_t (*writeSeeds)(const std::string& folder);
    const char* group;
};

// Harnesses that read through the material file checker, each replayed by a
// suite of its own (named after it), with the writer of its seeds alone.
struct OwnSuite {
    const char* harness;
    std::size_t (*writeSeeds)(const std::string& folder);
};
const OwnSuite kOwnSuites[] = {{"wvfmaterial", lxfuzz::writeWvfMaterialSeeds},
                               {"primedload", lxfuzz::writePrimedLoadSeeds},
                               {"materialhandler", lxfuzz::writeMaterialHandlerSeeds}};

// The harnesses of all libraries: material files and images, the engine, the
// readers above the node tree, the CPU decoders, the car paints, the
// metadata definitions, the booth configuration, the material file handler,
// the legacy files, the display profiles and the file checker's verdict store.
const std::vector<Library>& libraries()
{
    static const std::vector<Library> all = {
        {lxfuzz::harnesses, lxfuzz::writeSeeds, "files"},
        {lxfuzz::engineHarnesses, lxfuzz::writeEngineSeeds, "engine"},
        {lxfuzz::itemsHarnesses, lxfuzz::writeItemsSeeds, "more"},
        {lxfuzz::decodeHarnesses, lxfuzz::writeDecodeSeeds, "decode"},
        {lxfuzz::carpaintHarnesses, lxfuzz::writeCarpaintSeeds, "more"},
        {lxfuzz::definitionsHarnesses, lxfuzz::writeDefinitionsSeeds, "more"},
        {lxfuzz::boothHarnesses, lxfuzz::writeBoothSeeds, "more"},
        {lxfuzz::materialHandlerHarnesses, lxfuzz::writeMaterialHandlerSeeds, "more"},
        {lxfuzz::legacyHarnesses, lxfuzz::writeLegacySeeds, "more"},
        {lxfuzz::displayProfileHarnesses, lxfuzz::writeDisplayProfileSeeds, "more"},
        {lxfuzz::verdictStoreHarnesses, lxfuzz::writeVerdictStoreSeeds, "more"},
    };
    return all;
}

// The seeds a writer made in this process, in a folder kept until it ends:
// the harnesses of a library share them.
std::string seedsOf(std::size_t (*writeSeeds)(const std::string& folder), std::size_t& written)
{
    static std::map<std::size_t (*)(const std::string&), std::pair<std::unique_ptr<lxtest::TempDir>, std::size_t>>
        made;
    auto& entry = made[writeSeeds];
    if (!entry.first) {
        entry.first = std::make_unique<lxtest::TempDir>();
        entry.second = writeSeeds(entry.first->path());
    }
    written = entry.second;
    return entry.first->path();
}

// The material file checker refuses a file that stalls the library only once
// its time limit has passed, and a time-out is asked once more: inputs named
// "*-stall*" get a short limit, as the checker's own tests give the damaged
// files that stall. Everything else the replay runs (seeds, their damaged
// forms, files that crash or pass the checker) gets the tests' patience: a
// good file read by a busy machine under the sanitizers may take longer than
// the fuzzers' own limit, and a time-out there would refuse it.
constexpr int kStallLimitMs = 1500;

class CheckerLimit {
public:
    explicit CheckerLimit(int ms) : m_before(lxfuzz::checkerTimeLimitMs()) { lxfuzz::setCheckerTimeLimitMs(ms); }
    ~CheckerLimit() { lxfuzz::setCheckerTimeLimitMs(m_before); }
    CheckerLimit(const CheckerLimit&) = delete;
    CheckerLimit& operator=(const CheckerLimit&) = delete;

private:
    int m_before;
};

std::size_t runInput(const lxfuzz::Harness& harness, const std::string& bytes)
{
    return harness.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class FuzzReplay : public ::testing::Test {
public:
    static void SetUpTestSuite() { lxfuzz::initialize(); }
};

// One test of a harness's suite.
using SeedWriter = std::size_t (*)(const std::string& folder);

class HarnessTest : public FuzzReplay {
public:
    HarnessTest(const lxfuzz::Harness& harness, SeedWriter writeSeeds,
                void (*body)(const lxfuzz::Harness&, SeedWriter))
        : m_harness(harness), m_writeSeeds(writeSeeds), m_body(body)
    {
    }
    void TestBody() override
    {
        const CheckerLimit patient(lxtest::kPatienceMs);
        m_body(m_harness, m_writeSeeds);
    }

private:
    const lxfuzz::Harness& m_harness;
    SeedWriter m_writeSeeds;
    void (*m_body)(const lxfuzz::Harness&, SeedWriter);
};

// A regression input once crashed, hung or exhausted memory. Now it must run
// through, and twice with the same answer: nothing the first run left behind
// (a path still locked, a cache, a half-closed file) may change the second.
void regressionInputsRunThroughAlike(const lxfuzz::Harness& harness, SeedWriter)
{
    int replayed = 0;
    for (const fs::path& input : inputsIn(fuzzFolder() / "regressions" / harness.name)) {
        SCOPED_TRACE(std::string(harness.name) + ": " + input.filename().string());
        const std::string bytes = lxtest::readFileBytes(input.string());
        std::unique_ptr<CheckerLimit> stallLimit;
        if (input.filename().string().find("-stall") != std::string::npos)
            stallLimit = std::make_unique<CheckerLimit>(kStallLimitMs);
        const std::size_t first = runInput(harness, bytes);
        EXPECT_EQ(runInput(harness, bytes), first);
        ++replayed;
    }
    ::testing::Test::RecordProperty("replayed", replayed);
}

// The harness reads something from every seed, and the damaged forms of a
// seed (cut short, a byte flipped in its middle) run through as well.
void seedsReachTheReader(const lxfuzz::Harness& harness, SeedWriter writeSeeds)
{
    std::size_t written = 0;
    const std::string folder = seedsOf(writeSeeds, written);
    ASSERT_GT(written, 0u);
    const std::vector<fs::path> seeds = inputsIn(fs::path(folder) / harness.name);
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
void foreignInputsReadNothing(const lxfuzz::Harness& harness, SeedWriter)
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
void libraryFaultsAreEachExplained(const lxfuzz::Harness& harness, SeedWriter)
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
        void (*body)(const lxfuzz::Harness&, SeedWriter);
    } tests[] = {{"RegressionInputsRunThroughTheirHarnessAlike", regressionInputsRunThroughAlike},
                 {"SeedsReachTheirReaders", seedsReachTheReader},
                 {"ForeignInputsReadNothing", foreignInputsReadNothing},
                 {"LibraryFaultsAreEachExplained", libraryFaultsAreEachExplained}};
    // A suite's tests one after the other, harness by harness.
    std::map<std::string, std::vector<std::pair<const lxfuzz::Harness*, SeedWriter>>> suites;
    std::vector<std::string> order;
    for (const Library& library : libraries())
        for (const lxfuzz::Harness& harness : library.harnesses()) {
            std::string group = library.group;
            SeedWriter writeSeeds = library.writeSeeds;
            for (const OwnSuite& own : kOwnSuites)
                if (harness.name == std::string(own.harness)) {
                    group = own.harness;
                    writeSeeds = own.writeSeeds;
                }
            if (!suites.count(group))
                order.push_back(group);
            suites[group].emplace_back(&harness, writeSeeds);
        }
    for (const std::string& group : order) {
        const std::string suite = "FuzzReplay/" + group;
        for (const auto& [harness, writeSeeds] : suites[group])
            for (const auto& test : tests) {
                const std::string name = std::string(harness->name) + "/" + test.name;
                const lxfuzz::Harness* const replayed = harness;
                const SeedWriter writer = writeSeeds;
                const auto body = test.body;
                ::testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                        [replayed, writer, body]() -> FuzzReplay* {
                                            return new HarnessTest(*replayed, writer, body);
                                        });
            }
    }
    return true;
}

const bool g_registered = registerHarnessSuites();

} // namespace
