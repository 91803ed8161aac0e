#pragma once
// A flat environment for the filter tests: every element holds one value, so
// any correctly normalised filter must give that value back (or pi times it
// for the cosine-weighted diffuse integral).

#include <LUMERIX/utils/Texture.h>

#include <cstddef>

namespace mviewtest {

// A w x h image of c channels, every element `value`.
inline LUMERIX::utils::Texture<float> constantImage(std::size_t w, std::size_t h, std::size_t c, float value)
{
    LUMERIX::utils::Texture<float> t;
    t.resize(w, h, 1, c);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = value;
    return t;
}

} // namespace mviewtest
