/*
 * Puts sample definitions, values and texts through the converters that stand between a property
 * item and its document, its display text and its editor widget. A fixture builds one tree over an
 * empty document; the tests set an item's current value, ask for its converter and compare the
 * text, message, result or widget that comes back. Editors are driven by hand in the delegate's
 * order: create, fill from the item, change, take back into the item. Converters are shared per
 * class, so the item goes along with each call. Only the tests that load or store touch document
 * contents.
 */
#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverters.h>

#include "PropertyTreeTestSupport.h"

#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfMetaDataNodes.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::MetaData;
using namespace Libraries::Materials::PropertyTree;
using namespace Libraries::Materials::PropertyTreeView;
using wvf::WvfVariantType;

// Each definition is shaped for particular cases below: equal MinLength and MaxLength, an unset
// range next to -3 to 9, and Decimals far too large and negative. Changing a limit, default or
// Required flag here therefore changes expected values in several tests. Size takes its unit from
// the member named by UnitID.
const char* const kProperties = R"(
  <Group ID="G" DisplayName="General" WvfNode="General">
    <Property ID="Text" DisplayName="Text" DataType="String" WvfProperty="Text"/>
    <Property ID="Code" DisplayName="Code" DataType="String" WvfProperty="Code" MinLength="4" MaxLength="4"/>
    <Property ID="Short" DisplayName="Short" DataType="String" WvfProperty="Short" MinLength="2" DefaultValue="ab"/>
    <Property ID="Long" DisplayName="Long" DataType="String" WvfProperty="Long" MaxLength="3" Required="true"/>
    <Property ID="Flag" DisplayName="Flag" DataType="Boolean" WvfProperty="Flag" TrueText="Yes" FalseText="No" Required="true"/>
    <Property ID="Plain" DisplayName="Plain" DataType="Boolean" WvfProperty="Plain" TrueText="On" FalseText="Off" DefaultValue="true"/>
    <Property ID="Count" DisplayName="Count" DataType="Integer" WvfProperty="Count" DefaultValue="5" StepSize="2"/>
    <Property ID="Ranged" DisplayName="Ranged" DataType="Integer" WvfProperty="Ranged" MinValue="-3" MaxValue="9"/>
    <Property ID="D3" DisplayName="D3" DataType="Decimal" WvfProperty="D3" Decimals="3" DefaultValue="1.5"/>
    <Property ID="D0" DisplayName="D0" DataType="Decimal" WvfProperty="D0" Decimals="0"/>
    <Property ID="DMax" DisplayName="DMax" DataType="Decimal" WvfProperty="DMax" Decimals="2147483647"/>
    <Property ID="DNeg" DisplayName="DNeg" DataType="Decimal" WvfProperty="DNeg" Decimals="-4"/>
    <Property ID="Kind" DisplayName="Kind" DataType="Enumeration" WvfProperty="Kind" DefaultValue="Wood" Required="true">
      <Value DisplayName="Metal sheet" WvfValue="Metal"/>
      <Value DisplayName="Wood board" WvfValue="Wood"/>
    </Property>
    <Structure ID="Size" DisplayName="Size" WvfProperty="Size" UnitID="Unit">
      <Property ID="W" DisplayName="W" DataType="Decimal" WvfProperty="Width" Decimals="1"/>
      <Property ID="H" DisplayName="H" DataType="Decimal" WvfProperty="Height" Decimals="1"/>
      <Property ID="Unit" DisplayName="Unit" DataType="Enumeration" WvfProperty="Unit">
        <Value DisplayName="mm" WvfValue="mm"/>
        <Value DisplayName="cm" WvfValue="cm"/>
      </Property>
    </Structure>
    <Property ID="When" DisplayName="When" DataType="DateTime" WvfProperty="When" UseCurrentAsDefault="true"/>
    <Property ID="Fixed" DisplayName="Fixed" DataType="String" WvfProperty="Fixed" Editable="false"/>
  </Group>)";

// The members are built in the order declared, so the application comes first and the tree and
// document may rely on it. Each test gets a new fixture, so no value is carried over from one test
// to the next.
struct Converters : ::testing::Test {
    treetest::Application application;
    WvfPropertyTree tree;
    std::shared_ptr<wvf::WvfDocument> document = treetest::newDocument();

    // The document holds no values yet, so the items start without a current value. Tests rely on
    // that when they expect a default or "Not Set" to show.
    Converters()
    {
        tree.setMetaDataDefinitions(treetest::definitions(kProperties));
        tree.setDocument(document);
    }

    // An item entry, or a member of the structure (which the tree does not search).
    WvfPropertyItem* item(const wchar_t* id)
    {
        // Members are tried first: W, H and Unit are found here, and other IDs go on to the tree
        // lookup, which reports a test failure for an unknown one. A top-level property that
        // reused a member's ID would be hidden by the member.
        const auto* size = dynamic_cast<const WvfPropertyStructure*>(tree.findEntry(L"Size").get());
        for (const auto& member : size->members()) {
            if (member->definition()->id() == base::UString(id))
                return member.get();
        }
        return treetest::item(tree, id);
    }
    // The converter depends on the item's data type, so it has to be asked for with the item it is
    // then used on.
    static WvfPropertyConverter* converter(const WvfPropertyItem* item) { return WvfPropertyConverter::converterFor(item); }
    std::wstring text(const wchar_t* id)
    {
        WvfPropertyItem* entry = item(id);
        return converter(entry)->valueText(entry).toWString();
    }
    // Puts the value in without passing through the converter, so a test can also plant one of the
    // wrong type, such as an int in a text property.
    void set(const wchar_t* id, const WvfPropertyValue& value) { item(id)->setCurrentValue(value); }
};

// Makes the string alternative of the variant, which text, enumeration and date-time properties
// hold.
WvfVariantType wtext(const wchar_t* text)
{
    return WvfVariantType(base::UString(text));
}

// The numbers 0 to 6 each have a converter class of their own; 7 and -1 lie just outside that
// range and must fall back to the text converter instead of giving null.
TEST_F(Converters, EachDataTypeHasItsConverterAndOtherNumbersTheTextOne)
{
    struct Case {
        int dataType;
        const char* className;
    };
    const Case cases[] = {
        {0, "WvfStringConverter"},  {1, "WvfDateTimeConverter"}, {2, "WvfBoolConverter"},
        {3, "WvfIntConverter"},     {4, "WvfFloatConverter"},    {5, "WvfEnumerationConverter"},
        {6, "WvfStructureConverter"}, {7, "WvfStringConverter"}, {-1, "WvfStringConverter"},
    };
    // Definitions of every type number, through a definition class that lets the number be any.
    struct AnyType : WvfPropertyDefinition {
        // The cast lets through numbers that have no data type, which the ordinary definition
        // classes would not offer.
        explicit AnyType(int type) : WvfPropertyDefinition(static_cast<WvfDataType>(type)) {}
        WvfBaseDefinitionPtr clone() const override { return std::make_shared<AnyType>(dataType()); }
        std::optional<WvfVariantType> defaultValue() const override { return std::nullopt; }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType);
        // The choice rests on the definition alone, so the item can do without a document.
        WvfPropertyItem entry(std::make_shared<AnyType>(c.dataType), nullptr, nullptr, 0);
        WvfPropertyConverter* found = WvfPropertyConverter::converterFor(&entry);
        ASSERT_NE(found, nullptr);
        // Qt reports the class name with its namespaces, hence the prefix. A converter class
        // without its own Q_OBJECT would report its base class here and fail the comparison.
        EXPECT_EQ(std::string(found->metaObject()->className()),
                  std::string("Libraries::Materials::PropertyTreeView::") + c.className);
        // One instance per class for the whole process.
        EXPECT_EQ(WvfPropertyConverter::converterFor(&entry), found);
    }
    // A missing item also gets the text converter, so callers can use the result without a null
    // check.
    EXPECT_STREQ(WvfPropertyConverter::converterFor(nullptr)->metaObject()->className(),
                 "Libraries::Materials::PropertyTreeView::WvfStringConverter");
}

// A value shows only if it holds the alternative its converter works with. No conversion takes
// place: the int 1 is no boolean, and the int 2 is no decimal, so both show as empty text.
TEST_F(Converters, ValueTexts)
{
    struct Case {
        const wchar_t* id;
        WvfPropertyValue value;
        std::wstring expected;
    };
    // Numbers carry no group separators, and decimals are rounded to the definition's count: with
    // none, 1234.75 becomes 1235 and 2.25 becomes 2. A negative count behaves like 0. Enumerations
    // match the stored value without regard to case but show the display name, so "mETAL" gives
    // "Metal sheet", while a value outside the list gives nothing. Date-time text that cannot be
    // read as a date is shown as it stands.
    const std::vector<Case> cases = {
        {L"Text", wtext(L"abc"), L"abc"},
        {L"Text", WvfVariantType(3), L""},
        {L"Text", std::nullopt, L""},
        {L"Flag", WvfVariantType(true), L"Yes"},
        {L"Flag", WvfVariantType(false), L"No"},
        {L"Flag", WvfVariantType(1), L""},
        {L"Count", WvfVariantType(-42), L"-42"},
        {L"Count", WvfVariantType(1234567), L"1234567"},
        {L"Count", WvfVariantType(1.0f), L""},
        {L"D3", WvfVariantType(2.5f), L"2.500"},
        {L"D3", WvfVariantType(-0.125f), L"-0.125"},
        {L"D0", WvfVariantType(2.25f), L"2"},
        {L"D0", WvfVariantType(1234.75f), L"1235"},
        // The file's count, however large, never reaches a format string: 15 digits.
        {L"DMax", WvfVariantType(2.5f), L"2.500000000000000"},
        {L"DNeg", WvfVariantType(2.25f), L"2"},
        {L"D3", WvfVariantType(2), L""},
        {L"Kind", wtext(L"mETAL"), L"Metal sheet"},
        {L"Kind", wtext(L"Wood"), L"Wood board"},
        {L"Kind", wtext(L"Stone"), L""},
        {L"Kind", WvfVariantType(true), L""},
        {L"When", wtext(L"anything"), L"anything"},
    };
    for (const Case& c : cases) {
        // The wide ID is narrowed character by character, which loses nothing because the IDs are
        // plain ASCII.
        SCOPED_TRACE(std::string(c.id, c.id + wcslen(c.id)));
        set(c.id, c.value);
        EXPECT_EQ(text(c.id), c.expected);
    }
}

// Takes printf as the reference for rounding and zero padding. For example, 3.3e-5 must read
// "0.0000" with four decimals, "0.00003" with five and "0.000033" with six.
TEST_F(Converters, DecimalTextsAgreeWithPrintf)
{
    // Floats whose exact binary values lie far from any rounding tie at up to
    // six decimals (where printf and Qt would round differently).
    const float values[] = {0.0f, 1.0f, 0.1f, -2.7f, 1234.567f, 3.3e-5f};
    auto definition = std::make_shared<WvfFloatDefinition>();
    WvfPropertyItem entry(definition, nullptr, nullptr, 0);
    for (int decimals = 0; decimals <= 6; ++decimals) {
        // The item shares this definition object, so the new count must take effect at the next
        // valueText call. A converter that remembered the count would fail from the second round
        // on.
        definition->setDecimals(decimals);
        for (float value : values) {
            char expected[64];
            // The asterisk takes the number of decimals from the argument list. The longest text
            // here, "1234.567017", is far below the buffer's 64 characters.
            std::snprintf(expected, sizeof expected, "%.*f", decimals, static_cast<double>(value));
            entry.setCurrentValue(WvfVariantType(value));
            EXPECT_EQ(WvfPropertyConverter::toQString(converter(&entry)->valueText(&entry)).toStdString(),
                      std::string(expected));
        }
    }
}

TEST_F(Converters, StructureTextListsNamedMembersWithTheUnit)
{
    set(L"W", WvfVariantType(1.0f));
    set(L"H", WvfVariantType(2.0f));
    set(L"Unit", wtext(L"mm"));
    // Each member gives its name, two spaces, its own value text and the unit; a comma and three
    // spaces separate the members. The unit is not listed as a member itself.
    EXPECT_EQ(text(L"Size"), L"W  1.0 mm,   H  2.0 mm");
    set(L"Unit", std::nullopt);
    EXPECT_EQ(text(L"Size"), L"W  1.0,   H  2.0");
    set(L"W", std::nullopt);
    set(L"Unit", wtext(L"cm"));
    // W has no value and is left out together with its name and separator, so the text does not
    // begin with a comma.
    EXPECT_EQ(text(L"Size"), L"H  2.0 cm");
    set(L"H", std::nullopt);
    // The unit is still "cm" at this point, but a unit without any number to follow gives no text.
    EXPECT_EQ(text(L"Size"), L"");
    // A structure has no value of its own, even while its unit member holds one. Its values live
    // in the members, so there is also no default to apply to it.
    EXPECT_FALSE(converter(item(L"Size"))->value(item(L"Size")));
    EXPECT_FALSE(converter(item(L"Size"))->applyDefaultValue(item(L"Size"), true));
}

// The force flag demands a value even where the definition does not. A value of the wrong type
// counts as missing, so it gives "Please enter a value" when the property is required or the check
// is forced.
TEST_F(Converters, ValidationMessages)
{
    struct Case {
        const wchar_t* id;
        WvfPropertyValue value;
        bool force;
        const char* message;   // empty when valid
    };
    // Length is checked whenever text is present, required or not: the empty text in Short has 0
    // of at least 2 characters and fails, whereas no value at all in Text passes. Equal limits
    // give the "exactly" wording. The range is not part of this check, so 100 passes for Ranged
    // although its maximum is 9; the limits act in the spin box.
    const std::vector<Case> cases = {
        {L"Text", std::nullopt, false, ""},
        {L"Text", std::nullopt, true, "Please enter a value"},
        {L"Text", wtext(L""), true, "Please enter a value"},
        {L"Code", wtext(L"abc"), false, "Please enter exactly 4 characters"},
        {L"Code", wtext(L"abcd"), false, ""},
        {L"Short", wtext(L""), false, "Please enter a minimum of 2 characters"},
        {L"Long", wtext(L"abcd"), false, "Please enter a maximum of 3 characters"},
        {L"Long", std::nullopt, false, "Please enter a value"},
        {L"Long", WvfVariantType(5), false, "Please enter a value"},
        {L"Flag", std::nullopt, false, "Please enter a value"},
        {L"Flag", WvfVariantType(1), false, "Please enter a value"},
        {L"Flag", WvfVariantType(false), false, ""},
        {L"Plain", std::nullopt, false, ""},
        {L"Count", std::nullopt, true, "Please enter a value"},
        {L"Ranged", WvfVariantType(100), false, ""},
        {L"D3", WvfVariantType(1), true, "Please enter a value"},
        {L"Kind", wtext(L"Stone"), false, "Please enter a value"},
        {L"Kind", wtext(L"wood"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id, c.id + wcslen(c.id)) + (c.force ? " forced" : ""));
        set(c.id, c.value);
        QString message;
        // An empty expected message stands for a valid value, so one field gives both
        // expectations. The message starts out empty and must stay so on success.
        EXPECT_EQ(converter(item(c.id))->validate(item(c.id), message, c.force), *c.message == 0);
        EXPECT_EQ(message.toStdString(), c.message);
    }
}

// A structure that is not required may stay empty, but not half filled. The member's message is
// completed with its name, because the structure is a single entry to the user.
TEST_F(Converters, StructureValidationNamesTheFailingMember)
{
    QString message;
    // Only the unit filled, structure not required: valid.
    set(L"Unit", wtext(L"mm"));
    // The unit does not count as a filled member, since without a number it says nothing.
    EXPECT_TRUE(converter(item(L"Size"))->validate(item(L"Size"), message, false));
    // A filled member makes every member required.
    set(L"W", WvfVariantType(1.0f));
    // W now has a value, so H and the unit are needed as well. The unit is set and H is the one
    // missing.
    EXPECT_FALSE(converter(item(L"Size"))->validate(item(L"Size"), message, false));
    EXPECT_EQ(message.toStdString(), "Please enter a value for H");
    set(L"H", WvfVariantType(1.0f));
    set(L"Unit", std::nullopt);
    EXPECT_FALSE(converter(item(L"Size"))->validate(item(L"Size"), message, false));
    // Both numbers are present now, so the missing unit is reported in the same way as a missing
    // number.
    EXPECT_EQ(message.toStdString(), "Please enter a value for Unit");
}

// Without force, text that cannot be read is refused and the old value stays. With force it clears
// the value, and the call counts as a success.
TEST_F(Converters, ValuesFromText)
{
    struct Case {
        const wchar_t* id;
        const wchar_t* text;
        bool force;
        bool result;
        WvfPropertyValue expected;   // the value afterwards, starting from 77 (an int)
    };
    // An int is foreign to most of these properties and 77 is expected nowhere as a result, so a
    // refused text shows plainly as an untouched value.
    const WvfVariantType unchanged(77);
    // Forced empty text is stored as an empty string for a text property but clears a boolean. A
    // boolean takes "yes" for true without regard to case, and "perhaps" becomes false. Integers
    // reach down to -2147483648, while 2147483648 is one too large; the lower limit is written as
    // a subtraction because its digits alone do not fit an int. Numbers take no leading space and
    // no decimal comma. An enumeration keeps the text as typed, "METAL", once it matches. Fixed is
    // not editable and Size is a structure, so force does not help them.
    const std::vector<Case> cases = {
        {L"Text", L" padded ", false, true, wtext(L" padded ")},
        {L"Text", L"", false, false, unchanged},
        {L"Text", L"", true, true, wtext(L"")},
        {L"Fixed", L"abc", true, false, unchanged},
        {L"Flag", L"yes", false, true, WvfVariantType(true)},
        {L"Flag", L"perhaps", false, true, WvfVariantType(false)},
        {L"Flag", L"", true, true, std::nullopt},
        {L"Count", L"-2147483648", false, true, WvfVariantType(-2147483647 - 1)},
        {L"Count", L"+12", false, true, WvfVariantType(12)},
        {L"Count", L"2147483648", false, false, unchanged},
        {L"Count", L" 12", false, false, unchanged},
        {L"Count", L" 12", true, true, std::nullopt},
        {L"Count", L"12x", false, false, unchanged},
        {L"D3", L"1.5e2", false, true, WvfVariantType(150.0f)},
        {L"D3", L"-0.25", false, true, WvfVariantType(-0.25f)},
        {L"D3", L"1,5", false, false, unchanged},
        {L"D3", L"1e", false, false, unchanged},
        {L"D3", L"1-", false, false, unchanged},
        {L"Kind", L"METAL", false, true, wtext(L"METAL")},
        {L"Kind", L"Stone", false, false, unchanged},
        {L"Kind", L"Stone", true, true, std::nullopt},
        {L"Size", L"1", true, false, unchanged},
    };
    for (const Case& c : cases) {
        // The trace names the text too, because the same ID occurs in several cases.
        SCOPED_TRACE(std::string(c.id, c.id + wcslen(c.id)) + " '" + QString::fromWCharArray(c.text).toStdString() + "'");
        set(c.id, unchanged);
        EXPECT_EQ(converter(item(c.id))->setValueFromText(c.text, item(c.id), c.force), c.result);
        // The comparison covers missing values as well, so a cleared item can be told from an
        // unchanged one.
        EXPECT_TRUE(WvfPropertyConverter::sameValue(item(c.id)->currentValue(), c.expected));
    }
}

// The last argument chooses between asking and doing. In both modes the result tells whether the
// current value differs from the default.
TEST_F(Converters, DefaultValuesAreComparedThenApplied)
{
    struct Case {
        const wchar_t* id;
        WvfPropertyValue before;
        bool differs;
        WvfPropertyValue after;
    };
    // A property without a default has "no value" as its default, so applying it to Text clears
    // "x". The type counts in the comparison: 5.0 as a float differs from the int 5 and is
    // replaced by it.
    const std::vector<Case> cases = {
        {L"Short", std::nullopt, true, wtext(L"ab")},
        {L"Short", wtext(L"ab"), false, wtext(L"ab")},
        {L"Text", wtext(L"x"), true, std::nullopt},
        {L"Text", std::nullopt, false, std::nullopt},
        {L"Plain", WvfVariantType(false), true, WvfVariantType(true)},
        {L"Count", WvfVariantType(5), false, WvfVariantType(5)},
        {L"Count", WvfVariantType(5.0f), true, WvfVariantType(5)},
        {L"D3", std::nullopt, true, WvfVariantType(1.5f)},
        {L"Kind", wtext(L"Metal"), true, wtext(L"Wood")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id, c.id + wcslen(c.id)));
        set(c.id, c.before);
        // The asking call has to come first: it must leave the value alone, so that the applying
        // call below still finds the same difference.
        EXPECT_EQ(converter(item(c.id))->applyDefaultValue(item(c.id), false), c.differs);
        EXPECT_TRUE(WvfPropertyConverter::sameValue(item(c.id)->currentValue(), c.before));
        EXPECT_EQ(converter(item(c.id))->applyDefaultValue(item(c.id), true), c.differs);
        EXPECT_TRUE(WvfPropertyConverter::sameValue(item(c.id)->currentValue(), c.after));
    }
    // The date-time default is now, in display text, only when asked for.
    set(L"When", std::nullopt);
    EXPECT_TRUE(converter(item(L"When"))->applyDefaultValue(item(L"When"), true));
    // The text depends on the clock and the locale, so the test asks only that there is one.
    EXPECT_FALSE(converter(item(L"When"))->valueText(item(L"When")).empty());
}

// A view may ask about an entry that is not an item, so each converter must answer a null item
// without touching it: no value, no text, no editor, and nothing to complain about.
TEST_F(Converters, NullItemsAreHarmless)
{
    struct Case {
        std::shared_ptr<WvfPropertyDefinition> definition;
        int nullWidth;   // the editor width for a null item; -1 where it does not depend on the item
    };
    // The widths are the fallbacks for a null item: fixed ones for text and numbers, and 0 where
    // the width is made up of labels, list values or members that only an item can supply.
    const Case cases[] = {
        {std::make_shared<WvfStringDefinition>(), 100},     {std::make_shared<WvfDateTimeDefinition>(), -1},
        {std::make_shared<WvfBoolDefinition>(), 0},         {std::make_shared<WvfIntDefinition>(), 80},
        {std::make_shared<WvfFloatDefinition>(), 80},       {std::make_shared<WvfEnumerationDefinition>(), 0},
        {std::make_shared<WvfStructureDefinition>(), 0},
    };
    // The braces make this an object; with round brackets the line would declare a function. Font
    // metrics also need the application, which the fixture has created by now.
    const QFontMetrics metrics{QFont()};
    for (const Case& c : cases) {
        // This item serves to pick the converter. The calls that follow pass null instead, until
        // the last two.
        WvfPropertyItem typedItem(c.definition, nullptr, nullptr, 0);
        WvfPropertyConverter* found = WvfPropertyConverter::converterFor(&typedItem);
        SCOPED_TRACE(found->metaObject()->className());
        found->loadValue(nullptr);
        found->storeValue(nullptr);
        EXPECT_FALSE(found->value(nullptr));
        EXPECT_FALSE(found->applyDefaultValue(nullptr, true));
        EXPECT_TRUE(found->valueText(nullptr).empty());
        EXPECT_EQ(found->createEditor(nullptr, nullptr, nullptr), nullptr);
        EXPECT_FALSE(found->setValueFromText(L"1", nullptr, true));
        QString message;
        EXPECT_TRUE(found->validate(nullptr, message, true));
        EXPECT_TRUE(message.isEmpty());
        QLineEdit unrelated;
        // A line edit is the text converter's own kind of editor, so in that case it is the null
        // item that must stop the call.
        EXPECT_FALSE(found->setModelData(&unrelated, nullptr));
        if (c.nullWidth >= 0) {
            EXPECT_EQ(found->editorWidth(metrics, 500, nullptr), c.nullWidth);
        }
        // An item without a document reads and writes nothing.
        found->loadValue(&typedItem);
        found->storeValue(&typedItem);
        EXPECT_FALSE(typedItem.currentValue());
    }
}

// ---- Booleans as material files store them -------------------------------------

TEST_F(Converters, ABooleanMarkedByteLoadsAsBoolAndAnUnmarkedOneShowsNothing)
{
    // Declared first, the directory outlives the file objects below that use a path inside it.
    lxtest::TempDir dir;
    const std::wstring path = deftest::wide(dir.file("bools.wvf"));
    {
        // The inner scope ends the writing file object before the same path is opened again for
        // loading.
        wvf::WvfFile file(path, true, false, false);
        auto* material = file.materials(true)->createMaterialChild("M", false);
        auto* general = material->createChildAs<wvf::WvfMetaDataNode>("General", false);
        ASSERT_NE(general, nullptr);
        const std::uint8_t one = 1;
        // Both properties receive the same byte, 1. Only the way it is written differs: the first
        // call marks it as a boolean, the second stores a bare 8-bit number.
        EXPECT_TRUE(general->writeBoolArray("Flag", &one, 0, nullptr));
        EXPECT_TRUE(general->writeDataset("Plain", &one, wvf::NativeType::UInt8, 1, 0, nullptr));
    }
    wvf::WvfFile file(path, false, true, true);
    auto loaded = std::make_shared<wvf::WvfDocument>(file.findNode("com.orvex.Materials/M"), nullptr, false);
    tree.setDocument(loaded);
    for (const wchar_t* id : {L"Flag", L"Plain"})
        converter(item(id))->loadValue(item(id));
    ASSERT_TRUE(item(L"Flag")->currentValue());
    EXPECT_TRUE(std::holds_alternative<bool>(item(L"Flag")->currentValue()->base()));
    EXPECT_EQ(text(L"Flag"), L"Yes");
    ASSERT_TRUE(item(L"Plain")->currentValue());
    // The unmarked byte arrives as an int, since nothing in the file tells that it was meant as a
    // boolean.
    EXPECT_TRUE(std::holds_alternative<int>(item(L"Plain")->currentValue()->base()));
    // Another alternative is not of the converter's kind.
    EXPECT_EQ(text(L"Plain"), L"");
}

TEST_F(Converters, AnOlderMaterialTypeIsShownAndWouldBeStoredAsItsSuccessor)
{
    WvfPropertyTree older;
    // The list holds nothing but "Other", so the stored "SVBRDF" would show as empty, like any
    // unknown value, if it were not replaced by its successor.
    older.setMetaDataDefinitions(treetest::definitions(R"(
      <Group ID="P" DisplayName="Processing" WvfNode="Processing">
        <Property ID="Type" DisplayName="Type" DataType="Enumeration" WvfProperty="ProcessingMaterialType">
          <Value DisplayName="Other material" WvfValue="Other"/>
        </Property>
      </Group>)"));
    auto stored = treetest::newDocument();
    wvf::WvfDocEntry* node = treetest::node(*stored, L"Processing");
    node->setProperty("ProcessingMaterialType", wtext(L"SVBRDF"), 0, false);
    older.setDocument(stored);
    WvfPropertyItem* type = treetest::item(older, L"Type");
    converter(type)->loadValue(type);
    EXPECT_EQ(converter(type)->valueText(type).toWString(), L"Other material");
    // Storing without an edit in between is enough to change the document: the old name is gone
    // after a plain load and store.
    converter(type)->storeValue(type);
    EXPECT_EQ(std::get<base::UString>(node->property("ProcessingMaterialType").base()), base::UString(L"Other"));
}

// ---- Editors --------------------------------------------------------------------

// Stands for the item delegate: its trigger() slot counts the commits an
// editor asks for.
struct Receiver {
    // A QAction serves as the receiver because it already has a trigger() slot, and that slot
    // emits a signal which can be counted.
    QAction action;
    // Must come after the action, because members are initialised in the order declared and the
    // spy connects to the action at once.
    QSignalSpy commits{&action, &QAction::triggered};
    // Counts from the start of the test, so later expectations include earlier commits.
    int calls() const { return commits.count(); }
};

TEST_F(Converters, TextEditorShowsTheDefaultAndTrimsWhatItTakes)
{
    WvfPropertyItem* shortItem = item(L"Short");
    // The editor is created without a parent, so the test owns it and deletes it. The null
    // receiver means that no commits are asked for.
    std::unique_ptr<QWidget> editor(converter(shortItem)->createEditor(shortItem, nullptr, nullptr));
    auto* lineEdit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(lineEdit, nullptr);
    converter(shortItem)->setEditorData(editor.get(), shortItem);
    EXPECT_EQ(lineEdit->text(), QStringLiteral("ab"));
    // The default is only shown. Opening an editor must not give the item a value.
    EXPECT_FALSE(shortItem->currentValue());
    lineEdit->setText(QStringLiteral("   "));
    // Trimmed, the three spaces are empty text, and the item has no value yet, so there is nothing
    // to change and the result is false.
    EXPECT_FALSE(converter(shortItem)->setModelData(editor.get(), shortItem));
    EXPECT_FALSE(shortItem->currentValue());
    lineEdit->setText(QStringLiteral("  xyz "));
    EXPECT_TRUE(converter(shortItem)->setModelData(editor.get(), shortItem));
    EXPECT_TRUE(WvfPropertyConverter::sameValue(shortItem->currentValue(), wtext(L"xyz")));

    std::unique_ptr<QWidget> limited(converter(item(L"Code"))->createEditor(item(L"Code"), nullptr, nullptr));
    // The editor itself stops typing at MaxLength, ahead of any validation.
    EXPECT_EQ(qobject_cast<QLineEdit*>(limited.get())->maxLength(), 4);
    // A spin box is no editor of the text converter.
    QSpinBox wrong;
    EXPECT_FALSE(converter(shortItem)->setModelData(&wrong, shortItem));
}

TEST_F(Converters, BooleanEditorHasThreeExclusiveButtonsThatCommitOnAClick)
{
    Receiver receiver;
    WvfPropertyItem* flag = item(L"Flag");
    std::unique_ptr<QWidget> editor(converter(flag)->createEditor(flag, &receiver.action, SLOT(trigger())));
    ASSERT_NE(editor, nullptr);
    auto* grid = qobject_cast<QGridLayout*>(editor->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->contentsMargins(), QMargins(4, 0, 0, 0));
    EXPECT_EQ(grid->horizontalSpacing(), 8);
    // The column after the three buttons takes up the spare width, which keeps the buttons
    // together on the left.
    EXPECT_EQ(grid->columnStretch(3), 1);
    QRadioButton* buttons[3];
    const char* labels[3] = {"Yes", "No", "Not Set"};
    for (int column = 0; column < 3; ++column) {
        buttons[column] = qobject_cast<QRadioButton*>(grid->itemAtPosition(0, column)->widget());
        ASSERT_NE(buttons[column], nullptr);
        EXPECT_EQ(buttons[column]->text().toStdString(), labels[column]);
    }
    EXPECT_TRUE(WvfPropertyConverter::isEditorContainer(editor.get()));

    // Neither value nor default: "Not Set"; choosing it again changes nothing.
    converter(flag)->setEditorData(editor.get(), flag);
    EXPECT_TRUE(buttons[2]->isChecked());
    EXPECT_EQ(receiver.calls(), 0);
    // The result tells whether the item changed, not whether the editor could be read.
    EXPECT_FALSE(converter(flag)->setModelData(editor.get(), flag));
    EXPECT_FALSE(flag->currentValue());

    // Unlike setting the data, a click is a user's choice, so it must ask for a commit. The item
    // itself changes only in setModelData.
    buttons[1]->click();
    EXPECT_EQ(receiver.calls(), 1);
    EXPECT_FALSE(buttons[2]->isChecked());
    EXPECT_TRUE(converter(flag)->setModelData(editor.get(), flag));
    EXPECT_TRUE(WvfPropertyConverter::sameValue(flag->currentValue(), WvfVariantType(false)));

    // A default stands in for a missing value.
    WvfPropertyItem* plain = item(L"Plain");
    std::unique_ptr<QWidget> plainEditor(converter(plain)->createEditor(plain, nullptr, nullptr));
    converter(plain)->setEditorData(plainEditor.get(), plain);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(
                    qobject_cast<QGridLayout*>(plainEditor->layout())->itemAtPosition(0, 0)->widget())
                    ->isChecked());
    QFontMetrics metrics(editor->font());
    // The width is the sum of the three label widths plus a fixed 110 pixels, so longer texts for
    // true and false widen the editor.
    EXPECT_EQ(converter(flag)->editorWidth(metrics, 0, flag),
              metrics.horizontalAdvance("Yes") + metrics.horizontalAdvance("No") +
                  metrics.horizontalAdvance("Not Set") + 110);
}

TEST_F(Converters, NumberEditorsTakeTheirLimitsAndAnEmptyTextClears)
{
    WvfPropertyItem* count = item(L"Count");
    std::unique_ptr<QWidget> editor(converter(count)->createEditor(count, nullptr, nullptr));
    auto* spinBox = qobject_cast<QSpinBox*>(editor.get());
    ASSERT_NE(spinBox, nullptr);
    // Without limits in the definition the box must span the whole int range; Qt's own default of
    // 0 to 99 would cut off stored values.
    EXPECT_EQ(spinBox->minimum(), std::numeric_limits<int>::min());
    EXPECT_EQ(spinBox->maximum(), std::numeric_limits<int>::max());
    EXPECT_EQ(spinBox->singleStep(), 2);
    EXPECT_EQ(spinBox->maximumWidth(), 80);
    converter(count)->setEditorData(editor.get(), count);
    EXPECT_EQ(spinBox->value(), 5);
    spinBox->setValue(-7);
    EXPECT_TRUE(converter(count)->setModelData(editor.get(), count));
    EXPECT_TRUE(WvfPropertyConverter::sameValue(count->currentValue(), WvfVariantType(-7)));
    // What a user does who deletes the number: the text is gone.
    spinBox->findChild<QLineEdit*>()->clear();
    // A spin box's number cannot express "nothing", so the converter has to look at the text.
    // Empty text clears the value instead of storing a number.
    EXPECT_TRUE(converter(count)->setModelData(editor.get(), count));
    EXPECT_FALSE(count->currentValue());

    std::unique_ptr<QWidget> ranged(converter(item(L"Ranged"))->createEditor(item(L"Ranged"), nullptr, nullptr));
    EXPECT_EQ(qobject_cast<QSpinBox*>(ranged.get())->minimum(), -3);
    EXPECT_EQ(qobject_cast<QSpinBox*>(ranged.get())->maximum(), 9);

    WvfPropertyItem* decimal = item(L"DMax");
    std::unique_ptr<QWidget> decimalEditor(converter(decimal)->createEditor(decimal, nullptr, nullptr));
    auto* doubleSpinBox = qobject_cast<QDoubleSpinBox*>(decimalEditor.get());
    ASSERT_NE(doubleSpinBox, nullptr);
    // The same limit of 15 applies as for the display text, so editor and text agree however large
    // the file's count is.
    EXPECT_EQ(doubleSpinBox->decimals(), 15);
    // The value is stored as a float, so the range is that of a float. lowest() is the most
    // negative number, whereas min() would be the smallest positive one.
    EXPECT_EQ(doubleSpinBox->minimum(), static_cast<double>(std::numeric_limits<float>::lowest()));
    // 0.5 is exact in both double and float, so the comparison after narrowing needs no tolerance.
    doubleSpinBox->setValue(0.5);
    EXPECT_TRUE(converter(decimal)->setModelData(decimalEditor.get(), decimal));
    EXPECT_TRUE(WvfPropertyConverter::sameValue(decimal->currentValue(), WvfVariantType(0.5f)));
}

TEST_F(Converters, EnumerationEditorListsTheValuesAndCommitsAChoice)
{
    Receiver receiver;
    WvfPropertyItem* kind = item(L"Kind");
    std::unique_ptr<QWidget> editor(converter(kind)->createEditor(kind, &receiver.action, SLOT(trigger())));
    auto* comboBox = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(comboBox, nullptr);
    // The two values follow an empty entry at index 0, which stands for "no value". A value's
    // index is therefore its place in the definition plus one.
    ASSERT_EQ(comboBox->count(), 3);
    EXPECT_TRUE(comboBox->itemText(0).isEmpty());
    EXPECT_FALSE(comboBox->itemData(0).isValid());
    EXPECT_EQ(comboBox->itemText(2).toStdString(), "Wood board");
    // The entry carries the definition's value object, so the stored text "Wood" can be taken from
    // it although the list shows "Wood board".
    EXPECT_STREQ(comboBox->itemData(2).typeName(), "WvfEnumerationValuePtr");
    EXPECT_EQ(comboBox->currentIndex(), -1);

    // The value is matched without regard to case; setting it sends no signal.
    set(L"Kind", wtext(L"metal"));
    converter(kind)->setEditorData(editor.get(), kind);
    // Filling a standalone enumeration editor opens its list, so the test closes it before going
    // on.
    comboBox->hidePopup();
    EXPECT_EQ(comboBox->currentIndex(), 1);
    EXPECT_EQ(receiver.calls(), 0);
    // The index moves from 1 to 2, which counts as a choice and asks for one commit. Setting the
    // index already shown would send no signal.
    comboBox->setCurrentIndex(2);
    EXPECT_EQ(receiver.calls(), 1);
    EXPECT_TRUE(converter(kind)->setModelData(editor.get(), kind));
    EXPECT_TRUE(WvfPropertyConverter::sameValue(kind->currentValue(), wtext(L"Wood")));
    // An unknown value shows the empty entry and is cleared on commit.
    set(L"Kind", wtext(L"Stone"));
    converter(kind)->setEditorData(editor.get(), kind);
    EXPECT_EQ(comboBox->currentIndex(), 0);
    // The empty entry replaces "Stone" by no value, which is a change, hence true.
    EXPECT_TRUE(converter(kind)->setModelData(editor.get(), kind));
    EXPECT_FALSE(kind->currentValue());
}

TEST_F(Converters, StructureEditorPlacesLabelsAndMemberEditorsSideBySide)
{
    Receiver receiver;
    WvfPropertyItem* size = item(L"Size");
    set(L"W", WvfVariantType(1.5f));
    set(L"Unit", wtext(L"cm"));
    std::unique_ptr<QWidget> editor(converter(size)->createEditor(size, &receiver.action, SLOT(trigger())));
    ASSERT_NE(editor, nullptr);
    auto* grid = qobject_cast<QGridLayout*>(editor->layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->contentsMargins(), QMargins(6, 0, 0, 0));
    // Three members with a label and an editor each fill columns 0 to 5, so the stretch goes to
    // column 6. Labels sit in the even columns, editors in the odd ones.
    EXPECT_EQ(grid->columnStretch(6), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(0, 2)->widget())->text().toStdString(), "H");
    auto* unitBox = qobject_cast<QComboBox*>(grid->itemAtPosition(0, 5)->widget());
    ASSERT_NE(unitBox, nullptr);
    // Inside the structure editor the unit's list does not open by itself.
    converter(size)->setEditorData(editor.get(), size);
    EXPECT_FALSE(unitBox->view()->isVisible());
    // Index 0 is the empty entry and "mm" is 1, so "cm" is 2.
    EXPECT_EQ(unitBox->currentIndex(), 2);
    EXPECT_EQ(qobject_cast<QDoubleSpinBox*>(grid->itemAtPosition(0, 1)->widget())->value(), 1.5);

    qobject_cast<QDoubleSpinBox*>(grid->itemAtPosition(0, 3)->widget())->setValue(4.0);
    // One call collects the values of the member editors: W keeps 1.5, H gets the new 4.0, and the
    // unit stays "cm".
    EXPECT_TRUE(converter(size)->setModelData(editor.get(), size));
    EXPECT_EQ(text(L"Size"), L"W  1.5 cm,   H  4.0 cm");
    QFontMetrics metrics(editor->font());
    const int names = metrics.horizontalAdvance("W") + metrics.horizontalAdvance("H") + metrics.horizontalAdvance("Unit");
    const int unitWidth = std::max(metrics.horizontalAdvance("mm"), metrics.horizontalAdvance("cm")) + 30;
    // The parts are the three names with 8 pixels each, two number editors of 80 plus 8, and the
    // unit list with its widest entry plus 30, followed by another 8. Besides the text widths that
    // makes 24 + 176 + 30 + 8 = 238 pixels.
    EXPECT_EQ(converter(size)->editorWidth(metrics, 300, size), names + 3 * 8 + (80 + 8) * 2 + unitWidth + 8);
}

} // namespace
