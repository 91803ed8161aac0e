#pragma once
// A view of packed float colour values: a pixel starts every `stride` floats
// and its channels are its first values. Copies nothing.

#include <cstddef>
#include <optional>

namespace wvf::resource {

struct ColorRange {
    const float* begin = nullptr;
    const float* end = nullptr;
    // Floats per pixel; when absent, the reader's own channel count (3 for the
    // colour transforms).
    std::optional<std::size_t> stride;

    ColorRange() = default;
    ColorRange(const float* first, const float* last) : begin(first), end(last) {}
    ColorRange(const float* first, const float* last, std::size_t channelStride)
        : begin(first), end(last), stride(channelStride) {}

    std::size_t strideOr(std::size_t fallback) const noexcept { return stride ? *stride : fallback; }
};

} // namespace wvf::resource
