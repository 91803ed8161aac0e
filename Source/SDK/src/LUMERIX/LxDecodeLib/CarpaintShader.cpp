#include <LUMERIX/decode/CarPaintTextures.h>

#include <glsl/CarPaintBodyHead.glsl.h>
#include <glsl/CarPaintBodyTail.glsl.h>
#include <glsl/CookTorrance.glsl.h>

#include <string>

namespace LUMERIX::decode {

// The car paint body: shaders/CarPaintBodyHead.glsl, the Cook-Torrance terms
// it shares with car paint 2 (Beckmann distribution, Schlick's Fresnel, the
// shadowing term and the horizon threshold, shaders/CookTorrance.glsl), then
// shaders/CarPaintBodyTail.glsl. The engine's frame supplies the light
// records and counts, the frame and mapping helpers, the varyings and
// FragColor; the decoder's defines (NUM_LOBES, NO_FLAKES, AREA_FORESHORTENING)
// come first.
const char* carPaintShaderBody()
{
    static const std::string body =
        std::string(glsl::CarPaintBodyHead) + glsl::CookTorrance + glsl::CarPaintBodyTail;
    return body.c_str();
}

} // namespace LUMERIX::decode
