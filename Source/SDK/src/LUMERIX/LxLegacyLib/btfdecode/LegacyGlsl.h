#pragma once
// The GLSL texts of the legacy decoders for the desktop target. The engine
// places its own shared fragment code (constants, PMap, toSystem,
// YuvNonLinear2Rgb, multMaterialLight, the fragment inputs and FragColor) and
// the scene's light uniforms before a material's text and may not see them
// declared twice, so these texts hold only what follows them: a decoder's
// block (viewdata, precalcViewData, btf) and the entry function shade_btf.

#include <string>

namespace LUMERIX::legacy::btfdecode {

// The DFMF block; with `synthesis` the spatial look-ups go through SynthMap.
std::string dfmfGlslText(bool synthesis);
// The DPVF block: the three nearest views from AngularIplLookupWeights, each
// a sum of angular by spatial factors.
const char* dpvfGlslText();
// The SVBRDF block for the defines MODEL, SHADOWMODEL and GLOBAL_CHROMA
// placed before it.
const char* svbrdfGlslText();
// shade_btf: the view frame, then btf summed over the point and directional
// lights of the scene.
const char* legacyMainGlslText();

} // namespace LUMERIX::legacy::btfdecode
