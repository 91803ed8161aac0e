// The legacy decoders' GLSL, kept in btfdecode/shaders/Legacy*.glsl and
// embedded at build time. The model and shadow model ids, the DPVF textures
// and the view frame of shade_btf are included from the current decoders'
// shaders/shared folder, so both read one table.

#include "LegacyGlsl.h"

#include <glsl/LegacyDfmfBtf.glsl.h>
#include <glsl/LegacyDfmfPlain.glsl.h>
#include <glsl/LegacyDfmfSynthesis.glsl.h>
#include <glsl/LegacyDfmfUniforms.glsl.h>
#include <glsl/LegacyDpvf.glsl.h>
#include <glsl/LegacyMain.glsl.h>
#include <glsl/LegacySvbrdf.glsl.h>

namespace LUMERIX::legacy::btfdecode {

std::string dfmfGlslText(bool synthesis)
{
    std::string text = glsl::LegacyDfmfUniforms;
    text += synthesis ? glsl::LegacyDfmfSynthesis : glsl::LegacyDfmfPlain;
    text += glsl::LegacyDfmfBtf;
    return text;
}

const char* dpvfGlslText()
{
    return glsl::LegacyDpvf;
}

const char* svbrdfGlslText()
{
    return glsl::LegacySvbrdf;
}

const char* legacyMainGlslText()
{
    return glsl::LegacyMain;
}

} // namespace LUMERIX::legacy::btfdecode
