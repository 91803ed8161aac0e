#pragma once
// The clear coat of a second-generation car paint: a refracting layer over
// the paint with its index of refraction and an optional normal map.

#include <LUMERIX/utils/Texture.h>

namespace wvf {
class WvfRepresentationNode;
namespace resource {
class WvfRepresentationItem;
}
} // namespace wvf

namespace LUMERIX::cpa2 {

struct ClearCoat {
    ClearCoat() { reset(); }

    // ior 1, no normal map, no physical size; noRefraction keeps its value.
    void reset() noexcept;

    utils::Texture<float> normalMap; // tangent-space normals, width x height x 1 x 3
    float ior = 1.0f;                // 1 means no coat
    float widthMM = 0.0f;            // physical size of one copy of the normal map
    float heightMM = 0.0f;
    bool noRefraction = false;       // only the coat's Fresnel reflection applies
};

// Fills the coat from a clear-coat filter node; a null node only resets it.
// Files of format 1.0.0 or older give "BinderIOR" (1 when unreadable) and no
// normal map. Later ones take the IOR resource (else "BinderIOR", else 1),
// "NoRefraction" and a normal map whose data are [height, width, 3] (another
// shape gives none, without a message). Errors in the SDK format: "Reading
// data from resource failed".
void readClearCoat(ClearCoat& coat, wvf::WvfRepresentationNode* node);
// The same from an item: its IOR (a constant of one channel, else "Unsupported
// IOR resource!"; "Reading data from IOR resource failed!") and its normal map
// with its physical size. noRefraction is not stored in items and stays.
void readClearCoat(ClearCoat& coat, const wvf::resource::WvfRepresentationItem* item);

} // namespace LUMERIX::cpa2
