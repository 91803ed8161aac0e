/*
 * Words file system failures for the user, from either the application's exception or the Boost
 * one. message() sorts out which it has: errorText describes a Boost error with its paths,
 * codeText describes the application's own code, and systemText supplies the system's reason to
 * both kinds of text. An application exception with an attached Boost error can use either route,
 * depending on its code. The free functions call tr through FilesystemErrorHandler so that their
 * texts share its translation context.
 */
#include <Libraries/View/Exceptions/FilesystemErrorHandler.h>

#include <Libraries/View/Helpers/PathConversions.h>

#include <Libraries/Basics/Exceptions/FilesystemException.h>

#include <boost/filesystem/exception.hpp>
#include <boost/system/error_code.hpp>

#include <QDir>

namespace Libraries::View::Exceptions {

namespace {

using ::Libraries::Basics::Exceptions::FilesystemException;
using ::Libraries::Basics::Exceptions::FilesystemExceptionCode;
using boost::system::errc::errc_t;

// Gives the path the platform's separators, so on Windows "C:/data/a.txt" is shown as
// "C:\data\a.txt".
QString pathText(const std::wstring& path)
{
    return QDir::toNativeSeparators(QString::fromStdWString(path));
}

bool means(const boost::system::error_code& code, std::initializer_list<errc_t> conditions)
{
    // Comparing a code with a condition asks the code's category whether the two are equivalent,
    // so native Windows codes and POSIX numbers both match. Comparing raw values would tie the
    // list to one platform.
    for (const errc_t condition : conditions)
        if (code == boost::system::errc::make_error_condition(condition))
            return true;
    return false;
}

// The sentence for what went wrong in the system, chosen by the condition the
// code stands for (so the same failure reads the same whatever number the
// platform gives it); a code of no known condition shows its own message.
QString systemText(const boost::system::error_code& code)
{
    using namespace boost::system::errc;
    // The sentences returned from here on have no full stop, because errorText may still append
    // paths and message() adds the stop itself.
    if (means(code, {no_such_file_or_directory}))
        return FilesystemErrorHandler::tr("The system cannot find the file specified");
    if (means(code, {not_a_directory}))
        return FilesystemErrorHandler::tr("The system cannot find the path specified");
    if (means(code, {too_many_files_open, too_many_files_open_in_system}))
        return FilesystemErrorHandler::tr("The system cannot open the file");
    if (means(code, {permission_denied, operation_not_permitted}))
        return FilesystemErrorHandler::tr("Access is denied");
    if (means(code, {no_such_device}))
        return FilesystemErrorHandler::tr("The system cannot find the drive specified");
    if (means(code, {directory_not_empty}))
        return FilesystemErrorHandler::tr("The directory cannot be removed");
    if (means(code, {read_only_file_system}))
        return FilesystemErrorHandler::tr("The media is write protected");
    if (means(code, {no_space_on_device}))
        return FilesystemErrorHandler::tr("The disk is full");
    if (means(code, {network_unreachable, host_unreachable}))
        return FilesystemErrorHandler::tr("The network path was not found");
    if (means(code, {file_exists}))
        return FilesystemErrorHandler::tr("The file exists");
    if (means(code, {too_many_links}))
        return FilesystemErrorHandler::tr("The file or directory cannot be created");
    // The message comes as bytes in the system's local encoding, so it is converted from that and
    // not from UTF-8.
    return QString::fromLocal8Bit(code.message().c_str());
}

QString errorText(const boost::filesystem::filesystem_error& error)
{
    // Either path may be empty and is then left out. A denied rename from "a" to "b" reads: Access
    // is denied: "a", "b".
    QString text = systemText(error.code());
    if (!error.path1().empty())
        text += QStringLiteral(": \"") + Helpers::toQString(error.path1()) + QLatin1Char('"');
    if (!error.path2().empty())
        text += QStringLiteral(", \"") + Helpers::toQString(error.path2()) + QLatin1Char('"');
    return text + QLatin1Char('.');
}

// Gives a complete sentence, full stop included, for each code that has its own case; message()
// relies on that when it puts the system's reason behind it.
QString codeText(const FilesystemException& exception)
{
    // Converted once for all cases; only the copy failure also needs the second path.
    const QString path = pathText(exception.path());
    switch (exception.code()) {
    case FilesystemExceptionCode::FileNotFound:
        return FilesystemErrorHandler::tr("The file \"%1\" was not found.").arg(path);
    case FilesystemExceptionCode::FolderNotFound:
        return FilesystemErrorHandler::tr("The folder \"%1\" was not found.").arg(path);
    case FilesystemExceptionCode::FileOrFolderNotFound:
        return FilesystemErrorHandler::tr("The file or folder \"%1\" was not found.").arg(path);
    case FilesystemExceptionCode::FileWriteProtected:
        return FilesystemErrorHandler::tr("The file \"%1\" is write protected.").arg(path);
    case FilesystemExceptionCode::FileNotReadable:
        return FilesystemErrorHandler::tr("The file \"%1\" could not be read.").arg(path);
    case FilesystemExceptionCode::FileNotWritable:
        return FilesystemErrorHandler::tr("The file \"%1\" could not be written.").arg(path);
    // Both paths go into one arg call, which fills the places in a single pass. With chained
    // calls, a "%2" inside the first path would be taken for a place and replaced by the second.
    case FilesystemExceptionCode::FileNotCopied:
        return FilesystemErrorHandler::tr("The file \"%1\" could not be copied to \"%2\".")
            .arg(path, pathText(exception.secondPath()));
    case FilesystemExceptionCode::FileNotDeleted:
        return FilesystemErrorHandler::tr("The file \"%1\" could not be deleted.").arg(path);
    case FilesystemExceptionCode::FileOrFolderNotDeleted:
        return FilesystemErrorHandler::tr("The file or folder \"%1\" could not be deleted.").arg(path);
    case FilesystemExceptionCode::FolderNotCreated:
        return FilesystemErrorHandler::tr("The folder \"%1\" could not be created.").arg(path);
    case FilesystemExceptionCode::NoUniqueFileName:
        return FilesystemErrorHandler::tr("No unique filename found for \"%1\".").arg(path);
    case FilesystemExceptionCode::FileTooLarge:
        return FilesystemErrorHandler::tr("The file \"%1\" is too large to open.").arg(path);
    case FilesystemExceptionCode::FileNotChecked:
        return FilesystemErrorHandler::tr("The file \"%1\" could not be checked this time and was not opened.")
            .arg(path);
    // Has no sentence of its own, since message() normally describes such an exception by its
    // attached error. It comes here only when none is attached, and then falls to the numbered
    // text below.
    case FilesystemExceptionCode::SystemError:
        break;
    }
    // Also serves a value outside the enumeration. The switch has no default label, so a compiler
    // can warn when an enumerator is added without a case.
    return FilesystemErrorHandler::tr("File system exception %1.").arg(static_cast<int>(exception.code()));
}

} // namespace

QString FilesystemErrorHandler::message(const std::exception* exception)
{
    // dynamic_cast on a null pointer gives null, so a null exception passes both casts and ends in
    // the empty string.
    if (const auto* error = dynamic_cast<const boost::filesystem::filesystem_error*>(exception))
        return errorText(*error);
    const auto* filesystem = dynamic_cast<const FilesystemException*>(exception);
    if (!filesystem)
        return QString();
    // The attached error is optional; it is tested before each use below.
    const auto& attached = filesystem->error();
    // For SystemError the code says nothing beyond the attached error, so that error alone makes
    // the text, with its own paths.
    if (filesystem->code() == FilesystemExceptionCode::SystemError && attached)
        return errorText(*attached);
    if (!attached)
        return codeText(*filesystem);
    // The first part brings its own full stop and the second gets one here: FileNotReadable for
    // "a.txt" with a permission error gives: The file "a.txt" could not be read. Access is denied.
    return tr("%1 %2.").arg(codeText(*filesystem), systemText(attached->code()));
}

} // namespace Libraries::View::Exceptions
