#pragma once
// The two process-wide class registries of scene files: class keys of
// materials and of scene objects, the dynamic type behind each key and a
// creator of an object with the class's defaults. Keys compare ignoring case
// (upper-case forms under the global locale); newer entries shadow older ones
// with the same key. Filled during static initialisation ("TriMesh") and by
// initialize (materials), read afterwards from any thread without a lock, and
// emptied after the application's event loop.

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace LUMERIX::mview {

class Material;
class SceneObject;

template <class Base>
class ClassRegistry {
public:
    using Creator = std::function<Base*()>;

    struct ClassEntry {
        std::string key;
        std::wstring displayName;
        const std::type_info* type;
        Creator creator;
        ClassEntry* next;
    };

    static void registerClass(const std::string& key, const std::wstring& displayName, const std::type_info& type,
                              Creator creator);
    // A new object of the newest class whose key matches; null when none
    // does. An entry without a creator throws std::bad_function_call.
    static std::shared_ptr<Base> create(const std::string& key);
    // The key of the object's exact dynamic type; "" when that type is not
    // registered (also for a subclass of a registered class).
    static std::string classKeyOf(std::shared_ptr<Base> object);
    static void clear();
    // The newest entry, for listing; null when empty.
    static const ClassEntry* head() noexcept { return s_head; }

private:
    static ClassEntry* s_head;
};

using MaterialRegistry = ClassRegistry<Material>;
using SceneObjectRegistry = ClassRegistry<SceneObject>;

extern template class ClassRegistry<Material>;
extern template class ClassRegistry<SceneObject>;

// Registers the material classes in their fixed order and keeps the
// application's start-up object, which it returns. Called once at start-up.
void* initialize(void* application);
// The pointer given to initialize (null before).
void* instance() noexcept;

} // namespace LUMERIX::mview
