#include "EngineFuzz.h"

#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/utils/Texture.h>

#include <fstream>
#include <iterator>

namespace lxfuzz {
namespace {

struct EntryShape {
    std::size_t width, height, channels;
    int compression;   // as the engine writes that kind of level
};

// The entries a scene's environment leaves in its cache: 64 x 32 diffuse and
// GGX maps (ZIP), Gaussian levels (uncompressed) of colour and grey maps and
// of a map with alpha.
constexpr EntryShape kShapes[] = {{64, 32, 3, 3}, {16, 8, 3, 0}, {16, 8, 1, 0}, {8, 4, 4, 0}};
constexpr std::size_t kShapeCount = sizeof kShapes / sizeof kShapes[0];

// The stamp every input is read with: the seeds carry it in their header.
const LUMERIX::mview::CubeMapTexture::CacheEntryStamp kStamp{"env.00000000000000aa.gauss.00.2500.exr",
                                                             "env.00000000000000aa 32x16x3",
                                                             "gaussian sigma 00.2500 degrees 16x8"};

std::wstring widen(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

} // namespace

std::size_t runEnvironmentCache(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const EntryShape& shape = kShapes[data[0] % kShapeCount];
    const std::string path = writeScratchFile("envcache", ".exr", data + 1, size - 1);
    LUMERIX::utils::Texture<float> level;
    if (!LUMERIX::mview::CubeMapTexture::readCacheEntry(widen(path), kStamp, level, shape.width, shape.height,
                                                        shape.channels))
        return 0;
    // What the scene does with a level it read: cube faces looked up in it.
    LUMERIX::utils::Texture<float> face;
    face.resize(8, 8, 1, level.channels());
    for (int f = 0; f < 6; ++f)
        LUMERIX::mview::CubeMapTexture::fillFace(f, level, face);
    return level.elementCount();
}

int fuzzEnvironmentCache(const std::uint8_t* data, std::size_t size)
{
    runEnvironmentCache(data, size);
    return 0;
}

std::vector<std::string> environmentCacheSeeds()
{
    std::vector<std::string> seeds;
    for (std::size_t k = 0; k < kShapeCount; ++k) {
        const EntryShape& shape = kShapes[k];
        LUMERIX::utils::Texture<float> level;
        level.resize(shape.width, shape.height, 1, shape.channels);
        for (std::size_t i = 0; i < level.elementCount(); ++i)
            level.data()[i] = 0.25f + static_cast<float>(i % 17) / 8.0f;
        const std::string path = writeScratchFile("envcache-seed", ".exr", nullptr, 0);
        LUMERIX::mview::CubeMapTexture::writeCacheEntry(widen(path), kStamp, level, shape.compression);
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        seeds.push_back(std::string(1, static_cast<char>(k)) + bytes);
    }
    return seeds;
}

} // namespace lxfuzz
