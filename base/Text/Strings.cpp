/*
 * Converts between wide text and bytes, and escapes wide names into runs of hexadecimal code
 * points and back. The escaper decides for each unit whether it passes plainly and otherwise opens
 * or continues a run; the unescaper walks the same format as a two-state scanner, outside or
 * inside a run. Both join or split surrogate pairs, so a character above U+FFFF is one item
 * whatever the width of wchar_t. Decoding of plain bytes is left to the text namespace.
 */
#include "Strings.h"

#include "Utf8.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace Libraries::Basics {
namespace {

using WUnsigned = std::make_unsigned_t<wchar_t>;

// Where wchar_t is signed, going through its unsigned type keeps a large unit from being
// sign-extended and slipping past the range tests.
inline unsigned long unitValue(wchar_t ch) { return static_cast<WUnsigned>(ch); }

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::wstring toUtf16(const std::string& text)
{
    std::wstring out;
    if (text::decodeUtf8(text, out))
        return out;
    // A failed decode leaves the characters before the bad byte in `out`, so the whole text is
    // decoded afresh instead of being continued.
    return text::decodeLatin1(text);
}

std::string toLatin1(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t ch : text) {
        const unsigned long u = unitValue(ch);
        if (u <= 0xFF)
            out.push_back(static_cast<char>(u));
        else if (u > 0xFFFF)
            out.append("??");   // two UTF-16 units
        else
            out.push_back('?');
    }
    return out;
}

std::wstring& appendCodePoint(std::wstring& text, unsigned codePoint)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (codePoint > 0xFFFF) {
            // U+1F600 gives 0xF600 >> 10 = 0x3D, so D83D, then 0x200, so DE00. The low half needs
            // no subtraction, because 0x10000 has no bits in the low ten.
            text.push_back(static_cast<wchar_t>(((codePoint - 0x10000) >> 10) | 0xD800));
            text.push_back(static_cast<wchar_t>((codePoint & 0x3FF) | 0xDC00));
            return text;
        }
    }
    text.push_back(static_cast<wchar_t>(codePoint));
    return text;
}

std::string escapeFileName(const std::wstring& text, bool keepLatin1, const char* escapeSet,
                           const std::vector<const char*>& sequences)
{
    std::string out;
    out.reserve(text.size());
    bool runOpen = false;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned long u = unitValue(text[i]);
        bool plain = (u >= 1 && u <= 127) || (keepLatin1 && u >= 160 && u <= 255);
        if (plain) {
            const char c = static_cast<char>(u);
            // strchr also finds the terminating zero, but c is never zero here because plain units
            // start at 1.
            if (escapeSet && std::strchr(escapeSet, c) != nullptr)
                plain = false;
            if (plain) {
                // Past the last character `next` is zero, which equals the terminator of a
                // one-character sequence. With ".", the name "a." becomes "a<U+002E>" while "a.b"
                // stays as it is.
                const char next = i + 1 < n ? static_cast<char>(unitValue(text[i + 1]) & 0xFF) : '\0';
                for (const char* s : sequences) {
                    if (s && s[0] == c && s[1] == next) {
                        plain = false;
                        break;
                    }
                }
            }
            if (plain) {
                if (runOpen) {
                    out.push_back('>');
                    runOpen = false;
                }
                out.push_back(c);
                ++i;
                continue;
            }
        }
        if (!runOpen) {
            out.append("<U");
            runOpen = true;
        }
        // A surrogate pair is joined into one code point even with a 32-bit wchar_t: D83D DE00
        // becomes the single item "+1F600".
        unsigned long cp = u;
        bool bad = false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n) {
                const unsigned long low = unitValue(text[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF)
                    cp = 0x10000 + (((u & 0x3FF) << 10) | (low & 0x3FF));
                else
                    bad = true;
                i += 2;   // both units are consumed, also when they do not pair
            } else {
                bad = true;
                ++i;
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            bad = true;
            ++i;
        } else {
            ++i;
        }
        // U+FFFD shares the item "?" with what cannot be written, and unescaping turns "?" back
        // into U+FFFD.
        if (bad || cp == 0 || cp == 0xFFFD || cp > 0x10FFFF) {
            out.push_back('?');
        } else {
            char item[16];
            std::snprintf(item, sizeof item, "+%04lX", cp);
            out.append(item);
        }
    }
    if (runOpen)
        out.push_back('>');
    return out;
}

std::wstring unescapeFileName(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    bool inRun = false;
    // Reading ends at the first zero byte, even if the string goes on after it.
    while (i < n && text[i] != '\0') {
        if (!inRun) {
            if (text[i] == '<' && i + 2 < n && text[i + 1] == 'U' && (text[i + 2] == '+' || text[i + 2] == '?')) {
                inRun = true;
                // Skips "<U" but not the following sign, which the run branch needs to see as the
                // start of an item.
                i += 2;
                continue;
            }
            out.push_back(text::fromWindows1252Byte(static_cast<unsigned char>(text[i])));
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '+') {
            size_t j = i + 1;
            while (j < n && text[j] == '0')
                ++j;
            const size_t digitsStart = j;
            unsigned long value = 0;
            // Leading zeros are already skipped. Stopping at seven digits is enough to tell that a
            // number is too long, and keeps `value` within 28 bits.
            while (j < n && hexValue(text[j]) >= 0 && j - digitsStart < 7) {
                value = value * 16 + static_cast<unsigned long>(hexValue(text[j]));
                ++j;
            }
            const size_t digits = j - digitsStart;
            const bool terminated = j < n && (text[j] == '+' || text[j] == '>' || text[j] == '?');
            if (digits >= 1 && digits <= 6 && terminated && value >= 1 && value <= 0x10FFFF &&
                !(value >= 0xD800 && value <= 0xDFFF)) {
                appendCodePoint(out, static_cast<unsigned>(value));
                // The terminator stays unread: in "+00E4+00F6>" the second plus sign starts the
                // next item, and the ">" closes the run.
                i = j;
            } else {
                out.push_back(static_cast<wchar_t>(0xFFFD));
                // The remaining digits belong to the bad item; left in place, they would end the
                // run and come out as plain text.
                while (j < n && hexValue(text[j]) >= 0)
                    ++j;
                i = j;
            }
        } else if (c == '?') {
            out.push_back(static_cast<wchar_t>(0xFFFD));
            ++i;
        } else {
            // A character other than ">" ends the run too, but is not consumed; the next pass
            // reads it as plain text.
            inRun = false;
            if (c == '>')
                ++i;
        }
    }
    return out;
}

std::string escapeNodeName(const std::wstring& text)
{
    static const std::vector<const char*> kSequences = {"$(", "."};
    return escapeFileName(text, false, "\"*/:<>?\\|", kSequences);
}

} // namespace Libraries::Basics
