// The model searches over a file whose groups each link the next group twice:
// 2^20 paths lead to the deepest group of the chain, so a search that entered
// a group once per path would not end in any reasonable time, and one that
// made a node per path would leave about a million of them.

#include <LUMERIX/decode/ModelSearch.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kDepth = 20;
// Every group of the fixture with the root: the root, /chain, the chain's
// groups, its lookup operator, /first, /first/shared and /second.
constexpr std::size_t kNodes = 1 + 1 + kDepth + 1 + 3;

// The distinct nodes reached from the root through every link; gives up past
// `bound` nodes.
std::size_t nodesThroughEveryLink(wvf::WvfBaseNode* root, std::size_t bound)
{
    std::set<wvf::WvfBaseNode*> seen{root};
    std::vector<wvf::WvfBaseNode*> pending{root};
    while (!pending.empty() && seen.size() <= bound) {
        wvf::WvfBaseNode* node = pending.back();
        pending.pop_back();
        for (const std::string& name : node->childNamesOfType(std::string(), false))
            if (wvf::WvfBaseNode* child = node->getChild(name); child && seen.insert(child).second)
                pending.push_back(child);
    }
    return seen.size();
}

TEST(ModelSearch, ADoublyLinkedChainIsSearchedOnceInBothOpenModes)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    lxtest::TempDir dir;
    const std::string path = dir.file("chain.wvf");
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " '" + lxtest::sourceDir() +
                                      "/Tests/Source/SDK/Wvf/core/linked_chain_fixture.py' '" + path + "' " +
                                      std::to_string(kDepth));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::string deepest = "/chain";
    for (int i = 0; i < kDepth; ++i)
        deepest += "/a";

    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        wvf::WvfFile file(std::wstring(path.begin(), path.end()), false, true, lazy);
        ASSERT_TRUE(file.isOpen());
        wvf::WvfBaseNode* chain = file.findNode("chain");
        ASSERT_NE(chain, nullptr);

        wvf::WvfSpecularModelNode* specular = LUMERIX::decode::findSpecularModel(chain);
        ASSERT_NE(specular, nullptr);
        EXPECT_EQ(specular->path(), deepest);
        // None below: every group is searched, each once.
        EXPECT_EQ(LUMERIX::decode::findDiffuseModel(chain), nullptr);
        EXPECT_EQ(LUMERIX::decode::findDiffuseModel(file.root()), nullptr);
        EXPECT_EQ(LUMERIX::decode::findSpecularModel(nullptr), nullptr);

        EXPECT_EQ(nodesThroughEveryLink(file.root(), 4 * kNodes), kNodes);
    }
}

} // namespace
