// The scene library's one registration: after it, every type its classes'
// signals and slots spell can travel in a queued connection.

#include <Libraries/Scenes/Descriptor/SceneDescriptionMetaTypes.h>

#include <Libraries/Scenes/ObjectListViews/SceneObjectListAdapter.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListItemDelegate.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListMimeData.h>
#include <Libraries/Scenes/ObjectListViews/SceneObjectListView.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>

#include <QueuedParameterTypes.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Libraries::Scenes;

TEST(SceneDescriptionMetaTypes, EverySignalAndSlotParameterCanBeQueued)
{
    Descriptor::registerSceneDescriptionMetaTypes();
    const std::vector<std::string> unknown = unknownQueuedParameterTypes({
        &ObjectListViews::SceneObjectListAdapter::staticMetaObject,
        &ObjectListViews::SceneObjectListItemDelegate::staticMetaObject,
        &ObjectListViews::SceneObjectListMimeData::staticMetaObject,
        &ObjectListViews::SceneObjectListView::staticMetaObject,
        &ObjectLists::SceneObjectList::staticMetaObject,
    });
    EXPECT_EQ(unknown, std::vector<std::string>());
    // The descriptors the scene viewer library and the panes queue by name.
    for (const char* name : {"Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr",
                             "Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr",
                             "Libraries::Scenes::Descriptor::SceneDataDescriptorPtr"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
}

} // namespace
