#include <LUMERIX/utils/core/StringUtils.h>

#include <base/Text/Utf8.h>

#include <locale>
#include <stdexcept>
#include <type_traits>

namespace LUMERIX::utils {
namespace {

namespace text = Libraries::Basics::text;
using WUnsigned = std::make_unsigned_t<wchar_t>;

inline unsigned long unitValue(wchar_t ch) { return static_cast<WUnsigned>(ch); }

[[noreturn]] void badConversion() { throw std::range_error("bad conversion"); }

std::string narrowUtf8(const std::wstring& in)
{
    std::string out;
    if (!text::encodeUtf8(in, out))
        badConversion();
    return out;
}

std::wstring wideUtf8(const std::string& in)
{
    std::wstring out;
    if (!text::decodeUtf8(in, out))
        badConversion();
    return out;
}

// The locale conversion behaves as the classic locale of the original platform:
// U+0000..U+00FF map to the byte of the same value. Text with any other
// character is narrowed again character by character through the global
// locale's ctype facet, '?' standing for what has no narrow form.
std::string narrowLocale(const std::wstring& in)
{
    std::string out;
    out.reserve(in.size());
    for (wchar_t ch : in) {
        if (unitValue(ch) > 0xFF) {
            out.clear();
            const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale());
            for (wchar_t c : in)
                out.push_back(ctype.narrow(c, '?'));
            return out;
        }
        out.push_back(static_cast<char>(unitValue(ch)));
    }
    return out;
}

// Windows-1252 with the best-fit default of the original platform: '?' for
// every character the page lacks.
std::string narrowAnsi(const std::wstring& in)
{
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const unsigned long u = unitValue(in[i]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size()) {
            const unsigned long low = unitValue(in[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF)
                ++i;   // one character, one '?'
            out.push_back('?');
            continue;
        }
        const int b = text::toWindows1252Byte(in[i]);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

std::string narrowAscii(const std::wstring& in)
{
    std::string out;
    out.reserve(in.size());
    for (wchar_t ch : in) {
        const unsigned long u = unitValue(ch);
        if (u <= 127)
            out.push_back(static_cast<char>(u));
        else if (u >= 0xDC00 && u <= 0xDFFF)
            continue;   // the second half of a pair already gave its '?'
        else
            out.push_back('?');
    }
    return out;
}

std::wstring wideAscii(const std::string& in)
{
    // Bytes above 0x7F are not ASCII; they are kept as Latin-1 rather than lost.
    return text::decodeLatin1(in);
}

} // namespace

void toNarrowString(const std::wstring& text, std::string& out, StringEncoding encoding)
{
    out.clear();
    if (text.empty())
        return;
    switch (encoding) {
    case StringEncoding::Utf8:
    case StringEncoding::FileSystem: out = narrowUtf8(text); break;
    case StringEncoding::Locale: out = narrowLocale(text); break;
    case StringEncoding::AnsiCodePage:
    case StringEncoding::ConsoleOutput:
    case StringEncoding::ConsoleInput: out = narrowAnsi(text); break;
    case StringEncoding::Ascii: out = narrowAscii(text); break;
    default: break;
    }
}

std::string toNarrowString(const std::wstring& text, StringEncoding encoding)
{
    std::string out;
    toNarrowString(text, out, encoding);
    return out;
}

std::string toNarrowString(const std::wstring& text)
{
    return toNarrowString(text, StringEncoding::Ascii);
}

void toWideString(const std::string& text, std::wstring& out, StringEncoding encoding)
{
    out.clear();
    if (text.empty())
        return;
    switch (encoding) {
    case StringEncoding::Utf8:
    case StringEncoding::FileSystem: out = wideUtf8(text); break;
    case StringEncoding::Locale: out = text::decodeLatin1(text); break;
    case StringEncoding::AnsiCodePage:
    case StringEncoding::ConsoleOutput:
    case StringEncoding::ConsoleInput: out = fromWindows1252(text); break;
    case StringEncoding::Ascii: out = wideAscii(text); break;
    default: break;
    }
}

std::wstring toWideString(const std::string& text, StringEncoding encoding)
{
    std::wstring out;
    toWideString(text, out, encoding);
    return out;
}

std::wstring fromWindows1252(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (unsigned char c : text)
        out.push_back(text::fromWindows1252Byte(c));
    return out;
}

std::vector<std::string> splitString(const std::string& text, const char* delimiters)
{
    std::vector<std::string> tokens;
    const std::string delims = delimiters ? delimiters : "";
    size_t pos = text.find_first_not_of(delims);
    while (pos != std::string::npos) {
        const size_t end = text.find_first_of(delims, pos);
        tokens.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            break;
        pos = text.find_first_not_of(delims, end);
    }
    return tokens;
}

std::wstring quotedName(const std::wstring& path, bool fullPath)
{
    try {
        std::wstring name = path;
        if (!fullPath) {
            const size_t slash = path.find_last_of(L"/\\");
            if (slash != std::wstring::npos)
                name = path.substr(slash + 1);
        }
        return L" \"" + name + L"\"";
    } catch (...) {
        // Building a message must never fail: the caller gets no name instead.
        return std::wstring();
    }
}

} // namespace LUMERIX::utils
