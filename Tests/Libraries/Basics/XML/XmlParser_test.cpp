#include <Libraries/Basics/XML/XmlParser.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>

#include <HostileXml.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

using namespace Libraries::Basics::XML;
using namespace Libraries::Basics::Exceptions;

namespace {

TEST(XmlParser, MissingFileIsNotReadable)
{
    lxtest::TempDir dir;
    const std::wstring path = lxtest::widePath(dir.file("missing.xml"));
    XmlParser parser;
    try {
        parser.parseFile(path);
        FAIL() << "no exception";
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.code(), FilesystemExceptionCode::FileNotReadable);
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(e.message(), L"The file \"" + path + L"\" could not be read.");
    }
}

TEST(XmlParser, Utf8WithByteOrderMarkIgnoresDeclaredEncoding)
{
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("a.xml"), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                                          "<Booth name=\"Gr\xC3\xBCn \xE2\x82\xAC\"/>"));
    XmlParser parser;
    parser.parseFile(lxtest::widePath(dir.file("a.xml")));
    const auto root = parser.rootElement();
    EXPECT_EQ(root->name(), L"Booth");
    EXPECT_EQ(root->attribute(L"name"), L"Gr\u00FCn \u20AC");
}

TEST(XmlParser, CharactersOutsideTheBasicPlaneSurvive)
{
    XmlParser parser;
    std::wstring value = L"a";
    value.push_back(static_cast<wchar_t>(0x1F600));
    parser.parseText(L"<r v=\"" + value + L"\"/>");
    EXPECT_EQ(parser.rootElement()->attribute(L"v"), value);
}

TEST(XmlParser, InvalidUtf8IsAFormatErrorAtItsOffset)
{
    struct Case {
        const char* name;
        std::string bytes;
        size_t offset;
    };
    const Case cases[] = {
        {"Latin-1 byte", "<r a=\"\xE4\"/>", 6},
        {"after a byte-order mark", "\xEF\xBB\xBF<r>\xC3\xA4\xFF</r>", 8},
        {"overlong slash", "<r>\xC0\xAF</r>", 3},
        {"encoded surrogate", "<r>\xED\xA0\x80</r>", 3},
        {"cut off at the end", "<r/>\xE2\x82", 4},
    };
    lxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("bad.xml");
        ASSERT_TRUE(lxtest::writeFileBytes(file, c.bytes));
        XmlParser parser;
        try {
            parser.parseFile(lxtest::widePath(file));
            ADD_FAILURE() << "no exception";
        } catch (const FileFormatException& e) {
            EXPECT_EQ(e.filePath(), lxtest::widePath(file));
            EXPECT_EQ(e.detail(),
                      L"XML format error: invalid UTF-8 byte sequence at byte offset " + std::to_wstring(c.offset));
        }
    }
}

TEST(XmlParser, MalformedFileNamesFileLineAndColumn)
{
    lxtest::TempDir dir;
    const std::string file = dir.file("broken.xml");
    ASSERT_TRUE(lxtest::writeFileBytes(file, "<r>\n  <a></b>\n</r>\n"));
    XmlParser parser;
    try {
        parser.parseFile(lxtest::widePath(file));
        FAIL() << "no exception";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.filePath(), lxtest::widePath(file));
        EXPECT_EQ(e.detail().rfind(L"XML format error: ", 0), 0u);
        EXPECT_NE(e.detail().find(L" at line 2, column "), std::wstring::npos);
        EXPECT_EQ(e.message(),
                  L"The file \"" + lxtest::widePath(file) + L"\" has an invalid format (" + e.detail() + L").");
    }
}

TEST(XmlParser, ParseTextErrorHasNoPath)
{
    XmlParser parser;
    try {
        parser.parseText(L"<r><a></r>");
        FAIL() << "no exception";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.filePath(), L"");
        EXPECT_NE(e.detail().find(L"at line 1, column"), std::wstring::npos) << std::string(e.what());
    }
    XmlParser empty;
    EXPECT_THROW(empty.parseText(L""), FileFormatException);
}

TEST(XmlParser, DocumentWithoutGrammarParsesDespiteValidation)
{
    XmlParser parser;
    EXPECT_NO_THROW(parser.parseText(L"<root xmlns:x=\"urn:x\"><x:item/></root>"));
    EXPECT_EQ(parser.rootElement()->name(), L"root");
}

TEST(XmlParser, ExternalEntitiesAndDtdsAreNeverLoaded)
{
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("secret.txt"), "SECRET"));
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("defs.dtd"), "<!ATTLIST r injected CDATA \"from-dtd\">\n"));
    const std::string file = dir.file("doc.xml");
    ASSERT_TRUE(lxtest::writeFileBytes(file, "<!DOCTYPE r SYSTEM \"" + dir.file("defs.dtd") + "\" [\n"
                                             "<!ENTITY x SYSTEM \"file://" + dir.file("secret.txt") + "\">]>\n"
                                             "<r><c v=\"&#65;\">&x;</c></r>"));
    XmlParser parser;
    ASSERT_NO_THROW(parser.parseFile(lxtest::widePath(file)));
    const auto root = parser.rootElement();
    EXPECT_THROW(root->attribute(L"injected"), FileFormatException);
    const auto c = root->child(L"c", true);
    EXPECT_EQ(c->attribute(L"v"), L"A");
    EXPECT_EQ(Libraries::Basics::XML::XmlElement(c->domElement()).name(), L"c");
}

// Nested internal entities that would expand to a billion words end in a
// format error instead of exhausting memory.
TEST(XmlParser, EntityExpansionBombIsAFormatError)
{
    std::wstring text = L"<!DOCTYPE r [<!ENTITY e0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        text += L"<!ENTITY e" + std::to_wstring(level) + L" \"";
        for (int copy = 0; copy < 10; ++copy)
            text += L"&e" + std::to_wstring(level - 1) + L";";
        text += L"\">";
    }
    text += L"]><r>&e9;</r>";
    XmlParser parser;
    try {
        parser.parseText(text);
        FAIL() << "no exception";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.detail().rfind(L"XML format error: ", 0), 0u) << std::string(e.what());
    }
}

// Every document is bounded in nesting and entity expansion: beyond the bounds
// it is a format error with the place it was found, within them it parses. A
// billion laughs or 200,000 nested elements would otherwise hold the parser
// for minutes.
TEST(XmlParser, NestingAndEntityExpansionAreBounded)
{
    struct Case {
        const char* name;
        std::string text;
        const wchar_t* detail;   // empty: parses
    };
    const Case cases[] = {
        {"billion laughs", lxtest::billionLaughs(),
         L"XML format error: parser has encountered more than '1000' entity expansions"},
        {"1001 entity references", lxtest::entityReferences(1001),
         L"XML format error: parser has encountered more than '1000' entity expansions"},
        {"1000 entity references", lxtest::entityReferences(1000), L""},
        {"entity of 65537 characters", lxtest::longEntity(65537),
         L"XML format error: Entity 'big' is longer than 65536 characters at line 1, column "},
        {"entity of 65536 characters", lxtest::longEntity(65536), L""},
        {"200000 levels", lxtest::nestedElements(200000),
         L"XML format error: Elements nested deeper than 1024 levels at line 1, column "},
        {"1025 levels", lxtest::nestedElements(1025),
         L"XML format error: Elements nested deeper than 1024 levels at line 1, column "},
        {"1024 levels", lxtest::nestedElements(1024), L""},
    };
    lxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("hostile.xml");
        ASSERT_TRUE(lxtest::writeFileBytes(file, c.text));
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "file" : "text");
            XmlParser parser;
            std::wstring detail;
            try {
                if (fromFile)
                    parser.parseFile(lxtest::widePath(file));
                else
                    parser.parseText(std::wstring(c.text.begin(), c.text.end()));
                EXPECT_EQ(parser.rootElement()->name(), L"r");
            } catch (const FileFormatException& e) {
                detail = e.detail();
                EXPECT_EQ(e.filePath(), fromFile ? lxtest::widePath(file) : L"");
            }
            if (*c.detail)
                EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << std::string(detail.begin(), detail.end());
            else
                EXPECT_EQ(detail, L"");
        }
    }
}

TEST(XmlParser, RootElementBeforeParsingIsAnInternalError)
{
    XmlParser parser;
    EXPECT_THROW(parser.rootElement(), InternalException);
}

} // namespace
