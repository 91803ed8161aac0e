#pragma once
// Where each channel of an EXR file goes in a texture: channels are grouped by
// layer, colour channels come first in their group, and a layer named "color"
// moves to the front.

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace LUMERIX::utils {

struct ExrChannelLayout {
    // Texture channel of each file channel (file channels in the library's
    // sorted order).
    std::vector<std::size_t> position;
    // Colour channels recognised over all groups.
    std::size_t colorCount = 0;
    bool layered = false;
    // The layers as the header record reports them: texture channels [first, end).
    std::map<std::string, std::pair<std::size_t, std::size_t>> layers;
};

// `names` are the file's channel names sorted as the library lists them.
ExrChannelLayout layoutExrChannels(const std::vector<std::string>& names);

} // namespace LUMERIX::utils
