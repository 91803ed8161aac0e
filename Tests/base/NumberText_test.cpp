/*
 * Checks the conversion between numbers and text in both directions: formatting gives the shortest
 * text that reads back to the same bits, and parsing takes a whole text or refuses it and leaves
 * the output alone. Fixed tables pin the exact forms and the edges of the ranges, random bit
 * patterns cover the round trip, and a last test repeats some conversions under a global locale
 * with a decimal comma.
 */
#include <base/NumberText.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <random>
#include <sstream>

namespace {

// Compares the bytes because == would call -0.0 and 0.0 equal and so miss a lost sign.
template <class T>
bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(NumberText, FormatsTheShortestRoundTripText)
{
    // Expected texts are the shortest decimal forms that identify each binary
    // value, as published for Ryu and Grisu (0.1f is "0.1", not "0.100000001").
    struct Case {
        // Held as double for both types; asFloat narrows it first. One third thus gives 0.33333334
        // as a float and 0.3333333333333333 as a double.
        double value;
        bool asFloat;
        const char* text;
    };
    const Case cases[] = {
        {0.1, true, "0.1"},
        {0.1, false, "0.1"},
        {1.0 / 3.0, true, "0.33333334"},
        {1.0 / 3.0, false, "0.3333333333333333"},
        {100.0, true, "100"},
        {-0.5, false, "-0.5"},
        {1e20, false, "1e+20"},
        {1e-7, true, "1e-07"},
        {-0.0, true, "-0"},
        {std::numeric_limits<double>::infinity(), false, "inf"},
        {-std::numeric_limits<double>::infinity(), true, "-inf"},
        {3.4028234663852886e38, true, "3.4028235e+38"},
        {5e-324, false, "5e-324"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.asFloat ? base::formatFloat(static_cast<float>(c.value)) : base::formatFloat(c.value), c.text);
    }
    EXPECT_EQ(base::formatFloat(std::numeric_limits<float>::quiet_NaN()), "nan");
    std::string joined = "v=";
    // Appending keeps what the string already holds, so the two calls and the comma build one
    // text.
    base::appendFloat(joined, 0.25f);
    joined += ',';
    base::appendFloat(joined, 2.5);
    EXPECT_EQ(joined, "v=0.25,2.5");
}

TEST(NumberText, EveryFiniteValueReadsBackBitForBit)
{
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 generator(20261214);
    std::uniform_int_distribution<std::uint32_t> bits32;
    std::uniform_int_distribution<std::uint64_t> bits64;
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        float f;
        // Random bits rather than random numbers spread the values over all exponents, from
        // denormals to the largest. They also produce NaN and infinity, which the isfinite checks
        // leave out.
        const std::uint32_t b = bits32(generator);
        std::memcpy(&f, &b, sizeof f);
        double d;
        const std::uint64_t b64 = bits64(generator);
        std::memcpy(&d, &b64, sizeof d);
        if (std::isfinite(f)) {
            float back = 0.0f;
            ASSERT_TRUE(base::parseFloat(base::formatFloat(f), back)) << base::formatFloat(f);
            ASSERT_TRUE(sameBits(back, f)) << base::formatFloat(f);
            ++checked;
        }
        if (std::isfinite(d)) {
            double back = 0.0;
            ASSERT_TRUE(base::parseFloat(base::formatFloat(d), back)) << base::formatFloat(d);
            ASSERT_TRUE(sameBits(back, d)) << base::formatFloat(d);
        }
    }
    // Guards against a loop that skips nearly everything. One float pattern in 256 has the
    // exponent of infinity or NaN, about 78 of 20000, so some 19922 are expected; only floats are
    // counted.
    EXPECT_GT(checked, 19000);
    for (float f : {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                    std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                    std::numeric_limits<float>::epsilon(), -0.0f}) {
        // Starts at a value that is not in the list, so a parse that reports success without
        // writing fails the comparison.
        float back = 1.0f;
        ASSERT_TRUE(base::parseFloat(base::formatFloat(f), back));
        EXPECT_TRUE(sameBits(back, f)) << base::formatFloat(f);
    }
}

TEST(NumberText, ParsesTheWholeTextOrNothing)
{
    struct Case {
        const char* text;
        bool ok;
        double value; // checked when ok
    };
    // One leading sign is accepted, '+' included, and digits may be missing on one side of the
    // point. Spaces, a second sign, hexadecimal digits and an exponent without digits refuse the
    // whole text, as does 1e400, which is beyond the double range.
    const Case cases[] = {
        {"1.5", true, 1.5},
        {"+2", true, 2},
        {"-0.25", true, -0.25},
        {"1e3", true, 1000},
        {"2.5E-1", true, 0.25},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"-Infinity", true, -HUGE_VAL},
        {"inf", true, HUGE_VAL},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"++1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1,5", false, 0},
        {"0x10", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"abc", false, 0},
        {"1e400", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // No accepted case has the value 7, so finding it afterwards shows that nothing was
        // written.
        double d = 7.0;
        EXPECT_EQ(base::parseFloat(c.text, d), c.ok);
        EXPECT_EQ(d, c.ok ? c.value : 7.0) << "a refused text leaves the output alone";
        float f = 7.0f;
        EXPECT_EQ(base::parseFloat(c.text, f), c.ok);
        // The finite values in the table are exact in float too, so the cast does not change them.
        EXPECT_EQ(f, c.ok ? static_cast<float>(c.value) : 7.0f);
    }
    double nan = 0.0;
    EXPECT_TRUE(base::parseFloat("nan", nan));
    EXPECT_TRUE(std::isnan(nan));
    float tooLarge = 7.0f;
    // 1e39 would fit a double, but the largest float is about 3.4e38; the limit is that of the
    // output's type.
    EXPECT_FALSE(base::parseFloat("1e39", tooLarge)) << "beyond the float range";
    EXPECT_EQ(tooLarge, 7.0f);
    float nearest = 0.0f;
    ASSERT_TRUE(base::parseFloat("0.1", nearest));
    EXPECT_EQ(nearest, 0.1f) << "rounded once, to the nearest float";
}

TEST(NumberText, ParsesDecimalIntegers)
{
    struct Case {
        const char* text;
        bool ok;
        long long value;
    };
    // 2147483647 is the largest 32-bit int. One more must be refused, not wrapped to a negative
    // number, and text with a point or an exponent is no integer even when its value is whole.
    const Case cases[] = {
        {"0", true, 0},           {"+17", true, 17},         {"-2147483648", true, -2147483648LL},
        {"2147483647", true, 2147483647LL}, {"2147483648", false, 0}, {"1.0", false, 0},
        {"1e3", false, 0},        {" 1", false, 0},          {"+-1", false, 0},
        {"", false, 0},           {"0x1F", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int i = 99;
        EXPECT_EQ(base::parseInt(c.text, i), c.ok);
        EXPECT_EQ(i, c.ok ? c.value : 99);
    }
    long long big = 0;
    EXPECT_TRUE(base::parseInt("9223372036854775807", big));
    EXPECT_EQ(big, std::numeric_limits<long long>::max());
    unsigned u = 5;
    // Wrapping would turn -1 into 4294967295, the very value accepted from the next text.
    EXPECT_FALSE(base::parseInt("-1", u)) << "no sign for unsigned values but '+'";
    EXPECT_TRUE(base::parseInt("+4294967295", u));
    EXPECT_EQ(u, 4294967295u);
    unsigned long long ull = 0;
    EXPECT_TRUE(base::parseInt("18446744073709551615", ull));
    EXPECT_EQ(ull, std::numeric_limits<unsigned long long>::max());
}

// A locale whose decimal point is a comma, as in German; made from a facet so
// that the test needs no installed locale data.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // One character of value 3, not the digit: groups of three digits, repeated to the left.
    std::string do_grouping() const override { return "\3"; }
};

// Swaps the global locale for a scope. The destructor puts the old one back even when a failed
// ASSERT leaves the test early, so later tests don't inherit the comma.
class GlobalLocale {
public:
    // std::locale::global installs the new locale and returns the previous one, so one call does
    // both.
    explicit GlobalLocale(const std::locale& locale) : m_previous(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(m_previous); }

private:
    std::locale m_previous;
};

TEST(NumberText, ACommaDecimalLocaleChangesNothing)
{
    // The locale object takes ownership of the facet and deletes it. The stream below must be
    // created after this line, since a stream takes the global locale at its construction.
    const GlobalLocale comma(std::locale(std::locale::classic(), new CommaDecimal));
    // The locale is in effect: a default stream now writes a comma.
    std::ostringstream stream;
    stream << 1234.5;
    // Stops the test if the comma is not in effect, as the checks that follow would then prove
    // nothing.
    ASSERT_EQ(stream.str(), "1.234,5");

    EXPECT_EQ(base::formatFloat(1234.5), "1234.5");
    EXPECT_EQ(base::formatFloat(0.1f), "0.1");
    double d = 0.0;
    EXPECT_TRUE(base::parseFloat("1234.5", d));
    EXPECT_EQ(d, 1234.5);
    EXPECT_FALSE(base::parseFloat("1234,5", d));
    int i = 0;
    // Under this locale "1.234" is how a stream writes 1234, yet parseInt must still refuse the
    // point.
    EXPECT_FALSE(base::parseInt("1.234", i)) << "no grouping";
}

} // namespace
