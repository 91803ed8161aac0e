// The SVBRDF's GLSL, kept in shaders/Svbrdf*.glsl and embedded at build time.
// Conventions inside the texts: the surface frame (t, b, n) is the
// interpolated world frame; the BRDF frame (vd.t, vd.b, vd.n) is the
// per-texel normal map's frame expressed in the surface frame; V and light
// directions handed to the specular terms are in the BRDF frame. NL, NV, NH,
// VH are the clamped dot products of the usual names.

#include <LUMERIX/decode/SvbrdfShaderSources.h>

#include <glsl/SvbrdfAlphaTest.glsl.h>
#include <glsl/SvbrdfBrdf.glsl.h>
#include <glsl/SvbrdfLighting.glsl.h>

namespace LUMERIX::decode {

const char* const svbrdfBrdfShaderBody = glsl::SvbrdfBrdf;

const char* const svbrdfLightingShaderBody = glsl::SvbrdfLighting;

const char* const svbrdfAlphaTestShaderBody = glsl::SvbrdfAlphaTest;

} // namespace LUMERIX::decode
