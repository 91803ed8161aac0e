#include "EngineFuzz.h"

#include "../CheckerLimits.h"
#include "SeedCorpora.h"

#include <BuildPaths.h>

#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/MaterialFileGateTesting.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>


namespace lxfuzz {

using LUMERIX::mview::WvfMaterial;

namespace {

using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::MaterialFileGateTesting;

bool checkLoad(const std::wstring& path, const std::string& name, int index, bool gaussian,
               LUMERIX::utils::ProgressListener*)
{
    return MaterialFileGate::admitLoad(path, name, index, gaussian);
}

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// What the viewer reads of a file it lists and then has dropped on the
// object, each read only where the checker admitted it: the material file
// handler's listing reads, then the engine's load with the file check that
// the viewer installs (a drop's: the first material, its preferred
// representation, Gaussian high-gloss fitting on). Answers 1 when the
// material was loaded.
std::size_t listAndDrop(const std::string& path)
{
    std::size_t read = 0;
    if (MaterialFileGate::admit(wide(path)))
        MaterialFileGate::probe(wide(path));
    WvfMaterial::setFileCheck(&checkLoad);
    try {
        WvfMaterial material;
        material.load(wide(path), std::string(), -1, nullptr, true);
        ++read;
    } catch (const std::runtime_error&) {
        // Refused by the checker or by the engine, as the viewer tells the user.
    }
    WvfMaterial::setFileCheck(nullptr);
    return read;
}

// The damaged files the project keeps that the checker's readers get
// through (the fuzzing regressions of the readers of material files, and the
// handler's library fault that only a primed process meets), read once in
// this process as the viewer reads a folder of them: what HDF5 reads of
// memory it never wrote in the inputs' loads then holds their traces, as in
// a viewer that has listed other files. Files that stall the library are
// left out (each would only wait out the checker's limit).
void prime()
{
    namespace fs = boost::filesystem;
    const fs::path fuzz = fs::path(lxbuild::sourceDir()) / "Tests" / "fuzz";
    std::vector<std::string> files;
    for (const char* folder : {"regressions/wvf", "regressions/wvfitems", "regressions/carpaint2",
                               "regressions/cpudecoder", "regressions/sampler", "regressions/wvfmaterial",
                               "regressions/materialhandler", "library-faults/materialhandler"}) {
        if (!fs::is_directory(fuzz / folder))
            continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(fuzz / folder))
            if (entry.path().extension() == ".wvf" && entry.path().filename().string().find("-stall") == std::string::npos)
                files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        listAndDrop(file);
    // The engine's own samples too, as the viewer lists them first.
    int sample = 0;
    for (const std::string& seed : wvfMaterialSeeds()) {
        const std::string name = "primedload-sample-" + std::to_string(++sample);
        const std::string path = writeScratchFile(name.c_str(), ".wvf",
                                                  reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        listAndDrop(path);
    }
}

} // namespace

std::size_t runPrimedLoad(const std::uint8_t* data, std::size_t size)
{
    configureChecker(lxbuild::materialProbeExe(), true);
    static const bool primed = (prime(), true);
    (void)primed;
    // Every input is judged afresh: one scratch path holds them all, and two
    // inputs of one size written within the file system's clock tick would
    // share the stamp that verdicts are kept by.
    MaterialFileGateTesting::forgetVerdicts();
    const std::string path = writeScratchFile("primedload", ".wvf", data, size);
    return listAndDrop(path);
}

int fuzzPrimedLoad(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runPrimedLoad(data, size);
    return 0;
}

std::size_t writePrimedLoadSeeds(const std::string& folder)
{
    return writeSeedCorpora(folder, {{"primedload", ".wvf", wvfMaterialSeeds()}});
}

} // namespace lxfuzz
