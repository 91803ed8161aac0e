#pragma once
// The entry point of the error display: picks the text for the exception a
// worker reported and shows it.

#include <Libraries/View/Exceptions/ErrorHandler.h>

#include <exception>

namespace Libraries::View::Exceptions {

class DefaultErrorHandler : public ErrorHandler {
    Q_OBJECT

public:
    DefaultErrorHandler() = delete;

    // message() for the message's exception, then showError with that text.
    // GUI thread only; returns when the user has answered.
    static void handle(QWidget* parent, const Control::Messages::ErrorMessagePtr& errorMessage);

    // The text for any exception, chosen by its dynamic type; null gives
    // "Unhandled exception.". Never throws for an unexpected type.
    static QString message(const std::exception* exception);
};

} // namespace Libraries::View::Exceptions
