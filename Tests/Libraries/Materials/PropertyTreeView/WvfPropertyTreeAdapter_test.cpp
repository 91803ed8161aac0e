#include <Libraries/Materials/PropertyTreeView/WvfPropertyTreeAdapter.h>

#include "PropertyTreeTestSupport.h"

#include <Libraries/Materials/MetaData/WvfMetaDataMapper.h>
#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverter.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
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

} // namespace
