#pragma once
// The QApplication of the 3D view's suites, set up as the application runs:
// GLX under X and a 4.x compatibility-profile default format, before the
// application exists. One per process, made on first use.

class QApplication;

namespace viewergl {

QApplication* application();

} // namespace viewergl
