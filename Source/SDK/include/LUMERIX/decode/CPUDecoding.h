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
    // The base renders no preview of its own: raises the SDK error.
    void computePreviewImage(PixelOutput rgb, PixelOutput alpha, const int sizePixels[2], const float sizeMM[2],
                             int previewOrigin) override;
    // 16, 16, 32, 16, 64.
    void getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples) override;
    // The base tabulates nothing of its own: raises the SDK error.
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
