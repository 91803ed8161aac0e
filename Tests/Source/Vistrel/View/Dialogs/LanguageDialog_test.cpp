// The language dialog: the languages it finds in the Translations folder
// beside the executable, the one it selects for the run, what OK and Cancel
// store, the restart question, the restart itself and the German texts. The
// folder and the language of a run matter, so each case runs in a copy of
// the program folder as a child process.

#include "DialogsTestSupport.h"

#include <View/Dialogs/AboutDialog.h>
#include <View/Dialogs/AcknowledgementsDialog.h>
#include <View/Dialogs/LanguageDialog.h>

#include <Libraries/View/Helpers/Language.h>
#include <Libraries/View/Helpers/WindowHelpers.h>

#include <TestPatience.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QTranslator>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

using Vistrel::View::Dialogs::LanguageDialog;

namespace {

class LanguageDialogTest : public ::testing::Test {
protected:
    dialogstest::Application application;
};

QString translationsFolder()
{
    return QCoreApplication::applicationDirPath() + "/Translations";
}

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

QStringList itemTexts(const LanguageDialog& dialog)
{
    QStringList texts;
    for (int row = 0; row < dialog.languageList()->count(); ++row)
        texts << dialog.languageList()->item(row)->text();
    return texts;
}

QString selectedCode(const LanguageDialog& dialog)
{
    const QList<QListWidgetItem*> selection = dialog.languageList()->selectedItems();
    return selection.size() == 1 ? selection.front()->data(Qt::UserRole).toString() : QString();
}

void selectRow(LanguageDialog& dialog, int row)
{
    dialog.languageList()->setCurrentRow(row);
}

// Runs the dialog modally; once it shows, selects the row and clicks OK.
// Message boxes that follow get `answer`; returns their texts.
QStringList chooseAndAnswer(LanguageDialog& dialog, int row, QMessageBox::StandardButton answer,
                            int* result = nullptr)
{
    return dialogstest::answeringMessageBoxes(answer, [&] {
        QTimer::singleShot(0, &dialog, [&dialog, row] {
            selectRow(dialog, row);
            dialog.okButton()->click();
        });
        const int code = dialog.exec();
        if (result)
            *result = code;
    });
}

// The main window's stand-in: closing it saves its geometry, as the
// program's main window does.
class MainWindow : public QMainWindow {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        QSettings().setValue("MainWindowSize", saveGeometry());
        QMainWindow::closeEvent(event);
    }
};

dialogstest::ProgramFolder::Result runIn(const dialogstest::ProgramFolder& folder, const char* child,
                                         const QStringList& environment = {})
{
    return folder.runChild(QString("LanguageDialogTest.DISABLED_") + child, environment);
}

TEST_F(LanguageDialogTest, ListsInstalledTranslationsAndStoresTheChoice)
{
    dialogstest::ProgramFolder folder;
    ASSERT_TRUE(folder.valid());
    const auto result = runIn(folder, "ListAndChoiceChild", {"LX_LANGUAGE=de_CH"});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST_F(LanguageDialogTest, DISABLED_ListAndChoiceChild)
{
    if (!dialogstest::isChildProcess())
        GTEST_SKIP();
    QSettings().setValue("Language", qgetenv("LX_LANGUAGE"));
    const QString folder = translationsFolder();
    for (const char* name : {"Vistrel_de.qm", "Vistrel_fr.qm", "Vistrel_en.qm", "Vistrel_en_GB.qm", "qtbase_de.qm",
                             "Vistrel.qm", "Readme.txt"})
        ASSERT_TRUE(touch(folder + "/" + name)) << name;
    // Links and folders are no translations.
    ASSERT_TRUE(QFile::link(folder + "/Vistrel_de.qm", folder + "/Vistrel_it.qm"));
    ASSERT_TRUE(QDir().mkpath(folder + "/Vistrel_es.qm"));

    {
        LanguageDialog dialog;
        EXPECT_EQ(dialog.windowTitle(), "Select Language");
        EXPECT_EQ(itemTexts(dialog),
                  QStringList({"English", "Deutsch (German)", QString::fromUtf8("français (French)")}));
        EXPECT_EQ(dialog.languageList()->item(0)->data(Qt::UserRole).toString(), "en");
        EXPECT_EQ(dialog.languageList()->item(2)->data(Qt::UserRole).toString(), "fr");
        // de_CH: no item has Switzerland, so German by language.
        EXPECT_EQ(selectedCode(dialog), "de");
        EXPECT_TRUE(dialog.okButton()->isEnabled());
        EXPECT_TRUE(dialog.okButton()->isDefault());

        // Without a selection OK is disabled and does nothing.
        dialog.languageList()->clearSelection();
        EXPECT_FALSE(dialog.okButton()->isEnabled());
        dialog.onOkButtonClicked();
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(QSettings().value("Language").toString(), "de_CH");
    }
    {
        // The language in effect and OK: stored, no question.
        LanguageDialog dialog;
        int result = -1;
        EXPECT_TRUE(chooseAndAnswer(dialog, 1, QMessageBox::No, &result).isEmpty());
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(QSettings().value("Language").toString(), "de");
    }
    {
        // Another language and No: stored; this run keeps its language.
        LanguageDialog dialog;
        int result = -1;
        const QStringList questions = chooseAndAnswer(dialog, 2, QMessageBox::No, &result);
        EXPECT_EQ(result, QDialog::Accepted);
        ASSERT_EQ(questions.size(), 1);
        EXPECT_EQ(questions.front(), "The application must be restarted for the changes to take effect. Do you want to "
                                     "restart the application now?");
        EXPECT_EQ(QSettings().value("Language").toString(), "fr");
        EXPECT_EQ(Libraries::View::Helpers::currentLanguage(), L"de_CH");
    }
    {
        // Reopened in the same run: the run's language again. Cancel stores
        // nothing.
        LanguageDialog dialog;
        EXPECT_EQ(selectedCode(dialog), "de");
        QTimer::singleShot(0, &dialog, [&dialog] {
            selectRow(dialog, 0);
            dialog.findChildren<QPushButton*>().back()->click();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(QSettings().value("Language").toString(), "fr");
    }
}

TEST_F(LanguageDialogTest, WithoutTranslationsOnlyEnglish)
{
    dialogstest::ProgramFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(QDir(folder.binDir() + "/Translations").removeRecursively());
    const auto result = runIn(folder, "NoTranslationsChild", {"LANG=en_US.UTF-8"});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST_F(LanguageDialogTest, DISABLED_NoTranslationsChild)
{
    if (!dialogstest::isChildProcess())
        GTEST_SKIP();
    ASSERT_FALSE(QSettings().contains("Language"));
    const LanguageDialog dialog;
    EXPECT_EQ(itemTexts(dialog), QStringList{"English"});
    EXPECT_EQ(selectedCode(dialog), "en");
    EXPECT_TRUE(dialog.okButton()->isEnabled());
}

TEST_F(LanguageDialogTest, GermanTexts)
{
    dialogstest::ProgramFolder folder;
    ASSERT_TRUE(folder.valid());
    const QString compiled = QString::fromStdString(lxtest::binaryDir()) + "/Translations/Vistrel_de.qm";
    ASSERT_TRUE(QFile::copy(compiled, folder.binDir() + "/Translations/Vistrel_de.qm")) << compiled.toStdString();
    const auto result = runIn(folder, "GermanChild", {"LX_LANGUAGE=de_DE"});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST_F(LanguageDialogTest, DISABLED_GermanChild)
{
    if (!dialogstest::isChildProcess())
        GTEST_SKIP();
    QSettings().setValue("Language", qgetenv("LX_LANGUAGE"));
    // What the program entry does for a language other than English.
    QTranslator translator;
    ASSERT_TRUE(translator.load(QLocale(QString::fromStdWString(Libraries::View::Helpers::currentLanguage())),
                                "Vistrel", "_", translationsFolder()));
    QCoreApplication::installTranslator(&translator);

    LanguageDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Sprache auswählen"));
    EXPECT_EQ(dialog.okButton()->text(), "OK");
    EXPECT_EQ(dialog.findChildren<QPushButton*>().back()->text(), "Abbrechen");
    EXPECT_NE(dialog.findChild<QLabel*>(), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel*>()->text(), QString::fromUtf8("Verfügbare Sprachen:"));
    EXPECT_EQ(itemTexts(dialog), QStringList({"English", "Deutsch (German)"}));
    EXPECT_EQ(selectedCode(dialog), "de");
    const QStringList questions = chooseAndAnswer(dialog, 0, QMessageBox::No);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.front().startsWith("Die Anwendung muss neu gestartet werden"))
        << questions.front().toStdString();

    const Vistrel::View::Dialogs::AboutDialog about;
    EXPECT_EQ(about.windowTitle(), QString::fromUtf8("Über"));
    QStringList texts;
    for (const QLabel* label : about.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Alle Rechte vorbehalten"));
    EXPECT_FALSE(texts.filter("sind Marken von Orvex").isEmpty());
    const Vistrel::View::Dialogs::AcknowledgementsDialog acknowledgements;
    EXPECT_EQ(acknowledgements.windowTitle(), "Patente und Danksagungen");
    QCoreApplication::removeTranslator(&translator);
}

// The restart: a run whose working folder changed since it was started by a
// relative name closes its main window (saving its geometry) and starts the
// same program file with the same arguments.
TEST_F(LanguageDialogTest, YesRestartsTheProgramWithItsArguments)
{
    dialogstest::ProgramFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(touch(folder.binDir() + "/Translations/Vistrel_de.qm"));
    const QString state = folder.root() + "/state";
    ASSERT_TRUE(QDir().mkpath(state));
    const QStringList extra{"--an argument with blanks", "-x"};
    const auto result =
        folder.runChild("LanguageDialogTest.DISABLED_RestartChild", {"LX_RESTART_STATE=" + state}, extra);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();

    // The new process announces itself; it is ended below by its id.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(state + "/second"), lxtest::kPatienceMs);
    QFile first(state + "/first");
    QFile second(state + "/second");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    const qint64 firstPid = first.readAll().toLongLong();
    const qint64 pid = second.readAll().toLongLong();
    ASSERT_GT(pid, 0);
    EXPECT_NE(pid, firstPid);

    QFile cmdline(QString("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    QList<QByteArray> words = cmdline.readAll().split('\0');
    if (!words.isEmpty() && words.back().isEmpty())
        words.removeLast();
    QStringList arguments;
    for (const QByteArray& word : words)
        arguments << QString::fromLocal8Bit(word);
    const QStringList expected =
        QStringList{folder.program()} +
        dialogstest::ProgramFolder::childArguments("LanguageDialogTest.DISABLED_RestartChild", extra);
    EXPECT_EQ(arguments, expected) << arguments.join('|').toStdString() << "\n" << expected.join('|').toStdString();
    EXPECT_EQ(QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid)), folder.program());
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);

    QSettings settings(folder.root() + "/config/Orvex/LUMERIX Vistrel.conf", QSettings::IniFormat);
    EXPECT_EQ(settings.value("Language").toString(), "de");
    EXPECT_FALSE(settings.value("MainWindowSize").toByteArray().isEmpty());
}

TEST_F(LanguageDialogTest, DISABLED_RestartChild)
{
    if (!dialogstest::isChildProcess())
        GTEST_SKIP();
    const QString state = qEnvironmentVariable("LX_RESTART_STATE");
    ASSERT_FALSE(state.isEmpty());
    QSaveFile announcement(state + (QFile::exists(state + "/first") ? "/second" : "/first"));
    const bool restarted = announcement.fileName().endsWith("second");
    ASSERT_TRUE(announcement.open(QIODevice::WriteOnly));
    announcement.write(QByteArray::number(qint64(::getpid())));
    ASSERT_TRUE(announcement.commit());
    if (restarted) {
        // Wait to be ended by the test, which reads this process's command
        // line first; leave on our own only if it never comes (the test
        // failed before).
        QEventLoop loop;
        QTimer::singleShot(lxtest::kPatienceMs, &loop, &QEventLoop::quit);
        loop.exec();
        return;
    }

    QSettings().setValue("Language", "en");
    ASSERT_TRUE(QDir::setCurrent("/"));
    MainWindow window;
    window.resize(320, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    LanguageDialog dialog(&window);
    ASSERT_EQ(itemTexts(dialog).size(), 2);
    // In the program's event loop, which ends with the restart.
    QStringList boxes;
    QTimer::singleShot(0, &dialog, [&] { boxes = chooseAndAnswer(dialog, 1, QMessageBox::Yes); });
    EXPECT_EQ(QApplication::exec(), 0);
    ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
    EXPECT_EQ(boxes.front().left(16), "The application ");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(QSettings().value("Language").toString(), "de");
    EXPECT_FALSE(QSettings().value("MainWindowSize").toByteArray().isEmpty());
}

// A program file that cannot be started again: the user is told so instead
// of the program ending silently.
TEST_F(LanguageDialogTest, FailedRestartIsReported)
{
    dialogstest::ProgramFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(touch(folder.binDir() + "/Translations/Vistrel_de.qm"));
    const auto result = runIn(folder, "FailedRestartChild");
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}

TEST_F(LanguageDialogTest, DISABLED_FailedRestartChild)
{
    if (!dialogstest::isChildProcess())
        GTEST_SKIP();
    QSettings().setValue("Language", "en");
    // The running file stays runnable; a new start of it is refused.
    const QString program = QCoreApplication::applicationFilePath();
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
    MainWindow window;
    window.show();
    LanguageDialog dialog(&window);
    // In the program's event loop: the message stays until it is answered,
    // then the program ends.
    QStringList boxes;
    QTimer::singleShot(0, &dialog, [&] { boxes = chooseAndAnswer(dialog, 1, QMessageBox::Yes); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(boxes, QStringList({"The application must be restarted for the changes to take effect. Do you want to "
                                  "restart the application now?",
                                  "The application could not be restarted. Please start it again."}));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(QSettings().value("Language").toString(), "de");
}

} // namespace

namespace {

TEST_F(LanguageDialogTest, NoRestartWithoutMainWindow)
{
    ASSERT_EQ(Libraries::View::Helpers::mainWindow(), nullptr);
    const QStringList boxes = dialogstest::answeringMessageBoxes(
        QMessageBox::Ok, [] { EXPECT_FALSE(Vistrel::View::Dialogs::restartApplication()); });
    EXPECT_TRUE(boxes.isEmpty());
}

} // namespace
