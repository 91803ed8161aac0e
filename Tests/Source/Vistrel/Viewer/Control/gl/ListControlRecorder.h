/*
 * Turns the signals of a list control into plain records that a test checks afterwards. Once
 * attached, a recorder appends deliveries, load statuses and errors as they are reported, and
 * replays the deliveries into one running list. The slots write under one mutex, and only a status
 * wakes a waiting test. The records are read without that lock, so a test should read them while
 * no report can arrive.
 */
#pragma once
// What a list control reported, in order, and the descriptors a pane would
// show: shared by the tests of the environments and objects load
// controllers. `List` is the vector of descriptor pointers a delivery holds.

#include <Viewer/Control/Base/ListControl.h>
#include <Viewer/Control/Data/LoadStatus.h>

#include <Libraries/Control/Messages/ErrorMessage.h>

#include <TestPatience.h>
#include <TestSupport.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace listcontroltest {

inline std::wstring wide(const std::string& s)
{
    return std::filesystem::path(s).wstring();
}

// A number ImageMagick's identify reads from `file` in `format`.
inline int identifyInt(const std::string& format, const std::string& file)
{
    return std::stoi(lxtest::identify(format, file));
}

} // namespace listcontroltest

template <typename List>
class ListControlRecorder {
public:
    using ListPtr = std::shared_ptr<List>;
    using Descriptor = typename List::value_type::element_type;

    struct Delivery {
        ListPtr list;
        bool continued;
    };

    // The slots keep a pointer to this recorder, so it must outlive any report the signals can
    // still send.
    void attach(Vistrel::Viewer::Control::Base::ListControlSignals<ListPtr>& listSignals)
    {
        listSignals.loaded.connect([this](const ListPtr& list, bool continued) {
            std::lock_guard<std::mutex> lock(m_mutex);
            deliveries.push_back({list, continued});
            // A delivery that is not continued starts a new listing. A listing of a and b followed
            // by a continued a leaves a, b, a: later copies are appended, not merged.
            if (!continued)
                shown.clear();
            shown.insert(shown.end(), list->begin(), list->end());
        });
        listSignals.loadStatusChanged.connect([this](const Vistrel::Viewer::Control::Data::LoadStatusPtr& status) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                statuses.push_back({status->state, status->text});
            }
            m_changed.notify_all();
        });
        listSignals.errorOccurred.connect([this](const Libraries::Control::Messages::ErrorMessagePtr& message) {
            message->setAborted(abortOnError);
            std::lock_guard<std::mutex> lock(m_mutex);
            errors.push_back(message);
        });
    }

    // Waits, with the tests' patience, until a run that worked on `folder`
    // ended.
    bool waitForRunOf(const std::wstring& folder)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Each wake rescans from the start: state 2 counts only after a state 1 with this folder's
        // text, so the end of an earlier run is passed over. A timeout gives false.
        return m_changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [&] {
            bool seen = false;
            for (const auto& s : statuses) {
                if (s.first == 1 && s.second == folder)
                    seen = true;
                else if (s.first == 2 && seen)
                    return true;
            }
            return false;
        });
    }

    const Descriptor* named(const std::wstring& name) const
    {
        // The first match wins, so a descriptor from the listing hides a later copy of the same
        // name.
        for (const auto& d : shown)
            if (d->name == name)
                return d.get();
        return nullptr;
    }

    std::vector<std::wstring> names() const
    {
        std::vector<std::wstring> result;
        for (const auto& d : shown)
            result.push_back(d->name);
        return result;
    }

    bool abortOnError = false;
    std::vector<std::pair<int, std::wstring>> statuses;
    std::vector<Delivery> deliveries;
    List shown;
    std::vector<Libraries::Control::Messages::ErrorMessagePtr> errors;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};
