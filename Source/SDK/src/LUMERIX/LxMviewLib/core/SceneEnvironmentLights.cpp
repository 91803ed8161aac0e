// The scene's directional lights made from its environment, with their cache
// file.
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>

#include "SceneParts.h"
#include <LUMERIX/mview/utils/EnvironmentLightsCache.h>
#include <LUMERIX/mview/utils/LightExtraction.h>

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Progress.h>
#include <base/Paths/PathOperations.h>
#include <base/Logging.h>
#include <base/ReplaceFile.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace LUMERIX::mview {

namespace {

void log(base::logging::SeverityLevel severity, const std::string& text)
{
    auto& logger = base::logging::defaultLogger();
    if (logger.enabled(severity))
        logger.push(static_cast<int>(severity), text);
}

std::string utf8(const std::wstring& text)
{
    return Libraries::Basics::toFileSystemPath(text).string();
}

// Creates the folder if needed and throws on failure. The caller turns that into a warning, since
// the lights in memory are usable without a cache file.
void writeCache(const std::string& path, const EnvironmentLightSet& lights, const std::string& source)
{
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    std::error_code error;
    if (!base::replaceFileContents(path, environmentLightsCacheText(lights, source), error))
        throw std::runtime_error("Cannot write " + path + ": " + error.message());
}

// Mean radiance of channel 1 over the light's region (channel 0 for grey
// images); a light that received no texel sorts as 0.
float sortKey(const Light& light)
{
    // The test keeps a zero or NaN extent out of the division, where it could give the sort a key
    // without a proper order. For colour (2, 6, 1) and extent 0.5 the key is 6 / 0.5 = 12.
    if (light.color.empty() || !(light.extent > 0.0f))
        return 0.0f;
    return light.color[std::min<std::size_t>(1, light.color.size() - 1)] / light.extent;
}

} // namespace

// The entries are copied, but they still share their light objects with the scene.
std::vector<LightEntry> Scene::environmentLightEntries() const
{
    auto guard = lock();
    return m_lights->environmentEntries;
}

std::uint64_t Scene::environmentShadowLights() const
{
    auto guard = lock();
    return m_lights->environmentShadowLights;
}

// Replaces the environment lights with count new ones, read from the cache file or extracted from
// the image, and lets the brightest shadowCount of them cast shadows.
void Scene::updateEnvironmentLights(std::uint64_t count, std::uint64_t shadowCount,
                                    utils::ProgressListener* progress)
{
    auto guard = lock();
    const utils::Texture<float>& image = m_environment->map.latLongImage();
    // Without an image the request becomes zero lights. The shadow count is capped by the light
    // count: 8 lights with 20 shadows asked for gives 8.
    const std::uint64_t n = image.elementCount() != 0 ? count : 0;
    const std::uint64_t s = std::min(n, shadowCount);
    // Compares counts alone. This holds because setEnvironmentMap clears these lights whenever the
    // image changes; other code that replaces the image must do the same.
    if (m_lights->environmentEntries.size() == n && m_lights->environmentShadowLights == s) {
        if (progress)
            progress->setProgress(1.0);
        return;
    }
    clearEnvironmentLights();
    if (n == 0) {
        if (progress)
            progress->setProgress(1.0);
        return;
    }

    // The light count is part of the name, so sets of different sizes for one image have their own
    // files, ending for instance in ".envl.16.dat".
    const std::wstring name = m_environment->key + L".envl." + std::to_wstring(n) + L".dat";
    const std::wstring widePath = Libraries::Basics::joinPath(m_environment->cacheFolder, name);
    const std::string path = utf8(widePath);
    const std::string quoted = utf8(Libraries::Basics::quotedPath(widePath, false));

    // What the lights are made from: the environment key (its file name and
    // pixel hash) and the image's size.
    const std::string source = utf8(m_environment->key) + " " + std::to_string(image.width()) + "x" +
        std::to_string(image.height()) + "x" + std::to_string(image.channels());
    EnvironmentLightSet lights;
    bool loaded = false;
    // With an error code, a failed existence check counts as a missing file instead of throwing.
    boost::system::error_code ec;
    if (boost::filesystem::exists(boost::filesystem::path(path), ec)) {
        log(base::logging::SeverityLevel::info, "Found directional lights cache file" + quoted);
        try {
            // The expected count, channels and source text go along for the reader to check
            // against. An exception here is not fatal: loaded stays false and the lights are
            // extracted again.
            readEnvironmentLightsCache(path, n, image.channels(), source, lights);
            loaded = true;
        } catch (const std::exception& e) {
            log(base::logging::SeverityLevel::warning, std::string(e.what()) + " - Regenerating cache file");
        }
    } else {
        log(base::logging::SeverityLevel::info, "Did not found directional lights cache file" + quoted);
    }
    if (!loaded) {
        extractEnvironmentLights(image, n, lights.directions, lights.colors, lights.solidAngles, progress);
        try {
            writeCache(path, lights, source);
        } catch (const std::exception& e) {
            log(base::logging::SeverityLevel::warning, std::string("Cannot write directional lights cache: ") + e.what());
        }
    }

    std::vector<std::shared_ptr<DirectionalLight>> made;
    for (std::size_t k = 0; k < lights.directions.size(); ++k) {
        auto light = DirectionalLight::create();
        const auto& d = lights.directions[k];
        // The second and third components change places between the extracted direction and the
        // light's: (0, 0, 1) becomes (0, 1, 0).
        light->direction = base::Vector3f{d[0], d[2], d[1]};
        light->color = lights.colors[k];
        light->extent = lights.solidAngles[k];
        made.push_back(light);
    }
    // Brightest first by radiance, not by total colour, so a small intense light comes before a
    // large dim one. The shadow flags depend on this order: with s = 2, the lights at 0 and 1 cast
    // shadows.
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return sortKey(*a) > sortKey(*b); });
    for (std::size_t k = 0; k < made.size(); ++k)
        made[k]->castsShadow = k < s;
    for (const auto& light : made) {
        LightEntry entry;
        entry.type = kUnfiled;
        entry.light = light;
        // Filed before it is appended, so the stored copy carries whatever filing wrote into the
        // entry; clearEnvironmentLights hands that copy back to fileLight to undo it.
        fileLight(entry, light, true);
        m_lights->environmentEntries.push_back(entry);
    }
    // Set once the lights are in place, as the early return above relies on this value together
    // with the number of entries.
    m_lights->environmentShadowLights = s;
    if (progress)
        progress->setProgress(1.0);
}

} // namespace LUMERIX::mview
