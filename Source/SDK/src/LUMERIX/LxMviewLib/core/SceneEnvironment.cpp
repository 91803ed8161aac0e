// The scene's environment: the image with its key, colour and caches, and the
// spherical-harmonics lighting derived from it.
#include <LUMERIX/mview/Scene.h>

#include "SceneParts.h"

#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/SphericalHarmonics.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureSampling.h>

#include <base/Paths/PathOperations.h>

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace LUMERIX::mview {
namespace {

using base::Matrix33f;
using base::Vector3f;
using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

// ---------------------------------------------------------------- environment

Scene::Environment::Environment() = default;
Scene::Environment::~Environment() = default;

// Folds the bit pattern of each float into the hash in order, so 0.0 and -0.0 differ. The
// dimensions are not part of it. A single 1.0 (bits 0x3f800000) gives 0xddb779b9. The result goes
// into cache file names, so changing the formula means existing cache files are no longer found.
std::uint64_t Scene::imageHash(const utils::Texture<float>& image) noexcept
{
    std::uint64_t hash = 0;
    const float* data = image.data();
    const std::size_t n = image.elementCount();
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t v = 0;
        // memcpy reads the float's bits without breaking the aliasing rules.
        std::memcpy(&v, data + k, sizeof v);
        hash ^= std::uint64_t(v) + 0x9e3779b9u + (hash << 6) + (hash >> 2);
    }
    return hash;
}

void Scene::setEnvironmentMap(const Texture& texture, const std::wstring& path)
{
    Guard guard(m_mutex);
    // The colour system first: an image whose colour meta data forms none is
    // refused before the scene changes.
    LightColorSystem system = makeLightColorSystem(texture.metaData, "invalid env. light color spec");
    utils::Texture<float> image;
    if (texture.halfImage().elementCount() != 0)
        texture.halfImage().convertToFloat(image);
    else
        image = texture.floatImage();

    // Everything derived from the old image goes first: filtered maps, pyramid, harmonics, key and
    // lights. updateEnvironmentLights compares just light counts, so lights left over here would
    // pass as current for the new image.
    clearEnvironment();
    clearEnvironmentLights();
    m_environment->map.setLatLongImage(image);

    // Mean and hash are taken from the image the map now holds, not from the caller's texture, so
    // the key describes what later steps read.
    const utils::Texture<float>& stored = m_environment->map.latLongImage();
    const std::size_t w = stored.width();
    const std::size_t h = stored.height();
    const std::size_t channels = stored.channels();
    if (w * h * channels != 0) {
        // First slice only; an image without texels keeps the neutral mean.
        double sums[3] = {0.0, 0.0, 0.0};
        const std::size_t used = std::min<std::size_t>(channels, 3);
        const float* data = stored.data();
        for (std::size_t t = 0; t < w * h; ++t) {
            for (std::size_t c = 0; c < used; ++c)
                sums[c] += data[t * channels + c];
        }
        const double count = double(w * h);
        // With one or two channels the first fills all three components: two grey texels 0.2 and
        // 0.6 give (0.4, 0.4, 0.4). A fourth channel is ignored.
        if (channels < 3)
            m_environment->averageColor =
                Vector3f(float(sums[0] / count), float(sums[0] / count), float(sums[0] / count));
        else
            m_environment->averageColor =
                Vector3f(float(sums[0] / count), float(sums[1] / count), float(sums[2] / count));
    } else {
        m_environment->averageColor = Vector3f(1.0f, 1.0f, 1.0f);
    }

    // Sixteen zero-padded hex digits plus the terminator. The fixed length lets the key below copy
    // exactly 16 characters, as in "sky.hdr.00000000ddb779b9".
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016" PRIx64, imageHash(stored));
    const boost::filesystem::path p = Libraries::Basics::toFileSystemPath(path);
    m_environment->fileName = Libraries::Basics::fromFileSystemPath(p.filename());
    m_environment->folder = Libraries::Basics::fromFileSystemPath(p.parent_path());
    m_environment->key = m_environment->fileName + L"." + std::wstring(digits, digits + 16);

    // The meta data is kept beside the system built from it because saving the scene writes the
    // meta data.
    m_lights->environmentColorMetaData = texture.metaData;
    m_lights->environmentLight = std::move(system);
}

// Drops what was derived from the image, but leaves the cache folder and the set of requested
// filter kinds in place.
void Scene::clearEnvironment()
{
    Guard guard(m_mutex);
    m_environment->map.releaseFaceData();
    // Prefiltered maps belong to the old image. Their GL names can only be
    // freed with a context current.
    if (hasCurrentContext())
        for (auto& entry : m_environment->filtered)
            entry.second->releaseGL();
    m_environment->filtered.clear();
    m_environment->pyramid.reset();
    m_environment->fileName.clear();
    m_environment->key.clear();
    m_environment->folder.clear();
    m_environment->shCoefficients.clear();
    m_environment->shOrderComputed = -1;
}

void Scene::clearEnvironmentLights()
{
    Guard guard(m_mutex);
    // Shadow maps are retired while the lights are still filed, and the count is reset so that a
    // second call does nothing here.
    if (m_lights->environmentShadowLights != 0) {
        retireShadowMapsOfType(DirectionalLightType);
        m_lights->environmentShadowLights = 0;
    }
    // The entries are moved out first, so the scene's list is already empty while fileLight runs.
    // The clear gives the moved-from vector a defined state.
    std::vector<LightEntry> moved = std::move(m_lights->environmentEntries);
    m_lights->environmentEntries.clear();
    // Lights are unfiled in the reverse of their filing order: 0, 1, 2 leave as 2, 1, 0. The local
    // pointer keeps the light alive whatever happens to its entry.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const std::shared_ptr<Light> light = it->light;
        fileLight(*it, light, false);
    }
}

// Gives the default vector unless exactly three components are stored, so the indexing below stays
// in range.
Vector3f Scene::ambientRadiance() const
{
    Guard guard(m_mutex);
    if (m_environment->ambientRadiance.size() != 3)
        return Vector3f();
    const std::vector<float>& radiance = m_environment->ambientRadiance;
    return Vector3f(radiance[0], radiance[1], radiance[2]);
}

Vector3f Scene::averageEnvironmentColor() const
{
    Guard guard(m_mutex);
    return m_environment->averageColor;
}

std::wstring Scene::environmentFileName() const
{
    Guard guard(m_mutex);
    return m_environment->fileName;
}

std::wstring Scene::environmentKey() const
{
    Guard guard(m_mutex);
    return m_environment->key;
}

std::wstring Scene::environmentFolder() const
{
    Guard guard(m_mutex);
    return m_environment->folder;
}

// Returns the whole image by value, so the caller can use it after the lock is gone, at the cost
// of a full copy for large images.
utils::Texture<float> Scene::environmentImage() const
{
    Guard guard(m_mutex);
    return m_environment->map.latLongImage();
}

std::wstring Scene::cacheFolder() const
{
    Guard guard(m_mutex);
    return m_environment->cacheFolder;
}

void Scene::setCacheFolder(const std::wstring& folder)
{
    Guard guard(m_mutex);
    m_environment->cacheFolder = folder;
}

std::vector<std::vector<float>> Scene::shCoefficients() const
{
    const auto guard = lock();
    return m_environment->shCoefficients;
}

// Projects every channel separately and replaces the old coefficients at the end, so an exception
// on the way leaves them untouched.
void Scene::computeEnvironmentSH(int order)
{
    const auto guard = lock();
    const utils::Texture<float>& image = m_environment->map.latLongImage();
    // The projection needs no more detail than low bands can hold.
    utils::Texture<float> reduced;
    const utils::Texture<float>* source = &image;
    // Exceeding either limit resamples to exactly 512 by 256, so a 600 by 100 image is changed in
    // both directions.
    if (image.width() > 512 || image.height() > 256) {
        utils::resampleBox(image, 512, 256, reduced);
        source = &reduced;
    }
    const utils::SphericalHarmonics<float> harmonics(order);
    // One coefficient list per channel; an image without texels gives an empty result rather than
    // lists of zeros.
    std::vector<std::vector<float>> coefficients(source->width() * source->height() != 0 ? source->channels() : 0);
    for (std::size_t c = 0; c < coefficients.size(); ++c)
        harmonics.projectLatLong(coefficients[c], *source, c);
    m_environment->shCoefficients = std::move(coefficients);
}

void Scene::setSHCoefficients(std::vector<std::vector<float>> coefficients)
{
    const auto guard = lock();
    m_environment->shCoefficients = std::move(coefficients);
}

bool Scene::hasEnvironmentCubeMap() const
{
    const auto guard = lock();
    return m_environment->map.hasData();
}

unsigned int Scene::environmentCubeMapName() const
{
    const auto guard = lock();
    return m_environment->map.textureId();
}

// Kept beside the other environment code: replacing the pyramid frees its
// textures, which needs the complete texture type.
void Scene::prepareFilteredEnvironment(int kind, utils::ProgressListener* progress)
{
    Guard guard(m_mutex);
    if (!m_environment->map.hasData())
        return;
    // The kind is remembered before the early return, so the set also holds kinds whose map
    // already exists.
    m_environment->requestedFilters.insert(kind);
    if (m_environment->filtered.count(kind) != 0)
        return;
    // The pyramid is built on first need and shared by later kinds. clearEnvironment and
    // releaseTextureData drop it, after which the next new kind builds it again.
    if (!m_environment->pyramid)
        m_environment->pyramid = m_environment->map.makePyramid();
    auto environment = std::make_unique<CubeMapTexture>(0.125f);
    environment->prefilter(*m_environment->pyramid, kind,
                           Libraries::Basics::joinPath(m_environment->cacheFolder, m_environment->key), false, progress);
    // Stored after prefiltering has finished: if that throws, no half-made map is kept and a later
    // call tries again.
    m_environment->filtered[kind] = std::move(environment);
}

} // namespace LUMERIX::mview
