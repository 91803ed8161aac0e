// Dependencies and dedicated properties as definition files give them.

#include <Libraries/Materials/MetaData/WvfDedicatedProperty.h>

#include "DefinitionsTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Libraries::Materials::MetaData;
using deftest::failureOf;
using deftest::read;
using deftest::withProperties;

// Reads small definition documents built in memory and checks the dependencies and dedicated
// properties of the set that comes back. Each test gives withProperties the properties and, where
// needed, the further sections, passes the text to read, then asks the set for a dependency by its
// source ID or for a dedicated property by number. idsOf renders a definition list as IDs in list
// order with a star on each override, so one comparison checks order, completeness and origin.
// byId fetches the object from the group tree for comparison with what a dependency or key refers
// to.
std::vector<std::wstring> idsOf(const WvfDefinitionList& list)
{
    std::vector<std::wstring> ids;
    for (const auto& definition : *list)
        ids.push_back(definition->id().toWString() + (definition->dependencyOverride() ? L"*" : L""));
    return ids;
}

// Searches one level only: the group's own properties first, then its direct groups, and gives
// nullptr if neither has the ID. Members of a structure, items of a list and the contents of
// subgroups are not reached, so tests that need those compare IDs instead.
WvfBaseDefinitionPtr byId(const WvfGroupDefinition& group, const wchar_t* id)
{
    for (const auto& p : group.properties())
        if (p->id() == base::UString(id))
            return p;
    for (const auto& g : group.groups())
        if (g->id() == base::UString(id))
            return g;
    return nullptr;
}

// Wraps the string in a UString first, so the variant is built from a string; Boolean sources are
// asked with a variant built from a bool instead.
wvf::WvfVariantType text(const wchar_t* value)
{
    return wvf::WvfVariantType(base::UString(value));
}

// Dependencies refer to these values by WvfValue, so "red" and not "Red". Users wrap the pointer
// in std::string, because a literal cannot be added to a char pointer.
const char* const kColours = "<Property ID=\"E\" DataType=\"Enumeration\"><Value DisplayName=\"Red\" WvfValue=\"red\"/>"
                             "<Value DisplayName=\"Green\" WvfValue=\"green\"/><Value DisplayName=\"Blue\" "
                             "WvfValue=\"blue\"/></Property>";

// Two values: the first overrides P and G, the second only P.
TEST(DefinitionDependencies, EveryValueListNamesEveryOverriddenId)
{
    // The red element names G before P, while the tree declares P before G. The lists expected
    // below therefore show which order each of them follows. Blue is left without a SourceValue on
    // purpose, for the fallback check at the end.
    const auto set = read(withProperties(std::string(kColours) + "<Property ID=\"P\" Visible=\"true\"/><Group ID=\"G\"/>",
                                         "<Dependencies><Dependency SourceID=\"E\" ApplyDefaultValues=\"Yes\">"
                                         "<SourceValue WvfValue=\"red\"><Group ID=\"G\" Visible=\"false\"/>"
                                         "<Property ID=\"P\" Visible=\"false\"/></SourceValue>"
                                         "<SourceValue WvfValue=\"green\"><Property ID=\"P\" Required=\"true\"/>"
                                         "</SourceValue></Dependency></Dependencies>"));
    const WvfGroupDefinition& root = *set->rootGroup();
    // The cast gives nullptr both when E has no dependency and when it has one of another kind, so
    // the assertion has to come before the first use.
    auto* dependency = dynamic_cast<WvfEnumerationDependency*>(set->dependencyFor(L"E"));
    ASSERT_NE(dependency, nullptr);
    EXPECT_TRUE(dependency->applyDefaultValues());
    EXPECT_EQ(dependency->source(), byId(root, L"E"));

    // Property overrides first, then groups; the second list completed with G's base.
    const WvfDefinitionList red = dependency->definitionsFor(text(L"red"));
    const WvfDefinitionList green = dependency->definitionsFor(text(L"green"));
    // Red overrides both IDs, so both carry a star. Green overrides P only; G still appears,
    // without a star, so switching from red to green also says what G goes back to.
    EXPECT_EQ(idsOf(red), (std::vector<std::wstring>{L"P*", L"G*"}));
    EXPECT_EQ(idsOf(green), (std::vector<std::wstring>{L"P*", L"G"}));
    EXPECT_EQ((*green)[1], byId(root, L"G"));   // the very object of the group tree
    // Here G comes before P, unlike in the value lists, so a position in one list must not be used
    // as an index into the other.
    EXPECT_EQ(idsOf(dependency->baseDefinitions()), (std::vector<std::wstring>{L"G", L"P"}));
    EXPECT_EQ((*dependency->baseDefinitions())[1], byId(root, L"P"));

    // Overrides carry only what the element gives.
    const auto& hideP = dynamic_cast<const WvfStringDefinition&>(*(*red)[0]);
    EXPECT_EQ(hideP.visible(), std::optional<bool>(false));
    EXPECT_FALSE(hideP.required());
    // An empty optional converts to false, but one that holds false converts to true. This check
    // therefore means "not given", which differs from the explicit false of visible() above.
    EXPECT_FALSE(hideP.ksrApproval());
    EXPECT_TRUE(hideP.displayName().empty());

    // A value without a list, and no value, give the base list.
    EXPECT_EQ(dependency->definitionsFor(text(L"blue")), dependency->baseDefinitions());
    EXPECT_EQ(dependency->definitionsFor(std::nullopt), dependency->baseDefinitions());
    EXPECT_TRUE(dependency->affects(L"P"));
    EXPECT_TRUE(dependency->affects(L"G"));
    // The source steers the dependency but is not itself among the definitions that it changes.
    EXPECT_FALSE(dependency->affects(L"E"));
}

TEST(DefinitionDependencies, BooleanSourcesTakeBooleanWords)
{
    // The section and element names are in lower case here, unlike in the other tests, and must be
    // read just the same. T has UseCurrentAsDefault set to true, so that the false expected of its
    // override cannot have been taken over from the base.
    const auto set = read(withProperties("<Property ID=\"B\" DataType=\"Boolean\"/><Property ID=\"T\" "
                                         "DataType=\"DateTime\" UseCurrentAsDefault=\"true\"/>",
                                         "<dependencies><dependency SourceID=\"B\"><SourceValue WvfValue=\"Yes\">"
                                         "<Property ID=\"T\" Visible=\"true\"/></SourceValue><SourceValue "
                                         "WvfValue=\"no\"/></dependency></dependencies>"));
    auto* dependency = dynamic_cast<WvfBoolDependency*>(set->dependencyFor(L"B"));
    ASSERT_NE(dependency, nullptr);
    EXPECT_FALSE(dependency->applyDefaultValues());
    // The empty SourceValue for "no" counts as well: it gets its own list, completed with T's base
    // definition, which is why T shows without a star for false.
    ASSERT_EQ(dependency->valueDefinitions().size(), 2u);
    const WvfDefinitionList yes = dependency->definitionsFor(wvf::WvfVariantType(true));
    const WvfDefinitionList no = dependency->definitionsFor(wvf::WvfVariantType(false));
    EXPECT_EQ(idsOf(yes), (std::vector<std::wstring>{L"T*"}));
    EXPECT_EQ(idsOf(no), (std::vector<std::wstring>{L"T"}));
    // A DateTime override without UseCurrentAsDefault carries false.
    const auto& time = dynamic_cast<const WvfDateTimeDefinition&>(*(*yes)[0]);
    EXPECT_FALSE(time.useCurrentAsDefault());

    // "Yes" and "true" differ as text but are the same Boolean, so duplicates are found on the
    // converted value.
    EXPECT_EQ(failureOf(withProperties("<Property ID=\"B\" DataType=\"Boolean\"/>",
                                       "<Dependencies><Dependency SourceID=\"B\"><SourceValue WvfValue=\"Yes\"/>"
                                       "<SourceValue WvfValue=\"true\"/></Dependency></Dependencies>")),
              L"Duplicate source value found for dependency \"B\"");
}

TEST(DefinitionDependencies, OverridesByTheBaseDataType)
{
    // Apart from their IDs, the overrides give only what they change and name no DataType; the
    // type of each comes from the base definition with that ID.
    const auto set = read(withProperties(
        "<Property ID=\"B\" DataType=\"Boolean\"/><Property ID=\"I\" DataType=\"Integer\"/>"
        "<Property ID=\"D\" DataType=\"Decimal\"/><Property ID=\"S\"/>"
        "<Structure ID=\"St\"><Property ID=\"W\"/></Structure>" + std::string(kColours),
        "<Dependencies><Dependency SourceID=\"B\"><SourceValue WvfValue=\"true\">"
        "<Property ID=\"I\" DefaultValue=\"4\" KSRApproval=\"true\"/><Property ID=\"D\" DefaultValue=\"0.5\"/>"
        "<Property ID=\"S\" DefaultValue=\"x\" Editable=\"no\"/><Property ID=\"St\" DefaultValue=\"y\"/>"
        "<Property ID=\"E\" DefaultValue=\"pink\"><Value DisplayName=\"Pink\" WvfValue=\"pink\"/></Property>"
        "</SourceValue></Dependency>"
        // The value the override added is a value of E for a later dependency.
        "<Dependency SourceID=\"E\"><SourceValue WvfValue=\"pink\"/></Dependency></Dependencies>"));
    auto* dependency = dynamic_cast<WvfBoolDependency*>(set->dependencyFor(L"B"));
    ASSERT_NE(dependency, nullptr);
    const WvfDefinitionList list = dependency->definitionsFor(wvf::WvfVariantType(true));
    // Guards the fixed indices 0 to 4 below, which follow the order of the overrides in the XML:
    // I, D, S, St, E.
    ASSERT_EQ(list->size(), 5u);
    // A cast to a reference throws std::bad_cast on the wrong type, so each of these casts is
    // itself a check of the override's data type.
    const auto& i = dynamic_cast<const WvfIntDefinition&>(*(*list)[0]);
    EXPECT_EQ(i.defaultInt(), std::optional<int>(4));
    EXPECT_EQ(i.ksrApproval(), std::optional<bool>(true));
    // 0.5 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(dynamic_cast<const WvfFloatDefinition&>(*(*list)[1]).defaultFloat(), std::optional<float>(0.5f));
    const auto& s = dynamic_cast<const WvfStringDefinition&>(*(*list)[2]);
    EXPECT_EQ(s.defaultText(), std::optional<base::UString>(L"x"));
    EXPECT_EQ(s.editable(), std::optional<bool>(false));
    // A structure's override is a String definition with the structure's ID.
    const auto& st = dynamic_cast<const WvfStringDefinition&>(*(*list)[3]);
    EXPECT_EQ(st.id(), base::UString(L"St"));
    EXPECT_EQ(st.defaultText(), std::optional<base::UString>(L"y"));
    const auto& e = dynamic_cast<const WvfEnumerationDefinition&>(*(*list)[4]);
    // The override's own values replace the base's: only pink is there, without red, green or
    // blue.
    ASSERT_EQ(e.values().size(), 1u);
    EXPECT_EQ(e.values()[0]->wvfValue(), base::UString(L"pink"));
    EXPECT_NE(set->dependencyFor(L"E"), nullptr);
}

TEST(DefinitionDependencies, NoDependenciesElementGivesNone)
{
    // A file without the section and one with an empty section must give the same empty
    // collection.
    EXPECT_TRUE(read(withProperties("<Property ID=\"B\" DataType=\"Boolean\"/>"))->dependencies().empty());
    EXPECT_TRUE(read(withProperties("<Property ID=\"B\" DataType=\"Boolean\"/>", "<Dependencies/>"))
                    ->dependencies()
                    .empty());
}

TEST(DedicatedProperties, KeysMapDefinitionsOfTheFile)
{
    // Nine elements give six properties: "Approved" repeats the key "approved" in other case,
    // NoSuchKey is passed over without an error, and SubMaterialsList is kept apart as a list.
    // Name serves two keys, which is allowed.
    const auto set = read(withProperties(
        "<Property ID=\"A\" DataType=\"Boolean\"/><Property ID=\"Name\"/>"
        "<Structure ID=\"Lab\"><Property ID=\"L\" DataType=\"Decimal\"/></Structure>"
        "<Group ID=\"G\" WvfNode=\"g\"><List ID=\"Subs\"><ListItem><Property ID=\"N\"/></ListItem></List></Group>",
        "<DedicatedProperties><approved ID=\"A\"/><DeviceType ID=\"Name\"/><DeviceModel ID=\"Name\"/>"
        "<MaterialDominantColorLabD65 ID=\"Lab\"/><MaterialDominantColorLabD65_L ID=\"L\"/>"
        "<MaterialName ID=\"N\"/><SubMaterialsList ID=\"Subs\"/><Approved ID=\"Name\"/><NoSuchKey ID=\"A\"/>"
        "</DedicatedProperties>"));
    const WvfGroupDefinition& root = *set->rootGroup();
    EXPECT_EQ(set->dedicatedProperty(23), byId(root, L"A"));   // the first element of a key counts
    EXPECT_EQ(set->dedicatedProperty(1), byId(root, L"Name"));
    EXPECT_EQ(set->dedicatedProperty(2), byId(root, L"Name"));
    EXPECT_EQ(set->dedicatedProperty(26), byId(root, L"Lab"));
    // L is a member of the structure Lab, out of byId's reach, so it is compared by ID after the
    // null check.
    ASSERT_TRUE(set->dedicatedProperty(27));
    EXPECT_EQ(set->dedicatedProperty(27)->id(), base::UString(L"L"));
    ASSERT_TRUE(set->dedicatedProperty(25));   // a list item's property
    EXPECT_EQ(set->dedicatedProperty(25)->id(), base::UString(L"N"));
    ASSERT_TRUE(set->dedicatedList(62));
    EXPECT_EQ(set->dedicatedList(62), root.groups()[0]->lists()[0]);
    EXPECT_EQ(set->dedicatedProperties().size(), 6u);

    // A property alone fills no key: without the section the lookup gives null, although A exists
    // and has the type used above.
    EXPECT_FALSE(read(withProperties("<Property ID=\"A\" DataType=\"Boolean\"/>"))->dedicatedProperty(23));
}

} // namespace
