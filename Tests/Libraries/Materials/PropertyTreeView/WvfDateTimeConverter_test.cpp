// Dates in the user's locale. Qt reads the locale from the environment once
// per process, so each locale is checked in a child run of this program with
// LC_ALL set; the expected texts are the locales' short formats as CLDR
// publishes them (en_US "M/d/yy h:mm AP", de_DE "dd.MM.yy HH:mm").

#include <Libraries/Materials/PropertyTreeView/WvfPropertyConverters.h>

#include "PropertyTreeTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace Libraries::Materials::PropertyTree;
using namespace Libraries::Materials::PropertyTreeView;
using wvf::WvfVariantType;

struct LocaleCase {
    const char* locale;
    const char* july5;          // 5 July 2018, 10:20
    const char* example;        // 31 December 2000, 23:59
    const char* year79;         // 2 January of the two-digit year 79, 10:00
    const char* year80;         // the same in 80
};

const LocaleCase kLocales[] = {
    {"en_US.UTF-8", "7/5/18 10:20 AM", "12/31/00 11:59 PM", "1/2/79 10:00 AM", "1/2/80 10:00 AM"},
    {"de_DE.UTF-8", "05.07.18 10:20", "31.12.00 23:59", "02.01.79 10:00", "02.01.80 10:00"},
};

void PrintTo(const LocaleCase& c, std::ostream* out)
{
    *out << c.locale;
}

const char* const kChildVariable = "LX_TEST_DATE_LOCALE";

bool localeInstalled(const char* name)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const bool installed = std::setlocale(LC_ALL, name) != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    return installed;
}

std::string selfPath()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

class DateTimeInLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(DateTimeInLocale, ShortFormsAndTwoDigitYears)
{
    const LocaleCase& c = GetParam();
    if (!localeInstalled(c.locale))
        GTEST_SKIP() << "the locale " << c.locale << " is not installed (scripts/setup.sh generates it)";
    const std::string command = std::string("LC_ALL=") + c.locale + " LANG=" + c.locale + " " + kChildVariable + "=" +
                                c.locale + " '" + selfPath() + "' --gtest_also_run_disabled_tests --gtest_filter='DateTimeConverterChild.*' 2>&1";
    const lxtest::CommandResult result = lxtest::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("SKIPPED"), std::string::npos) << result.output;
}

INSTANTIATE_TEST_SUITE_P(Locales, DateTimeInLocale, ::testing::ValuesIn(kLocales),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) {
                             return std::string(info.param.locale).substr(0, 5);
                         });

// Runs only as the child of the test above, in the locale it names (disabled
// in an ordinary run).
TEST(DateTimeConverterChild, DISABLED_InTheLocaleOfTheEnvironment)
{
    const char* wanted = std::getenv(kChildVariable);
    ASSERT_NE(wanted, nullptr) << "runs as the child of DateTimeInLocale";
    const LocaleCase* c = nullptr;
    for (const LocaleCase& candidate : kLocales) {
        if (std::string(candidate.locale) == wanted)
            c = &candidate;
    }
    ASSERT_NE(c, nullptr);
    treetest::ensureApplication();

    WvfPropertyTree tree;
    tree.setMetaDataDefinitions(treetest::definitions(R"(
      <Group ID="G" DisplayName="General" WvfNode="General">
        <Property ID="When" DisplayName="When" DataType="DateTime" WvfProperty="When"/>
        <Property ID="Due" DisplayName="Due" DataType="DateTime" WvfProperty="Due" Required="true"/>
      </Group>)"));
    auto document = treetest::newDocument();
    wvf::WvfDocEntry* general = treetest::node(*document, L"General");
    general->setProperty("When", WvfVariantType(base::UString(L"2018-07-05T10:20:30")), 0, false);
    general->setProperty("Due", WvfVariantType(base::UString(L"yesterday")), 0, false);
    tree.setDocument(document);
    WvfPropertyItem* when = treetest::item(tree, L"When");
    WvfPropertyItem* due = treetest::item(tree, L"Due");
    WvfPropertyConverter* converter = WvfPropertyConverter::converterFor(when);

    // Stored ISO text shows in the locale's short form; other text shows empty.
    converter->loadValue(when);
    converter->loadValue(due);
    EXPECT_EQ(WvfPropertyConverter::toQString(converter->valueText(when)).toStdString(), c->july5);
    EXPECT_TRUE(converter->valueText(due).empty());
    ASSERT_TRUE(due->currentValue());

    // Two-digit years cover 1980 to 2079.
    EXPECT_EQ(WvfDateTimeConverter::storedFromDisplay(QString::fromUtf8(c->year79)).toStdString(), "2079-01-02T10:00:00");
    EXPECT_EQ(WvfDateTimeConverter::storedFromDisplay(QString::fromUtf8(c->year80)).toStdString(), "1980-01-02T10:00:00");

    // A value from ISO text keeps only what the display text holds: no seconds.
    ASSERT_TRUE(converter->setValueFromText(L"2018-07-05T10:20:30", when, false));
    EXPECT_EQ(WvfPropertyConverter::toQString(converter->valueText(when)).toStdString(), c->july5);
    converter->storeValue(when);
    EXPECT_EQ(std::get<base::UString>(general->property("When").base()), base::UString(L"2018-07-05T10:20:00"));
    // The unreadable value is written back as empty text.
    converter->storeValue(due);
    EXPECT_EQ(std::get<base::UString>(general->property("Due").base()), base::UString(L""));

    QString message;
    when->setCurrentValue(WvfVariantType(base::UString(L"not a date")));
    EXPECT_FALSE(converter->validate(when, message, false));
    EXPECT_EQ(message.toStdString(), std::string("Please enter a correct date/time value like \"") + c->example + "\"");
    due->setCurrentValue(WvfVariantType(base::UString(L"")));
    EXPECT_FALSE(converter->validate(due, message, false));
    EXPECT_EQ(message.toStdString(), "Please enter a value");
    when->setCurrentValue(WvfVariantType(base::UString(QString::fromUtf8(c->july5).toStdU16String())));
    EXPECT_TRUE(converter->validate(when, message, false));
}

} // namespace
