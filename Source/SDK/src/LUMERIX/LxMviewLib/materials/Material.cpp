/*
 * Keeps the state common to materials (name, physical size, colour data, textures, listeners) and
 * builds previews and spherical harmonics by sampling the concrete material's evaluate. Colour
 * data enters through setColorMetaData, which empties three derived matrices; their getters
 * rebuild them on first demand and then return the cached result. writeBlock and readBlock must
 * agree on field order and version. Changes reach observers through the notify methods, which call
 * each registered listener directly.
 */
#include <LUMERIX/mview/materials/Material.h>

#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/SpectralEstimation.h>
#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/SphericalHarmonics.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Progress.h>

#include <Wvf/resource/ColorSpec.h>

#include <base/MathConstants.h>

#include <cmath>
#include <stdexcept>

namespace LUMERIX::mview {

// A matrix with zero rows means not computed yet. The matrices are derived from metaData, so they
// must be emptied whenever it changes.
struct Material::ColorData {
    utils::ColorMetaData metaData;
    DenseMatrix colorSpaceMatrix;
    DenseMatrix systemResponse;
    DenseMatrix spectralMatrix;
};

// Gives the hidden ColorData value semantics: copies are deep, so two materials never share
// metadata or cached matrices.
Material::ColorDataCopy::ColorDataCopy() : m_data(std::make_unique<ColorData>()) {}

Material::ColorDataCopy::ColorDataCopy(const ColorDataCopy& other) : m_data(std::make_unique<ColorData>(*other.m_data))
{
}

// Assigns into the existing object instead of replacing it, so references handed out by
// colorMetaData stay valid.
Material::ColorDataCopy& Material::ColorDataCopy::operator=(const ColorDataCopy& other)
{
    *m_data = *other.m_data;
    return *this;
}

// Defined here because the unique_ptr needs the complete ColorData type to delete it.
Material::ColorDataCopy::~ColorDataCopy() = default;

// Linear sRGB serves as camera space until setColorMetaData supplies a matrix.
Material::Material() : m_cameraToXYZ(utils::ColorSpaceLinear::sRGB_D65().matrix) {}

Material::~Material() = default;

const utils::ColorMetaData& Material::colorMetaData() const noexcept
{
    return m_color->metaData;
}

// Setting the same name again notifies nobody. The old name is saved first because listeners are
// called when m_name already holds the new one.
void Material::setName(const std::wstring& name)
{
    if (name == m_name)
        return;
    const std::wstring oldName = m_name;
    m_name = name;
    notifyRenamed(oldName);
}

// The loop walks the container itself, so a callback must not add or remove listeners.
void Material::notifyChanged()
{
    for (MaterialListener* listener : listeners)
        listener->materialChanged(*this);
}

void Material::notifyRenamed(const std::wstring& oldName)
{
    for (MaterialListener* listener : listeners)
        listener->materialRenamed(*this, oldName);
}

void Material::notifySizeChanged()
{
    for (MaterialListener* listener : listeners)
        listener->materialSizeChanged(*this);
}

// The entries stay in the set either way; only what the textures hold is released. GL names are
// involved, so the context must be current.
void Material::releaseGLTextures(bool releaseData)
{
    for (GLTexture* texture : glTextures) {
        if (!texture)
            continue;
        if (releaseData)
            texture->release();
        else
            texture->releaseGL();
    }
}

// Width and height are in the units of getPhysicalSize, whose values must not be zero. With a
// material 100 wide and a width of 50, sx is 0.5 and the image shows half the material.
void Material::renderPreview(utils::Texture<float>& image, utils::Texture<float>& alpha, float width, float height)
{
    const std::array<float, 2> size = getPhysicalSize();
    const float sx = width / size[0];
    const float sy = height / size[1];
    const std::size_t w = image.width();
    const std::size_t h = image.height();
    float* pixel = image.data();
    // An empty alpha image means no alpha is wanted. Otherwise it needs at least as many pixels as
    // image, because both pointers advance together.
    float* alphaPixel = alpha.elementCount() != 0 ? alpha.data() : nullptr;
    const float view[3] = {0.0f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < h; ++i) {
        for (std::size_t j = 0; j < w; ++j) {
            const float u = (float(j) + 0.5f) / float(w);
            const float v = (float(i) + 0.5f) / float(h);
            // The view stays fixed while the light tilts across the image. For w = 4, pixel
            // centres run from u = 0.125 to 0.875, so x goes from 0.75 to -0.75 before
            // normalizing. As z is 1, the length is at least 1 and the division below cannot fail.
            float light[3] = {1.0f - 2.0f * u, 1.0f - 2.0f * v, 1.0f};
            const float length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
            for (float& c : light)
                c /= length;
            const float uv[2] = {u * sx, v * sy};
            evaluate(pixel, alphaPixel, view, light, uv, 0, image.channels());
            pixel += image.channels();
            if (alphaPixel)
                alphaPixel += alpha.channels();
        }
    }
}

// Applied from right to left: camera values go to XYZ first, then into the rendering space.
base::Matrix33f Material::colorTransform(const RenderSettings& settings) const
{
    base::Matrix33f inverse;
    float determinant = 0.0f;
    if (!utils::invert3x3(settings.renderingToXYZ, inverse, determinant, 1.1920929e-7f))
        inverse = base::Matrix33f();
    base::Matrix33f result;
    utils::multiply3x3(result, inverse, m_cameraToXYZ);
    return result;
}

// The scene's wavelengths count only while the matrix is being built. After they change, the cache
// has to be emptied, through setColorMetaData or cachedColorSpaceMatrix, before this returns a
// matching one.
const Material::DenseMatrix& Material::colorSpaceMatrix(const RenderSettings&, const Scene& scene)
{
    if (m_color->colorSpaceMatrix.rows() == 0)
        m_color->colorSpaceMatrix = m_color->metaData.computeMatrix(
            scene.wavelengths(), static_cast<utils::ColorMetaData::DataType>(m_colorMode));
    return m_color->colorSpaceMatrix;
}

const Material::DenseMatrix& Material::systemResponseMatrix(const RenderSettings&, const Scene& scene)
{
    if (m_color->systemResponse.rows() == 0)
        m_color->systemResponse = m_color->metaData.getSystemResponse(
            scene.wavelengths(), static_cast<utils::ColorMetaData::DataType>(m_colorMode));
    return m_color->systemResponse;
}

// Brings the measured spectra onto the scene's wavelengths and caches them as double. If the table
// comes out without rows, the next call resamples again.
const Material::DenseMatrix& Material::spectralMatrix(const Scene& scene)
{
    if (m_color->spectralMatrix.rows() == 0) {
        const wvf::resource::ReflectanceSpectra table =
            utils::resampleSpectra(m_color->metaData.materialSpectra, scene.wavelengths());
        m_color->spectralMatrix = table.values.cast<double>();
    }
    return m_color->spectralMatrix;
}

// Writable access to the cache: assigning an empty matrix forces a rebuild in colorSpaceMatrix.
Material::DenseMatrix& Material::cachedColorSpaceMatrix() noexcept
{
    return m_color->colorSpaceMatrix;
}

Material::DenseMatrix& Material::cachedSystemResponse() noexcept
{
    return m_color->systemResponse;
}

Material::DenseMatrix& Material::cachedSpectralMatrix() noexcept
{
    return m_color->spectralMatrix;
}

// Uses Reflectance regardless of m_colorMode.
std::shared_ptr<const wvf::resource::ColorSpec> Material::createColorTransform() const
{
    return wvf::resource::createColorTransform(m_color->metaData, utils::ColorMetaData::Reflectance, true, "custom");
}

void Material::copyTo(Material& target) const
{
    // Written directly, not through setName, so the target's listeners hear nothing of a new name.
    if (&target != this)
        target.m_name = m_name;
    target.isDefault = isDefault;
    target.physicalSize = physicalSize;
    target.textureOffset = textureOffset;
    target.m_color->metaData = m_color->metaData;
    target.m_colorMode = m_colorMode;
    target.m_cameraToXYZ = m_cameraToXYZ;
    // The matrices belong to the metadata and mode copied above, so they can be taken along
    // without recomputing.
    target.m_color->colorSpaceMatrix = m_color->colorSpaceMatrix;
    target.m_color->systemResponse = m_color->systemResponse;
    target.m_color->spectralMatrix = m_color->spectralMatrix;
    target.tweakColor = tweakColor;
    target.hueShift = hueShift;
    target.contrastExponent = contrastExponent;
    target.contrastScale = contrastScale;
    // The pointers would refer to the source's textures, so the target starts with none and
    // registers its own. Observers must likewise register with the target after the copy.
    target.glTextures.clear();
    target.listeners.clear();
}

void Material::prePrepareGL(const RenderSettings&, Scene&, utils::ProgressListener*) {}

void Material::bind(TriangleMeshObject&, Scene&, Camera&, int&) {}

void Material::release(TriangleMeshObject&, Scene&) {}

// The camera matrix is computed before any member changes. If the metadata is unusable and this
// throws, the material keeps its former state.
void Material::setColorMetaData(const utils::ColorMetaData& metaData, int mode)
{
    const base::Matrix33f cameraToXYZ =
        metaData.getMatrixCameraToXYZ(static_cast<utils::ColorMetaData::DataType>(mode));
    m_color->metaData = metaData;
    m_colorMode = mode;
    m_cameraToXYZ = cameraToXYZ;
    m_color->colorSpaceMatrix = DenseMatrix();
    m_color->systemResponse = DenseMatrix();
    m_color->spectralMatrix = DenseMatrix();
}

// The leading 4 is the format version that readBlock checks. m_colorMode is not stored; reading
// sets it to 0.
void Material::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    if (progress)
        progress->setStatusText(L"Writing material " + m_name);
    writeU32(out, 4);
    writeWideString(out, m_name);
    writeU8(out, isDefault ? 1 : 0);
    writeF32(out, physicalSize[0]);
    writeF32(out, physicalSize[1]);
    writeColorMetaDataBlock(out, m_color->metaData);
    writeF32(out, textureOffset[0]);
    writeF32(out, textureOffset[1]);
    if (progress)
        progress->setProgress(1.0);
}

// Accepts versions 0 to 4. A version 2 block has colour metadata but no texture offset, which
// becomes (0, 0); a version 1 block leaves the present metadata alone. The name goes straight into
// m_name, so no rename is announced.
void Material::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    const std::uint32_t version = readU32(in);
    if (version > 4)
        throw std::runtime_error("Unsupported material version in file");
    readWideString(in, m_name);
    if (progress)
        progress->setStatusText(L"Reading material " + m_name);
    isDefault = readU8(in) != 0;
    physicalSize[0] = readF32(in);
    physicalSize[1] = readF32(in);
    if (version >= 2) {
        // Read into a copy, so a failure halfway leaves the material's own metadata unchanged.
        utils::ColorMetaData metaData = m_color->metaData;
        readColorMetaDataBlock(in, metaData);
        // Tables that cannot give a camera matrix (wavelengths out of order,
        // mismatched sizes) are damaged file content, not a caller's mistake.
        try {
            setColorMetaData(metaData, 0);
        } catch (const std::logic_error& e) {
            throw std::runtime_error(std::string("Color meta data block unusable: ") + e.what());
        }
    }
    if (version >= 3) {
        textureOffset[0] = readF32(in);
        textureOffset[1] = readF32(in);
    } else {
        textureOffset = {{0.0f, 0.0f}};
    }
    if (progress)
        progress->setProgress(1.0);
}

// Maps physical coordinates to texture coordinates as (x + offset) / size, with y negated first
// unless the orientation is kept. With size 20 by 10, offset (5, 0) and negated y, the point (10,
// 5) becomes (0.75, -0.5). Neither size may be zero.
base::Matrix33f Material::getTextureMatrix() const
{
    const std::array<float, 2> size = getPhysicalSize();
    const float s = keepsTextureOrientation() ? 1.0f : -1.0f;
    base::Matrix33f m = base::Matrix33f::identity();
    m(0, 0) = 1.0f / size[0];
    m(0, 2) = textureOffset[0] / size[0];
    m(1, 1) = s / size[1];
    m(1, 2) = textureOffset[1] / size[1];
    return m;
}

// Samples evaluate over a latitude-longitude grid of light directions, theta by row and phi by
// column, then projects each channel. Earlier contents of out are replaced by one coefficient
// vector per channel.
void Material::computeSphericalHarmonics(int order, const float view[3], std::vector<std::vector<float>>& out,
                                         std::size_t thetaSteps, std::size_t phiSteps, std::size_t channels)
{
    utils::Texture<float> image;
    image.resize(phiSteps, thetaSteps, 1, channels);
    constexpr float pi = base::kPiF;
    const float uv[2] = {0.0f, 0.0f};
    for (std::size_t i = 0; i < thetaSteps; ++i) {
        // Cell centres keep samples off the poles: four steps give 22.5, 67.5, 112.5 and 157.5
        // degrees.
        const float theta = (float(i) + 0.5f) / float(thetaSteps) * pi;
        for (std::size_t j = 0; j < phiSteps; ++j) {
            const float phi = (float(j) + 0.5f) / float(phiSteps) * 2.0f * pi;
            const float light[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                    std::cos(theta)};
            float* pixel = image.data() + (i * phiSteps + j) * channels;
            // Light from below the surface contributes nothing, so evaluate is not asked; with
            // four theta steps that is the last two rows.
            if (light[2] < 0.0f) {
                for (std::size_t c = 0; c < channels; ++c)
                    pixel[c] = 0.0f;
            } else {
                evaluate(pixel, nullptr, view, light, uv, 1, channels);
            }
        }
    }
    const utils::SphericalHarmonics<float> sh(order);
    out.assign(channels, std::vector<float>());
    for (std::size_t c = 0; c < channels; ++c)
        sh.projectLatLong(out[c], image, c);
}

} // namespace LUMERIX::mview
