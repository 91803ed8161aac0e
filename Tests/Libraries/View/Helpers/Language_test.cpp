/*
 * Checks that a language change is stored at once but takes effect at the next start. Two child
 * processes run one after the other on the same settings folder: the first starts without a
 * setting and stores French, the second must start in French. The order matters, as the second
 * child reads what the first wrote.
 */
#include <Libraries/View/Helpers/Language.h>

#include "../ViewTestSupport.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstdlib>

namespace {

namespace Helpers = Libraries::View::Helpers;

// The settings live in a scratch folder (XDG_CONFIG_HOME) passed to the
// children; each child is a fresh process, that is a restart.
void useTestSettings()
{
    // QSettings built without arguments takes its location from these names, so they must be set
    // before it is used.
    QCoreApplication::setOrganizationName("Orvex");
    QCoreApplication::setApplicationName("LUMERIX Vistrel tests");
}

TEST(Language, CachedUntilRestart)
{
    // Must outlive both children, since it holds their shared settings.
    const lxtest::TempDir config;
    const QString home = "XDG_CONFIG_HOME=" + QString::fromStdString(config.path());
    const QStringList env = {home, "LANG=de_DE.UTF-8"};
    viewtest::ChildResult first = viewtest::runChildTest("LanguageChild.DISABLED_FirstStart", env);
    EXPECT_EQ(first.exitCode, 0) << first.output.toStdString();
    viewtest::ChildResult second = viewtest::runChildTest("LanguageChild.DISABLED_Restart", env);
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
}

TEST(LanguageChild, DISABLED_FirstStart)
{
    if (!viewtest::isChildProcess())
        GTEST_SKIP() << "runs in a child process";
    viewtest::ensureApplication();
    useTestSettings();
    // Proves that German below comes from the system locale and not from a stored value.
    ASSERT_FALSE(QSettings().contains("Language"));
    EXPECT_EQ(Helpers::currentLanguage(), L"de_DE");
    Helpers::setCurrentLanguage(L"fr_FR");
    EXPECT_EQ(QSettings().value("Language").toString(), "fr_FR");
    EXPECT_EQ(Helpers::currentLanguage(), L"de_DE");
}

TEST(LanguageChild, DISABLED_Restart)
{
    if (!viewtest::isChildProcess())
        GTEST_SKIP() << "runs in a child process";
    viewtest::ensureApplication();
    useTestSettings();
    EXPECT_EQ(Helpers::currentLanguage(), L"fr_FR");
    Helpers::setCurrentLanguage(L"en_US");
    // The value read at startup stays in force after another change.
    EXPECT_EQ(Helpers::currentLanguage(), L"fr_FR");
}

} // namespace
