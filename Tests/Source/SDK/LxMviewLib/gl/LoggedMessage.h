#pragma once
// Whether the engine reported a given condition, for the tests that check a
// failure is logged rather than thrown or passed over in silence.

#include <base/Logging.h>

#include <string>

namespace mviewtest {

// True when a record captured by `sink` has exactly the message `text`.
inline bool logged(const base::logging::CaptureSink& sink, const std::string& text)
{
    for (const auto& record : sink.records())
        if (record.message == text)
            return true;
    return false;
}

} // namespace mviewtest
