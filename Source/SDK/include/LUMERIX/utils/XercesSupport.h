#pragma once
// What every user of Xerces-C in the system shares: a single, thread-safe
// start of the library, text conversion between wide text (one code point per
// wchar_t) and Xerces' UTF-16 strings, and the parser set-up that keeps a
// document from loading anything but its own bytes.

#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace LUMERIX::utils {

// Initialises Xerces-C the first time it is called, from whichever thread;
// later calls return at once. The library is never terminated by this code:
// documents held in static objects may outlive every other user. A failure
// throws std::runtime_error "Error during Xerces initialization: <message>"
// and the next call tries again.
void initializeXercesOnce();

// Wide text as Xerces' UTF-16: characters above U+FFFF become surrogate pairs.
// Returns false (leaving `out` unspecified) for a value that is no Unicode
// scalar value (a surrogate or above U+10FFFF).
bool toXmlText(const std::wstring& text, std::u16string& out);
// As above; an invalid unit is replaced by U+FFFD.
std::u16string toXmlText(const std::wstring& text);

// Xerces' UTF-16 (null-terminated, null allowed) as wide text; surrogate pairs
// are joined, a lone surrogate becomes U+FFFD.
std::wstring fromXmlText(const XMLCh* text);
// The same text as UTF-8.
std::string xmlTextToUtf8(const XMLCh* text);

// Makes the parser read nothing but the input it is given: the external subset
// of a DOCTYPE, external entities and schema locations resolve to empty text,
// so no local file or URL named in a document is ever opened; entity
// expansions are limited (kMaxXmlEntityExpansions), so nested internal
// entities cannot grow without bound. The parser keeps pointers to a
// process-wide resolver and limit without state, so this is safe for parsers
// on any thread.
void forbidExternalResources(XERCES_CPP_NAMESPACE::XercesDOMParser& parser);

// The bounds of every document the system reads. Xerces answers a document
// beyond them only after minutes (its cost grows with the square of the
// nesting and of the expansions), and the DOM it would build is walked by
// recursion.
constexpr unsigned kMaxXmlEntityExpansions = 1000;     // references to declared entities
constexpr unsigned kMaxXmlEntityCharacters = 1 << 16;  // of one entity's replacement text
constexpr unsigned kMaxXmlNesting = 1024;              // element levels, the root included
constexpr unsigned kMaxXmlAttributes = 1024;           // of one element
// The parser's message for a document nested deeper than kMaxXmlNesting.
constexpr const char* kXmlNestingRefusal = "Elements nested deeper than 1024 levels";
// The parser's message for a document with a document type declaration.
constexpr const char* kXmlDoctypeRefusal = "Document type declarations (DOCTYPE) are not accepted";

// A DOM parser set up by forbidExternalResources, the one every XML reader of
// the system parses with, that refuses as a fatal error of the document (a
// SAXParseException with line and column, thrown out of parse()):
// - any document type declaration ("Document type declarations (DOCTYPE) are
//   not accepted"), before its internal subset is read: no file the system
//   reads has one, and a DTD of a few hundred bytes could otherwise hold the
//   validating parser for minutes, take gigabytes (content models whose
//   automaton explodes, parameter entities nested into billions of
//   expansions, which the expansion limit does not count) or overflow its
//   stack (a content model of 200,000 alternatives);
// - elements nested deeper than kMaxXmlNesting levels ("Elements nested
//   deeper than 1024 levels");
// - elements with more than kMaxXmlAttributes attributes ("Element '<name>'
//   has more than 1024 attributes"), which the DOM would set at a cost that
//   grows with the square of their number;
// - entities whose replacement text is longer than kMaxXmlEntityCharacters
//   ("Entity '<name>' is longer than 65536 characters"): at most that many
//   characters times the expansion limit can come out of the entities of a
//   document. (Without a document type only the predefined entities and
//   character references remain; the entity bounds hold all the same.)
std::unique_ptr<XERCES_CPP_NAMESPACE::XercesDOMParser> makeBoundedDomParser();

} // namespace LUMERIX::utils
