// Linked into every test program of the AddressSanitizer build only
// (Tests/CMakeLists.txt): keeps Mesa's DRI driver loaded once it has been
// loaded, so that LeakSanitizer sees the driver's one-time blocks as the
// driver's.
//
// The driver (swrast_dri.so under Xvfb) makes a few blocks once per process
// (the CPU description under pthread_once, on AMD processors a CPU mask per
// L3 cache) and keeps their addresses in its own data only. It is loaded
// lazily, by the first GLX or EGL display that needs it (Qt's xcb window of
// a widget test, a test's own XOpenDisplay), and libGLX_mesa unloads it when
// that display closes (the application's end, XCloseDisplay). Unloaded, the
// only pointers to those blocks are gone with the driver's data, so
// LeakSanitizer reports them as direct leaks at exit, and their stack frames
// inside the driver have lost its name: the suppression that names the driver
// (Tests/sanitizer/lsan.supp) matches neither a fully unwound stack nor a
// fast one, which ends in the driver's first frame. Kept loaded, the blocks
// stay reachable from the driver's data, and the driver's real leaks keep its
// name for that suppression.
//
// dlclose is the one place every unload of the driver passes, whoever loaded
// it and whenever: the program's own definition takes precedence over the
// sanitizer's interceptor (a weak definition) for every library of the
// process, and hands each call on to that interceptor. A driver on its way
// out is first opened again, already loaded, as never to be unloaded
// (RTLD_NODELETE); the close then only counts down its references.

#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" int __interceptor_dlclose(void* handle) __attribute__((weak));

namespace {

// The file name of the object `handle` refers to, or null.
const char* objectName(void* handle)
{
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return nullptr;
    return map->l_name;
}

// Mesa's DRI drivers are named "<driver>_dri.so" (all links of one file).
bool isDriDriver(const char* name)
{
    static const char kSuffix[] = "_dri.so";
    const std::size_t length = name ? std::strlen(name) : 0;
    return length >= sizeof kSuffix - 1 && std::strcmp(name + length - (sizeof kSuffix - 1), kSuffix) == 0;
}

} // namespace

extern "C" int dlclose(void* handle)
{
    const char* name = objectName(handle);
    if (isDriDriver(name))
        (void)dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    if (__interceptor_dlclose)
        return __interceptor_dlclose(handle);
    static auto* const next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return next(handle);
}
