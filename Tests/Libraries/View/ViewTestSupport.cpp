#include "ViewTestSupport.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>

namespace viewtest {

void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "View_tests";
        static char* argv[] = {name, nullptr};
        static QApplication application(argc, argv);
    }
}

bool showActive(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

} // namespace viewtest
