/*
 * Changes the thread a widget's context object belongs to, asks which one it is, and ties an
 * action to the context's end.
 */
#include "ContextHandOver.h"

#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QThread>

namespace Libraries::ViewerLibrary::View::Rendering::detail {

void moveContextTo(QOpenGLWidget* widget, QThread* thread)
{
    // Qt lets an object be pushed only from the thread it currently belongs to; the widget must
    // already have its context.
    widget->context()->moveToThread(thread);
}

bool contextBelongsTo(QOpenGLWidget* widget, QThread* thread)
{
    QOpenGLContext* context = widget->context();
    return context && context->thread() == thread;
}

void whenContextDestroyed(QOpenGLWidget* widget, QObject* receiver, const std::function<void()>& action)
{
    QOpenGLContext* context = widget->context();
    if (!context || context->property("lxWatched").toBool())
        return;
    // The mark sits on the context itself, so a replacement context starts unmarked.
    context->setProperty("lxWatched", true);
    QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, receiver, action, Qt::DirectConnection);
}

void forgetContext(QOpenGLWidget* widget, QObject* receiver)
{
    if (QOpenGLContext* context = widget->context())
        QObject::disconnect(context, nullptr, receiver, nullptr);
}

} // namespace Libraries::ViewerLibrary::View::Rendering::detail
