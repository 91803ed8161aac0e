#include <Libraries/Control/Messages/ErrorMessage.h>

#include <Libraries/Basics/Exceptions/Exception.h>

#include <boost/filesystem/exception.hpp>

#include <stdexcept>

namespace Libraries::Control::Messages {

namespace {

std::shared_ptr<const std::exception> copyOf(const std::exception& caught)
{
    if (const auto* own = dynamic_cast<const Basics::Exceptions::Exception*>(&caught))
        return own->clone();
    if (const auto* fs = dynamic_cast<const boost::filesystem::filesystem_error*>(&caught))
        return std::make_shared<boost::filesystem::filesystem_error>(*fs);
    // A copy as the base class would slice the text away (libstdc++'s
    // std::exception::what() names the class); keep the text.
    return std::make_shared<std::runtime_error>(caught.what());
}

} // namespace

ErrorMessage::ErrorMessage(const std::exception& caught, bool abortable, bool suppressible)
    : m_exception(copyOf(caught)), m_abortable(abortable), m_suppressible(suppressible)
{
}

ErrorMessage::~ErrorMessage() = default;

} // namespace Libraries::Control::Messages
