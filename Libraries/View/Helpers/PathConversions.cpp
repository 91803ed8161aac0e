/*
 * Converts between Qt strings and boost paths by way of wide strings, leaving the step between
 * wide string and path to the Basics helpers in both directions.
 */
#include <Libraries/View/Helpers/PathConversions.h>

#include <Libraries/Basics/FileSystem/Paths.h>

#include <QDir>

namespace Libraries::View::Helpers {

boost::filesystem::path toPath(const QString& text)
{
    return Libraries::Basics::toFileSystemPath(toWString(text));
}

QString toQString(const boost::filesystem::path& path)
{
    return QDir::toNativeSeparators(QString::fromStdWString(Libraries::Basics::fromFileSystemPath(path)));
}

std::wstring toWString(const QString& text)
{
    return text.toStdWString();
}

} // namespace Libraries::View::Helpers
