/*
 * Checks what a copied scene or object descriptor shares with its source and what it gets for
 * itself, and how file origins compare. Scene descriptors hold their origin and sync record
 * through pointers that clone, copy construction and assignment must duplicate, while thumbnails
 * and engine objects stay shared. The tests therefore compare pointers to tell sharing from
 * copying, and then values to show that nothing was lost. Text conversion and the naming of engine
 * objects are covered at the end.
 */
#include <Libraries/Scenes/Descriptor/SceneDescriptor.h>
#include <Libraries/Scenes/Descriptor/SceneObjectDescriptor.h>

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

using namespace Libraries::Scenes::Descriptor;

TEST(SceneDescriptor, CopyHasItsOwnOriginAndSyncRecordAndSharesTheThumbnail)
{
    SceneDescriptor original;
    original.name = L"Studio";
    const auto when = boost::posix_time::from_time_t(1700000000);
    original.origin = std::make_shared<FileSceneOrigin>(L"/scenes/Studio.mvs", when);
    original.thumbnail = std::make_shared<Libraries::Basics::Images::Bitmap>();
    original.thumbnailPath = L"/scenes/Studio.exr";
    original.syncParameters = std::make_shared<SceneSyncParameters>(SceneSyncParameters{L"key", 42});

    // The thumbnail must be the very same pointer, whereas origin and sync record must be
    // different pointers with equal content.
    const auto copy = original.clone();
    EXPECT_EQ(copy->name, L"Studio");
    EXPECT_EQ(copy->thumbnailPath, L"/scenes/Studio.exr");
    EXPECT_EQ(copy->thumbnail, original.thumbnail);
    ASSERT_NE(copy->origin, nullptr);
    EXPECT_NE(copy->origin, original.origin);
    // The origin is held by its base type, so the cast shows that the copy is still a file origin
    // and was not cut down to the base.
    const auto* file = dynamic_cast<const FileSceneOrigin*>(copy->origin.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), L"/scenes/Studio.mvs");
    EXPECT_EQ(file->lastWriteTime(), when);
    EXPECT_TRUE(copy->origin->isEqual(original.origin));
    ASSERT_NE(copy->syncParameters, nullptr);
    EXPECT_NE(copy->syncParameters, original.syncParameters);
    EXPECT_EQ(copy->syncParameters->key, L"key");
    EXPECT_EQ(copy->syncParameters->value, 42);

    // Null origin and sync record must survive copying as null. Assignment, like clone, has to
    // give the target its own origin.
    SceneDescriptor empty;
    SceneDescriptor assigned = empty;
    EXPECT_EQ(assigned.origin, nullptr);
    EXPECT_EQ(assigned.syncParameters, nullptr);
    assigned = original;
    EXPECT_NE(assigned.origin, original.origin);
    EXPECT_TRUE(assigned.origin->isEqual(original.origin));
}

// The first pair shares the path with times 10 and 99 and is equal; the second shares time 10 but
// not the path and differs. A null origin equals no file origin, and an unset time is kept as it
// is.
TEST(FileSceneOrigin, EqualByPathNotByTime)
{
    const FileSceneOrigin a(L"/s/one.mvs", boost::posix_time::from_time_t(10));
    const auto laterSame = std::make_shared<FileSceneOrigin>(L"/s/one.mvs", boost::posix_time::from_time_t(99));
    const auto other = std::make_shared<FileSceneOrigin>(L"/s/two.mvs", boost::posix_time::from_time_t(10));
    EXPECT_TRUE(a.isEqual(laterSame));
    EXPECT_FALSE(a.isEqual(other));
    EXPECT_FALSE(a.isEqual(std::shared_ptr<const SceneOrigin>()));
    EXPECT_EQ(a.originType(), SceneOrigin::kFileOrigin);
    EXPECT_TRUE(FileSceneOrigin(L"/x", boost::posix_time::ptime()).lastWriteTime().is_not_a_date_time());
}

TEST(SceneObjectDescriptor, NewIsEmptyAndCopiesShareThumbnailAndObject)
{
    const SceneObjectDescriptor fresh;
    EXPECT_TRUE(fresh.name.empty());
    EXPECT_TRUE(fresh.filePath.empty());
    EXPECT_EQ(fresh.thumbnail, nullptr);
    EXPECT_EQ(fresh.sceneObject, nullptr);
    // The outer parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(fresh.size, (std::array<double, 3>{{0, 0, 0}}));
    EXPECT_FALSE(fresh.isProtected);
    EXPECT_FALSE(fresh.isSameSceneObject(fresh)); // no engine object, nothing to be the same

    SceneObjectDescriptor d;
    d.name = L"bunny";
    d.size = {{10, 20, 30}};
    d.sceneObject = std::make_shared<LUMERIX::mview::TriangleMeshObject>();
    const SceneObjectDescriptor copy = d;
    EXPECT_TRUE(copy.isSameSceneObject(d));
    EXPECT_EQ(copy.size, d.size);
    // Two owners, d and copy, prove that the engine object is shared; a deep copy would leave the
    // count at 1.
    EXPECT_EQ(copy.sceneObject.use_count(), 2);
}

TEST(SceneObjectDescriptor, NarrowNamesBecomeWideAndNameEngineObjects)
{
    EXPECT_EQ(toWideString("plain"), L"plain");
    // The input is UTF-8: C3 BC becomes U+00FC and C3 9F becomes U+00DF. The literal is split
    // before the last letter because "e" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(toWideString("Gr\xC3\xBC\xC3\x9F" "e"), L"Gr\u00FC\u00DFe");
    LUMERIX::mview::TriangleMeshObject object;
    setSceneObjectName(object, "Teapot");
    EXPECT_EQ(object.getName(), L"Teapot");
}

} // namespace
