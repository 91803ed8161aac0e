// The scene's table of shadow maps by light and the maps taken out of use.
#include <LUMERIX/mview/Scene.h>

#include "SceneParts.h"

#include <LUMERIX/mview/core/ShadowMapping.h>

namespace LUMERIX::mview {
namespace {

using base::Matrix33f;
using base::Vector3f;
using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

// Changes only the table entry. The per-type lists that shaders index are filled by
// prepareShadowMaps and stay as they are.
void Scene::setShadowMap(const LightId& id, const std::shared_ptr<ShadowMap>& map)
{
    Guard guard(m_mutex);
    m_shadows->maps[id] = map;
}

std::map<LightId, std::shared_ptr<ShadowMap>> Scene::shadowMaps() const
{
    Guard guard(m_mutex);
    return m_shadows->maps;
}

std::list<std::shared_ptr<ShadowMap>> Scene::retiredShadowMaps() const
{
    Guard guard(m_mutex);
    return m_shadows->retired;
}

// The retired list takes over ownership, so the texture lives on and plain pointers in byType stay
// valid until the next prepareShadowMaps or releaseGL.
void Scene::retireShadowMap(const LightId& id)
{
    Guard guard(m_mutex);
    const auto it = m_shadows->maps.find(id);
    if (it == m_shadows->maps.end())
        return;
    m_shadows->retired.push_back(it->second);
    m_shadows->maps.erase(it);
}

void Scene::retireShadowMapsOfType(int type)
{
    Guard guard(m_mutex);
    // Erasing invalidates the current iterator, so the loop continues from the one erase returns
    // and advances by itself only otherwise.
    for (auto it = m_shadows->maps.begin(); it != m_shadows->maps.end();) {
        if (it->first.first == type) {
            m_shadows->retired.push_back(it->second);
            it = m_shadows->maps.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace LUMERIX::mview
