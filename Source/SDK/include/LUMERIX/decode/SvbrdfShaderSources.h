#pragma once
// The fixed GLSL texts of the SVBRDF part of a material's fragment program.
// The SVBRDF texture decoder writes its generated defines (model id, shadow
// model, Gaussian lobe layout, feature flags, the PARAM_ channel macros and
// readBrdfParams) in front of them; the engine puts its version line, scene
// defines, shared fragment code and lighting code before that, and its entry
// point, which calls shade_btf, after it.

namespace LUMERIX::decode {

// The BRDF body: model ids and families, uniforms, the per-texel record
// viewdata, every model's specular term, Gaussian lobes, shadow models, and
// btf, brdf_weighted and btf_prefiltered. Starts with "// shadertype=glsl".
extern const char* const svbrdfBrdfShaderBody;
// The lighting body: clear coat, subsurface scattering, the light loops and
// shade_btf. Starts with "#line 1 3".
extern const char* const svbrdfLightingShaderBody;
// The second fragment text of the program (the shadow stage): discards
// fragments whose alpha is below 0.1 when HAS_ALPHA is defined; writes
// gl_FragColor, so the stage needs a compatibility version line.
extern const char* const svbrdfAlphaTestShaderBody;

} // namespace LUMERIX::decode
