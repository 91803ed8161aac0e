#pragma once
// The check behind the engine's GL names rule (stated in every GL header): a
// GL name is deleted only on a thread where a GL context is current (the
// context the name was made in, or one sharing its objects). Destructors that
// delete names call checkContextForDelete first; in debug builds a missing
// context is logged and asserted, in release builds nothing is checked.

#include <cassert>

namespace LUMERIX::mview::gl {

// True, and logged as an error naming `owner` and the rule, when no GL context
// is current on the calling thread; false otherwise. Never throws.
bool contextMissingForDelete(const char* owner) noexcept;

inline void checkContextForDelete([[maybe_unused]] const char* owner) noexcept
{
#ifndef NDEBUG
    const bool missing = contextMissingForDelete(owner);
    assert(!missing && "GL names deleted without a current GL context");
    (void)missing;
#endif
}

} // namespace LUMERIX::mview::gl
