#pragma once
// One element of a document read by XmlParser, with typed access that fails
// with a precise FileFormatException (empty path: the caller that knows the
// file throws a new exception with its path and the same detail).
//
// An XmlElement does not own its element: it is valid only while the XmlParser
// that produced the document lives.

#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <string>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace Libraries::Basics::XML {

class XmlElement;
using XmlElementPtr = std::shared_ptr<XmlElement>;
using XmlElementList = std::vector<XmlElementPtr>;
using XmlElementListPtr = std::shared_ptr<XmlElementList>;

class XmlElement {
public:
    explicit XmlElement(XERCES_CPP_NAMESPACE::DOMElement* element) noexcept : m_element(element) {}

    // The tag name.
    std::wstring name() const;

    // A required attribute with leading and trailing white space removed.
    std::wstring attribute(const std::wstring& name) const;
    // A required attribute that reads "true" or "false" in any case.
    bool boolAttribute(const std::wstring& name) const;
    // A required attribute that is a number as a whole (inf and nan accepted).
    double doubleAttribute(const std::wstring& name) const;

    // The first descendant (at any depth, in document order) with that tag
    // name; "*" matches any element. Missing: FileFormatException when
    // required, otherwise an empty pointer.
    XmlElementPtr child(const std::wstring& name, bool required) const;
    // Every such descendant in document order; empty when there is none.
    XmlElementListPtr children(const std::wstring& name) const;

    XERCES_CPP_NAMESPACE::DOMElement* domElement() const noexcept { return m_element; }

private:
    XERCES_CPP_NAMESPACE::DOMElement* m_element;
};

} // namespace Libraries::Basics::XML
