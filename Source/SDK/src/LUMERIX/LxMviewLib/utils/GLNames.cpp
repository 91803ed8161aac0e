/*
 * Reports whether the calling thread lacks a GL context when names are about to be deleted, and
 * logs the owner if so.
 */
#include "GLNames.h"

#include <LUMERIX/mview/core/HiddenContext.h>

#include <base/Logging.h>

#include <string>

namespace LUMERIX::mview::gl {

bool contextMissingForDelete(const char* owner) noexcept
{
    if (hasCurrentContext())
        return false;
    // Building the text or logging may throw, and an exception leaving a noexcept function would
    // end the program.
    try {
        auto& logger = base::logging::defaultLogger();
        if (logger.enabled(base::logging::SeverityLevel::error))
            logger.push(static_cast<int>(base::logging::SeverityLevel::error),
                        std::string(owner ? owner : "?") +
                            ": GL names deleted without a current GL context (delete them on a thread where "
                            "the context that made them is current)");
    } catch (...) {
        // Logging is best effort here: the caller is a destructor.
    }
    return true;
}

} // namespace LUMERIX::mview::gl
