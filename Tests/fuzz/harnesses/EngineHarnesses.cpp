/*
 * Ties the engine's run functions to their harness names and writes their seed folders. The table
 * serves callers that pick a harness by name, while the fuzz functions wrap single run functions
 * for libFuzzer and drop their counts.
 */
#include "EngineFuzz.h"

#include "SeedCorpora.h"


namespace lxfuzz {

const std::vector<Harness>& engineHarnesses()
{
    static const std::vector<Harness> all = {
        {"meshblock", runMeshBlock},
        {"obj", runObjReader},
        {"streamblocks", runStreamBlocks},
        {"materialblock", runMaterialBlock},
        {"wvfmaterial", runWvfMaterial},
        {"primedload", runPrimedLoad},
        {"scenefile", runSceneFile},
        {"envcache", runEnvironmentCache},
        {"envlights", runEnvironmentLightsCache},
    };
    return all;
}

int fuzzMeshBlock(const std::uint8_t* data, std::size_t size)
{
    // The count is dropped because libFuzzer gives a meaning to return values other than 0.
    runMeshBlock(data, size);
    return 0;
}

int fuzzObjReader(const std::uint8_t* data, std::size_t size)
{
    runObjReader(data, size);
    return 0;
}

int fuzzStreamBlocks(const std::uint8_t* data, std::size_t size)
{
    runStreamBlocks(data, size);
    return 0;
}

int fuzzMaterialBlock(const std::uint8_t* data, std::size_t size)
{
    runMaterialBlock(data, size);
    return 0;
}

std::size_t writeEngineSeeds(const std::string& folder)
{
    // Each entry gives a folder name, a file extension and the seed contents. The folder name has
    // to match the harness name in the table above, or that harness would find no seeds.
    return writeSeedCorpora(folder, {{"meshblock", ".block", meshBlockSeeds()},
                                     {"obj", ".obj", objReaderSeeds()},
                                     {"streamblocks", ".block", streamBlockSeeds()},
                                     {"materialblock", ".block", materialBlockSeeds()},
                                     {"scenefile", ".mvs", sceneFileSeeds()},
                                     {"envcache", ".entry", environmentCacheSeeds()},
                                     {"envlights", ".entry", environmentLightsCacheSeeds()}}) +
           writeWvfMaterialSeeds(folder) + writePrimedLoadSeeds(folder);
}

// Kept separate so that this harness's seeds can be written alone.
std::size_t writeWvfMaterialSeeds(const std::string& folder)
{
    return writeSeedCorpora(folder, {{"wvfmaterial", ".wvf", wvfMaterialSeeds()}});
}

} // namespace lxfuzz
