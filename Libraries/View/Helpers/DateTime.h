#pragma once
// Date-times as the user types them, in the system locale's short format.

class QDateTime;
class QString;

namespace Libraries::View::Helpers {

// The date-time the text denotes in the system locale's short date-time
// format; invalid when it denotes none. Where that format has two-digit years,
// 00 to 79 mean 2000 to 2079 and 80 to 99 mean 1980 to 1999.
QDateTime toDateTime(const QString& text);

} // namespace Libraries::View::Helpers
