/*
 * Checks how a mapper moves values between property definitions and the nodes of a document. A
 * definition supplies the node path and property name; the mapper follows that path from the
 * document's root and reads, writes or removes the property there. The fixture gives each test a
 * fresh document with a "Processing" node and a mapper already set to it, since a mapper without a
 * document finds no values. Reading tests store properties directly on the nodes and ask the
 * mapper for them, while writing tests go through the mapper and then inspect the nodes.
 */
#include <Libraries/Materials/MetaData/WvfMetaDataMapper.h>

#include <Libraries/Basics/Exceptions/InternalException.h>

#include <Wvf/WvfMetaDataNodes.h>
#include <Wvf/WvfString.h>
#include <Wvf/document/WvfDocument.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::MetaData;
using wvf::WvfVariantType;

using Value = std::optional<WvfVariantType>;

// The modified flag is cleared before the document is handed out, so that creating it does not
// count as a change.
std::shared_ptr<wvf::WvfDocument> emptyDocument()
{
    auto document = std::make_shared<wvf::WvfDocument>("Material", "com.orvex.Material");
    document->setModified(false);
    return document;
}

// The name is used as the node name as it stands. Callers must encode a display name with special
// characters first, as is done for "Front/Back".
wvf::WvfDocEntry* addNode(wvf::WvfDocEntry* parent, const std::string& name)
{
    return parent->addChildEntry(name, wvf::WvfMetaDataNode::staticTypeKey(), false);
}

// The name serves as both ID and property name. Required, Editable and the default stay unset, so
// a property missing from the document gives no value instead of a default.
std::shared_ptr<WvfPropertyDefinition> stringDefinition(const WvfNodePath& path, const std::wstring& name)
{
    auto definition = std::make_shared<WvfStringDefinition>();
    definition->setId(name);
    definition->setWvfNodePath(path);
    definition->setWvfProperty(name);
    return definition;
}

// A missing value and a value of another type give the same marker, so the tables below can expect
// "<no text>" without telling the two apart.
std::wstring textOf(const Value& value)
{
    const auto* text = value ? std::get_if<base::UString>(&value->base()) : nullptr;
    return text ? text->toWString() : L"<no text>";
}

struct Mapper : ::testing::Test {
    // Members are initialised in the order of declaration. The document must stay above the node,
    // which is added to its root.
    std::shared_ptr<wvf::WvfDocument> document = emptyDocument();
    wvf::WvfDocEntry* processing = addNode(document->rootEntry(), "Processing");
    WvfMetaDataMapper mapper;

    Mapper() { mapper.setDocument(document); }
};

TEST_F(Mapper, ReadsThePropertyAtTheNodePathWithEncodedNames)
{
    // A display name with a slash is a node name with an escape.
    wvf::WvfDocEntry* slashed = addNode(processing, wvf::encodeNodeName(L"Front/Back"));
    slashed->setProperty(wvf::encodeNodeName(L"Gloss/Level"), WvfVariantType(3), 0, false);
    // The mapper is given display names and encodes them itself, for the path as well as for the
    // property. Passing encoded names here would miss the node.
    EXPECT_EQ(std::get<int>(mapper.readProperty({L"Processing", L"Front/Back"}, L"Gloss/Level")->base()), 3);
    // A missing property, a missing node and an empty path each give no value and do not throw.
    EXPECT_FALSE(mapper.readProperty({L"Processing", L"Front/Back"}, L"Missing"));
    EXPECT_FALSE(mapper.readProperty({L"Processing", L"Nowhere"}, L"Gloss/Level"));
    EXPECT_FALSE(mapper.readProperty({}, L"Gloss/Level"));

    WvfMetaDataMapper withoutDocument;
    EXPECT_FALSE(withoutDocument.readProperty({L"Processing", L"Front/Back"}, L"Gloss/Level"));
    EXPECT_FALSE(withoutDocument.value(stringDefinition({L"Processing"}, L"X").get()));
    EXPECT_FALSE(mapper.value(nullptr));
}

TEST_F(Mapper, OlderFilesPropertiesMapOntoTheirSuccessors)
{
    // Each case stores properties on a node and then asks for one name, which need not be among
    // those stored.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, WvfVariantType>> stored;
        std::wstring asked;
        std::wstring expected;   // "<no text>" for no text value
    };
    // An older property stands in only while its successor is missing: a stored class or clear
    // coat wins over the derived one. The text SVBRDF is matched whole and with its case, and
    // orange peel is mapped only from a boolean, so the number 1 gives nothing.
    const std::vector<Case> cases = {
        {"svbrdf reads other", {{"ProcessingMaterialType", WvfVariantType(base::UString(L"SVBRDF"))}},
         L"ProcessingMaterialType", L"Other"},
        {"longer text unchanged", {{"ProcessingMaterialType", WvfVariantType(base::UString(L"SVBRDFx"))}},
         L"ProcessingMaterialType", L"SVBRDFx"},
        {"other case unchanged", {{"ProcessingMaterialType", WvfVariantType(base::UString(L"svbrdf"))}},
         L"ProcessingMaterialType", L"svbrdf"},
        {"class from the type", {{"ProcessingMaterialType", WvfVariantType(base::UString(L"Metal"))}},
         L"ProcessingMaterialClass", L"Metal"},
        {"class kept", {{"ProcessingMaterialType", WvfVariantType(base::UString(L"Metal"))},
                        {"ProcessingMaterialClass", WvfVariantType(base::UString(L"Opaque"))}},
         L"ProcessingMaterialClass", L"Opaque"},
        {"orange peel", {{"ProcessingOrangePeel", WvfVariantType(true)}}, L"ProcessingClearCoat", L"OrangePeel"},
        {"smooth", {{"ProcessingOrangePeel", WvfVariantType(false)}}, L"ProcessingClearCoat", L"Smooth"},
        {"orange peel as a number", {{"ProcessingOrangePeel", WvfVariantType(1)}}, L"ProcessingClearCoat",
         L"<no text>"},
        {"clear coat kept", {{"ProcessingOrangePeel", WvfVariantType(true)},
                             {"ProcessingClearCoat", WvfVariantType(base::UString(L"None"))}},
         L"ProcessingClearCoat", L"None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, hiding the fixture's, keeps the properties of one case
        // from answering the next.
        auto document = emptyDocument();
        wvf::WvfDocEntry* node = addNode(document->rootEntry(), "Processing");
        for (const auto& [name, value] : c.stored)
            node->setProperty(name, value, 0, false);
        WvfMetaDataMapper caseMapper;
        caseMapper.setDocument(document);
        EXPECT_EQ(textOf(caseMapper.value(stringDefinition({L"Processing"}, c.asked).get())), c.expected);
    }
}

TEST_F(Mapper, OnlyARequiredReadOnlyPropertyShowsItsDefaultWhenMissing)
{
    auto definition = std::make_shared<WvfIntDefinition>();
    definition->setWvfNodePath({L"Processing"});
    definition->setWvfProperty(L"Count");
    definition->setDefaultInt(7);
    definition->setRequired(true);
    definition->setEditable(false);
    // Nothing is stored under "Count" yet, so the 7 can only be the default. It appears because
    // the definition is required and not editable.
    EXPECT_EQ(std::get<int>(mapper.value(definition.get())->base()), 7);
    definition->setEditable(true);
    EXPECT_FALSE(mapper.value(definition.get()));
    definition->setEditable(false);
    // An unset Required counts as not required, so the default is withheld again.
    definition->setRequired(std::nullopt);
    EXPECT_FALSE(mapper.value(definition.get()));
    definition->setRequired(true);
    processing->setProperty("Count", WvfVariantType(2), 0, false);
    // The stored 2 wins over the default 7, even with both conditions met.
    EXPECT_EQ(std::get<int>(mapper.value(definition.get())->base()), 2);
}

TEST_F(Mapper, WritingCreatesTheMissingMetadataNodesAndMarksTheProperty)
{
    // Only "Processing" exists, so writing has to create two levels, one of them with a space in
    // its name.
    auto definition = stringDefinition({L"Processing", L"Car paint", L"Flakes"}, L"Count");
    definition->setDescription(L"How many flakes");
    mapper.setValue(definition.get(), WvfVariantType(base::UString(L"many")), true);

    // The new node is looked up by its encoded name, which shows that writing encodes path names
    // just as reading does.
    auto* carPaint = dynamic_cast<wvf::WvfDocEntry*>(processing->child(wvf::encodeNodeName(L"Car paint")));
    ASSERT_NE(carPaint, nullptr);
    auto* flakes = dynamic_cast<wvf::WvfDocEntry*>(carPaint->child("Flakes"));
    ASSERT_NE(flakes, nullptr);
    EXPECT_EQ(carPaint->type(), "com.orvex.MetaData");
    EXPECT_EQ(flakes->type(), "com.orvex.MetaData");
    // The definition's description becomes the comment of the node that holds the property, not of
    // the nodes created on the way.
    EXPECT_EQ(flakes->comment(), L"How many flakes");
    EXPECT_TRUE(document->modified());
    const wvf::WvfDocProperty& written = flakes->properties().at("Count");
    EXPECT_EQ(std::get<base::UString>(written.value.base()), base::UString(L"many"));
    // Flags 3: both markers as for dataset flags 3.
    EXPECT_TRUE(written.flagA);
    EXPECT_FALSE(written.flagB);
    EXPECT_TRUE(written.modified);

    // Without overwrite an existing property keeps its value and its node its comment.
    definition->setDescription(L"changed");
    mapper.setValue(definition.get(), WvfVariantType(base::UString(L"few")), false);
    EXPECT_EQ(std::get<base::UString>(flakes->property("Count").base()), base::UString(L"many"));
    EXPECT_EQ(flakes->comment(), L"How many flakes");

    // Writing no value removes the property.
    mapper.setValue(definition.get(), std::nullopt, true);
    // Only the property goes. The node is still used here, so the test relies on it staying in the
    // tree.
    EXPECT_FALSE(flakes->hasProperty("Count"));
}

TEST_F(Mapper, WritingNoValueBelowMissingNodesCreatesNothing)
{
    // Cleared again after the fixture has added its node, so a set flag below could only come from
    // the call under test.
    document->setModified(false);
    mapper.setValue(stringDefinition({L"Processing", L"Missing"}, L"X").get(), std::nullopt, true);
    EXPECT_EQ(processing->childCount(), 0u);
    EXPECT_FALSE(document->modified());
    // An empty node path names no node at all.
    mapper.setValue(stringDefinition({}, L"X").get(), WvfVariantType(1), true);
    EXPECT_FALSE(document->rootEntry()->hasProperty("X"));
}

TEST_F(Mapper, AClashingChildThatIsNoEntryFailsWithItsNames)
{
    wvf::WvfDocEntry* b = addNode(document->rootEntry(), "b");
    // The name "a" is now taken by a node that is no entry. The mapper can neither step into it
    // nor create its own node there, so the write must fail.
    ASSERT_NE(b->addChild(new wvf::WvfDocBaseNode("a", "plain")), nullptr);
    try {
        mapper.setValue(stringDefinition({L"b", L"a"}, L"X").get(), WvfVariantType(1), true);
        FAIL() << "no exception";
    } catch (const Libraries::Basics::Exceptions::InternalException& e) {
        // The message gives the child first and then its parent, both from the path {b, a}.
        EXPECT_EQ(e.message(), L"Internal error: Could not create child node \"a\" in \"b\"");
    }
}

TEST_F(Mapper, ListItemsAreTheChildNodesInCreationOrderByDisplayName)
{
    wvf::WvfDocEntry* list = addNode(processing, "Layers");
    // The names are not in alphabetical order, so a sorted result would not pass. The one with a
    // slash has to come back decoded.
    for (const wchar_t* name : {L"zeta", L"a/b", L"alpha"})
        addNode(list, wvf::encodeNodeName(name));
    const std::vector<base::UString> names = mapper.listItemNames({L"Processing", L"Layers"});
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0].toWString(), L"zeta");
    EXPECT_EQ(names[1].toWString(), L"a/b");
    EXPECT_EQ(names[2].toWString(), L"alpha");
    // A missing list node gives an empty list and does not throw.
    EXPECT_TRUE(mapper.listItemNames({L"Processing", L"Missing"}).empty());
}

} // namespace
