/*
 * Opens the input as a material file and runs a CPU decoder, then a texture decoder, on its first
 * representations. runCpuDecoder hands previewOf to the visitor, which calls it with a node at a
 * time, and an exception from a decoder ends only that node's turn. The seed writer generates
 * sample materials, car paints and factorised BTFs, so that different decoder kinds are reached
 * from the start. It also triggers the sampler's seeds, since both harnesses share one table.
 */
#include "DecodeFuzz.h"
#include "FuzzRepresentations.h"

#include "CarPaintFixture.h"
#include "CarpaintFuzz.h"

#include <LUMERIX/decode/DecoderRegistry.h>
#include <WvfSample/SampleMaterial.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

namespace lxfuzz {

namespace {

// Enough to reach every kind the seeds hold, few enough for fuzzing speed.
constexpr int kMaxMaterials = 4;
constexpr int kMaxRepresentations = 6;
constexpr int kPreviewSize = 6;

// Scores one representation: 36 pixels for a rendered preview plus the number of its textures, so
// 5 textures give 41. A node without a decoder, or one whose decoder throws at any stage, scores
// 0.
std::size_t previewOf(wvf::WvfRepresentationNode* node)
{
    std::unique_ptr<LUMERIX::decode::CPUDecoderInterface> decoder;
    try {
        decoder.reset(LUMERIX::decode::createCPUDecoder(node, "sRGB,E", 1));
    } catch (const std::exception&) {
        // A decoder's documented failure: the creation raised its error.
        return 0;
    }
    if (!decoder)
        return 0;
    // Room for 6 x 6 pixels: 108 floats of colour and 36 of alpha. The strides 3 and 1 given to
    // the outputs below must match this layout.
    std::vector<float> rgb(3 * kPreviewSize * kPreviewSize), alpha(kPreviewSize * kPreviewSize);
    const int size[2] = {kPreviewSize, kPreviewSize};
    const float mm[2] = {decoder->getWidthMM(), decoder->getHeightMM()};
    try {
        decoder->computePreviewImage(LUMERIX::decode::PixelOutput(rgb.data(), 3),
                                     LUMERIX::decode::PixelOutput(alpha.data(), 1), size, mm, 0);
    } catch (const std::exception&) {
        return 0;
    }
    // The texture decoder made for it reads the representation again.
    std::unique_ptr<LUMERIX::decode::TextureDecoderInterface> textures;
    try {
        // The texture decoder is handed a plain pointer to the CPU decoder. Being declared later,
        // it is destroyed first, so that pointer stays valid for its whole life.
        textures.reset(LUMERIX::decode::createTextureDecoder(node, decoder.get(), 1));
    } catch (const std::exception&) {
        return 0;
    }
    const std::size_t count = textures ? static_cast<std::size_t>(textures->getNumTextures()) : 0;
    return static_cast<std::size_t>(kPreviewSize * kPreviewSize) + count;
}

} // namespace

std::size_t runCpuDecoder(const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratchFile("cpudecoder", ".wvf", data, size);
    const std::wstring widePath(path.begin(), path.end());
    wvf::WvfFile file(widePath, false, true, true);
    if (!file.isOpen())
        return 0;
    return visitRepresentations(file, kMaxMaterials, kMaxRepresentations,
                                [](wvf::WvfRepresentationNode* node) { return previewOf(node); });
}

int fuzzCpuDecoder(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runCpuDecoder(data, size);
    return 0;
}

const std::vector<Harness>& decodeHarnesses()
{
    static const std::vector<Harness> all = {{"cpudecoder", runCpuDecoder}, {"sampler", runSampler}};
    return all;
}

std::size_t writeDecodeSeeds(const std::string& folder)
{
    namespace fs = boost::filesystem;
    const fs::path dir = fs::path(folder) / "cpudecoder";
    fs::create_directories(dir);
    std::size_t written = 0;
    const wvf::sample::ESampleVariant variants[] = {wvf::sample::ESampleVariant::Ward,
                                                    wvf::sample::ESampleVariant::WardAnisotropic,
                                                    wvf::sample::ESampleVariant::GgxFresnel};
    for (const auto variant : variants) {
        wvf::sample::SampleOptions options;
        options.variant = variant;
        options.texels = 4;
        options.millimetres = 20.0;
        const std::string path = (dir / (std::string(wvf::sample::variantName(variant)) + ".wvf")).string();
        std::string error;
        // A variant that cannot be written is skipped without being counted, and the remaining
        // ones are still tried.
        if (!wvf::sample::writeSampleMaterial(path, options, error))
            continue;
        ++written;
        if (variant != wvf::sample::ESampleVariant::Ward)
            continue;
        // The Ward file also gets a layered representation over its SVBRDF.
        wvf::WvfFile file(std::wstring(path.begin(), path.end()), false, false, false);
        auto* reps = file.findMaterials() && file.findMaterials()->member("Sample")
                         ? file.findMaterials()->member("Sample")->findRepresentations()
                         : nullptr;
        // Both operands look up representation 0 of the same material, so the layers have
        // something to resolve. If the material or its representations are not found, the plain
        // Ward file stays as a seed.
        if (auto* layered = reps ? reps->appendRepresentation(wvf::WvfLayeredNode::staticTypeKey()) : nullptr) {
            for (int k = 0; k < 2; ++k)
                if (auto* lookup = layered->operandsOrCreate(true)->appendRepresentation(
                        wvf::WvfRepresentationLookupNode::staticTypeKey()))
                    lookup->writeReference("LookupDestination", "$(MATERIAL_REPRESENTATIONS)/0");
        }
    }
    // Car paints with and without flakes.
    for (const bool flakes : {true, false}) {
        decodetest::paint::Options options;
        options.withFlakes = flakes;
        options.flakes.views = decodetest::paint::viewsAt({0.0, 0.5});
        options.flakes.lights = decodetest::paint::ringLights(4, 0.6);
        options.flakes.patchCount = 3;
        // The modulus keeps each entry within the three patches declared above: k = 2 and i = 2
        // give 4 % 3 = 1.
        options.flakes.entry = [](std::size_t k, std::size_t i) { return static_cast<std::int32_t>((k + i) % 3); };
        options.preset = {{"Hue_Rot", 30.0f}};
        const std::string path = (dir / (flakes ? "carpaint.wvf" : "carpaint-noflakes.wvf")).string();
        // An empty answer from writePaint is what counts as a written file here.
        if (decodetest::paint::writePaint(path, options).empty())
            ++written;
    }
    // Factorised BTFs: full matrix (plain and tiled by a synthesis table)
    // and per view.
    const struct {
        const char* name;
        bool perView, synthesis;
    } btfs[] = {{"dfmf.wvf", false, false}, {"dfmf_synth.wvf", false, true}, {"dpvf.wvf", true, false}};
    for (const auto& b : btfs)
        if (writeFactorizedBtfSeed((dir / b.name).string(), b.perView, b.synthesis))
            ++written;
    // Car paint 2 materials (the car paint 2 loaders' seeds): their texture
    // decoder builds the flake texture array, uniforms and shader text.
    const fs::path scratch = fs::path(folder) / "cpudecoder-cpa2";
    // These seeds land in a sub-folder named carpaint2, so they are made in a scratch folder first
    // and then moved. The count it returns is not used, because each file is counted as it is
    // moved.
    writeCarpaint2Seeds(scratch.string());
    if (fs::is_directory(scratch / "carpaint2"))
        for (const fs::directory_entry& e : fs::directory_iterator(scratch / "carpaint2")) {
            // The prefix keeps these files apart from the car paint seeds already in the folder.
            fs::rename(e.path(), dir / ("cpa2-" + e.path().filename().string()));
            ++written;
        }
    // Clears the scratch folder, which would otherwise remain beside the folders that belong to
    // harnesses.
    fs::remove_all(scratch);
    return written + writeSamplerSeeds(folder);
}

} // namespace lxfuzz
