#pragma once
// One change under a watched folder, addressed to the requesters whose
// watched folders contain it, and the request that asks for folders to be
// watched.

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace boost::filesystem {
class path;
}

namespace Libraries::Monitoring {

// A requester is identified by the address of the requesting object; it is
// compared by value and never dereferenced.
using Requester = const void*;
using RequesterSet = std::set<Requester>;

struct FileSystemMonitoringReport {
    enum Kind { Added = 0, Modified = 1, Renamed = 2, Removed = 3 };

    // The changed file or folder; for a rename its old path.
    std::wstring path;
    // For a rename the new path; empty otherwise.
    std::wstring newPath;
    // The requesters whose watched folders contain `path`.
    RequesterSet requesters;
    int kind = Modified;
    // When the report was made (wall clock, microseconds).
    std::chrono::system_clock::time_point time;
};

using FileSystemMonitoringReportPtr = std::shared_ptr<FileSystemMonitoringReport>;
using FileSystemMonitoringReportList = std::vector<FileSystemMonitoringReportPtr>;
using FileSystemMonitoringReportListPtr = std::shared_ptr<FileSystemMonitoringReportList>;

// A new report of the given kind, made now.
FileSystemMonitoringReportPtr makeReport(const std::wstring& path, int kind);

using MonitoredPathList = std::vector<std::shared_ptr<boost::filesystem::path>>;
using MonitoredPathListPtr = std::shared_ptr<MonitoredPathList>;

struct FileSystemMonitoringRequest {
    enum Kind { Replace = 0, Add = 1 };

    // The folders.
    MonitoredPathListPtr paths;
    Requester requester = nullptr;
    // Replace: the requester's watched folders become exactly `paths`; Add:
    // `paths` join them.
    int kind = Replace;
};

using FileSystemMonitoringRequestPtr = std::shared_ptr<FileSystemMonitoringRequest>;

} // namespace Libraries::Monitoring
