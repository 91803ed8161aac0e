#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeAdapter.h>

#include "PropertyTreeTestSupport.h"

#include <Libraries/Materials/MetaData/WvfMetaDataMapper.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Libraries::Materials::MetaData;
using namespace Libraries::Materials::PropertyTree;
using namespace Libraries::Materials::PropertyTreeView;
using wvf::WvfVariantType;

// A is a Boolean source: true hides group H, brings default values for B (an
// Enumeration, applied without asking) and C (an Integer, asked for); B is a
// source itself, whose value Two hides D (the cascade).
const char* const kAdapterProperties = R"(
  <Group ID="G" DisplayName="General" WvfNode="General">
    <Property ID="A" DisplayName="A" Description="The switch" DataType="Boolean" WvfProperty="A" TrueText="On" FalseText="Off"/>
    <Property ID="B" DisplayName="B" DataType="Enumeration" WvfProperty="B">
      <Value DisplayName="One" WvfValue="One"/>
      <Value DisplayName="Two" WvfValue="Two"/>
    </Property>
    <Property ID="C" DisplayName="C" DataType="Integer" WvfProperty="C"/>
    <Property ID="D" DisplayName="D" DataType="String" WvfProperty="D"/>
    <Property ID="Fixed" DisplayName="Fixed" DataType="String" WvfProperty="Fixed" Editable="false"/>
    <Property ID="Unseen" DisplayName="Unseen" DataType="String" WvfProperty="Unseen" Visible="false"/>
    <Group ID="H" DisplayName="Hidden by A">
      <Property ID="H1" DisplayName="H1" DataType="String" WvfProperty="H1"/>
      <Property ID="H2" DisplayName="H2" DataType="String" WvfProperty="H2"/>
    </Group>
    <Group ID="E" DisplayName="Empty"/>
    <Group ID="AllHidden" DisplayName="All hidden">
      <Property ID="X" DisplayName="X" DataType="String" WvfProperty="X" Visible="false"/>
    </Group>
  </Group>)";

const char* const kDependencies = R"(
  <Dependency SourceID="A" ApplyDefaultValues="true">
    <SourceValue WvfValue="true">
      <Property ID="B" DefaultValue="Two">
        <Value DisplayName="One" WvfValue="One"/>
        <Value DisplayName="Two" WvfValue="Two"/>
      </Property>
      <Property ID="C" DefaultValue="5"/>
      <Group ID="H" Visible="false"/>
    </SourceValue>
  </Dependency>
  <Dependency SourceID="B">
    <SourceValue WvfValue="Two">
      <Property ID="D" Visible="false"/>
    </SourceValue>
  </Dependency>)";

struct Adapter : ::testing::Test {
    treetest::Application application;
    WvfPropertyTree tree;
    std::shared_ptr<wvf::WvfDocument> document = treetest::newDocument();

    void load(WvfPropertyTreeAdapter& adapter, const char* properties = kAdapterProperties,
              const char* dependencies = kDependencies)
    {
        QAbstractItemModelTester tester(&adapter, QAbstractItemModelTester::FailureReportingMode::Fatal);
        tree.setMetaDataDefinitions(treetest::definitions(properties, dependencies));
        tree.setDocument(document);
    }
    QModelIndex indexOf(const WvfPropertyTreeAdapter& adapter, const std::wstring& id, int column) const
    {
        // Walks the model as a view does, so rows are counted as the adapter counts them.
        std::vector<QModelIndex> pending{QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < adapter.rowCount(parent); ++row) {
                const QModelIndex index = adapter.index(row, column, parent);
                const auto definition = entryDefinition(WvfPropertyTreeAdapter::entryFor(index));
                if (definition && definition->id() == base::UString(id))
                    return index;
                pending.push_back(adapter.index(row, 0, parent));
            }
        }
        ADD_FAILURE() << "no row for " << std::string(id.begin(), id.end());
        return QModelIndex();
    }
    bool shown(const std::wstring& id) const { return tree.findEntry(id)->shown(); }
    std::wstring valueText(const std::wstring& id) const
    {
        WvfPropertyItem* item = treetest::item(tree, id);
        return WvfPropertyConverter::converterFor(item)->valueText(item).toWString();
    }
    // An edit as the delegate makes it: the converter took the value, then setData.
    void edit(WvfPropertyTreeAdapter& adapter, const std::wstring& id, const WvfVariantType& value)
    {
        treetest::item(tree, id)->setCurrentValue(value);
        adapter.setData(indexOf(adapter, id, 1), QVariant(), Qt::EditRole);
    }
};

TEST_F(Adapter, RowsAreItemsThenGroupsUnderTheModelTester)
{
    WvfPropertyTreeAdapter adapter(&tree, false);
    QAbstractItemModelTester tester(&adapter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(adapter.rowCount(), 0);
    EXPECT_EQ(adapter.groupEntryFor(QModelIndex()), nullptr);
    load(adapter);

    ASSERT_EQ(adapter.rowCount(), 1);
    const QModelIndex general = adapter.index(0, 0);
    EXPECT_FALSE(adapter.parent(general).isValid());
    EXPECT_EQ(adapter.groupEntryFor(QModelIndex()), tree.rootEntry().get());
    // Six items, then three groups.
    ASSERT_EQ(adapter.rowCount(general), 9);
    EXPECT_EQ(adapter.columnCount(general), 2);
    const QModelIndex h = adapter.index(6, 0, general);
    EXPECT_EQ(WvfPropertyTreeAdapter::entryFor(h), tree.findEntry(L"H").get());
    EXPECT_EQ(WvfPropertyTreeAdapter::entryFor(adapter.index(0, 1, general)), tree.findEntry(L"A").get());
    // The group's children report its row as the adapter counts it.
    const QModelIndex h2 = adapter.index(1, 0, h);
    EXPECT_EQ(adapter.parent(h2).row(), 6);
    EXPECT_EQ(adapter.parent(h2), h);
    EXPECT_EQ(adapter.rowCount(h2), 0);
    EXPECT_EQ(adapter.groupEntryFor(h2), nullptr);
    // Outside the layout: invalid.
    EXPECT_FALSE(adapter.index(9, 0, general).isValid());
    EXPECT_FALSE(adapter.index(-1, 0, general).isValid());
    EXPECT_FALSE(adapter.index(0, 0, h2).isValid());
}

TEST_F(Adapter, OnlyToolTipsAreData)
{
    WvfPropertyTreeAdapter adapter(&tree, false);
    load(adapter);
    const QModelIndex a = indexOf(adapter, L"A", 0);
    EXPECT_EQ(adapter.data(a, Qt::ToolTipRole).toString().toStdString(), "The switch");
    EXPECT_FALSE(adapter.data(a, Qt::DisplayRole).isValid());
    const QVariant groupTip = adapter.data(indexOf(adapter, L"H", 0), Qt::ToolTipRole);
    EXPECT_TRUE(groupTip.isValid());
    EXPECT_TRUE(groupTip.toString().isEmpty());
    // A property whose mapper lost its document.
    tree.mapper()->setDocument(nullptr);
    EXPECT_TRUE(adapter.data(a, Qt::ToolTipRole).toString().isEmpty());
    EXPECT_EQ(int(adapter.flags(indexOf(adapter, L"A", 1))), 32);
}

TEST_F(Adapter, FlagsFollowTheEditingSwitchAndTheDefinition)
{
    // The flags with editing enabled; without it every valid index is 32.
    struct Case {
        const wchar_t* id;
        int column;
        int flags;
    };
    const Case cases[] = {
        {L"A", 1, 34}, {L"A", 0, 32}, {L"Fixed", 1, 32}, {L"Unseen", 1, 32}, {L"H", 1, 32}, {L"H1", 1, 34},
    };
    for (bool editing : {false, true}) {
        WvfPropertyTreeAdapter adapter(&tree, editing);
        load(adapter);
        EXPECT_EQ(int(adapter.flags(QModelIndex())), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.id, c.id + wcslen(c.id)) + (editing ? " editing" : ""));
            EXPECT_EQ(int(adapter.flags(indexOf(adapter, c.id, c.column))), editing ? c.flags : 32);
        }
    }
}

TEST_F(Adapter, LoadingAppliesDependenciesWithoutQuestions)
{
    treetest::node(*document, L"General")->setProperty("A", WvfVariantType(true), 0, false);
    WvfPropertyTreeAdapter adapter(&tree, false);
    QSignalSpy questions(&adapter, &WvfPropertyTreeAdapter::applyDefaultValuesAnswerRequested);
    load(adapter);
    EXPECT_EQ(questions.count(), 0);
    EXPECT_FALSE(shown(L"H"));
    EXPECT_FALSE(shown(L"H1"));
    // No default values on loading: B stays empty, so D is shown.
    EXPECT_EQ(valueText(L"B"), L"");
    EXPECT_TRUE(shown(L"D"));
    EXPECT_EQ(valueText(L"A"), L"On");
    // Hidden by their own definitions, or by having nothing shown.
    EXPECT_FALSE(shown(L"Unseen"));
    EXPECT_FALSE(shown(L"E"));
    EXPECT_FALSE(shown(L"AllHidden"));
    EXPECT_TRUE(shown(L"G"));
    EXPECT_FALSE(tree.modified());
}

TEST_F(Adapter, AnEditAppliesTheCascadeAndAsksOnlyForNonEnumerationDefaults)
{
    WvfPropertyTreeAdapter adapter(&tree, true);
    load(adapter);
    QSignalSpy modified(&tree, &WvfPropertyTree::treeModified);
    std::vector<std::pair<std::wstring, std::wstring>> asked;
    QObject::connect(&adapter, &WvfPropertyTreeAdapter::applyDefaultValuesAnswerRequested,
                     [&asked](const ApplyDefaultValuesMessagePtr& message) {
                         asked.emplace_back(message->propertyName.toWString(), message->valueText.toWString());
                         message->apply = false;
                     });
    ASSERT_TRUE(shown(L"H"));
    ASSERT_TRUE(shown(L"D"));

    edit(adapter, L"A", WvfVariantType(true));
    EXPECT_EQ(modified.count(), 1);
    // One question, for C; the answer no keeps C, the Enumeration B gets its default anyway.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, L"A");
    EXPECT_EQ(asked[0].second, L"On");
    EXPECT_EQ(valueText(L"C"), L"");
    EXPECT_EQ(valueText(L"B"), L"Two");
    // The cascade: B's new value hides D in the same edit.
    EXPECT_FALSE(shown(L"D"));
    EXPECT_FALSE(shown(L"H"));

    // Back to false: the base definitions return and H is shown again.
    asked.clear();
    edit(adapter, L"A", WvfVariantType(false));
    EXPECT_TRUE(shown(L"H"));
    EXPECT_TRUE(shown(L"H1"));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(modified.count(), 1);
}

TEST_F(Adapter, AYesAnswerAppliesTheDefaults)
{
    WvfPropertyTreeAdapter adapter(&tree, true);
    load(adapter);
    QObject::connect(&adapter, &WvfPropertyTreeAdapter::applyDefaultValuesAnswerRequested,
                     [](const ApplyDefaultValuesMessagePtr& message) { message->apply = true; });
    edit(adapter, L"A", WvfVariantType(true));
    EXPECT_EQ(valueText(L"C"), L"5");
    EXPECT_EQ(valueText(L"B"), L"Two");
    // Values change in the entries only; the document is not written.
    EXPECT_FALSE(treetest::node(*document, L"General")->hasProperty("C"));
}

TEST_F(Adapter, WithEditingDisabledAnEditOnlyMarksTheTree)
{
    WvfPropertyTreeAdapter adapter(&tree, false);
    load(adapter);
    EXPECT_TRUE(adapter.setData(indexOf(adapter, L"A", 1), QVariant(), Qt::EditRole));
    EXPECT_TRUE(tree.modified());
    treetest::item(tree, L"A")->setCurrentValue(WvfVariantType(true));
    adapter.setData(indexOf(adapter, L"A", 1), QVariant(), Qt::EditRole);
    EXPECT_TRUE(shown(L"H"));
}

// Dependencies that lead back to their source, which the definition reader
// accepts: P hides Q, Q (without a value: its base list) gives P its base
// definition again; S overrides itself.
const char* const kCycleProperties = R"(
  <Group ID="G" DisplayName="General" WvfNode="General">
    <Property ID="P" DisplayName="P" DataType="Boolean" WvfProperty="P" TrueText="Yes" FalseText="No"/>
    <Property ID="Q" DisplayName="Q" DataType="Boolean" WvfProperty="Q" TrueText="Yes" FalseText="No"/>
    <Property ID="S" DisplayName="S" DataType="Boolean" WvfProperty="S" TrueText="Yes" FalseText="No" DefaultValue="false"/>
  </Group>)";
const char* const kCycleDependencies = R"(
  <Dependency SourceID="P" ApplyDefaultValues="true">
    <SourceValue WvfValue="true"><Property ID="Q" Visible="false" DefaultValue="true"/></SourceValue>
  </Dependency>
  <Dependency SourceID="Q" ApplyDefaultValues="true">
    <SourceValue WvfValue="true"><Property ID="P" Editable="false" DefaultValue="true"/></SourceValue>
  </Dependency>
  <Dependency SourceID="S">
    <SourceValue WvfValue="true"><Property ID="S" Editable="false"/></SourceValue>
  </Dependency>)";

TEST_F(Adapter, DependencyCyclesEnd)
{
    wvf::WvfDocEntry* general = treetest::node(*document, L"General");
    general->setProperty("P", WvfVariantType(true), 0, false);
    general->setProperty("S", WvfVariantType(true), 0, false);
    WvfPropertyTreeAdapter adapter(&tree, true);
    load(adapter, kCycleProperties, kCycleDependencies);
    EXPECT_EQ(adapter.rowCount(indexOf(adapter, L"G", 0)), 3);
    EXPECT_TRUE(shown(L"P"));
    EXPECT_FALSE(shown(L"Q"));
    EXPECT_EQ(valueText(L"P"), L"Yes");
    EXPECT_EQ(treetest::item(tree, L"S")->definition()->editable(), std::optional<bool>(false));

    // Edits through the cycle end too, with the defaults applied along it.
    QObject::connect(&adapter, &WvfPropertyTreeAdapter::applyDefaultValuesAnswerRequested,
                     [](const ApplyDefaultValuesMessagePtr& message) { message->apply = true; });
    edit(adapter, L"Q", WvfVariantType(true));
    edit(adapter, L"P", WvfVariantType(false));
    edit(adapter, L"P", WvfVariantType(true));
    EXPECT_EQ(valueText(L"Q"), L"Yes");
    edit(adapter, L"S", WvfVariantType(true));
    EXPECT_EQ(valueText(L"S"), L"Yes");
}

// Definition sets of Boolean properties, all in group G in the given order,
// whose dependencies form chains, cycles and diamonds (A sets B and C, both
// set D). What loading leaves in each entry's definition depends on which
// source set a target last; the outcomes below were worked out by hand from
// applying each item's dependencies in the group's order and following every
// path of targets from it.
std::string booleanProperties(const std::vector<std::string>& ids)
{
    std::string xml = R"(<Group ID="G" DisplayName="General" WvfNode="General">)";
    for (const std::string& id : ids)
        xml += "<Property ID=\"" + id + "\" DisplayName=\"" + id + "\" DataType=\"Boolean\" WvfProperty=\"" + id +
               "\" TrueText=\"Yes\" FalseText=\"No\"/>";
    return xml + "</Group>";
}

// A dependency whose true value gives each target the override `attributes`
// (the false value gives the targets their base definitions).
std::string whenTrue(const std::string& source, const std::vector<std::pair<std::string, std::string>>& targets)
{
    std::string xml = "<Dependency SourceID=\"" + source + "\"><SourceValue WvfValue=\"true\">";
    for (const auto& [id, attributes] : targets)
        xml += "<Property ID=\"" + id + "\" " + attributes + "/>";
    return xml + "</SourceValue></Dependency>";
}

const char* const kHide = "Visible=\"false\"";
const char* const kFix = "Editable=\"false\"";

// Levels of diamonds: A<k> sets B<k> and C<k>, which both set A<k+1>.
struct Diamonds {
    std::vector<std::string> ids;
    std::string dependencies;
};

Diamonds diamonds(int levels)
{
    Diamonds d;
    for (int k = 0; k < levels; ++k) {
        const std::string a = "A" + std::to_string(k), b = "B" + std::to_string(k), c = "C" + std::to_string(k);
        const std::string next = "A" + std::to_string(k + 1);
        d.ids.insert(d.ids.end(), {a, b, c});
        d.dependencies += whenTrue(a, {{b, kFix}, {c, kFix}}) + whenTrue(b, {{next, kHide}}) + whenTrue(c, {{next, kFix}});
    }
    d.ids.push_back("A" + std::to_string(levels));
    return d;
}

struct OutcomeCase {
    const char* name;
    std::vector<std::string> order;
    std::string dependencies;
    std::map<std::string, bool> values;
    std::set<std::string> hidden;
    std::set<std::string> fixed;
};

std::vector<OutcomeCase> outcomeCases()
{
    const std::string chain = whenTrue("P1", {{"P2", kFix}}) + whenTrue("P2", {{"P3", kHide}});
    const std::string cycle = whenTrue("P", {{"Q", kFix}}) + whenTrue("Q", {{"P", kHide}});
    // B and C disagree about D.
    const std::string diamond = whenTrue("A", {{"B", kFix}, {"C", kFix}}) + whenTrue("B", {{"D", kHide}}) +
                                whenTrue("C", {{"D", kFix}});
    // X sets Y and T, Y sets T too; Y comes first in the group.
    const std::string cross = whenTrue("X", {{"Y", kFix}, {"T", kHide}}) + whenTrue("Y", {{"T", kFix}});
    std::vector<OutcomeCase> cases = {
        {"chain", {"P1", "P2", "P3"}, chain, {{"P1", true}, {"P2", true}}, {"P3"}, {"P2"}},
        {"chain listed backwards", {"P3", "P2", "P1"}, chain, {{"P1", true}, {"P2", true}}, {"P3"}, {"P2"}},
        {"chain with its middle false", {"P1", "P2", "P3"}, chain, {{"P1", true}, {"P2", false}}, {}, {"P2"}},
        {"cycle", {"P", "Q"}, cycle, {{"P", true}, {"Q", true}}, {"P"}, {"Q"}},
        {"cycle with its second false", {"P", "Q"}, cycle, {{"P", true}, {"Q", false}}, {}, {"Q"}},
        {"cycle listed backwards", {"Q", "P"}, cycle, {{"P", true}, {"Q", true}}, {"P"}, {"Q"}},
        {"source of itself", {"S"}, whenTrue("S", {{"S", kFix}}), {{"S", true}}, {}, {"S"}},
        // C, the later target of A, sets D last: its base definition.
        {"diamond, the later side false", {"A", "B", "C", "D"}, diamond, {{"A", true}, {"B", true}, {"C", false}},
         {}, {"B", "C"}},
        {"diamond, the earlier side false", {"A", "B", "C", "D"}, diamond, {{"A", true}, {"B", false}, {"C", true}},
         {}, {"B", "C", "D"}},
        {"diamond, both sides true", {"A", "B", "C", "D"}, diamond, {{"A", true}, {"B", true}, {"C", true}},
         {"D"}, {"B", "C", "D"}},
        {"diamond listed backwards", {"D", "C", "B", "A"}, diamond, {{"A", true}, {"B", true}, {"C", false}}, {},
         {"B", "C"}},
        // Y's own turn comes first, but X leads to Y again afterwards.
        {"crossing paths, Y false", {"Y", "X", "T"}, cross, {{"X", true}, {"Y", false}}, {}, {"Y"}},
        {"crossing paths, Y true", {"Y", "X", "T"}, cross, {{"X", true}, {"Y", true}}, {"T"}, {"Y", "T"}},
    };
    const Diamonds levels = diamonds(8);
    OutcomeCase allTrue{"eight levels of diamonds", levels.ids, levels.dependencies, {}, {}, {}};
    OutcomeCase laterSidesFalse{"eight levels, every C false", levels.ids, levels.dependencies, {}, {}, {}};
    for (const std::string& id : levels.ids) {
        allTrue.values[id] = true;
        laterSidesFalse.values[id] = id[0] != 'C';
        if (id != "A0")
            allTrue.fixed.insert(id);
        if (id[0] == 'A' && id != "A0")
            allTrue.hidden.insert(id);
        if (id[0] != 'A')
            laterSidesFalse.fixed.insert(id);
    }
    cases.push_back(allTrue);
    cases.push_back(laterSidesFalse);
    return cases;
}

TEST_F(Adapter, LoadingGivesEveryDependencyTargetTheDefinitionItsLastSourceGave)
{
    for (const OutcomeCase& c : outcomeCases()) {
        SCOPED_TRACE(c.name);
        WvfPropertyTree caseTree;
        auto caseDocument = treetest::newDocument();
        wvf::WvfDocEntry* general = treetest::node(*caseDocument, L"General");
        for (const auto& [id, value] : c.values)
            general->setProperty(id, WvfVariantType(value), 0, false);
        WvfPropertyTreeAdapter adapter(&caseTree, false);
        caseTree.setMetaDataDefinitions(treetest::definitions(booleanProperties(c.order), c.dependencies));
        caseTree.setDocument(caseDocument);
        for (const std::string& id : c.order) {
            const std::wstring wideId(id.begin(), id.end());
            EXPECT_EQ(caseTree.findEntry(wideId)->shown(), !c.hidden.count(id)) << id;
            const WvfPropertyItem* item = treetest::item(caseTree, wideId);
            EXPECT_EQ(item->definition()->editable().value_or(true), !c.fixed.count(id)) << id;
        }
    }
}

// Counts how often loading applies a dependency: each application asks the
// dependency once for the definitions of the source's value.
class CountingDependency : public WvfDependencyDefinition {
public:
    CountingDependency(std::shared_ptr<WvfDependencyDefinition> counted, int& count)
        : WvfDependencyDefinition(counted->source()), m_counted(std::move(counted)), m_count(count)
    {
    }
    WvfDefinitionList definitionsFor(const std::optional<wvf::WvfVariantType>& value) const override
    {
        ++m_count;
        return m_counted->definitionsFor(value);
    }
    bool affects(const base::UString& id) const override { return m_counted->affects(id); }

private:
    std::shared_ptr<WvfDependencyDefinition> m_counted;
    int& m_count;
};

TEST_F(Adapter, LoadingAppliesEachDependencyOnceWhereverItsPathsMeet)
{
    // Twelve levels of diamonds: 36 dependencies, whose paths from A0 alone
    // reach A12 in 4,096 ways.
    const Diamonds levels = diamonds(12);
    const auto read = treetest::definitions(booleanProperties(levels.ids), levels.dependencies);
    auto counted = treetest::definitions(booleanProperties(levels.ids));
    int applied = 0;
    for (const auto& [id, dependency] : read->dependencies())
        counted->addDependency(id, std::make_shared<CountingDependency>(dependency, applied));
    ASSERT_EQ(counted->dependencies().size(), 36u);
    wvf::WvfDocEntry* general = treetest::node(*document, L"General");
    for (const std::string& id : levels.ids)
        general->setProperty(id, WvfVariantType(true), 0, false);

    WvfPropertyTreeAdapter adapter(&tree, false);
    tree.setMetaDataDefinitions(counted);
    tree.setDocument(document);
    EXPECT_EQ(applied, 36);
    EXPECT_FALSE(shown(L"A12"));
    EXPECT_EQ(treetest::item(tree, L"A12")->definition()->editable(), std::optional<bool>(false));

    // Each new document is one more refresh, again each dependency once.
    tree.setDocument(document);
    EXPECT_EQ(applied, 72);
}

} // namespace

// The properties of a list's items share their IDs: a dependency that names
// one gives its definition to the entry findEntry gives for that ID (the
// first item's), as an edit's cascade does, and leaves the later items' as
// they are; the same for IDs met after many other entries.
TEST_F(Adapter, LoadingGivesADependencyOnASharedIdToTheFirstEntryOfThatId)
{
    std::string properties = R"(
  <Group ID="G" DisplayName="General" WvfNode="General">
    <Property ID="A" DisplayName="A" DataType="Boolean" WvfProperty="A" TrueText="On" FalseText="Off"/>)";
    for (int i = 0; i < 300; ++i)
        properties += "<Property ID=\"P" + std::to_string(i) + "\" DisplayName=\"P\" DataType=\"String\" WvfProperty=\"P" +
                      std::to_string(i) + "\"/>";
    properties += R"(
    <List ID="Layers" WvfNode="General/Layers">
      <ListItem DefaultProperty="LayerName">
        <Property ID="LayerName" DisplayName="Name" DataType="String" WvfProperty="Name"/>
        <Property ID="LayerWeight" DisplayName="Weight" DataType="Decimal" WvfProperty="Weight"/>
      </ListItem>
    </List>
  </Group>)";
    const char* const dependencies = R"(
  <Dependency SourceID="A">
    <SourceValue WvfValue="true">
      <Property ID="LayerWeight" Editable="false"/>
      <Property ID="P299" Visible="false"/>
    </SourceValue>
  </Dependency>)";
    treetest::node(*document, L"General")->setProperty("A", WvfVariantType(true), 0, false);
    for (const wchar_t* layer : {L"General|Layers|First", L"General|Layers|Second", L"General|Layers|Third"})
        treetest::node(*document, layer)->setProperty("Weight", WvfVariantType(0.5f), 0, false);
    WvfPropertyTreeAdapter adapter(&tree, false);
    load(adapter, properties.c_str(), dependencies);

    const auto first = std::dynamic_pointer_cast<WvfPropertyItem>(tree.findEntry(L"LayerWeight"));
    ASSERT_TRUE(first);
    std::vector<const WvfPropertyItem*> weights;
    for (const WvfPropertyGroupPtr& group : tree.rootEntry()->groups().front()->groups())
        for (const WvfPropertyItemPtr& item : group->items())
            if (item->definition() && item->definition()->id() == base::UString(L"LayerWeight"))
                weights.push_back(item.get());
    ASSERT_EQ(weights.size(), 3u);
    EXPECT_EQ(weights[0], first.get());
    EXPECT_FALSE(weights[0]->definition()->editable().value_or(true));
    EXPECT_TRUE(weights[1]->definition()->editable().value_or(true));
    EXPECT_TRUE(weights[2]->definition()->editable().value_or(true));
    // Each list item reads its own node still.
    EXPECT_EQ(weights[0]->definition()->wvfNodePath().back(), base::UString(L"First"));
    EXPECT_EQ(weights[2]->definition()->wvfNodePath().back(), base::UString(L"Third"));
    EXPECT_FALSE(shown(L"P299"));
    EXPECT_TRUE(shown(L"P298"));
}
