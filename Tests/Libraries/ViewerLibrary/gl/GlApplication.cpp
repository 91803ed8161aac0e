#include "GlApplication.h"

#include <TestSupport.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cstdlib>

namespace viewergl {

QApplication* application()
{
    static QApplication* app = [] {
        // Without a session bus address libdbus would autolaunch a bus daemon
        // for the X display (which outlives the test), and its connection
        // stays allocated at exit; the tests need no bus.
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
        QSurfaceFormat format;
        format.setVersion(4, 5);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        // Without it Qt asks GLX for a forward-compatible context, which
        // Mesa makes a core one whatever the profile says.
        format.setOption(QSurfaceFormat::DeprecatedFunctions);
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8);
        QSurfaceFormat::setDefaultFormat(format);
        static int argc = 1;
        static char name[] = "ViewerLibraryGl_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

QObject* currentContext()
{
    return QOpenGLContext::currentContext();
}

void saveRender(const QImage& image, const QString& name)
{
    const QString folder = QString::fromStdString(lxtest::binaryDir()) + "/Tests/renders";
    QDir().mkpath(folder);
    image.save(folder + "/" + name, "PNG");
}

} // namespace viewergl
