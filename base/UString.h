#pragma once
// Wide text of the base library, held as UTF-16 code units: the form the
// material files' metadata and the Qt and Xerces boundaries use, so lengths
// and truncation count what they count. It converts to and from std::wstring
// (one code point per wchar_t on Linux) losslessly: a character above U+FFFF
// is one surrogate pair here, and a lone surrogate passes through unchanged.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>

namespace base {

class UString {
public:
    UString() = default;
    UString(const std::wstring& text);
    UString(const wchar_t* text);
    explicit UString(std::u16string units) noexcept : m_units(std::move(units)) {}

    // The text as wide characters: surrogate pairs joined into one character.
    std::wstring toWString() const;
    operator std::wstring() const { return toWString(); }

    const std::u16string& utf16() const noexcept { return m_units; }
    // Length in UTF-16 code units.
    std::size_t size() const noexcept { return m_units.size(); }
    bool empty() const noexcept { return m_units.empty(); }

    // Code-unit order, as the UTF-16 strings of Qt compare.
    friend bool operator==(const UString& a, const UString& b) noexcept { return a.m_units == b.m_units; }
    friend bool operator!=(const UString& a, const UString& b) noexcept { return a.m_units != b.m_units; }
    friend bool operator<(const UString& a, const UString& b) noexcept { return a.m_units < b.m_units; }

private:
    std::u16string m_units;
};

// Writes the text's characters to a wide stream, as a std::wstring would be.
std::wostream& operator<<(std::wostream& out, const UString& text);

} // namespace base
