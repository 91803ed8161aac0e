#pragma once
// What an image file says about itself beside its pixels: pixel size,
// chromaticities, adopted neutral, every other header attribute, the channel
// names in texture order, the channel layers and the data and display windows.
// The EXR reader fills it and the EXR writer takes it back, so that an image
// that was read can be written again with its metadata. A plain record owned
// by its user.

#include <LUMERIX/utils/core/StringUtils.h>

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace LUMERIX::utils {

// The value of one retained header attribute.
struct ImageAttributeValue {
    // Kinds, in this order: text, int, float, double, 2-vectors of int and
    // float, 3-vectors of int and float, 3 x 3 and 4 x 4 float matrices.
    using Value = std::variant<std::string, std::int32_t, float, double, Imath::V2i, Imath::V2f, Imath::V3i,
                               Imath::V3f, Imath::M33f, Imath::M44f>;

    Value value;
    // Non-zero when the value is only a text rendering of an attribute type
    // that has no kind of its own (windows, channel list, compression, line
    // order). Such values are never written back to a file.
    std::int32_t textOnly = 0;
};

struct ImageHeaderInfo {
    // Bit 0: every channel of the file that was read is stored as half floats
    // (writeOpenEXR then writes half floats).
    std::int32_t pixelFlags = 0;
    // Bit 0: the reader recognised no colour channel (the writer's default
    // channel names are then "Chan%02d").
    std::int32_t channelFlags = 0;
    // The file's other header attributes; names compare without regard to case.
    std::map<std::string, ImageAttributeValue, CaseInsensitiveLess> attributes;
    float pixelWidth = 0.0f;    // millimetres
    float pixelHeight = 0.0f;   // millimetres
    bool hasPixelSize = false;
    // x and y of the red, green and blue primaries and of the white point;
    // the default is ITU-R BT.709.
    std::array<float, 8> chromaticities{{0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.329f}};
    bool hasChromaticities = false;
    std::array<float, 2> adoptedNeutral{{0.0f, 0.0f}};
    bool hasAdoptedNeutral = false;
    // One name per texture channel, in texture channel order.
    std::vector<std::string> channelNames;
    // The texture channels [first, end) that belong to each layer.
    std::map<std::string, std::pair<std::size_t, std::size_t>> layers;
    // x and y of the window's first pixel, its width and its height.
    std::array<std::int32_t, 4> dataWindow{{0, 0, 0, 0}};
    std::array<std::int32_t, 4> displayWindow{{0, 0, 0, 0}};

    // The text of the attribute of that name (found without regard to case)
    // when its value is text; otherwise an empty string.
    std::string textAttribute(const std::string& name) const;
};

} // namespace LUMERIX::utils
