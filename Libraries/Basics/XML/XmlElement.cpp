/*
 * Reads typed values out of a parsed DOM tree, converting between the parser's UTF-16 and wide
 * text on the way in and out. The boolean and number readers both go through attribute(), so a
 * missing attribute fails there and they see only trimmed text. Lookups wrap the elements found
 * without copying them, so the wrappers share the parser's tree.
 */
#include "XmlElement.h"

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <base/NumberText.h>

#include <LUMERIX/utils/XercesSupport.h>

#include <xercesc/dom/DOM.hpp>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <locale>

XERCES_CPP_NAMESPACE_USE

namespace Libraries::Basics::XML {

using Exceptions::FileFormatException;
using LUMERIX::utils::fromXmlText;
using LUMERIX::utils::toXmlText;

std::wstring XmlElement::name() const
{
    return fromXmlText(m_element->getTagName());
}

std::wstring XmlElement::attribute(const std::wstring& name) const
{
    const std::u16string xmlName = toXmlText(name);
    // getAttribute gives an empty string for a missing attribute as well, so presence is tested
    // first; an attribute that is present but empty returns empty text.
    if (!m_element->hasAttribute(xmlName.c_str())) {
        throw FileFormatException(
            L"", (boost::wformat(L"Element \"%s\" has no attribute \"%s\"") % this->name() % name).str());
    }
    std::wstring value = fromXmlText(m_element->getAttribute(xmlName.c_str()));
    boost::algorithm::trim(value, std::locale());
    return value;
}

bool XmlElement::boolAttribute(const std::wstring& name) const
{
    const std::wstring value = attribute(name);
    // The text is already trimmed, so " TRUE " reads as true, while "1", "0" and empty text reach
    // the exception.
    if (boost::algorithm::iequals(value, L"True", std::locale()))
        return true;
    if (boost::algorithm::iequals(value, L"False", std::locale()))
        return false;
    throw FileFormatException(L"", (boost::wformat(L"The attribute \"%s\" of element \"%s\" has an invalid boolean "
                                                   L"value \"%s\"") % name % this->name() % value).str());
}

double XmlElement::doubleAttribute(const std::wstring& name) const
{
    const std::wstring value = attribute(name);
    // The number is read the same way under every locale: a '.' is the
    // decimal point, also where the user's language writes a comma.
    std::string ascii;
    bool plain = true;
    for (wchar_t c : value) {
        // The cast below may keep only the low byte: U+0131 would turn into 0x31, the digit '1'.
        // This flag makes such text fail instead of parsing as a number.
        plain = plain && c > 0 && c < 0x80;
        ascii.push_back(static_cast<char>(c));
    }
    double number = 0.0;
    if (!plain || !base::parseFloat(ascii, number)) {
        throw FileFormatException(L"", (boost::wformat(L"The attribute \"%s\" of element \"%s\" has an invalid double "
                                                       L"value \"%s\"") % name % this->name() % value).str());
    }
    return number;
}

XmlElementPtr XmlElement::child(const std::wstring& name, bool required) const
{
    // The document owns the returned list, so it is not deleted here.
    const DOMNodeList* list = m_element->getElementsByTagName(toXmlText(name).c_str());
    DOMNode* first = list && list->getLength() > 0 ? list->item(0) : nullptr;
    if (first && first->getNodeType() == DOMNode::ELEMENT_NODE)
        return std::make_shared<XmlElement>(static_cast<DOMElement*>(first));
    if (required) {
        throw FileFormatException(
            L"", (boost::wformat(L"Element \"%s\" has no child element \"%s\"") % this->name() % name).str());
    }
    return nullptr;
}

XmlElementListPtr XmlElement::children(const std::wstring& name) const
{
    auto result = std::make_shared<XmlElementList>();
    const DOMNodeList* list = m_element->getElementsByTagName(toXmlText(name).c_str());
    const XMLSize_t count = list ? list->getLength() : 0;
    // Matches nested in one another are listed separately: for <a><b><b/></b></a>, asking a for
    // "b" gives two entries, the outer one first.
    for (XMLSize_t i = 0; i < count; ++i) {
        DOMNode* node = list->item(i);
        if (node && node->getNodeType() == DOMNode::ELEMENT_NODE)
            result->push_back(std::make_shared<XmlElement>(static_cast<DOMElement*>(node)));
    }
    return result;
}

} // namespace Libraries::Basics::XML
