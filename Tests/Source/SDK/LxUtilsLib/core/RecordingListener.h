#pragma once
// A progress listener for tests: it records every call it receives and
// answers isCanceled with `canceled`, or with `cancelWhen` of what it has
// recorded so far when that is set.

#include <LUMERIX/utils/core/Progress.h>

#include <functional>
#include <string>
#include <vector>

namespace lxtest {

class RecordingListener final : public LUMERIX::utils::ProgressListener {
public:
    bool canceled = false;
    std::function<bool(const RecordingListener&)> cancelWhen;
    int cancelQueries = 0;
    std::vector<double> progress;
    std::vector<std::wstring> status;
    std::vector<std::wstring> log;

    bool isCanceled() override
    {
        ++cancelQueries;
        return canceled || (cancelWhen && cancelWhen(*this));
    }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    void setStatusText(const std::wstring& text) override { status.push_back(text); }
    void addLogText(const std::wstring& text) override { log.push_back(text); }
};

} // namespace lxtest
