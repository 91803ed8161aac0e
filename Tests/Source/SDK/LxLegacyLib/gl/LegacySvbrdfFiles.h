#pragma once
// Legacy SVBRDF files for the program tests: one texel of each model code
// and shadow type, with values exactly representable in half precision.

#include "../LegacyFileWriter.h"

#include <LUMERIX/brdf/SVBRDFShadowModel.h>
#include <LUMERIX/legacy/LegacyBrdfModels.h>
#include <LUMERIX/legacy/Svbrdf.h>

#include <sstream>
#include <vector>

namespace legacygl {

namespace bd = LUMERIX::legacy::btfdecode;

inline void load(bd::svbrdf& s, const legacytest::Svbrdf& f)
{
    std::istringstream in(legacytest::svbrdfBytes(f));
    s.load(in, L"/tmp/x.svbrdf", 0, nullptr, 1.0f);
}

// A texel of code `code` with `channels` albedos and the shadow values of
// `shadow`, all exactly representable in half precision.
inline std::vector<float> texelOf(int code, int shadow, int channels)
{
    std::vector<float> t = {0.0f, 0.0f, 1.0f};
    for (int i = 0; i < channels; ++i)
        t.push_back(0.25f + 0.125f * float(i));
    for (int i = 0; i < channels; ++i)
        t.push_back(0.5f);
    const auto model = LUMERIX::legacy::common::createBrdfModel(code);
    std::vector<float> p(4);
    model->initialSpecularParameters(p.data());
    if (code >= 6 && code <= 13) {
        p = {0.3125f, 0.0f, 0.25f};
        if (code >= 10)
            p[1] = 0.015625f;
    } else if (code >= 17) {
        p = code <= 18 ? std::vector<float>{0.3125f, 1.5f} : std::vector<float>{0.3125f, 0.0625f};
        if (code == 18 || code == 20)
            p = {0.0f, 0.3125f, 0.25f, code == 18 ? 1.5f : 0.0625f};
    }
    t.insert(t.end(), p.begin(), p.begin() + model->numSpecularParameters());
    const auto shadowModel = bd::createShadowModel(shadow, channels);
    for (int i = 0; shadowModel && i < shadowModel->parameterCount(); ++i)
        t.push_back(0.125f * float(i % 5));
    return t;
}


} // namespace legacygl
