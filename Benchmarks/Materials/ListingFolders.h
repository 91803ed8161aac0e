#pragma once
// The folders and the listing that the material listing benchmarks share:
// 1,000 generated materials, 10,000 entries made of hard links to them, and
// the materials load controller's listing with the file checker configured.
// A program includes this once, with LX_MATERIAL_PROBE_EXE naming the checker.

#include <Viewer/Control/Materials/LoadMaterialsController.h>
#include <Viewer/Control/Materials/MaterialsControl.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <WvfSample/SampleFile.h>

#include "BenchScratch.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#ifndef LX_MATERIAL_PROBE_EXE
#error "LX_MATERIAL_PROBE_EXE must name the helper program"
#endif

namespace lxbench::listing {

constexpr int kFiles = 1000;
constexpr int kLinks = 10;

// The gate keeps no verdict on a file changed less than two seconds before
// its check: a folder just made waits that long before it is listed.
inline void letSettle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

// The 1,000 materials, written into `scratch` at the first call.
inline const std::string& folder1k(const Scratch& scratch)
{
    static const std::string folder = [&scratch] {
        const std::string f = scratch.file("1k");
        std::string error;
        if (!wvf::sample::writeBenchmarkFolder(f, kFiles, error))
            throw std::runtime_error(error);
        letSettle();
        return f;
    }();
    return folder;
}

// kLinks hard links to each of the 1,000 materials, made at the first call.
inline const std::string& folder10k(const Scratch& scratch)
{
    static const std::string folder = [&scratch] {
        namespace fs = std::filesystem;
        const std::string f = scratch.file("10k");
        fs::create_directories(f);
        for (const auto& entry : fs::directory_iterator(folder1k(scratch)))
            for (int i = 0; i < kLinks; ++i)
                fs::create_hard_link(entry.path(), fs::path(f) / (std::to_string(i) + "-" + entry.path().filename().string()));
        // (A new link changes its file's change time.)
        letSettle();
        return f;
    }();
    return folder;
}

// The gate asks the file checker; verdicts are kept on disk in
// `verdictFolder` when it is not empty.
inline void useChecker(const std::string& verdictFolder = {})
{
    Libraries::Materials::Files::MaterialFileGate::Settings settings;
    settings.helperPath = wide(LX_MATERIAL_PROBE_EXE);
    settings.verdictFolder = wide(verdictFolder);
    Libraries::Materials::Files::MaterialFileGate::configure(settings);
}

// The listing to status 2; answers the entries listed.
inline std::size_t list(const std::string& folder)
{
    using Vistrel::Viewer::Control::Materials::LoadMaterialsController;
    using Vistrel::Viewer::Control::Materials::MaterialsControl;
    auto signals = std::make_shared<MaterialsControl::Signals>();
    std::size_t listed = 0;
    signals->loaded.connect([&](const auto& batch, bool) { listed += batch->size(); });
    LoadMaterialsController controller(wide(folder), signals);
    controller.run();
    return listed;
}

} // namespace lxbench::listing
