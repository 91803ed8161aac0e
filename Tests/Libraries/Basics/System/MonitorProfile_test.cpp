#include <Libraries/Basics/System/MonitorProfile.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros (None, Bool, Status) that clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using Libraries::Basics::monitorProfilePath;

namespace {

const char* const kProfileA = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kProfileB = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// An Xvfb server of one 1280 x 480 screen split into two monitors side by
// side: monitor 0 is 640 x 480 at (0, 0), monitor 1 is 640 x 480 at (640, 0).
// Xvfb places all its X screens at the origin, so the monitors are made with
// RandR, whose monitors the server also reports through Xinerama.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (FILE* devnull = std::fopen("/dev/null", "w")) {
                dup2(fileno(devnull), 1);
                dup2(fileno(devnull), 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x480x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (m_pid > 0 && poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty() && splitIntoMonitors(":" + number))
            m_name = ":" + number;
    }
    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& name() const { return m_name; }

private:
    // libXrandr is loaded at run time: only this test needs it.
    static bool splitIntoMonitors(const std::string& name)
    {
        void* library = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        using Allocate = XRRMonitorInfo* (*)(Display*, int);
        using Set = void (*)(Display*, Window, XRRMonitorInfo*);
        const auto allocate = reinterpret_cast<Allocate>(dlsym(library, "XRRAllocateMonitor"));
        const auto set = reinterpret_cast<Set>(dlsym(library, "XRRSetMonitor"));
        Display* d = XOpenDisplay(name.c_str());
        const bool ok = allocate && set && d;
        if (ok) {
            XRRMonitorInfo* monitor = allocate(d, 0);
            const char* names[] = {"LEFT", "RIGHT"};
            for (int i = 0; i < 2; ++i) {
                monitor->name = XInternAtom(d, names[i], False);
                monitor->x = 640 * i;
                monitor->y = 0;
                monitor->width = 640;
                monitor->height = 480;
                monitor->mwidth = 160;
                monitor->mheight = 120;
                set(d, DefaultRootWindow(d), monitor);
            }
            XFree(monitor);
            XSync(d, False);
        }
        if (d)
            XCloseDisplay(d);
        dlclose(library);
        return ok;
    }

    pid_t m_pid = -1;
    std::string m_name;
};

void setRootProperty(const std::string& display, const char* property, const std::string& bytes)
{
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    const Atom atom = XInternAtom(d, property, False);
    XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    XSync(d, False);
    XCloseDisplay(d);
}

std::string narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

TEST(MonitorProfile, NoDisplayGivesNoProfile)
{
    ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_EQ(monitorProfilePath(0, 0), L"");
}

TEST(MonitorProfile, ProfileOfTheNearestXineramaScreen)
{
    LXTEST_REQUIRE_PROGRAM("Xvfb");
    const std::string a = lxtest::readFileBytes(kProfileA);
    const std::string b = lxtest::readFileBytes(kProfileB);
    ASSERT_FALSE(a.empty()) << kProfileA;
    ASSERT_FALSE(b.empty()) << kProfileB;

    VirtualDisplay server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    lxtest::TempDir home;
    ScopedEnv display("DISPLAY", server.name());
    ScopedEnv data("XDG_DATA_HOME", home.path());

    // No profile published yet.
    EXPECT_EQ(monitorProfilePath(10, 10), L"");

    setRootProperty(server.name(), "_ICC_PROFILE", a);
    setRootProperty(server.name(), "_ICC_PROFILE_1", b);
    struct Case {
        int x, y;
        const std::string* expected;
    };
    const Case cases[] = {
        {10, 10, &a},
        {639, 479, &a},
        {640, 0, &b},
        {1279, 479, &b},
        {2000, 100, &b},  // right of every monitor: nearest is monitor 1
        {-50, 400, &a},   // left of every monitor
        {700, -3000, &b}, // above monitor 1
        {600, 900, &a},   // below monitor 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        const std::wstring path = monitorProfilePath(c.x, c.y);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(narrow(path).rfind(home.path() + "/", 0), 0u) << narrow(path);
        EXPECT_TRUE(lxtest::readFileBytes(narrow(path)) == *c.expected);
    }
    // The same bytes reuse the same cache file.
    EXPECT_EQ(monitorProfilePath(1, 1), monitorProfilePath(2, 2));
}

TEST(MonitorProfile, BytesThatAreNoProfileAreIgnored)
{
    LXTEST_REQUIRE_PROGRAM("Xvfb");
    VirtualDisplay server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    lxtest::TempDir home;
    ScopedEnv display("DISPLAY", server.name());
    ScopedEnv data("XDG_DATA_HOME", home.path());

    std::string truncated = lxtest::readFileBytes(kProfileA);
    ASSERT_GT(truncated.size(), 200u);
    truncated.resize(200);
    for (const std::string& bytes : {std::string("not a profile"), truncated, std::string()}) {
        setRootProperty(server.name(), "_ICC_PROFILE", bytes);
        EXPECT_EQ(monitorProfilePath(5, 5), L"");
    }
}

} // namespace
