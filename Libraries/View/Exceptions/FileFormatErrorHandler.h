#pragma once
// A file that is not in the format it should be.

#include <Libraries/View/Exceptions/ErrorHandler.h>

#include <exception>

namespace Libraries::View::Exceptions {

class FileFormatErrorHandler : public ErrorHandler {
    Q_OBJECT

public:
    FileFormatErrorHandler() = delete;

    // The text for an exception of this handler's kind; empty for any other
    // exception or null.
    static QString message(const std::exception* exception);
};

} // namespace Libraries::View::Exceptions
