#pragma once
// Conversions between wide text (std::wstring, one code point per wchar_t on
// Linux) and narrow text at library boundaries, the Windows-1252 decoder, a
// small tokenizer and the quoting of names in messages.

#include <string>
#include <vector>

namespace LUMERIX::utils {

// Encoding selector of toNarrowString / toWideString. Any other value gives an
// empty result.
enum StringEncoding : int {
    Utf8 = 0,          // UTF-8; invalid input throws std::range_error("bad conversion")
    Locale = 1,        // characters up to U+00FF map to the byte of the same value
    AnsiCodePage = 2,  // Windows-1252
    ConsoleOutput = 3, // as AnsiCodePage (there is no separate console page here)
    ConsoleInput = 4,  // as AnsiCodePage
    FileSystem = 5,    // the narrow path encoding: UTF-8
    Ascii = 6          // seven-bit ASCII, "?" for everything else
};

std::string toNarrowString(const std::wstring& text, StringEncoding encoding);
void toNarrowString(const std::wstring& text, std::string& out, StringEncoding encoding);
// The form most callers use: seven-bit ASCII.
std::string toNarrowString(const std::wstring& text);

std::wstring toWideString(const std::string& text, StringEncoding encoding);
void toWideString(const std::string& text, std::wstring& out, StringEncoding encoding);

// Decodes Windows-1252; the five bytes it leaves undefined become U+FFFD.
std::wstring fromWindows1252(const std::string& text);

// Tokens separated by runs of any of the delimiter characters; never empty tokens.
std::vector<std::string> splitString(const std::string& text, const char* delimiters);

// L" \"<name>\"": the whole path when fullPath is set, else its last element.
// Empty when the text cannot be built.
std::wstring quotedName(const std::wstring& path, bool fullPath);

} // namespace LUMERIX::utils
