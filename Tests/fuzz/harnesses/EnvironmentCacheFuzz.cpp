#include "EngineFuzz.h"

#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/EnvironmentLightsCache.h>
#include <LUMERIX/mview/utils/LightExtraction.h>
#include <LUMERIX/utils/Texture.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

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

// The lights caches a scene leaves: n lights of a colour, a grey and a
// four-channel map.
struct LightsShape {
    std::size_t n, channels;
};
constexpr LightsShape kLightsShapes[] = {{4, 3}, {16, 3}, {4, 1}, {2, 4}};
constexpr std::size_t kLightsShapeCount = sizeof kLightsShapes / sizeof kLightsShapes[0];

// What every input is read as made from: the seeds carry its stamp.
const char* const kLightsSource = "env.exr.00000000000000aa 32x16x3";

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

std::size_t runEnvironmentLightsCache(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const LightsShape& shape = kLightsShapes[data[0] % kLightsShapeCount];
    const std::string path = writeScratchFile("envlights", ".dat", data + 1, size - 1);
    LUMERIX::mview::EnvironmentLightSet lights;
    try {
        LUMERIX::mview::readEnvironmentLightsCache(path, shape.n, shape.channels, kLightsSource, lights);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // What the scene does with the lights it read: the sort key of each
    // (channel 1's mean radiance over its solid angle) and its direction.
    double sum = 0.0;
    for (std::size_t k = 0; k < shape.n; ++k) {
        const auto& color = lights.colors.at(k);
        if (!color.empty() && lights.solidAngles.at(k) > 0.0f)
            sum += color[std::min<std::size_t>(1, color.size() - 1)] / lights.solidAngles[k];
        sum += lights.directions.at(k)[0] + lights.directions[k][1] + lights.directions[k][2];
    }
    return shape.n + (sum != sum ? 1 : 0);
}

int fuzzEnvironmentLightsCache(const std::uint8_t* data, std::size_t size)
{
    runEnvironmentLightsCache(data, size);
    return 0;
}

std::vector<std::string> environmentLightsCacheSeeds()
{
    std::vector<std::string> seeds;
    for (std::size_t k = 0; k < kLightsShapeCount; ++k) {
        const LightsShape& shape = kLightsShapes[k];
        LUMERIX::utils::Texture<float> image;
        image.resize(32, 16, 1, shape.channels);
        for (std::size_t i = 0; i < image.elementCount(); ++i)
            image.data()[i] = 0.25f + static_cast<float>(i % 23) / 4.0f;
        LUMERIX::mview::EnvironmentLightSet lights;
        LUMERIX::mview::extractEnvironmentLights(image, shape.n, lights.directions, lights.colors, lights.solidAngles);
        seeds.push_back(std::string(1, static_cast<char>(k)) +
                        LUMERIX::mview::environmentLightsCacheText(lights, kLightsSource));
    }
    return seeds;
}

} // namespace lxfuzz
