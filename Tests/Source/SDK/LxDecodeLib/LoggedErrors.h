#pragma once
// How often the decoders reported a given error, for the tests that check a
// bad stored value is logged once and then passed over.

#include <base/Logging.h>

#include <cstddef>
#include <string>

namespace decodetest {

// Number of captured error records whose text contains `text`.
inline std::size_t countErrors(const base::logging::CaptureSink& sink, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& r : sink.records())
        if (r.severity == static_cast<int>(base::logging::SeverityLevel::error) &&
            r.message.find(text) != std::string::npos)
            ++n;
    return n;
}

} // namespace decodetest
