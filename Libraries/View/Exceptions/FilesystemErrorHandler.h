#pragma once
// A file-system failure: an application FilesystemException or the file-system
// library's filesystem_error.

#include <Libraries/View/Exceptions/ErrorHandler.h>

#include <exception>

namespace Libraries::View::Exceptions {

class FilesystemErrorHandler : public ErrorHandler {
    Q_OBJECT

public:
    FilesystemErrorHandler() = delete;

    // The text for an exception of this handler's kind; empty for any other
    // exception or null.
    static QString message(const std::exception* exception);
};

} // namespace Libraries::View::Exceptions
