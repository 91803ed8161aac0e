// The definition model on its own: completing from a linked property,
// applying an override, cloning, default values, dependency look-ups and the
// registrations of a set.

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Materials/MetaData/WvfDedicatedProperty.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitions.h>
#include <Wvf/document/WvfVariantType.h>

#include <QMetaType>

#include <gtest/gtest.h>

namespace {

using namespace Libraries::Materials::MetaData;
using Libraries::Basics::Exceptions::FileFormatException;

// Definitions are built in memory here, with made() and their setters, and no definition file is
// read. The tests keep two opposite merges apart: completeFrom fills only the gaps of a definition
// from a linked one, while applyOverride lets what the other specifies win. Dependencies then map
// a source value to a definition list, falling back to the base list and at last to an empty one.
// A set registers properties, lists and dependencies under keys and refuses a key already taken
// with a FileFormatException. The last test pins the order and data types of the dedicated keys.
template <typename T>
std::shared_ptr<T> made(const wchar_t* id)
{
    auto definition = std::make_shared<T>();
    definition->setId(id);
    return definition;
}

// Entries of different classes can be mixed because the elements are base pointers. An empty
// argument gives an empty list, not a null pointer, and later tests compare the returned pointers
// to recognise a list.
WvfDefinitionList definitionList(std::initializer_list<WvfBaseDefinitionPtr> definitions)
{
    return std::make_shared<std::vector<WvfBaseDefinitionPtr>>(definitions);
}

TEST(WvfDefinitions, PropertiesStartWithTheirDataTypeAndKsrApprovalFalse)
{
    const std::pair<WvfPropertyDefinitionPtr, WvfDataType> cases[] = {
        {std::make_shared<WvfStringDefinition>(), WvfDataType::String},
        {std::make_shared<WvfDateTimeDefinition>(), WvfDataType::DateTime},
        {std::make_shared<WvfBoolDefinition>(), WvfDataType::Boolean},
        {std::make_shared<WvfIntDefinition>(), WvfDataType::Integer},
        {std::make_shared<WvfFloatDefinition>(), WvfDataType::Decimal},
        {std::make_shared<WvfEnumerationDefinition>(), WvfDataType::Enumeration},
        {std::make_shared<WvfStructureDefinition>(), WvfDataType::Structure},
    };
    for (const auto& [definition, type] : cases) {
        EXPECT_EQ(definition->dataType(), static_cast<int>(type));
        // This flag starts as a set false, not as unset. Tests that want it unspecified therefore
        // have to clear it with nullopt.
        EXPECT_EQ(definition->ksrApproval(), std::optional<bool>(false));
        // EXPECT_FALSE on an optional asks whether it holds a value, so required and visible must
        // be unset here; an optional holding false would fail.
        EXPECT_FALSE(definition->required());
        EXPECT_FALSE(definition->visible());
        EXPECT_FALSE(definition->searchable());
        EXPECT_FALSE(definition->dependencyOverride());
    }
    const WvfIntDefinition number;
    EXPECT_EQ(number.stepSize(), 1);
    const WvfFloatDefinition decimal;
    EXPECT_EQ(decimal.decimals(), 2);
    EXPECT_EQ(decimal.stepSize(), 1.0f);
}

TEST(WvfDefinitions, CompleteFromFillsOnlyWhatIsUnspecified)
{
    auto linked = made<WvfIntDefinition>(L"B");
    linked->setDisplayName(L"Linked");
    linked->setVisible(false);
    linked->setDescription(L"from B");
    linked->setRequired(true);
    linked->setEditable(false);
    linked->setMinimum(1);
    linked->setMaximum(9);
    linked->setDefaultInt(5);
    // Differs from the initial 1, so the check below would notice if the step were taken over.
    linked->setStepSize(3);

    auto own = made<WvfIntDefinition>(L"A");
    own->setDisplayName(L"Own");
    own->setVisible(true);
    own->setRequired(false);
    // Clears the initial false; otherwise the field would count as specified and the completion
    // would have no gap to fill.
    own->setKsrApproval(std::nullopt);
    own->setMaximum(4);
    // Each field is decided by itself. With 1, 9 and 5 on the linked side and only a maximum of 4
    // here, the result is minimum 1, maximum 4 and default 5: the borrowed default is not fitted
    // to the own maximum.
    own->completeFrom(*linked);
    EXPECT_EQ(own->displayName(), base::UString(L"Own"));
    EXPECT_EQ(own->visible(), std::optional<bool>(true));
    EXPECT_EQ(own->description(), base::UString(L"from B"));
    EXPECT_EQ(own->required(), std::optional<bool>(false));   // set false stays false
    EXPECT_EQ(own->editable(), std::optional<bool>(false));
    EXPECT_EQ(own->ksrApproval(), std::optional<bool>(false));
    EXPECT_EQ(own->minimum(), std::optional<int>(1));
    EXPECT_EQ(own->maximum(), std::optional<int>(4));
    EXPECT_EQ(own->defaultInt(), std::optional<int>(5));
    EXPECT_EQ(own->stepSize(), 1);   // the step size is not completed

    // Empty and absent take the other's.
    auto bare = made<WvfIntDefinition>(L"C");
    // Nothing but the id is set here, so both an empty display name and an unset flag count as
    // gaps. The linked false is copied as a value of its own.
    bare->completeFrom(*linked);
    EXPECT_EQ(bare->displayName(), base::UString(L"Linked"));
    EXPECT_EQ(bare->visible(), std::optional<bool>(false));

    // Another class completes only the base and property fields.
    auto text = made<WvfStringDefinition>(L"D");
    // Completing a string from an integer is no error. The shared fields are taken, and the
    // integer default of 5 leaves the default text unset.
    text->completeFrom(*linked);
    EXPECT_EQ(text->description(), base::UString(L"from B"));
    EXPECT_FALSE(text->defaultText());
}

TEST(WvfDefinitions, CompleteFromOfEnumerationsAndBooleans)
{
    auto linked = made<WvfEnumerationDefinition>(L"B");
    linked->addValue(std::make_shared<WvfEnumerationValue>(L"Red", L"red"));
    linked->setDefaultText(base::UString(L"red"));
    auto own = made<WvfEnumerationDefinition>(L"A");
    own->completeFrom(*linked);
    ASSERT_EQ(own->values().size(), 1u);
    // Pointers are compared: completing copies the list of values but not the values, so a change
    // to one value object would show in both enumerations.
    EXPECT_EQ(own->values()[0], linked->values()[0]);   // the same value objects
    EXPECT_EQ(own->defaultText(), std::optional<base::UString>(L"red"));

    auto flag = made<WvfBoolDefinition>(L"F");
    flag->setTrueText(L"On");
    flag->setFalseText(L"Off");
    flag->setDefaultBool(true);
    auto other = made<WvfBoolDefinition>(L"G");
    other->setTrueText(L"Yes");
    // The two texts are completed separately, so the own "Yes" ends up paired with the borrowed
    // "Off".
    other->completeFrom(*flag);
    EXPECT_EQ(other->trueText(), base::UString(L"Yes"));
    EXPECT_EQ(other->falseText(), base::UString(L"Off"));
    EXPECT_EQ(other->defaultBool(), std::optional<bool>(true));
}

TEST(WvfDefinitions, ApplyOverrideCopiesOnlyWhatTheOverrideSpecifies)
{
    auto base = made<WvfBoolDefinition>(L"P");
    base->setDisplayName(L"Shown");
    base->setVisible(true);
    base->setRequired(true);
    base->setEditable(true);
    base->setDefaultBool(false);
    base->setTrueText(L"On");

    auto hide = made<WvfBoolDefinition>(L"P");
    hide->setVisible(false);
    // A new definition already carries a set false here. Clearing it leaves visible as the one
    // flag this override states.
    hide->setKsrApproval(std::nullopt);
    // The override goes onto a clone because applyOverride changes the object it is called on. The
    // clone keeps its class, which is what makes the static cast valid.
    auto copy = std::static_pointer_cast<WvfBoolDefinition>(base->clone());
    copy->applyOverride(*hide);
    EXPECT_EQ(copy->visible(), std::optional<bool>(false));
    EXPECT_EQ(copy->required(), std::optional<bool>(true));
    EXPECT_EQ(copy->editable(), std::optional<bool>(true));
    // The unset default of the override leaves the false in place; likewise its empty texts do not
    // erase "On" and "Shown".
    EXPECT_EQ(copy->defaultBool(), std::optional<bool>(false));
    EXPECT_EQ(copy->trueText(), base::UString(L"On"));
    EXPECT_EQ(copy->displayName(), base::UString(L"Shown"));
    EXPECT_EQ(base->visible(), std::optional<bool>(true));   // the loaded definition is untouched

    auto value = made<WvfBoolDefinition>(L"P");
    value->setDefaultBool(true);
    // Overrides add up on the same object: after this second one the copy is still hidden from the
    // first and now defaults to true.
    copy->applyOverride(*value);
    EXPECT_EQ(copy->defaultBool(), std::optional<bool>(true));

    auto choice = made<WvfEnumerationDefinition>(L"E");
    choice->addValue(std::make_shared<WvfEnumerationValue>(L"A", L"a"));
    auto narrower = made<WvfEnumerationDefinition>(L"E");
    narrower->addValue(std::make_shared<WvfEnumerationValue>(L"B", L"b"));
    narrower->setDefaultText(base::UString(L"b"));
    // A list of values is replaced as a whole, not merged: "a" is gone and only "b" remains,
    // together with the default that belongs to it.
    choice->applyOverride(*narrower);
    ASSERT_EQ(choice->values().size(), 1u);
    EXPECT_EQ(choice->values()[0]->wvfValue(), base::UString(L"b"));
    EXPECT_EQ(choice->defaultText(), std::optional<base::UString>(L"b"));
}

TEST(WvfDefinitions, CloningAGroupCopiesItsListsAndSharesItsChildren)
{
    auto group = made<WvfGroupDefinition>(L"G");
    auto child = made<WvfStringDefinition>(L"P");
    group->addProperty(child);
    auto copy = std::dynamic_pointer_cast<WvfGroupDefinition>(group->clone());
    ASSERT_TRUE(copy);
    // Added to the copy alone. The original staying at 1 while the copy has 2 shows that each
    // group has its own list of children.
    copy->addProperty(made<WvfStringDefinition>(L"Q"));
    EXPECT_EQ(group->properties().size(), 1u);
    EXPECT_EQ(copy->properties().size(), 2u);
    // The child itself is shared, so changing a property through the cloned group would change it
    // for the original too.
    EXPECT_EQ(copy->properties()[0], child);

    auto item = made<WvfListItemDefinition>(L"");
    item->addProperty(child);
    item->setDefaultProperty(child);
    auto itemCopy = std::dynamic_pointer_cast<WvfListItemDefinition>(item->clone());
    ASSERT_TRUE(itemCopy);
    // The default property has to remain the same object as the entry in the list, which sharing
    // the children ensures.
    EXPECT_EQ(itemCopy->defaultProperty(), child);

    auto list = made<WvfListDefinition>(L"L");
    list->setListItem(item);
    list->setWvfNodePath({L"a", L"b"});
    auto listCopy = std::dynamic_pointer_cast<WvfListDefinition>(list->clone());
    ASSERT_TRUE(listCopy);
    // A cloned list shares its item definition, so properties added to that item would appear in
    // both lists.
    EXPECT_EQ(listCopy->listItem(), item);
    EXPECT_EQ(listCopy->wvfNodePath(), list->wvfNodePath());
}

TEST(WvfDefinitions, DefaultValuesTakeTheAlternativeOfTheirDataType)
{
    WvfStringDefinition text;
    EXPECT_FALSE(text.defaultValue());
    text.setDefaultText(base::UString(L"x"));
    // std::get throws when the variant holds another alternative, so each of these lines checks
    // the type of the default as well as its value.
    EXPECT_EQ(std::get<base::UString>(text.defaultValue()->base()), base::UString(L"x"));

    WvfBoolDefinition flag;
    flag.setDefaultBool(true);
    EXPECT_EQ(std::get<bool>(flag.defaultValue()->base()), true);

    WvfIntDefinition number;
    number.setDefaultInt(-3);
    EXPECT_EQ(std::get<int>(number.defaultValue()->base()), -3);

    WvfFloatDefinition decimal;
    decimal.setDefaultFloat(2.5f);
    // Exact comparison is fine for a float here because 2.5 has an exact binary form.
    EXPECT_EQ(std::get<float>(decimal.defaultValue()->base()), 2.5f);

    // An enumeration's default is the stored text, not the display name.
    WvfEnumerationDefinition choice;
    choice.addValue(std::make_shared<WvfEnumerationValue>(L"Orange peel", L"OrangePeel"));
    choice.setDefaultText(base::UString(L"OrangePeel"));
    EXPECT_EQ(std::get<base::UString>(choice.defaultValue()->base()), base::UString(L"OrangePeel"));

    WvfDateTimeDefinition time;
    time.setUseCurrentAsDefault(true);
    // "Use the current time" is only a flag. There is no stored value to return, so code that
    // wants a default must ask for the flag separately.
    EXPECT_FALSE(time.defaultValue());
    EXPECT_FALSE(WvfStructureDefinition().defaultValue());
}

TEST(WvfDependencies, DefinitionsForFallsBackToTheBaseListThenToAnEmptyOne)
{
    auto source = made<WvfBoolDefinition>(L"S");
    WvfBoolDependency dependency(source);
    auto overridden = made<WvfStringDefinition>(L"P");
    const WvfDefinitionList whenTrue = definitionList({overridden});
    dependency.addValueDefinitions(true, whenTrue);

    // The registered list itself is returned, not a copy, as the pointer comparison shows.
    EXPECT_EQ(dependency.definitionsFor(wvf::WvfVariantType(true)), whenTrue);
    // No base list yet: a new empty list for everything else.
    for (const std::optional<wvf::WvfVariantType>& value :
         {std::optional<wvf::WvfVariantType>(), std::optional<wvf::WvfVariantType>(wvf::WvfVariantType(false)),
          std::optional<wvf::WvfVariantType>(wvf::WvfVariantType(1))}) {
        // The loop covers no value at all, a bool without a list of its own, and the integer 1,
        // which is not taken for true.
        const WvfDefinitionList list = dependency.definitionsFor(value);
        // Callers can iterate over the result without a null check even when nothing was
        // registered.
        ASSERT_TRUE(list);
        EXPECT_TRUE(list->empty());
    }
    const WvfDefinitionList base = definitionList({made<WvfStringDefinition>(L"P")});
    dependency.setBaseDefinitions(base);
    EXPECT_EQ(dependency.definitionsFor(std::nullopt), base);
    EXPECT_EQ(dependency.definitionsFor(wvf::WvfVariantType(1)), base);   // an int is no bool
    // A false without its own list is treated like an unknown value and gets the base list.
    EXPECT_EQ(dependency.definitionsFor(wvf::WvfVariantType(false)), base);

    // The look-up goes by the id of a listed definition and is case-sensitive. The source "S" is
    // not among the definitions it affects.
    EXPECT_TRUE(dependency.affects(L"P"));
    EXPECT_FALSE(dependency.affects(L"p"));
    EXPECT_FALSE(dependency.affects(L"S"));

    try {
        // The key alone decides: true is already taken, so even an empty list is refused.
        dependency.addValueDefinitions(true, definitionList({}));
        FAIL() << "a value registered twice";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.detail(), L"Duplicate source value found in dependency \"S\"");
        // The model does not know which file its data came from, so the exception leaves here
        // without a path.
        EXPECT_TRUE(e.filePath().empty());
    }
}

TEST(WvfDependencies, EnumerationKeysAreStoredTexts)
{
    auto source = made<WvfEnumerationDefinition>(L"E");
    WvfEnumerationDependency dependency(source);
    const WvfDefinitionList red = definitionList({made<WvfGroupDefinition>(L"G")});
    dependency.addValueDefinitions(L"red", red);
    EXPECT_EQ(dependency.definitionsFor(wvf::WvfVariantType(base::UString(L"red"))), red);
    // Stored texts are matched with their exact case, so "Red" does not find "red". With no base
    // list set yet, the result is empty.
    EXPECT_TRUE(dependency.definitionsFor(wvf::WvfVariantType(base::UString(L"Red")))->empty());
    // A value of the wrong type falls back as an unknown one does; it does not throw.
    EXPECT_TRUE(dependency.definitionsFor(wvf::WvfVariantType(true))->empty());
    // The base list is not searched.
    dependency.setBaseDefinitions(definitionList({made<WvfGroupDefinition>(L"H")}));
    EXPECT_TRUE(dependency.affects(L"G"));
    EXPECT_FALSE(dependency.affects(L"H"));
    try {
        dependency.addValueDefinitions(L"red", definitionList({}));
        FAIL() << "a value registered twice";
    } catch (const FileFormatException& e) {
        // Here the message names the repeated value, which the message of the bool dependency does
        // not.
        EXPECT_EQ(e.detail(), L"Duplicate source value \"red\" found in dependency \"E\"");
    }
}

TEST(WvfMetaDataDefinitions, StartsEmptyWithTheRootGroup)
{
    WvfMetaDataDefinitions set;
    EXPECT_EQ(set.rootGroup()->id(), base::UString(L"Root"));
    EXPECT_EQ(set.xmlEncoding(), base::UString(L"utf-8"));
    EXPECT_TRUE(set.id().empty());
    EXPECT_TRUE(set.xmlText().empty());
    EXPECT_TRUE(set.dependencies().empty());
    // Looking up an unregistered key gives a null pointer rather than an exception.
    EXPECT_FALSE(set.dedicatedProperty(static_cast<int>(WvfDedicatedProperty::Approved)));
    EXPECT_EQ(set.dependencyFor(L"X"), nullptr);
}

TEST(WvfMetaDataDefinitions, RegistrationsRefuseASecondEntry)
{
    WvfMetaDataDefinitions set;
    auto flag = made<WvfBoolDefinition>(L"A");
    // The null pointer is dropped without an error and leaves the key free, so the real
    // registration of 23 after it succeeds.
    set.addDedicatedProperty(23, WvfPropertyDefinitionPtr());   // ignored
    EXPECT_FALSE(set.dedicatedProperty(23));
    set.addDedicatedProperty(23, flag);
    EXPECT_EQ(set.dedicatedProperty(23), flag);
    try {
        // Even the same object is refused a second time, since the check is on the key and not on
        // what it maps to.
        set.addDedicatedProperty(23, flag);
        FAIL() << "a key registered twice";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.detail(), L"More than one dedicated property defined for enum 23");
        // detail() is the bare reason, while message() sets it in parentheses inside a full
        // sentence.
        EXPECT_EQ(e.message(), L"The file has an invalid format (More than one dedicated property defined for enum 23).");
    }
    auto list = made<WvfListDefinition>(L"L");
    set.addDedicatedProperty(62, list);
    EXPECT_EQ(set.dedicatedList(62), list);
    // A key holding a list reads as null through the property look-up, so a caller has to know
    // which kind it wants or try both.
    EXPECT_FALSE(set.dedicatedProperty(62));
    // Properties and lists share one range of keys: 62 was given to a list, so a property can no
    // longer take it.
    EXPECT_THROW(set.addDedicatedProperty(62, flag), FileFormatException);

    auto dependency = std::make_shared<WvfBoolDependency>(flag);
    set.addDependency(L"A", dependency);
    // dependencyFor gives a raw pointer to the registered object itself. The set shares that
    // object and makes no copy.
    EXPECT_EQ(set.dependencyFor(L"A"), dependency.get());
    try {
        set.addDependency(L"A", dependency);
        FAIL() << "a dependency registered twice";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.detail(), L"More than one dependencies defined for source value \"A\"");
    }
}

TEST(WvfMetaDataDefinitions, SetsAreAMetaTypeUnderTheirFullName)
{
    WvfMetaDataDefinitions set;
    // QMetaType::type looks the name up at run time and returns 0 for an unregistered one. The
    // text must match the registered spelling, namespaces included.
    EXPECT_NE(QMetaType::type("Libraries::Materials::MetaData::WvfMetaDataDefinitionsPtr"), 0);
}

TEST(WvfDedicatedProperty, KeysComeInReadingOrderWithTheirTypes)
{
    const auto& keys = wvfDedicatedProperties();
    ASSERT_EQ(keys.size(), 62u);   // 0 to 62 without 30
    // Kept in the same sequence as keys, so an index found in one is valid in the other.
    std::vector<int> order;
    for (const auto& info : keys)
        order.push_back(static_cast<int>(info.key));
    // ProcessingDisplacement after ProcessingCPAFormat; normal map before displacement map.
    EXPECT_EQ(order[16], 16);
    // Keys and positions part from here on: position 17 holds key 18 and position 21 holds key 22,
    // then key 17 follows at position 22.
    EXPECT_EQ(order[17], 18);
    EXPECT_EQ(order[21], 22);
    EXPECT_EQ(order[22], 17);
    // Gives the position of a key by linear search. A missing key gives order.size(), so the
    // result may index keys only for a key known to be present.
    const auto at = [&](int key) { return std::find(order.begin(), order.end(), key) - order.begin(); };
    EXPECT_LT(at(55), at(50));
    EXPECT_LT(at(52), at(56));
    // Key 30 does not exist, so the search runs to the end and gives 62, the number of keys.
    EXPECT_EQ(at(30), static_cast<long>(order.size()));
    EXPECT_STREQ(wvfDedicatedPropertyName(23), L"Approved");
    EXPECT_STREQ(wvfDedicatedPropertyName(62), L"SubMaterialsList");
    // An unknown number gives a null pointer, not an empty name, so a caller has to check before
    // using the text.
    EXPECT_EQ(wvfDedicatedPropertyName(30), nullptr);
    // One key is checked for each of four data types, with its position in order serving as the
    // index into keys.
    EXPECT_EQ(keys[at(23)].dataType, static_cast<int>(WvfDataType::Boolean));
    EXPECT_EQ(keys[at(26)].dataType, static_cast<int>(WvfDataType::Structure));
    EXPECT_EQ(keys[at(44)].dataType, static_cast<int>(WvfDataType::Enumeration));
    EXPECT_EQ(keys[at(61)].dataType, static_cast<int>(WvfDataType::Decimal));
}

} // namespace
