/*
 * Exercises a list of scene object descriptors through its public calls and checks two things
 * after them: the entries and selection left in the list, and the signals emitted on the way.
 * Small helpers build named descriptors and read names and row ranges back as plain vectors that
 * compare directly. The tests usually fill the list first and attach the spies afterwards, so the
 * counts cover the step under test and not the set-up. The last test turns to a single entry and
 * its pixmap, which needs a running QGuiApplication.
 */
#include <Libraries/Scenes/ObjectLists/SceneObjectList.h>

#include <LUMERIX/mview/TriangleMeshObject.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QSignalSpy>

#include <cstdlib>

namespace {

using Libraries::Scenes::Descriptor::SceneObjectDescriptor;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorList;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorListPtr;
using Libraries::Scenes::Descriptor::SceneObjectDescriptorPtr;
using Libraries::Scenes::ObjectLists::SceneObjectList;
using Libraries::Scenes::ObjectLists::SceneObjectListEntry;
using Libraries::Scenes::ObjectLists::SceneObjectListEntryPtr;

// Makes a new descriptor on each call with just the name set, so two descriptors of equal name
// still differ by pointer. Several tests rely on that identity.
SceneObjectDescriptorPtr described(const std::wstring& name)
{
    auto d = std::make_shared<SceneObjectDescriptor>();
    d->name = name;
    return d;
}

SceneObjectDescriptorListPtr listOf(std::initializer_list<SceneObjectDescriptorPtr> items)
{
    return std::make_shared<SceneObjectDescriptorList>(items);
}

std::vector<std::wstring> names(const SceneObjectList& list)
{
    std::vector<std::wstring> out;
    for (const auto& e : list.entries())
        out.push_back(e->descriptor()->name);
    return out;
}

// The (first, last) pairs a spy on an about-to signal recorded.
std::vector<std::pair<int, int>> ranges(const QSignalSpy& spy)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& args : spy)
        out.emplace_back(args.at(0).toInt(), args.at(1).toInt());
    return out;
}

// Every signal of one list, spied on together.
struct Spies {
    // The spies connect here, so signals emitted earlier are not counted. Where a test constructs
    // this decides what its counts mean.
    explicit Spies(SceneObjectList& l)
        : aboutToChange(&l, &SceneObjectList::objectListAboutToBeChanged),
          changed(&l, &SceneObjectList::objectListChanged),
          updated(&l, &SceneObjectList::objectUpdated),
          aboutToAdd(&l, &SceneObjectList::objectsAboutToBeAdded),
          added(&l, &SceneObjectList::objectsAdded),
          aboutToRemove(&l, &SceneObjectList::objectsAboutToBeRemoved),
          removed(&l, &SceneObjectList::objectsRemoved),
          countChanged(&l, &SceneObjectList::objectCountChanged),
          selectRequested(&l, &SceneObjectList::selectObjectsRequested),
          selectionChanged(&l, &SceneObjectList::selectedObjectsChanged)
    {
    }
    // A total of 0 shows that the whole list of signals stayed silent; a total of 1 beside one
    // specific count of 1 shows that the others did.
    int total() const
    {
        return aboutToChange.count() + changed.count() + updated.count() + aboutToAdd.count() + added.count() +
               aboutToRemove.count() + removed.count() + countChanged.count() + selectRequested.count() +
               selectionChanged.count();
    }
    // A further signal needs a spy here and a term in total(), or the checks for silence would
    // miss it.
    QSignalSpy aboutToChange, changed, updated, aboutToAdd, added, aboutToRemove, removed, countChanged,
        selectRequested, selectionChanged;
};

TEST(SceneObjectList, SortedAddPutsEachAtItsNamePlaceNewestFirstAmongEquals)
{
    SceneObjectList list;
    Spies spies(list);
    auto firstB = described(L"b");
    // Placed one at a time: b goes to row 0, A also to row 0 and pushes b to row 1, then c goes to
    // row 2. These are the first three ranges expected below.
    list.addObjects(listOf({firstB, described(L"A"), described(L"c")}), true);
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"A", L"b", L"c"}));
    auto secondB = described(L"B");
    // B lands at row 1, ahead of the b that was there, which moves to row 2. The pointer checks
    // below tell the two apart independently of their names.
    list.addObjects(listOf({secondB}), true);
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"A", L"B", L"b", L"c"}));
    EXPECT_EQ(list.entry(1)->descriptor(), secondB);
    EXPECT_EQ(list.entry(2)->descriptor(), firstB);
    // One announcement per entry, at the row it went to.
    EXPECT_EQ(ranges(spies.aboutToAdd), (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}, {2, 2}, {1, 1}}));
    // Three entries from the first call and one from the second: the signals count entries, not
    // calls.
    EXPECT_EQ(spies.added.count(), 4);
    EXPECT_EQ(spies.countChanged.count(), 4);
}

TEST(SceneObjectList, UnsortedAddAndAppendGoToTheEnd)
{
    SceneObjectList list;
    Spies spies(list);
    // z before a would be swapped by a sorted add, so the order kept shows that the false flag
    // turns sorting off.
    list.addObjects(listOf({described(L"z"), described(L"a")}), false);
    list.appendObject(described(L"m"));
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"z", L"a", L"m"}));
    EXPECT_EQ(ranges(spies.aboutToAdd), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(spies.added.count(), 3);
}

TEST(SceneObjectList, InsertClampsThePositionAndAnnouncesExactlyTheRowsInserted)
{
    struct Case {
        const char* name;
        std::vector<bool> present; // false: a null descriptor in the list
        int position;
        std::vector<int> expected;
        std::vector<std::wstring> after;
    };
    // With x and y in the list, position -5 becomes 0 and 99 becomes 2, the end. Nulls take up no
    // row: of five items with two real ones, inserted at 1, the rows are 1 and 2.
    const std::vector<Case> cases = {
        {"before the start", {true, true}, -5, {0, 1}, {L"n0", L"n1", L"x", L"y"}},
        {"beyond the end", {true}, 99, {2}, {L"x", L"y", L"n0"}},
        {"in between", {true, true}, 1, {1, 2}, {L"x", L"n0", L"n1", L"y"}},
        {"empty list", {}, 1, {}, {L"x", L"y"}},
        {"nulls among them", {false, true, false, true, false}, 1, {1, 2}, {L"x", L"n1", L"n3", L"y"}},
        {"only nulls", {false, false}, 0, {}, {L"x", L"y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObjectList list;
        list.addObjects(listOf({described(L"x"), described(L"y")}), false);
        Spies spies(list);
        auto inserted = std::make_shared<SceneObjectDescriptorList>();
        // The number in the name is the index in the input, nulls included, so n1 and n3 show
        // which items came through.
        for (std::size_t i = 0; i < c.present.size(); ++i)
            inserted->push_back(c.present[i] ? described(L"n" + std::to_wstring(i)) : nullptr);
        EXPECT_EQ(list.insertObjects(inserted, c.position), c.expected);
        EXPECT_EQ(names(list), c.after);
        // An insert that adds nothing must stay silent. Otherwise one announcement spans the whole
        // block, unlike addObjects, which announces entry by entry. The branch also keeps front()
        // and back() off an empty vector.
        if (c.expected.empty()) {
            EXPECT_EQ(spies.total(), 0);
        } else {
            EXPECT_EQ(ranges(spies.aboutToAdd),
                      (std::vector<std::pair<int, int>>{{c.expected.front(), c.expected.back()}}));
            EXPECT_EQ(spies.added.count(), 1);
        }
    }
    SceneObjectList list;
    Spies spies(list);
    // A null list pointer counts as an empty list.
    EXPECT_TRUE(list.insertObjects(nullptr, 0).empty());
    EXPECT_EQ(spies.total(), 0);
}

TEST(SceneObjectList, ClearAnnouncesOnlyWhatChanges)
{
    {
        SCOPED_TRACE("empty, nothing selected");
        SceneObjectList list;
        Spies spies(list);
        list.clear();
        EXPECT_EQ(spies.total(), 0);
    }
    {
        SCOPED_TRACE("a selection but no entries");
        SceneObjectList list;
        list.appendObject(described(L"a"));
        list.setSelection({0}, true);
        // Removing entries leaves them in the selection, which is how a list can have a selection
        // and no entries.
        list.removeSelectedObjects();
        ASSERT_EQ(list.count(), 0);
        ASSERT_EQ(list.selection().size(), 1u);
        Spies spies(list);
        list.clear();
        EXPECT_EQ(spies.total(), 1);
        ASSERT_EQ(spies.selectionChanged.count(), 1);
        EXPECT_TRUE(spies.selectionChanged.at(0).at(0).toBool());
        EXPECT_TRUE(list.selection().empty());
    }
    {
        SCOPED_TRACE("entries and a selection");
        SceneObjectList list;
        list.addObjects(listOf({described(L"a"), described(L"b")}), false);
        list.setSelection({1}, false);
        Spies spies(list);
        list.clear();
        // Two entries go, yet each count is 1: clearing is announced for the list as a whole.
        EXPECT_EQ(spies.aboutToChange.count(), 1);
        EXPECT_EQ(spies.changed.count(), 1);
        EXPECT_EQ(spies.countChanged.count(), 1);
        EXPECT_EQ(spies.selectionChanged.count(), 1);
        EXPECT_EQ(list.count(), 0);
    }
}

TEST(SceneObjectList, ResetAlwaysAnnouncesTheListAndNeverTheSelection)
{
    for (int entries : {0, 2}) {
        SCOPED_TRACE(entries);
        SceneObjectList list;
        for (int i = 0; i < entries; ++i)
            list.appendObject(described(L"o"));
        if (entries)
            list.setSelection({0, 1}, true);
        Spies spies(list);
        list.reset();
        EXPECT_EQ(spies.aboutToChange.count(), 1);
        EXPECT_EQ(spies.changed.count(), 1);
        EXPECT_EQ(spies.countChanged.count(), 1);
        // The selection is emptied without its own signal, unlike in clear(), so a listener has to
        // take the list's change as its cue.
        EXPECT_EQ(spies.selectionChanged.count(), 0);
        EXPECT_EQ(list.count(), 0);
        EXPECT_TRUE(list.selection().empty());
    }
}

TEST(SceneObjectList, SelectionKeepsTheGivenOrderAndSkipsIndexesOutside)
{
    SceneObjectList list;
    list.addObjects(listOf({described(L"a"), described(L"b"), described(L"c")}), false);
    Spies spies(list);
    // Index 7 lies outside the three entries and is dropped; 1 and 0 stay in that order rather
    // than being sorted.
    list.selectObjects({1, 7, 0}, true, false);
    ASSERT_EQ(list.selection().size(), 2u);
    EXPECT_EQ(list.selection()[0], list.entry(1));
    EXPECT_EQ(list.selection()[1], list.entry(0));
    ASSERT_EQ(spies.selectionChanged.count(), 1);
    EXPECT_FALSE(spies.selectionChanged.at(0).at(0).toBool());
    // Without a view, the previous selection is replaced whatever the flag says.
    list.selectObjects({2, -1}, false, true);
    // The -1 is dropped and entries 1 and 0 are gone, although the second argument was false.
    ASSERT_EQ(list.selection().size(), 1u);
    EXPECT_EQ(list.selection()[0], list.entry(2));
    EXPECT_EQ(spies.selectRequested.count(), 0);
}

TEST(SceneObjectList, WithAViewAttachedSelectionRequestsGoToTheView)
{
    SceneObjectList list;
    list.addObjects(listOf({described(L"a"), described(L"b")}), false);
    list.setViewAttached(true);
    Spies spies(list);
    // With a view attached the call becomes a request carrying the indexes and both flags as
    // given. The list leaves its own selection alone, as the checks at the end show.
    list.selectObjects({1, 0}, false, true);
    ASSERT_EQ(spies.selectRequested.count(), 1);
    const auto args = spies.selectRequested.at(0);
    EXPECT_EQ(args.at(0).value<std::vector<int>>(), (std::vector<int>{1, 0}));
    EXPECT_FALSE(args.at(1).toBool());
    EXPECT_TRUE(args.at(2).toBool());
    EXPECT_TRUE(list.selection().empty());
    EXPECT_EQ(spies.selectionChanged.count(), 0);
}

TEST(SceneObjectList, RemovesSelectedEntriesInSelectionOrderAndKeepsTheSelection)
{
    SceneObjectList list;
    list.addObjects(listOf({described(L"a"), described(L"b"), described(L"c")}), false);
    list.setSelection({2, 0}, true);
    Spies spies(list);
    list.removeSelectedObjects();
    EXPECT_EQ(names(list), std::vector<std::wstring>{L"b"});
    // Rows are those at the moment of each removal: c leaves from row 2, then a from row 0.
    // Selected the other way round, c would already have moved up to row 1.
    EXPECT_EQ(ranges(spies.aboutToRemove), (std::vector<std::pair<int, int>>{{2, 2}, {0, 0}}));
    EXPECT_EQ(spies.removed.count(), 2);
    EXPECT_EQ(spies.countChanged.count(), 2);
    // Both removed entries remain selected, so the second call below has to notice that they are
    // no longer in the list.
    EXPECT_EQ(list.selection().size(), 2u);
    // Removed entries are not removed twice.
    list.removeSelectedObjects();
    EXPECT_EQ(spies.removed.count(), 2);
}

TEST(SceneObjectList, IndexOfFindsACopyOnlyThroughTheSameEngineObject)
{
    SceneObjectList list;
    auto withObject = described(L"mesh");
    withObject->sceneObject = std::make_shared<LUMERIX::mview::TriangleMeshObject>();
    auto fileOnly = described(L"file");
    list.addObjects(listOf({fileOnly, withObject}), false);

    EXPECT_EQ(list.indexOf(withObject), 1);
    EXPECT_EQ(list.indexOf(fileOnly), 0);
    // A different descriptor, found because it shares the engine object pointer.
    EXPECT_EQ(list.indexOf(std::make_shared<SceneObjectDescriptor>(*withObject)), 1);
    // Without an engine object a copy matches nothing. Two null pointers must not count as the
    // same object, or unrelated file-only descriptors would be mistaken for each other.
    EXPECT_EQ(list.indexOf(std::make_shared<SceneObjectDescriptor>(*fileOnly)), -1);
    // Same name but another engine object: the name plays no part in the match.
    auto otherObject = std::make_shared<SceneObjectDescriptor>(*withObject);
    otherObject->sceneObject = std::make_shared<LUMERIX::mview::TriangleMeshObject>();
    EXPECT_EQ(list.indexOf(otherObject), -1);
    EXPECT_EQ(list.indexOf(nullptr), -1);

    Spies spies(list);
    // The copy is matched through its engine object, and the signal carries the list's own entry
    // with row 1. The stranger is not found and emits nothing, which keeps the count at 1.
    list.updateObject(std::make_shared<SceneObjectDescriptor>(*withObject));
    list.updateObject(described(L"stranger"));
    ASSERT_EQ(spies.updated.count(), 1);
    EXPECT_EQ(spies.updated.at(0).at(0).value<SceneObjectListEntryPtr>(), list.entry(1));
    EXPECT_EQ(spies.updated.at(0).at(1).toInt(), 1);
}

// QPixmap needs a QGuiApplication. An existing application is reused, and the result is false if
// that one is a plain QCoreApplication.
bool haveGuiApplication()
{
    if (!QCoreApplication::instance()) {
        // The last argument 0 keeps a platform already chosen in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QGuiApplication keeps referring to argc and argv for its whole life, so they are static
        // like the application itself.
        static int argc = 1;
        static char name[] = "Scenes_tests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

TEST(SceneObjectListEntry, CloneCopiesTheDescriptorAndSharesThePixmap)
{
    ASSERT_TRUE(haveGuiApplication());
    auto d = described(L"thumb");
    d->sceneObject = std::make_shared<LUMERIX::mview::TriangleMeshObject>();
    SceneObjectListEntry bare(described(L"none"));
    EXPECT_EQ(bare.pixmap(), nullptr);

    d->thumbnail = std::make_shared<Libraries::Basics::Images::Bitmap>();
    // Unequal sides, so that a swap of width and height would show.
    d->thumbnail->allocate(12, 7);
    auto entry = std::make_shared<SceneObjectListEntry>(d);
    const auto pixmap = entry->pixmap();
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->width(), 12);
    EXPECT_EQ(pixmap->height(), 7);
    EXPECT_EQ(entry->pixmap(), pixmap); // converted once

    const auto copy = entry->clone();
    // The clone owns a separate descriptor, yet still refers to the same engine object and reuses
    // the pixmap already converted.
    EXPECT_NE(copy->descriptor(), d);
    EXPECT_EQ(copy->descriptor()->name, L"thumb");
    EXPECT_TRUE(copy->descriptor()->isSameSceneObject(*d));
    EXPECT_EQ(copy->pixmap(), pixmap);
}

} // namespace
