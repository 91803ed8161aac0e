// Descriptors and origins: copying, equality, thumbnails and representations.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>

#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Thumbnails::Thumbnail;
using Libraries::Materials::Thumbnails::ThumbnailPtr;

// A single material at a node of a file. Path and node name together are what its equality rests
// on.
std::shared_ptr<SingleMaterialDescriptor> materialAt(const std::wstring& path, const std::string& node)
{
    auto d = std::make_shared<SingleMaterialDescriptor>();
    d->setOrigin(std::make_shared<WvfFileMaterialOrigin>(path, node));
    return d;
}

// Uses the same origin class as materialAt, so that the two descriptors differ in type alone.
std::shared_ptr<LayeredPartialMaterialDescriptor> partialMaterial(const std::wstring& path, const std::string& node)
{
    auto d = std::make_shared<LayeredPartialMaterialDescriptor>();
    d->setOrigin(std::make_shared<WvfFileMaterialOrigin>(path, node));
    return d;
}

// A multi-layered material has an origin class of its own, which makeCombinedDescriptor later
// replaces.
std::shared_ptr<MultiLayeredMaterialDescriptor> multiLayered(const std::wstring& path, const std::string& node)
{
    auto d = std::make_shared<MultiLayeredMaterialDescriptor>();
    d->setOrigin(std::make_shared<WvfMultiLayeredFileOrigin>(path, node));
    return d;
}

// A uniform grey image with three floats per pixel, 48 values for 4 by 4. The buffer ends with
// this function, so the thumbnail has to keep its own copy.
ThumbnailPtr thumbnailOfSize(int width, int height)
{
    auto t = std::make_shared<Thumbnail>();
    std::vector<float> values(static_cast<std::size_t>(width * height * 3), 0.5f);
    t->copyPackedData(values.data(), width, height, 3);
    return t;
}

// Pins the numbers, since other code works with them directly: hasOriginType takes an origin
// number and descriptorSortGroup a descriptor number. Renumbering a class would change what those
// calls mean.
TEST(MaterialDescriptor, TypeNumbersOfEveryClass)
{
    EXPECT_EQ(SingleMaterialDescriptor().descriptorType(), 0);
    EXPECT_EQ(UnsupportedMaterialDescriptor().descriptorType(), 1);
    EXPECT_EQ(MaterialCatalogDescriptor().descriptorType(), 2);
    EXPECT_EQ(MultiLayeredMaterialDescriptor().descriptorType(), 3);
    EXPECT_EQ(LayeredCombinedMaterialDescriptor().descriptorType(), 4);
    EXPECT_EQ(LayeredPartialMaterialDescriptor().descriptorType(), 5);
    EXPECT_EQ(MaterialSlotDescriptor().descriptorType(), 6);
    EXPECT_EQ(FileSystemFolderDescriptor().descriptorType(), 7);
    EXPECT_EQ(WvfCatalogFileOrigin(L"/a").originType(), 0);
    EXPECT_EQ(WvfFileMaterialOrigin(L"/a", "n").originType(), 1);
    EXPECT_EQ(WvfMultiLayeredFileOrigin(L"/a", "n").originType(), 2);
    EXPECT_EQ(UnsupportedFileOrigin(L"/a").originType(), 3);
    EXPECT_EQ(FolderOrigin(L"/a").originType(), 4);
    EXPECT_EQ(MemoryOrigin().originType(), 6);
    EXPECT_EQ(SceneFileOrigin().originType(), 7);
}

// The receiver is the object isEqual is called on. The two sides are kept apart because a rule has
// to hold from whichever side it is asked, and some pairs are therefore listed in both directions.
struct EqualityCase {
    const char* name;
    MaterialDescriptorPtr receiver;
    MaterialDescriptorPtr other;
    bool equal;
};

TEST(MaterialDescriptor, EqualityTable)
{
    // Plain engine materials; descriptors compare them by identity only.
    std::shared_ptr<LUMERIX::mview::Material> engineA = std::make_shared<LUMERIX::mview::DiffuseMaterial>();
    // Built just like the first one, so that only identity can tell them apart.
    std::shared_ptr<LUMERIX::mview::Material> engineB = std::make_shared<LUMERIX::mview::DiffuseMaterial>();
    // Materials of a scene have no path to compare. The names vary from case to case to show that
    // the engine material decides and the display name does not.
    auto scene = [](const std::wstring& name, const std::shared_ptr<LUMERIX::mview::Material>& material) {
        auto d = std::make_shared<SingleMaterialDescriptor>();
        d->setDisplayName(name);
        d->setOrigin(std::make_shared<SceneFileOrigin>());
        d->setMaterial(material);
        return d;
    };
    // No origin is set. Slots are compared by their engine material, so two slots with a null
    // material are equal.
    auto slot = [](const std::shared_ptr<LUMERIX::mview::Material>& material) {
        auto d = std::make_shared<MaterialSlotDescriptor>();
        d->setSlotMaterial(material);
        return d;
    };
    // Without an origin a material descriptor equals nothing, not even itself. Code that searches
    // a list with isEqual will not find such an entry.
    auto noOrigin = std::make_shared<SingleMaterialDescriptor>();
    auto multi = multiLayered(L"/m/layers.wvf", "Top");
    auto catalogA = std::make_shared<MaterialCatalogDescriptor>();
    catalogA->setOrigin(std::make_shared<WvfCatalogFileOrigin>(L"/m/cat.wvf"));
    auto catalogB = std::make_shared<MaterialCatalogDescriptor>();
    // Names the same file through an extra "." element. Paths are compared element by element as
    // written and are not normalised, so this counts as another catalog.
    catalogB->setOrigin(std::make_shared<WvfCatalogFileOrigin>(L"/m/./cat.wvf"));
    auto catalogC = std::make_shared<MaterialCatalogDescriptor>();
    catalogC->setOrigin(std::make_shared<WvfCatalogFileOrigin>(L"/m/cat.wvf"));
    const auto notChecked = [](const std::wstring& path) {
        auto d = std::make_shared<UnsupportedMaterialDescriptor>(path);
        // The flag is part of equality: the same path checked and not checked gives two different
        // entries. A clone has to carry the flag along, or it would no longer equal its source.
        d->setNotChecked(true);
        return d;
    };
    auto version = materialAt(L"/m/red.wvf", "Red");
    // The version is stored in the origin, yet it takes no part in equality. A file saved again
    // with a newer version thus still matches the entry listed before.
    std::static_pointer_cast<WvfFileOrigin>(version->origin())->setFileVersion(MaterialFileVersion(1, 5, 0));

    const std::vector<EqualityCase> cases = {
        {"same file and node", materialAt(L"/m/red.wvf", "Red"), materialAt(L"/m/red.wvf", "Red"), true},
        {"version plays no part", materialAt(L"/m/red.wvf", "Red"), version, true},
        {"no origin, itself", noOrigin, noOrigin, false},
        {"no origin on the other side", materialAt(L"/m/red.wvf", "Red"), noOrigin, false},
        {"null other", materialAt(L"/m/red.wvf", "Red"), nullptr, false},
        {"types 0 and 5", materialAt(L"/m/red.wvf", "Red"), partialMaterial(L"/m/red.wvf", "Red"), false},
        {"types 3 and 4", multi, multi->makeCombinedDescriptor(), false},
        {"node names differ in case", materialAt(L"/m/red.wvf", "Red"), materialAt(L"/m/red.wvf", "red"), false},
        {"file names differ in case", materialAt(L"/m/Red.wvf", "Red"), materialAt(L"/m/red.wvf", "Red"), false},
        {"other folder", materialAt(L"/m/red.wvf", "Red"), materialAt(L"/n/red.wvf", "Red"), false},
        {"scene, same engine material", scene(L"a", engineA), scene(L"b", engineA), true},
        {"scene, other engine material", scene(L"a", engineA), scene(L"a", engineB), false},
        {"scene against file", scene(L"a", engineA), materialAt(L"/m/red.wvf", "Red"), false},
        {"slots, same engine material", slot(engineA), slot(engineA), true},
        {"slots, other engine material", slot(engineA), slot(engineB), false},
        {"slot without origin, itself", slot(nullptr), slot(nullptr), true},
        {"slot against a material", slot(engineA), scene(L"a", engineA), false},
        {"catalogs, same path", catalogA, catalogC, true},
        {"catalogs, path with an extra element", catalogA, catalogB, false},
        {"catalog against material of the same file", catalogA, materialAt(L"/m/cat.wvf", ""), false},
        {"unreadable files, same path", std::make_shared<UnsupportedMaterialDescriptor>(L"/m/x.wvf"),
         std::make_shared<UnsupportedMaterialDescriptor>(L"/m/x.wvf"), true},
        {"not checked, and its copy", notChecked(L"/m/x.wvf"), notChecked(L"/m/x.wvf")->clone(), true},
        {"not checked against the same file unreadable", notChecked(L"/m/x.wvf"),
         std::make_shared<UnsupportedMaterialDescriptor>(L"/m/x.wvf"), false},
        {"unreadable against the same file not checked", std::make_shared<UnsupportedMaterialDescriptor>(L"/m/x.wvf"),
         notChecked(L"/m/x.wvf"), false},
        {"not checked, other file", notChecked(L"/m/x.wvf"), notChecked(L"/m/y.wvf"), false},
    };
    // Expectations that do not stop the loop, so one run reports each failing pair by its name.
    for (const auto& c : cases)
        EXPECT_EQ(c.receiver->isEqual(c.other), c.equal) << c.name;
}

// Upper and lower case matter in the file name and in the folder, both for isEqual and for
// isFromFile. The two have to agree, or an entry could match a file without matching its own twin.
TEST(MaterialDescriptor, PathsDifferingInCaseAreTwoMaterials)
{
    auto upper = materialAt(L"/lib/Red.wvf", "Red");
    auto lower = materialAt(L"/lib/red.wvf", "Red");
    EXPECT_FALSE(upper->isEqual(lower));
    EXPECT_FALSE(lower->isEqual(upper));
    EXPECT_TRUE(upper->isFromFile(L"/lib/Red.wvf"));
    EXPECT_FALSE(upper->isFromFile(L"/lib/red.wvf"));
    EXPECT_TRUE(lower->isFromFile(L"/lib/red.wvf"));
    EXPECT_FALSE(lower->isFromFile(L"/LIB/red.wvf"));
    // Either separator runs of one kind still split the same elements.
    EXPECT_TRUE(lower->isFromFile(L"/lib//red.wvf"));
}

TEST(MaterialDescriptor, WithoutOriginNothingMatches)
{
    SingleMaterialDescriptor d;
    // An empty path must not match a missing origin.
    EXPECT_FALSE(d.isFromFile(L""));
    // Type 0 is a real origin type, that of catalog files, so a missing origin must not pass for
    // it.
    EXPECT_FALSE(d.hasOriginType(0));
    auto scene = std::make_shared<SingleMaterialDescriptor>();
    scene->setOrigin(std::make_shared<SceneFileOrigin>());
    EXPECT_TRUE(scene->hasOriginType(7));
    // A scene origin has no file path either, and an empty path still does not match it.
    EXPECT_FALSE(scene->isFromFile(L""));
}

TEST(MaterialDescriptor, MultiLayeredAndOriginNodeTypesNeverMatch)
{
    // Both origins have the same path and node name, so that only their class can make them
    // differ. The comparison is made from both sides.
    WvfFileMaterialOrigin material(L"/m/a.wvf", "A");
    WvfMultiLayeredFileOrigin layered(L"/m/a.wvf", "A");
    EXPECT_FALSE(material.isEqual(&layered));
    EXPECT_FALSE(layered.isEqual(&material));
    EXPECT_TRUE(layered.isEqual(layered.clone()));
    // An empty pointer of the origin type gives false instead of being dereferenced.
    EXPECT_FALSE(material.isEqual(MaterialOriginPtr()));
}

// A clone shares the thumbnail and layer lists with its source but has its own origin and sync
// parameters. Changing a shared list in place therefore shows in both descriptors, while setting a
// new one affects a single descriptor.
TEST(MaterialDescriptor, CopiesShareListsAndCloneOrigins)
{
    auto multi = multiLayered(L"/m/layers.wvf", "Top");
    multi->setDisplayName(L"Top");
    multi->setThumbnail(thumbnailOfSize(4, 4));
    multi->setLayers(std::make_shared<MaterialDescriptorList>());
    multi->setSyncParameters(std::make_shared<MaterialSyncParameters>(MaterialSyncParameters{L"s", 42}));
    // False and not true, because a copy has to keep "not approved" apart from "never set".
    multi->setApproved(false);
    multi->setRepresentations({MaterialRepresentationInfo{5, MaterialFileVersion(1, 2, 3), L"layers"}});

    // clone returns the base type; the cast proves that the copy has kept its class.
    auto copy = std::dynamic_pointer_cast<MultiLayeredMaterialDescriptor>(multi->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->descriptorType(), 3);
    EXPECT_EQ(copy->displayName(), L"Top");
    EXPECT_EQ(copy->thumbnails(), multi->thumbnails());
    // Different objects with equal contents: the origin has been cloned, not shared.
    EXPECT_NE(copy->origin(), multi->origin());
    EXPECT_TRUE(copy->origin()->isEqual(multi->origin()));
    ASSERT_TRUE(copy->syncParameters());
    EXPECT_NE(copy->syncParameters(), multi->syncParameters());
    EXPECT_EQ(copy->syncParameters()->value, 42);
    ASSERT_TRUE(copy->approved().has_value());
    EXPECT_FALSE(*copy->approved());
    ASSERT_EQ(copy->representations().size(), 1u);
    EXPECT_EQ(copy->representations()[0].version.fullText, L"1.2.3");

    // Added through the source and seen through the copy, as both hold the same list.
    multi->layers()->push_back(partialMaterial(L"/m/layers.wvf", "Base"));
    EXPECT_EQ(copy->layers()->size(), 1u);
    EXPECT_TRUE(copy->isEqual(multi));

    // Replacing the thumbnail of one copy leaves the other's list alone.
    const auto shared = multi->thumbnails();
    // Must drop the copy's pointer to the list. Clearing the list itself would take the thumbnail
    // from the source as well.
    copy->setThumbnail(nullptr);
    EXPECT_EQ(copy->thumbnails(), nullptr);
    EXPECT_EQ(multi->thumbnails(), shared);
    EXPECT_EQ(shared->size(), 1u);
}

TEST(MaterialDescriptor, CombinedDescriptorGetsAFileMaterialOrigin)
{
    auto multi = multiLayered(L"/m/layers.wvf", "Top");
    multi->setDisplayName(L"Top");
    auto origin = std::static_pointer_cast<WvfFileOrigin>(multi->origin());
    // Set on the source so that the empty version expected below shows it was left behind and not
    // merely never there.
    origin->setFileVersion(MaterialFileVersion(1, 5, 0));
    auto combined = multi->makeCombinedDescriptor();
    EXPECT_EQ(combined->descriptorType(), 4);
    EXPECT_EQ(combined->displayName(), L"Top");
    // The origin changes from type 2 to type 1, keeping the path and the node name. The combined
    // material is thus addressed like a material in a file.
    ASSERT_TRUE(combined->hasOriginType(1));
    auto fileOrigin = std::dynamic_pointer_cast<WvfFileMaterialOrigin>(combined->origin());
    ASSERT_TRUE(fileOrigin);
    EXPECT_EQ(fileOrigin->path(), L"/m/layers.wvf");
    EXPECT_EQ(fileOrigin->nodeName(), "Top");
    // Version and modification time start empty and are not taken from the source.
    EXPECT_EQ(fileOrigin->fileVersion().major, 0);
    EXPECT_TRUE(fileOrigin->lastModified.is_not_a_date_time());
    EXPECT_FALSE(combined->isEqual(materialAt(L"/m/layers.wvf", "Top"))); // types 4 and 0
    auto twin = std::make_shared<LayeredCombinedMaterialDescriptor>();
    twin->setOrigin(std::make_shared<WvfFileMaterialOrigin>(L"/m/layers.wvf", "Top"));
    // Equal to a combined descriptor built by hand, so nothing from the source beyond path and
    // node name counts.
    EXPECT_TRUE(combined->isEqual(twin));
}

// The lowest score wins: the squared differences of width and height, plus 100 000 for a thumbnail
// that is too small. Asked for 100 by 100, 64 by 64 scores 2 · 36² + 100 000 = 102 592 and 256 by
// 256 scores 2 · 156² = 48 672. A larger image is thus preferred until it is far too large.
TEST(MaterialDescriptor, BestThumbnail)
{
    struct Case {
        std::vector<std::pair<int, int>> sizes;
        int expected; // index into sizes, -1 for none
    };
    const std::vector<Case> cases = {
        {{{64, 64}, {256, 256}}, 1},   // 48 672 against 2 592 + 100 000
        {{{64, 64}, {512, 512}}, 0},   // 102 592 against 339 488
        {{{256, 256}, {256, 256}}, 0}, // a tie keeps the first
        {{{100, 100}, {64, 64}}, 0},
        {{}, -1},
    };
    for (const auto& c : cases) {
        SingleMaterialDescriptor d;
        auto list = std::make_shared<ThumbnailList>();
        // The null entry sits at index 0 and moves each thumbnail up by one, hence the + 1 when
        // the expected one is looked up.
        list->push_back(nullptr); // skipped
        for (const auto& [w, h] : c.sizes)
            list->push_back(thumbnailOfSize(w, h));
        d.setThumbnails(list);
        const auto best = d.bestThumbnail(100, 100);
        // The case without sizes still has a list, holding just the null; it must give null as
        // well.
        if (c.expected < 0)
            EXPECT_EQ(best, nullptr);
        else
            EXPECT_EQ(best, (*list)[static_cast<std::size_t>(c.expected) + 1]) << c.sizes.size();
    }
    // Here there is no list at all, unlike the empty case above.
    SingleMaterialDescriptor none;
    EXPECT_EQ(none.bestThumbnail(100, 100), nullptr);
}

TEST(MaterialDescriptor, PreferredRepresentation)
{
    SingleMaterialDescriptor d;
    // With no representations there is nothing to prefer, and the result is a default entry of
    // type 0 with an empty version.
    EXPECT_EQ(d.preferredRepresentationInfo().type, 0);
    EXPECT_TRUE(d.preferredRepresentationInfo().version.text.empty());
    d.setRepresentations({{1, MaterialFileVersion(1, 0, 0), L"a"}, {2, MaterialFileVersion(2, 1, 0), L"b"}});
    // Pairs of the index asked for and the index stored. With two representations 0 and 1 are
    // valid, and -1, 2 and 7 fall back to 0.
    for (const auto& [value, stored] : std::vector<std::pair<int, int>>{{1, 1}, {-1, 0}, {2, 0}, {0, 0}, {7, 0}}) {
        // Starts from 1 each time, so that a stored 0 proves the fallback; an ignored call would
        // leave the 1 in place.
        d.setPreferredRepresentation(1);
        d.setPreferredRepresentation(value);
        EXPECT_EQ(d.preferredRepresentation(), stored) << value;
    }
    d.setPreferredRepresentation(1);
    // The preferred value is an index into the representations: 1 gives the second, described as
    // "b".
    EXPECT_EQ(d.preferredRepresentationInfo().description, L"b");
}

TEST(MaterialDescriptor, RepresentationKinds)
{
    // The last name is unknown to the mapping and gets 6, the kind for whatever is not recognised.
    const std::vector<std::pair<std::wstring, int>> cases = {
        {L"SVBRDF", 1}, {L"CarPaint", 2}, {L"CarPaint2", 3}, {L"FactorizedBTF", 4}, {L"Layered", 5},
        {L"SomeFutureModel", 6},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(representationKind(wvf::ERepresentationClass::fromString(name)), kind);
    // A default-constructed class counts as unrecognised too.
    EXPECT_EQ(representationKind(wvf::ERepresentationClass()), 6);
}

TEST(MaterialDescriptor, SortGroups)
{
    // The index is the descriptor type. Folders, type 7, come in group 1, followed by catalogs,
    // multi-layered and combined materials in groups 2 to 4; the remaining types share group 5.
    const int expected[] = {5, 5, 2, 3, 4, 5, 5, 1};
    for (int type = 0; type < 8; ++type)
        EXPECT_EQ(descriptorSortGroup(type), expected[type]) << type;
    // Numbers just outside the range on either side join the last group instead of reading past a
    // table.
    EXPECT_EQ(descriptorSortGroup(-1), 5);
    EXPECT_EQ(descriptorSortGroup(8), 5);
}

TEST(MaterialDescriptor, VersionTexts)
{
    const MaterialFileVersion v(1, 5, 0);
    // The short text leaves out the third number, while the full text keeps it even when it is
    // zero.
    EXPECT_EQ(v.text, L"1.5");
    EXPECT_EQ(v.fullText, L"1.5.0");
    // A default version has empty texts, not "0.0", so a missing version can be told from a real
    // one.
    const MaterialFileVersion none;
    EXPECT_TRUE(none.text.empty());
    EXPECT_TRUE(none.fullText.empty());
    EXPECT_EQ(MaterialFileVersion(10, 23, 456).fullText, L"10.23.456");
}

TEST(MaterialDescriptor, UnsupportedFileIsNamedAfterItsStem)
{
    UnsupportedMaterialDescriptor d(L"/data/old.sample.wvf");
    // Only the last extension is removed, so the dot within the name stays.
    EXPECT_EQ(d.displayName(), L"old.sample");
    // The constructor has set the origin from the path; no setOrigin call is needed.
    EXPECT_TRUE(d.hasOriginType(3));
    EXPECT_TRUE(d.isFromFile(L"/data/old.sample.wvf"));
}

} // namespace
