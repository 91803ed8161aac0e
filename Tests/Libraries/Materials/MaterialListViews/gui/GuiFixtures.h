#pragma once
// Descriptors and thumbnails the list view's GUI tests show.

#include <Libraries/Materials/Descriptor/MaterialDescriptor.h>

#include <array>
#include <string>

namespace materialsgui {

// A thumbnail of one linear colour, w × h, three channels.
Libraries::Materials::Thumbnails::ThumbnailPtr uniformThumbnail(int width, int height, const std::array<float, 3>& rgb);

// The i-th of a set that cycles through all eight descriptor types (single,
// unsupported, catalog, multi-layered, layered combined, layered partial,
// slot, folder), each with its own uniform thumbnail colour; single
// materials carry representations of the kinds 1 to 5 and alternate
// approval.
Libraries::Materials::Descriptor::MaterialDescriptorPtr generatedDescriptor(int i);

// The linear colour of generatedDescriptor(i)'s thumbnail.
std::array<float, 3> generatedColour(int i);

// An origin of the measurement device's location (type 8), which only the
// device side makes.
class DeviceOrigin : public Libraries::Materials::Descriptor::MaterialOrigin {
public:
    DeviceOrigin() : MaterialOrigin(8) {}
    Libraries::Materials::Descriptor::MaterialOriginPtr clone() const override;
    bool isEqual(const MaterialOrigin* other) const override { return other == this; }
    using MaterialOrigin::isEqual;
};

} // namespace materialsgui
