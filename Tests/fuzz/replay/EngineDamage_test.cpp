// The engine's harnesses over their seeds, every cut of them and single-byte
// changes: a small, deterministic share of what libFuzzer does, so that the
// harnesses stay working and the readers' refusals stay runtime errors (any
// other exception escapes the harness and fails the test).

#include "EngineFuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::size_t runOn(const lxfuzz::Harness& harness, const std::string& input)
{
    return harness.run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

struct Case {
    const char* harness;
    std::vector<std::string> seeds;
    std::size_t maxCuts;
    bool cutsAreRefused;   // a block cut short is refused as a whole; an OBJ file cut short is a shorter file
    int changes = 300;     // single-byte changes per seed
};

const lxfuzz::Harness& harnessNamed(const std::string& name)
{
    for (const lxfuzz::Harness& harness : lxfuzz::engineHarnesses())
        if (name == harness.name)
            return harness;
    throw std::runtime_error("no harness " + name);
}

TEST(EngineDamage, DamagedSeedsRunThroughAlike)
{
    const Case cases[] = {
        {"meshblock", lxfuzz::meshBlockSeeds(), 400, true},
        {"obj", lxfuzz::objReaderSeeds(), 400, false},
        {"streamblocks", lxfuzz::streamBlockSeeds(), 200, true},
        {"materialblock", lxfuzz::materialBlockSeeds(), 200, true},
        // Each intact scene file sets up a colour system and may restore and
        // fit a Wvf material: fewer runs, the campaigns do the rest.
        {"scenefile", lxfuzz::sceneFileSeeds(), 60, true, 60},
        // A cache file cut short is refused, never half read.
        {"envcache", lxfuzz::environmentCacheSeeds(), 200, true},
        // A lights cache cut anywhere, in its last number too, is refused.
        {"envlights", lxfuzz::environmentLightsCacheSeeds(), 200, true},
    };
    std::mt19937 gen(1234);
    for (const Case& c : cases) {
        const lxfuzz::Harness& harness = harnessNamed(c.harness);
        for (std::size_t s = 0; s < c.seeds.size(); ++s) {
            const std::string& seed = c.seeds[s];
            SCOPED_TRACE(std::string(c.harness) + " seed " + std::to_string(s));
            ASSERT_FALSE(seed.empty());
            EXPECT_GT(runOn(harness, seed), 0u);
            const std::size_t step = seed.size() > c.maxCuts ? seed.size() / c.maxCuts : 1;
            for (std::size_t cut = 0; cut < seed.size(); cut += step) {
                const std::size_t answer = runOn(harness, seed.substr(0, cut));
                if (c.cutsAreRefused) {
                    EXPECT_EQ(answer, 0u) << "cut at " << cut;
                }
            }
            // A changed input must give the same answer twice: nothing a run
            // leaves behind may change the next.
            for (int k = 0; k < c.changes; ++k) {
                std::string changed = seed;
                changed[gen() % changed.size()] = static_cast<char>(gen() & 0xFF);
                if (k % 3 == 0)
                    changed[gen() % changed.size()] = static_cast<char>(0xFF);
                const std::size_t first = runOn(harness, changed);
                EXPECT_EQ(runOn(harness, changed), first) << "change " << k;
            }
        }
    }
}

} // namespace
