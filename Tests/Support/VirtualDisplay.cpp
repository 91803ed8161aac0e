/*
 * Starts a private X server as a child process, cuts its screen into two monitors and stops it
 * again, and writes root-window properties and environment variables for tests. The constructor
 * forks Xvfb, reads the display number from a pipe and passes it to splitIntoMonitors; the name is
 * set only when both steps worked. The property functions open a connection of their own for each
 * call, so what they set must outlive that connection.
 */
#include "VirtualDisplay.h"

#include "TestPatience.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lxtest {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
{
    // The old value is copied before setenv can change the storage getenv points to. A variable
    // set to "" counts as set and comes back as "", not as removed.
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

namespace {

// libXrandr is loaded at run time: only the tests of monitors need it.
bool splitIntoMonitors(const std::string& name)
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
            // The monitors start at x = 0 and x = 640, so together they fill the 1280 pixel width.
            // One structure serves both, since each call sends its current contents.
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
    // The display must close before dlclose: libXrandr hooks into the connection, and
    // XCloseDisplay calls that hook.
    if (d)
        XCloseDisplay(d);
    dlclose(library);
    return ok;
}

} // namespace

VirtualDisplay::VirtualDisplay()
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
        // Xvfb picks a free display number itself and writes it to the inherited pipe end. Without
        // -noreset the server would reset when its last client leaves, losing the monitors as soon
        // as splitIntoMonitors disconnects.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x480x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        // Reached only when exec failed; _exit keeps the child from running the test process's
        // exit handlers.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see end of file from a
    // server that died.
    close(fds[1]);
    // Xvfb writes its display's number once it is ready, which a busy
    // machine may make take a while; one that cannot start closes the pipe.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (m_pid > 0 && poll(&p, 1, kPatienceMs) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);
    if (!number.empty() && splitIntoMonitors(":" + number))
        m_name = ":" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    // After a failed pipe or fork m_pid is -1, and kill(-1) would signal every process the user
    // may signal. The pid is checked rather than the name, because a server can run although the
    // name stayed empty.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

bool setRootProperty(const std::string& display, const char* property, const std::string& bytes)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    const Atom atom = XInternAtom(d, property, False);
    XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // Waits until the server has handled the change, so that a client connecting afterwards finds
    // it.
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

bool deleteRootProperty(const std::string& display, const char* property)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return false;
    XDeleteProperty(d, DefaultRootWindow(d), XInternAtom(d, property, False));
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

} // namespace lxtest
