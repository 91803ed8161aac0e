#include <LUMERIX/decode/Cpa2Textures.h>

#include <LUMERIX/carpaint/Cpa2_Offsets.h>
#include <base/NumberText.h>

#include <glsl/CookTorrance.glsl.h>
#include <glsl/Cpa2BodyHead.glsl.h>
#include <glsl/Cpa2BodyTail.glsl.h>

#include <string>

namespace LUMERIX::decode {

namespace {

void replaceAll(std::string& text, const std::string& key, const std::string& value)
{
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

// A GLSL float literal: the shortest text that reads back to the value, with
// a decimal point where it lacks one.
std::string glslFloat(float value)
{
    std::string text = base::formatFloat(value);
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

// The car paint 2 body: shaders/Cpa2BodyHead.glsl, the Cook-Torrance terms it
// shares with car paint 1 (shaders/CookTorrance.glsl), then
// shaders/Cpa2BodyTail.glsl. The engine's frame supplies the light records and
// counts, the frame and mapping helpers, the varyings and FragColor; the
// decoder's defines (NUM_LOBES, NO_FLAKES, CLEARCOAT_WVF,
// CLEARCOAT_WVF_NORMAL_ONLY, THETA_FI_SLICE_LUT_SIZE) come first. The
// placeholders @RND_PAIRS@ and @RND_NUMBERS@ of the head are filled in from
// the offset table the CPU look-up reads.
const std::string& cpa2ShaderBody()
{
    static const std::string body = [] {
        std::string text = std::string(glsl::Cpa2BodyHead) + glsl::CookTorrance + glsl::Cpa2BodyTail;
        std::string numbers;
        for (int i = 0; i < 2 * cpa2::kFlakeOffsetCount; ++i) {
            if (i > 0)
                numbers += i % 6 == 0 ? ",\n    " : ", ";
            numbers += glslFloat(cpa2::kFlakeOffsets[i]);
        }
        replaceAll(text, "@RND_PAIRS@", std::to_string(cpa2::kFlakeOffsetCount));
        replaceAll(text, "@RND_NUMBERS@", numbers);
        return text;
    }();
    return body;
}

} // namespace LUMERIX::decode
