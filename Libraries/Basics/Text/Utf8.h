#pragma once
// Strict UTF-8 and Windows-1252 codecs shared by the text conversions of the
// SDK and of the application basics.

#include <cstddef>
#include <string>

namespace Libraries::Basics::text {

// Strict UTF-8 to one code point per wchar_t. Overlong forms, surrogates, code
// points above U+10FFFF and truncated sequences are errors. Returns false and
// leaves `out` unspecified on error; on success `out` holds the text.
bool decodeUtf8(const std::string& in, std::wstring& out);

// Offset of the first byte from `start` on that does not begin a well-formed
// UTF-8 sequence by the rules of decodeUtf8, or std::string::npos when all of
// `bytes` from `start` is UTF-8.
std::size_t firstInvalidUtf8(const std::string& bytes, std::size_t start = 0);

// Wide text to UTF-8. A surrogate pair stored in two units is combined into one
// code point; a lone surrogate or a value above U+10FFFF is an error.
bool encodeUtf8(const std::wstring& in, std::string& out);

// Appends the UTF-8 form of one code point (at most U+10FFFF; not checked).
void appendUtf8(std::string& out, unsigned long codePoint);

// Wide text to UTF-16 code units: a character above U+FFFF becomes a surrogate
// pair. Never fails: a lone surrogate passes as the unit it is (so text read
// from UTF-16 comes back unchanged), a value above U+10FFFF becomes U+FFFD.
std::u16string encodeUtf16(const std::wstring& in);

// UTF-16 code units to wide text; the reverse of encodeUtf16. A surrogate pair
// becomes one character (with a 16-bit wchar_t it stays a pair); a lone
// surrogate passes as the unit it is.
std::wstring decodeUtf16(const std::u16string& in);

// Windows-1252 byte to its code point; the undefined bytes 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D give U+FFFD.
wchar_t fromWindows1252Byte(unsigned char byte) noexcept;

// Code point to its Windows-1252 byte, or -1 when the page has none.
int toWindows1252Byte(wchar_t ch) noexcept;

} // namespace Libraries::Basics::text
