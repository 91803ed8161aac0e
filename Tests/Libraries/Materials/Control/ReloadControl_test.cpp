// The reload control on sample files that changed: what a changed file
// reloads as, by the kind of entry it was listed as; a run over three
// materials whose second file is gone; statuses; sync parameters carried
// over.

#include <Libraries/Control/Base/ControlThread.h>
#include <Libraries/Materials/Control/ReloadControl.h>

#include "ControlTestSupport.h"

#include <boost/filesystem/operations.hpp>

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Control::ReloadControl;
using Libraries::Materials::Control::ReloadController;
using Libraries::Materials::Control::ReloadStatusPtr;
using controltest::numberedNames;
using controltest::writeNamed;
using filestest::wide;

class ReloadRun : public filestest::HandlerTest {
protected:
    std::string file(const std::string& name) const { return m_dir.file(name); }
};

// Calls reread directly, without a control or its thread. The kind of the old entry and the new
// contents of the file decide the result together: a catalog becomes whatever the file now holds,
// while a single material is looked up again by its node name.
TEST_F(ReloadRun, AChangedFileReloadsAsWhatItNowHolds)
{
    struct Case {
        const char* what;
        bool layeredBefore;   // the file held a multi-layered material, else two materials
        // A function of the path, because the table is built before the files exist and the entry
        // must be made between the first writing and the change.
        std::function<MaterialDescriptorPtr(const std::string&)> listed; // the entry before
        std::function<void(const std::string&)> rewrite;                 // the change
        // Lets a single material reload as the catalog its file has become. Without it, Red in a
        // file of three stays Red.
        bool convert;
        int type;              // the new descriptor's; -1 null
        // Left empty where the name is not compared.
        std::wstring name;     // its display name
        int materialCount;     // of a catalog
    };
    const auto twoMaterials = [](const std::string& p) { writeNamed(p, {"Red", "Green"}); };
    const auto threeMaterials = [](const std::string& p) { writeNamed(p, {"Red", "Green", "Blue"}); };
    // Holds neither Red nor Green. A catalog therefore shrinks to the single material "Only",
    // while an entry for Red finds nothing and gives null.
    const auto oneMaterial = [](const std::string& p) { writeNamed(p, {"Only"}); };
    const auto layered = [](const std::string& p) { filestest::write(p, filestest::layeredFile()); };
    const auto catalog = [](const std::string& p) { return controltest::catalogOf(p); };
    const auto red = [](const std::string& p) { return controltest::materialOf(p, "Red"); };
    const auto stack = [](const std::string& p) { return controltest::multiLayeredOf(p); };

    const Case cases[] = {
        {"catalog now holding one material", false, catalog, oneMaterial, false, 0, L"Only", 0},
        {"catalog now holding three", false, catalog, threeMaterials, false, 2, L"", 3},
        {"catalog now a multi-layered file", false, catalog, layered, false, 3, L"Stack", 0},
        {"single now in a file of three", false, red, threeMaterials, false, 0, L"Red", 0},
        {"single now in a file of three, converted", false, red, threeMaterials, true, 2, L"", 3},
        {"single whose material is gone", false, red, oneMaterial, false, -1, L"", 0},
        {"multi-layered still layered", true, stack, layered, false, 3, L"Stack", 0},
        {"multi-layered now a plain catalog", true, stack, threeMaterials, false, 2, L"", 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own file, f0.wvf, f1.wvf and so on, so no case sees what another
        // wrote.
        const std::string path = file("f" + std::to_string(n++) + ".wvf");
        if (c.layeredBefore)
            layered(path);
        else
            twoMaterials(path);
        // Has to be made before the rewrite, as it describes the old contents.
        const MaterialDescriptorPtr old = c.listed(path);
        ASSERT_TRUE(old);
        c.rewrite(path);
        const MaterialDescriptorPtr fresh = ReloadController::reread(*old, c.convert);
        // An expected null ends the case here, before the checks that dereference the result.
        if (c.type < 0) {
            EXPECT_FALSE(fresh);
            continue;
        }
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->descriptorType(), c.type);
        // Whatever the new kind, the descriptor still has to point to the same file.
        EXPECT_TRUE(fresh->isFromFile(wide(path)));
        if (!c.name.empty()) {
            EXPECT_EQ(fresh->displayName(), c.name);
        }
        if (c.type == 2) {
            EXPECT_EQ(static_cast<const MaterialCatalogDescriptor&>(*fresh).materialCount(), c.materialCount);
        }
    }
}

TEST_F(ReloadRun, FoldersReloadAndOtherKindsGiveNothing)
{
    const std::string sub = file("Sub");
    boost::filesystem::create_directory(sub);
    // Gives the folder one material file, so that there is something to make thumbnails from.
    writeNamed(sub + "/a.wvf", {"Red"});
    const MaterialDescriptorPtr folder = Libraries::Materials::Files::WvfMaterialHandler::createFolderDescriptor(wide(sub));
    const MaterialDescriptorPtr fresh = ReloadController::reread(*folder, false);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->descriptorType(), 7);
    EXPECT_EQ(fresh->displayName(), L"Sub");
    // The list has to exist before it can be asked whether it is empty.
    ASSERT_TRUE(fresh->thumbnails());
    EXPECT_FALSE(fresh->thumbnails()->empty());

    // An unsupported file, and a single material without file origin.
    EXPECT_FALSE(ReloadController::reread(UnsupportedMaterialDescriptor(wide(file("x.txt"))), false));
    // Without an origin there is no path to read from, so the result is null.
    EXPECT_FALSE(ReloadController::reread(SingleMaterialDescriptor(), false));
}

TEST_F(ReloadRun, ARunSendsTheNewDescriptorsBesideTheOldOnesWithANullForAFileThatIsGone)
{
    MaterialDescriptorList listed;
    // One file per material: "a" gives a.wvf holding "Material a". Removing one file thus affects
    // one entry.
    for (const char* name : {"a", "b", "c"}) {
        const std::string path = writeNamed(file(std::string(name) + ".wvf"), {std::string("Material ") + name});
        listed.push_back(controltest::materialOf(path, std::string("Material ") + name));
    }
    // Set on the first entry alone; the third shows that a reload does not invent parameters.
    listed[0]->setSyncParameters(std::make_shared<MaterialSyncParameters>(MaterialSyncParameters{L"sync", 42}));
    // Removed after its descriptor was made, so the run meets a valid entry whose file is missing.
    boost::filesystem::remove(file("b.wvf"));

    controltest::Waiter waiter;
    MaterialDescriptorList toReload;
    MaterialDescriptorList reloaded;
    std::vector<controltest::StatusRecord> statuses;
    // Declared after the waiter and the lists, and so destroyed before them, because its callbacks
    // hold references to them.
    ReloadControl control;
    // Both signals are connected before reload is called, or the first statuses could be missed.
    control.materialsReloaded().connect(
        [&](ReloadControl::Requester requester, const MaterialDescriptorListPtr& from, const MaterialDescriptorListPtr& to) {
            EXPECT_EQ(requester, nullptr);
            ASSERT_EQ(from->size(), to->size());
            waiter.record([&] {
                // Appended, since a run may deliver its results in several batches. As both lists
                // of a batch have the same length, the joined lists still match by position.
                toReload.insert(toReload.end(), from->begin(), from->end());
                reloaded.insert(reloaded.end(), to->begin(), to->end());
            });
        });
    control.statusChanged().connect([&](const ReloadStatusPtr& s) {
        waiter.record([&] { statuses.push_back({s->state, s->path, s->index, s->count}); });
    });
    control.reload(nullptr, std::make_shared<MaterialDescriptorList>(listed), false);
    // The finishing status follows the last batch, so the lists are complete once it has been
    // recorded.
    ASSERT_TRUE(waiter.waitFor([&] { return !statuses.empty() && statuses.back().state == 2; }));

    // Held while the recorded lists are read, since the callbacks fill them through the waiter. It
    // is released before the control is destroyed.
    std::lock_guard<std::mutex> lock(waiter.mutex());
    // Position by position: the descriptors asked for, and their new ones.
    ASSERT_EQ(toReload.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(toReload[i], listed[i]);
    ASSERT_EQ(reloaded.size(), 3u);
    ASSERT_TRUE(reloaded[0]);
    // The missing file leaves a null in its place. Were it left out, "Material c" would move to
    // index 1 and be paired with b.
    EXPECT_FALSE(reloaded[1]);
    ASSERT_TRUE(reloaded[2]);
    // A new object that still counts as the same material: the pointers differ, isEqual holds.
    EXPECT_NE(reloaded[0], listed[0]);
    EXPECT_TRUE(reloaded[0]->isEqual(listed[0]));
    EXPECT_EQ(reloaded[2]->displayName(), L"Material c");
    // The sync parameters are the new descriptor's own copy.
    ASSERT_TRUE(reloaded[0]->syncParameters());
    EXPECT_NE(reloaded[0]->syncParameters(), listed[0]->syncParameters());
    EXPECT_EQ(reloaded[0]->syncParameters()->text, L"sync");
    EXPECT_EQ(reloaded[0]->syncParameters()->value, 42);
    EXPECT_FALSE(reloaded[2]->syncParameters());

    // Started, one status per material with its file, finished.
    ASSERT_EQ(statuses.size(), 5u);
    EXPECT_EQ(statuses.front().state, 0);
    for (int i = 0; i < 3; ++i) {
        // Skips the starting status, so material i is found at i + 1.
        const auto& s = statuses[static_cast<std::size_t>(i) + 1];
        EXPECT_EQ(s.state, 1);
        EXPECT_EQ(s.index, i);
        EXPECT_EQ(s.count, 3);
        // For i = 1 this is b.wvf: the missing file gets its progress status like the others.
        EXPECT_EQ(s.path, wide(file(std::string(1, static_cast<char>('a' + i)) + ".wvf")));
    }
    EXPECT_EQ(statuses.back().state, 2);
}

// Two runs of two materials each, with an interval of zero, give four batches of one. With a
// longer interval several materials could share a batch and the count would no longer be fixed.
TEST_F(ReloadRun, BatchesFollowTheIntervalAndReloadsQueueBehindEachOther)
{
    const std::string path = writeNamed(file("cat.wvf"), numberedNames(4));
    MaterialDescriptorList listed;
    for (const std::string& name : numberedNames(4))
        listed.push_back(controltest::materialOf(path, name));

    controltest::Waiter waiter;
    std::vector<std::pair<MaterialDescriptorListPtr, MaterialDescriptorListPtr>> batches;
    int finished = 0;
    ReloadControl control;
    // Set before the first reload, so that it holds for both runs.
    control.setBatchInterval(std::chrono::milliseconds(0));
    control.materialsReloaded().connect(
        [&](ReloadControl::Requester, const MaterialDescriptorListPtr& from, const MaterialDescriptorListPtr& to) {
            waiter.record([&] { batches.emplace_back(from, to); });
        });
    control.statusChanged().connect([&](const ReloadStatusPtr& s) {
        waiter.record([&] { finished += s->state == 2 ? 1 : 0; });
    });
    // Two reloads: the second waits for the first, none is dropped.
    control.reload(nullptr, std::make_shared<MaterialDescriptorList>(listed.begin(), listed.begin() + 2), false);
    control.reload(nullptr, std::make_shared<MaterialDescriptorList>(listed.begin() + 2, listed.end()), false);
    // Waits for two finishing statuses, since the first one tells only that the first run is over.
    ASSERT_TRUE(waiter.waitFor([&] { return finished == 2; }));

    std::lock_guard<std::mutex> lock(waiter.mutex());
    ASSERT_EQ(batches.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(batches[i].first->size(), 1u);
        // Batch i carries entry i across both runs, so the second run has not overtaken the first.
        EXPECT_EQ(batches[i].first->front(), listed[i]);
        ASSERT_TRUE(batches[i].second->front());
        EXPECT_EQ(batches[i].second->front()->displayName(), listed[i]->displayName());
    }
}

} // namespace
