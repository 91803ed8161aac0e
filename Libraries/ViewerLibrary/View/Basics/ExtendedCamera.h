#pragma once
// The 3D view's camera: fixed clipping planes, the near one at 1 and the far
// one at twice the scene's extent, instead of planes fitted to the scene
// radius each frame.

#include <QGLViewer/camera.h>

namespace Libraries::ViewerLibrary::View::Basics {

class ExtendedCamera : public qglviewer::Camera {
public:
    qreal zNear() const override { return 1.0; }
    qreal zFar() const override { return 2.0 * double(sceneExtent); }

    float sceneExtent = 5000.0f;
};

} // namespace Libraries::ViewerLibrary::View::Basics
