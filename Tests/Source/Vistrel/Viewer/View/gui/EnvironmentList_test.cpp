// The environment list: sorted insertion with the point-light entry last,
// deliveries of a load, the selection, clearing, entry copies and the
// thumbnail pixmap made once.

#include <Viewer/ViewModel/Environments/EnvironmentList.h>

#include <Libraries/Basics/Images/Bitmap.h>

#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Libraries::Basics::Images::Bitmap;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptor;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorList;
using Vistrel::Viewer::Control::Environments::EnvironmentDescriptorPtr;
using Vistrel::Viewer::ViewModel::Environments::applyLoadedEnvironments;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentList;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntry;
using Vistrel::Viewer::ViewModel::Environments::EnvironmentListEntryPtr;

// Each call makes a fresh descriptor whose path follows from the name, so L"b" gives
// "/maps/b.exr". Two calls with one name give equal names and paths in separate objects, which
// lets a test deliver a listed map a second time.
EnvironmentDescriptorPtr map(const std::wstring& name)
{
    auto d = std::make_shared<EnvironmentDescriptor>();
    d->name = name;
    d->path = L"/maps/" + name + L".exr";
    return d;
}

// Keeps the order of the arguments, so any sorted result in a test comes from the list under test.
// With no names it returns an empty list, not a null pointer.
std::shared_ptr<EnvironmentDescriptorList> maps(std::initializer_list<const wchar_t*> names)
{
    auto list = std::make_shared<EnvironmentDescriptorList>();
    for (const wchar_t* n : names)
        list->push_back(map(n));
    return list;
}

// Names in list order, "*" for the point-light entry.
std::vector<std::wstring> names(const EnvironmentList& list)
{
    std::vector<std::wstring> out;
    // The point-light entry has an empty name, so it is told apart by its flag and written as "*".
    for (const auto& e : list.entries())
        out.push_back(e->descriptor()->pointLight ? L"*" : e->descriptor()->name);
    return out;
}

// The list's signals in the order they came, by name.
class SignalLog : public QObject {
public:
    // The log is the context object of each connection, so the connections end with it. A log made
    // in an inner block therefore records just what is emitted between its construction and the
    // end of that block.
    explicit SignalLog(EnvironmentList& list)
    {
        connect(&list, &EnvironmentList::environmentListAboutToBeChanged, this, [this] { log.push_back("aboutToChange"); });
        connect(&list, &EnvironmentList::environmentListChanged, this, [this] { log.push_back("changed"); });
        // Both ends of the range are written out: "aboutToAdd 2 2" is one entry that will stand at
        // index 2.
        connect(&list, &EnvironmentList::environmentsAboutToBeAdded, this, [this](int first, int last) {
            log.push_back("aboutToAdd " + std::to_string(first) + " " + std::to_string(last));
        });
        connect(&list, &EnvironmentList::environmentsAdded, this, [this] { log.push_back("added"); });
        connect(&list, &EnvironmentList::environmentCountChanged, this, [this] { log.push_back("count"); });
        connect(&list, &EnvironmentList::selectedEnvironmentsChanged, this, [this] { log.push_back("selection"); });
    }
    std::vector<std::string> log;
};

TEST(EnvironmentList, AFirstDeliveryIsSortedCaseInsensitivelyWithThePointLightLast)
{
    EnvironmentList list;
    applyLoadedEnvironments(list, maps({L"b", L"A", L"a"}), false);
    // "A" and "a" fold to the same key, so the order in which they were delivered decides: "A"
    // came first and stays first.
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"A", L"a", L"b", L"*"}));

    // A continued delivery goes in among them by name, with no second
    // point-light entry. Capitals fold to small letters, every other
    // character compares by its code unit: "_" (0x5f) before "a" (0x61),
    // "\u00e4" after "b".
    applyLoadedEnvironments(list, maps({L"B", L"_x", L"\u00e4"}), true);
    // "B" folds to the key of the "b" already listed and goes in behind it, so equal names keep
    // their order of arrival across deliveries too.
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"_x", L"A", L"a", L"b", L"B", L"\u00e4", L"*"}));

    // The next load starts over.
    applyLoadedEnvironments(list, maps({L"z"}), false);
    // With false as the last argument the six maps and the old point-light entry go, and a new
    // point-light entry follows the one map delivered.
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"z", L"*"}));
}

TEST(EnvironmentList, AnEmptyFirstDeliveryLeavesOnlyThePointLight)
{
    EnvironmentList list;
    applyLoadedEnvironments(list, maps({L"x", L"y"}), false);
    // Made after the first delivery, so that the log holds the signals of the second one alone.
    SignalLog log(list);
    applyLoadedEnvironments(list, maps({}), false);
    // Fatal on failure, because the checks below read entry 0.
    ASSERT_EQ(list.count(), 1);
    EXPECT_TRUE(list.entry(0)->descriptor()->pointLight);
    EXPECT_TRUE(list.entry(0)->descriptor()->name.empty());
    EXPECT_FALSE(list.entry(0)->descriptor()->thumbnail);
    // The count changed for the clear and for the addition. (The list's own
    // connection runs before those made later, so the count comes first.)
    EXPECT_EQ(log.log,
              (std::vector<std::string>{"aboutToChange", "count", "changed", "aboutToAdd 0 0", "count", "added"}));
}

TEST(EnvironmentList, EachInsertionIsAnnouncedAtItsIndex)
{
    EnvironmentList list;
    // Puts the point-light entry at index 0, so the insertions below have to go in front of it.
    applyLoadedEnvironments(list, maps({}), false);
    SignalLog log(list);
    list.addEnvironments(maps({L"m", L"c", L"x"}));
    // The maps go in one by one, each with its own three signals. "m" goes before the point light
    // at 0, "c" before "m" at 0, and "x" after both at 2, which leaves c, m, x, *.
    EXPECT_EQ(log.log, (std::vector<std::string>{"aboutToAdd 0 0", "count", "added", "aboutToAdd 0 0", "count",
                                                 "added", "aboutToAdd 2 2", "count", "added"}));
    // The new entry lands even behind the point light. Code that needs the sorted order with the
    // point light last has to use addEnvironments.
    list.addEnvironment(map(L"appended"));
    EXPECT_EQ(names(list).back(), L"appended") << "addEnvironment appends without sorting";
}

// A thumbnail made after the listing comes as a later delivery of a map
// already listed: its entry shows the new descriptor (announced as an
// update at its index, its pixmap made again) and nothing is inserted; a
// later delivery of a map not listed is inserted as before.
TEST(EnvironmentList, ALaterDeliveryOfAListedMapUpdatesItsEntry)
{
    EnvironmentList list;
    auto listing = maps({L"b", L"a"});
    // The flags are set on the descriptors before they are delivered, as a listing would bring
    // maps whose thumbnails are still to be made.
    for (const auto& d : *listing)
        d->thumbnailPending = true;
    applyLoadedEnvironments(list, listing, false);
    // Sorting puts "a" at 0 and "b" at 1. The pointer is kept to check later that the entry object
    // itself survives the update.
    const EnvironmentListEntryPtr entryOfB = list.entry(1);
    // Asking now, while there is no bitmap, also checks that the empty answer is not kept once a
    // thumbnail arrives.
    EXPECT_FALSE(entryOfB->thumbnailPixmap());
    std::vector<int> updated;
    QObject::connect(&list, &EnvironmentList::environmentUpdated,
                     [&](const EnvironmentListEntryPtr& entry, int index) {
                         // When the signal comes, the entry must already be found at the index it
                         // reports.
                         EXPECT_EQ(entry, list.entry(index));
                         updated.push_back(index);
                     });

    auto withThumbnail = map(L"b");
    withThumbnail->thumbnail = std::make_shared<Bitmap>();
    withThumbnail->thumbnail->allocate(16, 9);
    // The list holds one element, the new descriptor. The delivery has to be a continued one,
    // since a first delivery would clear the entries it is meant to update.
    applyLoadedEnvironments(list, std::make_shared<EnvironmentDescriptorList>(1, withThumbnail), true);
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"a", L"b", L"*"}));
    EXPECT_EQ(updated, std::vector<int>{1});
    // The entry object stays and its descriptor is replaced by the delivered one, so holders of
    // the entry pointer see the new thumbnail without looking it up again.
    EXPECT_EQ(list.entry(1), entryOfB);
    EXPECT_EQ(entryOfB->descriptor(), withThumbnail);
    ASSERT_TRUE(entryOfB->thumbnailPixmap());
    EXPECT_EQ(entryOfB->thumbnailPixmap()->width(), 16);
    // The other map keeps its pending flag: the update touches the matching entry alone.
    EXPECT_TRUE(list.entry(0)->descriptor()->thumbnailPending);

    applyLoadedEnvironments(list, maps({L"c"}), true);
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"a", L"b", L"c", L"*"}));
    // Still the one update from before, as inserting "c" does not count as an update.
    EXPECT_EQ(updated, std::vector<int>{1});
}

TEST(EnvironmentList, SelectionTakesValidIndexesAndAlwaysSignals)
{
    EnvironmentList list;
    // Called directly, without applyLoadedEnvironments, this adds no point-light entry, so the
    // valid indexes are 0 to 2.
    list.addEnvironments(maps({L"a", L"b", L"c"}));
    QSignalSpy changed(&list, &EnvironmentList::selectedEnvironmentsChanged);
    list.setSelection({2, 0});
    ASSERT_EQ(list.selection().size(), 2u);
    // The selection keeps the order of the indexes given, not the order of the rows.
    EXPECT_EQ(list.selection()[0], list.entry(2));
    EXPECT_EQ(list.selection()[1], list.entry(0));
    // Both indexes lie outside 0 to 2 and are dropped. What remains is an empty selection, which
    // replaces the old one and is still announced.
    list.setSelection({5, -1});
    EXPECT_TRUE(list.selection().empty());
    EXPECT_EQ(changed.count(), 2);
}

TEST(EnvironmentList, ClearAnnouncesOnlyWhatItChanges)
{
    EnvironmentList list;
    {
        SignalLog log(list);
        list.clear();
        EXPECT_TRUE(log.log.empty()) << "an empty list without selection emits nothing";
    }
    list.addEnvironments(maps({L"a", L"b"}));
    {
        SignalLog log(list);
        list.clear();
        // Nothing was selected, so no selection signal follows.
        EXPECT_EQ(log.log, (std::vector<std::string>{"aboutToChange", "count", "changed"}));
    }
    list.addEnvironments(maps({L"a", L"b"}));
    list.setSelection({1});
    {
        SignalLog log(list);
        list.clear();
        // The selection signal comes last, after the list has announced that its entries are gone.
        EXPECT_EQ(log.log, (std::vector<std::string>{"aboutToChange", "count", "changed", "selection"}));
        EXPECT_TRUE(list.selection().empty());
    }
}

TEST(EnvironmentList, AnEntryCopyHasItsOwnDescriptorAndSharesThePixmap)
{
    auto d = map(L"Studio");
    d->thumbnail = std::make_shared<Bitmap>();
    d->thumbnail->allocate(32, 18);
    EnvironmentListEntry entry(d);
    // Held as a shared pointer, so the comparisons below test for the same pixmap object and not
    // for equal pictures.
    const auto pixmap = entry.thumbnailPixmap();
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->size(), QSize(32, 18));
    EXPECT_EQ(entry.thumbnailPixmap(), pixmap) << "made once, then kept";

    EnvironmentListEntry copy(entry);
    ASSERT_TRUE(copy.descriptor());
    // The descriptor is duplicated, but the bitmap inside it is shared: the two thumbnail pointers
    // below are equal. Renaming the copy therefore leaves the original's name alone.
    EXPECT_NE(copy.descriptor(), entry.descriptor());
    EXPECT_EQ(copy.descriptor()->name, L"Studio");
    EXPECT_EQ(copy.descriptor()->path, entry.descriptor()->path);
    EXPECT_EQ(copy.descriptor()->thumbnail, entry.descriptor()->thumbnail);
    EXPECT_EQ(copy.thumbnailPixmap(), pixmap);
    copy.descriptor()->name = L"changed";
    EXPECT_EQ(entry.descriptor()->name, L"Studio");

    // An entry may hold no descriptor at all. Copying it and asking for its pixmap both have to
    // cope with the null pointer.
    EnvironmentListEntry empty(std::shared_ptr<EnvironmentDescriptor>{});
    EXPECT_FALSE(EnvironmentListEntry(empty).descriptor());
    EXPECT_FALSE(empty.thumbnailPixmap());
    // The other way to have no pixmap: a descriptor is there, but it carries no bitmap.
    EnvironmentListEntry noThumbnail(map(L"plain"));
    EXPECT_FALSE(noThumbnail.thumbnailPixmap());
}

} // namespace
