/*
 * Builds small material files and checks what a material answers about its representations,
 * layered sources and users, editing data and presets. The shared helpers append children and
 * write datasets through the node API; the accessors are then asked on the same open file, after a
 * reopen, or on a file written by a Python script. The accessors with a bool argument look up when
 * given false and may create when given true, and several checks rely on that difference. Node
 * pointers are borrowed from the open file, so they must be fetched again after a reopen.
 */
#include <Wvf/WvfMaterialNodes.h>

#include "WvfMaterialFixture.h"

#include <gtest/gtest.h>

using namespace wvftest;
using namespace wvf;

namespace {

// A material whose representations have the given stored versions (unset:
// none stored, so the effective version is the class's minimum, 1.0.0 here).
struct Versions {
    // Owns the temporary directory and the open file that m points into, so m is usable only while
    // this object lives and its file is not reopened.
    MaterialFile f;
    WvfMaterialNode* m = nullptr;

    // Appends one representation per entry, so an entry's position in the list is also its
    // representation index. The expected indexes in the tests below depend on this.
    explicit Versions(const std::vector<WvfVersion>& versions)
    {
        m = f.material("M");
        for (const WvfVersion& v : versions)
            addRepresentation<WvfSparseRepresentationNode>(m)->setVersion(v, false, false);
    }
};

// Two questions are kept apart: which representation is best by version alone, and which one is
// chosen once the stored preference is considered. A usable preference wins, and an unusable one
// falls back to the best.
TEST(WvfMaterialAccessors, ThePreferredRepresentation)
{
    struct Case {
        const char* name;
        std::vector<WvfVersion> versions;
        // A list and not a single number, so that a dataset with two values can be written as
        // well; that shape is expected to be ignored like a bad index.
        std::vector<std::int32_t> preferred;   // empty: no "IndexOfPreferredRepresentation"
        // Expected index from versions alone. The stored preference must not move it: in the row
        // "stored preference" it stays 1 while the chosen index is 0.
        int best;
        int chosen;                            // -1: none
    };
    // The rows fix the readable range: 1.0.0 is accepted, 1.5.7 still is because the revision does
    // not count against a representation, while 1.6.0, 2.0.0 and 0.0.9 are refused. With 1.2.0,
    // 1.4.1 and 1.4.1 the highest version stands at 1 and 2, and the lower index wins. With 1.6.0
    // and 1.0.0 and a preference of 0, the preferred one is unreadable, so 1 is chosen.
    const Case cases[] = {
        {"highest version, first of equals", {{1, 2, 0}, {1, 4, 1}, {1, 4, 1}}, {}, 1, 1},
        {"stored preference", {{1, 2, 0}, {1, 4, 1}, {1, 4, 1}}, {0}, 1, 0},
        {"too new and too old are never chosen", {{1, 6, 0}, {0, 0, 9}, {1, 1, 0}}, {}, 2, 2},
        {"a revision above the current one is read", {{1, 5, 7}, {1, 5, 0}}, {}, 0, 0},
        {"preferring one too new", {{1, 6, 0}, {1, 0, 0}}, {0}, 1, 1},
        {"preferring beyond the last", {{1, 0, 0}, {1, 1, 0}}, {5}, 1, 1},
        {"preferring a negative index", {{1, 1, 0}, {1, 0, 0}}, {-1}, 0, 0},
        {"preference of two values", {{1, 1, 0}, {1, 0, 0}}, {1, 1}, 0, 0},
        {"nothing readable", {{2, 0, 0}, {0, 0, 1}}, {0}, -1, -1},
        {"effective version from the class", {kUnset, {1, 0, 0}}, {}, 0, 0},
        {"no representations", {}, {}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file for each row, so no dataset or representation carries over from the
        // previous one.
        Versions t(c.versions);
        // An empty list must leave the dataset absent; writing it would store a dataset of length
        // zero, which is a different case.
        if (!c.preferred.empty()) {
            ASSERT_TRUE(writeInts(t.m, "IndexOfPreferredRepresentation", c.preferred));
        }
        EXPECT_EQ(t.m->bestRepresentationIndex(), c.best);
        WvfRepresentationNode* chosen = t.m->preferredRepresentation();
        if (c.chosen < 0) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            EXPECT_EQ(chosen, t.m->representation(c.chosen));
            // The equality above would also hold if both sides were null, and the next check
            // dereferences the pointer.
            ASSERT_NE(chosen, nullptr);
            EXPECT_TRUE(chosen->effectiveVersion().isSupported());
        }
    }
}

// Here no version is written at all, so readability follows from what the representation classes
// themselves require.
TEST(WvfMaterialAccessors, RepresentationsOfUnreadableVersionsAreNeverPreferred)
{
    MaterialFile f;
    WvfMaterialNode* m = f.material("M");
    // A subsurface scattering model needs a format beyond this reader's.
    addRepresentation<WvfSubSurfaceScatteringModelNode>(m);
    // The only representation is unreadable, so the answer is none; index 0 is not used as a last
    // resort.
    EXPECT_EQ(m->bestRepresentationIndex(), -1);
    EXPECT_EQ(m->preferredRepresentation(), nullptr);
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(m);
    addOperand<WvfLambertDiffuseModelNode>(svbrdf);
    addOperand<WvfGGXSpecularModelNode>(svbrdf);
    // The preference names index 0, the unreadable model, so the choice has to move on to the
    // SVBRDF at index 1.
    ASSERT_TRUE(writeInts(m, "IndexOfPreferredRepresentation", {0}));
    EXPECT_EQ(m->preferredRepresentation(), svbrdf);
}

// Fixes the answer of each accessor for an empty material, which callers meet before anything has
// been added.
TEST(WvfMaterialAccessors, AMaterialWithoutRepresentations)
{
    MaterialFile f;
    WvfMaterialNode* m = f.material("M");
    EXPECT_EQ(m->representationCount(), 0);
    EXPECT_EQ(m->representation(0), nullptr);
    EXPECT_EQ(m->preferredRepresentation(), nullptr);
    // True for the empty set: no representation contradicts it. A caller that needs a layered
    // representation to exist must check the count too.
    EXPECT_TRUE(m->hasOnlyLayeredRepresentations());
    EXPECT_FALSE(m->hasRepresentationUsedByLayered());
    EXPECT_EQ(m->lowestRepresentationVersion(), kUnset);
    // Starts with an entry in the list to show that the call clears its output before filling it.
    std::vector<WvfMaterialNode*> sources{m};
    m->layeredSourceMaterials(sources);
    EXPECT_TRUE(sources.empty());
    EXPECT_EQ(m->metaData(), nullptr);
    EXPECT_EQ(m->processingInfos(), nullptr);
    EXPECT_EQ(m->findResources(), nullptr);
    EXPECT_EQ(m->lumerixTools(false), nullptr);
    EXPECT_EQ(m->lumerixEdit(false), nullptr);
    EXPECT_TRUE(m->childNamesOfType("", true).empty());   // asking created nothing
}

TEST(WvfMaterialAccessors, LowestRepresentationVersion)
{
    // The temporary Versions keeps its file open until the whole expression has been evaluated, so
    // m is valid during the call.
    EXPECT_EQ(Versions({{1, 5, 0}, {1, 3, 2}}).m->lowestRepresentationVersion(), WvfVersion(1, 3, 2));
    // Stored versions are compared, not effective ones: the entry without a version gives kUnset,
    // although its effective version would be 1.0.0.
    EXPECT_EQ(Versions({{1, 5, 0}, kUnset}).m->lowestRepresentationVersion(), kUnset);
}

// Two materials: "Base" with an SVBRDF and a GGX model, "Top" whose Layered
// representation looks up Base's SVBRDF twice and one of its own.
struct Layers {
    MaterialFile f;
    WvfMaterialNode* base = nullptr;
    WvfMaterialNode* top = nullptr;
    // Has no representations and is looked up by nobody, so it shows whether a search across the
    // materials leaves traces in one it merely passes.
    WvfMaterialNode* lonely = nullptr;
    WvfSvbrdfNode* baseSvbrdf = nullptr;
    WvfSvbrdfNode* topSvbrdf = nullptr;
    WvfLayeredNode* layered = nullptr;

    // Top gets its SVBRDF at index 0 and the Layered at index 1, so it both uses and supplies a
    // layered source. Base is looked up twice to test that duplicates are merged.
    Layers()
    {
        base = f.material("Base");
        top = f.material("Top");
        lonely = f.material("Lonely");
        baseSvbrdf = addRepresentation<WvfSvbrdfNode>(base);
        topSvbrdf = addRepresentation<WvfSvbrdfNode>(top);
        layered = addRepresentation<WvfLayeredNode>(top);
        addLookup(layered, baseSvbrdf);
        addOperand<WvfSvbrdfNode>(layered);   // no lookup: not a source
        addLookup(layered, baseSvbrdf);
        addLookup(layered, topSvbrdf);
    }
};

TEST(WvfMaterialAccessors, LayeredSourcesAndUsers)
{
    Layers l;
    std::vector<WvfMaterialNode*> sources;
    l.top->layeredSourceMaterials(sources);
    // Three lookups lead to two materials: Base is listed once, and Top is listed as a source of
    // itself.
    EXPECT_EQ(sources, (std::vector<WvfMaterialNode*>{l.base, l.top}));
    // Base has no layered representation. The list still holds two entries from the call before,
    // so an empty result also shows that it was cleared.
    l.base->layeredSourceMaterials(sources);
    EXPECT_TRUE(sources.empty());

    std::vector<WvfLayeredNode*> users;
    l.baseSvbrdf->layeredUsers(users);
    EXPECT_EQ(users, std::vector<WvfLayeredNode*>{l.layered});   // once, though looked up twice
    l.layered->layeredUsers(users);
    EXPECT_TRUE(users.empty());
    EXPECT_TRUE(l.base->hasRepresentationUsedByLayered());
    // Top counts as used because its own Layered looks up its own SVBRDF; the user need not be in
    // another material.
    EXPECT_TRUE(l.top->hasRepresentationUsedByLayered());
    EXPECT_FALSE(l.lonely->hasRepresentationUsedByLayered());

    // Top fails because an SVBRDF stands beside its Layered, Base because it has nothing layered
    // at all.
    EXPECT_FALSE(l.top->hasOnlyLayeredRepresentations());
    EXPECT_FALSE(l.base->hasOnlyLayeredRepresentations());
    auto* onlyLayered = l.f.material("OnlyLayered");
    addRepresentation<WvfLayeredNode>(onlyLayered);
    EXPECT_TRUE(onlyLayered->hasOnlyLayeredRepresentations());
    // A representation whose class reads as none counts as not layered.
    ASSERT_TRUE(addRepresentation<WvfLayeredNode>(onlyLayered)->writeWString("RepresentationClass", L""));
    EXPECT_FALSE(onlyLayered->hasOnlyLayeredRepresentations());

    // Outside a materials collection there are no users.
    WvfBaseNode* loose = l.f.root()->createChild("loose", WvfMaterialNode::staticTypeKey(), true);
    // The material hangs directly under the root, not in the materials collection, so its
    // representation has no sibling materials in which a user could be found.
    auto* looseMaterial = dynamic_cast<WvfMaterialNode*>(loose);
    ASSERT_NE(looseMaterial, nullptr);
    auto* looseSvbrdf = addRepresentation<WvfSvbrdfNode>(looseMaterial);
    looseSvbrdf->layeredUsers(users);
    EXPECT_TRUE(users.empty());
}

// Asking whether a representation is used changes nothing in the file: a
// material without representations keeps having none, and a read-only file
// logs no refused write.
TEST(WvfMaterialAccessors, LayeredQuestionsOnlyRead)
{
    {
        Layers l;
        std::vector<WvfLayeredNode*> users;
        l.baseSvbrdf->layeredUsers(users);
        EXPECT_TRUE(l.base->hasRepresentationUsedByLayered());
        // The search for users has passed Lonely by now. Asking it for representations with
        // creation allowed would have left this group behind.
        EXPECT_FALSE(l.lonely->hasChildGroup("com.orvex.Representations"));
        EXPECT_EQ(l.lonely->childCount(), 0);
        // Closes the writable file, so the node pointers held in l must not be used from here on;
        // the materials are looked up again by name.
        l.f.reopen(true, true);
        // Installed after the reopen, so that only records logged by the questions below are
        // counted.
        base::logging::CaptureSink sink;
        auto* base = l.f.file->findMaterials()->member("Base");
        auto* top = l.f.file->findMaterials()->member("Top");
        EXPECT_TRUE(base->hasRepresentationUsedByLayered());
        EXPECT_TRUE(top->hasRepresentationUsedByLayered());
        base->representation(0)->layeredUsers(users);
        EXPECT_EQ(users.size(), 1u);
        std::vector<WvfMaterialNode*> sources;
        top->layeredSourceMaterials(sources);
        EXPECT_EQ(sources.size(), 2u);
        EXPECT_EQ(sink.count(), 0u);
    }
    if (lxtest::haveOracleProgram("h5dump")) {
        Layers l;
        l.base->hasRepresentationUsedByLayered();
        // The file has to be closed before another program reads it, so that everything written is
        // on disk. The path stays valid because the temporary directory lives as long as l.
        l.f.file.reset();
        const std::string out = h5dump("-n " + l.f.path);
        // The trailing slash matters: the group Lonely itself may be listed, but a path that
        // continues after it would mean that a child was created.
        EXPECT_EQ(out.find("/com.orvex.Materials/Lonely/"), std::string::npos) << out;
    }
}

TEST(WvfMaterialAccessors, EditingDataAndPresets)
{
    MaterialFile f;
    WvfMaterialNode* m = f.material("M");
    // The data node is placed inside the material's resources, so the parent accessors below have
    // to climb from Color through the resources to M.
    auto* resources = m->resources(true);
    auto* color = add<WvfDataNode>(resources, "Color");
    EXPECT_EQ(color->parentMaterial(), m);
    EXPECT_EQ(color->parentMaterialResources(false), resources);
    EXPECT_EQ(color->findParentMaterialResources(), resources);
    EXPECT_EQ(color->materialPresets(false), nullptr);
    EXPECT_EQ(f.root()->materialPresets(true), nullptr);   // no material above the root

    // One call on a node deep in the resources creates the tool collection, the edit node and the
    // presets under the material. The lookups with false that follow prove that all three levels
    // now exist.
    WvfPresetCollectionNode* presets = color->materialPresets(true);
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets->path(), "/com.orvex.Materials/M/com.orvex.Lumerix/lumerix.edit/Presets");
    EXPECT_EQ(presets->typeKey(), "com.orvex.Collection<com.orvex.Preset>");
    WvfLumerixToolCollectionNode* tools = m->lumerixTools(false);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->typeKey(), "com.orvex.Collection<com.orvex.LumerixTool>");
    WvfLumerixEditNode* edit = m->lumerixEdit(false);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->typeKey(), "com.orvex.LumerixEdit");
    EXPECT_EQ(edit->presets(false), presets);
    EXPECT_EQ(color->materialPresets(false), presets);

    // A child of another class under the name is replaced when creation is asked.
    tools->createChild("lumerix.edit", WvfRegularNode::staticTypeKey(), true);
    // A plain lookup reports nothing and does not hand out a node of the wrong class. The replaced
    // edit node and its presets are gone, so the pointers edit and presets are not used again.
    EXPECT_EQ(m->lumerixEdit(false), nullptr);
    ASSERT_NE(m->lumerixEdit(true), nullptr);
    // The edit node created in place of the foreign child starts empty; the presets of the earlier
    // one do not come back.
    EXPECT_EQ(m->lumerixEdit(true)->presets(false), nullptr);

    auto* meta = m->createChild("com.orvex.MetaData", WvfCollectionNode<WvfMetaDataNode>::staticTypeKey(), true);
    EXPECT_EQ(m->metaData(), meta);
}

TEST(WvfMaterialAccessors, NothingIsCreatedInAReadOnlyFile)
{
    MaterialFile f;
    // Creates the resources while writing is still possible, because findResources below must
    // return a node for the call on it.
    f.material("M")->resources(true);
    f.reopen(true, true);
    WvfMaterialNode* m = f.file->findMaterials()->member("M");
    ASSERT_NE(m, nullptr);
    base::logging::CaptureSink sink;
    EXPECT_EQ(m->lumerixEdit(true), nullptr);
    EXPECT_EQ(m->findResources()->materialPresets(true), nullptr);
    EXPECT_EQ(m->representations(true), nullptr);
    // One warning for each of the three refused creations above, so none of them fails silently or
    // reports twice.
    EXPECT_EQ(countRecords(sink, Severity::warning, "File is read-only. No data written or removed."), 3u);
}

// A file written by another program (h5py) reads the same way: keys, versions,
// the preferred index, references between materials and an older lookup key.
TEST(WvfMaterialAccessors, AFileWrittenByH5py)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("h5py.wvf");
    // The raw string is interrupted to insert the path. Paint prefers index 0, which needs 1.6.0,
    // has 1.4.1 at index 1 and a Layered without a version at index 2, whose lookup carries the
    // older key and points to Base.
    const auto result = runPython(dir, R"(
import h5py, numpy
def typed(group, key):
    group.attrs['wvf.type'] = key
    return group
def rep(parent, name, key, version=None):
    g = typed(parent.create_group(name), key)
    if version is not None:
        g.create_dataset('Version', data=numpy.array(version, dtype='<i4'))
    return g
with h5py.File(')" + path + R"(', 'w') as h:
    for k, v in (('major', 1), ('minor', 5), ('revision', 0)):
        h.attrs['wvf.version.' + k] = numpy.int32(v)
    materials = typed(h.create_group('com.orvex.Materials'), 'com.orvex.Collection<com.orvex.Material>')
    base = typed(materials.create_group('Base'), 'com.orvex.Material')
    reps = typed(base.create_group('com.orvex.Representations'), 'com.orvex.Enumeration<com.orvex.Representation>')
    svbrdf = rep(reps, '0', 'com.orvex.Svbrdf', [1, 2, 0])
    models = typed(svbrdf.create_group('com.orvex.Operands'), 'com.orvex.Enumeration<com.orvex.Representation>')
    rep(models, '0', 'com.orvex.LambertDiffuseModel')
    ggx = rep(models, '1', 'com.orvex.GGXSpecularModel')
    ggx.create_dataset('Fresnel', data=numpy.array([1], dtype='u1'))
    paint = typed(materials.create_group('Paint'), 'com.orvex.Material')
    paint.create_dataset('IndexOfPreferredRepresentation', data=numpy.array([0], dtype='<i4'))
    reps = typed(paint.create_group('com.orvex.Representations'), 'com.orvex.Enumeration<com.orvex.Representation>')
    rep(reps, '0', 'com.orvex.Svbrdf', [1, 6, 0])
    rep(reps, '1', 'com.orvex.Svbrdf', [1, 4, 1])
    layered = rep(reps, '2', 'com.orvex.Layered')
    operands = typed(layered.create_group('com.orvex.Operands'), 'com.orvex.Enumeration<com.orvex.Representation>')
    lookup = typed(operands.create_group('0'), 'com.orvex.RepresentationLookup')
    d = lookup.create_dataset('LookupDestination', data='$(MATERIALS)/Base/com.orvex.Representations/0')
    d.attrs['wvf.datatype'] = 'link'
)");
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // Both loading modes must give the same answers from the same file, so it is opened anew for
    // each.
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        WvfFile file(wide(path), false, true, lazy);
        ASSERT_TRUE(file.isOpen());
        WvfMaterialNode* paint = file.findMaterials()->member("Paint");
        WvfMaterialNode* base = file.findMaterials()->member("Base");
        ASSERT_NE(paint, nullptr);
        ASSERT_NE(base, nullptr);
        // Counts the unreadable representation at index 0 as well; versions affect the choice, not
        // the count or the indexes.
        EXPECT_EQ(paint->representationCount(), 3);
        // Index 0 is preferred but needs 1.6.0: the best readable one is shown.
        EXPECT_EQ(paint->bestRepresentationIndex(), 1);
        EXPECT_EQ(paint->preferredRepresentation(), paint->representation(1));
        auto* layered = dynamic_cast<WvfLayeredNode*>(paint->representation(2));
        ASSERT_NE(layered, nullptr);
        auto* lookup = dynamic_cast<WvfRepresentationLookupNode*>(layered->operands()->member(0));
        ASSERT_NE(lookup, nullptr);
        // The stored text starts with $(MATERIALS), which has to resolve to the materials
        // collection for the link to reach Base's first representation.
        EXPECT_EQ(lookup->resolve(), base->representation(0));
        // What the looked-up SVBRDF's models need (a Fresnel term: 1.1.0).
        EXPECT_EQ(layered->minimumFormatVersion(), WvfVersion(1, 1, 0));
        // The Layered has no stored version, so its effective version equals the minimum derived
        // from its contents.
        EXPECT_EQ(layered->effectiveVersion(), WvfVersion(1, 1, 0));
        EXPECT_EQ(base->representation(0)->description(), L"SVBRDF [GGX]");
        // The Layered without a stored version decides the result, even though its neighbours
        // store 1.6.0 and 1.4.1.
        EXPECT_EQ(paint->lowestRepresentationVersion(), kUnset);
        std::vector<WvfMaterialNode*> sources;
        paint->layeredSourceMaterials(sources);
        EXPECT_EQ(sources, std::vector<WvfMaterialNode*>{base});
        EXPECT_TRUE(base->hasRepresentationUsedByLayered());
        EXPECT_FALSE(paint->hasRepresentationUsedByLayered());
    }
}

} // namespace
