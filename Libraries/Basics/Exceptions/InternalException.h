#pragma once
// A failure inside the program that the user cannot fix (an allocation that
// failed, an operation on an object in the wrong state); its cause is the detail.

#include <Libraries/Basics/Exceptions/Exception.h>

namespace Libraries::Basics::Exceptions {

class InternalException : public Exception {
public:
    explicit InternalException(const std::wstring& detail);
    InternalException(const InternalException&) = default;
    ~InternalException() override;

    std::shared_ptr<Exception> clone() const override;
};

} // namespace Libraries::Basics::Exceptions
