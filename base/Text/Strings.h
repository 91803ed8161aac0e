#pragma once
// Text helpers of the SDK and the application basics that never fail: UTF-8
// decoding with a Latin-1 fallback, Latin-1 narrowing for exception texts, and
// the reversible escaping that turns any wide name into portable ASCII (node
// names of material files, strings of scene files).

#include <string>
#include <vector>

namespace Libraries::Basics {

// UTF-8 to wide text; if the bytes are not valid UTF-8, each byte is read as
// the Latin-1 character of the same value.
std::wstring toUtf16(const std::string& text);

// One byte per UTF-16 code unit: units up to U+00FF keep their value, every
// other unit (both halves of a character above U+FFFF included) becomes '?'.
std::string toLatin1(const std::wstring& text);

// Appends one code point. With a 16-bit wchar_t a code point above U+FFFF is
// appended as a surrogate pair; with a 32-bit wchar_t as one unit.
std::wstring& appendCodePoint(std::wstring& text, unsigned codePoint);

// Escapes every character that may not pass plainly as "<U+XXXX>" runs
// (consecutive characters share one run: "<U+00E4+00F6>"; a character that
// cannot be written is the item "?"). Plain are 1..127, and 160..255 when
// keepLatin1 is set, unless the byte is in escapeSet or starts one of the one-
// or two-character sequences (a one-character sequence matches at the end).
std::string escapeFileName(const std::wstring& text, bool keepLatin1, const char* escapeSet,
                           const std::vector<const char*>& sequences);

// Reverses escapeFileName; malformed runs give U+FFFD, never an error.
std::wstring unescapeFileName(const std::string& text);

// escapeFileName with the arguments used for material-file node names and
// scene-file strings: no Latin-1, the nine characters "*/:<>?\| escaped, and
// the sequences "$(" and "." at the end.
std::string escapeNodeName(const std::wstring& text);

} // namespace Libraries::Basics
