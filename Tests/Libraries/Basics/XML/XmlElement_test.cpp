/*
 * Checks how an element turns attribute text into strings, booleans and doubles, and how it looks
 * up descendants by name. The fixture parses one small document before each test, so the tests
 * share the same tree but no state. Bad input is checked through detailOf, which runs a call and
 * hands back the detail of the FileFormatException it raised, so that whole messages can be
 * compared.
 */
#include <Libraries/Basics/XML/XmlElement.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/XML/XmlParser.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <locale>
#include <sstream>

using namespace Libraries::Basics::XML;
using Libraries::Basics::Exceptions::FileFormatException;

namespace {

class XmlElementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Object elements lie two, three and one levels below Booth, with ids 1, 2 and 3. A
        // search by levels would meet 3 first, so the ids tell document order from any order by
        // depth.
        m_parser.parseText(L"<Booth>"
                           L"<Flags a=\"true\" b=\"TRUE\" c=\"  False \" d=\"1\" e=\"yes\" f=\"\"/>"
                           L"<Numbers a=\"1.5\" b=\"-2e3\" c=\" 0.25 \" d=\"1.5x\" e=\"2e\" f=\"\" g=\"inf\" h=\"nan\"/>"
                           L"<Group><Object id=\"1\"/><Inner><Object id=\"2\"/></Inner></Group>"
                           L"<Object id=\"3\"/>"
                           L"</Booth>");
        m_root = m_parser.rootElement();
    }

    // Returns the detail of the format error that f raises. The path must be empty because the
    // tree was parsed from text. If f raises nothing, the failure is recorded and an empty string
    // goes back; other exception types pass through.
    std::wstring detailOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const FileFormatException& e) {
            EXPECT_EQ(e.filePath(), L"");
            return e.detail();
        }
        ADD_FAILURE() << "no FileFormatException";
        return L"";
    }

    // Declared before m_root and so destroyed after it: the element handle goes first, then the
    // parser it came from.
    XmlParser m_parser;
    XmlElementPtr m_root;
};

TEST_F(XmlElementTest, AttributeIsTrimmedAndRequired)
{
    const auto numbers = m_root->child(L"Numbers", true);
    EXPECT_EQ(numbers->attribute(L"c"), L"0.25");
    // An attribute that is present but empty yields an empty string; a missing one is an error.
    EXPECT_EQ(numbers->attribute(L"f"), L"");
    EXPECT_EQ(detailOf([&] { numbers->attribute(L"zz"); }), L"Element \"Numbers\" has no attribute \"zz\"");
}

TEST_F(XmlElementTest, BoolAttribute)
{
    const auto flags = m_root->child(L"Flags", true);
    struct Case {
        const wchar_t* name;
        bool valid;
        bool value;
        const wchar_t* text;
    };
    // Surrounding blanks and letter case do not matter, so "  False " is false, while "1", "yes"
    // and an empty text are refused. The text field is used by the invalid cases alone, as the
    // value quoted in the message.
    const Case cases[] = {
        {L"a", true, true, L""}, {L"b", true, true, L""}, {L"c", true, false, L""},
        {L"d", false, false, L"1"}, {L"e", false, false, L"yes"}, {L"f", false, false, L""},
    };
    for (const Case& c : cases) {
        // Narrows the first character of the name, which is enough as the names have one letter.
        SCOPED_TRACE(std::string(c.name, c.name + 1));
        if (c.valid) {
            EXPECT_EQ(flags->boolAttribute(c.name), c.value);
        } else {
            EXPECT_EQ(detailOf([&] { flags->boolAttribute(c.name); }),
                      std::wstring(L"The attribute \"") + c.name + L"\" of element \"Flags\" has an invalid boolean "
                                                                   L"value \"" + c.text + L"\"");
        }
    }
}

TEST_F(XmlElementTest, DoubleAttribute)
{
    const auto numbers = m_root->child(L"Numbers", true);
    // The expected numbers have exact binary forms, so comparing with EXPECT_EQ is sound.
    EXPECT_EQ(numbers->doubleAttribute(L"a"), 1.5);
    EXPECT_EQ(numbers->doubleAttribute(L"b"), -2000.0);
    EXPECT_EQ(numbers->doubleAttribute(L"c"), 0.25);
    // The words "inf" and "nan" count as valid numbers, so a returned value need not be finite.
    EXPECT_TRUE(std::isinf(numbers->doubleAttribute(L"g")));
    EXPECT_TRUE(std::isnan(numbers->doubleAttribute(L"h")));
    struct Case {
        const wchar_t* name;
        const wchar_t* text;
    };
    // The whole text must be a number: "1.5x" has a rest behind it and "2e" lacks the digits of
    // its exponent.
    const Case invalid[] = {{L"d", L"1.5x"}, {L"e", L"2e"}, {L"f", L""}};
    for (const Case& c : invalid) {
        SCOPED_TRACE(std::string(c.name, c.name + 1));
        EXPECT_EQ(detailOf([&] { numbers->doubleAttribute(c.name); }),
                  std::wstring(L"The attribute \"") + c.name + L"\" of element \"Numbers\" has an invalid double value \"" +
                      c.text + L"\"");
    }
}

// A decimal comma in the user's locale changes nothing: files write '.'.
TEST_F(XmlElementTest, DoubleAttributeIgnoresTheGlobalLocale)
{
    struct CommaDecimal : std::numpunct<wchar_t> {
        wchar_t do_decimal_point() const override { return L','; }
    };
    // The new locale takes ownership of the facet, so nothing deletes it here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // A stream takes the global locale when it is constructed, so it has to be made after the
    // switch. Its output "1,5" proves that the comma was in force while the attributes were read.
    std::wostringstream shows;
    shows << 1.5;
    const std::wstring shown = shows.str();
    const auto numbers = m_root->child(L"Numbers", true);
    double a = 0.0;
    double c = 0.0;
    std::wstring invalid;
    try {
        a = numbers->doubleAttribute(L"a");
        c = numbers->doubleAttribute(L"c");
    } catch (const FileFormatException& e) {
        invalid = e.detail();
    }
    // Restored before the assertions, since a failing ASSERT_EQ leaves the test at once and later
    // tests would inherit the comma.
    std::locale::global(previous);
    ASSERT_EQ(shown, L"1,5") << "the comma locale was in effect";
    EXPECT_EQ(invalid, L"");
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(c, 0.25);
}

TEST_F(XmlElementTest, ChildSearchesAllDescendantsInDocumentOrder)
{
    const auto inner = m_root->child(L"Inner", true);
    const auto group = m_root->child(L"Group", true);
    // A grandchild is found when no direct child has the name.
    EXPECT_EQ(m_root->child(L"Inner", false)->name(), L"Inner");
    EXPECT_EQ(group->child(L"Object", true)->attribute(L"id"), L"1");
    EXPECT_EQ(inner->child(L"Object", true)->attribute(L"id"), L"2");
    // The name "*" matches any element. The search starts below the element itself, so the result
    // is Flags and not Booth.
    EXPECT_EQ(m_root->child(L"*", true)->name(), L"Flags");
}

TEST_F(XmlElementTest, MissingChild)
{
    // The second argument says whether the child is required: false gives a null pointer for a
    // missing one, true raises a format error.
    EXPECT_EQ(m_root->child(L"Camera", false), nullptr);
    EXPECT_EQ(detailOf([&] { m_root->child(L"Camera", true); }), L"Element \"Booth\" has no child element \"Camera\"");
    // Names compare with case.
    EXPECT_EQ(m_root->child(L"object", false), nullptr);
}

TEST_F(XmlElementTest, ChildrenInDocumentOrder)
{
    const auto objects = m_root->children(L"Object");
    ASSERT_EQ(objects->size(), 3u);
    EXPECT_EQ((*objects)[0]->attribute(L"id"), L"1");
    EXPECT_EQ((*objects)[1]->attribute(L"id"), L"2");
    EXPECT_EQ((*objects)[2]->attribute(L"id"), L"3");
    // No match gives an empty list, not an error.
    EXPECT_TRUE(m_root->children(L"None")->empty());
    EXPECT_EQ(m_root->children(L"*")->size(), 7u); // Flags, Numbers, Group, Object, Inner, Object, Object
}

} // namespace
