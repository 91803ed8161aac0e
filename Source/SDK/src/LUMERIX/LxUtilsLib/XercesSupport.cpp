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
#include <type_traits>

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

// Calls f(code point) for each character of a UTF-16 string; lone surrogates
// give U+FFFD.
template <typename F>
void forEachCodePoint(const XMLCh* text, F&& f)
{
    if (!text)
        return;
    for (const XMLCh* p = text; *p; ++p) {
        unsigned long u = static_cast<unsigned long>(*p);
        if (u >= 0xD800 && u <= 0xDBFF) {
            const unsigned long low = static_cast<unsigned long>(p[1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                f(0x10000 + (((u & 0x3FF) << 10) | (low & 0x3FF)));
                ++p;
                continue;
            }
            u = 0xFFFD;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        f(u);
    }
}

bool convertToXml(const std::wstring& text, std::u16string& out, bool replaceInvalid)
{
    out.clear();
    out.reserve(text.size());
    for (wchar_t ch : text) {
        unsigned long cp = static_cast<std::make_unsigned_t<wchar_t>>(ch);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            if (!replaceInvalid)
                return false;
            cp = 0xFFFD;
        }
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return true;
}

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

bool toXmlText(const std::wstring& text, std::u16string& out)
{
    return convertToXml(text, out, false);
}

std::u16string toXmlText(const std::wstring& text)
{
    std::u16string out;
    convertToXml(text, out, true);
    return out;
}

std::wstring fromXmlText(const XMLCh* text)
{
    std::wstring out;
    forEachCodePoint(text, [&out](unsigned long cp) {
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp > 0xFFFF) {
                cp -= 0x10000;
                out.push_back(static_cast<wchar_t>(0xD800 | (cp >> 10)));
                out.push_back(static_cast<wchar_t>(0xDC00 | (cp & 0x3FF)));
                return;
            }
        }
        out.push_back(static_cast<wchar_t>(cp));
    });
    return out;
}

std::string xmlTextToUtf8(const XMLCh* text)
{
    std::string out;
    forEachCodePoint(text, [&out](unsigned long cp) { Libraries::Basics::text::appendUtf8(out, cp); });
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
