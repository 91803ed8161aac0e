#pragma once
// Writing small definition files for the reader tests.

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>
#include <Wvf/document/WvfVariantType.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace deftest {

inline std::wstring wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

inline std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A definition file of `body` (the whole document after the declaration).
inline std::string writeDefinitions(const std::string& path, const std::string& body)
{
    EXPECT_TRUE(lxtest::writeFileBytes(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body + "\n"));
    return path;
}

// Reads `body` as a file of its own.
inline Libraries::Materials::MetaData::WvfMetaDataDefinitionsPtr read(const std::string& body)
{
    lxtest::TempDir dir;
    const std::string path = writeDefinitions(dir.file("d.xml"), body);
    return Libraries::Materials::MetaData::WvfMetaDataDefinitionsReader().readFile(wide(path));
}

// The detail of the FileFormatException reading `body` raises; empty (and a
// test failure) when it loads.
inline std::wstring failureOf(const std::string& body)
{
    try {
        read(body);
    } catch (const Libraries::Basics::Exceptions::FileFormatException& e) {
        return e.detail();
    }
    ADD_FAILURE() << "loaded: " << body;
    return std::wstring();
}

// `properties` wrapped in a root and its Properties element.
inline std::string withProperties(const std::string& properties, const std::string& after = std::string())
{
    return "<Definitions><Properties>" + properties + "</Properties>" + after + "</Definitions>";
}

} // namespace deftest
