/*
 * Feeds serialized material blocks to the readers of several material classes and makes the blocks
 * to start from. runMaterialBlock() splits an input into a leading class byte and the block,
 * builds an empty material through makeMaterial(), lets it read the block and then uses what was
 * read. The seeds go the other way: materials are filled in, written by blockOf() and given their
 * byte by withKind(). legacyMaterialSeeds() does the writing for classes that load from a file,
 * and materialBlockSeeds() maps its results onto Kind.
 */
#include "EngineFuzz.h"

#include "LegacyFileWriter.h"

#include <LUMERIX/mview/materials/CarpaintMaterial.h>
#include <LUMERIX/mview/materials/DielectricMaterial.h>
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/LegacyMaterial.h>
#include <LUMERIX/mview/materials/QuadDropShadowMaterial.h>
#include <LUMERIX/mview/materials/SimpleTransparentBTFMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace lxfuzz {

using namespace LUMERIX::mview;

namespace {

// The first byte of an input picks the class whose block the rest is.
enum Kind : std::uint8_t {
    // These values are the bytes at the head of stored inputs, so reordering them changes what an
    // old input means. Btf, Carpaint and TransparentBtf must stay in a row, because a legacy
    // seed's kind of 0 to 2 is added to Btf.
    Diffuse,
    Dielectric,
    DiffuseEmitter,
    BoothWall,
    QuadDropShadow,
    Btf,
    Carpaint,
    TransparentBtf,
    KindCount
};

std::unique_ptr<Material> makeMaterial(std::uint8_t kind)
{
    // The remainder gives each byte a class: 13 % 8 = 5 is Btf. Diffuse, 0, is left to the default
    // case, so the switch covers the whole range.
    switch (kind % KindCount) {
    case Dielectric:
        return std::make_unique<DielectricMaterial>();
    case DiffuseEmitter:
        return std::make_unique<DiffuseEmitterMaterial>();
    case BoothWall:
        return std::make_unique<BoothWallMaterial>();
    case QuadDropShadow:
        return std::make_unique<QuadDropShadowMaterial>();
    case Btf:
        return std::make_unique<BTFMaterial>();
    case Carpaint:
        return std::make_unique<CarpaintMaterial>();
    case TransparentBtf:
        return std::make_unique<SimpleTransparentBTFMaterial>();
    default:
        return std::make_unique<DiffuseMaterial>();
    }
}

std::string withKind(Kind kind, const std::string& block) { return std::string(1, char(kind)) + block; }

std::string blockOf(const Material& material)
{
    std::ostringstream out;
    material.writeBlock(out, nullptr);
    return out.str();
}

} // namespace

std::vector<LegacySeed> legacyMaterialSeeds()
{
    namespace fs = boost::filesystem;
    // The legacy classes load from paths, so the bytes go through a folder with a random name that
    // parallel runs do not share.
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("legacy-seed-%%%%%%%%");
    fs::create_directories(folder);
    // Both matrices match the declared grid: 2 * 2 = 4 bins is the long side of each, and K = 1
    // the short one.
    const std::string xml = "<h><brdfsampler thetao='2' phio='2' thetah='2' phih='2' K='1'>"
                            "<matrix name='G' M='4' N='1'>1 2 3 4</matrix>"
                            "<matrix name='f' M='1' N='4'>1 1 1 1</matrix></brdfsampler></h>";
    legacytest::Dfmf dfmf = legacytest::constantDfmf(2, 2, 0.6, 0.1, 0.05);
    dfmf.header.xml = xml;
    const std::string dfmfPath = (folder / "cloth.dfmf").string();
    const std::string cpacPath = (folder / "paint.cpa").string();
    legacytest::writeFile(dfmfPath, legacytest::dfmfBytes(dfmf));
    legacytest::writeFile(cpacPath, legacytest::cpacBytes(legacytest::carPaintChunks(2, xml)));
    std::vector<LegacySeed> seeds;
    try {
        // The materials live inside the try block, so they are destroyed before the folder is
        // removed. A throw skips the seeds after it but keeps those already pushed.
        BTFMaterial btf;
        btf.loadFile(fs::path(dfmfPath).wstring());
        seeds.push_back({0, blockOf(btf)});
        CarpaintMaterial paint;
        paint.loadFile(fs::path(cpacPath).wstring());
        seeds.push_back({1, blockOf(paint)});
        SimpleTransparentBTFMaterial sheet;
        sheet.loadFile(fs::path(dfmfPath).wstring());
        sheet.transAttenuation = {0.5f, 0.25f, 0.125f};
        seeds.push_back({2, blockOf(sheet)});
        // More than 1024 bytes of attenuation: a compressed block.
        sheet.transAttenuation.assign(300, 0.75f);
        seeds.push_back({2, blockOf(sheet)});
    } catch (const std::runtime_error&) {
    }
    boost::system::error_code ignored;
    fs::remove_all(folder, ignored);
    return seeds;
}

std::size_t runMaterialBlock(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The check above keeps size - 1 from wrapping; an input of one byte gives an empty block.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    const std::unique_ptr<Material> material = makeMaterial(data[0]);
    try {
        // Only std::runtime_error counts as a refusal and answers 0. Any other exception leaves
        // the function.
        material->readBlock(in, nullptr);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // What was read is used as drawing would use it: the CPU answer reads
    // every index, respectively samples the emission.
    const float up[3] = {0.0f, 0.0f, 1.0f}, uv[2] = {0.3f, 0.7f};
    if (auto* legacy = dynamic_cast<LegacyMaterial*>(material.get())) {
        // The restored file was opened by a decoder: it evaluates, and its
        // file goes with the material.
        float value[3] = {};
        legacy->evaluate(value, nullptr, up, up, uv, 0, 3);
        // The 1 keeps an accepted material apart from a refused one even when nothing else adds to
        // the answer.
        std::size_t answer = 1 + (legacy->decoder ? 1 : 0);
        if (auto* sheet = dynamic_cast<SimpleTransparentBTFMaterial*>(legacy))
            answer += sheet->transAttenuation.size();
        return answer;
    }
    if (auto* dielectric = dynamic_cast<DielectricMaterial*>(material.get())) {
        // One slot per index that was read, since evaluate() is asked for that many channels; a
        // fixed buffer would be overrun by a large block.
        std::vector<float> value(dielectric->ior.size());
        dielectric->evaluate(value.data(), nullptr, up, up, uv, 0, value.size());
        return value.size() + 1;
    }
    if (auto* emitter = dynamic_cast<DiffuseEmitterMaterial*>(material.get())) {
        std::vector<float> value(emitter->emissionTexture().channels());
        emitter->evaluate(value.data(), nullptr, up, up, uv, 0, value.size());
        return emitter->emissionTexture().elementCount() + 1;
    }
    // An unchecked cast: each kind that none of the tests above takes has to be a DiffuseMaterial,
    // so a new class with another base needs its own branch before this line.
    auto& diffuse = static_cast<DiffuseMaterial&>(*material);
    return diffuse.albedo().elementCount() + diffuse.displacement().elementCount() + 1;
}

std::vector<std::string> materialBlockSeeds()
{
    std::vector<std::string> seeds;
    DiffuseMaterial material;
    material.setName(L"Seed");
    seeds.push_back(withKind(Diffuse, blockOf(material)));

    LUMERIX::utils::Texture<half> image;
    image.resize(5, 3, 1, 3);
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = half(0.1f * float(i % 7));
    material.albedo() = image;
    image.resize(4, 4, 1, 1);
    material.displacement() = image;
    material.setResolution(12.0f, 24.0f);
    seeds.push_back(withKind(Diffuse, blockOf(material)));

    // Versions 1 and 2 after the base block.
    std::ostringstream base;
    // The qualified call writes only the base class's part, without the derived part, so that an
    // older version can be appended by hand.
    material.Material::writeBlock(base, nullptr);
    std::ostringstream v1, v2;
    // A version, a count and that many floats. The order and widths of these writes are the old
    // format, so they must not follow later changes of writeBlock().
    writeU32(v1, 1);
    writeU32(v1, 3);
    for (float v : {0.2f, 0.4f, 0.6f})
        writeF32(v1, v);
    writeU32(v2, 2);
    writeTextureBlock(v2, material.albedo());
    writeU64(v2, 0);
    writeF32(v2, 30.0f);
    writeF32(v2, 30.0f);
    seeds.push_back(withKind(Diffuse, base.str() + v1.str()));
    seeds.push_back(withKind(Diffuse, base.str() + v2.str()));

    // Indices raw, and more than 1024 bytes of them compressed.
    DielectricMaterial dielectric;
    dielectric.setName(L"Glass");
    dielectric.setIor(1.52f, 1.5f, 1.48f);
    seeds.push_back(withKind(Dielectric, blockOf(dielectric)));
    // 260 floats of 4 bytes are 1040 bytes, just over the limit.
    dielectric.ior.assign(260, 1.33f);
    seeds.push_back(withKind(Dielectric, blockOf(dielectric)));

    DiffuseEmitterMaterial emitter;
    emitter.setName(L"Sky");
    emitter.emissionTexture().resize(4, 2, 1, 3);
    for (std::size_t i = 0; i < emitter.emissionTexture().elementCount(); ++i)
        emitter.emissionTexture().data()[i] = 0.05f * float(i);
    emitter.emissionOffset = {{0.5f, 0.25f}};
    emitter.emissionGamma = 2.2f;
    const std::string emitterBlock = blockOf(emitter);
    seeds.push_back(withKind(DiffuseEmitter, emitterBlock));
    // Version 1: no gamma.
    std::ostringstream emitterBase, emitterV1;
    emitter.Material::writeBlock(emitterBase, nullptr);
    writeU32(emitterV1, 1);
    writeTextureBlock(emitterV1, emitter.emissionTexture());
    for (float v : {0.5f, 0.25f, 30.0f, 30.0f})
        writeF32(emitterV1, v);
    seeds.push_back(withKind(DiffuseEmitter, emitterBase.str() + emitterV1.str()));

    BoothWallMaterial wall;
    wall.setName(L"Wall");
    wall.emissionTexture() = emitter.emissionTexture();
    seeds.push_back(withKind(BoothWall, blockOf(wall)));

    QuadDropShadowMaterial quad;
    quad.setName(L"Floor");
    quad.shadowStrength = 0.7f;
    quad.borderRatio = 0.3f;
    seeds.push_back(withKind(QuadDropShadow, blockOf(quad)));

    // The legacy materials carry their whole file: a small DFMF file and a
    // car paint file of the legacy tests' writer, with a stored importance
    // sampler (no fit when opened).
    for (const LegacySeed& legacy : legacyMaterialSeeds())
        seeds.push_back(withKind(Kind(Btf + legacy.kind), legacy.block));
    return seeds;
}

} // namespace lxfuzz
