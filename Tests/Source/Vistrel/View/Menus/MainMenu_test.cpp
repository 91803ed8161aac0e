// The program's menu: the popup's four entries, Escape, choosing an entry,
// the language chosen from the popup through its dialog in either language
// of a run, and what each action does (dialogs over the main window, the
// user guide's path handed to the desktop, closing every window).

#include "../Dialogs/DialogsTestSupport.h"

#include <View/Dialogs/AboutDialog.h>
#include <View/Dialogs/AcknowledgementsDialog.h>
#include <View/Dialogs/LanguageDialog.h>
#include <View/Menus/MainMenu.h>
#include <View/Translations.h>

#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/View/Helpers/Language.h>

#include <gtest/gtest.h>

#include <TestPatience.h>
#include <TestSupport.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include <functional>
#include <vector>

using Vistrel::View::Menus::MainMenu;

namespace {

// Stands in for the desktop's handler of file URLs.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

struct CountingWindow : QMainWindow {
    int closes = 0;
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QMainWindow::closeEvent(event);
    }
};

// Runs `action` while every modal dialog that opens is recorded (its class
// and parent) and rejected.
struct DialogSeen {
    QString className;
    QWidget* parent;
};
QList<DialogSeen> rejectingDialogs(const std::function<void()>& action)
{
    QList<DialogSeen> seen;
    QTimer watcher;
    watcher.setInterval(10);
    QObject::connect(&watcher, &QTimer::timeout, [&seen] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            seen << DialogSeen{dialog->metaObject()->className(), dialog->parentWidget()};
            dialog->reject();
        }
    });
    watcher.start();
    action();
    return seen;
}

// Runs the popup; `inPopup` gets the open menu and must close it.
void withPopup(MainMenu& menu, QWidget* parent, const std::function<void(QMenu*)>& inPopup)
{
    bool reached = false;
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        reached = true;
        ASSERT_NE(popup, nullptr);
        inPopup(popup);
    });
    menu.popup(parent, parent->mapToGlobal(QPoint(10, 10)));
    EXPECT_TRUE(reached);
}

class MainMenuTest : public ::testing::Test {
protected:
    dialogstest::Application application;
    CountingWindow window;

    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, lxtest::kPatienceMs));
    }
};

TEST_F(MainMenuTest, PopupOffersLanguageAcknowledgementsAboutAndExitAndEscapeDoesNothing)
{
    MainMenu menu;
    QStringList entries;
    const QList<DialogSeen> dialogs = rejectingDialogs([&] {
        withPopup(menu, &window, [&](QMenu* popup) {
            for (QAction* action : popup->actions())
                entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
            QTest::keyClick(popup, Qt::Key_Escape);
        });
    });
    EXPECT_EQ(entries, (QStringList{"Language...", "Patents and Acknowledgements...", "About...", "|", "Exit"}));
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.closes, 0);
}

TEST_F(MainMenuTest, ChosenEntryIsHandledAfterThePopupCloses)
{
    MainMenu menu;
    const QList<DialogSeen> dialogs = rejectingDialogs([&] {
        withPopup(menu, &window, [&](QMenu* popup) {
            popup->setActiveAction(menu.aboutAction());
            QTest::keyClick(popup, Qt::Key_Return);
        });
    });
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0].className, "Vistrel::View::Dialogs::AboutDialog");
    EXPECT_EQ(dialogs[0].parent, &window);
}

// A run in each language: the popup's entries as the run shows them, the
// language entry among them, the language chosen in the dialog, the start of
// the restart question in the run's language and the language stored.
struct LanguageRun {
    const char* language;
    QStringList entries;
    const char* entry;
    const char* choice;
    const char* question;
    const char* stored;
};
const std::vector<LanguageRun>& languageRuns()
{
    static const std::vector<LanguageRun> runs{
        {"en",
         {"Language...", "Patents and Acknowledgements...", "About...", "|", "Exit"},
         "Language...",
         "Deutsch (German)",
         "The application must be restarted",
         "de"},
        {"de_DE",
         {"Sprache...", "Patente und Danksagungen...", QString::fromUtf8("Über..."), "|", "Beenden"},
         "Sprache...",
         "English",
         "Die Anwendung muss neu gestartet werden",
         "en"},
    };
    return runs;
}

// The user's way to another language: the menu's language entry chosen with
// the keyboard, the language picked in the dialog that opens and OK clicked.
// The choice lands in the settings file and the restart that it needs is
// asked for (answered No here; the restart itself is the language dialog's
// suite's). The run's language and its folder of translations matter, so
// each run is a child process in a copy of the program folder, with the
// program's German catalogue and settings of its own.
TEST_F(MainMenuTest, LanguageChosenFromThePopupIsStoredAndAsksForARestart)
{
    const QString compiled = QString::fromStdString(lxtest::binaryDir()) + "/Translations/Vistrel_de.qm";
    for (size_t run = 0; run < languageRuns().size(); ++run) {
        const LanguageRun& r = languageRuns()[run];
        SCOPED_TRACE(r.language);
        dialogstest::ProgramFolder folder;
        ASSERT_TRUE(folder.valid());
        ASSERT_TRUE(QFile::copy(compiled, folder.binDir() + "/Translations/Vistrel_de.qm")) << compiled.toStdString();
        const auto result = folder.runChild("MainMenuTest.DISABLED_LanguageChild",
                                            {QStringLiteral("LX_LANGUAGE_RUN=%1").arg(run)});
        EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        const QSettings stored(folder.root() + "/config/Orvex/LUMERIX Vistrel.conf", QSettings::IniFormat);
        EXPECT_EQ(stored.value("Language").toString().toStdString(), r.stored);
    }
}

TEST_F(MainMenuTest, DISABLED_LanguageChild)
{
    if (!dialogstest::isChildProcess())
        GTEST_SKIP();
    const LanguageRun& r = languageRuns().at(qEnvironmentVariableIntValue("LX_LANGUAGE_RUN"));
    QSettings().setValue("Language", r.language);
    // What the program's start does with the stored language.
    QTranslator application;
    QTranslator qt;
    Vistrel::View::loadTranslations(QString::fromStdWString(Libraries::View::Helpers::currentLanguage()),
                                    QCoreApplication::applicationDirPath() + "/Translations", application, qt);
    struct Uninstall {
        QTranslator* translators[2];
        ~Uninstall()
        {
            for (QTranslator* translator : translators)
                QCoreApplication::removeTranslator(translator);
        }
    } uninstall{{&application, &qt}};

    MainMenu menu;
    QStringList entries;
    bool entryFound = false;
    QString dialogClass;
    QWidget* dialogParent = nullptr;
    QStringList languages;
    bool chosen = false;
    // The dialog opens once the popup has closed; it gets the choice and OK.
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Vistrel::View::Dialogs::LanguageDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialogClass.isEmpty())
            return;
        dialogClass = dialog->metaObject()->className();
        dialogParent = dialog->parentWidget();
        QListWidget* list = dialog->languageList();
        for (int row = 0; row < list->count(); ++row)
            languages << list->item(row)->text();
        const QList<QListWidgetItem*> matches = list->findItems(r.choice, Qt::MatchExactly);
        if (matches.size() == 1) {
            list->setCurrentItem(matches.front());
            chosen = true;
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        } else {
            dialog->reject();
        }
    });
    chooser.start();
    const QStringList questions = dialogstest::answeringMessageBoxes(QMessageBox::No, [&] {
        withPopup(menu, &window, [&](QMenu* popup) {
            for (QAction* action : popup->actions())
                entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
            // Down from the top, as a user goes, to the entry.
            for (int step = 0; step < popup->actions().size() && !entryFound; ++step) {
                QTest::keyClick(popup, Qt::Key_Down);
                entryFound = popup->activeAction() && popup->activeAction()->text() == r.entry;
            }
            QTest::keyClick(popup, entryFound ? Qt::Key_Return : Qt::Key_Escape);
        });
    });
    chooser.stop();

    EXPECT_EQ(entries, r.entries) << entries.join('|').toStdString();
    ASSERT_TRUE(entryFound) << "no entry " << r.entry << " in the popup";
    EXPECT_EQ(dialogClass, "Vistrel::View::Dialogs::LanguageDialog");
    EXPECT_EQ(dialogParent, &window);
    EXPECT_EQ(languages, QStringList({"English", "Deutsch (German)"}));
    EXPECT_TRUE(chosen);
    ASSERT_EQ(questions.size(), 1) << questions.join('|').toStdString();
    EXPECT_TRUE(questions.front().startsWith(r.question)) << questions.front().toStdString();
    EXPECT_EQ(QSettings().value("Language").toString(), r.stored);
    // No restart: the run goes on in its language, its window open.
    EXPECT_EQ(Libraries::View::Helpers::currentLanguage(), QString(r.language).toStdWString());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.closes, 0);
}

TEST_F(MainMenuTest, DialogActionsOpenTheirDialogOverTheMainWindow)
{
    MainMenu menu;
    struct Case {
        QAction* action;
        const char* dialog;
    };
    for (const Case& c : {Case{menu.languageAction(), "Vistrel::View::Dialogs::LanguageDialog"},
                          Case{menu.acknowledgementsAction(), "Vistrel::View::Dialogs::AcknowledgementsDialog"},
                          Case{menu.aboutAction(), "Vistrel::View::Dialogs::AboutDialog"}}) {
        SCOPED_TRACE(c.dialog);
        const QList<DialogSeen> dialogs = rejectingDialogs([&] { menu.handleAction(c.action); });
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_EQ(dialogs[0].className, c.dialog);
        EXPECT_EQ(dialogs[0].parent, &window);
    }
    EXPECT_EQ(window.closes, 0);
}

TEST_F(MainMenuTest, DocumentationHandsTheUserGuideToTheDesktop)
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    MainMenu menu;
    menu.handleAction(menu.documentationAction());
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(recorder.urls.size(), 1);
    // No localised guide lies beside the suite: the plain name.
    const QString expected = QString::fromStdWString(Libraries::Basics::pathInExecutableDirectory(L"Documentation")) +
                             "/LUMERIX Vistrel User Guide.pdf";
    EXPECT_EQ(recorder.urls[0].toLocalFile(), expected);
}

TEST_F(MainMenuTest, ExitClosesEveryWindowAndNullDoesNothing)
{
    MainMenu menu;
    menu.handleAction(nullptr);
    QAction foreign(QStringLiteral("Exit"));
    menu.handleAction(&foreign);
    EXPECT_TRUE(window.isVisible());

    QWidget other;
    other.show();
    menu.handleAction(menu.exitAction());
    EXPECT_EQ(window.closes, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(other.isVisible());
}

} // namespace

#include "MainMenu_test.moc"
