#include "LexicalText.h"

#include <base/NumberText.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace wvf::detail {

std::string formatFloatG(float value)
{
    // to_chars with a precision is specified as printf in the "C" locale with
    // the matching conversion, so general form and precision 6 is "%g".
    char buffer[32];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, r.ptr);
}

std::string formatInt(int value)
{
    char buffer[16];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

bool asciiText(const base::UString& text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (char16_t c : text.utf16()) {
        if (c > 0x7F)
            return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

bool lexicalFloat(const base::UString& text, float& out)
{
    std::string narrow;
    if (!asciiText(text, narrow) || narrow.empty())
        return false;
    // A trailing exponent letter or sign is an unfinished number.
    const char last = narrow.back();
    if (last == 'e' || last == 'E' || last == '+' || last == '-')
        return false;
    if (base::parseFloat(narrow, out))
        return true;
    // parseFloat refuses both ends of the range; only overflow is refused
    // here, a value too small for a float reads as 0 or a subnormal.
    double wide = 0.0;
    if (base::parseFloat(narrow, wide)) {
        if (std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max()))
            return false;
        out = static_cast<float>(wide);
        return true;
    }
    long double widest = 0.0L;
    const char* begin = narrow.data() + ((narrow[0] == '+' && narrow.size() > 1 && narrow[1] != '-') ? 1 : 0);
    const char* end = narrow.data() + narrow.size();
    const std::from_chars_result r = std::from_chars(begin, end, widest);
    if (r.ptr != end || r.ec != std::errc::result_out_of_range)
        return false;
    // from_chars says out of range without telling which end: an exponent
    // with a minus sign is the small end.
    const std::size_t e = narrow.find_first_of("eE");
    if (e == std::string::npos || e + 1 >= narrow.size() || narrow[e + 1] != '-')
        return false;
    out = narrow[0] == '-' ? -0.0f : 0.0f;
    return true;
}

bool lexicalInt(const base::UString& text, int& out)
{
    std::string narrow;
    return asciiText(text, narrow) && base::parseInt(narrow, out);
}

bool lexicalBool(const base::UString& text, bool& out)
{
    const std::u16string& s = text.utf16();
    if (s.empty())
        return false;
    const char16_t final = s.back();
    if (final != u'0' && final != u'1')
        return false;
    std::size_t i = 0;
    if (s[0] == u'+' || s[0] == u'-') {
        if (s[0] == u'-' && final != u'0')
            return false;
        i = 1;
        if (s.size() == 1)
            return false;
    }
    for (; i + 1 < s.size(); ++i)
        if (s[i] != u'0')
            return false;
    out = final == u'1';
    return true;
}

} // namespace wvf::detail
