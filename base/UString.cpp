/*
 * Converts wide text to stored UTF-16 units and back for streaming, keeping lone surrogates both
 * ways.
 */
#include <base/UString.h>

#include <base/Text/Utf8.h>

#include <ostream>

namespace base {

UString::UString(const std::wstring& text) : m_units(Libraries::Basics::text::encodeUtf16(text)) {}

// Null gives empty text, since std::wstring must not be built from a null pointer.
UString::UString(const wchar_t* text) : UString(std::wstring(text ? text : L"")) {}

std::wstring UString::toWString() const
{
    return Libraries::Basics::text::decodeUtf16(m_units);
}

std::wostream& operator<<(std::wostream& out, const UString& text)
{
    return out << text.toWString();
}

} // namespace base
