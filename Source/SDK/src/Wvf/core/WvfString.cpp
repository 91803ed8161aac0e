/*
 * Converts text and node names between wide strings and the bytes kept in resource nodes. Text is
 * held in one of two forms, told apart by the isUtf8 flag: one byte per character where the
 * characters allow it, UTF-8 otherwise. Writing chooses the form and sets the flag, and reading
 * decodes by it, so bytes and flag must stay together. Small helpers for node names and paths
 * stand beside this.
 */
#include <Wvf/WvfString.h>

#include <base/Text/Strings.h>
#include <base/Text/Utf8.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <type_traits>

namespace wvf {
namespace {

// Goes through the unsigned type of the same width, so that on platforms with a signed wchar_t a
// negative value is not sign-extended into a huge one.
inline unsigned long codePoint(wchar_t ch)
{
    return static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(ch));
}

// Characters that the unflagged form stores as one byte of the same value.
inline bool fitsOneByte(wchar_t ch)
{
    const unsigned long u = codePoint(ch);
    // 128 to 159 are left out because Windows-1252, which toWide() decodes with, gives those bytes
    // other characters: byte 0x80 would read back as U+20AC, not U+0080.
    return u < 128 || (u >= 160 && u <= 255);
}

bool allFitOneByte(const std::wstring& text)
{
    for (wchar_t ch : text)
        if (!fitsOneByte(ch))
            return false;
    return true;
}

std::string oneBytePerCharacter(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t ch : text)
        out.push_back(static_cast<char>(codePoint(ch)));
    return out;
}

// UTF-8 that never fails: a character UTF-8 cannot hold becomes U+FFFD.
std::string toUtf8Lenient(const std::wstring& text)
{
    std::string out;
    if (Libraries::Basics::text::encodeUtf8(text, out))
        return out;
    std::wstring cleaned;
    cleaned.reserve(text.size());
    for (wchar_t ch : text) {
        const unsigned long u = codePoint(ch);
        cleaned.push_back((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF ? wchar_t(0xFFFD) : ch);
    }
    out.clear();
    Libraries::Basics::text::encodeUtf8(cleaned, out);
    return out;
}

} // namespace

WvfString WvfString::fromWide(const std::wstring& text)
{
    if (allFitOneByte(text))
        return WvfString(oneBytePerCharacter(text), false);
    return WvfString(toUtf8Lenient(text), true);
}

std::wstring WvfString::toWide() const
{
    return isUtf8 ? Libraries::Basics::toUtf16(text) : LUMERIX::utils::fromWindows1252(text);
}

std::string WvfString::toNarrowValue() const
{
    if (!isUtf8)
        return text;
    std::string out;
    for (wchar_t ch : Libraries::Basics::toUtf16(text))
        out.push_back(fitsOneByte(ch) ? static_cast<char>(codePoint(ch)) : '?');
    return out;
}

// Stricter than toNarrowValue(): in UTF-8 text the character U+00E9 becomes '?' here, but the byte
// 0xE9 there.
std::string WvfString::toTypeKey() const
{
    if (!isUtf8)
        return text;
    std::string out;
    for (wchar_t ch : Libraries::Basics::toUtf16(text))
        out.push_back(codePoint(ch) < 128 ? static_cast<char>(ch) : '?');
    return out;
}

// One flag serves the whole list, so a single text that does not fit one byte per character sends
// the others to UTF-8 too. An empty list keeps the one-byte form.
WvfStringList WvfStringList::fromWide(const std::vector<std::wstring>& texts)
{
    WvfStringList list;
    bool oneByte = true;
    for (const auto& t : texts)
        oneByte = oneByte && allFitOneByte(t);
    list.isUtf8 = !oneByte;
    list.texts.reserve(texts.size());
    for (const auto& t : texts)
        list.texts.push_back(oneByte ? oneBytePerCharacter(t) : toUtf8Lenient(t));
    return list;
}

WvfStringList WvfStringList::fromNarrow(const std::vector<std::string>& texts)
{
    WvfStringList list;
    list.texts = texts;
    return list;
}

std::vector<std::wstring> WvfStringList::toWide() const
{
    std::vector<std::wstring> out;
    out.reserve(texts.size());
    for (const auto& t : texts)
        out.push_back(WvfString(t, isUtf8).toWide());
    return out;
}

std::string sanitizeNodeName(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\\')
            c = '_';
    return name;
}

std::string encodeNodeName(const std::wstring& displayName)
{
    return Libraries::Basics::escapeNodeName(displayName);
}

std::string intToText(int value)
{
    return std::to_string(value);
}

// Repeated separators and those at either end give no empty parts: "/a//b/" becomes "a" and "b".
std::vector<std::string> splitNodePath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!current.empty())
                parts.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next part.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

} // namespace wvf
