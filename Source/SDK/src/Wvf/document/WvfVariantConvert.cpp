// WvfVariantType::convertInto: a new value takes the alternative of the value
// it replaces, so that a property keeps its kind when a user edits it.

#include <Wvf/document/WvfVariantType.h>

#include "LexicalText.h"

#include <LUMERIX/utils/core/Error.h>
#include <base/Logging.h>

#include <cmath>
#include <limits>
#include <string>

namespace wvf {
namespace {

// The numbers must follow the order of the variant's alternatives, because index() is compared
// with them and each case then calls std::get for the matching type. A number out of step would
// make std::get throw. Kinds that no converter below names, such as kTable2 or kMatrix, can become
// their own kind or text and nothing else.
enum Alternative : std::size_t {
    kBool = 0,
    kInt = 1,
    kFloat = 2,
    kIntList = 3,
    kFloatList = 4,
    kTable2 = 5,
    kTable3 = 6,
    kArray = 7,
    kText = 8,
    kTextList = 9,
    kMatrix = 10,
    kVector3 = 11,
    kSize = 12,
};

// The prefix has to end with an opening parenthesis; the name and the closing one are added here.
void warn(const std::string& prefix, const std::string& name)
{
    BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning) << prefix << name << ")";
}

// Being noreturn, this can end a converter's switch without a return value. Since it throws,
// convertInto never reaches its assignment.
[[noreturn]] void unsupported()
{
    LX_THROW_RUNTIME_ERROR("type not supported for conversion");
}

// Each wide character is encoded by itself, by size of its code. For example 0xE9 takes the
// two-byte branch and gives C3 A9, and 0x20AC takes the three-byte branch and gives E2 82 AC.
std::string narrowForMessage(const base::UString& text)
{
    // The log record is UTF-8; the wide form is converted there.
    std::wstring wide = text.toWString();
    std::string utf8;
    for (wchar_t c : wide) {
        const auto u = static_cast<std::uint32_t>(c);
        if (u < 0x80) {
            utf8.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            utf8.push_back(static_cast<char>(0xC0 | (u >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else if (u < 0x10000) {
            utf8.push_back(static_cast<char>(0xE0 | (u >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            utf8.push_back(static_cast<char>(0xF0 | (u >> 18)));
            utf8.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return utf8;
}

// This only logs; the caller still has to choose the value that stands in for the unreadable text.
void warnText(const char* target, const base::UString& text, const std::string& name)
{
    warn("Conversion of string '" + narrowForMessage(text) + "' to " + target +
             " failed: possible loss of information (",
         name);
}

// A float as int, truncated toward zero. Casting a NaN or a value beyond the
// int range is undefined behaviour, so those saturate instead: NaN gives 0,
// and the rest the nearest end of the range.
int saturatingInt(float value)
{
    if (std::isnan(value))
        return 0;
    // The greatest int, 2147483647, has no float of its own, so the test uses 2^31 with >=. The
    // largest float below that, 2147483520, still fits and is cast normally.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    // -2^31 is exact as a float and is itself a valid int, so this comparison is strict and the
    // value reaches the cast.
    if (value < -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Anything unequal to zero is true, so 0.5 gives true, and so does NaN. A list is judged by its
// first element alone: {0, 5} gives false. An empty list gives false without a warning, while an
// unreadable text gives false with one.
bool toBool(const WvfVariantType& source, const std::string& name)
{
    switch (source.index()) {
    case kBool: return std::get<bool>(source);
    case kInt:
        warn("Convert int to bool value: possible loss of information (", name);
        return std::get<int>(source) != 0;
    case kFloat:
        warn("Convert float to bool value: loss of information (", name);
        return std::get<float>(source) != 0.0f;
    case kIntList: {
        const auto& v = std::get<std::vector<int>>(source);
        if (v.empty())
            return false;
        warn("Convert int array to single bool value: loss of information (", name);
        return v[0] != 0;
    }
    case kFloatList: {
        const auto& v = std::get<std::vector<float>>(source);
        if (v.empty())
            return false;
        warn("Convert float array to single bool value: loss of information (", name);
        return v[0] != 0.0f;
    }
    case kText: {
        const auto& text = std::get<base::UString>(source);
        bool flag = false;
        if (detail::lexicalBool(text, flag))
            return flag;
        warnText("bool", text, name);
        return false;
    }
    default: unsupported();
    }
}

// Takes the first element of a list, and 0 for an empty list or an unreadable text. Floats pass
// through saturatingInt, so 2.7 gives 2 and -2.7 gives -2.
int toInt(const WvfVariantType& source, const std::string& name)
{
    switch (source.index()) {
    case kInt: return std::get<int>(source);
    case kBool: return std::get<bool>(source) ? 1 : 0;
    case kFloat:
        // A single float warns whatever its value, even for 3.0. The list case below does not warn
        // about a dropped fraction.
        warn("Convert float to int: possible loss of information (", name);
        return saturatingInt(std::get<float>(source));
    case kIntList: {
        const auto& v = std::get<std::vector<int>>(source);
        if (v.size() > 1)
            warn("Convert array to single value: loss of information (", name);
        return v.empty() ? 0 : v[0];
    }
    case kFloatList: {
        const auto& v = std::get<std::vector<float>>(source);
        if (v.size() > 1)
            warn("Convert array to single value: loss of information (", name);
        if (v.empty())
            return 0;
        // These are the limits of saturatingInt, so the warning appears exactly when the result is
        // not the truncated element. {2.7, 9} warns once, about its length, and gives 2.
        if (std::isnan(v[0]) || v[0] >= 2147483648.0f || v[0] < -2147483648.0f)
            warn("Convert float to int: possible loss of information (", name);
        return saturatingInt(v[0]);
    }
    case kText: {
        int value = 0;
        if (detail::lexicalInt(std::get<base::UString>(source), value))
            return value;
        warn("Conversion of string to int failed: possible loss of information (", name);
        return 0;
    }
    default: unsupported();
    }
}

// An int converts without a warning although a float holds only 24 significant bits: 16777217
// becomes 16777216. Empty lists and unreadable texts give 0.
float toFloat(const WvfVariantType& source, const std::string& name)
{
    switch (source.index()) {
    case kFloat: return std::get<float>(source);
    case kInt: return static_cast<float>(std::get<int>(source));
    case kBool: return std::get<bool>(source) ? 1.0f : 0.0f;
    case kIntList: {
        const auto& v = std::get<std::vector<int>>(source);
        if (v.size() > 1)
            warn("Convert array to single value: loss of information (", name);
        return v.empty() ? 0.0f : static_cast<float>(v[0]);
    }
    case kFloatList: {
        const auto& v = std::get<std::vector<float>>(source);
        if (v.size() > 1)
            warn("Convert array to single value: loss of information (", name);
        return v.empty() ? 0.0f : v[0];
    }
    case kText: {
        const auto& text = std::get<base::UString>(source);
        float value = 0.0f;
        if (detail::lexicalFloat(text, value))
            return value;
        warnText("float", text, name);
        return 0.0f;
    }
    default: unsupported();
    }
}

// Scalars become a list of one element, a size a list of two and a vector a list of three. Lists
// keep their length and order. A bool is not accepted here.
std::vector<float> toFloatList(const WvfVariantType& source, const std::string& name)
{
    switch (source.index()) {
    case kInt: return {static_cast<float>(std::get<int>(source))};
    case kFloat: return {std::get<float>(source)};
    case kSize: {
        const auto& s = std::get<base::SizeT<int>>(source);
        return {static_cast<float>(s.first), static_cast<float>(s.second)};
    }
    case kVector3: {
        const auto& v = std::get<base::VectorT<float, 3>>(source);
        return {v[0], v[1], v[2]};
    }
    case kIntList: {
        const auto& v = std::get<std::vector<int>>(source);
        return std::vector<float>(v.begin(), v.end());
    }
    case kFloatList: return std::get<std::vector<float>>(source);
    case kTextList: {
        std::vector<float> r;
        for (const base::UString& text : std::get<std::vector<base::UString>>(source)) {
            float value = 0.0f;
            if (!detail::lexicalFloat(text, value)) {
                warnText("float", text, name);
                // An unreadable entry still takes its place as 0, so later entries keep their
                // index: "1", "x", "3" gives {1, 0, 3}.
                value = 0.0f;
            }
            r.push_back(value);
        }
        return r;
    }
    case kText: {
        const auto& text = std::get<base::UString>(source);
        float value = 0.0f;
        if (detail::lexicalFloat(text, value))
            return {value};
        warnText("float", text, name);
        // A single unreadable text gives an empty list, not a list holding 0 as in the text list
        // case above.
        return {};
    }
    default: unsupported();
    }
}

// A single number fills all three components, so 2 gives (2, 2, 2). Lists are copied by position,
// and texts are not accepted.
base::VectorT<float, 3> toVector3(const WvfVariantType& source, const std::string& name)
{
    // Generic so that int and float lists share it. Elements after the third are dropped; for a
    // shorter list the loop stops early and the remaining components keep what the default
    // constructor gave them.
    auto fromList = [&name](const auto& v) {
        if (v.size() > 3)
            warn("Convert array with more than 3 elements to Vec3f: loss of information (", name);
        else if (v.size() < 3)
            warn("Convert array with less than 3 elements to Vec3f: missing values are set to 0 (", name);
        base::VectorT<float, 3> r;
        for (std::size_t i = 0; i < 3 && i < v.size(); ++i)
            r[i] = static_cast<float>(v[i]);
        return r;
    };
    switch (source.index()) {
    case kInt: {
        const auto f = static_cast<float>(std::get<int>(source));
        return base::VectorT<float, 3>(f, f, f);
    }
    case kFloat: {
        const float f = std::get<float>(source);
        return base::VectorT<float, 3>(f, f, f);
    }
    case kVector3: return std::get<base::VectorT<float, 3>>(source);
    case kIntList: return fromList(std::get<std::vector<int>>(source));
    case kFloatList: return fromList(std::get<std::vector<float>>(source));
    default: unsupported();
    }
}

} // namespace

// The kind of the target selects the converter, and the converter then looks at the kind of the
// source. With an int target and the float 2.7 as source, toInt runs and the target becomes the
// int 2.
void WvfVariantType::convertInto(WvfVariantType& target, const WvfVariantType& source, const std::string& name)
{
    // Every branch computes the new value before it assigns, so an
    // unsupported pair leaves the target as it was.
    switch (target.index()) {
    // Each converter returns exactly the type of the target's alternative, which is what keeps the
    // variant's index unchanged by the assignment.
    case kBool: target = toBool(source, name); return;
    case kInt: target = toInt(source, name); return;
    case kFloat: target = toFloat(source, name); return;
    case kFloatList: target = toFloatList(source, name); return;
    case kVector3: target = toVector3(source, name); return;
    // toText writes every kind, so a text target has no unsupported source.
    case kText: target = source.toText(); return;
    default:
        // Tables, arrays, matrices, sizes, int lists and text lists have no converter; they take a
        // value of their own kind or throw.
        if (source.index() != target.index())
            unsupported();
        target = source;
        return;
    }
}

} // namespace wvf
