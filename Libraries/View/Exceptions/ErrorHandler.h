#pragma once
// The base of the error handlers: shows a worker's error to the user and
// writes the user's answer (abort, do not show again) back into the message,
// where the waiting worker reads it.

#include <Libraries/Control/Messages/ErrorMessage.h>

#include <QObject>

class QWidget;

namespace Libraries::View::Exceptions {

// Holds only static operations; its meta-object gives the texts their
// translation context.
class ErrorHandler : public QObject {
    Q_OBJECT

public:
    ErrorHandler() = delete;

    // Alerts the user without a beep, then shows `text`: in the error dialog
    // with "Do not show again" when the message is suppressible, else in a
    // critical message box with OK (and Abort when the message is abortable).
    // Sets the message's aborted and suppressed flags from the answer. Runs a
    // modal loop; call on the GUI thread only.
    static void showError(QWidget* parent, const Control::Messages::ErrorMessagePtr& errorMessage,
                          const QString& text);
};

} // namespace Libraries::View::Exceptions
