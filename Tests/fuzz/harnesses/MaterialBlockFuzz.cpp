#include "EngineFuzz.h"

#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <sstream>
#include <stdexcept>

namespace lxfuzz {

using namespace LUMERIX::mview;

std::size_t runMaterialBlock(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    DiffuseMaterial material;
    try {
        material.readBlock(in, nullptr);
    } catch (const std::runtime_error&) {
        return 0;
    }
    return material.albedo.elementCount() + material.displacement.elementCount() + 1;
}

std::vector<std::string> materialBlockSeeds()
{
    std::vector<std::string> seeds;
    DiffuseMaterial material;
    material.setName(L"Seed");
    std::ostringstream plain;
    material.writeBlock(plain, nullptr);
    seeds.push_back(plain.str());

    LUMERIX::utils::Texture<half> image;
    image.resize(5, 3, 1, 3);
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = half(0.1f * float(i % 7));
    material.albedo = image;
    image.resize(4, 4, 1, 1);
    material.displacement = image;
    material.setResolution(12.0f, 24.0f);
    std::ostringstream textured;
    material.writeBlock(textured, nullptr);
    seeds.push_back(textured.str());

    // Versions 1 and 2 after the base block.
    std::ostringstream base;
    material.Material::writeBlock(base, nullptr);
    std::ostringstream v1, v2;
    writeU32(v1, 1);
    writeU32(v1, 3);
    for (float v : {0.2f, 0.4f, 0.6f})
        writeF32(v1, v);
    writeU32(v2, 2);
    writeTextureBlock(v2, material.albedo);
    writeU64(v2, 0);
    writeF32(v2, 30.0f);
    writeF32(v2, 30.0f);
    seeds.push_back(base.str() + v1.str());
    seeds.push_back(base.str() + v2.str());
    return seeds;
}

} // namespace lxfuzz
