#include "EngineFuzz.h"

#include <boost/filesystem.hpp>

#include <fstream>

namespace lxfuzz {

const std::vector<Harness>& engineHarnesses()
{
    static const std::vector<Harness> all = {
        {"meshblock", runMeshBlock},
        {"obj", runObjReader},
        {"streamblocks", runStreamBlocks},
        {"materialblock", runMaterialBlock},
    };
    return all;
}

int fuzzMeshBlock(const std::uint8_t* data, std::size_t size)
{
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
    namespace fs = boost::filesystem;
    struct Corpus {
        const char* harness;
        const char* extension;
        std::vector<std::string> seeds;
    };
    const Corpus corpora[] = {
        {"meshblock", ".block", meshBlockSeeds()},
        {"obj", ".obj", objReaderSeeds()},
        {"streamblocks", ".block", streamBlockSeeds()},
        {"materialblock", ".block", materialBlockSeeds()},
    };
    std::size_t written = 0;
    for (const Corpus& corpus : corpora) {
        const fs::path dir = fs::path(folder) / corpus.harness;
        fs::create_directories(dir);
        for (std::size_t i = 0; i < corpus.seeds.size(); ++i) {
            std::ofstream out((dir / ("seed-" + std::to_string(i) + corpus.extension)).string(), std::ios::binary);
            out << corpus.seeds[i];
            written += out ? 1 : 0;
        }
    }
    return written;
}

} // namespace lxfuzz
