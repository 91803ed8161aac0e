// The seeds of the item harness: the sample materials of every variant, small
// (16 texels) so that the fuzzer runs fast, and the material file seeds.

#include "ItemsFuzz.h"

#include <WvfSample/SampleMaterial.h>

#include <boost/filesystem.hpp>

namespace lxfuzz {

std::size_t writeItemsSeeds(const std::string& folder)
{
    namespace fs = boost::filesystem;
    const fs::path dir = fs::path(folder) / "wvfitems";
    fs::create_directories(dir);
    std::size_t written = 0;
    for (wvf::sample::ESampleVariant variant : {wvf::sample::ESampleVariant::Ward,
                                                wvf::sample::ESampleVariant::WardAnisotropic,
                                                wvf::sample::ESampleVariant::GgxFresnel}) {
        wvf::sample::SampleOptions options;
        options.texels = 16;
        options.millimetres = 20.0;
        options.variant = variant;
        const std::string name = wvf::sample::variantName(variant);
        options.materialName = "Sample-" + name;
        std::string error;
        written += wvf::sample::writeSampleMaterial((dir / (name + ".wvf")).string(), options, error) ? 1 : 0;
    }
    // The XYZ colour spec takes the other colour path of the SVBRDF loader.
    wvf::sample::SampleOptions xyz;
    xyz.texels = 16;
    xyz.variant = wvf::sample::ESampleVariant::GgxFresnel;
    xyz.colorSpec = "XYZ,E";
    std::string error;
    written += wvf::sample::writeSampleMaterial((dir / "ggx-fresnel-xyz.wvf").string(), xyz, error) ? 1 : 0;
    written += writeWvfSeeds(dir.string());
    return written;
}

} // namespace lxfuzz
