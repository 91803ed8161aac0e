// Harnesses of the XML readers: the application's strict parser of
// configuration files, the SDK's forgiving document wrapper, and the header of
// legacy measurement files that is built on the wrapper.

#include "FuzzInternal.h"
#include "FuzzTargets.h"

#include <Libraries/Basics/XML/XmlParser.h>
#include <LUMERIX/legacy/XmlHeader.h>
#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/XmlDocWrapperClass.h>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>

#include <list>
#include <string>
#include <vector>

namespace lxfuzz {
namespace {

using XERCES_CPP_NAMESPACE::DOMElement;
using detail::guarded;

// Past this many elements a document is walked no further: the readers' cost
// per element is what is tested, not the size of the document.
constexpr std::size_t kMaxElements = 20000;
constexpr int kMaxDepth = 200;

std::wstring wideOf(const XMLCh* text)
{
    std::wstring wide;
    if (text)
        for (; *text; ++text)
            wide.push_back(static_cast<wchar_t>(*text));
    return wide;
}

std::vector<std::wstring> attributeNames(const DOMElement* element)
{
    std::vector<std::wstring> names;
    if (const auto* attributes = element->getAttributes())
        for (XMLSize_t i = 0; i < attributes->getLength() && i < 64; ++i)
            names.push_back(wideOf(attributes->item(i)->getNodeName()));
    return names;
}

// ---- Libraries::Basics::XML::XmlParser --------------------------------------

std::size_t walkParsed(const Libraries::Basics::XML::XmlParser& parser)
{
    using Libraries::Basics::XML::XmlElementPtr;
    XmlElementPtr root;
    if (!guarded([&] { root = parser.rootElement(); }) || !root)
        return 0;
    std::size_t read = 1;
    Libraries::Basics::XML::XmlElementListPtr all;
    guarded([&] { all = root->children(L"*"); });
    std::vector<XmlElementPtr> elements{root};
    if (all)
        elements.insert(elements.end(), all->begin(), all->end());
    for (std::size_t i = 0; i < elements.size() && i < kMaxElements; ++i) {
        const XmlElementPtr& element = elements[i];
        std::wstring name;
        guarded([&] { name = element->name(); });
        for (const std::wstring& attribute : attributeNames(element->domElement())) {
            read += guarded([&] { element->attribute(attribute); });
            guarded([&] { element->boolAttribute(attribute); });
            guarded([&] { element->doubleAttribute(attribute); });
        }
        // The searches a configuration reader makes: a child by the element's
        // own name (nested sections) and a required one that may be missing.
        guarded([&] { element->child(name, false); });
        guarded([&] { element->child(L"entry", true); });
        ++read;
    }
    return read;
}

// ---- LUMERIX::XmlDocWrapperClass --------------------------------------------

void walkWrapped(const DOMElement* element, int depth, std::size_t& read)
{
    using LUMERIX::XmlDocWrapperClass;
    if (!element || depth > kMaxDepth || read >= kMaxElements)
        return;
    ++read;
    const std::wstring name = XmlDocWrapperClass::elementName(element);
    for (const std::wstring& attribute : attributeNames(element)) {
        if (XmlDocWrapperClass::hasAttribute(element, attribute))
            XmlDocWrapperClass::attributeValue(element, attribute, L"-");
    }
    XmlDocWrapperClass::elementText(element, true);
    XmlDocWrapperClass::elementText(element, false);
    XmlDocWrapperClass::childElement(element, name);
    XmlDocWrapperClass::readAttributeMap(element, L"entry", L"name", L"value");
    std::list<DOMElement*> children;
    XmlDocWrapperClass::childElements(element, children, L"");
    for (const DOMElement* child : children)
        walkWrapped(child, depth + 1, read);
}

std::size_t readWrapped(const std::uint8_t* data, std::size_t size, const XMLCh* encoding)
{
    using LUMERIX::XmlDocWrapperClass;
    if (size > 0xffffffffu)
        return 0;
    boost::shared_ptr<XmlDocWrapperClass> document;
    if (!guarded([&] {
            document = XmlDocWrapperClass::parse(reinterpret_cast<const char*>(data), static_cast<unsigned>(size),
                                                 encoding);
        }) ||
        !document)
        return 0;
    std::size_t read = 0;
    walkWrapped(document->documentElement(), 0, read);
    guarded([&] { read += document->serialize().empty() ? 0 : 1; });
    return read;
}

} // namespace

std::size_t runXmlParser(const std::uint8_t* data, std::size_t size)
{
    std::size_t read = 0;
    {
        // As a configuration file: by path, UTF-8 checked by the reader.
        const std::string path = writeScratchFile("xmlparser", ".xml", data, size);
        Libraries::Basics::XML::XmlParser parser;
        if (guarded([&] { parser.parseFile(std::wstring(path.begin(), path.end())); }))
            read += walkParsed(parser);
    }
    {
        // As text held in memory, one character per byte.
        std::wstring text;
        text.reserve(size);
        for (std::size_t i = 0; i < size; ++i)
            text.push_back(static_cast<wchar_t>(data[i]));
        Libraries::Basics::XML::XmlParser parser;
        if (guarded([&] { parser.parseText(text); }))
            read += walkParsed(parser);
    }
    return read;
}

std::size_t runXmlDoc(const std::uint8_t* data, std::size_t size)
{
    static const XMLCh utf8[] = {u'U', u'T', u'F', u'-', u'8', 0};
    return readWrapped(data, size, nullptr) + readWrapped(data, size, utf8);
}

std::size_t runXmlHeader(const std::uint8_t* data, std::size_t size)
{
    using LUMERIX::utils::ColorMetaData;
    LUMERIX::legacy::common::XmlHeader header;
    // What the decoders of the legacy formats pass for a header without values.
    const LUMERIX::legacy::common::XmlHeaderDefaults defaults{0.1f, 0.1f, 20.0f, 1};
    if (!guarded([&] { header.parse(std::string(reinterpret_cast<const char*>(data), size), defaults); }))
        return 0;
    std::size_t read = 1 + header.meta.size() + header.cameras.size() + header.lights.size();
    header.value(L"colorspace");
    header.value(L"Name");
    for (ColorMetaData::DataType type : {ColorMetaData::Reflectance, ColorMetaData::Radiance}) {
        ColorMetaData meta;
        if (guarded([&] { meta.parse(header, type); }))
            read += detail::useColorMetaData(meta);
    }
    return read;
}

} // namespace lxfuzz
