#include <Libraries/Scenes/Descriptor/SceneDescriptionMetaTypes.h>

#include <Libraries/Scenes/Descriptor/SceneDataDescriptor.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListAdapter.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectListEntry.h>
#include <Libraries/View/Helpers/ToolkitMetaTypes.h>

#include <QMetaType>

namespace Libraries::Scenes::Descriptor {

void registerSceneDescriptionMetaTypes()
{
    static const bool registered = [] {
        // The object list's row lists.
        View::Helpers::registerToolkitMetaTypes();

        // By name only: the scene viewer library declares these meta-types
        // for its own units.
        qRegisterMetaType<SceneObjectDescriptorPtr>("Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr");
        qRegisterMetaType<SceneObjectDescriptorListPtr>("Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr");
        qRegisterMetaType<SceneDataDescriptorPtr>("Libraries::Scenes::Descriptor::SceneDataDescriptorPtr");

        qRegisterMetaType<ObjectLists::SceneObjectListEntryPtr>();
        // The display role's value goes by the short name.
        qRegisterMetaType<ObjectLists::SceneObjectListEntry*>("SceneObjectListEntry*");
        qRegisterMetaType<const ObjectLists::SceneObjectListEntry*>();
        qRegisterMetaType<const ObjectListViews::SceneObjectListMimeData*>();
        return true;
    }();
    (void)registered;
}

} // namespace Libraries::Scenes::Descriptor
