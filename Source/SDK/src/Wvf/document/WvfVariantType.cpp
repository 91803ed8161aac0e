/*
 * Turns variant values into text and text into variant values. The stream operator visits a value
 * with TextWriter, and toText collects that output in a string. In the other direction, fromText
 * obeys a kind name it knows; otherwise it tries a number, then a date through parseDateTime, and
 * at last keeps the text as it is. Digits reach the stream as finished characters, so the stream's
 * own number formatting has no part in them.
 */
#include <Wvf/document/WvfVariantType.h>

#include "LexicalText.h"

#include <base/Logging.h>

#include <boost/date_time/posix_time/posix_time_io.hpp>

#include <array>
#include <charconv>
#include <locale>
#include <ostream>
#include <sstream>

namespace wvf {
namespace {

// put() is unformatted output, so neither the width nor the digit grouping of the stream applies.
// The step through unsigned char keeps a negative char from turning into a huge wide character.
void writeAscii(std::wostream& out, const std::string& text)
{
    for (char c : text)
        out.put(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

void writeFloat(std::wostream& out, float value)
{
    writeAscii(out, detail::formatFloatG(value));
}

// "[" elements separated by " " "]".
template <class Iterator, class Write>
void writeList(std::wostream& out, Iterator begin, Iterator end, Write write)
{
    out.put(L'[');
    for (Iterator it = begin; it != end; ++it) {
        if (it != begin)
            out.put(L' ');
        write(*it);
    }
    out.put(L']');
}

// Needs an overload that accepts each alternative of the variant, since std::visit is instantiated
// for all of them. It holds the stream by reference and must not outlive it.
struct TextWriter {
    std::wostream& out;

    void operator()(bool v) const { out.put(v ? L'1' : L'0'); }
    void operator()(int v) const { writeAscii(out, detail::formatInt(v)); }
    void operator()(float v) const { writeFloat(out, v); }
    void operator()(const std::vector<int>& v) const
    {
        // An empty list writes nothing at all, not "[]". The other containers below do the same.
        if (!v.empty())
            writeList(out, v.begin(), v.end(), [this](int x) { (*this)(x); });
    }
    void operator()(const std::vector<float>& v) const
    {
        if (!v.empty())
            writeList(out, v.begin(), v.end(), [this](float x) { writeFloat(out, x); });
    }
    void operator()(const boost::multi_array<float, 2>& v) const
    {
        // Rows follow each other with no outer brackets and no separator: a 2 by 2 table gives "[1
        // 2][3 4]".
        for (const auto& row : v)
            if (row.size() > 0)
                writeList(out, row.begin(), row.end(), [this](float x) { writeFloat(out, x); });
    }
    void operator()(const boost::multi_array<float, 3>& v) const
    {
        if (v.num_elements() == 0)
            return;
        // Here all three levels are bracketed, unlike the two-dimensional table: 2 by 2 by 2 gives
        // "[[[1 2] [3 4]] [[5 6] [7 8]]]".
        writeList(out, v.begin(), v.end(), [this](const auto& slice) {
            writeList(out, slice.begin(), slice.end(), [this](const auto& row) {
                writeList(out, row.begin(), row.end(), [this](float x) { writeFloat(out, x); });
            });
        });
    }
    void operator()(const base::MultiDimArray<float>& v) const
    {
        if (!v.empty())
            writeList(out, v.begin(), v.end(), [this](float x) { writeFloat(out, x); });
    }
    void operator()(const base::UString& v) const { out << v; }
    void operator()(const std::vector<base::UString>& v) const
    {
        if (!v.empty())
            writeList(out, v.begin(), v.end(), [this](const base::UString& x) { out << x; });
    }
    void operator()(const base::Matrix33T<float>& v) const
    {
        // Each row ends with a line break, the last one too.
        for (int row = 0; row < 3; ++row) {
            writeFloat(out, v(row, 0));
            out.put(L' ');
            writeFloat(out, v(row, 1));
            out.put(L' ');
            writeFloat(out, v(row, 2));
            out << std::endl;
        }
    }
    void operator()(const base::VectorT<float, 3>& v) const
    {
        writeFloat(out, v[0]);
        out.put(L' ');
        writeFloat(out, v[1]);
        out.put(L' ');
        writeFloat(out, v[2]);
    }
    void operator()(const base::SizeT<int>& v) const
    {
        // A size of 640 by 480 gives "(640, 480)".
        out.put(L'(');
        (*this)(v.first);
        out << L", ";
        (*this)(v.second);
        out.put(L')');
    }
};

// Upper case of ASCII letters only: kind names are ASCII, and the process
// locale must not decide what they match.
std::u16string upperAscii(const std::u16string& text)
{
    std::u16string r = text;
    for (char16_t& c : r)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return r;
}

// Only the text is folded, so upperWord must already be in upper case or it can never match.
bool equalsIgnoringCase(const base::UString& text, const char16_t* upperWord)
{
    return upperAscii(text.utf16()) == upperWord;
}

// Pads but never cuts: 7 with width 2 gives "07", and a longer number is written whole.
void appendPadded(std::string& out, long value, int width)
{
    // 24 characters hold any 64-bit value with its sign. to_chars adds no terminating zero, which
    // is why the end pointer is used below.
    char buffer[24];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    for (int n = static_cast<int>(r.ptr - buffer); n < width; ++n)
        out.push_back('0');
    out.append(buffer, r.ptr);
}

// ISO 8601 extended text of an ordinary time: 2018-07-05T10:20:30, written
// here so that no locale can group the year's digits.
std::string isoExtended(const boost::posix_time::ptime& time)
{
    // The fields are read without a check, so the caller must have ruled out special values such
    // as not_a_date_time.
    const auto ymd = time.date().year_month_day();
    const auto tod = time.time_of_day();
    std::string s;
    appendPadded(s, static_cast<long>(ymd.year), 4);
    s.push_back('-');
    appendPadded(s, static_cast<long>(ymd.month.as_number()), 2);
    s.push_back('-');
    appendPadded(s, static_cast<long>(ymd.day), 2);
    s.push_back('T');
    appendPadded(s, static_cast<long>(tod.hours()), 2);
    s.push_back(':');
    appendPadded(s, static_cast<long>(tod.minutes()), 2);
    s.push_back(':');
    appendPadded(s, static_cast<long>(tod.seconds()), 2);
    return s;
}

struct DateFormat {
    std::wstring format;
    std::wstring guards;   // characters a text must contain for the format to be tried
};

// Tried in this order, and the first format that yields a time wins. "2018/07/05 10:20:30" lacks
// the "-" of the other three, so just the third is tried.
const std::array<DateFormat, 4>& dateFormats()
{
    static const std::array<DateFormat, 4> formats = {{
        {L"%Y-%m-%dT%H:%M:%S", L"-T:"},
        {L"%Y-%m-%d %H:%M:%S", L"-:"},
        {L"%Y/%m/%d %H:%M:%S", L"/:"},
        {L"%d-%m-%Y", L"-"},
    }};
    return formats;
}

} // namespace

std::wostream& operator<<(std::wostream& out, const WvfVariantType& value)
{
    std::visit(TextWriter{out}, value.base());
    return out;
}

base::UString WvfVariantType::toText() const
{
    std::wostringstream out;
    out << *this;
    return base::UString(out.str());
}

// The time argument is written only on success; on false it keeps its old value.
bool WvfVariantType::parseDateTime(const base::UString& text, boost::posix_time::ptime& time)
{
    const std::wstring wide = text.toWString();
    for (const DateFormat& f : dateFormats()) {
        bool guarded = true;
        for (wchar_t g : f.guards)
            guarded = guarded && wide.find(g) != std::wstring::npos;
        if (!guarded)
            continue;
        // A fresh stream for each format, because a failed attempt leaves its error state and read
        // position behind.
        std::wistringstream in(wide);
        // The facet is owned by the locale; the classic base keeps the user's
        // locale out of the digits.
        in.imbue(std::locale(std::locale::classic(), new boost::posix_time::wtime_input_facet(f.format)));
        // Starts as a special value, so that a read which fails without storing anything is caught
        // by is_special() below; the stream state is not tested.
        boost::posix_time::ptime parsed(boost::posix_time::not_a_date_time);
        try {
            in >> parsed;
        } catch (const std::exception&) {
            // An impossible date (31 February) raises inside boost when the
            // stream is set to throw; it is simply not a date of this format.
            continue;
        }
        if (!parsed.is_special()) {
            time = parsed;
            return true;
        }
    }
    return false;
}

// A known kind settles the result: unreadable text becomes false, 0.0 or 0 without a warning. An
// unknown or empty kind falls through to the detection below.
WvfVariantType WvfVariantType::fromText(const base::UString& text, const base::UString& kind)
{
    if (!kind.empty()) {
        if (equalsIgnoringCase(kind, u"BOOLEAN")) {
            if (equalsIgnoringCase(text, u"YES") || equalsIgnoringCase(text, u"TRUE"))
                return WvfVariantType(true);
            if (equalsIgnoringCase(text, u"NO") || equalsIgnoringCase(text, u"FALSE"))
                return WvfVariantType(false);
            bool flag = false;
            // The call must stand left of &&, since it fills the flag that is read on the right.
            return WvfVariantType(detail::lexicalBool(text, flag) && flag);
        }
        if (equalsIgnoringCase(kind, u"DECIMAL")) {
            float value = 0.0f;
            return WvfVariantType(detail::lexicalFloat(text, value) ? value : 0.0f);
        }
        if (equalsIgnoringCase(kind, u"INTEGER")) {
            int value = 0;
            return WvfVariantType(detail::lexicalInt(text, value) ? value : 0);
        }
        if (equalsIgnoringCase(kind, u"STRING") || equalsIgnoringCase(kind, u"ENUMERATION"))
            return WvfVariantType(text);
    }
    // Detection yields no int or bool: "12" without a kind becomes the float 12. Text that reads
    // as a number is not tried as a date.
    float number = 0.0f;
    if (detail::lexicalFloat(text, number))
        return WvfVariantType(number);
    boost::posix_time::ptime time(boost::posix_time::not_a_date_time);
    if (parseDateTime(text, time)) {
        // The value stays a text, only in uniform form: "2018/07/05 10:20:30" is stored as
        // "2018-07-05T10:20:30".
        const std::string iso = isoExtended(time);
        BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::info)
            << "recognized " << text.toWString() << " as date and converted to iso standard " << iso;
        return WvfVariantType(base::UString(std::wstring(iso.begin(), iso.end())));
    }
    return WvfVariantType(text);
}

} // namespace wvf
