/*
 * Stores the cause as the detail and puts it after a fixed prefix in the message; clone() copies
 * the object with its own type.
 */
#include "InternalException.h"

#include <boost/format.hpp>

namespace Libraries::Basics::Exceptions {

InternalException::InternalException(const std::wstring& detail)
{
    setDetail(detail);
    setMessage((boost::wformat(L"Internal error: %s") % detail).str());
}

InternalException::~InternalException() = default;

std::shared_ptr<Exception> InternalException::clone() const
{
    return std::make_shared<InternalException>(*this);
}

} // namespace Libraries::Basics::Exceptions
