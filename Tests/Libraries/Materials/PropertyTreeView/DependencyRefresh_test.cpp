// Loading values gives every entry the definition that reading every value
// and then applying each item's dependencies in the group's order, following
// every path of targets (the cascade an edit still follows), gives: on
// generated sets of up to seven Boolean properties with random dependencies,
// cycles, overrides that disagree and values true, false or missing.

#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeAdapter.h>

#include "PropertyTreeTestSupport.h"

#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::MetaData;
using namespace Libraries::Materials::PropertyTree;
using namespace Libraries::Materials::PropertyTreeView;

// One random case: the XML for the properties and their dependencies, and the values for the
// document. The ids are in shuffled order, but values[i] belongs to the property P followed by i,
// not to ids[i].
struct Generated {
    std::vector<std::string> ids;
    std::string properties;
    std::string dependencies;
    std::vector<int> values;   // -1 absent, 0 false, 1 true
};

Generated generate(std::mt19937& random)
{
    Generated g;
    // Gives 2 to 7 properties.
    const int count = 2 + int(random() % 6);
    for (int i = 0; i < count; ++i)
        g.ids.push_back("P" + std::to_string(i));
    // The group's order then differs from the numbering, so sources may stand before or after
    // their targets.
    std::shuffle(g.ids.begin(), g.ids.end(), random);
    g.properties = R"(<Group ID="G" DisplayName="General" WvfNode="General">)";
    for (const std::string& id : g.ids)
        g.properties += "<Property ID=\"" + id + "\" DisplayName=\"" + id + "\" DataType=\"Boolean\" WvfProperty=\"" +
                        id + "\" TrueText=\"Yes\" FalseText=\"No\"/>";
    g.properties += "</Group>";
    // The last choice is empty: a target that is named but overrides nothing.
    const char* const attributes[] = {"Visible=\"false\"", "Visible=\"true\"", "Editable=\"false\"",
                                      "Editable=\"true\"", "Required=\"true\"", ""};
    for (int i = 0; i < count; ++i) {
        if (random() % 4 == 0)
            continue;
        std::string dependency = "<Dependency SourceID=\"P" + std::to_string(i) + "\">";
        for (const char* value : {"true", "false"}) {
            if (random() % 3 == 0)
                continue;
            dependency += std::string("<SourceValue WvfValue=\"") + value + "\">";
            std::vector<int> targets;
            for (int t = 0; t < count; ++t)
                targets.push_back(t);
            // Shuffling and taking the first few keeps the targets of one value distinct. A
            // property may still target itself or a source of its own, which gives cycles.
            std::shuffle(targets.begin(), targets.end(), random);
            const int n = 1 + int(random() % 3);
            // n is 1 to 3, but a set of two properties has only two targets to give.
            for (int t = 0; t < n && t < count; ++t)
                dependency += "<Property ID=\"P" + std::to_string(targets[std::size_t(t)]) + "\" " +
                              attributes[random() % 6] + "/>";
            dependency += "</SourceValue>";
        }
        g.dependencies += dependency + "</Dependency>";
    }
    for (int i = 0; i < count; ++i)
        g.values.push_back(int(random() % 3) - 1);
    return g;
}

// Writes visible, editable, required and shown as digits, with true, true and false for flags that
// are not set. A property without overrides that is shown reads "P0:1101".
std::string outcome(const WvfPropertyTree& tree, const std::vector<std::string>& ids)
{
    std::string text;
    for (const std::string& id : ids) {
        const auto* item = treetest::item(tree, std::wstring(id.begin(), id.end()));
        const auto& d = item->definition();
        text += id + ":" + std::to_string(d->visible().value_or(true)) + std::to_string(d->editable().value_or(true)) +
                std::to_string(d->required().value_or(false)) + std::to_string(item->shown()) + " ";
    }
    return text;
}

TEST(DependencyRefresh, GivesWhatFollowingEveryPathGivesOnceTheValuesAreRead)
{
    treetest::ensureApplication();
    // The fixed seed repeats the same sets on each run, so a reported round can be found again.
    std::mt19937 random(7);
    int differ = 0;
    for (int round = 0; round < 400; ++round) {
        const Generated g = generate(random);
        auto definitions = treetest::definitions(g.properties, g.dependencies);
        auto document = treetest::newDocument();
        wvf::WvfDocEntry* general = treetest::node(*document, L"General");
        for (std::size_t i = 0; i < g.ids.size(); ++i)
            if (g.values[i] >= 0)
                general->setProperty("P" + std::to_string(i), wvf::WvfVariantType(g.values[i] == 1), 0, false);

        WvfPropertyTree loaded;
        // The adapter is attached before the definitions and the document arrive, so it sees the
        // tree's signals and loads the values itself.
        WvfPropertyTreeAdapter adapter(&loaded, false);
        loaded.setMetaDataDefinitions(definitions);
        loaded.setDocument(document);

        WvfPropertyTree followed;
        followed.setMetaDataDefinitions(definitions);
        followed.setDocument(document);
        // Attached only after the document is set, so it misses those signals, and the steps below
        // are done by hand.
        WvfPropertyTreeAdapter cascade(&followed, false);
        // All values are read before the first dependency is applied, as following a path of
        // targets can need the value of an item later in the order.
        for (const std::string& id : g.ids) {
            WvfPropertyItem* item = treetest::item(followed, std::wstring(id.begin(), id.end()));
            WvfPropertyConverter::converterFor(item)->loadValue(item);
        }
        for (const std::string& id : g.ids)
            cascade.applyDependencies(treetest::item(followed, std::wstring(id.begin(), id.end())), false, std::nullopt);
        cascade.updateVisibility(followed.rootEntry().get(), true);
        const std::string once = outcome(loaded, g.ids), followingEveryPath = outcome(followed, g.ids);
        // The counter rises for each set that differs, but only the first three are printed in
        // full; the check after the loop catches the rest.
        if (once != followingEveryPath && ++differ < 4)
            ADD_FAILURE() << "set " << round << ": " << g.properties << "\n" << g.dependencies << "\nvalues (P0 on) "
                          << ::testing::PrintToString(g.values) << "\nloaded " << once << "\nfollowed "
                          << followingEveryPath;
    }
    EXPECT_EQ(differ, 0);
}

} // namespace
