#pragma once
// The base of every texture decoder, and the routines all decoder families
// share: the checked setter of the common decoder state, the target colour
// spec and colour matrices, and the packing of hemisphere interpolation
// tables into a look-up index texture.

#include <LUMERIX/decode/DecoderBase.h>
#include <LUMERIX/decode/DecoderInterfaces.h>
#include <Wvf/resource/ColorMatrix.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LUMERIX::utils {
template <typename T>
class HemisphereLerp;
}

namespace LUMERIX::decode {

// The GPU targets textures and shader text are made for.
enum ETargetSystem : int {
    kTargetDesktopGL = 1,
    ID_WEBGL = 2,
    ID_IOS = 3,
};

class TextureDecoder : public wvf::decoding::v1_5::detail::TextureDecoderInterface, public DecoderBase {
public:
    TextureDecoder();
    ~TextureDecoder() override;

    std::string getExtraShaderSource() override { return std::string(); }
    std::int64_t getWidthPixels() override { return widthPixels; }
    std::int64_t getHeightPixels() override { return heightPixels; }
    float getWidthMM() override { return widthMM; }
    float getHeightMM() override { return heightMM; }
    const std::string& getTargetColorSpaceString() override { return targetColorSpace; }
    std::shared_ptr<const wvf::resource::ColorSpec> getTargetColorSpec() override;
    int getTextureOrigin() override { return textureOrigin; }
    int getTargetSystem() override { return targetSystem; }
    // The first step of every family's initialisation: stores the target
    // system, logs the representation and stores its sizes with the colour
    // space and origin (checkTextureOrigin); false for a null node or origin -1.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace, int textureOrigin,
                     int targetSystem) override;
    // The base cannot reuse a CPU decoder's data: false.
    bool initFromCPUDecoder(wvf::WvfRepresentationNode* node,
                            wvf::decoding::v1_5::detail::CPUDecoderInterface* source, int targetSystem) override;
    // The base cannot read items: false.
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                    const std::string& targetColorSpace, int textureOrigin,
                                    int targetSystem) override;

    // ETargetSystem value; 0 until initialised.
    std::int32_t targetSystem = 0;
};

// The only writer of the decoder's sizes, colour space and origin. Origin -1
// logs the error "Invalid value for texture origin argument" and answers
// false with nothing stored; any other origin stores (in this order) the
// pixel and millimetre sizes, colorChannels = 3, the target colour spec (possibly empty),
// the colour space text and the origin, and answers true.
bool checkTextureOrigin(DecoderBase& decoder, const int sizePixels[2], const float sizeMM[2],
                        std::shared_ptr<const wvf::resource::ColorSpec> spec, const std::string& targetColorSpace,
                        int textureOrigin);

// The decoder's target colour spec: its stored spec when set, else a new spec
// named "custom" of the colour space its text names; empty (with an error
// logged) when the text names none.
std::shared_ptr<const wvf::resource::ColorSpec> parseTargetColorSpace(const DecoderBase& decoder);

// The colour matrices of the resource layer, under the names the decoders use.
using wvf::resource::ColorMatrix3;
using wvf::resource::colorMatrixFromSpec;
using wvf::resource::colorMatrixFromSpecNode;

// The largest sample count a look-up index texture can address: half floats
// hold every integer up to 2048 exactly, and no index beyond.
constexpr std::size_t kMaxLookupSamples = 2048;

// Expands an interpolation table of grid size n into two arrays of n x n x 3
// floats, cell (x, y) at (y n + x) 3: the sample indices (as floats) and the
// weights. A table without rows gives indices 0 and weights 1/3 everywhere;
// otherwise cells outside the covered range give 0 and 0. Raises the SDK
// error when a row refers to records the table does not have.
void fillLookupArrays(const utils::HemisphereLerp<float>& table, std::vector<float>& indices,
                      std::vector<float>& weights);

// Writes the interpolation table into the first half image of `out` (which
// the caller has made hold one image), three channels per texel:
//   array form (asArray): n x n texels in 2 layers, layer 0 the sample
//     indices of each cell, layer 1 its weights;
//   stacked form: n x 2n texels, rows 0..n-1 the indices, rows n..2n-1 the
//     weights.
// With `unitized` an index i is stored as (i + 0.5) / sampleCount. flipRows
// counts rows from the bottom of the image. For the WebGL and iOS targets
// (decoder.targetSystem 2 or 3) the stacked form becomes bytes: n x 3n texels
// in `out.byteLevels` (low index byte, high index byte, weight x 255) and the
// half image is removed; unitised indices and the array form are refused there
// with the SDK error, raised after the half image has been written.
// Tables of more than kMaxLookupSamples samples are refused up front with the
// SDK error "Lookup index texture cannot address more than 2048 samples".
void packLookupIndexTexture(const TextureDecoder& decoder, const utils::HemisphereLerp<float>& table,
                            bool flipRows, DecodedTexture& out, bool unitized, bool asArray);

// The direction index as a float; raises the SDK error "Conversion from
// direction index to Scalar failed: ..." when the float does not convert back
// to the index (beyond 2^24 in magnitude).
float directionIndexToScalar(int index);

} // namespace LUMERIX::decode
