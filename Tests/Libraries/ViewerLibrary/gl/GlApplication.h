#pragma once
// The QApplication of the 3D view's suites, set up as the application runs:
// GLX under X and a 4.x compatibility-profile default format, before the
// application exists. One per process, made on first use.

class QApplication;
class QObject;
class QImage;
class QString;

namespace viewergl {

QApplication* application();

// QOpenGLContext::currentContext() for suites that include GLEW (whose gl.h
// Qt's context header refuses to follow).
QObject* currentContext();

// Keeps a grab in the build's Tests/renders folder (a CI artefact).
void saveRender(const QImage& image, const QString& name);

} // namespace viewergl
