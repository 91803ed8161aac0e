#include "XmlParser.h"

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <base/Text/Utf8.h>

#include <LUMERIX/utils/XercesSupport.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <boost/format.hpp>

#include <fstream>
#include <iterator>
#include <sstream>

XERCES_CPP_NAMESPACE_USE

namespace Libraries::Basics::XML {

using Exceptions::FileFormatException;
using Exceptions::FilesystemException;
using Exceptions::FilesystemExceptionCode;

namespace {

// Xerces is started before main, so that configuration files can be read from
// the first line of the program on; the start is shared with the SDK's XML
// documents and happens once.
const struct XercesAtStartup {
    XercesAtStartup() { LUMERIX::utils::initializeXercesOnce(); }
} g_xercesAtStartup;

std::wstring formatError(const XMLCh* message)
{
    return (boost::wformat(L"XML format error: %s") % LUMERIX::utils::fromXmlText(message)).str();
}

} // namespace

XmlParser::XmlParser()
{
    LUMERIX::utils::initializeXercesOnce();
    m_errorHandler = std::make_unique<HandlerBase>();
    // Bounded in nesting and entity expansion like every document the
    // system reads: a few kilobytes of text could otherwise hold it for hours.
    m_parser = LUMERIX::utils::makeBoundedDomParser();
    m_parser->setValidationScheme(XercesDOMParser::Val_Always);
    m_parser->setDoNamespaces(true);
    // HandlerBase ignores warnings and validation errors (a document without
    // a grammar is accepted) and throws on a fatal error.
    m_parser->setErrorHandler(m_errorHandler.get());
}

XmlParser::~XmlParser()
{
    // The parser owns the document; it goes first, then its error handler.
    m_parser.reset();
    m_errorHandler.reset();
}

void XmlParser::parseFile(const std::wstring& path)
{
    std::string narrowPath;
    std::string bytes;
    {
        std::ifstream file;
        if (Basics::text::encodeUtf8(path, narrowPath))
            file.open(narrowPath, std::ios::in | std::ios::binary);
        if (!file.is_open())
            throw FilesystemException(FilesystemExceptionCode::FileNotReadable, path);
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad())
            throw FilesystemException(FilesystemExceptionCode::FileNotReadable, path);
        bytes = content.str();
    }

    // A byte-order mark is skipped; every other byte must be UTF-8. A bad
    // sequence is reported where it is instead of cutting the text there.
    const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t bad = Basics::text::firstInvalidUtf8(bytes, start);
    if (bad != std::string::npos) {
        throw FileFormatException(
            path, (boost::wformat(L"XML format error: invalid UTF-8 byte sequence at byte offset %d") % bad).str());
    }
    std::wstring text;
    Basics::text::decodeUtf8(bytes.substr(start), text);

    try {
        parseText(text);
    } catch (const FileFormatException& e) {
        throw FileFormatException(path, e.detail());
    }
}

void XmlParser::parseText(const std::wstring& text)
{
    std::u16string utf16;
    if (!LUMERIX::utils::toXmlText(text, utf16))
        throw FileFormatException(L"", L"XML format error: the text holds a value that is no Unicode character");

    // The bytes are UTF-16 in memory order; forcing the encoding makes the
    // parser ignore whatever the XML declaration names.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(utf16.data()), utf16.size() * sizeof(char16_t),
                             "Source", false);
    source.setEncoding(XMLUni::fgUTF16EncodingString);
    try {
        m_parser->parse(source);
    } catch (const XMLException& e) {
        throw FileFormatException(L"", formatError(e.getMessage()));
    } catch (const DOMException& e) {
        throw FileFormatException(L"", formatError(e.getMessage()));
    } catch (const SAXParseException& e) {
        throw FileFormatException(L"", (boost::wformat(L"XML format error: %s at line %d, column %d")
                                        % LUMERIX::utils::fromXmlText(e.getMessage()) % e.getLineNumber()
                                        % e.getColumnNumber()).str());
    } catch (const SAXException& e) {
        throw FileFormatException(L"", formatError(e.getMessage()));
    } catch (...) {
        throw FileFormatException(L"", L"XML format error");
    }
}

std::shared_ptr<XmlElement> XmlParser::rootElement() const
{
    DOMDocument* document = m_parser->getDocument();
    DOMElement* root = document ? document->getDocumentElement() : nullptr;
    if (!root)
        throw Exceptions::InternalException(L"No XML document has been parsed");
    return std::make_shared<XmlElement>(root);
}

} // namespace Libraries::Basics::XML
