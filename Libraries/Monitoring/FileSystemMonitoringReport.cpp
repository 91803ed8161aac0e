/*
 * Makes a report stamped with the current wall-clock time, cut to microseconds; newPath and
 * requesters stay empty for the caller to fill.
 */
#include <Libraries/Monitoring/FileSystemMonitoringReport.h>

namespace Libraries::Monitoring {

FileSystemMonitoringReportPtr makeReport(const std::wstring& path, int kind)
{
    auto report = std::make_shared<FileSystemMonitoringReport>();
    report->path = path;
    report->kind = kind;
    report->time = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return report;
}

} // namespace Libraries::Monitoring
