// Looks for damaged material files that the material file handler reads
// without harm but that fault when a material of theirs is loaded onto an
// object: lx_find_load_faults <checker> <material.wvf> <folder> <count> <trials> <seed>.
// Each trial changes one to three bytes of the material file at random; a
// copy the file checker admits for the listing (and that the handler then
// lists as a material) but refuses for the load is kept in the folder. Run
// once to make fixtures; not part of the build's default targets.

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool listsAMaterial(const std::string& path)
{
    try {
        Libraries::Materials::Files::WvfMaterialHandler handler(wide(path), true, true);
        return handler.materialCount() == 1 && handler.selectFirstMaterial() && handler.newMaterialDescriptor();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    using Libraries::Materials::Files::MaterialFileGate;
    using Libraries::Materials::Files::MaterialFileGateTesting;
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s <checker> <material.wvf> <folder> <count> <trials> <seed>\n", argv[0]);
        return 2;
    }
    MaterialFileGate::Settings settings;
    settings.helperPath = wide(argv[1]);
    settings.timeLimitMs = 5000;
    settings.loadTimeLimitMs = 20000;
    MaterialFileGate::configure(settings);
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<char> original{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (original.empty())
        return 2;
    const std::string folder = argv[3];
    const int wanted = std::atoi(argv[4]);
    const int trials = std::atoi(argv[5]);
    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[6])));
    const std::string scratch = folder + "/candidate.wvf";
    int found = 0;
    for (int trial = 0; trial < trials && found < wanted; ++trial) {
        std::vector<char> bytes = original;
        const int changes = 1 + static_cast<int>(random() % 3);
        std::string what;
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = random() % bytes.size();
            const char mask = static_cast<char>(1 + random() % 255);
            bytes[at] = static_cast<char>(bytes[at] ^ mask);
            what += " " + std::to_string(at);
        }
        std::ofstream(scratch, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        MaterialFileGateTesting::forgetVerdicts();
        if (!MaterialFileGate::admit(wide(scratch)) || !listsAMaterial(scratch))
            continue;
        if (MaterialFileGate::admitLoad(wide(scratch), std::string(), -1, true))
            continue;
        const std::string kept = folder + "/load-fault-" + std::to_string(found++) + ".wvf";
        std::ofstream(kept, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        std::printf("trial %d: bytes%s changed: %s\n", trial, what.c_str(), kept.c_str());
        std::fflush(stdout);
    }
    std::remove(scratch.c_str());
    std::printf("%d found\n", found);
    return found > 0 ? 0 : 1;
}
