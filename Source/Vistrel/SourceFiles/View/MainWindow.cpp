#include <View/MainWindow.h>

#include <View/Menus/MainMenu.h>
#include <View/ScreenPlacement.h>
#include <View/WindowHiding.h>

#include <Viewer/View/ViewerMainView.h>

#include <Libraries/Control/Messages/ErrorMessage.h>
#include <Libraries/View/Exceptions/DefaultErrorHandler.h>
#include <Libraries/View/Helpers/StyleSheets.h>
#include <Libraries/View/Helpers/WindowHelpers.h>
#include <Libraries/View/Styles/StyleResources.h>

#include <LUMERIX/mview/ClassRegistry.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QScreen>
#include <QSettings>
#include <QWindowStateChangeEvent>

#include <exception>
#include <memory>

// Qt's resource registration cannot be called inside a namespace.
static void initMainStyleResources()
{
    Q_INIT_RESOURCE(MainStyle);
}

namespace Vistrel::View {

namespace {
const QString kSizeKey = QStringLiteral("MainWindowSize");
const QString kStateKey = QStringLiteral("MainWindowState");
} // namespace

MainWindow::MainWindow()
{
    setWindowTitle(tr("LUMERIX Vistrel"));
    setWindowIcon(QIcon(QStringLiteral(":/Main/Images/Orvex Icon.png")));
    Libraries::View::initCommonStyleResources();
    initMainStyleResources();
    Libraries::View::Helpers::loadStyleSheets(this,
                                              QStringLiteral(":/Libraries/View/Styles/Common/CommonStylesheet.qss"),
                                              QStringLiteral(":/Main/Styles/MainStylesheet.qss"));
    LUMERIX::mview::initialize(QApplication::instance());

    m_centralView = new Vistrel::Viewer::View::ViewerMainView();
    // The scene thread reads the default scene while the window is built
    // and shown; the load at the start takes what it read.
    m_centralView->readDefaultSceneAhead();
    setCentralWidget(m_centralView);
    QApplication::processEvents();
    connect(m_centralView, &Vistrel::Viewer::View::ViewerMainView::mainMenuButtonClicked, this,
            &MainWindow::onMainMenuButtonClicked);
    restoreWindow();
}

MainWindow::~MainWindow() = default;

int MainWindow::savedScreenNumber()
{
    const ScreenLayout layout = ScreenLayout::ofDesktop();
    QWidget probe;
    if (!probe.restoreGeometry(QSettings().value(kSizeKey).toByteArray()))
        return layout.primary;
    return screenNumberFor(probe.geometry(), layout);
}

void MainWindow::restoreWindow()
{
    using Libraries::View::Helpers::resizeToScreenFraction;
    try {
        QSettings settings;
        if (!restoreGeometry(settings.value(kSizeKey).toByteArray()))
            resizeToScreenFraction(this, 0.75, 0.85);
        restoreState(settings.value(kStateKey).toByteArray(), 0);
    } catch (...) {
        resizeToScreenFraction(this, 0.75, 0.85);
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void MainWindow::fitToScreen()
{
    if (isMaximized())
        return;
    QScreen* screen = Libraries::View::Helpers::screenOf(this);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QRect fitted = fittedFrame(frame, screen->availableGeometry());
    // Back from the frame to the client area by the frame's width on each side.
    setGeometry(fitted.adjusted(client.left() - frame.left(), client.top() - frame.top(),
                                client.right() - frame.right(), client.bottom() - frame.bottom()));
}

void MainWindow::startViewer()
{
    try {
        fitToScreen();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1000);
        if (m_beforeStart)
            m_beforeStart();
        m_centralView->start();
    } catch (const std::exception& e) {
        auto message = std::make_shared<Libraries::Control::Messages::ErrorMessage>(e, false, false);
        Libraries::View::Exceptions::DefaultErrorHandler::handle(Libraries::View::Helpers::topLevelWidget(this), message);
    }
}

void MainWindow::onMainMenuButtonClicked(QRect menuButtonRect)
{
    Menus::MainMenu menu;
    menu.popup(this, menuButtonRect.bottomLeft() + QPoint(0, 3));
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMaximized) && !(windowState() & Qt::WindowMaximized))
        fitToScreen();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QSettings settings;
    settings.setValue(kSizeKey, saveGeometry());
    settings.setValue(kStateKey, saveState(0));
    // The window goes at once, the threads end after it: their stop holds
    // this thread (seconds for a thumbnail's draw, which no stop interrupts),
    // and a window still shown meanwhile would stand there unchanged, as if
    // the program hung. Gone from the X server's screen, not only asked to
    // go, and with it a dialog or a popup menu open within it (a TERM closes
    // the window from their event loops).
    hideFromScreen(*this);
    m_threadsEnded = m_centralView->shutdown();
    event->accept();
}

} // namespace Vistrel::View
