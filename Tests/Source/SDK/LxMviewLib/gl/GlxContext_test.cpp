// A context the caller made current through GLX (as Qt's xcb contexts are under
// Xvfb) is used as it is: no hidden context, the engine's classes work in it.
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/utils/GLTexture.h>
#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <GL/glew.h>
#include <GL/glx.h>

#include <cstdlib>
#include <cstring>
#include <link.h>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LX_TEST_ADDRESS_SANITIZER 1
#endif
#endif

using namespace LUMERIX::mview;

namespace {

void useGlxContext()
{
    const char* name = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "X display " << name << " cannot be opened";
        return;
    }
    const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    ASSERT_GT(count, 0);
    const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, 8, GLX_PBUFFER_HEIGHT, 8, None};
    const GLXPbuffer pbuffer = glXCreatePbuffer(display, configs[0], pbufferAttributes);
    const GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(glXMakeContextCurrent(display, pbuffer, pbuffer, context));

    const bool hiddenBefore = hiddenContextExists();
    EXPECT_TRUE(hasCurrentContext());
    EXPECT_TRUE(createHiddenContext());
    EXPECT_TRUE(ensureContext());
    EXPECT_EQ(glXGetCurrentContext(), context);
    EXPECT_EQ(hiddenContextExists(), hiddenBefore);

    // GLEW is ready for the engine's classes in this context.
    LUMERIX::utils::Texture<float> image;
    image.resize(3, 2, 1, 4);
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        image.data()[i] = static_cast<float>(i);
    GLTexture texture;
    texture.setImage(GL_TEXTURE_2D, image, true);
    LUMERIX::utils::Texture<float> back;
    ASSERT_TRUE(texture.readBack(back, 0, -1));
    EXPECT_EQ(back.data()[23], 23.0f);
    texture.releaseGL();
    EXPECT_EQ(glXGetCurrentContext(), context);

    glXMakeContextCurrent(display, None, None, nullptr);
    glXDestroyContext(display, context);
    glXDestroyPbuffer(display, pbuffer);
    XFree(configs);
    XCloseDisplay(display);
}

// Whether one of Mesa's DRI drivers ("<driver>_dri.so") is loaded.
bool driDriverLoaded()
{
    return dl_iterate_phdr(
               [](dl_phdr_info* info, std::size_t, void*) {
                   const std::size_t length = info->dlpi_name ? std::strlen(info->dlpi_name) : 0;
                   return length >= 7 && std::strcmp(info->dlpi_name + length - 7, "_dri.so") == 0 ? 1 : 0;
               },
               nullptr) != 0;
}

} // namespace

TEST(GlxContext, ACallersGlxContextIsUsedAsItIs)
{
    // On a thread of its own, like a GUI thread, so a context other tests of
    // this process left current here does not interfere.
    const char* name = std::getenv("DISPLAY");
    // CI runs the suites under xvfb-run; there a missing display is a failure.
    if (!lxtest::oracleAvailable(name && *name, "an X display (DISPLAY)"))
        GTEST_SKIP() << "no X display";
    XInitThreads();
    std::thread gui(useGlxContext);
    gui.join();
}

// The test programs of the AddressSanitizer build keep the DRI driver loaded
// once a display has loaded it (Tests/Support/KeepGlDriverLoaded.cpp): the
// driver's one-time blocks stay reachable, where an unloaded driver would
// leave them as leaks that no suppression can name.
TEST(GlxContext, UnderTheAddressSanitizerTheDriverStaysLoadedWhenItsDisplayCloses)
{
#ifndef LX_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "only the AddressSanitizer build keeps the driver loaded";
#endif
    const char* name = std::getenv("DISPLAY");
    if (!lxtest::oracleAvailable(name && *name, "an X display (DISPLAY)"))
        GTEST_SKIP() << "no X display";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "X display " << name << " cannot be opened";
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), nullptr, &count);
    EXPECT_GT(count, 0);
    EXPECT_TRUE(driDriverLoaded());
    XFree(configs);
    XCloseDisplay(display);
    EXPECT_TRUE(driDriverLoaded());
}
