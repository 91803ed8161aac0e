#pragma once
// The scene view's dealings with its QOpenGLContext object, kept apart from
// the view's GL code: Qt's OpenGL context header cannot follow GLEW's.

#include <functional>

class QObject;
class QOpenGLWidget;
class QThread;

namespace Libraries::ViewerLibrary::View::Rendering::detail {

// The widget's context now belongs to `thread`.
void moveContextTo(QOpenGLWidget* widget, QThread* thread);

// Whether the widget has a context that belongs to `thread`.
bool contextBelongsTo(QOpenGLWidget* widget, QThread* thread);

// Calls `action` when the widget's current context is about to be destroyed
// (once per context, however often asked).
void whenContextDestroyed(QOpenGLWidget* widget, QObject* receiver, const std::function<void()>& action);

// Forgets what whenContextDestroyed asked for.
void forgetContext(QOpenGLWidget* widget, QObject* receiver);

} // namespace Libraries::ViewerLibrary::View::Rendering::detail
