// The scene's directional lights made from its environment, with their cache
// file.
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/Scene.h>

#include "SceneParts.h"
#include <LUMERIX/mview/utils/LightExtraction.h>

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Progress.h>
#include <base/Paths/PathOperations.h>
#include <base/Logging.h>
#include <base/ReplaceFile.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <fstream>
#include <locale>
#include <sstream>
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

struct ExtractedLights {
    std::vector<std::array<float, 3>> directions;
    std::vector<std::vector<float>> colors;
    std::vector<float> solidAngles;
};

void readCache(const std::string& path, std::size_t n, std::size_t channels, ExtractedLights& lights)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream whole;
    whole << file.rdbuf();
    std::istringstream in(whole.str());
    in.imbue(std::locale::classic());
    int version = 0;
    in >> version;
    if (!in)
        throw std::runtime_error("Cannot read " + path);
    if (version < 2)
        throw std::runtime_error("Cache is too old");
    lights.directions.assign(n, {0.0f, 0.0f, 0.0f});
    lights.colors.assign(n, std::vector<float>(channels, 0.0f));
    lights.solidAngles.assign(n, 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
        in >> lights.directions[k][0] >> lights.directions[k][1] >> lights.directions[k][2];
        for (std::size_t j = 0; j < channels; ++j)
            in >> lights.colors[k][j];
        in >> lights.solidAngles[k];
    }
    if (!in)
        throw std::runtime_error("Cannot read " + path);
}

void writeCache(const std::string& path, const ExtractedLights& lights)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << 2 << '\n';
    for (std::size_t k = 0; k < lights.directions.size(); ++k) {
        out << lights.directions[k][0] << ' ' << lights.directions[k][1] << ' ' << lights.directions[k][2];
        for (float v : lights.colors[k])
            out << '\t' << v;
        out << '\t' << lights.solidAngles[k] << '\n';
    }
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    std::error_code error;
    if (!base::replaceFileContents(path, out.str(), error))
        throw std::runtime_error("Cannot write " + path + ": " + error.message());
}

// Mean radiance of channel 1 over the light's region (channel 0 for grey
// images); a light that received no texel sorts as 0.
float sortKey(const Light& light)
{
    if (light.color.empty() || !(light.extent > 0.0f))
        return 0.0f;
    return light.color[std::min<std::size_t>(1, light.color.size() - 1)] / light.extent;
}

} // namespace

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

void Scene::updateEnvironmentLights(std::uint64_t count, std::uint64_t shadowCount,
                                    utils::ProgressListener* progress)
{
    auto guard = lock();
    const utils::Texture<float>& image = m_environment->map.latLongImage();
    const std::uint64_t n = image.elementCount() != 0 ? count : 0;
    const std::uint64_t s = std::min(n, shadowCount);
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

    const std::wstring name = m_environment->key + L".envl." + std::to_wstring(n) + L".dat";
    const std::wstring widePath = Libraries::Basics::joinPath(m_environment->cacheFolder, name);
    const std::string path = utf8(widePath);
    const std::string quoted = utf8(Libraries::Basics::quotedPath(widePath, false));

    ExtractedLights lights;
    bool loaded = false;
    boost::system::error_code ec;
    if (boost::filesystem::exists(boost::filesystem::path(path), ec)) {
        log(base::logging::SeverityLevel::info, "Found directional lights cache file" + quoted);
        try {
            readCache(path, n, image.channels(), lights);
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
            writeCache(path, lights);
        } catch (const std::exception& e) {
            log(base::logging::SeverityLevel::warning, std::string("Cannot write directional lights cache: ") + e.what());
        }
    }

    std::vector<std::shared_ptr<DirectionalLight>> made;
    for (std::size_t k = 0; k < lights.directions.size(); ++k) {
        auto light = DirectionalLight::create();
        const auto& d = lights.directions[k];
        light->direction = base::Vector3f{d[0], d[2], d[1]};
        light->color = lights.colors[k];
        light->extent = lights.solidAngles[k];
        made.push_back(light);
    }
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return sortKey(*a) > sortKey(*b); });
    for (std::size_t k = 0; k < made.size(); ++k)
        made[k]->castsShadow = k < s;
    for (const auto& light : made) {
        LightEntry entry;
        entry.type = kUnfiled;
        entry.light = light;
        fileLight(entry, light, true);
        m_lights->environmentEntries.push_back(entry);
    }
    m_lights->environmentShadowLights = s;
    if (progress)
        progress->setProgress(1.0);
}

} // namespace LUMERIX::mview
