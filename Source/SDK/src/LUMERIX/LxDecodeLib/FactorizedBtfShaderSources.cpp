// The factorised BTFs' GLSL, kept in shaders/DfmfBtf.glsl and
// shaders/DpvfBtf.glsl and embedded at build time.

#include <LUMERIX/decode/FactorizedBtfShaderSources.h>

#include <glsl/DfmfBtf.glsl.h>
#include <glsl/DpvfBtf.glsl.h>

namespace LUMERIX::decode {

const char* const dfmfBtfShaderBlock = glsl::DfmfBtf;

const char* const dpvfBtfShaderBlock = glsl::DpvfBtf;

} // namespace LUMERIX::decode
