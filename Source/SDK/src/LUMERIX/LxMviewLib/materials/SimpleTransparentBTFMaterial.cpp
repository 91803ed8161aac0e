// A legacy BTF drawn as a thin transparent sheet over the Gaussian
// prefiltered environment.
#include <LUMERIX/mview/materials/SimpleTransparentBTFMaterial.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>

#include <LUMERIX/legacy/DecodeWrapper.h>

#include <GL/glew.h>

#include <array>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <typeinfo>

namespace LUMERIX::mview {

namespace bd = legacy::btfdecode;

namespace {

// Version 2 added the reflection scale at the end of the block; readBlock fills it in for older
// ones.
constexpr std::uint32_t kBlockVersion = 2;
// Attenuation vectors up to this many bytes are stored raw.
constexpr std::uint64_t kRawBytes = 1024;
// Vectors a block may announce at all (far beyond any real sheet's).
constexpr std::uint64_t kMaxAttenuationValues = std::uint64_t(1) << 24;

// Appended to the decoder's text, whose shade_btf it calls before adding light to FragColor. The
// transmitted part is damped per channel by exp(-thickness * attenuation) and read from a blurrier
// level as the sheet gets thicker: each doubling of sigma is one level, so sigma 0.5 gives
// log2(0.5 / 0.125) = 2. For the mirrored part a negative k means total reflection, and the
// reflectance stays 1.
const char* const kTransparency = R"GLSL(
uniform bool trans_enabled;
uniform float trans_thickness;
uniform float trans_ior;
uniform float trans_reflscale;
uniform float trans_blurr_sigma;
uniform vec3 trans_att;
#ifdef USE_CUBE_MAP
uniform samplerCube trans_env_gauss;
#endif
const float TRANS_LOD_0_SIGMA = 0.125;

void main()
{
    FragColor = vec4(0.0);
    shade_btf();
#ifdef USE_CUBE_MAP
    if (trans_enabled) {
        vec3 n = normalize(v_normal_world);
        vec3 v = normalize(v4_center_of_proj.xyz - v_pos_world * v4_center_of_proj.w);
        vec3 r = reflect(-v, n);
        float sigma = trans_thickness * trans_blurr_sigma;
        float lod = sigma > 0.0 ? max(0.0, log2(sigma / TRANS_LOD_0_SIGMA)) : 0.0;
        FragColor.rgb += exp(-trans_thickness * trans_att) *
                         textureLod(trans_env_gauss, parallaxCorrectedReflexionVector(-v), lod).rgb;
        float cosI = abs(dot(n, v));
        float ratio = 1.0 / trans_ior;
        float k = 1.0 - ratio * ratio * (1.0 - cosI * cosI);
        float reflectance = 1.0;
        if (k >= 0.0)
            reflectance = fresnel(cosI, sqrt(k), 1.0, trans_ior);
        FragColor.rgb += trans_reflscale * reflectance * texture(cubeMap, parallaxCorrectedReflexionVector(r)).rgb;
    }
#endif
}
)GLSL";

void writeFloats(std::ostream& out, const std::vector<float>& values)
{
    writeU64(out, values.size());
    if (values.empty())
        return;
    const std::uint64_t bytes = values.size() * sizeof(float);
    // The reader derives the same choice from the count alone, so the limit is part of the format:
    // 256 floats are 1024 bytes and stay raw, 257 are compressed.
    if (bytes <= kRawBytes) {
        for (const float value : values)
            writeF32(out, value);
    } else {
        writeCompressedBlock(out, values.data(), static_cast<std::size_t>(bytes));
    }
}

void readFloats(std::istream& in, std::vector<float>& values)
{
    const std::uint64_t n = readU64(in);
    // The count comes from the file and is checked before memory is reserved for it. The largest
    // accepted count, 2^24 floats, takes 64 MiB.
    if (n > kMaxAttenuationValues)
        throw std::runtime_error("Scenefile corrupt: Invalid attenuation size while reading transparent BTF material.");
    std::vector<float> read(static_cast<std::size_t>(n));
    if (n * sizeof(float) <= kRawBytes) {
        for (float& value : read)
            value = readF32(in);
    } else {
        readCompressedBlock(in, read.data(), read.size() * sizeof(float));
    }
    // The values are swapped in only after the whole vector was read, so a read that throws leaves
    // the caller's vector as it was.
    values.swap(read);
}

} // namespace

SimpleTransparentBTFMaterial::SimpleTransparentBTFMaterial() = default;
SimpleTransparentBTFMaterial::~SimpleTransparentBTFMaterial() = default;

Material* SimpleTransparentBTFMaterial::create()
{
    return new SimpleTransparentBTFMaterial();
}

// The legacy part is copied by its own helper, the five members of this class one by one. A new
// member has to be added here as well as in writeBlock and readBlock.
Material* SimpleTransparentBTFMaterial::clone() const
{
    auto* copy = new SimpleTransparentBTFMaterial();
    copyLegacyTo(*copy);
    copy->transAttenuation = transAttenuation;
    copy->transThickness = transThickness;
    copy->transIor = transIor;
    copy->transBlurSigma = transBlurSigma;
    copy->transReflScale = transReflScale;
    return copy;
}

void SimpleTransparentBTFMaterial::writeBlock(std::ostream& out, utils::ProgressListener* progress) const
{
    LegacyMaterial::writeBlock(out, progress);
    writeU32(out, kBlockVersion);
    writeFloats(out, transAttenuation);
    writeF32(out, transThickness);
    writeF32(out, transIor);
    writeF32(out, transBlurSigma);
    writeF32(out, transReflScale);
}

void SimpleTransparentBTFMaterial::readBlock(std::istream& in, utils::ProgressListener* progress)
{
    LegacyMaterial::readBlock(in, progress);
    const std::uint32_t version = readU32(in);
    // A newer block may be laid out differently, so it is refused before any value is taken from
    // it.
    if (version > kBlockVersion)
        throw std::runtime_error("Unsupported SimpleTransparentBTFMaterial version");
    readFloats(in, transAttenuation);
    transThickness = readF32(in);
    transIor = readF32(in);
    transBlurSigma = readF32(in);
    // A version 1 block ends before this value; reading it anyway would consume bytes that belong
    // to whatever follows. A scale of 1 leaves the reflection unchanged.
    transReflScale = version >= 2 ? readF32(in) : 1.0f;
}

void SimpleTransparentBTFMaterial::prePrepareGL(const RenderSettings& settings, Scene& scene,
                                                utils::ProgressListener* progress)
{
    LegacyMaterial::prePrepareGL(settings, scene, progress);
    // Kind 0 is the map that bind later attaches as trans_env_gauss, so the two numbers must stay
    // the same.
    scene.prepareFilteredEnvironment(0, progress);
}

void SimpleTransparentBTFMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera,
                                        int& nextTextureUnit)
{
    LegacyMaterial::bind(object, scene, camera, nextTextureUnit);
    if (program.programId() == 0)
        return;
    const auto setFloat = [this](const char* name, float value) {
        program.setUniform(program.uniformLocation(name), value);
    };
    program.setUniform(program.uniformLocation("trans_enabled"), 1);
    setFloat("trans_thickness", transThickness);
    setFloat("trans_ior", transIor);
    setFloat("trans_reflscale", transReflScale);
    setFloat("trans_blurr_sigma", transBlurSigma);
    // The default applies unless exactly three values are stored, one per colour channel. At
    // thickness 1 it lets exp(-0.3), about 74 percent, of the light through.
    std::array<float, 3> attenuation{0.3f, 0.3f, 0.3f};
    if (transAttenuation.size() == 3)
        attenuation = {transAttenuation[0], transAttenuation[1], transAttenuation[2]};
    program.setUniform(program.uniformLocation("trans_att"), attenuation);
    // Comes after the base class has taken its texture units; the shared counter keeps this
    // sampler from landing on one of them.
    bindFilteredEnvironment(scene, 0, "trans_env_gauss", nextTextureUnit);
}

// Gives an empty text without a decoder. Otherwise the decoder's code comes first, since the
// appended main relies on its functions and variables.
std::string SimpleTransparentBTFMaterial::fragmentShaderSource(const RenderSettings&, Scene&)
{
    if (!decoder)
        return std::string();
    std::string text = decoder->getShaderSource(bd::RENDER_GLSL);
    // The reflection reads the scene's environment sampler; decoder texts
    // that do not declare it get it here.
    if (text.find("samplerCube cubeMap") == std::string::npos)
        text += "\n#ifdef USE_CUBE_MAP\nuniform samplerCube cubeMap;\n#endif\n";
    return text + kTransparency;
}

// Registers the factory under a key, a label and the run-time type, so that the registry can
// create the material without naming the class.
void registerSimpleTransparentBTFMaterial()
{
    MaterialRegistry::registerClass("TranspBTF", L"Transparent BTF", typeid(SimpleTransparentBTFMaterial),
                                    &SimpleTransparentBTFMaterial::create);
}

} // namespace LUMERIX::mview
