/*
 * Draws a transparent material described by its indices of refraction, and saves and loads them.
 * The shader does the optical work: prepareGL assembles the program, bind switches blending on and
 * passes the first three indices, and release switches blending off again, so each bind needs its
 * release. The CPU-side evaluate returns black. The list of indices may be longer than three in a
 * file, and is kept and written back in full.
 */
#include <LUMERIX/mview/materials/DielectricMaterial.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/utils/BinaryStream.h>

#include <GL/glew.h>

#include <glsl/DielectricFragment.glsl.h>

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace LUMERIX::mview {

namespace {

// Up to this many bytes the indices are stored raw, above in one compressed
// block.
constexpr std::uint64_t kRawBytes = 1024;
// A compressed block inflates to at most this many times its stored bytes
// (zlib's ratio limit, with room for the block header).
constexpr std::uint64_t kInflateRatio = 1032;

} // namespace

DielectricMaterial::DielectricMaterial() { setIor(1.4f); }

DielectricMaterial::~DielectricMaterial() = default;

Material* DielectricMaterial::create() { return new DielectricMaterial(); }

// The unique_ptr frees the copy if copying throws; after release the caller owns it.
Material* DielectricMaterial::clone() const
{
    auto copy = std::make_unique<DielectricMaterial>();
    copyTo(*copy);
    copy->ior = ior;
    return copy.release();
}

// The count is followed by the values, raw or compressed by size alone, so readBlock must use the
// same limit: 256 indices make 1024 bytes and go raw, 257 go compressed.
void DielectricMaterial::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    Material::writeBlock(out, progress);
    writeU64(out, ior.size());
    const std::uint64_t bytes = std::uint64_t(ior.size()) * 4;
    if (bytes == 0)
        return;
    if (bytes <= kRawBytes) {
        for (float value : ior)
            writeF32(out, value);
    } else {
        writeCompressedBlock(out, ior.data(), std::size_t(bytes));
    }
}

// The values are read into a local vector and swapped in at the end, so a failure while reading
// them leaves the old indices in place.
void DielectricMaterial::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    Material::readBlock(in, progress);
    const std::uint64_t count = readU64(in);
    // Drawing takes three indices; fewer would be read past the vector.
    if (count < 3)
        throw std::runtime_error("File corrupt");
    // UINT64_MAX is let through in the checks below, since no limit can be drawn from it.
    const std::uint64_t left = bytesLeft(in);
    // Checked before the multiplication, so count * 4 cannot wrap around.
    if (count > kMaxBlockBytes / 4)
        throw std::runtime_error("File corrupt");
    const std::uint64_t bytes = count * 4;
    std::vector<float> values;
    if (bytes <= kRawBytes) {
        if (left != UINT64_MAX && bytes > left)
            throw std::runtime_error("IO error");
        values.resize(std::size_t(count));
        for (float& value : values)
            value = readF32(in);
    } else {
        // Nothing is allocated for more than the stream could inflate to.
        if (left != UINT64_MAX && bytes > kInflateRatio * left)
            throw std::runtime_error("IO error");
        values.resize(std::size_t(count));
        readCompressedBlock(in, values.data(), std::size_t(bytes));
    }
    ior.swap(values);
}

void DielectricMaterial::prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener*)
{
    assemble(settings, scene, *this);
}

// Without a program it returns before changing the blend state.
void DielectricMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    setFrameUniforms(object, scene, camera, nextTextureUnit);
    if (program.programId() == 0)
        return;
    glEnable(GL_BLEND);
    // The shader's colour is added in full and the background weighted by 1 - alpha. A colour of
    // 0.2 with alpha 0.25 over a background of 0.8 gives 0.2 + 0.75 * 0.8 = 0.8, so the colour
    // must not be multiplied by alpha again.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (ior.size() >= 3)
        program.setUniform(program.uniformLocation("v_ior"), std::array<float, 3>{ior[0], ior[1], ior[2]});
}

// Blending is global GL state; left on, it would affect whatever is drawn next.
void DielectricMaterial::release(TriangleMeshObject&, Scene&)
{
    glDisable(GL_BLEND);
    GLSLBase::release();
}

void DielectricMaterial::unprepareGL() { GLSLBase::unprepareGL(); }

// Ignores directions and position; alpha may be null, and value needs room for the given number of
// channels.
void DielectricMaterial::evaluate(float* value, float* alpha, const float*, const float*, const float*, int,
                                  std::size_t channels)
{
    // One zero per index of refraction, as far as the caller holds them (a
    // scene file may store any number of indices).
    for (std::size_t i = 0; i < channels; ++i)
        value[i] = 0.0f;
    if (alpha)
        *alpha = 1.0f;
}

std::string DielectricMaterial::vertexShaderSource(const RenderSettings&, Scene&) { return standardVertexCode; }

std::string DielectricMaterial::fragmentShaderSource(const RenderSettings&, Scene&)
{
    // shaders/DielectricFragment.glsl
    return glsl::DielectricFragment;
}

// This and the three matrix functions below only pass on to Material, so the material adds no
// colour handling of its own.
base::Matrix33f DielectricMaterial::colorTransform(const RenderSettings& settings) const
{
    return Material::colorTransform(settings);
}

const utils::DenseMatrix& DielectricMaterial::colorSpaceMatrix(const RenderSettings& settings, const Scene& scene)
{
    return Material::colorSpaceMatrix(settings, scene);
}

const utils::DenseMatrix& DielectricMaterial::systemResponseMatrix(const RenderSettings& settings, const Scene& scene)
{
    return Material::systemResponseMatrix(settings, scene);
}

const utils::DenseMatrix& DielectricMaterial::spectralMatrix(const Scene& scene)
{
    return Material::spectralMatrix(scene);
}

void registerDielectricMaterial()
{
    MaterialRegistry::registerClass("Dielectric", L"Dielectric", typeid(DielectricMaterial),
                                    &DielectricMaterial::create);
}

} // namespace LUMERIX::mview
