#pragma once
// The SDK's XML document: parses XML held in memory into a Xerces-C DOM
// document that lives as long as the wrapper, writes it back as UTF-8, and
// reads elements, attributes and texts in a forgiving way (a default instead
// of an error) for the readers of legacy file headers and metadata
// definitions. Parse and serialisation failures are std::runtime_error.
//
// A document never loads anything but its own bytes: the external DTD subset,
// external entities and schema locations it names resolve to empty text.
//
// Thread-safety: any thread may parse; a wrapper and its elements are used by
// one thread at a time.

#include <xercesc/util/XercesDefs.hpp>

#include <boost/shared_ptr.hpp>

#include <list>
#include <map>
#include <memory>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class DOMNode;
class XMLFormatTarget;
XERCES_CPP_NAMESPACE_END

namespace LUMERIX {

class XmlDocWrapperClass {
    struct Impl;
    struct Token {};

public:
    // Parses `length` bytes. With `encoding` (a Xerces name such as "UTF-8")
    // that encoding is forced; without it Xerces detects it from a byte-order
    // mark or the XML declaration. Throws std::runtime_error "Error parsing
    // XML: <message>" ("... no error message" when Xerces gives none) for
    // malformed input, or "Uncaught exception in parse".
    static boost::shared_ptr<XmlDocWrapperClass> parse(const char* data, unsigned length, const XMLCh* encoding);
    // parse() of the string's bytes with no forced encoding.
    static boost::shared_ptr<XmlDocWrapperClass> parseString(const std::string& text);

    // Initialises Xerces-C once, thread-safely (parse calls it itself).
    static void initializeXerces();

    XmlDocWrapperClass(Token, std::unique_ptr<Impl> impl);
    ~XmlDocWrapperClass();
    XmlDocWrapperClass(const XmlDocWrapperClass&) = delete;
    XmlDocWrapperClass& operator=(const XmlDocWrapperClass&) = delete;

    // The root element; valid while the wrapper lives.
    XERCES_CPP_NAMESPACE::DOMElement* documentElement() const;

    // The whole document as pretty-printed UTF-8 text.
    std::string serialize() const;

    // Readers. Elements may not be null. Tag names compare without regard to
    // case (upper-case mapping of the global locale) and only direct children
    // are searched.
    static std::wstring elementName(const XERCES_CPP_NAMESPACE::DOMElement* element);
    static bool hasAttribute(const XERCES_CPP_NAMESPACE::DOMElement* element, const std::wstring& name);
    // The value, or `defaultValue` when the attribute is missing or empty. Not trimmed.
    static std::wstring attributeValue(const XERCES_CPP_NAMESPACE::DOMElement* element, const std::wstring& name,
                                       const std::wstring& defaultValue);
    // The first direct child element with that tag name, or null.
    static XERCES_CPP_NAMESPACE::DOMElement* childElement(const XERCES_CPP_NAMESPACE::DOMElement* element,
                                                          const std::wstring& name);
    // Appends every direct child element with that tag name (every child
    // element when the name is empty).
    static void childElements(const XERCES_CPP_NAMESPACE::DOMElement* element,
                              std::list<XERCES_CPP_NAMESPACE::DOMElement*>& list, const std::wstring& name);
    // The first non-empty text of the element's direct text children (trimmed
    // first when `trim` is set); CDATA sections and nested elements do not
    // count. Empty when there is none.
    static std::wstring elementText(const XERCES_CPP_NAMESPACE::DOMElement* element, bool trim);
    // For each child element named childName: key attribute -> value
    // attribute (both empty when missing); a later key replaces an earlier one.
    static std::map<std::wstring, std::wstring> readAttributeMap(const XERCES_CPP_NAMESPACE::DOMElement* element,
                                                                 const std::wstring& childName,
                                                                 const std::wstring& keyAttribute,
                                                                 const std::wstring& valueAttribute);

private:
    std::unique_ptr<Impl> m_impl;
};

// Writes a node to a Xerces format target in the given encoding. Throws
// std::runtime_error "Error in xmlSerializeNode: <message>" or "Unknown error
// in xmlSerializeNode".
void xmlSerializeNode(XERCES_CPP_NAMESPACE::DOMNode* node, XERCES_CPP_NAMESPACE::XMLFormatTarget* target,
                      const char* encoding, bool prettyPrint);

} // namespace LUMERIX
