/*
 * Exercises the node tree of a file: creating, finding, moving, linking, retyping and removing
 * child nodes, and walking between parents and children. Most tests build a small tree in a
 * temporary file and compare the returned node objects with the groups really stored, often after
 * closing and reopening the file. Where loading could matter, the same steps run in lazy and eager
 * mode and must give the same answers. Refused operations return nullptr, and several tests count
 * the logged warnings as well. Linked nodes are shared by their parents through a reference count,
 * which several tests follow.
 */
#include <Wvf/WvfBaseNode.h>

#include "WvfTestSupport.h"

#include <LUMERIX/utils/core/Error.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

using namespace wvftest;
using base::logging::CaptureSink;
using wvf::WvfBaseNode;
using wvf::WvfFile;

namespace {

const std::string kRegular = "com.orvex.Regular";

// Owns a temporary file that can be closed and opened again under the same path. Node pointers
// belong to the file object that handed them out, so a test has to fetch its nodes again after a
// reopen.
struct NodeFixture {
    lxtest::TempDir dir;
    std::string path = dir.file("tree.wvf");
    std::unique_ptr<WvfFile> file;

    // The first open is writable, and it creates the file because the directory is new.
    explicit NodeFixture(bool lazy = false) { reopen(false, lazy); }
    void reopen(bool readOnly, bool lazy)
    {
        // The old file is closed first. Without this line the new object would be constructed
        // while the old one still held the same path open, since the assignment destroys the old
        // object last.
        file.reset();
        file = std::make_unique<WvfFile>(wide(path), false, readOnly, lazy);
        EXPECT_TRUE(file->isOpen());
    }
    WvfBaseNode* root() { return file->root(); }
};

// The empty type key selects children of every type, so the result is the full list of child
// groups.
std::vector<std::string> names(const WvfBaseNode* node, bool byCreationOrder = true)
{
    return node->childNamesOfType("", byCreationOrder);
}

TEST(WvfBaseNode, CreatesChildrenInCreationOrderAndReadsThemBack)
{
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        NodeFixture f;
        // The parent is an ordinary group made by the library, because creation order is checked
        // on its links and the root does not keep that order.
        WvfBaseNode* p = f.root()->createChild("p", kRegular, false);
        ASSERT_NE(p, nullptr);
        for (const char* name : {"b", "a", "c"})
            ASSERT_NE(p->createChild(name, kRegular, false), nullptr);
        f.reopen(false, lazy);
        // The reopened file has new node objects, so the old pointer is replaced before anything
        // is compared.
        p = f.root()->getChild("p");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->childCount(), 3);
        // The children were made as b, a, c. The flag selects that order when true and the
        // alphabetical one when false, and the indexed calls below follow the same flag.
        EXPECT_EQ(names(p, true), (std::vector<std::string>{"b", "a", "c"}));
        EXPECT_EQ(names(p, false), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(p->childNameAt(0, true), "b");
        EXPECT_EQ(p->childNameAt(0, false), "a");
        // Valid indices are 0 to 2; the first one past the end gives an empty name.
        EXPECT_EQ(p->childNameAt(3, false), "");
        WvfBaseNode* a = p->getChild("a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(p->getChild("a"), a);   // the same object every time
        EXPECT_EQ(a->parent(), p);
        // Repeated lookups return the cached object without adding a reference: one parent link,
        // one count.
        EXPECT_EQ(a->refCount(), 1);
        EXPECT_EQ(p->firstChild(true)->name(), "b");
        EXPECT_EQ(p->firstChild(false)->name(), "a");
        EXPECT_EQ(p->childAt(2, true)->name(), "c");
        EXPECT_TRUE(p->hasChild("c"));
        EXPECT_FALSE(p->hasChild("d"));
        EXPECT_EQ(p->getChild("d"), nullptr);
        // The root is made by HDF5 itself and keeps its links by name only.
        EXPECT_EQ(names(f.root(), true), (std::vector<std::string>{"p"}));
    }
}

TEST(WvfBaseNode, ChildNamesCountGroupsOnly)
{
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        NodeFixture f;
        const float one[1] = {1};
        const std::uint64_t dims[1] = {1};
        // Datasets and groups are created in turn, so an index that also counted datasets would
        // give a wrong name below.
        ASSERT_TRUE(f.root()->writeFloatArray("d0", one, 1, dims));
        ASSERT_TRUE(f.root()->createChild("g0", kRegular, false));
        ASSERT_TRUE(f.root()->writeFloatArray("d1", one, 1, dims));
        ASSERT_TRUE(f.root()->createChild("g1", "com.orvex.Material", false));
        f.reopen(true, lazy);
        EXPECT_EQ(f.root()->childCount(), 2);
        // Index 1 is the second group, although the root holds four links.
        EXPECT_EQ(f.root()->childNameAt(1, true), "g1");
        EXPECT_EQ(f.root()->childNamesOfType("com.orvex.Material", true), (std::vector<std::string>{"g1"}));
        EXPECT_EQ(f.root()->datasetNames(true), (std::vector<std::string>{"d0", "d1"}));
    }
}

TEST(WvfBaseNode, NamesWithSeparatorsAreSanitisedBeforeTheExistenceTest)
{
    NodeFixture f;
    WvfBaseNode* first = f.root()->createChild("a/b", kRegular, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "a_b");
    // Both separators become an underscore, so this name also ends up as "a_b" and collides with
    // the first child. Testing for existence before the replacement would miss that.
    EXPECT_EQ(f.root()->createChild("a\\b", kRegular, false), nullptr);   // exists, no replace
    WvfBaseNode* replaced = f.root()->createChild("a/b", "com.orvex.Material", true);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->name(), "a_b");
    EXPECT_EQ(replaced->typeKey(), "com.orvex.Material");
    wvf::WvfString stored;
    // Reads the attribute from the group, to show that the new type reached the file and not just
    // the node object.
    ASSERT_TRUE(replaced->readOwnStringAttribute("wvf.type", stored));
    EXPECT_EQ(stored.text, "com.orvex.Material");
    EXPECT_FALSE(stored.isUtf8);
    // The replacement took the place of the old child and left no second group behind.
    EXPECT_EQ(f.root()->childCount(), 1);
}

TEST(WvfBaseNode, UnknownAndLegacyKeysCreateNothing)
{
    NodeFixture f;
    // An unusable key must be refused before a group is created, or an untyped group "x" would
    // stay in the file.
    for (const char* key : {"com.orvex.ResourceLookup", "com.orvex.NoSuchThing", ""}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(f.root()->createChild("x", key, false), nullptr);
        EXPECT_FALSE(f.root()->hasChildGroup("x"));
    }
    // A failed creation with replace leaves the old child alone.
    ASSERT_TRUE(f.root()->createChild("x", kRegular, false));
    // The key has to be checked before the old child is removed, because the removal could not be
    // taken back.
    EXPECT_EQ(f.root()->createChild("x", "com.orvex.NoSuchThing", true), nullptr);
    EXPECT_NE(f.root()->getChild("x"), nullptr);
}

TEST(WvfBaseNode, RemovingFromAnEnumerationRenumbers)
{
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        NodeFixture f;
        WvfBaseNode* list = f.root()->createChild("list", "com.orvex.Enumeration<com.orvex.Regular>", false);
        ASSERT_NE(list, nullptr);
        // Twelve members take the names into two digits, where text order (0, 1, 10, 11, 2)
        // differs from numeric order. Renumbering in text order would give the wrong result.
        for (int i = 0; i < 12; ++i) {
            WvfBaseNode* child = list->createChild(wvf::intToText(i), kRegular, false);
            ASSERT_NE(child, nullptr);
            // The attribute records the first index, so a member can still be recognised after its
            // name has changed.
            ASSERT_TRUE(child->writeIntAttribute("original", i));
        }
        f.reopen(false, lazy);
        list = f.root()->getChild("list");
        ASSERT_TRUE(list && list->isEnumeration());
        // Removing member 3 closes the gap: 4 to 11 move down to 3 to 10, and 0 to 2 keep their
        // names.
        ASSERT_TRUE(wvf::removeNode(list->getChild("3")));
        EXPECT_EQ(list->childCount(), 11);
        // Returns the first index of the member now called i, or -1 when the member or its
        // attribute is missing.
        auto originalAt = [&](int i) {
            int v = -1;
            WvfBaseNode* child = list->getChild(wvf::intToText(i));
            return child && child->readIntAttribute("original", v) ? v : -1;
        };
        EXPECT_EQ(originalAt(3), 4);
        EXPECT_EQ(originalAt(10), 11);
        EXPECT_EQ(originalAt(2), 2);
        EXPECT_EQ(list->getChild("11"), nullptr);
        // The last name has to disappear from the file as well as from the node objects.
        EXPECT_FALSE(list->hasChildGroup("11"));
    }
}

TEST(WvfBaseNode, MovingIntoAnEnumeration)
{
    NodeFixture f;
    WvfBaseNode* list = f.root()->createChild("list", "com.orvex.Enumeration<com.orvex.Regular>", false);
    // Members 0, 1 and 2 exist, so 3 is the one name that can be added next.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(list->createChild(wvf::intToText(i), kRegular, false));
    ASSERT_TRUE(f.root()->createChild("loose", kRegular, false));
    ASSERT_TRUE(f.root()->createChild("other", kRegular, false));
    {
        CaptureSink sink;
        // A number beyond the int range is as invalid as any other.
        for (const char* bad : {"5", "01", "x", "99999999999"}) {
            SCOPED_TRACE(bad);
            // "5" would leave a gap, "01" is not how an index is written, and "x" is no number.
            // Each refusal leaves "loose" with its old parent, which the successful move below
            // relies on.
            EXPECT_EQ(f.root()->moveChild("loose", list, bad, false), nullptr);
        }
        EXPECT_EQ(countRecords(sink, Severity::warning, "Invalid target name for copying into enumeration"), 4u);
    }
    // An empty name asks the enumeration to choose, and it takes the next free index.
    WvfBaseNode* moved = f.root()->moveChild("loose", list, "", false);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->name(), "3");
    EXPECT_EQ(moved->parent(), list);
    EXPECT_EQ(f.root()->getChild("loose"), nullptr);
    EXPECT_TRUE(list->hasChildGroup("3"));
    // An explicit name is accepted when it equals the next index, which is 4 now that "loose" has
    // become 3.
    EXPECT_EQ(f.root()->moveChild("other", list, "4", false)->name(), "4");
    CaptureSink sink;
    EXPECT_EQ(f.root()->moveChild("nothing", list, "", false), nullptr);
    EXPECT_EQ(countRecords(sink, Severity::warning, "No child with name 'nothing' found! Nothing moved."), 1u);
}

TEST(WvfBaseNode, MovingOntoItself)
{
    NodeFixture f;
    WvfBaseNode* a = f.root()->createChild("a", kRegular, false);
    // Moving a child to its own place under its own name with replace set must return it
    // unchanged. Removing the existing target first would destroy the very node being moved.
    EXPECT_EQ(f.root()->moveChild("a", f.root(), "a", true), a);
    // Without replace the same move is refused, because the name is taken, if only by the node
    // itself.
    EXPECT_EQ(f.root()->moveChild("a", f.root(), "", false), nullptr);
    WvfBaseNode* renamed = f.root()->moveChild("a", f.root(), "b", false);
    // A rename within one parent keeps the node object, so pointers to it stay usable.
    ASSERT_EQ(renamed, a);
    EXPECT_EQ(a->name(), "b");
    EXPECT_FALSE(f.root()->hasChildGroup("a"));
    EXPECT_TRUE(f.root()->hasChildGroup("b"));
}

TEST(WvfBaseNode, PathsAreWalkedComponentByComponent)
{
    NodeFixture f;
    WvfBaseNode* a = f.root()->createChild("a", kRegular, false);
    // Two nodes are called "b", one below "a" and one below the root, so that "a/../b" and "a/b"
    // must give different results.
    WvfBaseNode* ab = a->createChild("b", kRegular, false);
    WvfBaseNode* b = f.root()->createChild("b", kRegular, false);
    struct Case {
        const char* path;
        WvfBaseNode* expected;
    } cases[] = {
        {"", f.root()}, {"a", a}, {"/a/b", ab}, {"a//b", ab}, {"a\\b", ab}, {"a/../b", b}, {"./b", b},
        {"a/", a},      {"a/..", nullptr},   // ".." as the last component is a child name
        {"..", nullptr}, {"///", nullptr},  {"a/x/b", nullptr},
    };
    // Empty components and "." are skipped, and both separators work. ".." steps up only when
    // another component follows. The empty path is the start node itself, while a path made of
    // separators alone finds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(f.root()->getNodeByPath(c.path), c.expected);
    }
}

TEST(WvfBaseNode, LinkedNodesAreSharedAndCyclesAreRefused)
{
    NodeFixture f;
    WvfBaseNode* a = f.root()->createChild("a", kRegular, false);
    WvfBaseNode* b = f.root()->createChild("b", kRegular, false);
    WvfBaseNode* inner = a->createChild("inner", kRegular, false);
    ASSERT_EQ(b->linkChild(inner, false), inner);
    // The two parents share one object, one reference for each link.
    EXPECT_EQ(inner->refCount(), 2);
    // The parent reported is the one that linked the node last, although "a" still holds it too.
    EXPECT_EQ(inner->parent(), b);
    EXPECT_EQ(b->getChild("inner"), inner);

    CaptureSink sink;
    // A group linked or moved below itself would make every walk endless.
    EXPECT_EQ(inner->linkChild(a, false), nullptr);
    EXPECT_EQ(inner->linkChild(inner, false), nullptr);
    EXPECT_EQ(f.root()->moveChild("a", inner, "", false), nullptr);
    EXPECT_EQ(f.root()->moveChild("a", a, "x", false), nullptr);
    // Through another path to the same group: still refused.
    EXPECT_EQ(b->getChild("inner")->linkChild(f.root(), false), nullptr);
    // The three refused links are "a" below its own child, "inner" below itself, and the root
    // below "inner".
    EXPECT_EQ(countRecords(sink, Severity::warning, "Nothing linked"), 3u);
    EXPECT_EQ(countRecords(sink, Severity::warning, "Nothing moved"), 2u);

    // Removing one link keeps the node for the other parent.
    ASSERT_TRUE(b->removeChild("inner"));
    // The count goes from 2 to 1, so the object survives and "a" still finds it.
    EXPECT_EQ(inner->refCount(), 1);
    EXPECT_EQ(a->getChild("inner"), inner);
    EXPECT_FALSE(b->hasChildGroup("inner"));
}

TEST(WvfBaseNode, RemoveAllChildren)
{
    NodeFixture f;
    for (const char* name : {"a", "b", "c"})
        ASSERT_TRUE(f.root()->createChild(name, kRegular, false));
    EXPECT_TRUE(f.root()->removeAllChildren());
    EXPECT_EQ(f.root()->childCount(), 0);
    // A fresh lazy open reads the links from the file, which shows that the removal was stored and
    // not just applied in memory.
    f.reopen(true, true);
    EXPECT_EQ(f.root()->childCount(), 0);
}

TEST(WvfBaseNode, ChangeTypeReplacesTheNode)
{
    NodeFixture f;
    WvfBaseNode* parent = f.root()->createChild("p", kRegular, false);
    WvfBaseNode* child = parent->createChild("c", kRegular, false);
    ASSERT_TRUE(child->writeAsciiString("Old", "data"));
    // The result is a new node under the same name and parent. Data is not carried over, so "Old"
    // is gone afterwards.
    WvfBaseNode* changed = child->changeType("com.orvex.Material");   // `child` is gone now
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->name(), "c");
    EXPECT_EQ(changed->parent(), parent);
    EXPECT_EQ(changed->typeKey(), "com.orvex.Material");
    EXPECT_FALSE(changed->hasDataset("Old"));
    EXPECT_EQ(parent->getChild("c"), changed);
    EXPECT_EQ(f.root()->changeType(kRegular), nullptr);   // the root has no parent

    // A node linked twice lives on for its other parent.
    WvfBaseNode* other = f.root()->createChild("o", kRegular, false);
    WvfBaseNode* shared = parent->createChild("s", kRegular, false);
    // The node now has two parents and a count of 2, so replacing it under one of them must not
    // destroy it.
    ASSERT_TRUE(other->linkChild(shared, false));
    WvfBaseNode* changedShared = shared->changeType("com.orvex.Material");
    ASSERT_NE(changedShared, nullptr);
    // One link was given up, 2 to 1. The old pointer may still be used here because the remaining
    // link keeps the object alive.
    EXPECT_EQ(shared->refCount(), 1);
}

TEST(WvfBaseNode, ReleaseBelowZeroThrows)
{
    NodeFixture f;
    // This node was never linked, so its count is still zero and a single release already goes
    // below it.
    std::unique_ptr<WvfBaseNode> loose(new wvf::WvfRegularNode());
    try {
        loose->release();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("): Bad ref count!"), std::string::npos) << e.what();
        // A search from the end limited to position 0 is a test for a prefix. Together with the
        // check above it fixes the start and end of the message but leaves the part in the
        // brackets open.
        EXPECT_EQ(std::string(e.what()).rfind("EXCEPTION(", 0), 0u) << e.what();
    }
}

TEST(WvfBaseNode, EnclosingNodes)
{
    NodeFixture f;
    // Builds a chain from the material through its representation and operator down to two plain
    // nodes, so each kind of enclosing node lies at a different distance from "y".
    auto* material = f.file->materials(true)->createMaterialChild("M", false);
    auto* rep = material->representations(true)->createChild("0", "com.orvex.Svbrdf", false);
    auto* op = rep->createChild("op", "com.orvex.ChunkLookupOperator", false);
    auto* deep = op->createChild("x", kRegular, false)->createChild("y", kRegular, false);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->enclosingMaterial(), material);
    EXPECT_EQ(deep->enclosingRepresentation(), rep);
    EXPECT_EQ(deep->enclosingChunkLookupOperator(), op);
    // The search for an enclosing node starts at the parent, so a material does not find itself.
    // The ancestor test further down does count the node itself.
    EXPECT_EQ(material->enclosingMaterial(), nullptr);
    EXPECT_TRUE(material->isAncestorOf(deep));
    EXPECT_TRUE(deep->isAncestorOf(deep));
    EXPECT_FALSE(deep->isAncestorOf(material));
    EXPECT_TRUE(WvfBaseNode::isWithin(rep, deep));
    EXPECT_FALSE(WvfBaseNode::isWithin(rep, nullptr));
    // Steps are counted upward from the node: 0 is "y", 1 is "x" and 2 is the operator.
    EXPECT_EQ(deep->ancestorAt(2), op);
    EXPECT_EQ(deep->ancestorAt(0), deep);
    // The find call looks without creating. The call on the next line, with true, makes the group,
    // and after that the find call returns it.
    EXPECT_EQ(deep->findMaterialResources(), nullptr);
    auto* resources = deep->materialResources(true);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->name(), "com.orvex.Resources");
    EXPECT_EQ(deep->findMaterialResources(), resources);
    // Without an enclosing material there is nowhere to put the resources, even when creation is
    // asked for.
    EXPECT_EQ(f.root()->materialResources(true), nullptr);
    EXPECT_EQ(material->representationAt(0), nullptr);   // a material holds no "0"
    EXPECT_EQ(material->findRepresentations()->member(0), rep);
}

// Counts every node reachable through the children (depth-first, with the
// file's own listing), to show that a walk ends.
int countNodes(WvfBaseNode* node, int depth = 0)
{
    // No tree in these tests is nearly this deep, so passing 64 levels means a loop. The huge
    // value makes the comparison fail clearly instead of letting the recursion exhaust the stack.
    if (depth > 64)
        return 1000000;
    // The node counts itself, so a group without children gives 1.
    int count = 1;
    for (const auto& name : node->childNamesOfType("", false))
        if (WvfBaseNode* child = node->getChild(name))
            count += countNodes(child, depth + 1);
    return count;
}

TEST(WvfBaseNode, LoopingLinksNeverMakeAWalkEndless)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("loops.wvf");
    // The file is made by h5py because the library refuses to create such links itself. The
    // version attributes are written so that it is accepted as a file of this format.
    const auto r = runPython(dir, "import h5py, numpy as np\n"
                                  "f = h5py.File('" + path + "', 'w')\n"
                                  "for k in ('major', 'minor', 'revision'):\n"
                                  "    f.attrs['wvf.version.' + k] = np.int32(1 if k == 'major' else 0)\n"
                                  "a = f.create_group('a')\n"
                                  "b = a.create_group('b')\n"
                                  "b['up'] = a\n"                              // hard link to an ancestor
                                  "b['root'] = h5py.SoftLink('/')\n"           // soft link to the root
                                  "f['c'] = h5py.SoftLink('/d')\n"             // a chain of soft links
                                  "f['d'] = h5py.SoftLink('/c')\n"
                                  "f['e'] = h5py.SoftLink('/nowhere')\n"       // dangling
                                  "f.close()\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        // The sink is in place before the file is opened, so warnings logged while an eager open
        // walks the tree are captured too.
        CaptureSink sink;
        WvfFile file(wide(path), false, true, lazy);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(countNodes(file.root()), 3);   // root, a, b
        // The hard link back to "a" is dropped, so the path ends there instead of going round.
        EXPECT_EQ(file.findNode("a/b/up"), nullptr);
        EXPECT_EQ(file.findNode("a/b")->childCount(), 0);
        // Just "a" is left at the root: the two soft links that point at each other and the
        // dangling one do not count as children.
        EXPECT_EQ(file.root()->childCount(), 1);
        EXPECT_GE(countRecords(sink, Severity::warning, "leads back to an enclosing group"), 1u);
    }
}

TEST(WvfBaseNode, TypedChildren)
{
    NodeFixture f;
    // The class given as template argument determines the type key, so the caller does not have to
    // pass a matching string.
    auto* material = f.root()->createTypedChild<wvf::WvfMaterialNode>("m", false);
    ASSERT_NE(material, nullptr);
    auto* edit = material->createTypedChild<wvf::WvfLumerixEditNode>("lumerix.edit", false);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->typeKey(), "com.orvex.LumerixEdit");
    // The name is taken, and without replace even a child of the right class is not returned as if
    // it were new.
    EXPECT_EQ(material->createTypedChild<wvf::WvfLumerixEditNode>("lumerix.edit", false), nullptr);
    // getOrCreateChildAs replaces a child of the wrong class.
    ASSERT_TRUE(material->createChild("com.orvex.Resources", kRegular, false));
    // Without permission to replace, a child of another class gives nullptr rather than a wrongly
    // typed pointer.
    EXPECT_EQ(material->getOrCreateChildAs<wvf::WvfResourceCollectionNode>("com.orvex.Resources", false), nullptr);
    auto* resources = material->getOrCreateChildAs<wvf::WvfResourceCollectionNode>("com.orvex.Resources", true);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->typeKey(), "com.orvex.ResourceCollection");
}

} // namespace
