#pragma once
// Narrow text in ISO 8859-1: one byte per character, the byte being the
// character's code (0 to 255). Wide text becomes Latin-1 with '?' for every
// UTF-16 code unit above U+00FF, so a character above U+FFFF gives "??".

#include <iosfwd>
#include <string>
#include <utility>

namespace base {

class Latin1String {
public:
    Latin1String() = default;
    // The bytes as they are: each is taken for the Latin-1 character of its value.
    Latin1String(std::string bytes) noexcept : m_bytes(std::move(bytes)) {}
    Latin1String(const char* bytes) : m_bytes(bytes ? bytes : "") {}
    explicit Latin1String(const std::wstring& text);

    const std::string& str() const noexcept { return m_bytes; }
    operator const std::string&() const noexcept { return m_bytes; }
    // Each byte widened to the character of the same code.
    std::wstring toWString() const;

    std::size_t size() const noexcept { return m_bytes.size(); }
    bool empty() const noexcept { return m_bytes.empty(); }

    friend bool operator==(const Latin1String& a, const Latin1String& b) noexcept { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const Latin1String& a, const Latin1String& b) noexcept { return a.m_bytes != b.m_bytes; }
    friend bool operator<(const Latin1String& a, const Latin1String& b) noexcept { return a.m_bytes < b.m_bytes; }

private:
    std::string m_bytes;
};

// The bytes, unchanged (a narrow stream has no encoding of its own), written
// as a std::string would be.
std::ostream& operator<<(std::ostream& out, const Latin1String& text);
// The characters, widened byte by byte, written as a std::wstring would be.
std::wostream& operator<<(std::wostream& out, const Latin1String& text);

} // namespace base
