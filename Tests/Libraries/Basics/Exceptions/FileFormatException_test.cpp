/*
 * Checks how FileFormatException builds its sentence from an optional path and an optional detail,
 * one table row for each combination. An empty string means the part is left out together with its
 * quotes or parentheses. A further row shows that percent signs in either argument are not treated
 * as placeholders.
 */
#include <Libraries/Basics/Exceptions/FileFormatException.h>

#include <gtest/gtest.h>

using namespace Libraries::Basics::Exceptions;

namespace {

struct Case {
    const char* name;
    const wchar_t* path;
    const wchar_t* detail;
    const wchar_t* expected;
};

TEST(FileFormatException, MessageNamesFileAndDetail)
{
    const Case cases[] = {
        {"neither", L"", L"", L"The file has an invalid format."},
        {"detail only", L"", L"XML format error", L"The file has an invalid format (XML format error)."},
        {"path only", L"D:\\x\\booth.xml", L"", L"The file \"D:/x/booth.xml\" has an invalid format."},
        {"both", L"/x/booth.xml", L"Element \"a\" has no attribute \"b\"",
         L"The file \"/x/booth.xml\" has an invalid format (Element \"a\" has no attribute \"b\")."},
        {"percent signs stay literal", L"/x/100%s.xml", L"%d", L"The file \"/x/100%s.xml\" has an invalid format (%d)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileFormatException e(c.path, c.detail);
        EXPECT_EQ(e.message(), c.expected);
        // Only the message turns backslashes into slashes; the path is handed back as it was
        // given.
        EXPECT_EQ(e.filePath(), c.path);
        EXPECT_EQ(e.detail(), c.detail);
    }
}

} // namespace
