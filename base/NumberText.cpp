/*
 * Two private templates, one writing and one reading, carry all the work, and the public overloads
 * only fix the number type. That type decides how many digits are printed and which range is
 * accepted: 0.1f gives "0.1", but the same value widened to double first gives
 * "0.10000000149011612".
 */
#include <base/NumberText.h>

#include <charconv>
#include <system_error>

namespace base {
namespace {

template <class T>
void append(std::string& out, T value)
{
    // 32 characters hold the longest shortest form of a double
    // ("-2.2250738585072014e-308" is 24).
    char buffer[32];
    // The text has no terminating zero, so its length comes from r.ptr.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

template <class T>
bool parse(std::string_view text, T& out)
{
    // from_chars takes a '-' but not a '+'; a '+' must be followed by the
    // number itself, not by another sign.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
        // "+5" goes on as "5", while a lone "+" keeps its sign and is refused below.
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    T value{};
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, value);
    // Both tests are needed: "12abc" converts without an error but stops at the 'a'. For the
    // unsigned types a '-' is not part of the syntax, so "-1" fails here too.
    if (r.ec != std::errc() || r.ptr != end) {
        return false;
    }
    out = value;
    return true;
}

} // namespace

std::string formatFloat(float value)
{
    std::string out;
    append(out, value);
    return out;
}

std::string formatFloat(double value)
{
    std::string out;
    append(out, value);
    return out;
}

void appendFloat(std::string& out, float value)
{
    append(out, value);
}

void appendFloat(std::string& out, double value)
{
    append(out, value);
}

bool parseFloat(std::string_view text, float& out)
{
    return parse(text, out);
}

bool parseFloat(std::string_view text, double& out)
{
    return parse(text, out);
}

bool parseInt(std::string_view text, int& out)
{
    return parse(text, out);
}

bool parseInt(std::string_view text, long& out)
{
    return parse(text, out);
}

bool parseInt(std::string_view text, unsigned long& out)
{
    return parse(text, out);
}

bool parseInt(std::string_view text, long long& out)
{
    return parse(text, out);
}

bool parseInt(std::string_view text, unsigned& out)
{
    return parse(text, out);
}

bool parseInt(std::string_view text, unsigned long long& out)
{
    return parse(text, out);
}

} // namespace base
