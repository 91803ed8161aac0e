#include "MonitorProfile.h"

#include <Libraries/Basics/FileSystem/Paths.h>
#include <base/ReplaceFile.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>

#include <boost/filesystem/operations.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace Libraries::Basics {
namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Index of the Xinerama screen nearest to (x, y): the first that holds the
// point, otherwise the one at the smallest distance. 0 without Xinerama.
int screenAt(Display* display, int x, int y)
{
    int eventBase = 0;
    int errorBase = 0;
    if (!XineramaQueryExtension(display, &eventBase, &errorBase) || !XineramaIsActive(display))
        return 0;
    int count = 0;
    XineramaScreenInfo* screens = XineramaQueryScreens(display, &count);
    if (!screens)
        return 0;
    int best = 0;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (int i = 0; i < count; ++i) {
        const long long left = screens[i].x_org;
        const long long top = screens[i].y_org;
        const long long right = left + screens[i].width;   // exclusive
        const long long bottom = top + screens[i].height; // exclusive
        const long long dx = x < left ? left - x : (x >= right ? x - right + 1 : 0);
        const long long dy = y < top ? top - y : (y >= bottom ? y - bottom + 1 : 0);
        const long long distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = screens[i].screen_number;
        }
    }
    XFree(screens);
    return best;
}

// The bytes of an 8-bit property of the root window; empty when it is missing.
std::string readRootProperty(Display* display, const std::string& name)
{
    const Atom atom = XInternAtom(display, name.c_str(), True);
    if (atom == None)
        return std::string();
    std::string bytes;
    long offset = 0; // in 32-bit units, as X counts property offsets
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, DefaultRootWindow(display), atom, offset, 1 << 20, False,
                                              AnyPropertyType, &type, &format, &count, &remaining, &data);
        if (status != Success || type == None || format != 8) {
            if (data)
                XFree(data);
            return std::string();
        }
        bytes.append(reinterpret_cast<const char*>(data), count);
        XFree(data);
        if (remaining == 0 || count == 0)
            break;
        offset += static_cast<long>(count / 4);
    }
    return bytes;
}

std::uint32_t bigEndian32(const std::string& bytes, size_t at)
{
    return (std::uint32_t(static_cast<unsigned char>(bytes[at])) << 24)
        | (std::uint32_t(static_cast<unsigned char>(bytes[at + 1])) << 16)
        | (std::uint32_t(static_cast<unsigned char>(bytes[at + 2])) << 8)
        | std::uint32_t(static_cast<unsigned char>(bytes[at + 3]));
}

// An ICC profile starts with a 128-byte header holding its size and, at byte
// 36, the signature "acsp" (ICC.1, 7.2).
bool looksLikeIccProfile(const std::string& bytes)
{
    return bytes.size() >= 132 && bytes.compare(36, 4, "acsp") == 0 && bigEndian32(bytes, 0) == bytes.size();
}

std::string hexHash(const std::string& bytes)
{
    // FNV-1a: a name that changes with the content, so a new profile never
    // reuses the file of an old one.
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool sameContent(const fs::path& path, const std::string& bytes)
{
    std::ifstream in(path.string(), std::ios::binary);
    if (!in)
        return false;
    const std::string existing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return existing == bytes;
}

// Writes the profile into the cache (a temporary file renamed over the
// target) unless the same bytes are there already.
std::wstring cacheProfile(int screen, const std::string& bytes)
{
    const fs::path folder = toFileSystemPath(pathInDataLocation(L"Cache/Profiles"));
    const fs::path target = folder / ("display-" + std::to_string(screen) + "-" + hexHash(bytes) + ".icc");
    if (sameContent(target, bytes))
        return fromFileSystemPath(target);

    boost::system::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::wstring();
    std::error_code error;
    if (!base::replaceFileContents(target.string(), bytes, error))
        return std::wstring();
    return fromFileSystemPath(target);
}

} // namespace

std::wstring monitorProfilePath(int x, int y)
{
    try {
        const DisplayPtr display(XOpenDisplay(nullptr));
        if (!display)
            return std::wstring();
        const int screen = screenAt(display.get(), x, y);
        const std::string name = screen == 0 ? std::string("_ICC_PROFILE") : "_ICC_PROFILE_" + std::to_string(screen);
        const std::string bytes = readRootProperty(display.get(), name);
        if (!looksLikeIccProfile(bytes))
            return std::wstring();
        return cacheProfile(screen, bytes);
    } catch (...) {
        // A profile is a nicety: without one the caller uses its fallback.
        return std::wstring();
    }
}

} // namespace Libraries::Basics
