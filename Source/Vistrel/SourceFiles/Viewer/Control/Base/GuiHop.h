#pragma once
// Carries a worker's report over to the GUI thread: a queued call of a
// named slot of the receiver, as the list panes' view models forward their
// controls' batches ("onMaterialsLoadedUI") and statuses
// ("onLoadStatusChangedUI").
//
// A call that Qt cannot queue (no invokable method of that name and
// signature, an argument type that is not registered as a meta-type) would
// be lost without a word and leave the pane silently stale: it is logged as
// an error on the default channel and answered false.

#include <QtCore/qobjectdefs.h>

class QObject;

namespace Vistrel::Viewer::Control::Base {

bool queueCall(QObject* receiver, const char* method, QGenericArgument first = QGenericArgument(nullptr),
               QGenericArgument second = QGenericArgument());

} // namespace Vistrel::Viewer::Control::Base
