#pragma once
// The texture decoder of first-generation car paint representations,
// registered under "CarPaint": four textures ("BRDFcolors" the colour table,
// "BTFpatches" the flake patch atlas, "BTFsynth" the synthesis texture,
// "BTFLightIndicesAndWeights" the flakes' light interpolation), the uniforms
// of the BRDF, the flakes and the paint's scales, and for target system 1
// the car paint GLSL body behind its defines.
//
// Target systems 2 and 3 get 8-bit forms of the colour table and the atlas
// and no shader text of their own; target 3 without flakes only the colour
// table. A second initialisation adds to the uniforms of the first.

#include <LUMERIX/carpaint/CarPaint.h>
#include <LUMERIX/decode/TextureDecoding.h>

#include <string>
#include <vector>

namespace LUMERIX::decode {

class CarPaintTextures : public TextureDecoder, public carpaint::CarPaintBase {
public:
    CarPaintTextures();
    ~CarPaintTextures() override;

    // Replaces `out` by a copy of the uniforms (nothing when `out` is them).
    void getProperties(ShaderParameterMap& out) override;
    int getNumTextures() override;
    // std::invalid_argument "index out of range" outside 0 .. count - 1.
    DecodedTexture& getTexture(int index) override;
    const DecodedTexture& getTexture(int index) const override;
    std::string getShaderSource() override { return shaderSource; }
    // Loads the paint (with flake mip levels) and builds textures, uniforms
    // and shader text. False, with the reason logged, when the base
    // initialisation fails, loading fails or the target system is not 0 to 3.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int textureOrigin,
                     int targetSystem) override;
    // The decoder reads the paint from its node: false.
    bool initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                            wvf::decoding::v1_5::detail::CPUDecoderInterface* source, int targetSystem) override;
    // Car paints are not read from items: false.
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                    const std::string& targetColorSpace, int textureOrigin,
                                    int targetSystem) override;

    // The steps after loading, for a paint loaded with mip levels: pixel
    // sizes, uniforms, textures and shader text for the decoder's target
    // system and colour space. Errors are thrown (the SDK's "Not implemented
    // yet" for a target system other than 0 to 3).
    void buildFromPaint(const carpaint::CarPaintData& paint);
    void buildUniforms(const carpaint::CarPaintData& paint);
    void buildTexture(int index, const carpaint::CarPaintData& paint);
    void buildShaderSource(const carpaint::CarPaintData& paint);

    std::vector<DecodedTexture> textures;
    ShaderParameterMap uniforms;
    std::string shaderSource;
};

// The fixed GLSL body of the car paint shader (it begins "#line 1 2"); the
// decoder puts its defines (NUM_LOBES, NO_FLAKES, AREA_FORESHORTENING) in
// front of it.
const char* carPaintShaderBody();

// The 8-bit forms of targets 2 and 3: a colour table value times 84.99991,
// truncated and saturated to 0 ... 255 (NaN gives 0); a flake value mapped
// from [-0.03, 1.5] by a square root onto 0 ... 255, rounded.
unsigned char colorTableByte(float value);
unsigned char flakeAtlasByte(float value);

class TextureDecoderRegistry;
// Enters the decoder into the registry under carPaintRegistryKey().
void registerCarPaintTextures(TextureDecoderRegistry& registry);

} // namespace LUMERIX::decode
