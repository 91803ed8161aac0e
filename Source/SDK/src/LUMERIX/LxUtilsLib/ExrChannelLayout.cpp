// Grouping and ordering the channels of an EXR file.

#include "ExrChannelLayout.h"

#include <algorithm>

namespace LUMERIX::utils {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

// The layer key: the part before the last dot when there is a dot after the
// first character; otherwise the whole name.
bool splitLayer(const std::string& name, std::string& key)
{
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        key = name.substr(0, dot);
        return true;
    }
    key = name;
    return false;
}

// Orders one group's channels (`members`, ascending) among the positions they
// hold: colour channels first. A group's channels need not be adjacent: in the
// sorted order a nested layer's channels ("a.G.B") can stand between those of
// its parent ("a.B", "a.R"), and the nested layer orders its own channels.
void orderGroup(const std::string& group, const std::vector<std::size_t>& members,
                const std::vector<std::string>& names, std::vector<std::size_t>& position, std::size_t& colorCount)
{
    const std::string prefix = group.empty() ? std::string() : group + ".";
    // The channel's single character after the prefix, or 0 when the name is
    // not exactly the prefix plus one character.
    auto suffix = [&](std::size_t i) -> char {
        const std::string& n = names[i];
        if (n.size() != prefix.size() + 1 || n.compare(0, prefix.size(), prefix) != 0)
            return 0;
        return n.back();
    };
    if (members.size() == 1) {
        const char c = suffix(members.front());
        if (c == 'Y' || c == 'L')
            ++colorCount;
        return;
    }
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t r = kNone, g = kNone, b = kNone, a = kNone, luminance = kNone;
    for (std::size_t i : members) {
        switch (suffix(i)) {
        case 'R': r = i; break;
        case 'G': g = i; break;
        case 'B': b = i; break;
        case 'A': a = i; break;
        case 'Y':
        case 'L': luminance = i; break;
        default: break;
        }
    }
    std::vector<std::size_t> leading;
    if (r != kNone && g != kNone && b != kNone) {
        colorCount += 3;
        leading = {r, g, b};
        if (a != kNone)
            leading.push_back(a);
    } else if (luminance != kNone) {
        colorCount += 1;
        leading = {luminance};
    } else {
        return;
    }
    auto slot = members.begin();
    for (std::size_t i : leading)
        position[i] = *slot++;
    for (std::size_t i : members)
        if (std::find(leading.begin(), leading.end(), i) == leading.end())
            position[i] = *slot++;
}

} // namespace

ExrChannelLayout layoutExrChannels(const std::vector<std::string>& names)
{
    ExrChannelLayout layout;
    const std::size_t n = names.size();
    layout.position.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        layout.position[i] = i;

    std::map<std::string, Range> layerMap;
    std::map<std::string, std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < n; ++i) {
        std::string key;
        if (splitLayer(names[i], key))
            layout.layered = true;
        members[key].push_back(i);
        auto it = layerMap.find(key);
        if (it == layerMap.end())
            layerMap.emplace(key, Range(i, i + 1));
        else
            it->second.second = i + 1;
    }

    if (layout.layered) {
        for (const auto& [group, indices] : members)
            orderGroup(group, indices, names, layout.position, layout.colorCount);
    } else if (n > 0) {
        const std::vector<std::size_t> all = layout.position;   // 0 .. n-1, copied: the call reorders positions
        orderGroup(std::string(), all, names, layout.position, layout.colorCount);
    }

    // A layer named "color" goes to the front; what stood before it moves up.
    if (layout.layered) {
        const auto color = layerMap.find("color");
        if (color != layerMap.end() && color->second.first != 0) {
            const Range moved = color->second;
            const std::size_t size = moved.second - moved.first;
            for (std::size_t& p : layout.position) {
                if (p >= moved.first && p < moved.second)
                    p -= moved.first;
                else if (p < moved.first)
                    p += size;
            }
            for (auto& [name, range] : layerMap) {
                if (name == "color")
                    range = Range(0, size);
                else if (range.first < moved.first)
                    range = Range(range.first + size, range.second + size);
            }
        }
    }

    const bool namedColor = std::find(names.begin(), names.end(), "color") != names.end();
    if (!layout.layered && layout.colorCount != 0 && !namedColor) {
        layout.layers.emplace("color", Range(0, layout.colorCount));
        for (std::size_t i = 0; i < n; ++i)
            if (layout.position[i] >= layout.colorCount)
                layout.layers.emplace(names[i], Range(layout.position[i], layout.position[i] + 1));
    } else if (layout.layered) {
        layout.layers = layerMap;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            layout.layers.emplace(names[i], Range(layout.position[i], layout.position[i] + 1));
    }
    return layout;
}

} // namespace LUMERIX::utils
