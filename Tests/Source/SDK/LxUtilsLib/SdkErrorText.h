#pragma once
// What a caller is told by an SDK error: the message after the
// "EXCEPTION(file:line): " that the throwing macros put in front of it.

#include <regex>
#include <stdexcept>
#include <string>

namespace lxtest {

// The message part of an SDK error text; a text of another shape is returned
// marked as such, so that a comparison with the expected message fails.
inline std::string sdkMessage(const std::exception& e)
{
    static const std::regex kShape(R"(^EXCEPTION\(.+:[0-9]+\): (.*)$)");
    std::smatch m;
    const std::string text = e.what();
    if (!std::regex_match(text, m, kShape))
        return "<not an SDK error: " + text + ">";
    return m[1];
}

// The message of the runtime error the call throws; "<nothing thrown>" when it
// returns.
template <typename F>
std::string sdkErrorOf(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return sdkMessage(e);
    }
    return "<nothing thrown>";
}

} // namespace lxtest
