#include <LUMERIX/utils/XercesSupport.h>

#include <Libraries/Basics/Text/Utf8.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include <mutex>
#include <stdexcept>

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

// Bounds the number of entity expansions in one document (Xerces' default of
// 50000), so that nested internal entities cannot blow up into billions of
// copies. It is only read by the parsers and is shared by all of them.
SecurityManager g_entityExpansionLimit;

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

} // namespace LUMERIX::utils
