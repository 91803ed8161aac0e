/*
 * Feeds the parser texts, files and broken byte sequences, and checks either the resulting tree or
 * the error it raises. Bytes that matter are first written into a temporary folder and read with
 * parseFile; the rest goes straight to parseText. Format errors from a file carry its path, those
 * from a text an empty one. Documents that could cost much time or memory are parsed in a bounded
 * child process, whose result comes back as a string.
 */
#include <Libraries/Basics/XML/XmlParser.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>

#include <HostileXml.h>
#include <TestSupport.h>

#include <xercesc/dom/DOM.hpp>

#include <gtest/gtest.h>

using namespace Libraries::Basics::XML;
using namespace Libraries::Basics::Exceptions;

namespace {

TEST(XmlParser, MissingFileIsNotReadable)
{
    lxtest::TempDir dir;
    // The path is only formed here; no file is created under it.
    const std::wstring path = lxtest::widePath(dir.file("missing.xml"));
    XmlParser parser;
    try {
        parser.parseFile(path);
        FAIL() << "no exception";
    } catch (const FilesystemException& e) {
        // An unreadable file has its own exception type, so a caller can tell it from a file with
        // bad content.
        EXPECT_EQ(e.code(), FilesystemExceptionCode::FileNotReadable);
        EXPECT_EQ(e.path(), path);
        EXPECT_EQ(e.message(), L"The file \"" + path + L"\" could not be read.");
    }
}

TEST(XmlParser, Utf8WithByteOrderMarkIgnoresDeclaredEncoding)
{
    lxtest::TempDir dir;
    // The bytes C3 BC are one character, U+00FC, in UTF-8 but two characters in ISO-8859-1. The
    // expected name therefore shows that the byte-order mark wins over the declaration.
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
    // Xerces holds text in 16-bit units, so U+1F600 becomes the surrogate pair D83D DE00 inside
    // the document. It has to come back joined into the single wchar_t that went in.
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
    // The offset counts bytes from the start of the file, including a byte-order mark, and points
    // at the first byte of the bad sequence. In the second case 3 bytes of mark, 3 of the tag and
    // 2 of a valid character come first, so FF is at 8. In the last case the sequence starts at 4,
    // where E2 stands, and not where the file ends.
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
        // A search backwards from position 0 can match only there, so this tests for a prefix
        // without scanning the rest.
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
        // The end tag of r comes while a is still open.
        parser.parseText(L"<r><a></r>");
        FAIL() << "no exception";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.filePath(), L"");
        EXPECT_NE(e.detail().find(L"at line 1, column"), std::wstring::npos) << std::string(e.what());
    }
    // An empty text has no root element, so it is a format error and not an empty document.
    XmlParser empty;
    EXPECT_THROW(empty.parseText(L""), FileFormatException);
}

TEST(XmlParser, DocumentWithoutGrammarParsesDespiteValidation)
{
    XmlParser parser;
    // Nothing declares root or x:item. A validating parser could report both as unknown, but
    // without a grammar there is nothing to validate against and the text must pass.
    EXPECT_NO_THROW(parser.parseText(L"<root xmlns:x=\"urn:x\"><x:item/></root>"));
    EXPECT_EQ(parser.rootElement()->name(), L"root");
}

// The document type that names them is refused: nothing is loaded.
TEST(XmlParser, ExternalEntitiesAndDtdsAreNeverLoaded)
{
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("secret.txt"), "SECRET"));
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("defs.dtd"), "<!ATTLIST r injected CDATA \"from-dtd\">\n"));
    const std::string file = dir.file("doc.xml");
    // The document asks for outside content in two ways: a DTD file that would add an attribute to
    // r, and an entity whose text is another file.
    ASSERT_TRUE(lxtest::writeFileBytes(file, "<!DOCTYPE r SYSTEM \"" + dir.file("defs.dtd") + "\" [\n"
                                             "<!ENTITY x SYSTEM \"file://" + dir.file("secret.txt") + "\">]>\n"
                                             "<r><c v=\"&#65;\">&x;</c></r>"));
    XmlParser parser;
    try {
        parser.parseFile(lxtest::widePath(file));
        ADD_FAILURE() << "parsed";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.filePath(), lxtest::widePath(file));
        EXPECT_EQ(e.detail().rfind(L"XML format error: Document type declarations (DOCTYPE) are not accepted", 0), 0u);
        // The error text must not quote the content of the file that the entity names.
        EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos);
    }
    // Character references need no document type.
    ASSERT_NO_THROW(parser.parseText(L"<r><c v=\"&#65;&amp;\"/></r>"));
    // The same parser has just refused a document, so a failed parse must leave it able to take
    // the next one.
    const auto c = parser.rootElement()->child(L"c", true);
    EXPECT_EQ(c->attribute(L"v"), L"A&");
    // An element object can also be built straight from a DOM element and then gives the same
    // name.
    EXPECT_EQ(Libraries::Basics::XML::XmlElement(c->domElement()).name(), L"c");
}

// Nested internal entities that would expand to a billion words end in a
// format error instead of exhausting memory.
TEST(XmlParser, EntityExpansionBombIsAFormatError)
{
    // Each level refers ten times to the one below: e1 stands for 10 copies of "lol", e2 for 100,
    // and e9 for 1,000,000,000. The text itself stays at a few hundred characters.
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
    // The last two cases fix the nesting limit from both sides: 1025 levels are refused and 1024
    // parse. The expected details stop after "column ", so the exact column stays open.
    const Case cases[] = {
        // Entities are declared in a document type, which is refused first.
        {"billion laughs", lxtest::billionLaughs(),
         L"XML format error: Document type declarations (DOCTYPE) are not accepted at line 1, column "},
        {"1000 entity references", lxtest::entityReferences(1000),
         L"XML format error: Document type declarations (DOCTYPE) are not accepted at line 1, column "},
        {"entity of 65536 characters", lxtest::longEntity(65536),
         L"XML format error: Document type declarations (DOCTYPE) are not accepted at line 1, column "},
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
        // Both ways into the parser must keep the same limits; they differ only in the path that
        // the error carries.
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "file" : "text");
            XmlParser parser;
            std::wstring detail;
            try {
                if (fromFile)
                    parser.parseFile(lxtest::widePath(file));
                else
                    parser.parseText(std::wstring(c.text.begin(), c.text.end()));
                // Reached only when parsing succeeded; after an exception the detail is compared
                // instead.
                EXPECT_EQ(parser.rootElement()->name(), L"r");
            } catch (const FileFormatException& e) {
                detail = e.detail();
                EXPECT_EQ(e.filePath(), fromFile ? lxtest::widePath(file) : L"");
            }
            // An empty expected text has the terminator as its first character, which selects the
            // check that no error came.
            if (*c.detail)
                EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << std::string(detail.begin(), detail.end());
            else
                EXPECT_EQ(detail, L"");
        }
    }
}

// No file the program reads needs a document type, and a DTD can hold a
// validating parser for minutes, take gigabytes or overflow its stack with a
// few hundred bytes: every DOCTYPE is refused, as a format error of the file,
// before any of its declarations is read. Each document ends in that error
// in a child whose address space may grow by 200 MB only.
TEST(XmlParser, DocumentTypeDeclarationsAreRefusedQuicklyAndSmall)
{
    lxtest::TempDir dir;
    const std::string file = dir.file("typed.xml");
    for (const lxtest::HostileDocument& d : lxtest::documentTypeAttacks()) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(lxtest::writeFileBytes(file, d.text));
        // The lambda turns either outcome into a string, which is compared below as read.text.
        const lxtest::BoundedChildResult read = lxtest::runInBoundedChild(
            [&] {
                XmlParser parser;
                try {
                    parser.parseFile(lxtest::widePath(file));
                } catch (const FileFormatException& e) {
                    // Path and detail are joined because one string is returned. Characters are
                    // narrowed one by one, which keeps ASCII text intact.
                    const std::wstring where = e.filePath() + L": " + e.detail();
                    return std::string(where.begin(), where.end());
                }
                // This word cannot match the expected prefix, so a document that parses makes the
                // check below fail.
                return std::string("parsed");
            },
            200u << 20, 120);
        EXPECT_EQ(read.failure, "");
        EXPECT_EQ(read.text.rfind(file + ": XML format error: Document type declarations (DOCTYPE) are not accepted "
                                         "at line 1, column ",
                                  0),
                  0u)
            << read.text;
    }
    // So is the smallest one, without a subset, from a text.
    XmlParser parser;
    try {
        parser.parseText(L"<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r/>");
        ADD_FAILURE() << "parsed";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.filePath(), L"");
        // The declaration has 12 characters, so column 13 is the place right behind its closing
        // bracket.
        EXPECT_EQ(e.detail(), L"XML format error: Document type declarations (DOCTYPE) are not accepted at line 2, "
                              L"column 13");
    }
}

// The DOM sets each attribute after looking it up among those before it: an
// element with 100,000 attributes took 100 s. More than 1024 are a format
// error, found before any is set (20,000 here: the scanner's work on each
// attribute before that is slow under the sanitizers); 1024 parse.
TEST(XmlParser, ElementsWithMoreThan1024AttributesAreRefused)
{
    const std::string text = lxtest::manyAttributes("r", 20000);
    const lxtest::BoundedChildResult read = lxtest::runInBoundedChild(
        [&] {
            XmlParser parser;
            try {
                parser.parseText(std::wstring(text.begin(), text.end()));
            } catch (const FileFormatException& e) {
                return std::string(e.detail().begin(), e.detail().end());
            }
            return std::string("parsed");
        },
        200u << 20, 120);
    EXPECT_EQ(read.failure, "");
    // The element is named in the message, and the comparison again leaves the column open.
    EXPECT_EQ(read.text.rfind("XML format error: Element 'r' has more than 1024 attributes at line 1, column ", 0), 0u)
        << read.text;

    XmlParser parser;
    const std::string most = lxtest::manyAttributes("r", 1024);
    ASSERT_NO_THROW(parser.parseText(std::wstring(most.begin(), most.end())));
    // Counts the attributes in the DOM itself, which shows that at the limit none was dropped.
    EXPECT_EQ(parser.rootElement()->domElement()->getAttributes()->getLength(), 1024u);
    // Cutting the last two characters, the closing "/>", makes room for attribute number 1025. The
    // element is also wrapped in another r, so the limit is seen to hold below the root too.
    EXPECT_THROW(parser.parseText(L"<r>" + std::wstring(most.begin(), most.end() - 2) + L" b=\"\"/></r>"),
                 FileFormatException);
}

TEST(XmlParser, RootElementBeforeParsingIsAnInternalError)
{
    // Asking for the root too early is a mistake of the caller and not of a document, hence the
    // other exception type.
    XmlParser parser;
    EXPECT_THROW(parser.rootElement(), InternalException);
}

} // namespace
