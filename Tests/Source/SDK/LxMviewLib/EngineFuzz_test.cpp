// The fuzzing bodies over their seeds, every cut of them and single-byte
// changes: a small, deterministic share of what libFuzzer does, so that the
// harnesses stay working and the readers' refusals stay runtime errors.
#include <EngineFuzz.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using Harness = int (*)(const std::uint8_t*, std::size_t);

void run(Harness harness, const std::string& input)
{
    EXPECT_EQ(harness(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()), 0);
}

void damageAll(Harness harness, const std::vector<std::string>& seeds, std::size_t maxCuts)
{
    std::mt19937 gen(1234);
    for (const std::string& seed : seeds) {
        run(harness, seed);
        const std::size_t step = seed.size() > maxCuts ? seed.size() / maxCuts : 1;
        for (std::size_t cut = 0; cut < seed.size(); cut += step)
            run(harness, seed.substr(0, cut));
        for (int k = 0; k < 300; ++k) {
            std::string changed = seed;
            const std::size_t at = gen() % changed.size();
            changed[at] = static_cast<char>(gen() & 0xFF);
            if (k % 3 == 0)
                changed[gen() % changed.size()] = static_cast<char>(0xFF);
            run(harness, changed);
        }
    }
}

} // namespace

TEST(EngineFuzz, MeshBlockHarnessTakesDamagedBlocks)
{
    damageAll(lxfuzz::fuzzMeshBlock, lxfuzz::meshBlockSeeds(), 400);
}

TEST(EngineFuzz, ObjHarnessTakesDamagedFiles)
{
    damageAll(lxfuzz::fuzzObjReader, lxfuzz::objReaderSeeds(), 400);
}

TEST(EngineFuzz, StreamBlockHarnessTakesDamagedBlocks)
{
    damageAll(lxfuzz::fuzzStreamBlocks, lxfuzz::streamBlockSeeds(), 200);
}
