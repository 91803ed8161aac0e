#pragma once
// The reports that wait to be emitted, in arrival order. A burst of changes
// of one file is merged into one report, which goes out once it is 200 ms
// old (counted from its first change).
//
// Merging looks only at the newest waiting report of the same path and
// requesters: the same change again is dropped, a modification after an
// addition is dropped, a removal after a modification turns that report into
// a removal. Anything else is appended, so that "added, removed, added"
// still ends in "added".

#include <Libraries/Monitoring/FileSystemMonitoringReport.h>

#include <list>

namespace Libraries::Monitoring {

class PendingReports {
public:
    static constexpr std::chrono::milliseconds delay{200};

    void merge(const FileSystemMonitoringReportPtr& report);
    // Removes and returns, in order, the leading reports that are at least
    // `delay` old at `now`; stops at the first younger one.
    FileSystemMonitoringReportList takeDue(std::chrono::system_clock::time_point now);

    const std::list<FileSystemMonitoringReportPtr>& reports() const noexcept { return m_reports; }

private:
    std::list<FileSystemMonitoringReportPtr> m_reports;
};

} // namespace Libraries::Monitoring
