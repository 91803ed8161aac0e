#pragma once
// Material files for the decoder tests, written by the sample-material
// generator: with 1 texel every map is one constant value (and the normal is
// (0, 0, 1)), so a preview or BRDF table can be checked pixel by pixel
// against the published formulas.

#include <WvfSample/SampleMaterial.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/WvfItem.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace decodetest {

inline std::wstring widePath(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

inline wvf::sample::SampleOptions sampleOptions(wvf::sample::ESampleVariant variant, std::size_t texels,
                                                double millimetres, std::uint32_t seed,
                                                const std::string& name = "Sample")
{
    wvf::sample::SampleOptions o;
    o.variant = variant;
    o.texels = texels;
    o.millimetres = millimetres;
    o.seed = seed;
    o.materialName = name;
    return o;
}

// Writes the materials into one new file; false (with a test failure) when
// that does not work.
inline bool writeMaterials(const std::string& path, const std::vector<wvf::sample::SampleOptions>& materials)
{
    wvf::WvfFile file(widePath(path), true, false, false);
    if (!file.isOpen()) {
        ADD_FAILURE() << "cannot create " << path;
        return false;
    }
    for (const auto& o : materials) {
        auto material = wvf::sample::makeSampleMaterial(o);
        if (!material->write(&file, o.materialName, wvf::resource::EResourceWriteMode::Duplicate, false)) {
            ADD_FAILURE() << "cannot write " << o.materialName;
            return false;
        }
    }
    return true;
}

inline wvf::WvfRepresentationNode* representation(wvf::WvfFile& file, const std::string& material, int index = 0)
{
    wvf::WvfMaterialNode* m = file.findMaterials() ? file.findMaterials()->member(material) : nullptr;
    wvf::WvfRepresentationEnumerationNode* all = m ? m->findRepresentations() : nullptr;
    return all ? all->member(index) : nullptr;
}

} // namespace decodetest
