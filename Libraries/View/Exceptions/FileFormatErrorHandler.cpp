/*
 * Composes the sentence for a file format exception from its optional path and optional detail.
 */
#include <Libraries/View/Exceptions/FileFormatErrorHandler.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>

#include <QDir>

namespace Libraries::View::Exceptions {

QString FileFormatErrorHandler::message(const std::exception* exception)
{
    const auto* format = dynamic_cast<const ::Libraries::Basics::Exceptions::FileFormatException*>(exception);
    if (!format)
        return QString();
    QString text = format->filePath().empty()
                       ? tr("The file has an invalid format")
                       : tr("The file \"%1\" has an invalid format")
                             .arg(QDir::toNativeSeparators(QString::fromStdWString(format->filePath())));
    // The full stop is added last, after the detail: path "a.txt" with detail "bad header" gives:
    // The file "a.txt" has an invalid format (bad header).
    if (!format->detail().empty())
        text += QStringLiteral(" (") + QString::fromStdWString(format->detail()) + QLatin1Char(')');
    return text + QLatin1Char('.');
}

} // namespace Libraries::View::Exceptions
