#pragma once
// Writes the seed files of harnesses whose seeds are made in memory: one
// folder per harness, "seed-<n><extension>" per seed.

#include <boost/filesystem.hpp>

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace lxfuzz {

struct SeedCorpus {
    const char* harness;
    const char* extension;
    std::vector<std::string> seeds;
};

// Answers how many seed files were written.
inline std::size_t writeSeedCorpora(const std::string& folder, std::initializer_list<SeedCorpus> corpora)
{
    namespace fs = boost::filesystem;
    std::size_t written = 0;
    for (const SeedCorpus& corpus : corpora) {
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
