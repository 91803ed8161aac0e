/*
 * Runs importance samplers on the representation nodes of a material file and writes seed files
 * for that. runSampler() puts the input into a scratch file, because the reader opens paths, and
 * has the visited nodes handed to samplersOf(), where tryOn() offers a node to each of three
 * samplers and draws from those that accept it. For the seeds, writeSeed() generates a sample
 * material, reopens it and adds one sampler node, which a fill function supplies with arrays.
 * fuzzSampler() is the entry that calls initialize() first.
 */
#include "DecodeFuzz.h"
#include "FuzzRepresentations.h"

#include <LUMERIX/decode/ImportanceSamplers.h>
#include <WvfSample/SampleMaterial.h>
#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace lxfuzz {

namespace {

// Caps on the nodes visited and on the draws per sampler, which help bound the time one input
// takes.
constexpr int kMaxMaterials = 4;
constexpr int kMaxRepresentations = 4;
constexpr int kDraws = 8;

// Whether one sampler takes the node; one that does draws and judges a few
// directions.
bool tryOn(LUMERIX::decode::CPUSampler& sampler, wvf::WvfRepresentationNode* node)
{
    try {
        if (!sampler.initFromWvf(node))
            return false;
        const float view[3] = {0.28f, 0.1f, 0.955f};
        const float uv[2] = {0.3f, -0.6f};
        for (int k = 0; k < kDraws; ++k) {
            // Multiplying by 3 modulo 8 visits each eighth once in another order, so the two
            // coordinates do not rise together: k = 1 gives 0.1875 and 0.40625.
            const float random[3] = {(k + 0.5f) / kDraws, (k * 3 % kDraws + 0.25f) / kDraws, 0.37f};
            // Starts as a valid direction, so pdf() has defined input even if sample() leaves
            // light alone.
            float light[3] = {0.0f, 0.0f, 1.0f};
            sampler.sample(random, view, uv, light, nullptr);
            sampler.pdf(light, view, uv, nullptr);
        }
        return true;
    } catch (const std::exception&) {
        // A throw while drawing counts the same as a refused node.
        return false;
    }
}

std::size_t samplersOf(wvf::WvfRepresentationNode* node)
{
    LUMERIX::decode::FactorizedSamplerCPU factorized;
    LUMERIX::decode::WardSamplerCPU ward;
    LUMERIX::decode::GGXSamplerCPU ggx;
    return std::size_t(tryOn(factorized, node)) + std::size_t(tryOn(ward, node)) + std::size_t(tryOn(ggx, node));
}

} // namespace

std::size_t runSampler(const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratchFile("sampler", ".wvf", data, size);
    const std::wstring widePath(path.begin(), path.end());
    wvf::WvfFile file(widePath, false, true, true);
    if (!file.isOpen())
        return 0;
    return visitRepresentations(file, kMaxMaterials, kMaxRepresentations,
                                [](wvf::WvfRepresentationNode* node) { return samplersOf(node); });
}

int fuzzSampler(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runSampler(data, size);
    return 0;
}

namespace {

// Per-texel parameters of 2 x 2 texels: slightly tilted normals, weights and
// roughness, and with seven channels a Fresnel value.
std::vector<float> texels(int channels)
{
    std::vector<float> values;
    for (int k = 0; k < 4; ++k) {
        const float tilt = 0.05f * static_cast<float>(k);
        // Only the first values of the row are taken, as many as channels says, so channels may be
        // at most 7. For k = 2 the row starts 0.1, -0.1, 1 and has 0.3 as its sixth value.
        const float texel[7] = {tilt, -tilt, 1.0f, 0.3f, 0.7f, 0.1f + 0.1f * static_cast<float>(k), 0.04f};
        values.insert(values.end(), texel, texel + channels);
    }
    return values;
}

// A generated material with a sampler node below its representation.
bool writeSeed(const boost::filesystem::path& path, const std::string& key,
               void (*fill)(wvf::WvfAbstractSamplerNode& node))
{
    wvf::sample::SampleOptions options;
    options.texels = 2;
    options.millimetres = 10.0;
    std::string error;
    if (!wvf::sample::writeSampleMaterial(path.string(), options, error))
        return false;
    const std::string name = path.string();
    wvf::WvfFile file(std::wstring(name.begin(), name.end()), false, false, false);
    // Each step yields null if the one before did, so one test after the chain covers a missing
    // node at any level.
    wvf::WvfMaterialNode* material = file.findMaterials() ? file.findMaterials()->member("Sample") : nullptr;
    wvf::WvfRepresentationEnumerationNode* all = material ? material->findRepresentations() : nullptr;
    wvf::WvfRepresentationNode* node = all ? all->member(0) : nullptr;
    wvf::WvfAbstractSamplerNode* sampler = node ? node->createSampler(key) : nullptr;
    if (!sampler)
        return false;
    fill(*sampler);
    return true;
}

void fillWard(wvf::WvfAbstractSamplerNode& node)
{
    const std::vector<float> values = texels(6);
    const std::uint64_t dims[3] = {2, 2, 6};
    node.writeFloatArray("ndsa", values.data(), 3, dims);
}

void fillGgx(wvf::WvfAbstractSamplerNode& node)
{
    const std::vector<float> values = texels(7);
    const std::uint64_t dims[3] = {2, 2, 7};
    node.writeFloatArray("ndsaf", values.data(), 3, dims);
}

// Two factors over 2 x 3 view bins and 4 x 2 half-vector bins.
void fillFactorized(wvf::WvfAbstractSamplerNode& node)
{
    const std::pair<const char*, std::int32_t> counts[] = {
        {"NumThetaO", 2}, {"NumPhiO", 3}, {"NumThetaH", 4}, {"NumPhiH", 2}, {"K", 1}};
    for (const auto& count : counts)
        node.writeIntArray(count.first, &count.second, 0, nullptr);
    // The sizes follow from the counts: 4 * 2 = 8 half-vector bins are the rows of G, 2 * 3 = 6
    // view bins the columns of F, and the 2 factors are the side they share.
    std::vector<float> g(8 * 2), f(2 * 6);
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = 0.1f + 0.05f * static_cast<float>(i % 5);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = 0.2f + 0.1f * static_cast<float>(i % 3);
    const std::uint64_t gDims[2] = {8, 2}, fDims[2] = {2, 6};
    node.writeFloatArray("G", g.data(), 2, gDims);
    node.writeFloatArray("F", f.data(), 2, fDims);
}

} // namespace

// Answers how many of the three files were written; one for which writeSeed() answers false is
// left out of the count and does not stop the others.
std::size_t writeSamplerSeeds(const std::string& folder)
{
    namespace fs = boost::filesystem;
    const fs::path dir = fs::path(folder) / "sampler";
    fs::create_directories(dir);
    std::size_t written = 0;
    written += writeSeed(dir / "ward.wvf", wvf::WvfWardSamplerNode::staticTypeKey(), fillWard) ? 1 : 0;
    written += writeSeed(dir / "ggx.wvf", wvf::WvfGGXSamplerNode::staticTypeKey(), fillGgx) ? 1 : 0;
    written += writeSeed(dir / "factorized.wvf", wvf::WvfFactorizedSamplerNode::staticTypeKey(), fillFactorized) ? 1 : 0;
    return written;
}

} // namespace lxfuzz
