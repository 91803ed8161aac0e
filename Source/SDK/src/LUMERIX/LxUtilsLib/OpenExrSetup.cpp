// One-time set-up of the OpenEXR library and the default channel names.

#include <LUMERIX/utils/OpenExrImage.h>

#include <ImfAttribute.h>
#include <ImfBoxAttribute.h>
#include <ImfChannelListAttribute.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfCompressionAttribute.h>
#include <ImfDoubleAttribute.h>
#include <ImfEnvmapAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfHeader.h>
#include <ImfIntAttribute.h>
#include <ImfKeyCodeAttribute.h>
#include <ImfLineOrderAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfPreviewImageAttribute.h>
#include <ImfRationalAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfStringVectorAttribute.h>
#include <ImfThreading.h>
#include <ImfTileDescriptionAttribute.h>
#include <ImfTimeCodeAttribute.h>
#include <ImfVecAttribute.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace LUMERIX::utils {
namespace {

// The 27 attribute types that the library's static initialisation registers.
template <typename... Attributes>
void unregisterTypes()
{
    (Attributes::unRegisterAttributeType(), ...);
}

} // namespace

// Each entry point that touches the library calls this first. The once flag makes later calls cost
// nothing, and a thread that arrives during the first call waits until that call has finished. If
// the set-up throws, the flag stays unset and the next call tries again.
void initializeOpenEXR()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Initialise first, then register the exit handler, so that the
        // handler runs before anything the initialisation created is torn down.
        Imf::staticInitialize();
        // With no worker threads the library compresses and decompresses in the calling thread.
        Imf::setGlobalThreadCount(0);
        std::atexit(unregisterOpenEXRAttributes);
    });
}

// Runs from the exit handler but may also be called earlier. The set-up does not run a second
// time, so the types stay unregistered afterwards.
void unregisterOpenEXRAttributes()
{
    static std::atomic<bool> done{false};
    // The exchange returns the old value, so exactly one caller sees false and goes on, even when
    // two threads arrive together.
    if (done.exchange(true))
        return;
    unregisterTypes<Imf::Box2fAttribute, Imf::Box2iAttribute, Imf::ChannelListAttribute, Imf::CompressionAttribute,
                    Imf::ChromaticitiesAttribute, Imf::DoubleAttribute, Imf::EnvmapAttribute, Imf::FloatAttribute,
                    Imf::IntAttribute, Imf::KeyCodeAttribute, Imf::LineOrderAttribute, Imf::M33dAttribute,
                    Imf::M33fAttribute, Imf::M44dAttribute, Imf::M44fAttribute, Imf::PreviewImageAttribute,
                    Imf::RationalAttribute, Imf::StringAttribute, Imf::StringVectorAttribute,
                    Imf::TileDescriptionAttribute, Imf::TimeCodeAttribute, Imf::V2dAttribute, Imf::V2fAttribute,
                    Imf::V2iAttribute, Imf::V3dAttribute, Imf::V3fAttribute, Imf::V3iAttribute>();
}

// Colour names exist for one, three and four channels only. Two channels, or colorNames being
// false, give numbered names such as Chan00 and Chan01.
std::vector<std::string> defaultExrChannelNames(std::size_t count, bool colorNames)
{
    if (colorNames) {
        if (count == 1)
            return {"Y"};
        if (count == 3)
            return {"R", "G", "B"};
        if (count == 4)
            return {"R", "G", "B", "A"};
    }
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        char buffer[32];
        // Two digits are a minimum: index 7 gives Chan07 and index 100 gives Chan100. The buffer
        // has room for the largest 64-bit index.
        std::snprintf(buffer, sizeof buffer, "Chan%02zu", i);
        names.emplace_back(buffer);
    }
    return names;
}

} // namespace LUMERIX::utils
