/*
 * Shades surfaces that give off light from an image, and a booth wall variant that adds a
 * reflecting surface lit by the environment. The emission image lives in main memory, where it is
 * edited, saved and evaluated on the CPU; prepareGL uploads it and bind hands it to the shader
 * with offset, gamma and scale. Changing the image or its resolution calls for updatePhysicalSize,
 * which derives the size in millimetres. The booth wall builds on the emitter's methods and calls
 * them before adding its own part.
 */
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneObject.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Progress.h>

#include <GL/glew.h>

#include <base/MathConstants.h>

#include <glsl/BoothWallFragment.glsl.h>
#include <glsl/DiffuseEmitterFragment.glsl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <typeinfo>

namespace LUMERIX::mview {

namespace {

// Version 2 added the gamma value; older blocks are read with a gamma of 1.
constexpr std::uint32_t kEmitterVersion = 2;
// Counted separately from the emitter's version, which is stored inside the emitter's own part of
// the block.
constexpr std::uint32_t kBoothWallVersion = 1;

// Bilinear weights and wrapped texel indices along one axis; texel k covers
// [k, k + 1).
struct Axis {
    std::size_t i0 = 0, i1 = 0;
    float f = 0.0f;
};

// Splits a texel coordinate into two neighbouring indices and the weight of the second, repeating
// the image in both directions. With extent 4 and x = -0.25 the floor is -1 and f = 0.75; the
// remainder -1 becomes index 3, and its neighbour wraps to 0. The extent must not be 0.
Axis wrapAxis(float x, std::size_t extent)
{
    Axis a;
    // Infinity and NaN cannot be turned into an index; they give texel 0 with weight 0.
    if (!std::isfinite(x))
        return a;
    const float fl = std::floor(x);
    a.f = x - fl;
    // The remainder is taken in floating point first, because a very large coordinate would not
    // fit the integer type.
    const double wrapped = std::fmod(static_cast<double>(fl), static_cast<double>(extent));
    const auto m = static_cast<std::int64_t>(extent);
    const std::int64_t r = static_cast<std::int64_t>(wrapped) % m;
    a.i0 = static_cast<std::size_t>(r < 0 ? r + m : r);
    a.i1 = (a.i0 + 1) % extent;
    return a;
}

// The base block through the first nine tenths of the listener, or without
// one.
template <typename Step>
void withSubProgress(utils::ProgressListener* progress, Step step)
{
    if (progress) {
        utils::SubProgress sub(progress, 0.0, 0.9);
        step(&sub);
    } else {
        // Passes the missing listener on as null, so the step must cope with that.
        step(nullptr);
    }
}

} // namespace

// ------------------------------------------------------------ DiffuseEmitter

DiffuseEmitterMaterial::DiffuseEmitterMaterial()
    : m_emissionTexture(std::make_unique<utils::Texture<float>>())
{
    emissionGLTexture.setMagFilter(GL_LINEAR);
    emissionGLTexture.setMinFilter(GL_LINEAR_MIPMAP_LINEAR);
    // Repeats the image on the GPU just as wrapAxis does on the CPU.
    emissionGLTexture.setWrapS(GL_REPEAT);
    emissionGLTexture.setWrapT(GL_REPEAT);
    glTextures.insert(&emissionGLTexture);
    // Gives every new emitter a 1 x 1 grey image, so there is something to evaluate and upload
    // before the caller sets an emission.
    setEmissionColor(0.5f, 0.5f, 0.5f);
}

DiffuseEmitterMaterial::~DiffuseEmitterMaterial() = default;

Material* DiffuseEmitterMaterial::create() { return new DiffuseEmitterMaterial(); }

// Shared by the clone functions of the emitter and the booth wall. The image is copied in main
// memory only; the copy uploads its own GL texture in prepareGL.
void DiffuseEmitterMaterial::copyEmitterTo(DiffuseEmitterMaterial& target) const
{
    copyTo(target);
    // copyTo empties the texture set; the copy's own texture belongs in it.
    target.glTextures.insert(&target.emissionGLTexture);
    target.emissionTexture() = emissionTexture();
    target.hasEmissionTexture = true;
    target.emissionOffset = emissionOffset;
    target.texelsPerMillimetre = texelsPerMillimetre;
    target.emissionGamma = emissionGamma;
    target.emissionScale = emissionScale;
}

Material* DiffuseEmitterMaterial::clone() const
{
    auto copy = std::make_unique<DiffuseEmitterMaterial>();
    copyEmitterTo(*copy);
    return copy.release();
}

// The order of the fields is the file format and must match readBlock. The emission scale is not
// stored.
void DiffuseEmitterMaterial::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    withSubProgress(progress, [&](utils::ProgressListener* p) { Material::writeBlock(out, p); });
    writeU32(out, kEmitterVersion);
    writeTextureBlock(out, emissionTexture());
    writeF32(out, emissionOffset[0]);
    writeF32(out, emissionOffset[1]);
    writeF32(out, texelsPerMillimetre[0]);
    writeF32(out, texelsPerMillimetre[1]);
    writeF32(out, emissionGamma);
}

// Everything is read into locals first, so a failure in the emitter's part leaves the present
// image and values as they were.
void DiffuseEmitterMaterial::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    withSubProgress(progress, [&](utils::ProgressListener* p) { Material::readBlock(in, p); });
    const std::uint32_t version = readU32(in);
    if (version > kEmitterVersion)
        throw std::runtime_error("Unsupported diffuse emitter material version in file");
    utils::Texture<float> texture;
    readTextureBlock(in, texture);
    std::array<float, 2> offset{};
    std::array<float, 2> resolution{};
    offset[0] = readF32(in);
    offset[1] = readF32(in);
    resolution[0] = readF32(in);
    resolution[1] = readF32(in);
    const float gamma = version >= 2 ? readF32(in) : 1.0f;
    emissionTexture().swap(texture);
    emissionOffset = offset;
    texelsPerMillimetre = resolution;
    emissionGamma = gamma;
    // The file holds no scale, so a value left from before must not stay in effect on the new
    // image.
    emissionScale = {{1.0f, 1.0f, 1.0f}};
    hasEmissionTexture = true;
    updatePhysicalSize();
}

void DiffuseEmitterMaterial::prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener*)
{
    // Every preparation uploads the image again: the GL texture may have been
    // released since.
    if (hasEmissionTexture && emissionTexture().rawData())
        emissionGLTexture.setImage(GL_TEXTURE_2D, emissionTexture(), true);
    assemble(settings, scene, *this);
}

// Without a program it returns before taking a texture unit. The counter is passed on by
// reference, so that a derived class can continue with the next free unit.
void DiffuseEmitterMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    setFrameUniforms(object, scene, camera, nextTextureUnit);
    if (program.programId() == 0)
        return;
    program.bindTextures("emit_texture", GL_TEXTURE_2D, GL_TEXTURE0 + static_cast<unsigned int>(nextTextureUnit),
                         emissionGLTexture.textureId());
    ++nextTextureUnit;
    // The offset is given in units that the object's texture scale converts: an offset of 10 on an
    // object with scale 2 reaches the shader as 5.
    const float s = object.getTextureScale();
    program.setUniform(program.uniformLocation("v_offset"),
                       std::array<float, 2>{emissionOffset[0] / s, emissionOffset[1] / s});
    program.setUniform(program.uniformLocation("f_gamma"), emissionGamma);
    program.setUniform(program.uniformLocation("v_scale"), emissionScale);
}

void DiffuseEmitterMaterial::release(TriangleMeshObject&, Scene&) { GLSLBase::release(); }

void DiffuseEmitterMaterial::unprepareGL() { GLSLBase::unprepareGL(); }

// Returns the image's bilinearly filtered value times light[2] / pi, and black for directions
// below the surface or without an image. The flag chooses whether emissionScale is applied. For
// light[2] = 1 and a texel of 0.5, the unscaled result is about 0.159.
void DiffuseEmitterMaterial::evaluateEmission(float* value, std::size_t valueChannels, float* alpha,
                                              const float light[3], const float uv[2], bool scaled) const
{
    if (alpha)
        *alpha = 1.0f;
    const utils::Texture<float>& image = emissionTexture();
    // The texture's channels as far as the caller holds them; the caller's
    // further channels are 0.
    const std::size_t channels = std::min(image.channels(), valueChannels);
    for (std::size_t c = channels; c < valueChannels; ++c)
        value[c] = 0.0f;
    if (light[2] < 0.0f || !image.rawData() || image.width() == 0 || image.height() == 0) {
        for (std::size_t c = 0; c < channels; ++c)
            value[c] = 0.0f;
        return;
    }
    // With width 4, uv[0] = 0.5 becomes x = 2, which gives index 2 with weight 0, the plain value
    // of that texel. The size test above keeps wrapAxis from dividing by 0.
    const Axis ax = wrapAxis(uv[0] * static_cast<float>(image.width()), image.width());
    const Axis ay = wrapAxis(uv[1] * static_cast<float>(image.height()), image.height());
    const float* t00 = image.texel(ax.i0, ay.i0);
    const float* t10 = image.texel(ax.i1, ay.i0);
    const float* t01 = image.texel(ax.i0, ay.i1);
    const float* t11 = image.texel(ax.i1, ay.i1);
    for (std::size_t c = 0; c < channels; ++c) {
        // Blends along x within both rows, then along y between them: 0 and 1 with ax.f = 0.25
        // give 0.25 for the row.
        const float top = t00[c] * (1.0f - ax.f) + t10[c] * ax.f;
        const float bottom = t01[c] * (1.0f - ax.f) + t11[c] * ax.f;
        // The scale has three components; further channels are not scaled.
        const float scale = scaled && c < emissionScale.size() ? emissionScale[c] : 1.0f;
        value[c] = light[2] / base::kPiF * (top * (1.0f - ay.f) + bottom * ay.f) * scale;
    }
}

void DiffuseEmitterMaterial::evaluate(float* value, float* alpha, const float*, const float light[3],
                                      const float uv[2], int, std::size_t channels)
{
    evaluateEmission(value, channels, alpha, light, uv, true);
}

std::string DiffuseEmitterMaterial::vertexShaderSource(const RenderSettings&, Scene&) { return standardVertexCode; }

std::string DiffuseEmitterMaterial::fragmentShaderSource(const RenderSettings&, Scene&)
{
    // shaders/DiffuseEmitterFragment.glsl
    return glsl::DiffuseEmitterFragment;
}

base::Matrix33f DiffuseEmitterMaterial::colorTransform(const RenderSettings& settings) const
{
    return Material::colorTransform(settings);
}

const utils::DenseMatrix& DiffuseEmitterMaterial::colorSpaceMatrix(const RenderSettings& settings,
                                                                   const Scene& scene)
{
    return Material::colorSpaceMatrix(settings, scene);
}

const utils::DenseMatrix& DiffuseEmitterMaterial::systemResponseMatrix(const RenderSettings& settings,
                                                                       const Scene& scene)
{
    return Material::systemResponseMatrix(settings, scene);
}

const utils::DenseMatrix& DiffuseEmitterMaterial::spectralMatrix(const Scene& scene)
{
    return Material::spectralMatrix(scene);
}

// A single texel stands for the constant colour: with an extent of 1, wrapAxis returns index 0
// twice, so every uv gives the same value. The image has to be resized before its three floats are
// written.
void DiffuseEmitterMaterial::setEmissionColor(float r, float g, float b)
{
    emissionTexture().resize(1, 1, 1, 3);
    emissionTexture().data()[0] = r;
    emissionTexture().data()[1] = g;
    emissionTexture().data()[2] = b;
    hasEmissionTexture = true;
    updatePhysicalSize();
}

// Takes the first of the byte, half and float images that holds data and stores it as float; if
// none does, the emission image is emptied.
void DiffuseEmitterMaterial::setEmissionTexture(const Texture& texture)
{
    setColorMetaData(texture.metaData, 1);
    // Serves both byte and half images; float images need no conversion and are assigned directly.
    // A byte of 51 becomes 51 / 255 = 0.2.
    const auto fill = [this](const auto& image, float scale) {
        emissionTexture().resize(image.width(), image.height(), image.depth(), image.channels());
        const std::size_t n = image.elementCount();
        for (std::size_t i = 0; i < n; ++i)
            emissionTexture().data()[i] = float(image.data()[i]) * scale;
    };
    // Bytes span 0..255; the emission, like every other image the engine
    // shades with, spans 0..1.
    if (texture.byteImage().rawData())
        fill(texture.byteImage(), 1.0f / 255.0f);
    else if (texture.halfImage().rawData())
        fill(texture.halfImage(), 1.0f);
    else if (texture.floatImage().rawData())
        emissionTexture() = texture.floatImage();
    else
        emissionTexture().clear();
    // Set even when the image was emptied; prepareGL also looks at the data and then uploads
    // nothing.
    hasEmissionTexture = true;
    updatePhysicalSize();
}

// Texels divided by texels per millimetre give millimetres: 512 texels at 4 per millimetre make
// 128. It must be called after each change of the image or of texelsPerMillimetre.
void DiffuseEmitterMaterial::updatePhysicalSize()
{
    physicalSize = {{static_cast<float>(emissionTexture().width()) / texelsPerMillimetre[0],
                     static_cast<float>(emissionTexture().height()) / texelsPerMillimetre[1]}};
}

// ----------------------------------------------------------------- BoothWall

BoothWallMaterial::BoothWallMaterial()
{
    // The emitter's constructor has already run and chosen repetition; clamping keeps opposite
    // edges of the image from blending into each other at the border of the wall.
    emissionGLTexture.setWrapS(GL_CLAMP_TO_EDGE);
    emissionGLTexture.setWrapT(GL_CLAMP_TO_EDGE);
}

BoothWallMaterial::~BoothWallMaterial() = default;

Material* BoothWallMaterial::create() { return new BoothWallMaterial(); }

Material* BoothWallMaterial::clone() const
{
    auto copy = std::make_unique<BoothWallMaterial>();
    copyEmitterTo(*copy);
    copy->wallAlbedo = wallAlbedo;
    return copy.release();
}

// The emitter's whole block comes first, followed by this class's version. The progress ranges
// nest: the emitter gets nine tenths, and the base material nine tenths of that, 0.81 of the
// listener.
void BoothWallMaterial::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    withSubProgress(progress, [&](utils::ProgressListener* p) { DiffuseEmitterMaterial::writeBlock(out, p); });
    writeU32(out, kBoothWallVersion);
}

void BoothWallMaterial::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    withSubProgress(progress, [&](utils::ProgressListener* p) { DiffuseEmitterMaterial::readBlock(in, p); });
    if (readU32(in) > kBoothWallVersion)
        throw std::runtime_error("Unsupported booth wall material version in file");
}

// Has the scene filter the environment that bind later fetches with the same argument, 1. Both
// functions test the same two settings, and the tests must stay alike.
void BoothWallMaterial::prePrepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress)
{
    if (settings.environmentLighting && !settings.skipDiffuseEnvironment)
        scene.prepareFilteredEnvironment(1, progress);
}

void BoothWallMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    DiffuseEmitterMaterial::bind(object, scene, camera, nextTextureUnit);
    // The emitter's bind returns early without a program but cannot report that, so the test is
    // repeated here.
    if (program.programId() == 0)
        return;
    if (assembledSettings.environmentLighting && !assembledSettings.skipDiffuseEnvironment) {
        const CubeMapTexture& environment = scene.getFilteredEnvironment(1);
        // With no filtered texture no unit is used up, but the centre position is still set.
        if (environment.textureId() != 0) {
            glEnable(GL_TEXTURE_CUBE_MAP);
            program.bindTextures("env_diffuse", GL_TEXTURE_CUBE_MAP,
                                 GL_TEXTURE0 + static_cast<unsigned int>(nextTextureUnit), environment.textureId());
            ++nextTextureUnit;
        }
        const base::Vector3f centre = scene.environmentPosition();
        program.setUniform(program.uniformLocation("env_center_pos"),
                           std::array<float, 3>{centre[0], centre[1], centre[2]});
    }
    program.setUniform(program.uniformLocation("albedo"), wallAlbedo);
    program.setUniform(program.uniformLocation("specular"), wallSpecular);
    program.setUniform(program.uniformLocation("roughness"), wallRoughness);
}

// Unlike the emitter, this leaves emissionScale out of the result.
void BoothWallMaterial::evaluate(float* value, float* alpha, const float*, const float light[3], const float uv[2],
                                 int, std::size_t channels)
{
    evaluateEmission(value, channels, alpha, light, uv, false);
}

std::string BoothWallMaterial::fragmentShaderSource(const RenderSettings& settings, Scene&)
{
    std::string text;
    // The line goes in front of the shader source and takes out the environment code, since bind
    // supplies no environment map when the diffuse environment is skipped.
    if (settings.environmentLighting && settings.skipDiffuseEnvironment)
        text = "#undef USE_ENVMAP\n";
    // shaders/BoothWallFragment.glsl
    return text + glsl::BoothWallFragment;
}

// ------------------------------------------------------------- registration

void registerDiffuseEmitterMaterial()
{
    MaterialRegistry::registerClass("DiffuseEmitter", L"Diffuse Emitter", typeid(DiffuseEmitterMaterial),
                                    &DiffuseEmitterMaterial::create);
}

// Registers the wall under its own name and type, apart from the emitter it derives from, so that
// the registry creates a BoothWallMaterial for it.
void registerBoothWallMaterial()
{
    MaterialRegistry::registerClass("BoothWall", L"Booth Wall", typeid(BoothWallMaterial), &BoothWallMaterial::create);
}

} // namespace LUMERIX::mview
