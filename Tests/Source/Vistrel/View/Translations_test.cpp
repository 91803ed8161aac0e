// The translations installed at start-up: none for English codes, the
// program's catalogue with Qt's fallback from de_DE to de, and Qt's own
// catalogue from the program's folder or else Qt's installed one (Debian's
// qttranslations5-l10n, the oracle for Qt's German texts).

#include "Dialogs/DialogsTestSupport.h"

#include <View/Translations.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTranslator>

using Vistrel::View::loadTranslations;
using Vistrel::View::TranslationLoad;

namespace {

class TranslationsTest : public ::testing::Test {
protected:
    dialogstest::Application application;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(empty.isValid());
        ASSERT_TRUE(QFileInfo::exists(builtCatalogue())) << builtCatalogue().toStdString();
    }

    static QString builtCatalogue()
    {
        return QString::fromStdString(lxtest::binaryDir()) + "/Translations/Vistrel_de.qm";
    }
    bool copyCatalogue(const QString& name) { return QFile::copy(builtCatalogue(), folder.filePath(name)); }

    // A text the German catalogue has translated since the dialogs came.
    static QString rightsText()
    {
        return QCoreApplication::translate("Vistrel::View::Dialogs::AboutDialog", "All rights reserved");
    }
    static QString qtCancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

    QTemporaryDir folder;
    QTemporaryDir empty;
};

TEST_F(TranslationsTest, EnglishCodesLookForNoFile)
{
    // Even a catalogue named for the code is left alone.
    ASSERT_TRUE(copyCatalogue("Vistrel_en_GB.qm"));
    ASSERT_TRUE(copyCatalogue("Vistrel_en.qm"));
    for (const char* code : {"en", "en_GB", "en_US"}) {
        SCOPED_TRACE(code);
        QTranslator application;
        QTranslator qt;
        const TranslationLoad load = loadTranslations(code, folder.path(), application, qt);
        EXPECT_EQ(load.lookups, 0);
        EXPECT_FALSE(load.application);
        EXPECT_FALSE(load.qt);
        EXPECT_TRUE(application.isEmpty());
        EXPECT_EQ(rightsText(), "All rights reserved");
    }
}

TEST_F(TranslationsTest, GermanRegionFallsBackToTheLanguagesCatalogue)
{
    ASSERT_TRUE(copyCatalogue("Vistrel_de.qm"));
    {
        QTranslator application;
        QTranslator qt;
        // Qt's catalogue neither in the folder nor in the (empty) Qt folder.
        const TranslationLoad load = loadTranslations("de_DE", folder.path(), application, qt, empty.path());
        EXPECT_TRUE(load.application);
        EXPECT_FALSE(load.qt);
        EXPECT_EQ(load.lookups, 3);
        EXPECT_EQ(rightsText(), "Alle Rechte vorbehalten");
        EXPECT_EQ(qtCancel(), "Cancel");
    }
    // The translators uninstall themselves when they go.
    EXPECT_EQ(rightsText(), "All rights reserved");
}

TEST_F(TranslationsTest, QtsCatalogueComesFromQtsFolderWhenTheProgramHasNone)
{
    const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (!lxtest::oracleAvailable(QFileInfo::exists(qtFolder + "/qtbase_de.qm"),
                                      "qtbase_de.qm (qttranslations5-l10n)"))
        GTEST_SKIP() << "qttranslations5-l10n is not installed";
    QTranslator application;
    QTranslator qt;
    const TranslationLoad load = loadTranslations("de_DE", empty.path(), application, qt);
    EXPECT_FALSE(load.application);
    EXPECT_TRUE(load.qt);
    EXPECT_EQ(qtCancel(), "Abbrechen");
}

TEST_F(TranslationsTest, QtsCatalogueInTheProgramFolderComesFirst)
{
    // The program's German catalogue under Qt's name: found in the folder,
    // Qt's installed one is not looked for.
    ASSERT_TRUE(copyCatalogue("qtbase_de.qm"));
    QTranslator application;
    QTranslator qt;
    const TranslationLoad load = loadTranslations("de", folder.path(), application, qt);
    EXPECT_FALSE(load.application);
    EXPECT_TRUE(load.qt);
    EXPECT_EQ(load.lookups, 2);
    EXPECT_EQ(rightsText(), "Alle Rechte vorbehalten");
}

TEST_F(TranslationsTest, UnknownLanguageWithoutFilesInstallsNothing)
{
    QTranslator application;
    QTranslator qt;
    const TranslationLoad load = loadTranslations("xx_YY", empty.path(), application, qt, empty.path());
    EXPECT_FALSE(load.application);
    EXPECT_FALSE(load.qt);
    EXPECT_EQ(load.lookups, 3);
    EXPECT_EQ(rightsText(), "All rights reserved");
}

} // namespace
