/*
 * Checks how a property tree is built from two inputs, a set of definitions and a document. The
 * definitions are read from a short XML text and the document is made in memory, with node names
 * that match the paths in that text. Entries exist only once a document is set while definitions
 * are present, so the tests set the definitions first. They then check the signals sent, the shape
 * of the tree, the search by ID, and reading and writing values through the entries down to the
 * document.
 */
#include <Libraries/Materials/PropertyTree/WvfPropertyTree.h>

#include <Libraries/Materials/PropertyTree/WvfPropertyEntry.h>

#include "../MetaData/DefinitionsTestSupport.h"

#include <Libraries/Materials/MetaData/WvfMetaDataMapper.h>

#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfString.h>
#include <Wvf/document/WvfDocument.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::MetaData;
using namespace Libraries::Materials::PropertyTree;
using wvf::WvfVariantType;

// A group with two properties, a subgroup, a structure with a unit and a list
// whose items have a default property.
const char* const kDefinitions = R"(
  <Group ID="G" DisplayName="General" WvfNode="General">
    <Property ID="Name" DisplayName="Name" DataType="String" WvfProperty="Name"/>
    <Property ID="Count" DisplayName="Count" DataType="Integer" WvfProperty="Count"/>
    <Group ID="Sub" DisplayName="Details">
      <Property ID="Deep" DisplayName="Deep" DataType="Boolean" WvfProperty="Deep"/>
    </Group>
    <Structure ID="Size" DisplayName="Size" WvfProperty="Size" UnitID="Unit">
      <Property ID="W" DisplayName="W" DataType="Decimal" WvfProperty="Width"/>
      <Property ID="Unit" DisplayName="Unit" DataType="Enumeration" WvfProperty="Unit">
        <Value DisplayName="Millimetres" WvfValue="mm"/>
      </Property>
    </Structure>
    <List ID="Layers" WvfNode="General/Layers">
      <ListItem DefaultProperty="LayerWeight">
        <Property ID="LayerName" DisplayName="Name" DataType="String" WvfProperty="Name"/>
        <Property ID="LayerWeight" DisplayName="Weight" DataType="Decimal" WvfProperty="Weight"/>
      </ListItem>
    </List>
  </Group>)";

// Names are encoded because one of them, a/b, contains the slash that separates the nodes in a
// path such as General/Layers.
wvf::WvfDocEntry* addEncodedNode(wvf::WvfDocEntry* parent, const std::wstring& name)
{
    return parent->addChildEntry(wvf::encodeNodeName(name), wvf::WvfMetaDataNode::staticTypeKey(), false);
}

// A document whose list node holds three items, made in the order c, a/b, b.
std::shared_ptr<wvf::WvfDocument> documentWithLayers()
{
    auto document = std::make_shared<wvf::WvfDocument>("Material", "com.orvex.Material");
    // The node names have to match the WvfNode paths in kDefinitions, General and General/Layers,
    // or the entries would find no values and no list items.
    wvf::WvfDocEntry* general = addEncodedNode(document->rootEntry(), L"General");
    // Only Name gets a value. Count is left out on purpose, so that one entry has nothing to read
    // from the document.
    general->setProperty("Name", WvfVariantType(base::UString(L"Sample")), 0, false);
    wvf::WvfDocEntry* layers = addEncodedNode(general, L"Layers");
    // The order is not alphabetical, so a tree that sorted its list items would be noticed.
    for (const wchar_t* name : {L"c", L"a/b", L"b"})
        addEncodedNode(layers, name)->setProperty("Weight", WvfVariantType(0.5f), 0, false);
    return document;
}

// Records the tree's signals in the order they come.
struct SignalLog {
    std::vector<std::string> names;

    // The lambdas hold this object's address, so the log has to stay where it is while the tree
    // can still emit.
    explicit SignalLog(WvfPropertyTree& tree)
    {
        QObject::connect(&tree, &WvfPropertyTree::treeChanging, [this] { names.push_back("treeChanging"); });
        QObject::connect(&tree, &WvfPropertyTree::treeChanged, [this] { names.push_back("treeChanged"); });
        QObject::connect(&tree, &WvfPropertyTree::treeModified, [this] { names.push_back("treeModified"); });
        QObject::connect(&tree, &WvfPropertyTree::valuesChanged, [this] { names.push_back("valuesChanged"); });
        QObject::connect(&tree, &WvfPropertyTree::metaDataDefinitionsChanged,
                         [this](const WvfMetaDataDefinitionsPtr&) { names.push_back("definitionsChanged"); });
    }
};

using Names = std::vector<std::string>;

// Takes one tree through its states and compares the whole log each time, so an extra, missing or
// misplaced signal fails the test.
TEST(WvfPropertyTree, SignalsOfEachStateChange)
{
    WvfPropertyTree tree;
    SignalLog log(tree);
    // There was no document before, so setting none changes nothing and sends nothing.
    tree.setDocument(nullptr);
    EXPECT_EQ(log.names, Names{});

    // A document without definitions: values to reload, but no entries.
    tree.setDocument(documentWithLayers());
    EXPECT_EQ(log.names, Names{"valuesChanged"});
    EXPECT_EQ(tree.rootEntry(), nullptr);

    log.names.clear();
    tree.setMetaDataDefinitions(deftest::read(deftest::withProperties(kDefinitions)));
    // The document set earlier does not lead to entries when definitions arrive; only the next
    // setDocument() builds them.
    EXPECT_EQ(log.names, Names{"definitionsChanged"});
    tree.setDocument(documentWithLayers());
    // The log was not cleared, so its first name is still from the step before. The build itself
    // is framed by treeChanging and treeChanged, and valuesChanged follows once the entries exist.
    EXPECT_EQ(log.names, (Names{"definitionsChanged", "treeChanging", "treeChanged", "valuesChanged"}));
    ASSERT_NE(tree.rootEntry(), nullptr);

    log.names.clear();
    tree.setMetaDataDefinitions(deftest::read(deftest::withProperties(kDefinitions)));
    // New definitions drop the entries made from the old ones. The tree stays empty until a
    // document is set again, so there is no valuesChanged.
    EXPECT_EQ(log.names, (Names{"definitionsChanged", "treeChanging", "treeChanged"}));
    EXPECT_EQ(tree.rootEntry(), nullptr);

    log.names.clear();
    tree.setDocument(documentWithLayers());
    tree.setDocument(nullptr);
    // The first three signals come from building the tree, the last two from removing it. With no
    // document there are no values to reload, so the removal ends without valuesChanged.
    EXPECT_EQ(log.names, (Names{"treeChanging", "treeChanged", "valuesChanged", "treeChanging", "treeChanged"}));
    EXPECT_EQ(tree.rootEntry(), nullptr);
    EXPECT_EQ(tree.mapper()->document(), nullptr);

    log.names.clear();
    tree.setModified(true);
    tree.setModified(true);
    // Setting the flag to the value it already has sends no second signal.
    EXPECT_EQ(log.names, Names{"treeModified"});
    EXPECT_TRUE(tree.modified());
}

TEST(WvfPropertyTree, EntriesFollowTheDefinitionsAndTheListNodes)
{
    WvfPropertyTree tree;
    const auto definitions = deftest::read(deftest::withProperties(kDefinitions));
    tree.setMetaDataDefinitions(definitions);
    tree.setDocument(documentWithLayers());
    ASSERT_NE(tree.rootEntry(), nullptr);
    // The entry refers to the loaded root group itself, not to a copy.
    EXPECT_EQ(tree.rootEntry()->definition(), definitions->rootGroup());
    ASSERT_EQ(tree.rootEntry()->groups().size(), 1u);
    const WvfPropertyGroup& general = *tree.rootEntry()->groups()[0];
    EXPECT_EQ(general.displayName(), base::UString(L"General"));
    EXPECT_EQ(general.parent(), tree.rootEntry().get());

    // Items: Name, Count, Size; groups: the subgroup, then the list's items.
    ASSERT_EQ(general.items().size(), 3u);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(general.items()[static_cast<std::size_t>(row)]->row(), row);
        EXPECT_FALSE(general.items()[static_cast<std::size_t>(row)]->isGroup());
        // Setting a document builds the entries but does not fill in their current values;
        // documentValue(), used further down, reads from the document.
        EXPECT_FALSE(general.items()[static_cast<std::size_t>(row)]->currentValue());
    }
    // One subgroup and three list items make four groups.
    ASSERT_EQ(general.groups().size(), 4u);
    EXPECT_EQ(general.groups()[0]->displayName(), base::UString(L"Details"));
    const std::wstring names[3] = {L"c", L"a/b", L"b"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The subgroup takes index 0, so list item i is at i + 1; the row checked below counts the
        // same way, which puts c at row 1.
        const auto* listItem = dynamic_cast<const WvfPropertyListItem*>(general.groups()[i + 1].get());
        ASSERT_NE(listItem, nullptr);
        EXPECT_TRUE(listItem->isGroup());
        EXPECT_EQ(listItem->displayName().toWString(), names[i]);
        EXPECT_EQ(listItem->row(), static_cast<int>(i + 1));
        ASSERT_EQ(listItem->items().size(), 2u);
        // Each item's property lives below its own node; the loaded definition stays as it was.
        const auto& weight = listItem->items()[1];
        // DefaultProperty names LayerWeight, the second property of the list item.
        EXPECT_EQ(listItem->defaultItem(), weight);
        EXPECT_EQ(weight->definition()->wvfNodePath(), (WvfNodePath{L"General", L"Layers", names[i]}));
        EXPECT_TRUE(definitions->rootGroup()->groups()[0]->lists()[0]->listItem()->properties()[1]->wvfNodePath().empty());
        EXPECT_EQ(std::get<float>(weight->documentValue()->base()), 0.5f);
        // Writes through the entry and reads back through the mapper by path, which shows that the
        // entry's path leads to its own node. Both 0.5 and 0.25 are exact as floats, so they can
        // be compared for equality.
        weight->setDocumentValue(WvfVariantType(0.25f));
        EXPECT_EQ(std::get<float>(tree.mapper()->readProperty(weight->definition()->wvfNodePath(), L"Weight")->base()),
                  0.25f);
    }

    // A structure stands among the items, not the groups, and keeps its properties as members with
    // rows of their own.
    const auto* size = dynamic_cast<const WvfPropertyStructure*>(general.items()[2].get());
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->structureDefinition(), size->definition());
    ASSERT_EQ(size->members().size(), 2u);
    EXPECT_EQ(size->members()[1]->parent(), size);
    EXPECT_EQ(size->members()[1]->row(), 1);
    // UnitID names the member with the ID Unit, which is the second one.
    EXPECT_EQ(size->unitItem(), size->members()[1]);

    EXPECT_EQ(std::get<base::UString>(general.items()[0]->documentValue()->base()), base::UString(L"Sample"));
    // The document has no Count, so the result is empty rather than a zero.
    EXPECT_FALSE(general.items()[1]->documentValue());
}

TEST(WvfPropertyTree, FindEntrySearchesGroupsAndItemsButNotMembers)
{
    WvfPropertyTree tree;
    tree.setMetaDataDefinitions(deftest::read(deftest::withProperties(kDefinitions)));
    // Without a document there are no entries, and the search has to cope with a missing root.
    EXPECT_EQ(tree.findEntry(L"G"), nullptr);
    tree.setDocument(documentWithLayers());
    const auto& general = tree.rootEntry()->groups()[0];
    EXPECT_EQ(tree.findEntry(L"G"), general);
    EXPECT_EQ(tree.findEntry(L"Count"), general->items()[1]);
    EXPECT_EQ(tree.findEntry(L"Deep"), general->groups()[0]->items()[0]);
    // W exists, but only as a member of the structure Size, and members are not searched.
    EXPECT_EQ(tree.findEntry(L"W"), nullptr);
    // IDs are compared with their case: Count is found, count is not.
    EXPECT_EQ(tree.findEntry(L"count"), nullptr);
    // List item entries carry the list item definition's IDs: the first list item's are found.
    EXPECT_EQ(tree.findEntry(L"LayerName"), general->groups()[1]->items()[0]);
}

TEST(WvfPropertyTree, EntryDefinitionsCanBeReplaced)
{
    WvfPropertyTree tree;
    tree.setMetaDataDefinitions(deftest::read(deftest::withProperties(kDefinitions)));
    tree.setDocument(documentWithLayers());
    // Copies of the shared pointers keep both entries at hand while their definitions are
    // exchanged.
    const auto general = tree.rootEntry()->groups()[0];
    const auto count = general->items()[1];
    EXPECT_EQ(entryDefinition(general.get()), general->definition());
    EXPECT_EQ(entryDefinition(count.get()), count->definition());

    auto replacement = std::make_shared<WvfIntDefinition>();
    setEntryDefinition(count.get(), replacement);
    EXPECT_EQ(count->definition(), replacement);
    // A group entry given a property definition is left without definition.
    setEntryDefinition(general.get(), replacement);
    EXPECT_EQ(general->definition(), nullptr);
    // A null entry is allowed and gives a null definition.
    EXPECT_EQ(entryDefinition(nullptr), nullptr);
}

} // namespace
