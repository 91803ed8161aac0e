#pragma once
// The QApplication of the 3D view's suites, set up as the application runs:
// GLX under X and a 4.x compatibility-profile default format, before the
// application exists. One per process, made on first use.

class QApplication;
class QObject;
class QImage;
class QString;

namespace viewergl {

// How long a test waits for a preparation, a load or a save before it fails;
// only a failing test waits that long. Scaled for the slowest stage:
// ThreadSanitizer on two cores that other work keeps busy.
constexpr int kWaitMs = 240000;

QApplication* application();

// QOpenGLContext::currentContext() for suites that include GLEW (whose gl.h
// Qt's context header refuses to follow).
QObject* currentContext();

// Keeps a grab in the build's Tests/renders folder (a CI artefact).
void saveRender(const QImage& image, const QString& name);

} // namespace viewergl
