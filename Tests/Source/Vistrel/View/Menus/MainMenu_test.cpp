// The program's menu: the popup's three entries, Escape, choosing an entry,
// and what each action does (dialogs over the main window, the user guide's
// path handed to the desktop, closing every window).

#include "../Dialogs/DialogsTestSupport.h"

#include <View/Dialogs/AboutDialog.h>
#include <View/Dialogs/AcknowledgementsDialog.h>
#include <View/Dialogs/LanguageDialog.h>
#include <View/Menus/MainMenu.h>

#include <Libraries/Basics/FileSystem/Paths.h>

#include <gtest/gtest.h>

#include <TestPatience.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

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

TEST_F(MainMenuTest, PopupOffersAcknowledgementsAboutAndExitAndEscapeDoesNothing)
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
    EXPECT_EQ(entries, (QStringList{"Patents and Acknowledgements...", "About...", "|", "Exit"}));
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
