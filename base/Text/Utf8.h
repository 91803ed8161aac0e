#pragma once
// Strict UTF-8 and Windows-1252 codecs shared by the text conversions of the
// SDK and of the application basics.

#include <cstddef>
#include <string>
#include <string_view>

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

// What the UTF-16 conversions make of a lone surrogate (half of a pair
// without the other half).
enum class LoneSurrogates {
    keep,      // passes as the unit it is, so that text read from UTF-16 comes back unchanged
    replace,   // becomes U+FFFD, for readers that take Unicode scalar values only
};

// Wide text to UTF-16 code units: a character above U+FFFF becomes a surrogate
// pair, a value above U+10FFFF becomes U+FFFD and a lone surrogate is kept or
// replaced as `lone` says. Returns false when anything was replaced (the text
// held a unit that is no Unicode scalar value).
bool encodeUtf16(const std::wstring& in, std::u16string& out, LoneSurrogates lone);
// As above, keeping lone surrogates.
std::u16string encodeUtf16(const std::wstring& in);

// UTF-16 code units to wide text; the reverse of encodeUtf16. A surrogate pair
// becomes one character (with a 16-bit wchar_t it stays a pair); a lone
// surrogate is kept or replaced by U+FFFD as `lone` says.
std::wstring decodeUtf16(std::u16string_view in, LoneSurrogates lone = LoneSurrogates::keep);

// Latin-1 bytes to wide text: each byte is the code point of the same value.
std::wstring decodeLatin1(const std::string& in);

// Windows-1252 byte to its code point; the undefined bytes 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D give U+FFFD.
wchar_t fromWindows1252Byte(unsigned char byte) noexcept;

// Code point to its Windows-1252 byte, or -1 when the page has none.
int toWindows1252Byte(wchar_t ch) noexcept;

} // namespace Libraries::Basics::text
