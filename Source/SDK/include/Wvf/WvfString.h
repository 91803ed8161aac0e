#pragma once
// Tagged texts of the Wvf format and the helpers for node names.
//
// A material file stores texts either as UTF-8 (flagged) or one byte per
// character in Windows-1252 (unflagged), as the HDF5 character set of the
// string says. WvfString carries the bytes together with that flag so a text
// can be written back exactly as it was read.

#include <base/Text/Strings.h>

#include <string>
#include <vector>

namespace wvf {

// A narrow text with its encoding: UTF-8 when isUtf8 is set, otherwise
// Windows-1252 (bytes 0x80..0x9F per that code page, all others Latin-1).
struct WvfString {
    std::string text;
    bool isUtf8 = false;

    WvfString() = default;
    explicit WvfString(std::string bytes, bool utf8 = false) : text(std::move(bytes)), isUtf8(utf8) {}

    // One byte per character, unflagged, when every character is below 128 or
    // in 160..255; otherwise UTF-8, flagged. A character that UTF-8 cannot
    // hold (a lone surrogate) is written as U+FFFD.
    static WvfString fromWide(const std::wstring& text);

    // Decodes by the flag. Invalid UTF-8 never fails: its bytes read as Latin-1.
    std::wstring toWide() const;
    // The narrow form used for values: unflagged bytes unchanged; flagged text
    // decoded and narrowed to one byte per character, '?' for every character
    // outside 0..127 and 160..255.
    std::string toNarrowValue() const;
    // The narrow form used for type keys: unflagged bytes unchanged; flagged
    // text decoded and narrowed to seven-bit ASCII, '?' for everything else.
    std::string toTypeKey() const;
};

// Several texts sharing one encoding flag.
struct WvfStringList {
    std::vector<std::string> texts;
    bool isUtf8 = false;

    // Unflagged when every entry fits one byte per character (as WvfString);
    // otherwise every entry is UTF-8 and the list is flagged.
    static WvfStringList fromWide(const std::vector<std::wstring>& texts);
    // The texts unchanged, unflagged.
    static WvfStringList fromNarrow(const std::vector<std::string>& texts);

    std::vector<std::wstring> toWide() const;
};

// Node names given by callers may not contain HDF5's path separator: every
// '/' and every '\' becomes '_'.
std::string sanitizeNodeName(std::string name);

// A wide display name as a portable node name ("a/b" -> "a<U+002F>b").
std::string encodeNodeName(const std::wstring& displayName);

// The reverse of encodeNodeName; malformed escapes give U+FFFD, never an error.
inline std::wstring decodeNodeName(const std::string& nodeName)
{
    return Libraries::Basics::unescapeFileName(nodeName);
}

// The decimal text of a number, as enumeration nodes name their children.
std::string intToText(int value);

// The parts of a node path between the separators '/' and '\'; empty parts
// are dropped, so a text of separators only gives an empty list.
std::vector<std::string> splitNodePath(const std::string& path);

} // namespace wvf
