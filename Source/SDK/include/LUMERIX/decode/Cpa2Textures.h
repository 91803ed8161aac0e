#pragma once
// The texture decoder of second-generation car paint representations,
// registered under "CarPaint2": the colour table ("BRDFcolors"), the flake
// BTF as a mipmapped texture array of all rows' slices ("BTFflakes"), the
// clear coat's normal map when it has one ("ClearcoatNormal"), the uniforms
// of the BRDF, flakes, coat and editing scales, and for target system 1 the
// car paint 2 GLSL body behind its defines.

#include <LUMERIX/carpaint/Cpa2_Data.h>
#include <LUMERIX/decode/TextureDecoding.h>

#include <string>
#include <vector>

namespace LUMERIX::decode {

class Cpa2Textures : public TextureDecoder, public cpa2::CarPaintBase {
public:
    // Entries of "thetaFI_sliceLUT" (and THETA_FI_SLICE_LUT_SIZE). A flake BTF
    // needs one entry per row and one after the last, so it may have at most
    // kSliceTableSize - 1 rows.
    static constexpr int kSliceTableSize = 64;

    Cpa2Textures();
    ~Cpa2Textures() override;

    // Replaces `out` by a copy of the uniforms (nothing when `out` is them).
    void getProperties(ShaderParameterMap& out) override;
    int getNumTextures() override;
    // std::invalid_argument "index out of range" outside 0 .. count - 1.
    DecodedTexture& getTexture(int index) override;
    const DecodedTexture& getTexture(int index) const override;
    std::string getShaderSource() override { return shaderSource; }
    // The base initialisation, then the paint's load and everything built
    // from it. False, with the reason logged at severity error, when loading
    // or building fails.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int textureOrigin,
                     int targetSystem) override;
    // The same from an item of class CarPaint2 ("Unsupported representation
    // class!" otherwise); the decoder's size is the item's largest.
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                    const std::string& targetColorSpace, int textureOrigin,
                                    int targetSystem) override;

    // The steps after loading, for the decoder's target system, colour space
    // and origin, with (widthMM, heightMM) the representation's size: pixel
    // sizes, uniforms, textures and shader text. Throws the SDK error
    // ("Internal shader uniform too small" for a flake BTF of
    // kSliceTableSize rows or more, "TargetSystem not supported" for targets
    // 2 and 3, "Not implemented yet" above) before any texture is built.
    void buildFromData(const cpa2::CarPaintData& data, float widthMM, float heightMM);
    void computeUniforms(float widthMM, float heightMM, const cpa2::CarPaintData& data);
    void buildTexture(int index, const cpa2::CarPaintData& data);
    void buildShaderSource(const cpa2::CarPaintData& data);

    std::vector<DecodedTexture> textures;
    ShaderParameterMap uniforms;
    std::string shaderSource;
};

// The mip chain of the flake texture array: level l of `levels` images holds
// every row's slices one after the other (row r from the sum of the earlier
// rows' depths on), (W >> l) x (H >> l) texels of the first row's size and
// channels. Each level is the previous one reduced by a 3 x 3 Gaussian
// (sigma 0.5) at every other texel, mirrored at the borders (-1 reads 1);
// `flip` turns every slice upside down first. Rows are built in parallel.
// Throws the SDK error "Unexpected dimensions of data property" for a row of
// another width, height or channel count than the first.
void buildFlakeTextureLevels(const cpa2::FlakeBtf& flakes, int levels, bool flip,
                             std::vector<utils::Texture<half>>& out);

// The fixed GLSL body of the car paint 2 shader (it begins "#line 1 2"); the
// decoder puts its defines (NUM_LOBES, NO_FLAKES, CLEARCOAT_WVF,
// CLEARCOAT_WVF_NORMAL_ONLY, THETA_FI_SLICE_LUT_SIZE) in front of it.
const std::string& cpa2ShaderBody();

class TextureDecoderRegistry;
// Enters the decoder into the registry under carPaint2RegistryKey().
void registerCpa2Textures(TextureDecoderRegistry& registry);

} // namespace LUMERIX::decode
