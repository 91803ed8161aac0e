/*
 * Pins down how a WvfVariantType value is printed as text, parsed from text and converted in place
 * into the alternative another value holds. Expected texts come from an outside source where there
 * is one, C printf for floats and Python's datetime for dates; the rest are tables of literal
 * inputs and results. The table loops set a SCOPED_TRACE per row, so a failure names its row.
 * Where log messages are checked, a CaptureSink is opened just before the call under test and its
 * messages are compared as a complete list, so an extra message fails as surely as a missing one.
 */
#include <Wvf/document/WvfVariantType.h>

#include "DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using wvf::WvfVariantType;
using doctest::Severity;

// Goes through the variant's own toText(), so every comparison with a literal also exercises the
// rendering.
std::wstring textOf(const WvfVariantType& v)
{
    return v.toText().toWString();
}

// Copies char by char without decoding, which is right only for ASCII. The number and date texts
// passed to it here are ASCII; a row with an accented letter would need a wide literal instead.
std::wstring widenText(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The oracle for float texts: C printf's "%g" in the "C" locale.
std::string printfG(float value)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once because the storage behind the pointer from setlocale may be overwritten by
    // the next setlocale call, which follows on the next line. Restoring from the bare pointer
    // could then set the wrong locale.
    const std::string saved = previous ? previous : "C";
    // Under a locale with a decimal comma "%g" would print 0.5 as 0,5. The switch covers the whole
    // process, so the saved name is put back right after the one snprintf call.
    std::setlocale(LC_NUMERIC, "C");
    // "%g" prints at most six significant digits with sign, point and exponent, for example
    // -1.23457e+06, so 64 characters cannot be filled.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    std::setlocale(LC_NUMERIC, saved.c_str());
    return buffer;
}

TEST(WvfVariantType, DefaultHoldsFalse)
{
    WvfVariantType v;
    // The numbers are positions in the variant's list of alternatives. Reordering that list breaks
    // the tests here that expect 0 for bool, 2 for float and 8 for a recognised date.
    EXPECT_EQ(v.index(), 0u);
    EXPECT_FALSE(std::get<bool>(v));
    // A bool prints as a digit, not as a word, although fromText also accepts words such as YES
    // and False.
    EXPECT_EQ(textOf(v), L"0");
    EXPECT_EQ(textOf(WvfVariantType(true)), L"1");
}

TEST(WvfVariantType, FloatTextsAreThoseOfPrintfG)
{
    // Many of these sit where "%g" changes form: it takes the exponent form when the decimal
    // exponent is below -4 or reaches 6. So 1e-4 prints as 0.0001 but 1e-5 as 1e-05, and 100000
    // stays plain while 1e6 becomes 1e+06. 999999.5 has seven digits and rounding it to six
    // carries over into 1e+06. Negative zero must keep its sign, and 1e-45f is the smallest
    // subnormal, printed as 1.4013e-45.
    const float values[] = {0.5f,      1e-7f,  1234567.0f, 3.0f,   -2.75f,  1.0f / 3.0f, 100000.0f, 1e6f,
                            123456.5f, 1e-5f,  1e-4f,      0.0f,   -0.0f,   6.02214e23f, 1e38f,     1e-38f,
                            1e-45f,    65504.0f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.000123456789f, 999999.5f};
    for (float f : values) {
        SCOPED_TRACE(printfG(f));
        EXPECT_EQ(textOf(WvfVariantType(f)), widenText(printfG(f)));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Texts are compared, not floats, so NaN can be checked this way although it equals nothing,
    // itself included.
    EXPECT_EQ(textOf(WvfVariantType(nan)), widenText(printfG(nan)));
}

TEST(WvfVariantType, TextForms)
{
    boost::multi_array<float, 2> table2(boost::extents[2][2]);
    table2[0][0] = 1; table2[0][1] = 2; table2[1][0] = 3; table2[1][1] = 4;
    boost::multi_array<float, 3> table3(boost::extents[2][2][2]);
    // data() walks the elements in storage order, where the last index moves fastest. 1 to 8
    // therefore land as [0][0][0]=1, [0][0][1]=2, [0][1][0]=3 and so on, the order the expected
    // nested text shows.
    for (int i = 0; i < 8; ++i)
        table3.data()[i] = static_cast<float>(i + 1);
    // The shape holds 2*1*1*2 = 4 elements, filled with 0, 0.5, 1 and 1.5. The expected text is
    // one flat list: the shape of such an array leaves no trace in it.
    base::MultiDimArray<float> array({2, 1, 1, 2});
    for (std::size_t i = 0; i < array.size(); ++i)
        array[i] = 0.5f * static_cast<float>(i);
    base::Matrix33T<float> matrix = base::Matrix33T<float>::identity();
    // One entry off the diagonal tells rows from columns: it must appear in the first printed row,
    // "1 0.25 0". A plain identity would look the same transposed.
    matrix(0, 1) = 0.25f;

    struct Case {
        const char* name;
        WvfVariantType value;
        std::wstring text;
    };
    // Empty containers print as an empty text, not as "[]". A 2-D table sets its rows side by side
    // without a separator, while a 3-D one nests them with blanks. List elements are not quoted,
    // so the texts "a b" and "c" print as [a b c] and cannot be told apart again from the text
    // alone.
    const std::vector<Case> cases = {
        {"int", WvfVariantType(-42), L"-42"},
        {"float list", WvfVariantType(std::vector<float>{1.5f, 2.0f}), L"[1.5 2]"},
        {"empty float list", WvfVariantType(std::vector<float>{}), L""},
        {"int list", WvfVariantType(std::vector<int>{3, -1}), L"[3 -1]"},
        {"empty int list", WvfVariantType(std::vector<int>{}), L""},
        {"2-D table", WvfVariantType(table2), L"[1 2][3 4]"},
        {"empty 2-D table", WvfVariantType(boost::multi_array<float, 2>()), L""},
        {"3-D table", WvfVariantType(table3), L"[[[1 2] [3 4]] [[5 6] [7 8]]]"},
        {"empty 3-D table", WvfVariantType(boost::multi_array<float, 3>()), L""},
        {"array of rank 4", WvfVariantType(array), L"[0 0.5 1 1.5]"},
        {"empty array", WvfVariantType(base::MultiDimArray<float>()), L""},
        {"text", WvfVariantType(base::UString(L"h\u00e9llo")), L"h\u00e9llo"},
        {"text list", WvfVariantType(std::vector<base::UString>{L"a b", L"c"}), L"[a b c]"},
        {"empty text list", WvfVariantType(std::vector<base::UString>{}), L""},
        {"matrix", WvfVariantType(matrix), L"1 0.25 0\n0 1 0\n0 0 1\n"},
        {"vector", WvfVariantType(base::VectorT<float, 3>(1.5f, -2.0f, 1e-7f)), L"1.5 -2 1e-07"},
        {"size", WvfVariantType(base::SizeT<int>(640, 480)), L"(640, 480)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(c.value), c.text);
        std::wostringstream out;
        // Streaming has to give the same characters as toText(). The stream is new for each row,
        // so it holds nothing of the row before.
        out << c.value;
        EXPECT_EQ(out.str(), c.text);
    }
}

TEST(WvfVariantType, FromTextWithAKind)
{
    struct Case {
        const wchar_t* text;
        // Matched without regard to case. A kind outside Boolean, Integer and Decimal, such as
        // Enumeration or Colour, keeps the text as it is, even "12". With an empty kind fromText
        // chooses by itself, and then "3" and "1" become floats, not an int or a bool.
        const wchar_t* kind;
        // A text that does not fit its kind gives false or zero of that kind instead of an error,
        // so the caller cannot tell "abc" from "0" by the result.
        WvfVariantType expected;
    };
    // A numeric Boolean is true when its value is 1: 001 and +01 pass, 10 and -1 do not. Integer
    // refuses a fraction and 2147483648, one past the largest 32-bit int, with 0 instead of
    // wrapping. Decimal must use up the whole text, so a leading or trailing blank, an open
    // exponent such as "1e", hexadecimal and a decimal comma all give 0, and so does 1e39, which
    // is above the float range. A year-first date without a time is not taken as a date and stays
    // text.
    const std::vector<Case> cases = {
        {L"YES", L"boolean", WvfVariantType(true)},
        {L"False", L"BOOLEAN", WvfVariantType(false)},
        {L"true", L"Boolean", WvfVariantType(true)},
        {L"no", L"Boolean", WvfVariantType(false)},
        {L"maybe", L"Boolean", WvfVariantType(false)},
        {L"001", L"Boolean", WvfVariantType(true)},
        {L"+01", L"Boolean", WvfVariantType(true)},
        {L"-0", L"Boolean", WvfVariantType(false)},
        {L"-1", L"Boolean", WvfVariantType(false)},
        {L"10", L"Boolean", WvfVariantType(false)},
        {L"3", L"Integer", WvfVariantType(3)},
        {L"-17", L"integer", WvfVariantType(-17)},
        {L"2.5", L"Integer", WvfVariantType(0)},
        {L"2147483648", L"Integer", WvfVariantType(0)},
        {L"abc", L"Decimal", WvfVariantType(0.0f)},
        {L" 2", L"Decimal", WvfVariantType(0.0f)},
        {L"2 ", L"Decimal", WvfVariantType(0.0f)},
        {L"1e", L"Decimal", WvfVariantType(0.0f)},
        {L"1e+", L"Decimal", WvfVariantType(0.0f)},
        {L"-2.5e3", L"Decimal", WvfVariantType(-2500.0f)},
        {L"+.5", L"Decimal", WvfVariantType(0.5f)},
        {L"1e39", L"Decimal", WvfVariantType(0.0f)},
        // Below the float range a text still converts, to 0 or a subnormal.
        {L"1e-50", L"Decimal", WvfVariantType(0.0f)},
        {L"-1e-400", L"Decimal", WvfVariantType(-0.0f)},
        {L"1e-40", L"Decimal", WvfVariantType(static_cast<float>(1e-40))},
        {L"0x10", L"Decimal", WvfVariantType(0.0f)},
        {L"2,5", L"Decimal", WvfVariantType(0.0f)},
        {L"-Infinity", L"Decimal", WvfVariantType(-std::numeric_limits<float>::infinity())},
        {L"12", L"Enumeration", WvfVariantType(base::UString(L"12"))},
        {L"12", L"string", WvfVariantType(base::UString(L"12"))},
        {L"hello", L"Colour", WvfVariantType(base::UString(L"hello"))},
        {L"3", L"", WvfVariantType(3.0f)},
        {L"1", L"", WvfVariantType(1.0f)},
        {L"", L"", WvfVariantType(base::UString(L""))},
        {L"2018-07-05", L"", WvfVariantType(base::UString(L"2018-07-05"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(widenText(std::string(c.text, c.text + std::wcslen(c.text))));
        const WvfVariantType v = WvfVariantType::fromText(c.text, c.kind);
        // Checked on its own so that a wrong alternative, say an int where "3" should give a
        // float, shows up as such and not just as a wrong value.
        EXPECT_EQ(v.index(), c.expected.index());
        EXPECT_TRUE(v == c.expected) << std::string(textOf(v).begin(), textOf(v).end());
    }
    // "nan" is a number: a float that is not equal to itself.
    const WvfVariantType nan = WvfVariantType::fromText(L"NaN", L"");
    // Must hold before std::get<float>, which throws when another alternative is held.
    ASSERT_EQ(nan.index(), 2u);
    EXPECT_TRUE(std::isnan(std::get<float>(nan)));
}

// What Debian's Python makes of a text with datetime.strptime and isoformat.
std::string pythonIso(const std::string& text, const std::string& format)
{
    lxtest::TempDir dir;
    const std::string script = dir.file("iso.py");
    // A date that strptime refuses is an answer, not a failure: the script catches ValueError,
    // prints "invalid" and still ends with exit code 0. A nonzero code then means that Python
    // itself could not do its work.
    lxtest::writeFileBytes(script, "import sys, datetime\n"
                                   "try:\n"
                                   "    print(datetime.datetime.strptime(sys.argv[1], sys.argv[2]).isoformat())\n"
                                   "except ValueError:\n"
                                   "    print('invalid')\n");
    // Both arguments are in single quotes because they can contain blanks, which the shell would
    // split. Neither may contain a single quote itself.
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + script + " '" + text + "' '" + format + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string out = r.output;
    // print() ends its line with a newline, which has to go before the result is compared as a
    // whole.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST(WvfVariantType, DatesAreNormalisedAsPythonStrptimeDoes)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    struct Case {
        const char* text;
        const char* format;
    };
    // The layouts are year first with dashes and "T" or a blank, year first with slashes and a
    // blank, and day first without a time. 05-07-2018 is the fifth of July and becomes
    // 2018-07-05T00:00:00, midnight filled in. 29-02-2000 exists because 2000 is divisible by 400.
    const Case cases[] = {
        {"2018-07-05T10:20:30", "%Y-%m-%dT%H:%M:%S"},
        {"2018-07-05 10:20:30", "%Y-%m-%d %H:%M:%S"},
        {"2018/07/05 10:20:30", "%Y/%m/%d %H:%M:%S"},
        {"05-07-2018", "%d-%m-%Y"},
        {"2020-02-29T23:59:59", "%Y-%m-%dT%H:%M:%S"},
        {"1999/12/31 00:00:00", "%Y/%m/%d %H:%M:%S"},
        {"29-02-2000", "%d-%m-%Y"},
        {"01-01-2400", "%d-%m-%Y"},
    };
    // Stays in force for the whole loop, so recognising the date, printing it and building the log
    // message all run under this locale.
    doctest::CommaLocale comma;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string expected = pythonIso(c.text, c.format);
        ASSERT_NE(expected, "invalid");
        // Opened after Python has run, so that it holds just what fromText logs; exactly one info
        // message is expected from it below.
        base::logging::CaptureSink sink;
        const WvfVariantType v = WvfVariantType::fromText(widenText(c.text), L"");
        // A recognised date is stored under its own alternative, not as text, and its printed form
        // is the ISO one whatever layout came in.
        ASSERT_EQ(v.index(), 8u);
        EXPECT_EQ(textOf(v), widenText(expected));
        const auto infos = doctest::messages(sink, Severity::info);
        ASSERT_EQ(infos.size(), 1u);
        EXPECT_EQ(infos[0], std::string("recognized ") + c.text + " as date and converted to iso standard " + expected);
        // Starts as no date at all, so the check that it is not special afterwards proves that
        // parseDateTime really assigned it.
        boost::posix_time::ptime time(boost::posix_time::not_a_date_time);
        EXPECT_TRUE(WvfVariantType::parseDateTime(widenText(c.text), time));
        EXPECT_FALSE(time.is_special());
    }
}

TEST(WvfVariantType, ImpossibleDatesAnswerFalse)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    struct Case {
        const char* text;
        const char* format;
    };
    // Each row has one of the accepted layouts but names a day or month that does not exist: 2019
    // is no leap year, and there is no month 13. The refusal thus comes from the calendar, not
    // from the pattern.
    const Case cases[] = {
        {"31-02-2018", "%d-%m-%Y"},
        {"2018-02-30 10:00:00", "%Y-%m-%d %H:%M:%S"},
        {"2018/13/01 10:00:00", "%Y/%m/%d %H:%M:%S"},
        {"29-02-2019", "%d-%m-%Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pythonIso(c.text, c.format), "invalid");
        boost::posix_time::ptime time(boost::posix_time::not_a_date_time);
        // Starts as true, so the expectation below cannot pass unless the call returned and
        // answered false.
        bool parsed = true;
        // Boost's date types throw on an impossible day or month. parseDateTime has to turn that
        // into false and leave the time unset.
        EXPECT_NO_THROW(parsed = WvfVariantType::parseDateTime(widenText(c.text), time));
        EXPECT_FALSE(parsed);
        EXPECT_TRUE(time.is_not_a_date_time());
        // Through fromText an impossible date is not lost: it comes back as the text that went in,
        // character for character.
        const WvfVariantType v = WvfVariantType::fromText(widenText(c.text), L"");
        EXPECT_EQ(textOf(v), widenText(c.text));
    }
}

TEST(WvfVariantType, TextsIgnoreTheGlobalLocale)
{
    doctest::CommaLocale comma;
    EXPECT_EQ(textOf(WvfVariantType(1234.5f)), L"1234.5");
    // Seven digits are enough for a locale to insert thousands separators, as are the four digits
    // of the size below.
    EXPECT_EQ(textOf(WvfVariantType(1234567)), L"1234567");
    EXPECT_EQ(textOf(WvfVariantType(base::SizeT<int>(6400, 4800))), L"(6400, 4800)");
    EXPECT_TRUE(WvfVariantType::fromText(L"1.5", L"Decimal") == WvfVariantType(1.5f));
    // The comma is not a decimal sign even under this locale, so the text fails and gives 0. In
    // the next line "1.000" is one, not one thousand.
    EXPECT_TRUE(WvfVariantType::fromText(L"1,5", L"Decimal") == WvfVariantType(0.0f));
    EXPECT_TRUE(WvfVariantType::fromText(L"1.000", L"") == WvfVariantType(1.0f));
}

// ---- convertInto ---------------------------------------------------------------------

struct Conversion {
    const char* name;
    // Its alternative decides what is converted to. Its value is to be replaced, which is why
    // several rows start from a value other than the expected one.
    WvfVariantType target;
    WvfVariantType source;
    WvfVariantType expected;
    // Order and number count, so an empty list demands that the conversion stays silent.
    std::vector<std::string> warnings;   // whole texts
};

void checkConversions(const std::vector<Conversion>& cases)
{
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.name);
        base::logging::CaptureSink sink;
        // convertInto writes into its first argument, while the table is const, so each row works
        // on a copy.
        WvfVariantType target = c.target;
        // The last argument comes back in parentheses at the end of every warning.
        WvfVariantType::convertInto(target, c.source, "node.prop");
        EXPECT_EQ(target.index(), c.expected.index());
        EXPECT_TRUE(target == c.expected) << std::string(textOf(target).begin(), textOf(target).end());
        EXPECT_EQ(doctest::messages(sink, Severity::warning), c.warnings);
    }
}

// Int and float targets share this text for a list of more than one element; bool targets have
// texts of their own that name the element type.
const std::string kArrayLoss = "Convert array to single value: loss of information (node.prop)";

// A scalar takes the first element of a list and drops the rest; an empty list gives false or 0
// without a warning. Text that does not parse gives false or 0 with a warning.
TEST(WvfVariantType, ConvertIntoScalars)
{
    // A number converted to bool warns even when nothing is lost, as with 0, and NaN counts as
    // true because it differs from 0. The list {0, 1} gives false, from its first element. Float
    // to int cuts towards zero, 2.7 to 2 and -2.7 to -2, and warns even for 3.0, whereas the
    // one-element list {4.9} gives 4 silently.
    checkConversions({
        {"bool from bool", WvfVariantType(false), WvfVariantType(true), WvfVariantType(true), {}},
        {"bool from int", WvfVariantType(false), WvfVariantType(0), WvfVariantType(false),
         {"Convert int to bool value: possible loss of information (node.prop)"}},
        {"bool from float", WvfVariantType(false), WvfVariantType(0.5f), WvfVariantType(true),
         {"Convert float to bool value: loss of information (node.prop)"}},
        {"bool from NaN", WvfVariantType(false), WvfVariantType(std::numeric_limits<float>::quiet_NaN()),
         WvfVariantType(true), {"Convert float to bool value: loss of information (node.prop)"}},
        {"bool from empty int list", WvfVariantType(true), WvfVariantType(std::vector<int>{}), WvfVariantType(false),
         {}},
        {"bool from one int", WvfVariantType(false), WvfVariantType(std::vector<int>{2}), WvfVariantType(true),
         {"Convert int array to single bool value: loss of information (node.prop)"}},
        {"bool from float list", WvfVariantType(true), WvfVariantType(std::vector<float>{0.0f, 1.0f}),
         WvfVariantType(false), {"Convert float array to single bool value: loss of information (node.prop)"}},
        {"bool from text 0", WvfVariantType(true), WvfVariantType(base::UString(L"0")), WvfVariantType(false), {}},
        {"bool from text abc", WvfVariantType(true), WvfVariantType(base::UString(L"abc")), WvfVariantType(false),
         {"Conversion of string 'abc' to bool failed: possible loss of information (node.prop)"}},
        {"int from bool", WvfVariantType(7), WvfVariantType(true), WvfVariantType(1), {}},
        {"int from 2.7", WvfVariantType(0), WvfVariantType(2.7f), WvfVariantType(2),
         {"Convert float to int: possible loss of information (node.prop)"}},
        {"int from -2.7", WvfVariantType(0), WvfVariantType(-2.7f), WvfVariantType(-2),
         {"Convert float to int: possible loss of information (node.prop)"}},
        {"int from 3.0", WvfVariantType(0), WvfVariantType(3.0f), WvfVariantType(3),
         {"Convert float to int: possible loss of information (node.prop)"}},
        {"int from int list", WvfVariantType(0), WvfVariantType(std::vector<int>{4, 5}), WvfVariantType(4),
         {kArrayLoss}},
        {"int from one float", WvfVariantType(0), WvfVariantType(std::vector<float>{4.9f}), WvfVariantType(4), {}},
        {"int from empty list", WvfVariantType(9), WvfVariantType(std::vector<float>{}), WvfVariantType(0), {}},
        {"int from text", WvfVariantType(0), WvfVariantType(base::UString(L"-12")), WvfVariantType(-12), {}},
        {"int from bad text", WvfVariantType(5), WvfVariantType(base::UString(L"1.5")), WvfVariantType(0),
         {"Conversion of string to int failed: possible loss of information (node.prop)"}},
        {"float from int", WvfVariantType(0.0f), WvfVariantType(7), WvfVariantType(7.0f), {}},
        {"float from bool", WvfVariantType(0.0f), WvfVariantType(true), WvfVariantType(1.0f), {}},
        {"float from empty list", WvfVariantType(3.0f), WvfVariantType(std::vector<float>{}), WvfVariantType(0.0f),
         {}},
        {"float from list 1 2", WvfVariantType(0.0f), WvfVariantType(std::vector<float>{1.0f, 2.0f}),
         WvfVariantType(1.0f), {kArrayLoss}},
        {"float from int list", WvfVariantType(0.0f), WvfVariantType(std::vector<int>{-3}), WvfVariantType(-3.0f),
         {}},
        {"float from text", WvfVariantType(0.0f), WvfVariantType(base::UString(L"2.5e-1")), WvfVariantType(0.25f),
         {}},
        {"float from bad text", WvfVariantType(1.0f), WvfVariantType(base::UString(L"x")), WvfVariantType(0.0f),
         {"Conversion of string 'x' to float failed: possible loss of information (node.prop)"}},
    });
}

TEST(WvfVariantType, ConvertIntoListsVectorsAndTexts)
{
    using V3 = base::VectorT<float, 3>;
    // A list target loses its old contents. Inside a list of texts a bad one keeps its place as 0
    // and warns, so {1.5, x, 3, y} still gives four floats; a single bad text gives an empty list.
    // A number is spread over all three parts of a vector, while a list fills it from the front:
    // {1, 2} becomes (1, 2, 0) and {1, 2, 3, 4} becomes (1, 2, 3), each with a warning.
    checkConversions({
        {"list from int", WvfVariantType(std::vector<float>{}), WvfVariantType(2),
         WvfVariantType(std::vector<float>{2.0f}), {}},
        {"list from size", WvfVariantType(std::vector<float>{}), WvfVariantType(base::SizeT<int>(640, 480)),
         WvfVariantType(std::vector<float>{640.0f, 480.0f}), {}},
        {"list from vector", WvfVariantType(std::vector<float>{}), WvfVariantType(V3(1, 2, 3)),
         WvfVariantType(std::vector<float>{1, 2, 3}), {}},
        {"list from int list", WvfVariantType(std::vector<float>{9}), WvfVariantType(std::vector<int>{1, -2}),
         WvfVariantType(std::vector<float>{1, -2}), {}},
        {"list from texts", WvfVariantType(std::vector<float>{}),
         WvfVariantType(std::vector<base::UString>{L"1.5", L"x", L"3", L"y"}),
         WvfVariantType(std::vector<float>{1.5f, 0.0f, 3.0f, 0.0f}),
         {"Conversion of string 'x' to float failed: possible loss of information (node.prop)",
          "Conversion of string 'y' to float failed: possible loss of information (node.prop)"}},
        {"list from text", WvfVariantType(std::vector<float>{}), WvfVariantType(base::UString(L"4")),
         WvfVariantType(std::vector<float>{4.0f}), {}},
        {"list from bad text", WvfVariantType(std::vector<float>{1}), WvfVariantType(base::UString(L"four")),
         WvfVariantType(std::vector<float>{}),
         {"Conversion of string 'four' to float failed: possible loss of information (node.prop)"}},
        {"vec3 from int", WvfVariantType(V3()), WvfVariantType(2), WvfVariantType(V3(2, 2, 2)), {}},
        {"vec3 from float", WvfVariantType(V3()), WvfVariantType(0.5f), WvfVariantType(V3(0.5f, 0.5f, 0.5f)), {}},
        {"vec3 from two ints", WvfVariantType(V3()), WvfVariantType(std::vector<int>{1, 2}),
         WvfVariantType(V3(1, 2, 0)),
         {"Convert array with less than 3 elements to Vec3f: missing values are set to 0 (node.prop)"}},
        {"vec3 from four ints", WvfVariantType(V3()), WvfVariantType(std::vector<int>{1, 2, 3, 4}),
         WvfVariantType(V3(1, 2, 3)),
         {"Convert array with more than 3 elements to Vec3f: loss of information (node.prop)"}},
        {"vec3 from three floats", WvfVariantType(V3()), WvfVariantType(std::vector<float>{1, 2, 3}),
         WvfVariantType(V3(1, 2, 3)), {}},
        {"text from size", WvfVariantType(base::UString()), WvfVariantType(base::SizeT<int>(640, 480)),
         WvfVariantType(base::UString(L"(640, 480)")), {}},
        {"text from float list", WvfVariantType(base::UString(L"old")), WvfVariantType(std::vector<float>{1.5f, 2}),
         WvfVariantType(base::UString(L"[1.5 2]")), {}},
        {"size from size", WvfVariantType(base::SizeT<int>(1, 2)), WvfVariantType(base::SizeT<int>(3, 4)),
         WvfVariantType(base::SizeT<int>(3, 4)), {}},
        {"int list from int list", WvfVariantType(std::vector<int>{}), WvfVariantType(std::vector<int>{5}),
         WvfVariantType(std::vector<int>{5}), {}},
    });
}

// Casting a float to int is undefined in C++ when the value does not fit, so the range has to be
// tested before the cast. Here NaN must give 0 and anything beyond a limit that limit.
TEST(WvfVariantType, FloatsBeyondTheIntRangeSaturate)
{
    const float inf = std::numeric_limits<float>::infinity();
    // A float cannot hold 2147483647; the nearest one is 2^31, already out of range. The lower
    // limit -2^31 is exact as a float and is converted as it stands.
    const int maxInt = std::numeric_limits<int>::max();
    const int minInt = std::numeric_limits<int>::min();
    const std::string loss = "Convert float to int: possible loss of information (node.prop)";
    // The last two rows differ from the silent one-element list {4.9} in ConvertIntoScalars: a
    // list element that is NaN or out of range does warn.
    checkConversions({
        {"NaN", WvfVariantType(5), WvfVariantType(std::numeric_limits<float>::quiet_NaN()), WvfVariantType(0), {loss}},
        {"+inf", WvfVariantType(0), WvfVariantType(inf), WvfVariantType(maxInt), {loss}},
        {"-inf", WvfVariantType(0), WvfVariantType(-inf), WvfVariantType(minInt), {loss}},
        {"3e9", WvfVariantType(0), WvfVariantType(3e9f), WvfVariantType(maxInt), {loss}},
        {"-3e9", WvfVariantType(0), WvfVariantType(-3e9f), WvfVariantType(minInt), {loss}},
        {"-2^31 is exact", WvfVariantType(0), WvfVariantType(-2147483648.0f), WvfVariantType(minInt), {loss}},
        {"list element NaN", WvfVariantType(5), WvfVariantType(std::vector<float>{std::nanf("")}), WvfVariantType(0),
         {loss}},
        {"list element 1e20", WvfVariantType(5), WvfVariantType(std::vector<float>{1e20f}), WvfVariantType(maxInt),
         {loss}},
    });
}

TEST(WvfVariantType, UnsupportedPairsThrowAndLeaveTheTarget)
{
    struct Case {
        const char* name;
        WvfVariantType target;
        WvfVariantType source;
    };
    // Conversion does not work both ways: a size turns into text or a float list, but neither an
    // int nor a text turns into a size. Likewise a float list accepts an int list, but an int list
    // refuses a float list.
    const std::vector<Case> cases = {
        {"size from int", WvfVariantType(base::SizeT<int>(640, 480)), WvfVariantType(3)},
        {"size from text", WvfVariantType(base::SizeT<int>(640, 480)), WvfVariantType(base::UString(L"(1, 2)"))},
        {"bool from size", WvfVariantType(true), WvfVariantType(base::SizeT<int>(1, 2))},
        {"int from matrix", WvfVariantType(4), WvfVariantType(base::Matrix33T<float>())},
        {"float from vector", WvfVariantType(1.5f), WvfVariantType(base::VectorT<float, 3>())},
        {"list from bool", WvfVariantType(std::vector<float>{1}), WvfVariantType(true)},
        {"list from array", WvfVariantType(std::vector<float>{1}), WvfVariantType(base::MultiDimArray<float>({2}))},
        {"vec3 from text", WvfVariantType(base::VectorT<float, 3>(1, 2, 3)), WvfVariantType(base::UString(L"1"))},
        {"int list from float list", WvfVariantType(std::vector<int>{1}), WvfVariantType(std::vector<float>{1})},
        {"matrix from float", WvfVariantType(base::Matrix33T<float>::identity()), WvfVariantType(1.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WvfVariantType target = c.target;
        try {
            WvfVariantType::convertInto(target, c.source, "n.p");
            // Reached only when convertInto returns normally, which is the failure here.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // rfind with start position 0 can match only at the very beginning, so this is a
            // starts-with test. What stands between the parentheses is left open.
            EXPECT_EQ(what.rfind("EXCEPTION(", 0), 0u) << what;
            EXPECT_NE(what.find("): type not supported for conversion"), std::string::npos) << what;
        }
        // Checked after the catch: the refusal must come before the target is touched, so it still
        // holds its old value.
        EXPECT_TRUE(target == c.target);
    }
}

} // namespace
