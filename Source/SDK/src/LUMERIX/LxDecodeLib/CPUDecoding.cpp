/*
 * Gives CPU decoders their shared routines around one call, eval, which writes colour and alpha
 * for a light, a view and a texture position. Both init methods hand sizes, colour space and
 * origin to checkTextureOrigin; the one for nodes first fills the camera and lamp tables from a
 * chunked representation. computeImage reads its two directions from those tables, so they must be
 * filled before it is called, while computePreviewImage derives its light from the pixel position.
 * generateBrdfTable averages eval over fixed pseudo-random positions and needs a target colour
 * spec that can be transformed to sRGB.
 */
#include <LUMERIX/decode/CPUDecoding.h>

#include <LUMERIX/decode/TextureDecoding.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorTransform.h>
#include <Wvf/resource/SpectralProjectionSpec.h>
#include <Wvf/resource/WvfItem.h>
#include <base/Logging.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <base/MathConstants.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

namespace {
// The seed of the positions averaged into BRDF tables (the default seed of
// the Mersenne twister).
constexpr std::uint32_t kBrdfTableSeed = 5489u;
} // namespace

// As a result 0.0f and -0.0f are different keys, while a NaN matches itself if its bits agree.
bool DeviceKey::operator==(const DeviceKey& other) const noexcept
{
    // Bitwise on the rotation: a stored key is found only by the very value
    // read from the file.
    return id == other.id && std::memcmp(&rotation, &other.rotation, sizeof rotation) == 0;
}

// Hashes the same bits that operator== compares, since equal keys must hash alike. The id takes
// the upper 32 bits and the rotation's pattern the lower 32, so different keys pack to different
// values.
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

// Returns the first match in map order, ignoring case. A missing name gives 0, so computeImage
// then looks for id 0 or rotation 0.
double parameterOr0(const std::map<std::string, double>& parameters, const char* key)
{
    for (const auto& [name, value] : parameters)
        if (utils::compareIgnoringCase(name, key) == 0)
            return value;
    return 0.0;
}

// Theta is measured from the surface normal and phi around it, both in radians; theta = 0 gives
// (0, 0, 1).
void directionOf(const PolarDirection& d, float out[3])
{
    out[0] = std::sin(d.theta) * std::cos(d.phi);
    out[1] = std::sin(d.theta) * std::sin(d.phi);
    out[2] = std::cos(d.theta);
}

} // namespace

// Renders one image for a tabulated camera and lamp, both looked up at the same rotation. Returns
// false, with nothing written, if either key is missing or rgb is null. The output is packed:
// colorChannels floats per pixel, and one alpha per pixel if a buffer is given.
bool CPUDecoder::computeImage(float* rgb, float* alpha, const std::map<std::string, double>& parameters)
{
    // Narrowed to float before the lookup, because the keys are compared bit by bit and a double
    // would not match the stored pattern.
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
            // Takes the pixel's corner, not its centre, and v runs downwards from 0: a height of 4
            // gives 0, -0.25, -0.5 and -0.75.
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

// Shades a flat patch seen from straight above, with a point light one unit over its centre. The
// patch spans -1 to 1 in x and y whatever its aspect ratio, so sizeMM affects the texture repeats
// but not the lighting.
void CPUDecoder::computePreviewImage(PixelOutput rgb, PixelOutput alpha, const int sizePixels[2],
                                     const float sizeMM[2], int previewOrigin)
{
    if (!rgb.data)
        return;
    BASE_LOG(*logger, SeverityLevel::info)
        << "Compute preview image (size=(" << sizePixels[0] << ", " << sizePixels[1] << "), sizeMM=(" << sizeMM[0]
        << ", " << sizeMM[1] << "))";
    const int width = sizePixels[0];
    const int height = sizePixels[1];
    // Texture coordinates count material repeats: a patch larger than the
    // material repeats it. A decoder without a physical size shows it once.
    const float sx = sizeMM[0] / (widthMM != 0.0f ? widthMM : sizeMM[0]);
    // A 100 mm patch of a 50 mm material gives 2 repeats; with heightMM at 0 the size is divided
    // by itself, which gives 1.
    const float sy = sizeMM[1] / (heightMM != 0.0f ? heightMM : sizeMM[1]);
    // Rows run against the texture's v when the image's first row is at the
    // other edge; the shift keeps the coordinates in the same repeat.
    const float oy = (previewOrigin == 0 && textureOrigin == 1) || (previewOrigin == 1 && textureOrigin == 0) ? -sy
                                                                                                                : 0.0f;
    // Turns the light's y along with the texture origin: for a height of 2 the first row has v =
    // 0.25, so y is -0.5 with textureOrigin 1 and 0.5 otherwise.
    const bool bottomUp = textureOrigin == 1;
    const std::uint64_t colorStride = rgb.stride ? *rgb.stride : 3;
    float localAlpha = 1.0f;
    float* alphaOut = alpha.data ? alpha.data : &localAlpha;
    // Without an alpha buffer the stride is 0, so each pixel overwrites the one local float and
    // eval still gets a valid pointer.
    const std::uint64_t alphaStride = alpha.data ? (alpha.stride ? *alpha.stride : 1) : 0;
    float* colorOut = rgb.data;
    const float view[3] = {0.0f, 0.0f, 1.0f};
    for (int i = 0; i < height; ++i) {
        const double v = (i + 0.5) / height;
        const double y = bottomUp ? 2.0 * v - 1.0 : 1.0 - 2.0 * v;
        for (int j = 0; j < width; ++j) {
            const double u = (j + 0.5) / width;
            const double x = 2.0 * u - 1.0;
            // From the patch point (x, y, 0) to the light at (0, 0, 1).
            const double norm = 1.0 / std::sqrt(x * x + y * y + 1.0);
            const float light[3] = {static_cast<float>(-x * norm), static_cast<float>(-y * norm),
                                    static_cast<float>(norm)};
            const float uv[2] = {static_cast<float>(sx * u), static_cast<float>(sy * v + oy)};
            eval(colorOut, alphaOut, light, view, uv);
            colorOut += colorStride;
            alphaOut += alphaStride;
        }
    }
}

// The default resolution makes 32 * 16 = 512 rows and 16 * 16 = 256 columns with 64 eval calls per
// cell, over eight million in all. CarPaintCPU uses 128 half angles and a single sample instead.
void CPUDecoder::getBrdfTableLayout(int& numThetaO, int& numPhiO, int& numThetaH, int& numPhiH, int& numSamples)
{
    numThetaO = 16;
    numPhiO = 16;
    numThetaH = 32;
    numPhiH = 16;
    numSamples = 64;
}

// Fills the table with the mean of eval's channel average, weighted by the light's z. Each column
// is a view direction and each row a half vector, from which the light follows by reflection.
// Throws if the target space has no matrix to sRGB or the layout has a count below 1.
void CPUDecoder::generateBrdfTable(wvf::decoding::v1_5::detail::BrdfTable& table)
{
    // The table is tabulated in one fixed space, so that samplers built from
    // decoders of different target spaces agree.
    const std::shared_ptr<const wvf::resource::ColorSpec> target = getTargetColorSpec();
    const wvf::resource::ColorTransformPtr transform =
        target ? target->transformTo(wvf::resource::SpectralProjectionSpec::sRGB_E(), false) : nullptr;
    float m[9];
    if (!transform || !transform->getMatrix3x3(m))
        LX_THROW_RUNTIME_ERROR("Generation of BRDF table not supported for given target color space");

    int a = 0, b = 0, c = 0, d = 0, n = 16;
    getBrdfTableLayout(a, b, c, d, n);
    if (a < 1 || b < 1 || c < 1 || d < 1 || n < 1)
        LX_THROW_RUNTIME_ERROR("Invalid BRDF table layout");
    const std::size_t rows = static_cast<std::size_t>(c) * static_cast<std::size_t>(d);
    const std::size_t columns = static_cast<std::size_t>(a) * static_cast<std::size_t>(b);
    table = wvf::decoding::v1_5::detail::BrdfTable(rows, columns, 0.0f);

    // Positions from a generator of this call with a fixed seed: the table
    // does not depend on other users of a shared generator, and the top 24
    // bits of each draw give a float strictly below 1.
    std::mt19937 random(kBrdfTableSeed);
    const auto unit = [&random] { return static_cast<float>(random() >> 8) * 0x1p-24f; };
    std::vector<float> positions(2 * static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // The first draw becomes the second coordinate. Keep this order, as swapping the draws
        // would change the tabulated values.
        const float r1 = unit();
        const float r2 = unit();
        positions[2 * k] = r2;
        positions[2 * k + 1] = r1;
    }
    BASE_LOG(*logger, SeverityLevel::info)
        << "Generate " << rows << "X" << columns << " BRDF table based on n=" << n << " samples";

    constexpr float kPi = base::kPiF;
    // The lower bound of each sample, about 1.2e-7, which keeps cells from being zero.
    constexpr float kFloor = 0x1p-23f;
    // The channel mean of (rgb M) is rgb . w with w the row means of M.
    const float w[3] = {(m[0] + m[1] + m[2]) / 3.0f, (m[3] + m[4] + m[5]) / 3.0f, (m[6] + m[7] + m[8]) / 3.0f};
    // The half vectors' polar angles are the same for every view: their sines
    // and cosines are formed once.
    std::vector<float> sinThetaH(static_cast<std::size_t>(c)), cosThetaH(static_cast<std::size_t>(c));
    for (int t = 0; t < c; ++t) {
        // Even steps in the cosine give each half-vector ring the same solid angle. With c = 32
        // the cosine goes from 0.015625, near the horizon, up to 0.984375, near the normal.
        const float thetaH = std::acos((static_cast<float>(t) + 0.5f) / static_cast<float>(c));
        sinThetaH[static_cast<std::size_t>(t)] = std::sin(thetaH);
        cosThetaH[static_cast<std::size_t>(t)] = std::cos(thetaH);
    }
    // Equals p * b + q, so the view's azimuth varies fastest along the columns.
    std::size_t col = 0;
    for (int p = 0; p < a; ++p) {
        // The view's polar angle has even steps in the angle itself, at cell centres: with a = 16
        // the first is 2.8125 degrees.
        const float thetaV = (static_cast<float>(p) + 0.5f) / static_cast<float>(a) * (kPi / 2.0f);
        for (int q = 0; q < b; ++q, ++col) {
            const float phiV = (static_cast<float>(q) + 0.5f) / static_cast<float>(b) * (2.0f * kPi);
            const float view[3] = {std::sin(thetaV) * std::cos(phiV), std::sin(thetaV) * std::sin(phiV),
                                   std::cos(thetaV)};
            std::size_t r = 0;
            for (int s = 0; s < d; ++s) {
                // The azimuth is taken relative to the view's, so a row stands for the same
                // difference in every column. The sum can pass a full turn and is wrapped back.
                float phiH = (static_cast<float>(s) + 0.5f) / static_cast<float>(d) * (2.0f * kPi) + phiV;
                if (phiH > 2.0f * kPi)
                    phiH -= 2.0f * kPi;
                const float cosPhiH = std::cos(phiH);
                const float sinPhiH = std::sin(phiH);
                // r equals s * c + t: the half vector's polar angle varies fastest along the rows.
                for (int t = 0; t < c; ++t, ++r) {
                    const float sinTheta = sinThetaH[static_cast<std::size_t>(t)];
                    float h[3] = {sinTheta * cosPhiH, sinTheta * sinPhiH, cosThetaH[static_cast<std::size_t>(t)]};
                    float k = h[0] * view[0] + h[1] * view[1] + h[2] * view[2];
                    if (k < 0.0f) {
                        for (float& e : h)
                            e = -e;
                        k = -k;
                    }
                    // Mirrors the view about h. A view of (0, 0, 1) with h = (0.6, 0, 0.8) has k =
                    // 0.8 and gives the light (0.96, 0, 0.28). For slanted half vectors the light
                    // can fall below the surface.
                    float light[3] = {2.0f * k * h[0] - view[0], 2.0f * k * h[1] - view[1],
                                      2.0f * k * h[2] - view[2]};
                    // Removes the rounding drift of the reflection, so eval receives a unit
                    // vector.
                    const float length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
                    if (length > 0.0f)
                        for (float& e : light)
                            e /= length;
                    double sum = 0.0;
                    for (int e = 0; e < n; ++e) {
                        float rgb[3];
                        float alpha = 1.0f;
                        eval(rgb, &alpha, light, view, &positions[2 * static_cast<std::size_t>(e)]);
                        const float value = light[2] * (rgb[0] * w[0] + rgb[1] * w[1] + rgb[2] * w[2]);
                        // The negated comparison also holds for NaN, so a NaN sample counts as the
                        // floor, as does a light at or below the horizon.
                        sum += light[2] <= 0.0f || !(value >= kFloor) ? kFloor : value;
                    }
                    table(r, col) = static_cast<float>(sum / n);
                }
            }
        }
    }
}

std::shared_ptr<const wvf::resource::ColorSpec> CPUDecoder::getTargetColorSpec()
{
    return parseTargetColorSpace(*this);
}

// Returns false for a null node, and otherwise what checkTextureOrigin returns. The tables are
// filled before that check, so they can hold entries even when the result is false.
bool CPUDecoder::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin)
{
    if (!node)
        return false;
    // Only chunked nodes fill the tables here; for other nodes they stay as they were.
    if (auto* chunked = dynamic_cast<wvf::WvfChunkedDataNode*>(node)) {
        std::vector<wvf::WvfChunkedDataNode::ViewDirection> views;
        std::vector<wvf::WvfChunkedDataNode::LightDirection> lights;
        chunked->viewDirections(views);
        chunked->lightDirections(lights);
        // Entries are added without clearing the table, and a repeated id and rotation overwrites
        // the earlier direction.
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

// Passes on the item's sizes but fills neither direction table, so this step alone does not let
// computeImage find a camera or lamp.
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
