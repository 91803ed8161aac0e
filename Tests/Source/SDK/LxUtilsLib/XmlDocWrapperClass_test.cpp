/*
 * Feeds short XML texts to the parser and checks what the static helpers read from the resulting
 * DOM, or how the parse is refused. The tests keep the returned document in a local variable for
 * as long as they use element pointers taken from it. Refusals arrive as std::runtime_error and
 * are told apart by their text, which begins with a fixed prefix. The later tests cover document
 * types, entities and nesting depth, where the reason for the refusal matters as much as the
 * refusal itself, and finally parsing on several threads at once.
 */
#include <LUMERIX/utils/XmlDocWrapperClass.h>

#include <LUMERIX/utils/XercesSupport.h>

#include <HostileXml.h>
#include <TestSupport.h>

#include <xercesc/dom/DOM.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using LUMERIX::XmlDocWrapperClass;
using xercesc::DOMElement;

namespace {

// Lets the exceptions of parseString pass through, so that callers can catch them and inspect the
// message.
boost::shared_ptr<XmlDocWrapperClass> parse(const std::string& text)
{
    return XmlDocWrapperClass::parseString(text);
}

TEST(XmlDocWrapperClass, SyntaxErrorThrowsWithPrefix)
{
    // Each text breaks well-formedness in its own way: a wrong end tag, no content at all, a tag
    // cut off, text without a root element, and an attribute given twice.
    const char* broken[] = {"<a><b></a>", "", "<a", "just text", "<a x=\"1\" x=\"2\"/>"};
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        try {
            parse(text);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // Searching backwards from position 0 can only match at the very start, so a result of
            // 0 means the message has this prefix. The parser's own wording after it is left open.
            EXPECT_EQ(std::string(e.what()).rfind("Error parsing XML: ", 0), 0u) << e.what();
        }
    }
}

TEST(XmlDocWrapperClass, DocumentWithoutGrammarParses)
{
    const auto doc = parse("<?xml version=\"1.0\"?><Root a=\"1\"><Child/></Root>");
    ASSERT_TRUE(doc);
    ASSERT_NE(doc->documentElement(), nullptr);
    EXPECT_EQ(XmlDocWrapperClass::elementName(doc->documentElement()), L"Root");
}

TEST(XmlDocWrapperClass, AttributeValueFallsBackForMissingOrEmpty)
{
    // Without a declaration the bytes are read as UTF-8: C3 A4 is U+00E4 and F0 9F 98 80 is
    // U+1F600.
    const auto doc = parse("<r full=\" x \" empty=\"\" umlaut=\"\xC3\xA4\xF0\x9F\x98\x80\"/>");
    const DOMElement* r = doc->documentElement();
    struct Case {
        const wchar_t* name;
        bool present;
        std::wstring expected;
    };
    std::wstring umlaut = L"\u00E4";
    // Stores the character as a single element, which needs a wchar_t wider than 16 bits.
    umlaut.push_back(static_cast<wchar_t>(0x1F600));
    const Case cases[] = {
        {L"full", true, L" x "},
        {L"empty", true, L"default"},
        {L"missing", false, L"default"},
        {L"umlaut", true, umlaut},
    };
    for (const Case& c : cases) {
        // Narrowing character by character loses nothing because the names are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
        // The "empty" case separates the two calls: the attribute counts as present, yet its value
        // is replaced by the default. Blanks are a value, so " x " comes back untrimmed.
        EXPECT_EQ(XmlDocWrapperClass::hasAttribute(r, c.name), c.present);
        EXPECT_EQ(XmlDocWrapperClass::attributeValue(r, c.name, L"default"), c.expected);
    }
}

TEST(XmlDocWrapperClass, ChildElementIgnoresCaseButNotDepth)
{
    // The nested camera comes first in document order, so a search through all descendants would
    // return "deep". Getting "direct" shows that only direct children count and that "camera"
    // matches "Camera".
    const auto doc = parse("<r><Other><camera id=\"deep\"/></Other><Camera id=\"direct\"/></r>");
    const DOMElement* r = doc->documentElement();
    const DOMElement* camera = XmlDocWrapperClass::childElement(r, L"camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(XmlDocWrapperClass::attributeValue(camera, L"id", L""), L"direct");

    const auto nested = parse("<r><Other><Camera/></Other></r>");
    // With a match only at a deeper level the result is null, not the nested element.
    EXPECT_EQ(XmlDocWrapperClass::childElement(nested->documentElement(), L"camera"), nullptr);
}

TEST(XmlDocWrapperClass, ChildElementsFiltersByNameOrTakesAll)
{
    // The direct child elements are a, B, A and c. The text and the comment are no elements, and
    // the second lower-case a is a child of c, so the name "a" yields two matches and the empty
    // name yields four.
    const auto doc = parse("<r><a/>text<B/><!-- c --><A/><c><a/></c></r>");
    const DOMElement* r = doc->documentElement();
    std::list<DOMElement*> named;
    XmlDocWrapperClass::childElements(r, named, L"a");
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(XmlDocWrapperClass::elementName(named.front()), L"a");
    EXPECT_EQ(XmlDocWrapperClass::elementName(named.back()), L"A");

    std::list<DOMElement*> all;
    XmlDocWrapperClass::childElements(r, all, L"");
    EXPECT_EQ(all.size(), 4u);
    // The list is appended to, not replaced.
    XmlDocWrapperClass::childElements(r, all, L"b");
    // The four elements from the previous call stay in the list and B joins them, making five. A
    // caller that reuses a list has to clear it first.
    EXPECT_EQ(all.size(), 5u);
}

TEST(XmlDocWrapperClass, ElementTextTakesFirstNonEmptyDirectText)
{
    // The comment inside t splits its text into two nodes, "  \n " and " 42 ", which makes the
    // result depend on whether trimming is asked for.
    const auto doc = parse("<r><t>  \n <!-- note --> 42 </t><u><![CDATA[cdata]]><n>nested</n></u><v>  a b  </v></r>");
    const DOMElement* r = doc->documentElement();
    // Trimming leaves nothing of the first node, so the search moves on to the second and returns
    // "42".
    EXPECT_EQ(XmlDocWrapperClass::elementText(XmlDocWrapperClass::childElement(r, L"t"), true), L"42");
    // Untrimmed, the blanks of the first node already count as non-empty text and are returned as
    // they are.
    EXPECT_EQ(XmlDocWrapperClass::elementText(XmlDocWrapperClass::childElement(r, L"t"), false), L"  \n ");
    // Neither the CDATA section nor the text inside the nested element counts as direct text, so
    // the result is empty.
    EXPECT_EQ(XmlDocWrapperClass::elementText(XmlDocWrapperClass::childElement(r, L"u"), true), L"");
    EXPECT_EQ(XmlDocWrapperClass::elementText(XmlDocWrapperClass::childElement(r, L"v"), true), L"a b");
}

TEST(XmlDocWrapperClass, ReadAttributeMapLastKeyWins)
{
    // The third entry is spelled in lower case but still matches, and it repeats the key "a".
    const auto doc = parse("<r><Entry Key=\"a\" Value=\"1\"/><Entry Key=\"b\" Value=\"2\"/><entry Key=\"a\" Value=\"3\"/>"
                           "<Entry Value=\"nokey\"/><Other Key=\"z\" Value=\"9\"/></r>");
    const auto map = XmlDocWrapperClass::readAttributeMap(doc->documentElement(), L"Entry", L"Key", L"Value");
    // Key "a" ends with 3 because the later entry replaces the earlier 1. The entry without a key
    // is filed under the empty string, and Other is left out.
    const std::map<std::wstring, std::wstring> expected = {{L"a", L"3"}, {L"b", L"2"}, {L"", L"nokey"}};
    EXPECT_EQ(map, expected);
}

TEST(XmlDocWrapperClass, SerializeRoundTripsAsIndentedUtf8)
{
    // The byte E4 is U+00E4 in the declared ISO-8859-1. Finding C3 A4 in the output therefore
    // proves a real conversion and not a copy of the input bytes.
    const std::string source = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><a k=\"\xE4\"><b>t</b></a></r>";
    const auto doc = parse(source);
    const std::string text = doc->serialize();
    EXPECT_NE(text.find("UTF-8"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  <a"), std::string::npos) << text; // pretty printed
    EXPECT_NE(text.find("k=\"\xC3\xA4\""), std::string::npos) << text; // re-encoded as UTF-8
    const auto again = parse(text);
    const DOMElement* a = XmlDocWrapperClass::childElement(again->documentElement(), L"a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(XmlDocWrapperClass::attributeValue(a, L"k", L""), L"\u00E4");
    // Read without trimming, so this also shows that the indentation added no blanks to the text
    // of b.
    EXPECT_EQ(XmlDocWrapperClass::elementText(XmlDocWrapperClass::childElement(a, L"b"), false), L"t");
}

TEST(XmlDocWrapperClass, ForcedEncodingOverridesDeclaration)
{
    // The declaration says UTF-8 but the attribute holds a Latin-1 byte, so the two readings give
    // different outcomes.
    const std::string bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"\xE4\"/>";
    // XMLCh strings are made of 16-bit units and end with a zero, hence the explicit terminator.
    static const XMLCh kLatin1[] = {u'I', u'S', u'O', u'-', u'8', u'8', u'5', u'9', u'-', u'1', 0};
    const auto doc = XmlDocWrapperClass::parse(bytes.data(), static_cast<unsigned>(bytes.size()), kLatin1);
    EXPECT_EQ(XmlDocWrapperClass::attributeValue(doc->documentElement(), L"a", L""), L"\u00E4");
    // Without forcing, the lone 0xE4 is not UTF-8 and the parse fails.
    EXPECT_THROW(XmlDocWrapperClass::parseString(bytes), std::runtime_error);
}

TEST(XmlDocWrapperClass, ExternalEntitiesAndDtdsAreNeverLoaded)
{
    // The referenced files really exist, so a refusal cannot be put down to a missing target.
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("secret.txt"), "SECRET"));
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("defs.dtd"),
                                       "<!ATTLIST r injected CDATA \"from-dtd\">\n<!ENTITY e \"from-dtd\">\n"));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"external general entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + dir.file("secret.txt") +
                                        "\">]><r>&x;</r>"},
        {"relative entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + dir.file("secret.txt") + "\">]><r>&x;</r>"},
        {"external DTD subset", "<!DOCTYPE r SYSTEM \"file://" + dir.file("defs.dtd") + "\"><r/>"},
        {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dir.file("defs.dtd") + "\"> %p;]><r/>"},
        {"URL", "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/none.dtd\"><r/>"},
    };
    // The document type that names them is refused: nothing is loaded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const std::runtime_error& e) {
            // The whole message is compared, because a failed attempt to load the target would
            // also throw, but with another reason.
            EXPECT_EQ(std::string(e.what()), "Error parsing XML: Document type declarations (DOCTYPE) are not accepted");
        }
    }
}

// Internal entities come with a document type, which is refused; the
// predefined entities and character references remain.
TEST(XmlDocWrapperClass, InternalEntitiesAreRefusedWithTheirDocumentType)
{
    EXPECT_THROW(parse("<!DOCTYPE r [<!ENTITY x \"inside\">]><r>&x;</r>"), std::runtime_error);
    // The character reference 105 is the letter i, so the text reads "<inside>" once all
    // references are resolved.
    const auto doc = parse("<r>&lt;&#105;nside&gt;</r>");
    EXPECT_EQ(LUMERIX::utils::fromXmlText(doc->documentElement()->getTextContent()), L"<inside>");
}

// Nested internal entities that expand to a billion copies of a word are
// refused instead of filling memory (and the CPU) with their expansion.
TEST(XmlDocWrapperClass, EntityExpansionBombIsRefused)
{
    // Each level names the one below it ten times, so e9 stands for 10^9 copies of "lol", about
    // three billion characters from a text of a few hundred bytes.
    std::string text = "<!DOCTYPE r [<!ENTITY e0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        text += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy)
            text += "&e" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    text += "]><r>&e9;</r>";
    try {
        parse(text);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error parsing XML: ", 0), 0u) << e.what();
    }
    // Many predefined entities and character references are no such bomb.
    std::string many = "<r>";
    // Each round adds two characters, "&" and "A", so 60000 rounds must give 120000. A limit that
    // merely counted references would fail here.
    for (int i = 0; i < 60000; ++i)
        many += "&amp;&#65;";
    many += "</r>";
    const auto doc = parse(many);
    EXPECT_EQ(XmlDocWrapperClass::elementText(doc->documentElement(), false).size(), 120000u);
}

// Nesting and entity expansion are bounded: beyond the bounds a document is
// refused with the parser's reason, within them it parses.
TEST(XmlDocWrapperClass, NestingAndEntityExpansionAreBounded)
{
    struct Case {
        const char* name;
        std::string text;
        const char* error;   // empty: parses
    };
    // The last two entries sit on either side of the nesting limit: 1025 levels are refused and
    // 1024 still parse.
    const Case cases[] = {
        // Entities are declared in a document type, which is refused first.
        {"billion laughs", lxtest::billionLaughs(),
         "Error parsing XML: Document type declarations (DOCTYPE) are not accepted"},
        {"1000 entity references", lxtest::entityReferences(1000),
         "Error parsing XML: Document type declarations (DOCTYPE) are not accepted"},
        {"entity of 65536 characters", lxtest::longEntity(65536),
         "Error parsing XML: Document type declarations (DOCTYPE) are not accepted"},
        {"200000 levels", lxtest::nestedElements(200000), "Error parsing XML: Elements nested deeper than 1024 levels"},
        {"1025 levels", lxtest::nestedElements(1025), "Error parsing XML: Elements nested deeper than 1024 levels"},
        {"1024 levels", lxtest::nestedElements(1024), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty if the parse succeeds, so both outcomes are judged by the same check after
        // the try block.
        std::string error;
        try {
            const auto doc = parse(c.text);
            EXPECT_EQ(XmlDocWrapperClass::elementName(doc->documentElement()), L"r");
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        // A refusal is compared by its beginning only, which leaves room for further detail after
        // the reason. A document that should parse must leave the text empty.
        if (*c.error)
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        else
            EXPECT_EQ(error, "");
    }
}

// Every DOCTYPE is refused before any of its declarations is read: content
// models, parameter entities and declarations by the hundred thousand would
// otherwise overflow the stack, take gigabytes or minutes. In a child whose
// address space may grow by 200 MB only.
TEST(XmlDocWrapperClass, DocumentTypeDeclarationsAreRefusedQuicklyAndSmall)
{
    std::vector<lxtest::HostileDocument> documents = lxtest::documentTypeAttacks();
    // These two contain no costly declarations, which shows that the mere presence of a DOCTYPE
    // leads to the refusal.
    documents.push_back({"no subset", "<?xml version=\"1.0\"?><!DOCTYPE r><r/>"});
    documents.push_back({"external subset", "<!DOCTYPE r SYSTEM \"r.dtd\"><r/>"});
    for (const lxtest::HostileDocument& d : documents) {
        SCOPED_TRACE(d.name);
        // The lambda turns either outcome into a string, which comes back as read.text. The limit
        // 200u << 20 is 209,715,200 bytes.
        const lxtest::BoundedChildResult read = lxtest::runInBoundedChild(
            [&] {
                try {
                    parse(d.text);
                } catch (const std::runtime_error& e) {
                    return std::string(e.what());
                }
                return std::string("parsed");
            },
            200u << 20, 120);
        EXPECT_EQ(read.failure, "");
        EXPECT_EQ(read.text, "Error parsing XML: Document type declarations (DOCTYPE) are not accepted");
    }
    // The same words elsewhere are no declaration.
    const auto doc = parse("<r t=\"&lt;!DOCTYPE r&gt;\"><!-- <!DOCTYPE r> --><![CDATA[<!DOCTYPE r>]]></r>");
    // The attribute is compared to show that its escaped text is returned in full, not merely
    // tolerated.
    EXPECT_EQ(XmlDocWrapperClass::attributeValue(doc->documentElement(), L"t", L""), L"<!DOCTYPE r>");
}

TEST(XmlDocWrapperClass, ParsesConcurrentlyFromManyThreads)
{
    std::vector<std::thread> threads;
    // Each thread writes its own int, so no lock is needed. A vector<bool> would not do, because
    // its neighbouring elements may share a byte.
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The counter t is captured by value since it changes while the threads run; ok outlives
        // them because they are joined before it goes out of scope.
        threads.emplace_back([t, &ok] {
            // Called from all eight threads without any ordering between them, so concurrent
            // initialization is exercised along with parsing.
            XmlDocWrapperClass::initializeXerces();
            const auto doc = XmlDocWrapperClass::parseString("<r n=\"" + std::to_string(t) + "\"><c/></r>");
            ok[t] = XmlDocWrapperClass::attributeValue(doc->documentElement(), L"n", L"") == std::to_wstring(t);
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The results are read only after the joins, which make the writes of the threads visible
    // here.
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(ok[t], 1) << t;
}

} // namespace
