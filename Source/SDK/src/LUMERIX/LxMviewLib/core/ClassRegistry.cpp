/*
 * Keeps one linked list of creatable classes per base type, Material and SceneObject, and makes
 * objects from a text key or finds the key of an existing object. The scene object class enters
 * its list during static initialization, while the materials are registered when initialize is
 * called, so material keys are looked up after that call.
 */
#include <LUMERIX/mview/ClassRegistry.h>

#include <LUMERIX/mview/materials/CarpaintMaterial.h>
#include <LUMERIX/mview/materials/DielectricMaterial.h>
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/materials/LegacyMaterial.h>
#include <LUMERIX/mview/materials/QuadDropShadowMaterial.h>
#include <LUMERIX/mview/materials/SimpleTransparentBTFMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/Material.h>

#include <locale>

namespace LUMERIX::mview {
namespace {

// Ignores case under the current global locale, so "trimesh" finds "TriMesh".
bool keysEqual(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ctype.toupper(a[i]) != ctype.toupper(b[i]))
            return false;
    return true;
}

void* g_instance = nullptr;

} // namespace

// A constant initial value, in place before any dynamic initialization, so registering before main
// finds a valid empty list.
template <class Base>
typename ClassRegistry<Base>::ClassEntry* ClassRegistry<Base>::s_head = nullptr;

template <class Base>
void ClassRegistry<Base>::registerClass(const std::string& key, const std::wstring& displayName,
                                        const std::type_info& type, Creator creator)
{
    // New entries go to the front without a check for duplicates, so the latest registration of a
    // key is the one create finds.
    s_head = new ClassEntry{key, displayName, &type, std::move(creator), s_head};
}

template <class Base>
std::shared_ptr<Base> ClassRegistry<Base>::create(const std::string& key)
{
    // The shared pointer takes over what the creator returns, so each call must yield a new heap
    // object; an unknown key yields null.
    for (const ClassEntry* e = s_head; e; e = e->next)
        if (keysEqual(e->key, key))
            return std::shared_ptr<Base>(e->creator());
    return nullptr;
}

template <class Base>
std::string ClassRegistry<Base>::classKeyOf(std::shared_ptr<Base> object)
{
    // Needs a non-null object. Only the exact dynamic type matches: an unregistered subclass of a
    // registered class gives an empty string.
    const std::type_info& type = typeid(*object);
    for (const ClassEntry* e = s_head; e; e = e->next)
        if (*e->type == type)
            return e->key;
    return std::string();
}

template <class Base>
void ClassRegistry<Base>::clear()
{
    while (s_head) {
        // The link is read before its entry is deleted.
        ClassEntry* next = s_head->next;
        delete s_head;
        s_head = next;
    }
}

// The member templates are defined here, so a registry for another base type needs its own
// instantiation line.
template class ClassRegistry<Material>;
template class ClassRegistry<SceneObject>;

void* initialize(void* application)
{
    g_instance = application;
    // The material classes register here in their fixed order.
    registerBTFMaterial();
    WvfMaterial::registerClass();
    registerCarpaintMaterial();
    registerDielectricMaterial();
    registerDiffuseEmitterMaterial();
    registerDiffuseMaterial();
    registerSimpleTransparentBTFMaterial();
    registerQuadDropShadowMaterial();
    registerBoothWallMaterial();
    return g_instance;
}

// Null until initialize has stored a pointer.
void* instance() noexcept
{
    return g_instance;
}

namespace {
// The one scene object class registers before main. It lives in this file so
// that every program that uses the registry links the registration too.
const bool g_triMeshRegistered = [] {
    // The cast gives the lambda the base pointer as its return type; the bool exists only to run
    // this once at start-up, so clear removes the entry for good.
    SceneObjectRegistry::registerClass("TriMesh", L"Triangle Mesh", typeid(TriangleMeshObject),
                                       [] { return static_cast<SceneObject*>(new TriangleMeshObject()); });
    return true;
}();
} // namespace

} // namespace LUMERIX::mview
