/*
 * Parses XML text from memory into a Xerces DOM tree, looks up elements, attributes and text in
 * that tree, and writes nodes back out as text. A wrapper object comes from parse() or
 * parseString() and owns the parser, which in turn owns the document. The lookup helpers work on
 * plain DOMElement pointers, starting from documentElement(), so those pointers are valid only
 * while the wrapper lives. Names and values cross between Xerces text and std::wstring at each
 * call, and failures of parsing or serializing surface as std::runtime_error.
 */
#include <LUMERIX/utils/XmlDocWrapperClass.h>

#include <LUMERIX/utils/XercesSupport.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <locale>
#include <stdexcept>

XERCES_CPP_NAMESPACE_USE

namespace LUMERIX {

// Keeps the parser alive for as long as the wrapper, because the parser owns the DOM document that
// documentElement() and serialize() read.
struct XmlDocWrapperClass::Impl {
    std::unique_ptr<XercesDOMParser> parser;
};

namespace {

std::string messageOf(const XMLCh* message)
{
    return (message && *message) ? utils::xmlTextToUtf8(message) : std::string("no error message");
}

// Folds both names to upper case one wide character at a time with the global locale's ctype
// facet. The length check comes first, so the loop can index both strings with the same i.
bool sameNameIgnoringCase(const XMLCh* tagName, const std::wstring& name)
{
    const std::wstring tag = utils::fromXmlText(tagName);
    if (tag.size() != name.size())
        return false;
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale());
    for (size_t i = 0; i < tag.size(); ++i) {
        if (ctype.toupper(tag[i]) != ctype.toupper(name[i]))
            return false;
    }
    return true;
}

// Releases a Xerces object made by the LS factory when the scope ends.
template <typename T>
struct Released {
    T* object;
    ~Released()
    {
        if (object)
            object->release();
    }
};

} // namespace

XmlDocWrapperClass::XmlDocWrapperClass(Token, std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defaulted here rather than inline because destroying a unique_ptr to Impl needs the complete
// type.
XmlDocWrapperClass::~XmlDocWrapperClass() = default;

void XmlDocWrapperClass::initializeXerces()
{
    utils::initializeXercesOnce();
}

// Builds the parser first and the wrapper last, so a failed parse destroys the parser and its
// partial document on the way out. Without an encoding, Xerces works it out from the bytes and the
// XML declaration.
boost::shared_ptr<XmlDocWrapperClass> XmlDocWrapperClass::parse(const char* data, unsigned length,
                                                                const XMLCh* encoding)
{
    initializeXerces();

    auto impl = std::make_unique<Impl>();
    impl->parser = utils::makeBoundedDomParser();
    XercesDOMParser& parser = *impl->parser;
    parser.setValidationScheme(XercesDOMParser::Val_Always);
    parser.setDoNamespaces(true);
    // Warnings and validation errors are ignored (documents without a
    // grammar are accepted); a fatal error is thrown out of parse().
    HandlerBase errorHandler;
    // The parser only borrows this handler, which lives on the stack, while the parser outlives
    // the call. Every way out below therefore resets the handler to null first.
    parser.setErrorHandler(&errorHandler);

    // Null data becomes a zero-length buffer, whatever length says. The final false leaves
    // ownership of the bytes with the caller.
    static const char kEmpty[1] = {0};
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(data ? data : kEmpty), data ? length : 0, "bufid",
                             false);
    if (encoding)
        source.setEncoding(encoding);

    try {
        parser.parse(source);
    } catch (const XMLException& e) {
        parser.setErrorHandler(nullptr);
        throw std::runtime_error("Error parsing XML: " + messageOf(e.getMessage()));
    } catch (const DOMException& e) {
        parser.setErrorHandler(nullptr);
        throw std::runtime_error("Error parsing XML: " + messageOf(e.getMessage()));
    } catch (const SAXException& e) {
        // The fatal errors that HandlerBase throws arrive here, as SAXParseException derives from
        // SAXException.
        parser.setErrorHandler(nullptr);
        throw std::runtime_error("Error parsing XML: " + messageOf(e.getMessage()));
    } catch (...) {
        parser.setErrorHandler(nullptr);
        throw std::runtime_error("Uncaught exception in parse");
    }
    parser.setErrorHandler(nullptr);
    return boost::make_shared<XmlDocWrapperClass>(Token{}, std::move(impl));
}

boost::shared_ptr<XmlDocWrapperClass> XmlDocWrapperClass::parseString(const std::string& text)
{
    return parse(text.data(), static_cast<unsigned>(text.size()), nullptr);
}

DOMElement* XmlDocWrapperClass::documentElement() const
{
    DOMDocument* document = m_impl->parser->getDocument();
    return document ? document->getDocumentElement() : nullptr;
}

std::string XmlDocWrapperClass::serialize() const
{
    // The number is only the initial capacity; the buffer grows as the serializer writes. Its
    // length is passed on explicitly when the string is built.
    MemBufFormatTarget target(1023);
    xmlSerializeNode(m_impl->parser->getDocument(), &target, "UTF-8", true);
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

void xmlSerializeNode(DOMNode* node, XMLFormatTarget* target, const char* encoding, bool prettyPrint)
{
    // "LS" names the DOM Load and Save feature, which provides the serializer and output objects
    // used below.
    static const XMLCh kLs[] = {chLatin_L, chLatin_S, chNull};
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(kLs);
    if (!implementation)
        throw std::runtime_error("Unknown error in xmlSerializeNode");
    // Both objects belong to the caller and must go back through release(), not delete. The guards
    // do this on the exceptions below as well.
    Released<DOMLSSerializer> serializer{implementation->createLSSerializer(XMLPlatformUtils::fgMemoryManager)};
    Released<DOMLSOutput> output{implementation->createLSOutput(XMLPlatformUtils::fgMemoryManager)};

    DOMConfiguration* config = serializer.object->getDomConfig();
    if (prettyPrint && config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true))
        config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);

    const std::string encodingName = encoding ? encoding : "";
    // Widens the name char by char, which is enough for encoding names because they are plain
    // ASCII.
    const std::u16string encodingText = utils::toXmlText(std::wstring(encodingName.begin(), encodingName.end()));
    output.object->setEncoding(encodingText.c_str());
    output.object->setByteStream(target);

    bool written = false;
    try {
        written = serializer.object->write(node, output.object);
    } catch (const XMLException& e) {
        throw std::runtime_error("Error in xmlSerializeNode: " + messageOf(e.getMessage()));
    } catch (const DOMException& e) {
        throw std::runtime_error("Error in xmlSerializeNode: " + messageOf(e.getMessage()));
    }
    // write() can also report failure by returning false without throwing, so that case is turned
    // into an exception too.
    if (!written)
        throw std::runtime_error("Unknown error in xmlSerializeNode");
}

std::wstring XmlDocWrapperClass::elementName(const DOMElement* element)
{
    return utils::fromXmlText(element->getTagName());
}

bool XmlDocWrapperClass::hasAttribute(const DOMElement* element, const std::wstring& name)
{
    return element->hasAttribute(utils::toXmlText(name).c_str());
}

// An attribute that is present but empty also yields defaultValue; use hasAttribute() to tell the
// two cases apart.
std::wstring XmlDocWrapperClass::attributeValue(const DOMElement* element, const std::wstring& name,
                                                const std::wstring& defaultValue)
{
    // getAttribute answers an empty string for a missing attribute.
    const XMLCh* value = element->getAttribute(utils::toXmlText(name).c_str());
    if (!value || !*value)
        return defaultValue;
    return utils::fromXmlText(value);
}

// Looks at direct children only, in document order, and returns the first match or null. The tag
// name is compared without regard to case, whereas attribute names are matched exactly.
DOMElement* XmlDocWrapperClass::childElement(const DOMElement* element, const std::wstring& name)
{
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
            auto* childElement = static_cast<DOMElement*>(child);
            if (sameNameIgnoringCase(childElement->getTagName(), name))
                return childElement;
        }
    }
    return nullptr;
}

// Appends to list without clearing it, so results of several calls can be gathered. An empty name
// takes every child element.
void XmlDocWrapperClass::childElements(const DOMElement* element, std::list<DOMElement*>& list,
                                       const std::wstring& name)
{
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
            auto* childElement = static_cast<DOMElement*>(child);
            if (name.empty() || sameNameIgnoringCase(childElement->getTagName(), name))
                list.push_back(childElement);
        }
    }
}

// Returns the first direct text node that is not empty, after trimming if asked; text inside
// nested elements and CDATA sections is not considered. For "<a> <b/>x</a>" the result is "x" with
// trim, but the single space without it.
std::wstring XmlDocWrapperClass::elementText(const DOMElement* element, bool trim)
{
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != DOMNode::TEXT_NODE)
            continue;
        std::wstring text = utils::fromXmlText(child->getTextContent());
        if (trim) {
            boost::algorithm::trim_right(text, std::locale());
            boost::algorithm::trim_left(text, std::locale());
        }
        if (!text.empty())
            return text;
    }
    return std::wstring();
}

// When two children share a key, the later one in document order wins. A child lacking the key
// attribute is stored under the empty key, and one lacking the value attribute gets an empty
// value.
std::map<std::wstring, std::wstring> XmlDocWrapperClass::readAttributeMap(const DOMElement* element,
                                                                          const std::wstring& childName,
                                                                          const std::wstring& keyAttribute,
                                                                          const std::wstring& valueAttribute)
{
    std::list<DOMElement*> children;
    childElements(element, children, childName);
    std::map<std::wstring, std::wstring> map;
    for (const DOMElement* child : children)
        map[attributeValue(child, keyAttribute, std::wstring())] = attributeValue(child, valueAttribute, std::wstring());
    return map;
}

} // namespace LUMERIX
