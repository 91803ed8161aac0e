#include <LUMERIX/decode/CPUDecoding.h>

#include <LUMERIX/decode/TextureDecoding.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/WvfItem.h>
#include <base/Logging.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

bool DeviceKey::operator==(const DeviceKey& other) const noexcept
{
    // Bitwise on the rotation: a stored key is found only by the very value
    // read from the file.
    return id == other.id && std::memcmp(&rotation, &other.rotation, sizeof rotation) == 0;
}

std::size_t DeviceKeyHash::operator()(const DeviceKey& key) const noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &key.rotation, sizeof bits);
    const std::uint64_t packed = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.id)) << 32) | bits;
    return std::hash<std::uint64_t>()(packed);
}

CPUDecoder::CPUDecoder() = default;
CPUDecoder::~CPUDecoder() = default;

namespace {

double parameterOr0(const std::map<std::string, double>& parameters, const char* key)
{
    for (const auto& [name, value] : parameters)
        if (utils::compareIgnoringCase(name, key) == 0)
            return value;
    return 0.0;
}

void directionOf(const PolarDirection& d, float out[3])
{
    out[0] = std::sin(d.theta) * std::cos(d.phi);
    out[1] = std::sin(d.theta) * std::sin(d.phi);
    out[2] = std::cos(d.theta);
}

} // namespace

bool CPUDecoder::computeImage(float* rgb, float* alpha, const std::map<std::string, double>& parameters)
{
    const float rotation = static_cast<float>(parameterOr0(parameters, "Rotation"));
    const auto camera = cameraTable.find({static_cast<std::int32_t>(parameterOr0(parameters, "CameraID")), rotation});
    const auto lamp = lampTable.find({static_cast<std::int32_t>(parameterOr0(parameters, "LampID")), rotation});
    if (camera == cameraTable.end() || lamp == lampTable.end() || !rgb)
        return false;
    float light[3];
    float view[3];
    directionOf(lamp->second, light);
    directionOf(camera->second, view);
    const std::int64_t width = getWidthPixels();
    const std::int64_t height = getHeightPixels();
    for (std::int64_t i = 0; i < height; ++i) {
        for (std::int64_t j = 0; j < width; ++j) {
            const float uv[2] = {static_cast<float>(j) / static_cast<float>(width),
                                 -(static_cast<float>(i) / static_cast<float>(height))};
            eval(rgb, alpha, light, view, uv);
            rgb += colorChannels;
            if (alpha)
                ++alpha;
        }
    }
    return true;
}

void CPUDecoder::computePreviewImage(PixelOutput, PixelOutput, const int[2], const float[2], int)
{
    LX_THROW_RUNTIME_ERROR("Preview images are not supported by this decoder");
}

void CPUDecoder::getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples)
{
    numThetaO = 16;
    numPhiO = 16;
    numThetaH = 32;
    numPhiH = 16;
    numSamples = 64;
}

void CPUDecoder::generateBrdfTable(wvf::decoding::v1_5::detail::BrdfTable&)
{
    LX_THROW_RUNTIME_ERROR("BRDF tables are not supported by this decoder");
}

std::shared_ptr<const wvf::resource::ColorSpec> CPUDecoder::getTargetColorSpec()
{
    return parseTargetColorSpace(*this);
}

bool CPUDecoder::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin)
{
    if (!node)
        return false;
    if (auto* chunked = dynamic_cast<wvf::WvfChunkedDataNode*>(node)) {
        std::vector<wvf::WvfChunkedDataNode::ViewDirection> views;
        std::vector<wvf::WvfChunkedDataNode::LightDirection> lights;
        chunked->viewDirections(views);
        chunked->lightDirections(lights);
        for (const auto& v : views)
            cameraTable[{v.cameraId, v.rotation}] = {v.theta, v.phi};
        for (const auto& l : lights)
            lampTable[{l.lampId, l.rotation}] = {l.theta, l.phi};
    }
    BASE_LOG(*logger, SeverityLevel::info)
        << "Creating CPU decoder for Wvf representation " << node->name() << ": "
        << node->representationClass().name() << L" (" << node->representationDescription() << L")";
    const int sizePixels[2] = {node->widthPixels(), node->heightPixels()};
    const float sizeMM[2] = {node->widthMM(), node->heightMM()};
    return checkTextureOrigin(*this, sizePixels, sizeMM, nullptr, colorSpace, origin);
}

bool CPUDecoder::initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                            const std::string& colorSpace, int origin)
{
    if (!item)
        return false;
    // The size getters of items are not const: they gather over the children.
    auto* readable = const_cast<wvf::resource::WvfRepresentationItem*>(item);
    double mm[2] = {0.0, 0.0};
    std::uint32_t pixels[2] = {0, 0};
    readable->maxSizeMM(mm);
    readable->getSizePixels(pixels);
    const int sizePixels[2] = {static_cast<int>(pixels[0]), static_cast<int>(pixels[1])};
    const float sizeMM[2] = {static_cast<float>(mm[0]), static_cast<float>(mm[1])};
    return checkTextureOrigin(*this, sizePixels, sizeMM, nullptr, colorSpace, origin);
}

} // namespace LUMERIX::decode
