#include <LUMERIX/decode/ReadHalfDataset.h>

#include <LUMERIX/utils/TextureHalf.h>
#include <Wvf/WvfBaseNode.h>

#include <cstring>
#include <vector>

namespace wvf {

namespace {
constexpr int kFloatClass = 1;
}

bool readHalfDataset(const WvfBaseNode& node, const std::string& name, half* values, std::uint64_t count)
{
    static_assert(sizeof(half) == sizeof(std::uint16_t), "half is a 16-bit pattern");
    if (!values || node.datasetElementCount(name) != count)
        return false;
    // Read into a scratch array first so that a read that fails half way
    // leaves the caller's array as it was.
    if (node.datasetScalarType(name, true) == kFloatClass) {
        // A float dataset converted to 16-bit integers would give its values
        // rounded to integers, not their half patterns.
        std::vector<float> floats(count);
        if (!node.readDatasetRaw(name, floats.data(), count, nativeFloatType()))
            return false;
        for (std::uint64_t i = 0; i < count; ++i)
            values[i] = half(floats[i]);
        return true;
    }
    std::vector<std::uint16_t> bits(count);
    if (!node.readDatasetRaw(name, bits.data(), count, nativeUInt16Type()))
        return false;
    for (std::uint64_t i = 0; i < count; ++i)
        values[i].setBits(bits[i]);
    return true;
}

} // namespace wvf
