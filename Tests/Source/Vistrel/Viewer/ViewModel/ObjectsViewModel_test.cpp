// The objects pane's view model on its control's deliveries: a later
// delivery of a listed file (its thumbnail, rendered after the start) updates
// that entry in place, announced as an update; a later delivery of another
// file adds it.

#include <Viewer/Control/Objects/ObjectsControl.h>
#include <Viewer/ViewModel/Objects/ObjectsViewModel.h>

#include <Libraries/Basics/Images/Bitmap.h>
#include <Libraries/Scenes/Descriptor/SceneDescriptionMetaTypes.h>
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>

#include <TestPatience.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr;
using Libraries::Scenes::ObjectLists::SceneObjectList;

// QPixmap needs a QGuiApplication. An existing application is reused, since a process may have
// only one; a new one is never deleted. Qt keeps references to argc and argv, hence the statics.
void ensureGuiApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "ViewerViewModel_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* application = new QGuiApplication(argc, argv);
        static_cast<void>(application);
    }
}

// Two calls with the same name describe the same file, "a" giving "/objects/a.obj", but return
// separate descriptors, so a test can tell which delivery an entry holds.
SceneObjectDescriptorPtr listedFile(const std::wstring& name, bool withThumbnail)
{
    auto d = std::make_shared<SceneObjectDescriptor>();
    d->name = name;
    d->filePath = L"/objects/" + name + L".obj";
    if (withThumbnail) {
        d->thumbnail = std::make_shared<Libraries::Basics::Images::Bitmap>();
        d->thumbnail->allocate(256, 256);
    }
    return d;
}

TEST(ObjectsViewModelDeliveries, ALaterThumbnailUpdatesItsListedEntry)
{
    ensureGuiApplication();
    Vistrel::Viewer::Control::Objects::ObjectsControl control;
    Vistrel::Viewer::ViewModel::Objects::ObjectsViewModel viewModel(&control);
    const std::shared_ptr<SceneObjectList>& list = viewModel.objectList();
    // QSignalSpy stores the arguments as variants and looks up their types when it is constructed,
    // so the registration must come before both spies.
    Libraries::Scenes::Descriptor::registerSceneDescriptionMetaTypes();
    QSignalSpy updates(list.get(), &SceneObjectList::objectUpdated);
    QSignalSpy additions(list.get(), &SceneObjectList::objectsAdded);

    // The test raises the control's signal itself, so no folder is read. The flag is false for the
    // first delivery and true for the later ones.
    control.objectsLoaded()(std::make_shared<SceneObjectDescriptorList>(
                                SceneObjectDescriptorList{listedFile(L"a", false), listedFile(L"b", true)}),
                            false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 2; }, lxtest::kPatienceMs));
    ASSERT_FALSE(list->entry(0)->descriptor()->thumbnail);
    EXPECT_EQ(list->entry(0)->pixmap(), nullptr);

    const SceneObjectDescriptorPtr rendered = listedFile(L"a", true);
    control.objectsLoaded()(std::make_shared<SceneObjectDescriptorList>(1, rendered), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates.count() == 1; }, lxtest::kPatienceMs));
    EXPECT_EQ(list->count(), 2);
    // Both additions date from the first delivery, one for each file; the update must not add a
    // third.
    EXPECT_EQ(additions.count(), 2);
    EXPECT_EQ(updates.at(0).at(1).toInt(), 0);
    // Shared pointers compare by address, so the entry must now hold the delivered descriptor
    // itself and not the old one with a thumbnail copied in.
    EXPECT_EQ(list->entry(0)->descriptor(), rendered);
    ASSERT_NE(list->entry(0)->pixmap(), nullptr);
    EXPECT_EQ(list->entry(0)->pixmap()->width(), 256);

    // Another file in a later delivery is added at its place; so is one of
    // a listed file that brings no new thumbnail.
    control.objectsLoaded()(std::make_shared<SceneObjectDescriptorList>(1, listedFile(L"c", true)), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 3; }, lxtest::kPatienceMs));
    EXPECT_EQ(list->entry(2)->descriptor()->name, L"c");
    // This "b" had its thumbnail from the first delivery, so the count grows from 3 to 4 and the
    // updates stay at one.
    control.objectsLoaded()(std::make_shared<SceneObjectDescriptorList>(1, listedFile(L"b", true)), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 4; }, lxtest::kPatienceMs));
    EXPECT_EQ(updates.count(), 1);
    // Stopped while the view model, which was given a pointer to this control, still exists.
    control.stop();
}

} // namespace
