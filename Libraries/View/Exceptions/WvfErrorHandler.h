#pragma once
// A failure of a Wvf material file.

#include <Libraries/View/Exceptions/ErrorHandler.h>

#include <exception>

namespace Libraries::View::Exceptions {

class WvfErrorHandler : public ErrorHandler {
    Q_OBJECT

public:
    WvfErrorHandler() = delete;

    // The text for an exception of this handler's kind; empty for any other
    // exception or null.
    static QString message(const std::exception* exception);
};

} // namespace Libraries::View::Exceptions
