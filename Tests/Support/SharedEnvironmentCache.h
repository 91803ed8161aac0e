#pragma once
// The filtered environments of one test run, shared by its test processes.
//
// Each GUI test process has user folders of its own, so every process that
// shows the default scene would filter its environment again: seconds each,
// and a large share of a run under the sanitizers. The engine keys a cache
// entry by the map's content and the filter's parameters, writes it beside
// its place and renames it over (so processes writing one entry at once do
// not meet), and rebuilds an entry it cannot trust; so the processes may
// share one folder. Tests of the cache itself, and the program's starts,
// keep folders of their own.

#include "TestSupport.h"

#include <QStandardPaths>
#include <QString>

#include <filesystem>
#include <system_error>

namespace lxtest {

// Makes the application's "Cache/Environments" (in its per-user data folder
// as named now) a link to the run's shared folder in the build tree. Call
// after the application object exists; does nothing when the folder exists.
inline void shareEnvironmentCache()
{
    namespace fs = std::filesystem;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (data.isEmpty())
        return;
    const fs::path link = fs::path(data.toStdString()) / "Cache" / "Environments";
    const fs::path shared = fs::path(binaryDir()) / "Tests" / "shared-environment-cache";
    std::error_code error;
    fs::create_directories(shared, error);
    fs::create_directories(link.parent_path(), error);
    if (!error && !fs::exists(fs::symlink_status(link, error)))
        fs::create_directory_symlink(shared, link, error);
}

} // namespace lxtest
