#include <Libraries/View/Helpers/GuiCall.h>

#include <base/Logging.h>

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

namespace Libraries::View::Helpers {

bool queueCall(QObject* receiver, const char* method, QGenericArgument first, QGenericArgument second,
               QGenericArgument third)
{
    const bool queued =
        receiver && QMetaObject::invokeMethod(receiver, method, Qt::QueuedConnection, first, second, third);
    if (!queued) {
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::error)
            << "Could not queue the call of " << method << " on "
            << (receiver ? receiver->metaObject()->className() : "no receiver")
            << ": no such invokable method, or an argument type that is not registered";
    }
    return queued;
}

} // namespace Libraries::View::Helpers
