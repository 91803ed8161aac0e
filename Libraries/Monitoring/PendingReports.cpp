#include <Libraries/Monitoring/PendingReports.h>

namespace Libraries::Monitoring {

void PendingReports::merge(const FileSystemMonitoringReportPtr& report)
{
    using Kind = FileSystemMonitoringReport::Kind;
    // Only the newest waiting report of the same file and requesters tells
    // what the file's state is now; an older one may have been overtaken
    // (added, removed, added must not end as "removed").
    for (auto it = m_reports.rbegin(); it != m_reports.rend(); ++it) {
        FileSystemMonitoringReport& pending = **it;
        if (pending.path != report->path || pending.requesters != report->requesters)
            continue;
        // A second rename of the same old path to another name is news.
        if (pending.kind == report->kind && pending.newPath == report->newPath)
            return;
        if (pending.kind == Kind::Added && report->kind == Kind::Modified)
            return;
        if (pending.kind == Kind::Modified && report->kind == Kind::Removed) {
            pending.kind = Kind::Removed;
            return;
        }
        break;
    }
    m_reports.push_back(report);
}

FileSystemMonitoringReportList PendingReports::takeDue(std::chrono::system_clock::time_point now)
{
    FileSystemMonitoringReportList due;
    while (!m_reports.empty()) {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_reports.front()->time);
        // A clock set back must not hold reports back until it catches up.
        if (age < delay && age.count() >= 0)
            break;
        due.push_back(m_reports.front());
        m_reports.pop_front();
    }
    return due;
}

} // namespace Libraries::Monitoring
