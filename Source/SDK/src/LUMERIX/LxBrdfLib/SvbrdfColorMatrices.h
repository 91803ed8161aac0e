#pragma once
// The colour matrices the CPU evaluation caches (shared by the SVBRDF's
// sources: the loader clears them).

#include <LUMERIX/brdf/Svbrdf.h>

#include <Wvf/resource/ColorSpec.h>

#include <array>

namespace LUMERIX::brdf {

// The 3 x 3 matrices that bring the diffuse colour, the specular colour and
// their factors into the SVBRDF's colour spec, with the pointers they were
// made for.
struct Svbrdf::ColorMatrices {
    struct Entry {
        const Resource* resource = nullptr;
        const wvf::resource::ColorSpec* spec = nullptr;
        bool apply = false;
        float m[9] = {};
    };
    const wvf::resource::ColorSpec* target = nullptr;
    std::array<Entry, 4> entries;

    bool matches(const wvf::resource::ColorSpec* t, const std::array<const Resource*, 4>& rs) const
    {
        if (t != target)
            return false;
        for (std::size_t i = 0; i < 4; ++i)
            if (entries[i].resource != rs[i] || (rs[i] && entries[i].spec != rs[i]->colorSpec().get()))
                return false;
        return true;
    }
};


} // namespace LUMERIX::brdf
