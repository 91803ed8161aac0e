/*
 * Implements a diffuse (Lambertian) material whose albedo and optional displacement are half-float
 * images, with one path for OpenGL rendering and one for evaluation on the CPU. Setters and block
 * reading change the images, mark them dirty and recompute the physical size from image size and
 * resolution. For rendering, prePrepareGL requests the filtered environment, prepareGL uploads the
 * images and assembles the shader, and bind then hands the textures to the program. The
 * environment condition in prePrepareGL, bind and fragmentShaderSource has to stay in step, or the
 * shader and its bound textures disagree.
 */
#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/Texture.h>

#include <GL/glew.h>

#include <base/MathConstants.h>

#include <glsl/DiffuseFragment.glsl.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <typeinfo>

namespace LUMERIX::mview {

namespace {

// shaders/DiffuseFragment.glsl
const char* const kFragmentCode = glsl::DiffuseFragment;

// Version written by writeBlock and the highest readBlock accepts. Up to 1 the block holds a plain
// list of albedo values, from 2 an albedo image with resolution, and 3 adds the displacement
// image.
constexpr std::uint32_t kBlockVersion = 3;

// Maps any signed index into [0, n); n must not be zero. The C++ remainder takes the sign of the
// dividend, so -1 with n = 4 gives -1, and adding 4 yields 3.
std::size_t wrapIndex(std::int64_t i, std::size_t n)
{
    const auto m = static_cast<std::int64_t>(n);
    const std::int64_t r = i % m;
    return static_cast<std::size_t>(r < 0 ? r + m : r);
}

// Bilinear weights and wrapped texel indices along one axis; texel k covers
// [k, k + 1), so a whole-number position returns that texel unblended.
struct Axis {
    std::size_t i0 = 0, i1 = 0;
    float f = 0.0f;
};

// Splits a position in texels into two neighbours and a blend weight, repeating the image at its
// borders. With extent 4, x = -0.25 has floor -1 and fraction 0.75, so i0 = 3 and i1 = 0. The
// extent must not be zero.
Axis wrapAxis(float x, std::size_t extent)
{
    Axis a;
    // NaN and infinity have no usable floor, so they fall back to texel 0 with weight 0.
    if (!std::isfinite(x))
        return a;
    const float fl = std::floor(x);
    a.f = x - fl;
    // Positions far beyond the image wrap like any other; the fraction stays.
    const double base = std::fmod(static_cast<double>(fl), static_cast<double>(extent));
    // The remainder was taken in double first because converting a huge float straight to a 64-bit
    // integer would be undefined.
    a.i0 = wrapIndex(static_cast<std::int64_t>(base), extent);
    a.i1 = (a.i0 + 1) % extent;
    return a;
}

} // namespace

DiffuseMaterial::DiffuseMaterial()
    : m_albedo(std::make_unique<utils::Texture<half>>()),
      m_displacement(std::make_unique<utils::Texture<half>>())
{
    // Repeat wrapping matches what wrapAxis does for evaluate on the CPU.
    albedoTexture.setWrapS(GL_REPEAT);
    albedoTexture.setWrapT(GL_REPEAT);
    albedoTexture.setMagFilter(GL_LINEAR);
    albedoTexture.setMinFilter(GL_LINEAR_MIPMAP_LINEAR);
    displacementTexture.setWrapS(GL_REPEAT);
    displacementTexture.setWrapT(GL_REPEAT);
    displacementTexture.setMagFilter(GL_LINEAR);
    displacementTexture.setMinFilter(GL_LINEAR);
    // The set holds pointers to this object's own members, so each instance has to enter its own.
    glTextures.insert(&albedoTexture);
    glTextures.insert(&displacementTexture);
    setAlbedo(0.5f, 0.5f, 0.5f);
}

DiffuseMaterial::~DiffuseMaterial() = default;

Material* DiffuseMaterial::create() { return new DiffuseMaterial(); }

// Returns a new object the caller owns. The unique_ptr frees the half-built copy if a step throws.
Material* DiffuseMaterial::clone() const
{
    auto copy = std::make_unique<DiffuseMaterial>();
    copyTo(*copy);
    // copyTo empties the texture set; the copy's own textures belong in it.
    copy->glTextures.insert(&copy->albedoTexture);
    copy->glTextures.insert(&copy->displacementTexture);
    // setAlbedoTexture can change the albedo filters, so they are carried over; the displacement
    // filters keep the constructor's values.
    copy->albedoTexture.setMinFilter(albedoTexture.minFilter());
    copy->albedoTexture.setMagFilter(albedoTexture.magFilter());
    copy->albedo() = albedo();
    copy->displacement() = displacement();
    copy->albedoDirty = true;
    copy->displacementDirty = true;
    copy->resolution = resolution;
    copy->brdfSHCoefficients = brdfSHCoefficients;
    return copy.release();
}

bool DiffuseMaterial::hasDisplacementMap() const { return displacement().rawData() != nullptr; }

// The order and widths of the fields must mirror readBlock, since nothing in the block labels
// them.
void DiffuseMaterial::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    if (progress) {
        utils::SubProgress sub(progress, 0.0, 0.9);
        Material::writeBlock(out, &sub);
    } else {
        Material::writeBlock(out, nullptr);
    }
    writeU32(out, kBlockVersion);
    writeTextureBlock(out, albedo());
    // A placeholder that readBlock reads and discards; dropping it would shift every field after
    // it.
    writeU64(out, 0);
    writeF32(out, resolution[0]);
    writeF32(out, resolution[1]);
    writeTextureBlock(out, displacement());
}

void DiffuseMaterial::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    if (progress) {
        utils::SubProgress sub(progress, 0.0, 0.9);
        Material::readBlock(in, &sub);
    } else {
        Material::readBlock(in, nullptr);
    }
    const std::uint32_t version = readU32(in);
    if (version > kBlockVersion)
        throw std::runtime_error("Unsupported diffuse material version in file");
    if (version <= 1) {
        const std::uint32_t count = readU32(in);
        // Four bytes a value: a count beyond what the stream holds is damage,
        // not a reason to allocate.
        const std::uint64_t left = bytesLeft(in);
        // The count is widened before the multiplication so that it cannot overflow 32 bits; 3
        // values need 12 bytes. UINT64_MAX means the remaining length is unknown, and the check is
        // skipped.
        if (left != UINT64_MAX && std::uint64_t(count) * 4 > left)
            throw std::runtime_error("IO error");
        // A texture holds at most 1024 channels.
        if (count > 1024)
            throw std::runtime_error("File corrupt");
        std::vector<float> values(count);
        for (float& v : values)
            v = readF32(in);
        setAlbedoValues(values);
        displacement().clear();
    } else {
        // The new values are read into locals and swapped in at the end, so a read failing here
        // leaves the albedo, displacement and resolution as they were. The base class part has
        // already been read by then.
        utils::Texture<half> readAlbedo;
        readTextureBlock(in, readAlbedo);
        readU64(in);
        std::array<float, 2> readResolution{};
        readResolution[0] = readF32(in);
        readResolution[1] = readF32(in);
        utils::Texture<half> readDisplacement;
        // For version 2 the local image stays as constructed, and the swap still replaces any
        // earlier displacement.
        if (version == 3)
            readTextureBlock(in, readDisplacement);
        albedo().swap(readAlbedo);
        displacement().swap(readDisplacement);
        resolution = readResolution;
    }
    albedoDirty = true;
    displacementDirty = hasDisplacementMap();
    updatePhysicalSize();
}

void DiffuseMaterial::prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress)
{
    // The 1 must match the one bind passes to bindFilteredEnvironment.
    if (settings.environmentLighting && !settings.skipDiffuseEnvironment)
        scene.prepareFilteredEnvironment(1, progress);
}

void DiffuseMaterial::prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener*)
{
    // Every preparation uploads the images again: the GL textures may have
    // been released since.
    if (albedoDirty && albedo().rawData())
        albedoTexture.setImage(GL_TEXTURE_2D, albedo(), true);
    if (displacementDirty && displacement().rawData())
        displacementTexture.setImage(GL_TEXTURE_2D, displacement(), true);
    assemble(settings, scene, *this);
}

void DiffuseMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    GLSLMaterial::bind(object, scene, camera, nextTextureUnit);
    // Without a linked program nothing is bound here and no further texture units are taken.
    if (program.programId() == 0)
        return;
    if (assembledSettings.environmentLighting && !assembledSettings.skipDiffuseEnvironment) {
        bindFilteredEnvironment(scene, 1, "env_diffuse", nextTextureUnit);
    }
    program.bindTextures("albedo_texture", GL_TEXTURE_2D, GL_TEXTURE0 + static_cast<unsigned int>(nextTextureUnit),
                         albedoTexture.textureId());
    // nextTextureUnit is shared with the caller and advances with each texture. If it stands at 2
    // here, the albedo uses unit 2, a displacement map unit 3, and the caller continues at 4.
    ++nextTextureUnit;
    if (hasDisplacementMap()) {
        program.bindTextures("displacementTex", GL_TEXTURE_2D,
                             GL_TEXTURE0 + static_cast<unsigned int>(nextTextureUnit), displacementTexture.textureId());
        ++nextTextureUnit;
    }
    if (assembledSettings.shOrder > 0 && brdfSHCoefficients.size() == 3)
        uploadSHCoefficients("brdf_SH_coeffs", brdfSHCoefficients);
}

void DiffuseMaterial::unprepareGL()
{
    // Only the GL side is released; the images stay in memory, so a later prepareGL can upload
    // them again.
    GLSLBase::unprepareGL();
    albedoTexture.release();
    displacementTexture.release();
}

// Computes albedo / pi times the cosine of the light direction, taken from light[2]. With an
// albedo of 0.5 and light[2] = 1 the result is about 0.159. A null alpha is allowed, and light
// from below the surface gives 0.
void DiffuseMaterial::evaluate(float* value, float* alpha, const float*, const float light[3], const float uv[2], int,
                               std::size_t valueChannels)
{
    if (alpha)
        *alpha = 1.0f;
    const utils::Texture<half>& image = albedo();
    // The albedo's channels as far as the caller holds them; its further
    // channels are 0.
    const std::size_t channels = std::min(image.channels(), valueChannels);
    for (std::size_t c = channels; c < valueChannels; ++c)
        value[c] = 0.0f;
    if (light[2] < 0.0f || !image.rawData()) {
        for (std::size_t c = 0; c < channels; ++c)
            value[c] = 0.0f;
        return;
    }
    // A uv of 1 on an image 4 texels wide becomes position 4 and wraps to texel 0, the same as uv
    // 0.
    const Axis ax = wrapAxis(uv[0] * static_cast<float>(image.width()), image.width());
    const Axis ay = wrapAxis(uv[1] * static_cast<float>(image.height()), image.height());
    const half* t00 = image.texel(ax.i0, ay.i0);
    const half* t10 = image.texel(ax.i1, ay.i0);
    const half* t01 = image.texel(ax.i0, ay.i1);
    const half* t11 = image.texel(ax.i1, ay.i1);
    constexpr float pi = base::kPiF;
    for (std::size_t c = 0; c < channels; ++c) {
        const float top = float(t00[c]) * (1.0f - ax.f) + float(t10[c]) * ax.f;
        const float bottom = float(t01[c]) * (1.0f - ax.f) + float(t11[c]) * ax.f;
        // The blended value is rounded to half precision before the cosine and pi are applied.
        const half sample(top * (1.0f - ay.f) + bottom * ay.f);
        value[c] = light[2] / pi * float(sample);
    }
}

std::string DiffuseMaterial::vertexShaderSource(const RenderSettings&, Scene&) { return standardVertexCode; }

std::string DiffuseMaterial::fragmentShaderSource(const RenderSettings& settings, Scene&)
{
    // The #undef has to precede the shader code to affect its preprocessor tests. It covers the
    // case where environment lighting is on but bind supplies no env_diffuse texture.
    std::string text;
    if (settings.environmentLighting && settings.skipDiffuseEnvironment)
        text = "#undef USE_ENVMAP\n";
    return text + kFragmentCode;
}

// Stores a constant colour as a single texel with one channel per value, so rendering and evaluate
// need no separate case for it. An empty list gives an image of size zero.
void DiffuseMaterial::setAlbedoValues(const std::vector<float>& values)
{
    utils::ColorMetaData metaData;
    metaData.description = "sRGB,E";
    metaData.colorSpace = utils::ColorSpaceLinear("sRGB,E");
    metaData.hasColorSpace = true;
    setColorMetaData(metaData, 0);
    albedo().resize(values.empty() ? 0 : 1, values.empty() ? 0 : 1, values.empty() ? 0 : 1, values.size());
    for (std::size_t c = 0; c < values.size(); ++c)
        albedo().data()[c] = half(values[c]);
    albedoDirty = true;
    updatePhysicalSize();
    notifyChanged();
}

void DiffuseMaterial::setAlbedo(float r, float g, float b) { setAlbedoValues({r, g, b}); }

// Returns the mean of each channel over the image. For a constant albedo these are the set values
// at half precision, so 0.1 comes back as about 0.09998.
std::vector<float> DiffuseMaterial::getAlbedo() const
{
    std::vector<float> means(albedo().channels());
    if (!means.empty() && albedo().rawData())
        albedo().channelMeans(means.data());
    return means;
}

void DiffuseMaterial::setAlbedoTexture(const Texture& texture, int minFilter, int magFilter)
{
    setColorMetaData(texture.metaData, 0);
    texture.toHalfTexture(albedo());
    // A filter of 0 keeps the one already set.
    if (minFilter != 0)
        albedoTexture.setMinFilter(minFilter);
    if (magFilter != 0)
        albedoTexture.setMagFilter(magFilter);
    albedoDirty = true;
    updatePhysicalSize();
    notifyChanged();
}

void DiffuseMaterial::setResolution(float u, float v)
{
    // Setting the same resolution again sends no notification. A real change alters only the
    // physical size, so the images are not marked dirty.
    if (u == resolution[0] && v == resolution[1])
        return;
    resolution = {{u, v}};
    updatePhysicalSize();
    notifySizeChanged();
}

// Size is pixels divided by resolution on each axis: 2048 pixels at a resolution of 100 give
// 20.48. It must run after every change to the albedo's dimensions or to the resolution.
void DiffuseMaterial::updatePhysicalSize()
{
    physicalSize = {{static_cast<float>(albedo().width()) / resolution[0],
                     static_cast<float>(albedo().height()) / resolution[1]}};
}

void registerDiffuseMaterial()
{
    // Passing create lets the registry construct the material without knowing its type.
    MaterialRegistry::registerClass("Diffuse", L"Diffuse", typeid(DiffuseMaterial), &DiffuseMaterial::create);
}

} // namespace LUMERIX::mview
