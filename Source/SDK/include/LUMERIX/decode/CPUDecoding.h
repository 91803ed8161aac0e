#pragma once
// The base of every CPU decoder: the interface's getters over DecoderBase,
// the base initialisation from a representation node or item, and the light
// and view tables of chunked (measured BTF) data.

#include <LUMERIX/decode/DecoderBase.h>
#include <LUMERIX/decode/DecoderInterfaces.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace LUMERIX::decode {

// A lamp or camera of the measurement geometry at one rotation. Keys match
// exactly, bitwise on the rotation.
struct DeviceKey {
    std::int32_t id = 0;
    float rotation = 0.0f;
    bool operator==(const DeviceKey& other) const noexcept;
};
struct DeviceKeyHash {
    std::size_t operator()(const DeviceKey& key) const noexcept;
};
// (theta, phi) in radians.
struct PolarDirection {
    float theta = 0.0f;
    float phi = 0.0f;
};
using DirectionTable = std::unordered_map<DeviceKey, PolarDirection, DeviceKeyHash>;

class CPUDecoder : public wvf::decoding::v1_5::detail::CPUDecoderInterface, public DecoderBase {
public:
    CPUDecoder();
    ~CPUDecoder() override;

    // Slot 1 is the family's own.
    void eval(float* rgb, float* alpha, const float lightDirection[3], const float viewDirection[3],
              const float uv[2]) override = 0;
    // False (nothing written) when the lamp or camera is not in the tables,
    // which are empty for every representation but chunked data.
    bool computeImage(float* rgb, float* alpha, const std::map<std::string, double>& parameters) override;
    // A preview of a flat patch of sizeMM lit by a point light one unit above
    // its centre (patch from -1 to 1 in both axes), seen from straight above:
    // pixel (j, i) has light normalize(-x, -y, 1) and view (0, 0, 1). Rows
    // follow each other without gaps; strides default to 3 (colour) and 1
    // (alpha); a null alpha output is allowed, a null colour output writes
    // nothing. The image is flipped vertically when previewOrigin differs
    // from the decoder's texture origin.
    void computePreviewImage(PixelOutput rgb, PixelOutput alpha, const int sizePixels[2], const float sizeMM[2],
                             int previewOrigin) override;
    // 16, 16, 32, 16, 64.
    void getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples) override;
    // The BRDF averaged over texture positions, as a matrix of
    // numThetaH x numPhiH rows (half-vector phi major, theta minor; cosines of
    // theta uniform) by numThetaO x numPhiO columns (view theta major, phi
    // minor), each entry the mean of cos(theta_L) times the mean channel in
    // linear "sRGB,E" over numSamples positions, at least 2^-23. The
    // positions come from a generator owned by the call with a fixed seed,
    // so equal decoders give equal tables. Raises the SDK error "Generation
    // of BRDF table not supported for given target color space" when the
    // target colour spec has no 3 x 3 transform to linear "sRGB,E".
    void generateBrdfTable(wvf::decoding::v1_5::detail::BrdfTable& table) override;
    std::int64_t getWidthPixels() override { return widthPixels; }
    std::int64_t getHeightPixels() override { return heightPixels; }
    float getWidthMM() override { return widthMM; }
    float getHeightMM() override { return heightMM; }
    bool hasTransparency() override { return false; }
    const std::string& getTargetColorSpaceString() override { return targetColorSpace; }
    std::shared_ptr<const wvf::resource::ColorSpec> getTargetColorSpec() override;
    int getTextureOrigin() override { return textureOrigin; }
    // Fills the light and view tables of chunked data, logs the representation
    // and stores its sizes with the colour space and origin; false for origin -1.
    bool initFromWvf(wvf::WvfRepresentationNode* node, const std::string& targetColorSpace,
                     int textureOrigin) override;
    // Sizes from the item (its largest size in millimetres, its pixel size),
    // then as initFromWvf; false for a null item or origin -1.
    bool initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                    const std::string& targetColorSpace, int textureOrigin) override;

    DirectionTable lampTable;
    DirectionTable cameraTable;
};

} // namespace LUMERIX::decode
