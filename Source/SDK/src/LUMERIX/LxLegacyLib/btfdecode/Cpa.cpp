/*
 * Loads a car paint, evaluates its colour and its BRDF on the CPU, and prepares its textures,
 * parameters and shader text for the render targets. Reading fills the paint data, applies the
 * edit scales and then derives size and direction lists from the result. Evaluation by coordinates
 * turns both pairs into vectors and passes them to the evaluation by directions. The texture and
 * parameter queries each set up a temporary builder from the paint and move the caller's objects
 * through it.
 */
#include <LUMERIX/legacy/Cpa.h>

#include <LUMERIX/decode/CarPaintCPU.h>
#include <LUMERIX/decode/CarPaintTextures.h>
#include <LUMERIX/legacy/CarPaintFile.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>

#include <Eigen/Core>
#include <boost/numeric/ublas/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <istream>

namespace LUMERIX::legacy::btfdecode {

namespace {

constexpr float kPixelSize = 0.05615234375f;
constexpr float kMinCosine = 0.0017453284f;

base::Vector3f toVector(const Vec3& v)
{
    return base::Vector3f(v[0], v[1], v[2]);
}

// Polar angle from +z, then azimuth in -pi to pi. The clamp keeps a z that rounding pushed just
// past 1 from giving NaN.
Direction toAngles(const base::Vector3f& d)
{
    return {std::acos(std::clamp(d.z(), -1.0f, 1.0f)), std::atan2(d.y(), d.x())};
}

// The parabolic form maps the unit square to -1 to 1 and undoes a stereographic projection: (0.5,
// 0.5) gives (0, 0, 1) and (1, 0.5) gives (1, 0, 0). Points outside the unit circle get a negative
// z. Any other encoding is taken as polar angle and azimuth in radians.
Vec3 pairToDirection(const float pair[2], int encoding)
{
    if (encoding == ENCODING_PARABOLIC) {
        const float x = 2.0f * (pair[0] - 0.5f), y = 2.0f * (pair[1] - 0.5f);
        const float d = x * x + y * y + 1.0f;
        return {2.0f * x / d, 2.0f * y / d, (1.0f - x * x - y * y) / d};
    }
    return {std::cos(pair[1]) * std::sin(pair[0]), std::sin(pair[1]) * std::sin(pair[0]), std::cos(pair[0])};
}

// The car paint texture builder over this paint, for one target.
void configure(decode::CarPaintTextures& builder, const cpa& paint, int target)
{
    // Assigns only the base part, so the builder's own members are left for the lines below and
    // for the caller.
    static_cast<carpaint::CarPaintBase&>(builder) = paint;
    builder.targetSystem = target;
    builder.widthPixels = std::int64_t(paint.data.btf.synthWidth);
    builder.heightPixels = std::int64_t(paint.data.btf.synthHeight);
}

} // namespace

cpa::cpa() = default;
cpa::~cpa() = default;

// Reading takes the first 80 percent of the progress and preparing the rest. Progress may be null,
// and the calls then get null instead of a sub-progress.
void cpa::read(std::istream& in, const std::wstring&, unsigned flags, utils::ProgressListener* progress, float)
{
    data.colorTable.values.clear();
    data.btf.clear();
    utils::SubProgress reading(progress, 0.0, 0.8, L"Reading ");
    common::CarPaintFile::read(in, data, flags, progress ? &reading : nullptr);
    setXmlText(data.text);
    utils::SubProgress preparing(progress, 0.8, 1.0, L"Preparing ");
    applyEditScales(true, data, progress ? &preparing : nullptr);
    // Saturates, because a plain cast would wrap: 2^32 + 1 would become 1.
    width = std::uint32_t(std::min<std::uint64_t>(data.btf.synthWidth, UINT32_MAX));
    height = std::uint32_t(std::min<std::uint64_t>(data.btf.synthHeight, UINT32_MAX));
    // Cleared first, since the object may be read into more than once.
    header.views.clear();
    header.lights.clear();
    for (const base::Vector3f& d : data.btf.viewDirections)
        header.views.push_back(toAngles(d));
    for (const base::Vector3f& d : data.btf.lightDirections)
        header.lights.push_back(toAngles(d));
    if (progress)
        progress->setProgress(1.0);
}

// The text is held in the paint data and in the header; both copies are set here so that they
// agree.
void cpa::setXmlText(const std::string& text)
{
    data.text = text;
    header.xml = text;
    common::XmlHeaderDefaults defaults;
    defaults.pixelSizeX = defaults.pixelSizeY = kPixelSize;
    xmlHeader.parse(text, defaults);
}

void cpa::evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                          bool reducedQuality, int encoding) const
{
    evalDirections(rgb, alpha, pairToDirection(view, encoding), pairToDirection(light, encoding), uv, reducedQuality);
}

void cpa::evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                         bool) const
{
    if (alpha)
        *alpha = 1.0f;
    decode::evalCarPaintColour(rgb.data(), rgb.size(), *this, data, toVector(view), toVector(light),
                               base::Vector2f(uv[0], uv[1]), 1.0f);
}

// Writes one value per channel of the colour table, so rgb must have room for that many.
void cpa::evalBrdf(float* rgb, const Vec3& view, const Vec3& light,
                   const std::optional<std::array<float, 3>>& colour) const
{
    const std::size_t channels = std::size_t(std::max(data.colorTable.channels, 0));
    // Zeroed before the test, so directions below the surface or within about 0.1 degree of its
    // plane return black.
    std::fill(rgb, rgb + channels, 0.0f);
    if (light[2] < kMinCosine || view[2] < kMinCosine)
        return;
    float c = data.brdf.eval(toVector(view), toVector(light));
    // At least three entries, whatever the table's channel count.
    std::vector<float> col(std::max<std::size_t>(channels, 3), 0.0f);
    data.colorTable.lookup(col.data(), toVector(view), toVector(light));
    // A given colour replaces the table's hue but keeps its brightness, as a weighted mean whose
    // weights sum to 32 / 32. A table colour of (0.4, 0.2, 0.1) scales c by 8.1 / 32, about 0.253.
    if (colour && channels == 3) {
        c *= (11.0f * col[0] + 16.0f * col[1] + 5.0f * col[2]) * 0.03125f;
        std::copy(colour->begin(), colour->end(), col.begin());
    }
    c *= brdfScale;
    for (std::size_t i = 0; i < channels; ++i)
        rgb[i] = c * col[i];
}

void cpa::tabulateBrdf(boost::numeric::ublas::matrix<float>& table, int nThetaO, int nPhiO, int nThetaH, int nPhiH,
                       bool halfVectors) const
{
    carpaint::BrdfTable views;
    carpaint::CarPaintBRDF::tabulate(data.brdf, views, nThetaO, nPhiO, nThetaH, nPhiH, halfVectors);
    // The car paint table runs over views by rows; the sampler's over half
    // vectors.
    table.resize(std::size_t(views.cols()), std::size_t(views.rows()), false);
    // Copies transposed: the value at row r, column c lands in row c, column r.
    for (Eigen::Index r = 0; r < views.rows(); ++r)
        for (Eigen::Index c = 0; c < views.cols(); ++c)
            table(std::size_t(c), std::size_t(r)) = views(r, c);
}

unsigned cpa::getNumTextures(RenderTarget target) const
{
    return target == RENDER_GLES && carpaint::hasNoFlakes(data.btf.patches) ? 1u : 4u;
}

// The caller's texture and parameters are moved into the builder and moved back on both paths, so
// an exception does not lose them.
void cpa::getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                     ShaderParameterMap& parameters) const
{
    decode::CarPaintTextures builder;
    configure(builder, *this, target == 4 ? RENDER_GLSL : target);
    // Slots up to the index must exist, because the builder addresses textures by position.
    builder.textures.assign(std::size_t(index) + 1, decode::DecodedTexture());
    builder.textures[index] = std::move(texture);
    builder.uniforms = std::move(parameters);
    try {
        builder.buildTexture(int(index), data);
    } catch (...) {
        texture = std::move(builder.textures[index]);
        parameters = std::move(builder.uniforms);
        throw;
    }
    texture = std::move(builder.textures[index]);
    parameters = std::move(builder.uniforms);
    if (target == RENDER_CGFX)
        texture.name += "Sampler";
}

// Target 5 gets just two BRDF values, and target 4 is served as GLSL. Unknown targets throw before
// the caller's map is moved away.
void cpa::getShaderParameters(ShaderParameterMap& parameters, RenderTarget target) const
{
    if (target == 5) {
        parameters["IOR"] = data.brdf.binderIor;
        parameters["CT_diffuse"] = data.brdf.diffuse;
        return;
    }
    if (target < 0 || target > 4)
        LX_THROW_RUNTIME_ERROR("Not implemented yet");
    decode::CarPaintTextures builder;
    configure(builder, *this, target == 4 ? RENDER_GLSL : target);
    builder.uniforms = std::move(parameters);
    builder.buildUniforms(data);
    parameters = std::move(builder.uniforms);
}

std::string cpa::getShaderSource(RenderTarget target) const
{
    if (target == RENDER_CGFX)
        LX_THROW_RUNTIME_ERROR("RENDER_CGFX not supported");
    if (target == RENDER_WEBGL)
        LX_THROW_RUNTIME_ERROR("RENDER_WEBGL not supported");
    if (target != RENDER_GLSL)
        return std::string();
    // The define has to precede the shader body, so that the preprocessor sees it there. A
    // synthesised width below 2 counts as having no flakes.
    std::string text = data.btf.synthWidth < 2 ? "#define NO_FLAKES\n" : "";
    return text + decode::carPaintShaderBody();
}

} // namespace LUMERIX::legacy::btfdecode
