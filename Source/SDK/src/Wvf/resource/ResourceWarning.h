#pragma once

#include <base/Logging.h>

#include <string>

namespace wvf::resource {

// The resource layer's warnings go to the Wvf log.
inline void warn(const std::string& text)
{
    BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::warning) << text;
}

} // namespace wvf::resource
