#include <Wvf/WvfTreeWalk.h>

#include "WvfTestSupport.h"

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace wvftest;
using wvf::WvfBaseNode;
using wvf::WvfFile;

namespace {

constexpr int kDepth = 20;
// Below the root: /chain, its kDepth linked groups and their "lookup", then
// /first, /first/shared and /second.
constexpr std::size_t kGroupsBelowRoot = 1 + kDepth + 1 + 3;

// The doubly linked chain of linked_chain_fixture.py: 2^20 paths from /chain
// to its deepest group over 25 groups, so a walk that enters a group once
// per path would make about a million nodes.
class LinkedChain : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (pythonWithH5py().empty())
            return;
        s_dir = std::make_unique<lxtest::TempDir>();
        s_path = s_dir->file("chain.wvf");
        const auto r = lxtest::runCommand(pythonWithH5py() + " '" + lxtest::sourceDir() +
                                          "/Tests/Source/SDK/Wvf/core/linked_chain_fixture.py' '" + s_path + "' " +
                                          std::to_string(kDepth));
        s_written = r.exitCode == 0;
        s_output = r.output;
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    void SetUp() override
    {
        WVF_REQUIRE_H5PY();
        ASSERT_TRUE(s_written) << s_output;
    }

    static std::unique_ptr<WvfFile> open(bool lazy)
    {
        auto file = std::make_unique<WvfFile>(wide(s_path), false, true, lazy);
        EXPECT_TRUE(file->isOpen());
        return file;
    }

    // The path of the deepest group of the chain under the names met first.
    static std::string deepestPath()
    {
        std::string path = "/chain";
        for (int i = 0; i < kDepth; ++i)
            path += "/a";
        return path;
    }

    static std::unique_ptr<lxtest::TempDir> s_dir;
    static std::string s_path;
    static bool s_written;
    static std::string s_output;
};

std::unique_ptr<lxtest::TempDir> LinkedChain::s_dir;
std::string LinkedChain::s_path;
bool LinkedChain::s_written = false;
std::string LinkedChain::s_output;

// The distinct node objects reached from the root through every link of the
// file (every name childNamesOfType lists, asked of getChild), not only the
// first link to each group; the search gives up past `bound` nodes, so a tree
// that makes a node per path fails here instead of running for minutes.
std::set<WvfBaseNode*> nodesThroughEveryLink(WvfBaseNode* root, std::size_t bound)
{
    std::set<WvfBaseNode*> seen{root};
    std::vector<WvfBaseNode*> pending{root};
    while (!pending.empty() && seen.size() <= bound) {
        WvfBaseNode* node = pending.back();
        pending.pop_back();
        for (const std::string& name : node->childNamesOfType(std::string(), true))
            if (WvfBaseNode* child = node->getChild(name); child && seen.insert(child).second)
                pending.push_back(child);
    }
    return seen;
}

// What a tree is made of, node by node in the walk's order: the path under
// the first parent, the class, the number of children indexes that list the
// node, and the parent's path.
using NodeShape = std::tuple<std::string, std::string, int, std::string>;

std::vector<NodeShape> shapeOf(WvfBaseNode* root)
{
    std::vector<WvfBaseNode*> nodes;
    wvf::forEachBelow(root, true, [&](WvfBaseNode* node) {
        nodes.push_back(node);
        return true;
    });
    // Taken after the walk: a lazy walk enters a shared node under its second
    // parent only when it gets there.
    std::vector<NodeShape> shape;
    for (WvfBaseNode* node : nodes)
        shape.emplace_back(node->path(), node->typeKey(), node->refCount(),
                           node->parent() ? node->parent()->path() : std::string("(none)"));
    return shape;
}

TEST_F(LinkedChain, BothModesMakeOneNodePerGroup)
{
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        auto file = open(lazy);
        const std::set<WvfBaseNode*> nodes = nodesThroughEveryLink(file->root(), 4 * kGroupsBelowRoot);
        EXPECT_EQ(nodes.size(), kGroupsBelowRoot + 1);
    }
}

TEST_F(LinkedChain, BothModesBuildTheSameTree)
{
    auto eager = open(false);
    auto lazy = open(true);
    const std::vector<NodeShape> expected = shapeOf(eager->root());
    ASSERT_EQ(expected.size(), kGroupsBelowRoot);
    EXPECT_EQ(shapeOf(lazy->root()), expected);
    // Walked again, the lazy tree is still the same: nothing was made twice.
    EXPECT_EQ(shapeOf(lazy->root()), expected);
    EXPECT_EQ(std::get<0>(expected[kDepth]), deepestPath());
    EXPECT_EQ(std::get<1>(expected[kDepth]), wvf::WvfGGXSpecularModelNode::staticTypeKey());
}

TEST_F(LinkedChain, AGroupLinkedTwiceIsOneNodeUnderTheNameMetFirst)
{
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        auto file = open(lazy);
        WvfBaseNode* chain = file->findNode("chain");
        ASSERT_NE(chain, nullptr);
        WvfBaseNode* a = chain->getChild("a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->name(), "a");
        EXPECT_EQ(a->parent(), chain);
        EXPECT_EQ(a->refCount(), 1);   // one children index lists it, under "a"
        // The second link leads to the same node: eagerly it is not in the
        // index under that name, lazily the link gives the group's node.
        EXPECT_EQ(chain->getChild("b"), lazy ? a : nullptr);
        EXPECT_EQ(file->findNode("chain/b/b"), lazy ? file->findNode("chain/a/a") : nullptr);
        EXPECT_EQ(a->refCount(), 1);
    }
}

TEST_F(LinkedChain, AGroupOfTwoParentsIsEnteredUnderTheSecondByItsFirstName)
{
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        base::logging::CaptureSink sink;
        auto file = open(lazy);
        WvfBaseNode* first = file->findNode("first");
        WvfBaseNode* second = file->findNode("second");
        ASSERT_TRUE(first && second);
        WvfBaseNode* shared = first->getChild("shared");
        ASSERT_NE(dynamic_cast<wvf::WvfMaterialNode*>(shared), nullptr);
        // Lazily the second parent meets the group through its own link.
        EXPECT_EQ(second->getChild("alias"), lazy ? shared : nullptr);
        EXPECT_EQ(second->getChild("shared"), shared);
        EXPECT_EQ(shared->parent(), first);
        EXPECT_EQ(shared->refCount(), 2);
        EXPECT_EQ(shared->path(), "/first/shared");
        EXPECT_GE(countRecords(sink, Severity::warning, "Multiple-linked node found."), 1u);
    }
}

TEST_F(LinkedChain, TheWalkVisitsEachGroupOnceInEitherOrder)
{
    for (bool lazy : {false, true}) {
        for (bool byCreationOrder : {false, true}) {
            SCOPED_TRACE(std::string(lazy ? "lazy" : "eager") + (byCreationOrder ? ", creation order" : ", by name"));
            auto file = open(lazy);
            std::vector<WvfBaseNode*> visited;
            wvf::forEachBelow(file->root(), byCreationOrder, [&](WvfBaseNode* node) {
                visited.push_back(node);
                return visited.size() <= 4 * kGroupsBelowRoot;
            });
            EXPECT_EQ(visited.size(), kGroupsBelowRoot);
            EXPECT_EQ(std::set<WvfBaseNode*>(visited.begin(), visited.end()).size(), visited.size());
            EXPECT_EQ(std::find(visited.begin(), visited.end(), file->root()), visited.end());
        }
    }
}

TEST_F(LinkedChain, TheWalkGoesDepthFirstAndStopsWhenAsked)
{
    auto file = open(true);
    WvfBaseNode* chain = file->findNode("chain");
    ASSERT_NE(chain, nullptr);
    std::vector<std::string> paths;
    wvf::forEachBelow(chain, false, [&](WvfBaseNode* node) {
        paths.push_back(node->path());
        return true;
    });
    // Each group below the one before it, then the lookup operator.
    ASSERT_EQ(paths.size(), static_cast<std::size_t>(kDepth + 1));
    EXPECT_EQ(paths[kDepth - 1], deepestPath());
    EXPECT_EQ(paths[kDepth], deepestPath() + "/lookup");

    int calls = 0;
    wvf::forEachBelow(chain, false, [&](WvfBaseNode*) { return ++calls < 3; });
    EXPECT_EQ(calls, 3);
    wvf::forEachBelow(nullptr, false, [&](WvfBaseNode*) { return ++calls > 0; });
    EXPECT_EQ(calls, 3);
}

TEST_F(LinkedChain, EverySearchEndsAndMakesNoNodeTwice)
{
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        auto file = open(lazy);
        auto* chain = dynamic_cast<wvf::WvfSvbrdfNode*>(file->findNode("chain"));
        ASSERT_NE(chain, nullptr);

        auto* specular = wvf::findFirstBelow<wvf::WvfSpecularModelNode>(chain, false);
        ASSERT_NE(specular, nullptr);
        EXPECT_EQ(specular->path(), deepestPath());
        EXPECT_EQ(wvf::findFirstBelow<wvf::WvfGGXSpecularModelNode>(chain, true), specular);
        // Nothing of the class: every group is searched, each once.
        EXPECT_EQ(wvf::findFirstBelow<wvf::WvfDiffuseModelNode>(chain, false), nullptr);
        EXPECT_EQ(wvf::findFirstBelow<wvf::WvfSpecularModelNode>(nullptr, false), nullptr);

        std::vector<wvf::WvfResourceLookupOperatorNode*> lookups;
        chain->lookupOperators(lookups, false);
        ASSERT_EQ(lookups.size(), 1u);
        EXPECT_EQ(lookups[0]->path(), deepestPath() + "/lookup");
        std::vector<wvf::WvfResourceNode*> used;
        chain->usedResources(used);
        EXPECT_TRUE(used.empty());   // no material holds the chain, so no resource is named

        EXPECT_EQ(nodesThroughEveryLink(file->root(), 4 * kGroupsBelowRoot).size(), kGroupsBelowRoot + 1);
    }
}

// Two groups that link each other: the eager load follows one link and not
// the other (it leads back up the path), and a lazy tree, whichever way it
// meets the two groups, must not enter each node below the other either: a
// loop of nodes would make walks endless and the nodes hold each other forever
// (the sanitizer build's leak checker sees that).
TEST(WvfTreeWalk, CrossLinkedGroupsNeverFormALoopOfNodes)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("cross.wvf");
    const auto r = writeWithH5py(dir, path,
                                 "x = f.create_group('x')\n"
                                 "y = f.create_group('y')\n"
                                 "x['toY'] = y\n"
                                 "y['toX'] = x\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    {
        // Both top groups first, then the links between them.
        WvfFile file(wide(path), false, true, true);
        ASSERT_TRUE(file.isOpen());
        WvfBaseNode* x = file.findNode("x");
        WvfBaseNode* y = file.findNode("y");
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x->getChild("toY"), y);
        EXPECT_EQ(y->getChild("toX"), nullptr);
        EXPECT_EQ(y->refCount(), 2);
        EXPECT_EQ(x->refCount(), 1);
    }
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        WvfFile file(wide(path), false, true, lazy);
        ASSERT_TRUE(file.isOpen());
        std::size_t visits = 0;
        wvf::forEachBelow(file.root(), true, [&](WvfBaseNode*) { return ++visits < 100; });
        EXPECT_EQ(visits, 2u);
        EXPECT_EQ(nodesThroughEveryLink(file.root(), 100).size(), 3u);
    }
}

} // namespace
