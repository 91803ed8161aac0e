#pragma once
// Conversions between wide text (std::wstring, one code point per wchar_t on
// Linux) and narrow text at library boundaries, the Windows-1252 decoder, a
// small tokenizer and the quoting of names in messages.

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace LUMERIX::utils {

// Encoding selector of toNarrowString / toWideString. Any other value (cast
// from an int) gives an empty result. Scoped, so that names such as `Utf8` and
// `Locale` stay out of the namespace; the values are fixed.
enum class StringEncoding : int {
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

namespace detail {
template <typename Char>
int compareIgnoringCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) noexcept
{
    using Code = std::make_unsigned_t<Char>;
    auto fold = [](Char c) noexcept {
        const auto u = static_cast<Code>(c);
        return (u >= Code('a') && u <= Code('z')) ? static_cast<Code>(u - Code('a') + Code('A')) : u;
    };
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Code x = fold(a[i]);
        const Code y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() == b.size() ? 0 : 1);
}
} // namespace detail

// The one case-insensitive order of names (attribute names of image files, the
// keys and colour-matrix names of legacy headers), independent of the process
// locale. The ASCII letters fold to upper case, as toupper of the classic
// locale does; every other character compares by its code, a narrow one as an
// unsigned byte (so UTF-8 texts sort by code point). On a common prefix the
// shorter text comes first.
//
// Folding to upper case is deliberate: the attribute names of image files are
// ordered so (by toupper of the classic locale). It puts the five characters
// between 'Z' and 'a' ([ \ ] ^ _, 0x5B to 0x5F) after every letter, so "AB"
// comes before "a_"; folding to lower case would put them before every letter
// and turn such pairs around.
//
// Negative, zero or positive as a orders before, with or after b.
inline int compareIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return detail::compareIgnoringCase(a, b);
}
inline int compareIgnoringCase(std::wstring_view a, std::wstring_view b) noexcept
{
    return detail::compareIgnoringCase(a, b);
}

// compareIgnoringCase as the order of a map.
struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const noexcept { return compareIgnoringCase(a, b) < 0; }
    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept { return compareIgnoringCase(a, b) < 0; }
};

// L" \"<name>\"": the whole path when fullPath is set, else its last element.
// Empty when the text cannot be built.
std::wstring quotedName(const std::wstring& path, bool fullPath);

} // namespace LUMERIX::utils
