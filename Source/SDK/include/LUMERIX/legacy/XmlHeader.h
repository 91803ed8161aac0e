#pragma once
// The XML header of legacy measurement files (BTF, SVBRDF and car paint files):
// physical scale, tiling of synthesised materials, render settings, the
// measurement set-up (cameras, lights, turntable, white-balance corners,
// colour matrices, spectral responses) and free key/value metadata.
//
// The header text is outside input. It is parsed without touching the process
// locale, and the XML parser never loads external entities or DTDs.
//
// Units: lengths are in file units (unitToMM millimetres each) unless a name
// says otherwise; pixelSize is in millimetres per texel.

#include <base/Matrix.h>
#include <LUMERIX/utils/CameraCalibration.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/TextureFwd.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LUMERIX::utils {
class FactorizedBRDFSampler;
}

namespace LUMERIX::legacy::common {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using Mat3 = base::Matrix33f;        // row by row, row-vector convention of colour matrices

// Keys and colour-matrix names compare without regard to ASCII case, in the
// SDK's one case-insensitive order (see compareIgnoringCase).
using CaseInsensitiveLess = LUMERIX::utils::CaseInsensitiveLess;

using MetaMap = std::map<std::wstring, std::wstring, CaseInsensitiveLess>;
using ColorMatrixMap = std::map<std::string, Mat3, CaseInsensitiveLess>;

// Parse options: what a header without its own values gets.
struct XmlHeaderDefaults {
    float pixelSizeX = 0.0f;   // millimetres
    float pixelSizeY = 0.0f;
    float phongExponent = 0.0f;
    int renderQuality = 0;
};

class XmlHeader {
    // A texture held through a pointer that is never null, copied deeply and
    // moved by its contents: the header and its lights keep their plain
    // copies and moves while this header, which every legacy format's header
    // includes, only names the texture type. Defined in XmlHeader.cpp for the
    // element types used here.
    template <typename T>
    class TextureSlot {
    public:
        TextureSlot();
        TextureSlot(const TextureSlot& other);
        TextureSlot(TextureSlot&& other) noexcept;
        TextureSlot& operator=(const TextureSlot& other);
        TextureSlot& operator=(TextureSlot&& other) noexcept;
        ~TextureSlot();

        utils::Texture<T>& get() noexcept { return *m_texture; }
        const utils::Texture<T>& get() const noexcept { return *m_texture; }

    private:
        std::unique_ptr<utils::Texture<T>> m_texture;
    };

public:
    struct Perturbation {
        int size = 0;
        float persistence = 0.5f;
        int octaves = 4;
        float weight = 0.1f;
        float scale = 0.1f;
    };

    struct Rect {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };

    struct Camera {
        int id = 0;
        utils::CameraCalibration calibration;
        int sensorWidth = 0;
        int sensorHeight = 0;
        bool hasPhysical = false;
        Rect roi;
        bool hasRoi = false;
        wvf::resource::ReflectanceSpectra spectralResponse;
        ColorMatrixMap colorMatrices;
    };

    struct Light {
        Vec3 position{};
        utils::Spectrum spectrum;   // empty when the header gives none
    };

    struct LinearLight {
        Vec3 rotAxis{};
        Vec3 rotCenter{};
        Vec3 slitLeftTop{};
        Vec3 slitX{};
        Vec3 slitY{};
        float angleOffset = 0.0f;
        utils::Spectrum spectrum;

        // Left empty by parsing.
        utils::Texture<float>& texture() noexcept { return m_texture.get(); }
        const utils::Texture<float>& texture() const noexcept { return m_texture.get(); }

    private:
        TextureSlot<float> m_texture;
    };

    // White-balance corners are keyed by (camera id, rotation).
    using CornerKey = std::pair<int, float>;
    using Corners = std::array<std::array<float, 2>, 4>;   // x, y in image pixels

    // The values of an empty header. The XML library is initialised by the
    // first parse; construction needs nothing of it.
    XmlHeader() = default;

    // Resets the header and fills it from `text`. An empty text only resets
    // (and prints "Xml not found!"). Malformed XML and broken elements throw
    // std::runtime_error; the header then holds what was read before.
    void parse(const std::string& text, const XmlHeaderDefaults& defaults);

    // The meta entry `key` (any case) as UTF-8; empty when absent.
    std::string value(const std::wstring& key) const;

    // width x height x 1, one channel of tile indices.
    utils::Texture<unsigned char>& synthMap() noexcept { return m_synthMap.get(); }
    const utils::Texture<unsigned char>& synthMap() const noexcept { return m_synthMap.get(); }

    float unitToMM = 10.0f;
    bool metaHandednessRight = false;
    std::array<float, 2> pixelSize{};
    MetaMap meta;
    bool hasTarget3dPos = false;
    bool handednessRight = false;
    std::array<Vec3, 4> targetCorners{};
    std::string name;
    std::string owner;
    Vec3 turntableAxis{0.0f, 0.0f, -1.0f};
    Vec3 turntableCenter{};
    int tileWidth = 0;
    int tileHeight = 0;
    int numTilesX = 0;
    int numTilesY = 0;
    float phongExponent = 0.0f;
    int renderQuality = 0;
    std::string copyright;
    Perturbation perturbation;
    std::string sourceFolder;
    std::map<int, Camera> cameras;
    std::map<int, Light> lights;
    std::map<int, LinearLight> linearLights;
    wvf::resource::ReflectanceSpectra spectralResponse;   // one row per camera channel
    ColorMatrixMap colorMatrices;
    std::optional<utils::Spectrum> lightSpectrum;           // the common light spectrum, when given
    wvf::resource::ReflectanceSpectra spectra;              // example spectra of the material
    std::map<CornerKey, Corners> whiteBalanceCorners;
    bool undistorted = true;
    std::shared_ptr<utils::FactorizedBRDFSampler> brdfSampler;
    bool hasRect = false;
    Rect rect;
    int blendArea = 0;
    int totalHor = 0;
    int totalVer = 0;
    float down = 0.0f;
    std::string text;   // the last non-empty text parsed

private:
    void reset(const XmlHeaderDefaults& defaults);

    TextureSlot<unsigned char> m_synthMap;
};

} // namespace LUMERIX::legacy::common
