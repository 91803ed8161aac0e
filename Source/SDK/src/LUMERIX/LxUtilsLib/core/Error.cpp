#include <LUMERIX/utils/core/Error.h>

#include <boost/format.hpp>

#include <stdexcept>

namespace LUMERIX::utils {

std::string formatErrorText(const std::string& file, int line, const std::string& message)
{
    return (boost::format("EXCEPTION(%1$s:%2$d): %3$s") % file % line % message).str();
}

void throwRuntimeError(const std::string& file, int line, const std::string& message)
{
    throw std::runtime_error(formatErrorText(file, line, message));
}

void throwInvalidArgument(const std::string& file, int line, const std::string& message)
{
    throw std::invalid_argument(formatErrorText(file, line, message));
}

} // namespace LUMERIX::utils
