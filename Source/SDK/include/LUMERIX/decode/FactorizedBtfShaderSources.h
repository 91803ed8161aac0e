#pragma once
// The fixed GLSL blocks of the factorised BTF texture decoders. Each defines
// viewdata, lightdata, precalcViewData, precalcLightData and btf for the
// SVBRDF lighting body, which the decoders append after it; both use PMap of
// the engine's shared fragment code.

namespace LUMERIX::decode {

// Full-matrix factorisation. Starts with "#line 1 2". Reads the defines
// USE_PMAP (parabolic-map angular textures; else the explicit ones with the
// index/weight texture), USE_SYNTH_LOOKUP and GAMMA_INV2.
extern const char* const dfmfBtfShaderBlock;
// Per-view factorisation. Starts with "#line 1 2". Reads GAMMA_INV2.
extern const char* const dpvfBtfShaderBlock;

} // namespace LUMERIX::decode
