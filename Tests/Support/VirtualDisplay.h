#pragma once
// An X server of the test's own, so that root-window properties a test sets
// (the monitors' colour profiles) never reach the suites that run beside it
// on the shared display; and environment variables set for a scope.

#include <optional>
#include <string>

namespace lxtest {

// Sets (or, for nullopt, removes) an environment variable for the lifetime of
// the object, then restores the old value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// An Xvfb server of one 1280 x 480 screen split into two monitors side by
// side: monitor 0 is 640 x 480 at (0, 0), monitor 1 is 640 x 480 at (640, 0).
// Xvfb places all its X screens at the origin, so the monitors are made with
// RandR, whose monitors the server also reports through Xinerama. The server
// is stopped when the object goes.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The display name (":<n>"); empty when Xvfb did not start.
    const std::string& name() const { return m_name; }

private:
    int m_pid = -1;
    std::string m_name;
};

// Sets a root-window property of 8-bit CARDINAL items (how a colour manager
// publishes a monitor's ICC profile); false when the display cannot be opened.
bool setRootProperty(const std::string& display, const char* property, const std::string& bytes);
// Removes a root-window property; false when the display cannot be opened.
bool deleteRootProperty(const std::string& display, const char* property);

} // namespace lxtest
