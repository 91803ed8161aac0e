#pragma once
// The colour profile the desktop assigns to the monitor at a screen point.

#include <string>

namespace Libraries::Basics {

// A file holding the ICC profile of the monitor nearest to the screen point
// (x, y), or empty when there is none. X11 publishes a monitor's profile as
// the bytes of the root window's property "_ICC_PROFILE" (Xinerama screen 0)
// or "_ICC_PROFILE_<n>" (screen n); those bytes are copied into the user's
// profile cache ("Cache/Profiles" in the data location) and that file is
// returned. Empty without a display, without the property, for bytes that are
// no ICC profile, or when the cache cannot be written: callers then use their
// fallback profile. Never throws.
std::wstring monitorProfilePath(int x, int y);

} // namespace Libraries::Basics
