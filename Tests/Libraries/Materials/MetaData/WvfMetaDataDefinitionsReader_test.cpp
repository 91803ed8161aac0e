// Reading definition files: the folder scan, element and attribute matching,
// the kinds of attribute values, node paths, lists, structures and links.

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Materials/MetaData/WvfDedicatedProperty.h>

#include "DefinitionsTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace {

using namespace Libraries::Materials::MetaData;
using Libraries::Basics::Exceptions::FileFormatException;
using deftest::failureOf;
using deftest::read;
using deftest::wide;
using deftest::withProperties;

// Null comes back both for an index past the end and for a property of another type, because the
// cast fails quietly. Callers therefore assert the pointer before using it, so a wrong data type
// shows as a failed assertion and not as a crash.
template <typename T>
std::shared_ptr<T> property(const WvfGroupDefinition& group, std::size_t index)
{
    if (index >= group.properties().size())
        return nullptr;
    return std::dynamic_pointer_cast<T>(group.properties()[index]);
}

// Each name becomes one path element and nothing is split here, so an expected path is independent
// of the reader's own splitting. pathOf({L""}) is a path with one empty name, which is not equal
// to an empty path.
WvfNodePath pathOf(std::initializer_list<const wchar_t*> names)
{
    WvfNodePath path;
    for (const wchar_t* name : names)
        path.emplace_back(name);
    return path;
}

TEST(DefinitionsReader, RootAttributesFillTheSet)
{
    // The root element may have any name. Its WvfNode stays a single string, unlike that of a
    // property, which is split into a path.
    const auto set = read("<AnyRoot ID=\"S\" DisplayName=\"Set\" WvfNode=\"Meta/Data\" XmlNode=\"X\"/>");
    EXPECT_EQ(set->id(), base::UString(L"S"));
    EXPECT_EQ(set->displayName(), base::UString(L"Set"));
    EXPECT_EQ(set->wvfNode(), base::UString(L"Meta/Data"));   // taken whole
    EXPECT_EQ(set->xmlNode(), base::UString(L"X"));
    EXPECT_EQ(set->xmlEncoding(), base::UString(L"utf-8"));
    // Without a Properties element the set still has a root group, which is empty and not null.
    EXPECT_TRUE(set->rootGroup()->properties().empty());
    EXPECT_NE(set->xmlText().find("AnyRoot"), std::string::npos);
}

TEST(DefinitionsReader, KindsAreMatchedExactlyAndOtherElementsWithoutCase)
{
    // "group" is no Group and is skipped; "properties" is the Properties element.
    const auto set = read("<R><properties><group ID=\"G\"/><PROPERTY ID=\"Q\"/><Property ID=\"P\"/></properties>"
                          "<Properties><Property ID=\"Later\"/></Properties></R>");
    const WvfGroupDefinition& root = *set->rootGroup();
    EXPECT_TRUE(root.groups().empty());
    // A size of one checks two rules at once: PROPERTY in capitals is not taken as a Property, and
    // the second Properties element adds nothing, so "Later" is missing.
    ASSERT_EQ(root.properties().size(), 1u);
    EXPECT_EQ(root.properties()[0]->id(), base::UString(L"P"));
}

TEST(DefinitionsReader, UnspecifiedSettingsStayUnsetAndSearchableDefaultsToTrue)
{
    const auto set = read(withProperties("<Property ID=\"P\"/><Group ID=\"G\"/>"));
    // A Property without DataType is read as a string definition, so the cast succeeds.
    const auto p = property<WvfStringDefinition>(*set->rootGroup(), 0);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->searchable());
    // Visible and Required are optionals, so EXPECT_FALSE passes only while they are unset. A
    // stored false would count as true here and fail the check.
    EXPECT_FALSE(p->visible());
    EXPECT_FALSE(p->required());
    EXPECT_FALSE(p->editable());
    EXPECT_FALSE(p->ksrApproval());
    EXPECT_FALSE(p->defaultValue());
    EXPECT_TRUE(p->wvfNodePath().empty());
    // A group without Visible is visible.
    EXPECT_EQ(set->rootGroup()->groups()[0]->visible(), std::optional<bool>(true));
}

TEST(DefinitionsReader, BooleanWordsInAnyCase)
{
    const struct {
        const char* text;
        bool value;
    } words[] = {{"yes", true}, {"True", true}, {"YES", true}, {"no", false}, {"FALSE", false}};
    // The words are accepted whatever their case. The text streamed after the check tells which
    // entry of the table failed.
    for (const auto& word : words) {
        const auto set = read(withProperties(std::string("<Property ID=\"P\" Visible=\"") + word.text + "\"/>"));
        EXPECT_EQ(set->rootGroup()->properties()[0]->visible(), std::optional<bool>(word.value)) << word.text;
    }
    // Digits and the empty string are no booleans and end the load instead of falling back to
    // unset. The message gives the element with its ID.
    EXPECT_EQ(failureOf(withProperties("<Property ID=\"P\" Visible=\"1\"/>")),
              L"Attribute \"Visible\" of <Property ID = P> has an invalid value \"1\"");
    EXPECT_EQ(failureOf(withProperties("<Property ID=\"P\" Visible=\"\"/>")),
              L"Attribute \"Visible\" of <Property ID = P> has an invalid value \"\"");
    EXPECT_EQ(failureOf(withProperties("<Group ID=\"G\" Visible=\"on\"/>")),
              L"Attribute \"Visible\" of <Group ID = G> has an invalid value \"on\"");
    // With no ID on the element, the message shortens to <Property>.
    EXPECT_EQ(failureOf(withProperties("<Property DataType=\"DateTime\" UseCurrentAsDefault=\"y\"/>")),
              L"Attribute \"UseCurrentAsDefault\" of <Property> has an invalid value \"y\"");
}

TEST(DefinitionsReader, IntegerValues)
{
    // An empty value and a missing one differ. The empty MinValue of A gives 0, while B has no
    // MinValue and its minimum stays unset. An empty StepSize gives the default of 1.
    const auto set = read(withProperties("<Property ID=\"A\" DataType=\"integer\" MinValue=\"\" MaxValue=\"+7\" "
                                         "DefaultValue=\"-2147483648\" StepSize=\"\"/>"
                                         "<Property ID=\"B\" DataType=\"Integer\" StepSize=\"5\"/>"));
    const auto a = property<WvfIntDefinition>(*set->rootGroup(), 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->minimum(), std::optional<int>(0));   // empty optional integer: 0
    EXPECT_EQ(a->maximum(), std::optional<int>(7));
    // Written as a subtraction because 2147483648 does not fit an int, so the plain literal with a
    // minus sign would have a wider type than the optional<int> it is compared with.
    EXPECT_EQ(a->defaultInt(), std::optional<int>(-2147483647 - 1));
    EXPECT_EQ(a->stepSize(), 1);   // empty integer: the default
    const auto b = property<WvfIntDefinition>(*set->rootGroup(), 1);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->minimum());
    EXPECT_EQ(b->stepSize(), 5);

    // The whole text must be a decimal integer within int range: fractions, spaces on either side,
    // hex, exponents and a double sign fail, and so does 2147483648, one above the maximum. The
    // last entry is a digit outside ASCII, which must not pass as a digit either.
    for (const char* bad : {"1.5", " 1", "1 ", "2147483648", "0x10", "1e3", "+-1", "\xd9\xa3"}) {
        EXPECT_EQ(failureOf(withProperties(std::string("<Property ID=\"N\" DataType=\"Integer\" StepSize=\"") + bad +
                                           "\"/>")),
                  L"Attribute \"StepSize\" of <Property ID = N> has an invalid value \"" +
                      (std::string(bad) == "\xd9\xa3" ? std::wstring(1, L'\u0663') : wide(bad)) + L"\"")
            << bad;
    }
}

TEST(DefinitionsReader, DecimalValues)
{
    // Exponents and a missing leading zero are fine for decimals, though "1e3" is refused for an
    // integer. An empty value reads as 0.
    const struct {
        const char* text;
        float value;
    } good[] = {{"1e3", 1000.0f}, {"-2.5", -2.5f}, {"+.5", 0.5f}, {"1E-2", 0.01f}, {"", 0.0f}};
    for (const auto& g : good) {
        const auto set =
            read(withProperties(std::string("<Property ID=\"D\" DataType=\"Decimal\" DefaultValue=\"") + g.text + "\"/>"));
        const auto d = property<WvfFloatDefinition>(*set->rootGroup(), 0);
        ASSERT_TRUE(d);
        // The comparison is exact, so "1E-2" must give the very float that the literal 0.01f has,
        // not merely a close one.
        EXPECT_EQ(d->defaultFloat(), std::optional<float>(g.value)) << g.text;
    }
    // The words for infinity and not-a-number are accepted in short and long form and in differing
    // case, with a sign in front where needed.
    const auto special = read(withProperties("<Property ID=\"D\" DataType=\"Decimal\" MinValue=\"-INF\" "
                                             "MaxValue=\"Infinity\" DefaultValue=\"nan\" Decimals=\"1\"/>"));
    const auto d = property<WvfFloatDefinition>(*special->rootGroup(), 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d->minimum(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(*d->maximum(), std::numeric_limits<float>::infinity());
    // NaN is not equal to itself, so a comparison with EXPECT_EQ would fail even for the right
    // result.
    EXPECT_TRUE(std::isnan(*d->defaultFloat()));
    EXPECT_EQ(d->decimals(), 1);
    // StepSize is not given in this document, so the default of 1 applies.
    EXPECT_EQ(d->stepSize(), 1.0f);
    // A number that is valid only at its start must fail as a whole: "1e" and "1e+" lack the
    // exponent's digits, "1,5" uses a comma and "1.5." has a second point. Nothing may be cut off
    // silently.
    for (const char* bad : {"1e", " 1", "1e+", "-", "1,5", "1.5.", "abc"}) {
        EXPECT_EQ(failureOf(withProperties(std::string("<Property ID=\"D\" DataType=\"Decimal\" DefaultValue=\"") +
                                           bad + "\"/>")),
                  L"Attribute \"DefaultValue\" of <Property ID = D> has an invalid value \"" + wide(bad) + L"\"")
            << bad;
    }
}

TEST(DefinitionsReader, NodePathsSplitAtEverySeparator)
{
    // Slash and backslash both separate names. Only E has an empty WvfNode, while F and its group
    // H have none at all, which leads to different paths.
    const auto set = read(withProperties(
        "<Property ID=\"A\" WvfNode=\"top / Group A\"/>"
        "<Property ID=\"B\" WvfNode=\"/a//b\"/>"
        "<Property ID=\"C\" WvfNode=\"x\\y/z\"/>"
        "<Property ID=\"E\" WvfNode=\"\"/>"
        "<Group ID=\"G\" WvfNode=\"x\"><Group ID=\"H\"><Property ID=\"F\"/></Group></Group>"));
    const WvfGroupDefinition& root = *set->rootGroup();
    // Spaces around the separator are dropped, but the one inside "Group A" belongs to the name
    // and stays.
    EXPECT_EQ(root.properties()[0]->wvfNodePath(), pathOf({L"top", L"Group A"}));
    // Empty names are kept: the leading slash of "/a//b" gives one before "a", and the doubled
    // slash gives another between "a" and "b".
    EXPECT_EQ(root.properties()[1]->wvfNodePath(), pathOf({L"", L"a", L"", L"b"}));
    EXPECT_EQ(root.properties()[2]->wvfNodePath(), pathOf({L"x", L"y", L"z"}));
    // An empty WvfNode is still a path, holding one empty name. A missing attribute takes the
    // enclosing path instead.
    EXPECT_EQ(root.properties()[3]->wvfNodePath(), pathOf({L""}));
    // F takes its path from G through H, since neither F nor H names one. Inheritance therefore
    // reaches over more than one level.
    EXPECT_EQ(root.groups()[0]->groups()[0]->properties()[0]->wvfNodePath(), pathOf({L"x"}));
}

TEST(DefinitionsReader, ListsTakeTheirPathAndItems)
{
    // A list must end up with a path. Here it has none of its own and the root group offers none
    // to inherit, so the load fails.
    EXPECT_EQ(failureOf(withProperties("<List ID=\"L\"/>")), L"No Wvf node path defined for list \"L\"");
    // The first list has no WvfNode and takes the group's "g/h", while the second brings its own.
    // The lower-case listitem is still recognised.
    const auto set = read(withProperties(
        "<Group ID=\"G\" WvfNode=\"g/h\">"
        "<List ID=\"Inherits\"><listitem DefaultProperty=\"B\"><Property ID=\"A\"/><Property ID=\"B\" "
        "DataType=\"Boolean\"/></listitem></List>"
        "<List ID=\"Empty\" WvfNode=\"e\"/>"
        "</Group>"));
    const WvfGroupDefinition& group = *set->rootGroup()->groups()[0];
    ASSERT_EQ(group.lists().size(), 2u);
    const WvfListDefinition& inherits = *group.lists()[0];
    EXPECT_EQ(inherits.wvfNodePath(), pathOf({L"g", L"h"}));
    ASSERT_TRUE(inherits.listItem());
    ASSERT_EQ(inherits.listItem()->properties().size(), 2u);
    // DefaultProperty holds an ID in the document, but the definition refers to the property
    // object itself, here the second one.
    EXPECT_EQ(inherits.listItem()->defaultProperty(), inherits.listItem()->properties()[1]);
    // Items have the empty path, not the list's.
    EXPECT_TRUE(inherits.listItem()->properties()[0]->wvfNodePath().empty());
    const WvfListDefinition& empty = *group.lists()[1];
    // A list without a listitem element still gets an item definition, just without properties and
    // without a default.
    ASSERT_TRUE(empty.listItem());
    EXPECT_TRUE(empty.listItem()->properties().empty());
    EXPECT_FALSE(empty.listItem()->defaultProperty());
}

TEST(DefinitionsReader, EnumerationsKeepTheirValuesInOrder)
{
    // The Comment element between the values is passed over without leaving a gap, and the
    // lower-case value element counts as a value.
    const auto set = read(withProperties(
        "<Property ID=\"E\" DataType=\"ENUMERATION\" DefaultValue=\"b\"><Value DisplayName=\"A\" WvfValue=\"a\"/>"
        "<Comment/><value DisplayName=\"B\" WvfValue=\"b\"/><Value DisplayName=\"B again\" WvfValue=\"b\"/></Property>"));
    const auto e = property<WvfEnumerationDefinition>(*set->rootGroup(), 0);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->values().size(), 3u);   // two values with one stored text are accepted
    EXPECT_EQ(e->values()[1]->displayName(), base::UString(L"B"));
    EXPECT_EQ(e->values()[1]->wvfValue(), base::UString(L"b"));
    // The default is kept as the stored text. With two values storing "b", it does not tell which
    // of them is meant.
    EXPECT_EQ(e->defaultText(), std::optional<base::UString>(L"b"));
}

TEST(DefinitionsReader, StructuresHoldTheirMembers)
{
    // Three paths could be confused here: the group's "g", the structure's "own" and that of the
    // members, which name none themselves. UnitID refers to the second member by its ID.
    const auto set = read(withProperties(
        "<Group ID=\"G\" WvfNode=\"g\"><Structure ID=\"S\" WvfNode=\"own\" UnitID=\"U\" KSRApproval=\"true\" "
        "Required=\"yes\"><Property ID=\"W\" DataType=\"Decimal\"/><Property ID=\"U\" DataType=\"Enumeration\">"
        "<Value DisplayName=\"mm\" WvfValue=\"mm\"/></Property></Structure></Group>"));
    const auto s = property<WvfStructureDefinition>(*set->rootGroup()->groups()[0], 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->wvfNodePath(), pathOf({L"own"}));
    EXPECT_EQ(s->unitId(), std::optional<base::UString>(L"U"));
    EXPECT_EQ(s->required(), std::optional<bool>(true));
    ASSERT_EQ(s->members().size(), 2u);
    // Members take the structure's enclosing path, not its own.
    EXPECT_EQ(s->members()[0]->wvfNodePath(), pathOf({L"g"}));
    // dataType() is compared as an int, so the scoped enumerator needs the cast.
    EXPECT_EQ(s->members()[1]->dataType(), static_cast<int>(WvfDataType::Enumeration));
    // A member with KSRApproval is fine while the structure does not set it.
    read(withProperties("<Structure ID=\"S\"><Property ID=\"W\" KSRApproval=\"no\"/></Structure>"));
    // A member's Searchable alone is enough to be refused. The message lists all four attributes,
    // whichever of them was found.
    EXPECT_EQ(failureOf(withProperties("<Structure ID=\"S\"><Property ID=\"W\" Searchable=\"true\"/></Structure>")),
              L"Structure \"S\": the attributes Required, Editable, Visible and Searchable must not be specified in "
              L"each property, but in the structure itself");
}

TEST(DefinitionsReader, LinksResolveInIdOrder)
{
    // A links to B, B to C: A is completed first, from B as B is before its
    // own completion; B takes C's description.
    const auto set = read(withProperties("<Property ID=\"A\" LinkedProperty=\"B\"/>"
                                         "<Property ID=\"C\" Description=\"from C\" DefaultValue=\"c\"/>"
                                         "<Property ID=\"B\" LinkedProperty=\"C\" Required=\"true\"/>"));
    // The indices follow the document, where C stands before B. Links are completed by ID instead,
    // so position and completion order differ on purpose.
    const auto a = property<WvfStringDefinition>(*set->rootGroup(), 0);
    const auto c = property<WvfStringDefinition>(*set->rootGroup(), 1);
    const auto b = property<WvfStringDefinition>(*set->rootGroup(), 2);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->linkedProperty(), b);
    EXPECT_EQ(b->linkedProperty(), c);
    // Required stands on B itself, so A can take it. The description and default that B gets from
    // C arrive after A was completed, hence the empty results below.
    EXPECT_EQ(a->required(), std::optional<bool>(true));
    EXPECT_TRUE(a->description().empty());
    EXPECT_FALSE(a->defaultText());
    EXPECT_EQ(b->description(), base::UString(L"from C"));
    EXPECT_EQ(b->defaultText(), std::optional<base::UString>(L"c"));

    // The other way round (Z links to Y, Y to X) the chain resolves fully.
    const auto chained = read(withProperties("<Property ID=\"Z\" LinkedProperty=\"Y\"/>"
                                             "<Property ID=\"X\" Description=\"from X\"/>"
                                             "<Property ID=\"Y\" LinkedProperty=\"X\"/>"));
    // By ID, Y comes before Z: Y first takes "from X" from X, then Z takes it from Y, although Z
    // stands first in the document.
    EXPECT_EQ(chained->rootGroup()->properties()[0]->description(), base::UString(L"from X"));

    // Cycles of links load (each side completed once), and the set is freed
    // with them: a link does not own the property it names.
    auto cycle = read(withProperties("<Property ID=\"P\" LinkedProperty=\"Q\" Description=\"p\"/>"
                                     "<Property ID=\"Q\" LinkedProperty=\"P\"/>"));
    // P is completed first and keeps its own "p", as Q has nothing to give yet. Q then takes "p"
    // from P.
    EXPECT_EQ(cycle->rootGroup()->properties()[1]->description(), base::UString(L"p"));
    // The weak pointer watches P without keeping it alive. If links owned their targets, P and Q
    // would hold each other and the pointer would not expire after the reset.
    const std::weak_ptr<WvfPropertyDefinition> p = cycle->rootGroup()->properties()[0];
    // The pointer from lock() lives only until the end of this statement, so it does not delay the
    // release checked below.
    EXPECT_EQ(p.lock()->linkedProperty(), cycle->rootGroup()->properties()[1]);
    cycle.reset();
    EXPECT_TRUE(p.expired());
}

TEST(DefinitionsReader, IdsAreUniquePerFileOnly)
{
    // A missing ID counts as the empty ID, so the Property clashes with the Group. Groups and
    // properties share one space of IDs.
    EXPECT_EQ(failureOf(withProperties("<Group ID=\"\"/><Property/>")), L"Duplicate ID \"\" found");
    lxtest::TempDir dir;
    deftest::writeDefinitions(dir.file("a.xml"), withProperties("<Property ID=\"P\"/>"));
    deftest::writeDefinitions(dir.file("b.xml"), withProperties("<Property ID=\"P\"/>"));
    // Both files use "P" and still load, as the check for duplicates starts afresh with each file.
    const auto sets = WvfMetaDataDefinitionsReader().readAll(wide(dir.path()));
    ASSERT_EQ(sets->size(), 2u);
}

TEST(DefinitionsReader, TheFolderScanTakesFilesEndingInXmlInNameOrder)
{
    lxtest::TempDir dir;
    deftest::writeDefinitions(dir.file("b.xml"), "<R ID=\"b\"/>");
    deftest::writeDefinitions(dir.file("Sets.XML"), "<R ID=\"Sets\"/>");
    // The name ends in "xml" but has no ".xml" extension. It is taken, since only the last letters
    // of the name count.
    deftest::writeDefinitions(dir.file("notes.myxml"), "<R ID=\"notes\"/>");
    deftest::writeDefinitions(dir.file("a.xml"), "<R ID=\"a\"/>");
    // A name that is no UTF-8 is opened by the bytes the folder gave.
    deftest::writeDefinitions(dir.file("caf\xe9.xml"), "<R ID=\"latin\"/>");
    lxtest::writeFileBytes(dir.file("readme.txt"), "not a definition file");
    // This content is not well-formed, so the load would fail if the file were taken in spite of
    // the tilde.
    lxtest::writeFileBytes(dir.file("broken.xml~"), "<");
    // A folder is left out even when its name fits, whereas the link below is followed to its file
    // and loads the set "a" a second time.
    boost::filesystem::create_directory(dir.file("old.xml"));
    boost::filesystem::create_symlink(dir.file("a.xml"), dir.file("link.xml"));
    const auto sets = WvfMetaDataDefinitionsReader().readAll(wide(dir.path()));
    std::vector<std::wstring> ids;
    for (const auto& set : *sets)
        ids.push_back(set->id().toWString());
    // Names are ordered by character code, so the capital S of "Sets.XML" comes before "a.xml".
    // The second "a" comes from link.xml, which sorts between the name with the byte e9 and
    // notes.myxml.
    EXPECT_EQ(ids, (std::vector<std::wstring>{L"Sets", L"a", L"b", L"latin", L"a", L"notes"}));

    lxtest::TempDir empty;
    lxtest::writeFileBytes(empty.file("readme.txt"), "nothing here");
    // A folder with no matching file gives an empty list, neither null nor an exception.
    EXPECT_TRUE(WvfMetaDataDefinitionsReader().readAll(wide(empty.path()))->empty());
}

TEST(DefinitionsReader, AFailingFileEndsTheWholeLoad)
{
    lxtest::TempDir dir;
    deftest::writeDefinitions(dir.file("1.xml"), withProperties("<Property ID=\"P\"/>"));
    deftest::writeDefinitions(dir.file("2.xml"), withProperties("<Property ID=\"P\" Visible=\"1\"/>"));
    deftest::writeDefinitions(dir.file("3.xml"), withProperties("<Property ID=\"P\"/>"));
    // Declared outside the try block so that it can be checked after the exception.
    WvfMetaDataDefinitionSetsPtr sets;
    try {
        sets = WvfMetaDataDefinitionsReader().readAll(wide(dir.path()));
        FAIL() << "loaded";
    } catch (const FileFormatException& e) {
        // The error names the file that failed, so a bad definition can be found among many.
        EXPECT_EQ(e.filePath(), wide(dir.file("2.xml")));
    }
    // No partial result is handed out: 1.xml was fine, but its set is lost with the failed load.
    EXPECT_FALSE(sets);
}

TEST(DefinitionsReader, AFileWithoutPropertiesStillReadsItsOtherParts)
{
    // Empty sections are accepted and give empty collections, and the missing Properties element
    // does not stop the load.
    const auto set = read("<R><DedicatedProperties/><Dependencies/></R>");
    EXPECT_TRUE(set->rootGroup()->properties().empty());
    EXPECT_TRUE(set->dependencies().empty());
    EXPECT_TRUE(set->dedicatedProperties().empty());
}

// The document names a DTD and an external entity in files beside it; the
// reader must not read either (the DTD would give every Property Visible="1",
// which fails; the entity's text would end up in the set's text): the whole
// document type is refused, naming the file.
TEST(DefinitionsReader, ADoctypeNamingLocalFilesIsNotExpanded)
{
    lxtest::TempDir dir;
    // Both files exist at the places named in the document, so the failure expected below cannot
    // come from a missing file.
    lxtest::writeFileBytes(dir.file("defaults.dtd"), "<!ATTLIST Property Visible CDATA \"1\">\n");
    lxtest::writeFileBytes(dir.file("secret.txt"), "SECRET-CONTENT");
    const std::string path = deftest::writeDefinitions(
        dir.file("d.xml"), "<!DOCTYPE R SYSTEM \"file://" + dir.file("defaults.dtd") +
                               "\" [<!ENTITY secret SYSTEM \"file://" + dir.file("secret.txt") +
                               "\">]>\n<R><Note>&secret;</Note><Properties><Property ID=\"P\"/></Properties></R>");
    try {
        WvfMetaDataDefinitionsReader().readFile(wide(path));
        ADD_FAILURE() << "loaded";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.filePath(), wide(path));
        EXPECT_EQ(e.detail(), L"Error parsing XML: Document type declarations (DOCTYPE) are not accepted");
        // The message must not repeat the entity's text either.
        EXPECT_EQ(std::string(e.what()).find("SECRET-CONTENT"), std::string::npos);
    }
}

} // namespace

namespace {

// Nesting is bounded for elements of any name: the set keeps the document as
// indented text, which would grow with the square of the depth (here to
// hundreds of megabytes from 140 KB).
TEST(DefinitionsReader, DeeplyNestedElementsAreRefused)
{
    // The deep part sits in Notes, outside Properties, and the property itself is valid. Only the
    // depth can make this document fail.
    std::string body = "<R><Properties><Property ID=\"P\"/></Properties><Notes>";
    std::string deep;
    // Each level adds 3 characters for the opening and 4 for the closing tag, so 20000 levels make
    // 140000 characters.
    for (int i = 0; i < 20000; ++i)
        deep += "<n>";
    for (int i = 0; i < 20000; ++i)
        deep += "</n>";
    EXPECT_EQ(failureOf(body + deep + "</Notes></R>"), L"Elements nested deeper than 256 levels");
    // 256 levels below the root are fine.
    std::string allowed = "<R>";
    // The root does not count towards the limit: with 256 elements inside R, the innermost one is
    // at level 256 and is still allowed.
    for (int i = 0; i < 256; ++i)
        allowed += "<n>";
    allowed += "text";
    for (int i = 0; i < 256; ++i)
        allowed += "</n>";
    EXPECT_TRUE(read(allowed + "</R>")->rootGroup()->properties().empty());
    std::string refused = "<R>";
    // One level more than the document above, which pins the limit exactly between 256 and 257.
    for (int i = 0; i < 257; ++i)
        refused += "<n>";
    for (int i = 0; i < 257; ++i)
        refused += "</n>";
    EXPECT_EQ(failureOf(refused + "</R>"), L"Elements nested deeper than 256 levels");
}

} // namespace
