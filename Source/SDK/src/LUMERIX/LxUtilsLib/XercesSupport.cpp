#include <LUMERIX/utils/XercesSupport.h>

#include <base/Text/Utf8.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

XERCES_CPP_NAMESPACE_USE

namespace LUMERIX::utils {
namespace {

std::once_flag g_xercesOnce;

// Every external resource a document names (DTD subset, entity, schema) is
// answered with empty text instead of being opened.
class EmptyExternalResources final : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier* resource) override
    {
        static const XMLByte kNothing[1] = {0};
        const XMLCh* systemId = resource ? resource->getSystemId() : nullptr;
        static const XMLCh kEmpty[1] = {0};
        return new MemBufInputSource(kNothing, 0, systemId ? systemId : kEmpty, false);
    }
};

EmptyExternalResources g_emptyExternalResources;

// Bounds the number of entity expansions in one document, so that nested
// internal entities cannot blow up into billions of copies (Xerces' default
// of 50000 still costs minutes, as its cost grows with their square). It is
// only read by the parsers and is shared by all of them.
struct EntityExpansionLimit : SecurityManager {
    EntityExpansionLimit() { setEntityExpansionLimit(kMaxXmlEntityExpansions); }
};
EntityExpansionLimit g_entityExpansionLimit;

// The nesting and entity bounds, checked as the scanner reports elements and
// declarations, and the refusal of document types; a document beyond them
// ends like one that is not well formed.
class BoundedDomParser final : public XercesDOMParser {
public:
    // Reported once the DOCTYPE's name and external identifiers are read,
    // before the scanner reads a single declaration of its internal subset
    // (or loads the external one): none of its content models, parameter
    // entities or declarations costs anything.
    void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool, const bool) override
    {
        const std::string_view text = kXmlDoctypeRefusal;
        refuse(std::wstring(text.begin(), text.end()));
    }

    void startDocument() override
    {
        m_depth = 0;
        XercesDOMParser::startDocument();
    }

    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override
    {
        if (m_depth >= kMaxXmlNesting) {
            const std::string_view text = kXmlNestingRefusal;
            refuse(std::wstring(text.begin(), text.end()));
        }
        // The DOM looks up each attribute among those set before it.
        if (attrCount > kMaxXmlAttributes)
            refuse(L"Element '" + fromXmlText(elemDecl.getFullName()) + L"' has more than " +
                   std::to_wstring(kMaxXmlAttributes) + L" attributes");
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
        // An empty element is never ended by the scanner.
        if (!isEmpty)
            ++m_depth;
    }

    void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override
    {
        if (m_depth > 0)
            --m_depth;
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

    void entityDecl(const DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) override
    {
        if (decl.getValueLen() > kMaxXmlEntityCharacters)
            refuse(L"Entity '" + fromXmlText(decl.getName()) + L"' is longer than " +
                   std::to_wstring(kMaxXmlEntityCharacters) + L" characters");
        XercesDOMParser::entityDecl(decl, isPEDecl, isIgnored);
    }

private:
    [[noreturn]] void refuse(const std::wstring& text) const
    {
        const std::u16string message = toXmlText(text);
        throw SAXParseException(reinterpret_cast<const XMLCh*>(message.c_str()), *getScanner()->getLocator());
    }

    unsigned m_depth = 0;
};

} // namespace

void initializeXercesOnce()
{
    std::call_once(g_xercesOnce, [] {
        try {
            XMLPlatformUtils::Initialize();
        } catch (const XMLException& e) {
            // call_once lets the exception through and leaves the flag unset.
            throw std::runtime_error("Error during Xerces initialization: " + xmlTextToUtf8(e.getMessage()));
        }
    });
}

// The conversions are the shared UTF-16 codec's, with lone surrogates replaced:
// a Xerces document holds Unicode scalar values only.
using Libraries::Basics::text::LoneSurrogates;

bool toXmlText(const std::wstring& text, std::u16string& out)
{
    return Libraries::Basics::text::encodeUtf16(text, out, LoneSurrogates::replace);
}

std::u16string toXmlText(const std::wstring& text)
{
    std::u16string out;
    Libraries::Basics::text::encodeUtf16(text, out, LoneSurrogates::replace);
    return out;
}

std::wstring fromXmlText(const XMLCh* text)
{
    if (!text)
        return std::wstring();
    return Libraries::Basics::text::decodeUtf16(text, LoneSurrogates::replace);
}

std::string xmlTextToUtf8(const XMLCh* text)
{
    // fromXmlText leaves no lone surrogate and no value above U+10FFFF, so the
    // encoding cannot fail.
    std::string out;
    Libraries::Basics::text::encodeUtf8(fromXmlText(text), out);
    return out;
}

void forbidExternalResources(XercesDOMParser& parser)
{
    // The flags alone are not enough: with validation "always" Xerces loads
    // the external DTD whatever setLoadExternalDTD says, so every external
    // resource is also routed to a resolver that hands back empty text.
    parser.setLoadExternalDTD(false);
    parser.setLoadSchema(false);
    parser.setDisableDefaultEntityResolution(true);
    parser.setXMLEntityResolver(&g_emptyExternalResources);
    parser.setSecurityManager(&g_entityExpansionLimit);
}

std::unique_ptr<XercesDOMParser> makeBoundedDomParser()
{
    auto parser = std::make_unique<BoundedDomParser>();
    forbidExternalResources(*parser);
    return parser;
}

} // namespace LUMERIX::utils
