/*
 * Builds descriptors and thumbnails from nothing but an index or a colour, so a test can work out
 * what it should see without any files on disk. The index selects the descriptor type, origin,
 * representation kind and approval by separate remainders, and the colour function feeds the
 * thumbnail. The /lib paths are plain text that is never opened here.
 */
#include "GuiFixtures.h"

#include <memory>
#include <vector>

namespace materialsgui {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Thumbnails::Thumbnail;
using Libraries::Materials::Thumbnails::ThumbnailPtr;

// isEqual() compares addresses, so a clone does not equal the origin it was made from.
Libraries::Materials::Descriptor::MaterialOriginPtr DeviceOrigin::clone() const
{
    return std::make_shared<DeviceOrigin>();
}

ThumbnailPtr uniformThumbnail(int width, int height, const std::array<float, 3>& rgb)
{
    // Sizes must not be negative: the cast to size_t would turn them into huge counts.
    std::vector<float> values(std::size_t(width) * std::size_t(height) * 3);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = rgb[i % 3];
    auto thumbnail = std::make_shared<Thumbnail>();
    thumbnail->copyPackedData(values.data(), width, height, 3);
    return thumbnail;
}

// Red repeats every 5 indexes and green every 7, while blue falls steadily and reaches 0 at i =
// 24. For i = 8 the colour is 0.22, 0.185, 0.4.
std::array<float, 3> generatedColour(int i)
{
    // Well apart from each other and from the grey of the veil.
    return {0.1f + 0.04f * float(i % 5), 0.15f + 0.035f * float(i % 7), 0.6f - 0.025f * float(i)};
}

MaterialDescriptorPtr generatedDescriptor(int i)
{
    const std::wstring n = std::to_wstring(i);
    MaterialDescriptorPtr d;
    switch (i % 8) {
    case 0: d = std::make_shared<SingleMaterialDescriptor>(); break;
    case 1: d = std::make_shared<UnsupportedMaterialDescriptor>(L"/lib/unsupported" + n + L".btf"); break;
    case 2: d = std::make_shared<MaterialCatalogDescriptor>(); break;
    case 3: d = std::make_shared<MultiLayeredMaterialDescriptor>(); break;
    case 4: d = std::make_shared<LayeredCombinedMaterialDescriptor>(); break;
    case 5: d = std::make_shared<LayeredPartialMaterialDescriptor>(); break;
    case 6: d = std::make_shared<MaterialSlotDescriptor>(); break;
    default: d = std::make_shared<FileSystemFolderDescriptor>(); break;
    }
    d->setDisplayName(L"material " + n);
    // Types 1 and 6 get no origin here; the unsupported one received its path in the constructor.
    switch (i % 8) {
    case 0:
    case 4:
    case 5: d->setOrigin(std::make_shared<WvfFileMaterialOrigin>(L"/lib/m" + n + L".wvf", "M")); break;
    case 2: d->setOrigin(std::make_shared<WvfCatalogFileOrigin>(L"/lib/catalog" + n + L".wvf")); break;
    case 3: d->setOrigin(std::make_shared<WvfMultiLayeredFileOrigin>(L"/lib/layered" + n + L".wvf", "L")); break;
    case 7: d->setOrigin(std::make_shared<FolderOrigin>(L"/lib/folder" + n)); break;
    default: break;
    }
    // The cast also succeeds for types derived from SingleMaterialDescriptor, such as the
    // multi-layered one.
    if (auto single = std::dynamic_pointer_cast<SingleMaterialDescriptor>(d)) {
        single->setRepresentations({{1 + i % 5, MaterialFileVersion(1, 0, 0), L"Svbrdf"}});
        // Remainder 0 leaves approval unset, 1 approves and 2 refuses; i = 8 gives kind 4,
        // refused.
        single->setApproved(i % 3 == 0 ? std::optional<bool>() : std::optional<bool>(i % 3 == 1));
    }
    d->setThumbnail(uniformThumbnail(64, 48, generatedColour(i)));
    return d;
}

} // namespace materialsgui
