/*
 * Gives the view tests what they need to run unattended: a lazily made QApplication, a way to
 * rerun one test in a child process, and small helpers for message boxes, images and buttons.
 * Waits for windows and children are bounded by the shared patience value, so a hang turns into a
 * failed result.
 */
#include "ViewTestSupport.h"

#include <TestPatience.h>
#include <TestSupport.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <cstdlib>

namespace viewtest {

void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        // The final 0 keeps a platform already chosen in the environment. Qt reads the variable
        // while constructing the application, so it has to be set first.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Static because QApplication keeps references to argc and argv for its whole lifetime.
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
    return QTest::qWaitForWindowActive(&window, lxtest::kPatienceMs);
}

ChildResult runChildTest(const QString& fullTestName, const QStringList& environment)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LC_ALL");
    env.remove("LC_TIME");
    env.insert("LX_VIEW_CHILD", "1");
    for (const QString& entry : environment) {
        // Splits at the first sign only: "A=b=c" sets A to "b=c".
        const int equals = entry.indexOf('=');
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The link leads to the running executable, so the child is this same test program. Without
    // the first flag GoogleTest would skip the DISABLED_ test.
    child.start(QFile::symLinkTarget("/proc/self/exe"),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=" + fullTestName});
    ChildResult result;
    // A child starts, under the sanitizers on a busy machine, in seconds,
    // and its own waits are bounded by the patience: twice that, and the
    // child is taken for stuck.
    if (!child.waitForFinished(2 * lxtest::kPatienceMs)) {
        child.kill();
        child.waitForFinished();
        // The exit code stays at its initial -1.
        result.output = "child did not finish";
        return result;
    }
    result.output = QString::fromLocal8Bit(child.readAll());
    // A crash gives -1. An exit code of 0 without exactly one passed test becomes -2 below; other
    // codes are kept.
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    // A filter that matches nothing passes as well: the child must have run it.
    if (!result.output.contains("[  PASSED  ] 1 test"))
        result.exitCode = result.exitCode == 0 ? -2 : result.exitCode;
    return result;
}

bool isChildProcess()
{
    return qEnvironmentVariableIsSet("LX_VIEW_CHILD");
}

// Works because a modal box runs its own event loop inside `action`, and the timer keeps firing
// there. Boxes that are not modal go unnoticed.
QStringList closingMessageBoxes(const std::function<void()>& action)
{
    QStringList texts;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start();
    action();
    return texts;
}

int colourCount(const QImage& image)
{
    // Drops alpha, so pixels differing only in transparency count as one colour.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            colours.insert(rgb.pixel(x, y));
    return colours.size();
}

QPushButton* buttonWithText(QWidget* window, const QString& text)
{
    for (auto* button : window->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

bool saveScreenshot(const QImage& image, const QString& name)
{
    const QString folder = QString::fromStdString(lxtest::binaryDir()) + "/Tests/renders";
    QDir().mkpath(folder);
    return image.save(folder + "/" + name, "PNG");
}

} // namespace viewtest
