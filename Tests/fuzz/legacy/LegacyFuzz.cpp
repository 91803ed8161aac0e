/*
 * Turns arbitrary bytes into a scratch file, since the decoder factory opens a path, and exercises
 * whatever decoder comes back. The count of what it yields tells a refused file (0) from one that
 * was read. The libFuzzer entry point and the harness table share that one function. The seed
 * writer builds its files with the test writer and stores them under the harness's name, where the
 * replay tests look for them.
 */
#include "LegacyFuzz.h"

#include "LegacyFileWriter.h"

#include <LUMERIX/decode/core/DecodedTexture.h>
#include <LUMERIX/legacy/DecodeWrapper.h>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <exception>
#include <string>

namespace lxfuzz {

namespace bd = LUMERIX::legacy::btfdecode;

// The count starts at 1 once a decoder exists and grows by up to 2 for each of the nine view and
// uv pairs, so it is at most 19 before the shader data is added. The evaluations stand outside the
// try blocks: an exception thrown there leaves the harness.
std::size_t runLegacy(const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratchFile("legacy", ".btf", data, size);
    std::unique_ptr<bd::DecodeWrapper> decoder;
    try {
        decoder = bd::createDecoder(std::wstring(path.begin(), path.end()), 0, nullptr);
    } catch (const std::exception&) {
        return 0;
    }
    if (!decoder)
        return 0;
    std::size_t used = 1;
    // All three are unit vectors with positive z; for the last, 0.2304 + 0.4096 + 0.36 = 1. The
    // last uv lies outside the unit square on both axes.
    const bd::Vec3 directions[] = {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, {-0.48f, 0.64f, 0.6f}};
    const float uvs[][2] = {{0.0f, 0.0f}, {0.37f, 0.91f}, {-3.5f, 12.25f}};
    for (const auto& view : directions)
        for (const auto& uv : uvs) {
            bd::Vec3 rgb{};
            decoder->evalDirections(rgb, nullptr, view, directions[1], uv, false);
            decoder->evalDirections(rgb, nullptr, directions[2], view, uv, true);
            used += std::isfinite(rgb[0]) ? 1 : 0;
            bd::Vec3 sampled{};
            // A NaN or an infinity in either density makes the sum non-finite, so one check covers
            // both sample and pdf.
            const float density = decoder->sample({0.3f, 0.6f, 0.2f}, view, uv, sampled);
            used += std::isfinite(density + decoder->pdf(view, directions[1], uv)) ? 1 : 0;
        }
    // A throw in here ends only the shader part. The count gathered so far is still returned, so a
    // decoder that evaluates but has no GPU textures is not mistaken for a refused file.
    try {
        bd::ShaderParameterMap parameters;
        decoder->getShaderParameters(parameters, bd::RENDER_GLSL);
        used += parameters.size();
        used += decoder->getShaderSource(bd::RENDER_GLSL).empty() ? 0 : 1;
        const unsigned count = decoder->getNumTextures(bd::RENDER_GLSL);
        for (unsigned i = 0; i < count; ++i) {
            LUMERIX::decode::DecodedTexture texture;
            decoder->getTexture(i, bd::RENDER_GLSL, texture, parameters);
            used += texture.halfLevels.empty() ? 0 : 1;
        }
    } catch (const std::exception&) {
        // Too few components for the GPU textures: refused there, not here.
    }
    return used;
}

// Initialises on each input because runLegacy leaves that to its caller; the replay tests do it
// once per suite.
int fuzzLegacy(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runLegacy(data, size);
    return 0;
}

// The static is built on first use, so the replay tests can call this during their own static
// initialisation and keep pointers to the entries.
const std::vector<Harness>& legacyHarnesses()
{
    static const std::vector<Harness> all = {{"legacy", runLegacy}};
    return all;
}

// Gathers sixteen files, numbered 0 to 15 by their place in the list: four DFMF, four SVBRDF, four
// BWF, two DPVF and two car paints. A seed inserted in the middle renames those after it.
std::size_t writeLegacySeeds(const std::string& folder)
{
    const boost::filesystem::path target = boost::filesystem::path(folder) / "legacy";
    boost::filesystem::create_directories(target);
    std::vector<std::string> files;
    files.push_back(legacytest::dfmfBytes(legacytest::constantDfmf(4, 3, 0.5, 0.1, -0.05)));
    {
        legacytest::Dfmf f = legacytest::constantDfmf(2, 2, 0.3, 0.0, 0.0, 8, 3);
        const legacytest::Direction dirs[] = {{0.0f, 0.0f}, {0.6f, 0.0f}, {0.6f, 1.6f}, {0.6f, 3.1f}, {0.6f, 4.7f}};
        f.header.views.assign(std::begin(dirs), std::end(dirs));
        f.header.lights = {f.header.views};
        f.header.version = 2;
        // rankOne takes the header, so the views and lights have to be set before the bands are
        // rebuilt.
        for (auto& band : f.bands)
            band = legacytest::rankOne(f.header, 8, 0.25, 2);
        files.push_back(legacytest::dfmfBytes(f));
    }
    {
        legacytest::Dfmf f = legacytest::constantDfmf(8, 4, 0.5, 0.1, 0.1);
        // The numbers agree: two 4 by 4 tiles side by side cover the 8 by 4 texture, and the 2 by
        // 2 map lists four entries.
        f.header.xml = "<h><SynthMap width='2' height='2' tilewidth='4' tileheight='4' numtilesX='2' numtilesY='1'>"
                       "1 0 0 1</SynthMap><renderquality default='2'/></h>";
        files.push_back(legacytest::dfmfBytes(f));
    }
    {
        legacytest::Dfmf f = legacytest::constantDfmf(3, 1, 0.5, 0.1, 0.1, 4, 2);
        f.header.version = 1;
        for (auto& band : f.bands)
            band.scalarSize = 8;
        files.push_back(legacytest::dfmfBytes(f));
    }
    // Legacy SVBRDF files: three and one channels, each shadow type.
    const std::vector<float> blinn = {0, 0, 1, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f, 0.5f, 4.0f};
    files.push_back(legacytest::svbrdfBytes(legacytest::constantSvbrdf(3, 2, legacytest::svbrdfWord(3, 0, 3), blinn)));
    files.push_back(legacytest::svbrdfBytes(
        legacytest::constantSvbrdf(2, 2, legacytest::svbrdfWord(6, 1, 1), {0, 0, 1, 0.4f, 0.6f, 0.2f, 0, 0, 0, 0, 0, 0.5f})));
    {
        std::vector<float> t = {0.1f, 0.0f, 0.99f, 0.2f, 0.2f, 0.2f, 0.5f, 0.5f, 0.5f, 0.3f, 0.01f, 0.2f};
        // Appends 25 copies of 0.5 to the 12 listed values, 37 in all; the next seed grows from 9
        // to 17 in the same way.
        t.resize(t.size() + 25, 0.5f);
        files.push_back(legacytest::svbrdfBytes(legacytest::constantSvbrdf(2, 1, legacytest::svbrdfWord(10, 3, 3), t)));
    }
    {
        std::vector<float> t = {0, 0, 1, 0.2f, 0.5f, 0.0f, 0.3f, 0.3f, 1.5f};
        t.resize(t.size() + 8, 0.25f);
        files.push_back(legacytest::svbrdfBytes(legacytest::constantSvbrdf(1, 2, legacytest::svbrdfWord(18, 2, 1), t)));
    }
    // BWF files: two clusters of two blocks, one cluster with a view table.
    {
        legacytest::Bwf f;
        f.header.views = {{0.0f, 0.0f}};
        f.header.lights = {{{0.3f, 1.0f}}};
        f.header.width = 2;
        f.clusters = 2;
        f.blocksPerCluster = 2;
        f.texelCluster = {0, 1};
        f.texelRow = {1, 0};
        f.angularBlock = {1};
        f.angularRow = {0};
        // Two clusters of two blocks need four blocks in a band, built with 0.1 to 0.4 so that
        // they differ.
        for (auto& band : f.blocks)
            for (int k = 0; k < 4; ++k) {
                legacytest::Header h = f.header;
                h.width = 2;
                band.push_back(legacytest::rankOne(h, 4, 0.1 * (k + 1)));
            }
        files.push_back(legacytest::bwfBytes(f));
        legacytest::Bwf g;
        g.header.views = {{0.0f, 0.0f}, {0.6f, 0.0f}, {0.6f, 1.6f}, {0.6f, 3.1f}, {0.6f, 4.7f}};
        g.header.lights = {{{0.3f, 1.0f}}};
        g.header.width = 2;
        g.header.height = 2;
        g.decorrelation = 0;
        g.texelCluster = {0, 0, 0, 0};
        g.texelRow = {0, 1, 2, 3};
        // One entry per direction pair: five views times one light. The texel tables above have
        // four, for 2 by 2 texels.
        g.angularBlock.assign(5, 0);
        g.angularRow = {0, 1, 2, 3, 4};
        for (auto& band : g.blocks)
            band = {legacytest::rankOne(g.header, 8, 0.3, 2)};
        files.push_back(legacytest::bwfBytes(g));
    }
    // BWF files of many small blocks: counts that grow with the size (many
    // texels over the blocks of one cluster; many direction pairs over many
    // clusters), which the reader must check in time proportional to it.
    files.push_back(legacytest::smallBlocksBwfBytes(std::size_t(6) << 10, true));
    files.push_back(legacytest::smallBlocksBwfBytes(std::size_t(48) << 10, false));
    // DPVF files: one view, five views with interpolation, a half-float store.
    files.push_back(legacytest::dpvfBytes(legacytest::constantDpvf(3, 2, {{0.0f, 0.0f}}, {0.5}, 0.1, -0.05)));
    {
        legacytest::Dpvf f = legacytest::constantDpvf(
            2, 2, {{0.0f, 0.0f}, {0.6f, 0.0f}, {0.6f, 1.6f}, {0.6f, 3.1f}, {0.6f, 4.7f}}, {0.2, 0.4, 0.6, 0.8, 1.0},
            0.05, -0.02, 8, 3);
        f.bands[1][2].scalarSize = 2;
        files.push_back(legacytest::dpvfBytes(f));
    }
    // Car paint files: with flakes, without, with edits and an unknown chunk.
    files.push_back(legacytest::cpacBytes(legacytest::carPaintChunks()));
    {
        std::vector<legacytest::CpacChunk> chunks = legacytest::carPaintChunks(2);
        chunks[1].payload = legacytest::metaPayload({}, 1, 1, 1);
        chunks.resize(4);
        // The unknown chunk comes before the edits, so a reader has to get past it to reach them.
        chunks.push_back({"ABCD", "xyz"});
        chunks.push_back({"EDIT", legacytest::editPayload({{"Hue_Rot", -40.0f}, {"Flake_Scale", 2.0f}})});
        files.push_back(legacytest::cpacBytes(chunks));
    }
    std::size_t written = 0;
    for (const std::string& bytes : files) {
        legacytest::writeFile((target / ("legacy-" + std::to_string(written) + ".bin")).string(), bytes);
        ++written;
    }
    return written;
}

} // namespace lxfuzz
