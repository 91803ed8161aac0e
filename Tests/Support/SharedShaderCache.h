#pragma once
// The GL driver's compiled shaders, kept where the user running the tests
// keeps them.
//
// Mesa keeps the shaders it compiled in a cache on disk below XDG_CACHE_HOME
// (or the folder MESA_SHADER_CACHE_DIR names). The GUI test processes point
// XDG_CACHE_HOME at a fresh folder of their own, so that the application's
// caches start empty; without this, every such process compiled every shader
// of the 3-D view again: seconds for each process, many more under the
// sanitizers. Mesa keys an entry by the driver's build and the shader's text,
// writes it beside its place and renames it over, so processes running at once
// may share the cache, and an entry never stands for another shader. Tests
// that need the driver to compile anew disable the cache themselves
// (MESA_SHADER_CACHE_DISABLE).

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lxtest {

// Names the driver's cache folder as it is now (unless it is named already),
// so that it stays there when XDG_CACHE_HOME changes. Call before changing
// XDG_CACHE_HOME; child processes inherit it.
inline void keepDriverShaderCache()
{
    if (std::getenv("MESA_SHADER_CACHE_DIR"))
        return;
    // Mesa adds "mesa_shader_cache" to the folder the variable names, as it
    // does to XDG_CACHE_HOME, and takes the home folder from the user database.
    std::string folder;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const passwd* user = getpwuid(getuid());
    const char* home = std::getenv("HOME");
    if (cache && *cache)
        folder = cache;
    else if (user && user->pw_dir && *user->pw_dir)
        folder = std::string(user->pw_dir) + "/.cache";
    else if (home && *home)
        folder = std::string(home) + "/.cache";
    if (!folder.empty())
        setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);
}

} // namespace lxtest
