/*
 * Turns a reported exception into text for the user and passes it to showError. handle() takes the
 * exception pointer out of the message, and message() tests its dynamic type, going from the
 * particular kinds to the general one and leaving the file system, file format and Wvf kinds to
 * their own handlers. Application exceptions of another kind are shown by their type name, and
 * other standard exceptions by what().
 */
#include <Libraries/View/Exceptions/DefaultErrorHandler.h>

#include <Libraries/View/Exceptions/FileFormatErrorHandler.h>
#include <Libraries/View/Exceptions/FilesystemErrorHandler.h>
#include <Libraries/View/Exceptions/WvfErrorHandler.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <Libraries/Basics/Exceptions/WvfException.h>

#include <boost/filesystem/exception.hpp>

#include <QStringList>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace Libraries::View::Exceptions {

namespace BasicsExceptions = ::Libraries::Basics::Exceptions;

namespace {

// The class name of the object's dynamic type without its namespaces.
QString shortTypeName(const std::exception& exception)
{
    // typeid on a reference to a polymorphic class gives the type of the actual object, not
    // std::exception.
    const char* mangled = typeid(exception).name();
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, hence std::free as the deleter. If it fails,
    // the mangled name is used instead.
    const std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                           std::free);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // Splitting "A::B::C" at each colon gives "A", "", "B", "", "C", and the last part is the bare
    // class name.
    return name.split(QLatin1Char(':')).last();
}

} // namespace

void DefaultErrorHandler::handle(QWidget* parent, const Control::Messages::ErrorMessagePtr& errorMessage)
{
    // A null message gives a null exception here, which message() turns into its general text.
    const std::exception* exception = errorMessage ? errorMessage->exception().get() : nullptr;
    showError(parent, errorMessage, message(exception));
}

QString DefaultErrorHandler::message(const std::exception* exception)
{
    if (!exception)
        return tr("Unhandled exception.");
    if (const auto* internal = dynamic_cast<const BasicsExceptions::InternalException*>(exception))
        return tr("Internal error: %1").arg(QString::fromStdWString(internal->detail()));
    if (dynamic_cast<const BasicsExceptions::FilesystemException*>(exception) ||
        dynamic_cast<const boost::filesystem::filesystem_error*>(exception))
        return FilesystemErrorHandler::message(exception);
    if (dynamic_cast<const BasicsExceptions::FileFormatException*>(exception))
        return FileFormatErrorHandler::message(exception);
    if (dynamic_cast<const BasicsExceptions::WvfException*>(exception))
        return WvfErrorHandler::message(exception);
    // Stands after the particular kinds, because a test for the base class also matches everything
    // derived from it and would hide their texts.
    if (dynamic_cast<const BasicsExceptions::Exception*>(exception))
        return tr("Unhandled %1.").arg(shortTypeName(*exception));
    return QString::fromLocal8Bit(exception->what());
}

} // namespace Libraries::View::Exceptions
