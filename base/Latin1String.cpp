/*
 * Converts between wide text and Latin-1 bytes, and lets wide streams print those bytes as
 * characters.
 */
#include <base/Latin1String.h>

#include <base/Text/Strings.h>

#include <ostream>

namespace base {

Latin1String::Latin1String(const std::wstring& text) : m_bytes(Libraries::Basics::toLatin1(text)) {}

std::wstring Latin1String::toWString() const
{
    std::wstring out;
    out.reserve(m_bytes.size());
    for (char c : m_bytes) {
        // Goes through unsigned char because char may be signed: byte 0xE9 must give U+00E9, not a
        // negative value.
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const Latin1String& text)
{
    return out << text.str();
}

std::wostream& operator<<(std::wostream& out, const Latin1String& text)
{
    return out << text.toWString();
}

} // namespace base
