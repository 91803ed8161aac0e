/*
 * Opens the input bytes with the material handler and asks it for every descriptor it offers,
 * counting descriptors and thumbnails. Each run first sets up the file checker and the metadata
 * definitions, then writes the bytes to a scratch file and reads that. Failures are contained at
 * two levels, so one bad material does not hide the others. The seed writer makes the sample files
 * from which the fuzzer and the replay tests start.
 */
#include "MaterialHandlerFuzz.h"

#include "../CheckerLimits.h"

#include <BuildPaths.h>

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/Files/WvfMaterialHandler.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>

#include <WvfSample/SampleFile.h>

#include <LUMERIX/utils/Texture.h>

#include <boost/filesystem/operations.hpp>

#include <memory>
#include <mutex>


namespace lxfuzz {
namespace {

using Libraries::Materials::Descriptor::MaterialDescriptorPtr;
using Libraries::Materials::Descriptor::MultiLayeredMaterialDescriptor;
using Libraries::Materials::Files::MaterialFileGate;
using Libraries::Materials::Files::WvfMaterialHandler;

// The checker is configured on every call, the definitions only once per process. Should loading
// them throw, call_once leaves the flag unset and the next call tries again.
void setUp()
{
    // The handler reads through the file checker as in the viewer: an input
    // that crashes or stalls the library in the checker's reader is refused
    // (a verdict, not a finding), and only what passes it is read here.
    configureChecker(lxbuild::materialProbeExe(), false);
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string definitions = std::string(lxbuild::sourceDir()) + "/Data/Wvf/Definitions";
        Libraries::Materials::MetaData::WvfMetaDataDefinitionSets::resetForTesting(
            std::wstring(definitions.begin(), definitions.end()));
    });
}

// Counts 1 for the descriptor plus its thumbnails, and recurses into layers. A stack with 3
// thumbnails over two plain layers with 3 each gives 4 + 4 + 4 = 12. A null descriptor adds
// nothing.
std::size_t used(const MaterialDescriptorPtr& descriptor)
{
    if (!descriptor)
        return 0;
    std::size_t count = 1 + (descriptor->thumbnails() ? descriptor->thumbnails()->size() : 0);
    if (const auto* multi = dynamic_cast<const MultiLayeredMaterialDescriptor*>(descriptor.get()))
        if (multi->layers())
            for (const auto& layer : *multi->layers())
                count += used(layer);
    return count;
}

} // namespace

// The count becomes 1 only after the constructor has succeeded, so 0 means a refused file. An
// exception in a later query outside the inner blocks ends the run but keeps the count reached.
std::size_t runMaterialHandler(const std::uint8_t* data, std::size_t size)
{
    setUp();
    const std::string path = writeScratchFile("materialhandler", ".wvf", data, size);
    const std::wstring widePath(path.begin(), path.end());
    std::size_t count = 0;
    try {
        WvfMaterialHandler handler(widePath, true, true);
        count = 1;
        (void)handler.isObsoleteVersion();
        (void)handler.fileVersion();
        if (handler.materialCount() > 1) {
            try {
                if (handler.isMultiLayeredFile())
                    count += used(handler.createMaterialDescriptor());
            } catch (const std::exception&) {
            }
            // Has its own try block, so that a failure of the multi-layered descriptor above does
            // not skip the catalog.
            try {
                count += used(handler.createCatalogDescriptor());
            } catch (const std::exception&) {
            }
        }
        for (const std::string& name : handler.materialNames()) {
            try {
                count += used(handler.newMaterialDescriptorFor(name));
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return count;
}

int fuzzMaterialHandler(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runMaterialHandler(data, size);
    return 0;
}

const std::vector<Harness>& materialHandlerHarnesses()
{
    static const std::vector<Harness> all = {{"materialhandler", runMaterialHandler}};
    return all;
}

std::size_t writeMaterialHandlerSeeds(const std::string& folder)
{
    namespace fs = boost::filesystem;
    using namespace wvf::sample;
    const fs::path target = fs::path(folder) / "materialhandler";
    fs::create_directories(target);
    // Name, seed and texel count are set before the preview, which is computed from these options.
    // Odd seeds give approved materials, even ones unapproved.
    const auto material = [](const std::string& name, std::uint32_t seed) {
        SampleFileMaterial m;
        m.options.materialName = name;
        m.options.seed = seed;
        m.options.texels = 4;
        m.preview = SamplePreview{diffusePreview(m.options, 16), EPreviewType::Color, true};
        m.approved = seed % 2 == 1;
        return m;
    };
    std::vector<std::pair<std::string, SampleFileOptions>> seeds(6);
    seeds[0].first = "single.wvf";
    seeds[0].second.materials = {material("Single", 1)};
    seeds[1].first = "catalog.wvf";
    seeds[1].second.materials = {material("One", 1), material("Two", 2), material("Three", 3)};
    seeds[2].first = "layered.wvf";
    seeds[2].second.materials = {material("Bottom", 1), material("Top", 2)};
    // The layer names have to match the materials set just above, and the preview is borrowed from
    // the first of them, so this line must follow that assignment. The default item below names
    // the stack itself.
    seeds[2].second.layered.push_back({"Stack", {"Bottom", "Top"}, seeds[2].second.materials[0].preview, true});
    seeds[2].second.defaultItemName = "Stack";
    seeds[3].first = "legacy-preview.wvf";
    seeds[3].second.materials = {material("Old", 4)};
    // Replaces the preview that the helper made; the older one is added beside it on the next
    // line.
    seeds[3].second.materials[0].preview = SamplePreview{rampImage(8, 4), EPreviewType::ColorAlpha, false};
    seeds[3].second.materials[0].legacyPreview = std::make_unique<LUMERIX::utils::Texture<float>>(rampImage(8, 3));
    seeds[3].second.version = wvf::WvfVersion(0, 7, 0);
    seeds[4].first = "obsolete.wvf";
    seeds[4].second.materials = {material("Obsolete", 5)};
    seeds[4].second.version = wvf::WvfVersion(0, 5, 0);
    // A preview large enough to be stored compressed: its first levels are
    // one shuffled and deflated chunk each, as the browser's thumbnails read them.
    seeds[5].first = "compressed-preview.wvf";
    seeds[5].second.materials = {material("Large", 6)};
    // Only the preview grows, from the helper's 16 to 96; the material keeps its 4 texels.
    seeds[5].second.materials[0].preview =
        SamplePreview{diffusePreview(seeds[5].second.materials[0].options, 96), EPreviewType::Color, true};
    std::size_t written = 0;
    for (const auto& [name, options] : seeds) {
        std::string error;
        // A file that cannot be written is left out of the count, and the remaining ones are still
        // tried; full success answers 6.
        if (writeSampleFile((target / name).string(), options, error))
            ++written;
    }
    return written;
}

} // namespace lxfuzz
