/*
 * Converts wide text to and from UTF-8, UTF-16, Latin-1 and Windows-1252. Both UTF-8 readers rely
 * on one sequence checker, so they agree on what is well formed, and the UTF-8 encoder rejects bad
 * units before it hands a code point to the unchecked byte writer. The UTF-8 conversions stop at
 * the first error and report it, whereas the UTF-16 ones run to the end and can put U+FFFD in
 * place of a bad unit. Functions that fill an `out` argument clear it first.
 */
#include "Utf8.h"

#include <algorithm>
#include <type_traits>

namespace Libraries::Basics::text {
namespace {

bool isSurrogate(unsigned long unit)
{
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Windows-1252 assigns these characters to 0x80..0x9F; 0 marks the five
// undefined positions.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The well-formed sequence that starts with the non-ASCII byte at p (end is
// one past the text): its length in bytes, with its code point in `cp`; 0
// when the bytes there form none (a byte that cannot start a sequence, an
// overlong form, a surrogate, a value above U+10FFFF, a cut-off sequence).
int sequenceAt(const unsigned char* p, const unsigned char* end, unsigned& cp)
{
    // The caller guarantees p < end. `cp` is changed while the bytes are still being checked, so
    // its value means nothing when 0 is returned.
    const unsigned c = *p;
    int extra;
    unsigned minimum;
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; minimum = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; minimum = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; minimum = 0x10000; }
    else return 0;
    // The lead byte and `extra` more must fit: with two bytes left, a lead that needs two
    // continuation bytes is cut off. Checking here keeps the loop below inside the text.
    if (end - p <= extra)
        return 0;
    for (int i = 1; i <= extra; ++i) {
        const unsigned cc = p[i];
        if ((cc & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A4 starts with 3 and gives (3 << 6) | 0x24 =
        // 0xE4.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // `minimum` catches overlong forms: C0 80 decodes to 0, which is below the 0x80 that a
    // two-byte sequence has to reach.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

} // namespace

bool decodeUtf8(const std::string& in, std::wstring& out)
{
    out.clear();
    // One unit per byte is always enough, since even a four-byte sequence yields at most two
    // units.
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            out.push_back(static_cast<wchar_t>(c));
            ++p;
            continue;
        }
        unsigned cp;
        const int length = sequenceAt(p, end, cp);
        // `out` keeps what was decoded so far, so a caller must not take it for the whole text
        // after false.
        if (length == 0)
            return false;
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp > 0xFFFF) {
                cp -= 0x10000;
                out.push_back(static_cast<wchar_t>(0xD800 | (cp >> 10)));
                out.push_back(static_cast<wchar_t>(0xDC00 | (cp & 0x3FF)));
                p += length;
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(cp));
        p += length;
    }
    return true;
}

// Returns an offset from the beginning of `bytes`, not from `start`, or npos if no error follows.
// `start` should lie on a character boundary: a continuation byte there is itself reported as
// invalid.
std::size_t firstInvalidUtf8(const std::string& bytes, std::size_t start)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = data + bytes.size();
    // A start beyond the end is clamped, so the loop does not run and the answer is npos.
    const auto* p = data + std::min(start, bytes.size());
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        unsigned cp;
        const int length = sequenceAt(p, end, cp);
        if (length == 0)
            return static_cast<std::size_t>(p - data);
        p += length;
    }
    return std::string::npos;
}

// Joins surrogate pairs whatever the width of wchar_t and returns false at a half without its
// partner. `out` then holds the bytes of the characters before it.
bool encodeUtf8(const std::wstring& in, std::string& out)
{
    out.clear();
    out.reserve(in.size());
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned long cp = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(in[i]));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= n)
                return false;
            const unsigned long low = static_cast<std::make_unsigned_t<wchar_t>>(in[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            cp = 0x10000 + (((cp & 0x3FF) << 10) | (low & 0x3FF));
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        // Concerns single wide units beyond Unicode; a joined pair reaches 0x10FFFF at most.
        if (cp > 0x10FFFF)
            return false;
        appendUtf8(out, cp);
    }
    return true;
}

// Picks the shortest form by size, so U+20AC takes three bytes: E2 82 AC. Nothing is checked here;
// the caller must keep out surrogates and values above U+10FFFF.
void appendUtf8(std::string& out, unsigned long cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The result is false if a unit was replaced by U+FFFD, yet `out` is complete either way. Under
// `keep`, surrogates are copied as they are and do not affect the result, but values above
// U+10FFFF are still replaced.
bool encodeUtf16(const std::wstring& in, std::u16string& out, LoneSurrogates lone)
{
    out.clear();
    out.reserve(in.size());
    bool valid = true;
    for (wchar_t ch : in) {
        unsigned long cp = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(ch));
        if (cp > 0x10FFFF || (lone == LoneSurrogates::replace && isSurrogate(cp))) {
            cp = 0xFFFD;
            valid = false;
        }
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return valid;
}

std::u16string encodeUtf16(const std::wstring& in)
{
    std::u16string out;
    encodeUtf16(in, out, LoneSurrogates::keep);
    return out;
}

std::wstring decodeUtf16(std::u16string_view in, LoneSurrogates lone)
{
    std::wstring out;
    out.reserve(in.size());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned long unit = in[i];
        // The test of i + 1 < n comes before the look at the next unit, so a high surrogate at the
        // very end counts as lone.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            const unsigned long low = in[i + 1];
            if constexpr (sizeof(wchar_t) > 2) {
                out.push_back(static_cast<wchar_t>(0x10000 + (((unit & 0x3FF) << 10) | (low & 0x3FF))));
            } else {
                out.push_back(static_cast<wchar_t>(unit));
                out.push_back(static_cast<wchar_t>(low));
            }
            // Steps over the low half, which would otherwise be read again as a lone surrogate.
            ++i;
            continue;
        }
        if (lone == LoneSurrogates::replace && isSurrogate(unit))
            unit = 0xFFFD;
        out.push_back(static_cast<wchar_t>(unit));
    }
    return out;
}

std::wstring decodeLatin1(const std::string& in)
{
    std::wstring out;
    out.reserve(in.size());
    for (unsigned char c : in)   // char may be signed: the byte's value, not its sign extension
        out.push_back(static_cast<wchar_t>(c));
    return out;
}

wchar_t fromWindows1252Byte(unsigned char byte) noexcept
{
    if (byte >= 0x80 && byte <= 0x9F) {
        const char16_t ch = kCp1252High[byte - 0x80];
        // Byte 0x80 gives U+20AC; 0x81 is one of the undefined positions and gives U+FFFD.
        return ch ? static_cast<wchar_t>(ch) : static_cast<wchar_t>(0xFFFD);
    }
    return static_cast<wchar_t>(byte);
}

int toWindows1252Byte(wchar_t ch) noexcept
{
    const auto u = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(ch));
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<int>(u);
    // The index in the table gives the byte back: U+0178 is found at 31, so the result is 0x80 +
    // 31 = 0x9F.
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == u)
            return 0x80 + i;
    // Reached by characters the code page lacks, among them U+0080 to U+009F and U+FFFD, so an
    // undefined byte does not survive a round trip.
    return -1;
}

} // namespace Libraries::Basics::text
