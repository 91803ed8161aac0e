#pragma once
// Strict, read-only access to XML configuration files of the application (the
// booth configuration, for instance). Every problem is reported precisely: a
// file that cannot be opened as FilesystemException (code FileNotReadable),
// anything wrong with its content as FileFormatException.
//
// A document never loads anything but its own text: the external DTD subset,
// external entities and schemas it names resolve to empty text. Elements
// nested deeper than 1024 levels, more than 1000 entity expansions and
// entities longer than 65536 characters are format errors (the bounds of
// LUMERIX/utils/XercesSupport.h).

#include <Libraries/Basics/XML/XmlElement.h>

#include <xercesc/util/XercesDefs.hpp>

#include <memory>
#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class XercesDOMParser;
class HandlerBase;
XERCES_CPP_NAMESPACE_END

namespace Libraries::Basics::XML {

// One parser per file: parse once, read through the elements, destroy. The
// document and every XmlElement taken from it die with the parser.
class XmlParser {
public:
    XmlParser();
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Reads a UTF-8 file (a byte-order mark is skipped; the encoding named in
    // the XML declaration is ignored) and parses it. Bytes that are not UTF-8
    // are a FileFormatException naming the byte offset; a file that cannot be
    // opened is a FilesystemException (FileNotReadable). Format errors name
    // the file.
    void parseFile(const std::wstring& path);

    // Parses XML held as wide text. Format errors are FileFormatException with
    // an empty path and the parser's explanation as detail.
    void parseText(const std::wstring& text);

    // The document element. Throws InternalException when nothing was parsed.
    std::shared_ptr<XmlElement> rootElement() const;

private:
    std::unique_ptr<XERCES_CPP_NAMESPACE::HandlerBase> m_errorHandler;
    std::unique_ptr<XERCES_CPP_NAMESPACE::XercesDOMParser> m_parser;
};

} // namespace Libraries::Basics::XML
