// The material list: order, signals, selection and the entries' pixmap cache.

#include <Libraries/Materials/MaterialLists/MaterialList.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::MaterialLists::MaterialList;
using Libraries::Materials::MaterialLists::MaterialListEntry;
using Libraries::Materials::MaterialLists::MaterialListEntryPtr;

// Builds a descriptor of type D but returns it as the base pointer, so a braced list can mix
// folders, catalogs and materials. Without an origin argument the origin is set to null.
template <class D>
MaterialDescriptorPtr named(const std::wstring& name, MaterialOriginPtr origin = nullptr)
{
    auto d = std::make_shared<D>();
    d->setDisplayName(name);
    d->setOrigin(std::move(origin));
    return d;
}

// The second origin argument is the same for each material made here, so two of them differ only
// in name and path. The tests use that to show that the path, not the display name, decides
// whether two descriptors are equal.
MaterialDescriptorPtr fileMaterial(const std::wstring& name, const std::wstring& path)
{
    return named<SingleMaterialDescriptor>(name, std::make_shared<WvfFileMaterialOrigin>(path, "M"));
}

// Takes the list by const reference, so the entries are read through the const accessor. The
// non-const one hands out entries that the caller may edit.
std::vector<std::wstring> names(const MaterialList& list)
{
    std::vector<std::wstring> out;
    for (const auto& e : list.entries())
        out.push_back(e->descriptor()->displayName());
    return out;
}

// An empty brace pair gives a list without elements, while {nullptr} gives a list with one null
// descriptor. UpdateMaterials relies on the difference.
MaterialDescriptorListPtr listOf(std::vector<MaterialDescriptorPtr> descriptors)
{
    return std::make_shared<MaterialDescriptorList>(std::move(descriptors));
}

TEST(MaterialList, SortedAddsGroupThenNameWithoutCase)
{
    MaterialList list;
    QSignalSpy about(&list, &MaterialList::materialsAboutToBeAdded);
    QSignalSpy added(&list, &MaterialList::materialsAdded);
    QSignalSpy count(&list, &MaterialList::materialCountChanged);
    // The input is out of order both by group and by name, so the expected order can only come
    // from the sorted insert.
    list.addMaterials(listOf({named<SingleMaterialDescriptor>(L"beta"), named<SingleMaterialDescriptor>(L"Alpha"),
                              named<FileSystemFolderDescriptor>(L"zeta"), named<MaterialCatalogDescriptor>(L"omega")}),
                      true, false);
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"zeta", L"omega", L"Alpha", L"beta"}));
    // One pair per entry, each followed by a count change.
    ASSERT_EQ(about.count(), 4);
    EXPECT_EQ(added.count(), 4);
    EXPECT_EQ(count.count(), 4);
    // First and last row of each announcement, in arrival order: beta enters the empty list at 0,
    // Alpha goes before beta at 0, the folder zeta goes before both at 0, and the catalog omega
    // lands behind zeta at 1.
    const std::vector<std::pair<int, int>> positions = {{0, 0}, {0, 0}, {0, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(about.at(i).at(0).toInt(), positions[static_cast<std::size_t>(i)].first) << i;
        EXPECT_EQ(about.at(i).at(1).toInt(), positions[static_cast<std::size_t>(i)].second) << i;
    }
}

// Entries with equal sort keys go behind those already listed. The three names differ only in case
// and share a group, so each new one is appended.
TEST(MaterialList, EqualNamesKeepArrivalOrder)
{
    MaterialList list;
    auto first = named<SingleMaterialDescriptor>(L"Same");
    auto second = named<SingleMaterialDescriptor>(L"same");
    auto third = named<UnsupportedMaterialDescriptor>(L"SAME"); // group 5 as well
    list.addMaterials(listOf({first, second, third}), true, false);
    ASSERT_EQ(list.count(), 3);
    // Shared pointers compare by address, so these checks also show that the list keeps the
    // descriptor it was given and not a clone.
    EXPECT_EQ(list.at(0)->descriptor(), first);
    EXPECT_EQ(list.at(1)->descriptor(), second);
    EXPECT_EQ(list.at(2)->descriptor(), third);
}

TEST(MaterialList, UnsortedAddsAppendAndSkipExistingIsSilent)
{
    MaterialList list;
    // With sorting, the folder would go first, by group as well as by name. Its place behind b
    // shows that an unsorted add just appends.
    list.addMaterial(named<SingleMaterialDescriptor>(L"b"), false, false);
    list.addMaterial(named<FileSystemFolderDescriptor>(L"a"), false, false);
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"b", L"a"}));

    list.addMaterial(fileMaterial(L"red", L"/lib/red.wvf"), true, false);
    // Connected after three adds, so its count starts at zero here and covers only the adds that
    // follow.
    QSignalSpy about(&list, &MaterialList::materialsAboutToBeAdded);
    // The last argument asks to skip materials already listed. The new display name does not
    // matter, because the equal path makes this the same material, and no signal is sent.
    list.addMaterial(fileMaterial(L"red again", L"/lib/red.wvf"), true, true);
    EXPECT_EQ(about.count(), 0);
    EXPECT_EQ(list.count(), 3);
    // A file differing only in case is another material.
    list.addMaterial(fileMaterial(L"Red", L"/lib/Red.wvf"), true, true);
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(list.count(), 4);
}

TEST(MaterialList, IndexOfComparesFilePathsExactly)
{
    MaterialList list;
    list.addMaterial(fileMaterial(L"Red", L"/lib/Red.wvf"), false, false);
    list.addMaterial(fileMaterial(L"red", L"/lib/red.wvf"), false, false);
    // The entry is a fresh object and its name x occurs nowhere in the list, so only the file path
    // can produce the match.
    EXPECT_EQ(list.indexOf(std::make_shared<MaterialListEntry>(fileMaterial(L"x", L"/lib/red.wvf"))), 1);
    EXPECT_EQ(list.indexOf(std::make_shared<MaterialListEntry>(fileMaterial(L"x", L"/lib/Red.wvf"))), 0);
    // This spelling matches neither listed path. A comparison without case would have found row 0.
    EXPECT_EQ(list.indexOf(std::make_shared<MaterialListEntry>(fileMaterial(L"x", L"/lib/RED.wvf"))), -1);
    EXPECT_EQ(list.indexOf(list.at(1)), 1);
    EXPECT_EQ(list.indexOf(nullptr), -1);
}

TEST(MaterialList, SetSelectionSkipsRowsOutside)
{
    MaterialList list;
    list.addMaterials(listOf({named<SingleMaterialDescriptor>(L"a"), named<SingleMaterialDescriptor>(L"b"),
                              named<SingleMaterialDescriptor>(L"c")}),
                      false, false);
    QSignalSpy changed(&list, &MaterialList::selectedMaterialsChanged);
    // Row 5 lies past the end and -1 before the start, so both are dropped and only row 0 is left.
    // The signal comes once for the call, not once per row.
    list.setSelection({5, -1, 0});
    ASSERT_EQ(list.selection().size(), 1u);
    EXPECT_EQ(list.selection()[0], list.at(0));
    EXPECT_EQ(changed.count(), 1);
    // Emptying a selection that had an entry is a change too, so the count rises to 2.
    list.setSelection({});
    EXPECT_EQ(changed.count(), 2);
}

TEST(MaterialList, SelectMaterialsOnlyAsksTheView)
{
    MaterialList list;
    list.addMaterial(named<SingleMaterialDescriptor>(L"a"), false, false);
    QSignalSpy requested(&list, &MaterialList::selectMaterialsRequested);
    QSignalSpy changed(&list, &MaterialList::selectedMaterialsChanged);
    // No view is connected here, so nobody answers the request. The rows and the flag go out as
    // signal arguments, and the selection stays empty until someone calls setSelection.
    list.selectMaterials({0}, true);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).value<std::vector<int>>(), std::vector<int>{0});
    EXPECT_TRUE(requested.at(0).at(1).toBool());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(list.selection().empty());
}

TEST(MaterialList, ClearResetsOnceAndDropsTheSelection)
{
    MaterialList list;
    QSignalSpy aboutReset(&list, &MaterialList::materialListAboutToBeChanged);
    QSignalSpy reset(&list, &MaterialList::materialListChanged);
    QSignalSpy selection(&list, &MaterialList::selectedMaterialsChanged);
    // Clearing a list that is already empty sends neither the reset nor the selection signal.
    list.clear();
    EXPECT_EQ(aboutReset.count(), 0);
    EXPECT_EQ(selection.count(), 0);

    list.addMaterials(listOf({named<SingleMaterialDescriptor>(L"a"), named<SingleMaterialDescriptor>(L"b")}), true,
                      false);
    list.setSelection({1});
    // Created after the adds, so the single count expected below belongs to the clear alone.
    QSignalSpy count(&list, &MaterialList::materialCountChanged);
    list.clear();
    EXPECT_EQ(aboutReset.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(count.count(), 1);
    // One signal comes from setSelection and one from the clear that drops the selected entry.
    EXPECT_EQ(selection.count(), 2);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.selection().empty());
}

TEST(MaterialList, RemoveMaterialsLeavesTheSelection)
{
    MaterialList list;
    auto a = fileMaterial(L"a", L"/lib/a.wvf");
    auto b = fileMaterial(L"b", L"/lib/b.wvf");
    list.addMaterials(listOf({a, b}), true, false);
    list.setSelection({0});
    QSignalSpy about(&list, &MaterialList::materialsAboutToBeRemoved);
    QSignalSpy selection(&list, &MaterialList::selectedMaterialsChanged);
    // An equal descriptor (not the same object) and one not listed.
    list.removeMaterials(listOf({fileMaterial(L"other name", L"/lib/a.wvf"), fileMaterial(L"c", L"/lib/c.wvf")}));
    ASSERT_EQ(about.count(), 1);
    // Only the match on /lib/a.wvf is announced, with row 0. The descriptor that is not listed
    // passes without a signal.
    EXPECT_EQ(about.at(0).at(0).toInt(), 0);
    EXPECT_EQ(names(list), std::vector<std::wstring>{L"b"});
    EXPECT_EQ(selection.count(), 0);
    // The selection shares ownership of its entry, so the entry for a outlives its removal from
    // the list and can still be read here.
    ASSERT_EQ(list.selection().size(), 1u);
    EXPECT_EQ(list.selection()[0]->descriptor(), a);
}

TEST(MaterialList, UpdateMaterials)
{
    MaterialList list;
    auto a = fileMaterial(L"a", L"/lib/a.wvf");
    auto b = fileMaterial(L"b", L"/lib/b.wvf");
    auto c = fileMaterial(L"c", L"/lib/c.wvf");
    list.addMaterials(listOf({a, b, c}), true, false);
    list.setSelection({0});

    QSignalSpy anything(&list, &MaterialList::materialUpdated);
    // Old and new descriptors are paired by position, so lists of different length change nothing.
    // Neither do two empty lists or a null one.
    list.updateMaterials(listOf({a}), listOf({a, b}), true);
    list.updateMaterials(listOf({}), listOf({}), true);
    list.updateMaterials(nullptr, listOf({a}), true);
    EXPECT_EQ(anything.count(), 0);

    // Renamed within its place: b keeps its row, the order is unchanged.
    QSignalSpy moved(&list, &MaterialList::materialsAboutToBeMoved);
    QSignalSpy order(&list, &MaterialList::sortOrderChanged);
    QSignalSpy selection(&list, &MaterialList::selectedMaterialsChanged);
    // The entry is found by its path. Among a, b and c the new name ab gets insert position 1,
    // which is the row it already has, so neither a move nor an order change is reported.
    list.updateMaterials(listOf({b}), listOf({fileMaterial(L"ab", L"/lib/b.wvf")}), true);
    EXPECT_EQ(anything.count(), 1);
    EXPECT_EQ(anything.at(0).at(1).toInt(), 1);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(order.count(), 0);

    // Renamed to sort right after its old self (one past its row): updated in
    // place, yet the order counts as changed.
    auto b3 = fileMaterial(L"abc", L"/lib/b.wvf");
    // The old descriptor b still finds the entry now called ab, since the path is the same. In a,
    // ab, c the name abc gets insert position 2, one past its own row 1.
    list.updateMaterials(listOf({b}), listOf({b3}), true);
    EXPECT_EQ(anything.count(), 2);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(order.count(), 1);

    // a renamed to z moves to the end and stays selected as its new entry.
    auto z = fileMaterial(L"z", L"/lib/a.wvf");
    list.updateMaterials(listOf({a}), listOf({z}), true);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 0);
    // The target row is counted while the old entry is still in place: z belongs behind a, abc and
    // c, at 3. Once the old row 0 is gone, it ends up at row 2.
    EXPECT_EQ(moved.at(0).at(2).toInt(), 3);
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"abc", L"c", L"z"}));
    EXPECT_EQ(order.count(), 2);
    // The spy was connected after setSelection, so this one signal comes from the update, which
    // replaced the selected entry by its new one.
    EXPECT_EQ(selection.count(), 1);
    ASSERT_EQ(list.selection().size(), 1u);
    EXPECT_EQ(list.selection()[0]->descriptor(), z);

    // A null update removes the entry; the selection keeps its pointer.
    QSignalSpy removed(&list, &MaterialList::materialsAboutToBeRemoved);
    list.updateMaterials(listOf({z}), listOf({nullptr}), true);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"abc", L"c"}));
    EXPECT_EQ(list.selection().size(), 1u);
}

TEST(MaterialList, EntryCopyClonesTheDescriptor)
{
    auto d = fileMaterial(L"a", L"/lib/a.wvf");
    MaterialListEntry entry(d);
    MaterialListEntry copy(entry);
    ASSERT_TRUE(copy.descriptor());
    // The copy has a descriptor object of its own that is equal in content, so the two entries do
    // not share one.
    EXPECT_NE(copy.descriptor(), d);
    EXPECT_TRUE(copy.descriptor()->isEqual(d));
    MaterialListEntry empty(nullptr);
    // An entry may hold no descriptor. It then gives no pixmap, and copying it yields another
    // entry without a descriptor.
    EXPECT_EQ(empty.pixmap(10, 10, nullptr), nullptr);
    EXPECT_EQ(MaterialListEntry(empty).descriptor(), nullptr);
}

// The insert position as the list order defines it: scan from the last entry
// towards the first, one past the first entry the candidate does not sort
// before (by sort group, then name without case).
int scannedInsertIndex(const std::vector<MaterialListEntryPtr>& entries, const MaterialDescriptor& candidate)
{
    // A strict order: for equal keys it is false both ways round. The scan below therefore stops
    // at an equal entry and puts the candidate behind it.
    const auto before = [](const MaterialDescriptor& a, const MaterialDescriptor& b) {
        const int ga = descriptorSortGroup(a.descriptorType());
        const int gb = descriptorSortGroup(b.descriptorType());
        if (ga != gb)
            return ga < gb;
        return wcscasecmp(a.displayName().c_str(), b.displayName().c_str()) < 0;
    };
    // With a, b, c listed and B as candidate, i = 3 goes on because B sorts before c, and i = 2
    // stops because B does not sort before b, giving position 2. In a list out of order the entry
    // nearest the end decides, even if earlier ones are misplaced.
    for (int i = static_cast<int>(entries.size()); i > 0; --i) {
        if (!before(candidate, *entries[static_cast<std::size_t>(i - 1)]->descriptor()))
            return i;
    }
    // Reached when the candidate sorts before each entry, and also for an empty list.
    return 0;
}

TEST(MaterialList, SortedInsertIndexIsTheScannedPositionInEveryState)
{
    // Few names, differing in case, and every sort group, so that equal keys
    // and group boundaries occur often.
    const std::vector<std::wstring> names = {L"a", L"A", L"ab", L"aB", L"b", L"B", L"ba", L"c", L"", L"Z"};
    // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
    std::mt19937 random(11);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto randomDescriptor = [&]() -> MaterialDescriptorPtr {
        const std::wstring& name = names[static_cast<std::size_t>(pick(int(names.size())))];
        switch (pick(5)) {
        case 0: return named<FileSystemFolderDescriptor>(name);
        case 1: return named<MaterialCatalogDescriptor>(name);
        case 2: return named<MultiLayeredMaterialDescriptor>(name);
        case 3: return named<LayeredCombinedMaterialDescriptor>(name);
        default: return named<SingleMaterialDescriptor>(name);
        }
    };
    MaterialList list;
    // A const view of the same list. Reading entries through it keeps the checks from asking for
    // the editable entries, which is a state of its own in this test.
    const MaterialList& reading = list;
    // Compares sortedInsertIndex with the plain scan for 20 random candidates and adds none of
    // them, so the list's state is unchanged. A failed ASSERT leaves only this lambda, and the
    // test goes on with the next state.
    const auto check = [&](const char* state) {
        for (int k = 0; k < 20; ++k) {
            auto candidate = std::make_shared<MaterialListEntry>(randomDescriptor());
            ASSERT_EQ(list.sortedInsertIndex(candidate),
                      scannedInsertIndex(reading.entries(), *candidate->descriptor()))
                << state << ", " << list.count() << " entries";
        }
    };
    for (int round = 0; round < 3; ++round) {
        // Sorted adds keep the list in order.
        for (int i = 0; i < 60; ++i) {
            list.addMaterial(randomDescriptor(), true, false);
            check("sorted adds");
        }
        // Unsorted adds may break the order.
        for (int i = 0; i < 10; ++i) {
            // About half of these adds are sorted, so sorted inserts also meet a list that is
            // already out of order.
            list.addMaterial(randomDescriptor(), pick(2) == 0, false);
            check("mixed adds");
        }
        // Entries edited from outside, as a rearranging drop does.
        auto& edited = list.entries();
        // The shuffle works directly on the list's own vector and sends no signal, so the list
        // cannot learn from a call that its order is gone.
        std::shuffle(edited.begin(), edited.end(), random);
        check("shuffled");
        // With b as the only entry, the scan returns 0 exactly when a sorts before b, so it serves
        // as the less-than of the sort. Equal keys return 1 both ways and keep their relative
        // order.
        std::stable_sort(edited.begin(), edited.end(), [&](const MaterialListEntryPtr& a, const MaterialListEntryPtr& b) {
            return scannedInsertIndex({b}, *a->descriptor()) == 0;
        });
        check("sorted again from outside");
        // Renamed in place without sorting, then removed again.
        const auto renamed = reading.at(0)->descriptor();
        // The name zz sorts behind the other names used here, and the last argument turns sorting
        // off, so the renamed entry stays where it is and can leave the list out of order.
        list.updateMaterials(listOf({renamed}), listOf({named<SingleMaterialDescriptor>(L"zz")}), false);
        check("renamed in place");
        list.removeMaterials(listOf({reading.at(0)->descriptor()}));
        check("removed");
        list.addMaterial(randomDescriptor(), true, false);
        check("sorted add after the edits");
    }
    list.clear();
    check("cleared");
}

// What a list's receivers see while materials are added: each announced
// position with the entries listed then, and the entries after each add.
struct AddLog {
    // The vectors hold shared pointers, so descriptors removed later stay alive and two logs can
    // be compared by identity.
    std::vector<std::vector<MaterialDescriptorPtr>> states;
    std::vector<int> positions;
};

std::vector<MaterialDescriptorPtr> descriptorsOf(const MaterialList& list)
{
    std::vector<MaterialDescriptorPtr> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(list.at(i)->descriptor());
    return out;
}

// The lambdas keep references to the list and the log, so the log must live as long as the list
// sends signals. Each add yields one position and two states, one before and one after the insert.
void recordAdds(MaterialList& list, AddLog& log)
{
    QObject::connect(&list, &MaterialList::materialsAboutToBeAdded, [&list, &log](int first, int last) {
        // Even a batch is announced entry by entry, never as a range of rows.
        EXPECT_EQ(first, last);
        log.positions.push_back(first);
        log.states.push_back(descriptorsOf(list));
    });
    QObject::connect(&list, &MaterialList::materialsAdded, [&list, &log] { log.states.push_back(descriptorsOf(list)); });
}

TEST(MaterialList, AddMaterialsGivesTheSignalsAndStatesOfAddingOneByOne)
{
    // Few names differing in case, and every sort group, so that equal keys
    // and group boundaries occur often.
    const std::vector<std::wstring> names = {L"a", L"A", L"ab", L"aB", L"b", L"B", L"ba", L"c", L"", L"Z"};
    std::mt19937 random(5);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // The descriptors are made once per case and then given to both runs. Their logs can match
    // only because both lists hold the very same objects.
    const auto randomDescriptors = [&](int n) {
        std::vector<MaterialDescriptorPtr> out;
        for (int i = 0; i < n; ++i) {
            const std::wstring& name = names[static_cast<std::size_t>(pick(int(names.size())))];
            switch (pick(5)) {
            case 0: out.push_back(named<FileSystemFolderDescriptor>(name)); break;
            case 1: out.push_back(named<MaterialCatalogDescriptor>(name)); break;
            case 2: out.push_back(named<MultiLayeredMaterialDescriptor>(name)); break;
            case 3: out.push_back(named<LayeredCombinedMaterialDescriptor>(name)); break;
            default: out.push_back(named<SingleMaterialDescriptor>(name)); break;
            }
        }
        return out;
    };
    // HandedOut is a sorted list whose editable entries were requested once, so its order holds
    // although a caller could have changed it.
    enum class Start { Empty, Sorted, Unsorted, HandedOut };
    // Each receiver except None changes the list from inside a signal, in the middle of the batch,
    // so a position worked out before the signal may no longer fit afterwards.
    enum class Receiver { None, RemovesFirst, AddsOne, ClearsOnAnnounce };
    struct Case {
        Start start;
        Receiver receiver;
        const char* name;
    };
    const Case cases[] = {
        {Start::Empty, Receiver::None, "empty list"},
        {Start::Sorted, Receiver::None, "list in order"},
        {Start::Unsorted, Receiver::None, "list out of order"},
        {Start::HandedOut, Receiver::None, "entries handed out, still in order"},
        {Start::Sorted, Receiver::RemovesFirst, "a receiver removes an entry"},
        {Start::Sorted, Receiver::AddsOne, "a receiver adds an entry"},
        {Start::Sorted, Receiver::ClearsOnAnnounce, "a receiver clears on an announcement"},
    };
    for (const Case& c : cases) {
        const std::vector<MaterialDescriptorPtr> listed = randomDescriptors(c.start == Start::Empty ? 0 : 40);
        const std::vector<MaterialDescriptorPtr> batch = randomDescriptors(60);
        // Shared by both runs like the batch, since the states are compared by pointer.
        const MaterialDescriptorPtr extra = named<SingleMaterialDescriptor>(L"b");

        // The same start, receivers and descriptors: one list takes the batch
        // at once, the other one descriptor at a time.
        const auto run = [&](bool atOnce, AddLog& log) {
            MaterialList list;
            for (const auto& d : listed)
                list.addMaterial(d, c.start != Start::Unsorted, false);
            // Asks for the editable entries and drops the result. Nothing is changed, only the
            // access itself matters.
            if (c.start == Start::HandedOut)
                (void)list.entries();
            // Connected before the receivers below. Qt calls slots in the order of connection, so
            // the log takes each state before a receiver changes the list.
            recordAdds(list, log);
            int added = 0;
            // Adding extra sends materialsAdded again from inside this slot. The counter is then
            // already past 7, so the nested call does not add another one.
            QObject::connect(&list, &MaterialList::materialsAdded, [&] {
                ++added;
                if (added == 5 && c.receiver == Receiver::RemovesFirst)
                    list.removeMaterials(listOf({list.at(0)->descriptor()}));
                if (added == 7 && c.receiver == Receiver::AddsOne)
                    list.addMaterial(extra, true, false);
            });
            int announced = 0;
            // The ninth announcement empties the list before the announced entry goes in, so that
            // entry and the rest of the batch meet a list without the earlier ones.
            QObject::connect(&list, &MaterialList::materialsAboutToBeAdded, [&](int, int) {
                if (++announced == 9 && c.receiver == Receiver::ClearsOnAnnounce)
                    list.clear();
            });
            if (atOnce) {
                list.addMaterials(listOf(batch), true, false);
            } else {
                for (const auto& d : batch)
                    list.addMaterial(d, true, false);
            }
            return descriptorsOf(list);
        };
        AddLog atOnce, oneByOne;
        const auto finalAtOnce = run(true, atOnce);
        const auto finalOneByOne = run(false, oneByOne);
        // Positions, the states before and after each add, and the final entries must all agree,
        // including those logged for adds made by a receiver.
        EXPECT_EQ(atOnce.positions, oneByOne.positions) << c.name;
        EXPECT_TRUE(atOnce.states == oneByOne.states) << c.name;
        EXPECT_TRUE(finalAtOnce == finalOneByOne) << c.name;

        if (c.receiver == Receiver::None) {
            // Without receivers that change the list, the positions are the
            // scanned ones, entry after entry.
            std::vector<MaterialListEntryPtr> expected;
            {
                MaterialList start;
                for (const auto& d : listed)
                    start.addMaterial(d, c.start != Start::Unsorted, false);
                // The const cast selects the read-only accessor. The entries are copied into
                // expected, so the inserts below do not touch the start list.
                expected = static_cast<const MaterialList&>(start).entries();
            }
            std::vector<int> positions;
            for (const auto& d : batch) {
                const int p = scannedInsertIndex(expected, *d);
                positions.push_back(p);
                // Inserting each descriptor before the next scan makes later positions count the
                // earlier ones. The entry wraps the descriptor itself, which lets the last loop
                // compare pointers.
                expected.insert(expected.begin() + p, std::make_shared<MaterialListEntry>(d));
            }
            EXPECT_EQ(atOnce.positions, positions) << c.name;
            ASSERT_EQ(finalAtOnce.size(), expected.size()) << c.name;
            for (std::size_t i = 0; i < expected.size(); ++i)
                EXPECT_EQ(finalAtOnce[i], expected[i]->descriptor()) << c.name << ", entry " << i;
        }
    }
}

} // namespace
