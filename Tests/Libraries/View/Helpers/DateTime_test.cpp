/*
 * Checks how text is parsed into a date and time under the system locale. The parent tests start a
 * child process with LANG set and judge it by its exit code, printing its output on failure. The
 * child tests do the real comparisons; their DISABLED_ prefix keeps them out of an ordinary run.
 */
#include <Libraries/View/Helpers/DateTime.h>

#include "../ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

namespace {

namespace Helpers = Libraries::View::Helpers;

// Each case runs in a child process whose LANG names the locale: Qt takes the
// system locale from the environment once.
TEST(DateTime, TwoDigitYearsUnderGerman)
{
    const viewtest::ChildResult child =
        viewtest::runChildTest("DateTimeChild.DISABLED_German", {"LANG=de_DE.UTF-8"});
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
}

TEST(DateTime, FourDigitYearsUnderSwedish)
{
    // A locale this machine need not have: only Qt reads it, so nothing in the
    // child may build std::locale("").
    const viewtest::ChildResult child =
        viewtest::runChildTest("DateTimeChild.DISABLED_Swedish", {"LANG=sv_SE.UTF-8"});
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
}

TEST(DateTimeChild, DISABLED_German)
{
    // Enabling disabled tests in the parent would run this under the wrong locale, so it is
    // skipped there.
    if (!viewtest::isChildProcess())
        GTEST_SKIP() << "runs in a child process";
    viewtest::ensureApplication();
    // Stops early if LANG had no effect, as the cases below would then test another format.
    ASSERT_EQ(QLocale::system().name(), "de_DE");
    struct Case {
        const char* text;
        QDateTime expected;
    };
    // Two-digit years fall into 1980 to 2079: "79" becomes 2079, while "80" becomes 1980.
    const Case cases[] = {
        {"01.02.15 10:30", QDateTime(QDate(2015, 2, 1), QTime(10, 30))},
        {"24.12.85 18:05", QDateTime(QDate(1985, 12, 24), QTime(18, 5))},
        {"31.12.79 23:59", QDateTime(QDate(2079, 12, 31), QTime(23, 59))},
        {"01.01.80 00:00", QDateTime(QDate(1980, 1, 1), QTime(0, 0))},
        {"01.01.00 12:00", QDateTime(QDate(2000, 1, 1), QTime(12, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Helpers::toDateTime(c.text), c.expected);
    }
    EXPECT_FALSE(Helpers::toDateTime("not a date").isValid());
    // Right shape but no such day: it must be refused, not rolled over into February.
    EXPECT_FALSE(Helpers::toDateTime("32.01.15 10:30").isValid());
    EXPECT_FALSE(Helpers::toDateTime("").isValid());
}

TEST(DateTimeChild, DISABLED_Swedish)
{
    if (!viewtest::isChildProcess())
        GTEST_SKIP() << "runs in a child process";
    viewtest::ensureApplication();
    ASSERT_EQ(QLocale::system().name(), "sv_SE");
    // A year written with four digits is taken literally, so 1915 is not moved into the two-digit
    // window.
    EXPECT_EQ(Helpers::toDateTime("1915-02-01 10:30"), QDateTime(QDate(1915, 2, 1), QTime(10, 30)));
    EXPECT_EQ(Helpers::toDateTime("2015-02-01 10:30"), QDateTime(QDate(2015, 2, 1), QTime(10, 30)));
    EXPECT_FALSE(Helpers::toDateTime("01.02.15 10:30").isValid());
}

} // namespace
