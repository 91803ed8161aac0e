#pragma once
// Qt strings and file-system paths. The conversions go through the UTF-8 of
// the operating-system boundary, never through the global locale, so a name
// with characters outside ASCII converts the same under any LANG.

#include <boost/filesystem/path.hpp>

#include <QString>

#include <string>

namespace Libraries::View::Helpers {

// The string as a path, separators unchanged.
boost::filesystem::path toPath(const QString& text);
// The path as a string with the platform's own separators ('/' here).
QString toQString(const boost::filesystem::path& path);
// The string as wide text.
std::wstring toWString(const QString& text);

} // namespace Libraries::View::Helpers
