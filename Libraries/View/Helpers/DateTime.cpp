/*
 * Parses a date-time typed in the system locale's short format and moves two-digit years into the
 * range 1980 to 2079.
 */
#include <Libraries/View/Helpers/DateTime.h>

#include <QDateTime>
#include <QLocale>

namespace Libraries::View::Helpers {

QDateTime toDateTime(const QString& text)
{
    const QLocale locale = QLocale::system();
    QDateTime dateTime = locale.toDateTime(text, QLocale::ShortFormat);
    if (!dateTime.isValid())
        return QDateTime();
    // Qt reads a two-digit year as 19xx.
    if (!locale.dateTimeFormat(QLocale::ShortFormat).contains("yyyy", Qt::CaseInsensitive) &&
        dateTime.date().year() < 1980)
        dateTime = dateTime.addYears(100);
    // A typed year 05 was read as 1905 and is now 2005; 85 was read as 1985 and stays.
    return dateTime;
}

} // namespace Libraries::View::Helpers
