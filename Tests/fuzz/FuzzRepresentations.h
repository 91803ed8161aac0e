#pragma once
// The walk of the harnesses that read representations from a material file:
// the first representations of the first materials, each handed to a visit.

#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>

#include <algorithm>
#include <cstddef>
#include <exception>

namespace lxfuzz {

// Calls visit(node) for the first `maxRepresentations` representations of
// each of the first `maxMaterials` materials of an open file; answers the sum
// of what the visits answer. Listing a damaged group raises the node tree's
// documented "HDF5 call failed": the walk ends there and what was visited so
// far counts.
template <class Visit>
std::size_t visitRepresentations(wvf::WvfFile& file, int maxMaterials, int maxRepresentations, Visit&& visit)
{
    std::size_t total = 0;
    try {
        wvf::WvfMaterialCollectionNode* materials = file.findMaterials();
        if (!materials)
            return 0;
        const int materialCount = std::min(materials->childCount(), maxMaterials);
        for (int m = 0; m < materialCount; ++m) {
            auto* material = dynamic_cast<wvf::WvfMaterialNode*>(materials->childAt(m, true));
            wvf::WvfRepresentationEnumerationNode* all = material ? material->findRepresentations() : nullptr;
            if (!all)
                continue;
            for (int r = 0; r < maxRepresentations; ++r)
                if (wvf::WvfRepresentationNode* node = all->member(r))
                    total += visit(node);
        }
    } catch (const std::exception&) {
    }
    return total;
}

} // namespace lxfuzz
