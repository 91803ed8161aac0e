/*
 * Loads a spatially varying BRDF file and serves it two ways: evaluated and sampled on the CPU, or
 * packed into half-float textures with matching shader source. load reads the header and the model
 * word, has setModel fix the texel layout, then fills level 0 with floats. The evaluating and
 * sampling methods fetch their texel through one look-up and split it by that layout, which the
 * texture packing and the shader defines must match. Until a model and level 0 exist, evaluation
 * gives black, sampling gives zero density and the texture count is zero.
 */
#include <LUMERIX/legacy/Svbrdf.h>

#include "../common/LegacyStream.h"
#include "LegacyGlsl.h"
#include "TexelLookup.h"

#include <LUMERIX/brdf/LambertBasedBrdfModel.h>
#include <LUMERIX/brdf/SVBRDFShadowModel.h>
#include <LUMERIX/legacy/LegacyBrdfModels.h>
#include <LUMERIX/legacy/core/NormalExaggeration.h>
#include <LUMERIX/legacy/core/Sampling.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <istream>
#include <sstream>

#include <unistd.h>

namespace LUMERIX::legacy::btfdecode {

namespace {

constexpr float kPixelSize = 0.05615234375f;
// 1 / pi, which normalises the cosine lobe so that its density integrates to one over the
// hemisphere.
constexpr float kInvPi = 0.31830987f;

[[noreturn]] void channelsNotSupported()
{
    LX_THROW_RUNTIME_ERROR("given number of color channels not supported yet");
}

// Parabolic pairs lie in [0, 1] with the pole at the centre: (0.5, 0.5) gives (0, 0, 1), and (1,
// 0.5) gives x = 1, y = 0, d = 2 and so (1, 0, 0). Any other encoding is read as polar angle, then
// azimuth, in radians.
Vec3 pairToDirection(const float pair[2], int encoding)
{
    if (encoding == ENCODING_PARABOLIC) {
        const float x = 2.0f * (pair[0] - 0.5f), y = 2.0f * (pair[1] - 0.5f);
        const float d = x * x + y * y + 1.0f;
        return {2.0f * x / d, 2.0f * y / d, (1.0f - x * x - y * y) / d};
    }
    return {std::cos(pair[1]) * std::sin(pair[0]), std::sin(pair[1]) * std::sin(pair[0]), std::cos(pair[0])};
}

float dot3(const Vec3& a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The folder of the running program, with a trailing slash; empty when the
// system does not tell.
std::string programFolder()
{
    std::string path(4096, '\0');
    // readlink writes no terminator and returns the length, so the string is cut to n before it is
    // searched. "/opt/app/viewer" yields "/opt/app/".
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return std::string();
    path.resize(std::size_t(n));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The whole stream from its start; `message` when it cannot be read.
std::string readStream(std::istream& in, const std::string& message = "Error reading from stream!")
{
    in.seekg(0, std::ios::end);
    if (in.fail() || in.bad())
        LX_THROW_RUNTIME_ERROR(message);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string text(size > 0 ? std::size_t(size) : 0, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    if (in.fail() || in.bad())
        LX_THROW_RUNTIME_ERROR(message);
    return text;
}

// Shader files are looked for beside the executable, not in the working directory; only when the
// program folder is unknown does the bare name fall back to the latter.
std::string readShaderFile(const std::string& name)
{
    std::ifstream in(programFolder() + name);
    const std::string message = "Error reading " + name + "!";
    if (!in)
        LX_THROW_RUNTIME_ERROR(message);
    return readStream(in, message);
}

} // namespace

svbrdf::svbrdf() = default;
svbrdf::~svbrdf() = default;

// Turns the exceptions of load into false. load writes the members as it goes, so after a failed
// load they may hold the new header without its texels.
bool svbrdf::open(const std::wstring& path, unsigned flags, utils::ProgressListener* progress)
{
    std::ifstream in(utils::toNarrowString(path, utils::StringEncoding::FileSystem), std::ios::binary);
    if (!in)
        return false;
    try {
        load(in, path, flags, progress, 1.0f);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void svbrdf::load(std::istream& in, const std::wstring&, unsigned, utils::ProgressListener*, float)
{
    header.read(in, kSignature);
    setXmlText(header.xml);
    common::LegacyStream s(in);
    // One word packs the model code in the low 12 bits, the shadow type in the next 4 and the
    // channel count in the top 16. The 6 is added before the split and may carry: a stored
    // 0x00012FFD becomes 0x00013003, which is code 3, shadow type 3 and one channel.
    const std::uint32_t word = s.u32() + 6u;
    const int code = int(word & 0xFFFu);
    int type = int((word >> 12) & 0xFu);
    if (type == 8)
        type = 1;
    int colours = int(word >> 16);
    if (colours == 0)
        colours = 3;
    if (code >= 22)
        LX_THROW_RUNTIME_ERROR("unsupported BRDF model!");
    // Other channel counts have no texel layout; refused here rather than at
    // every evaluation.
    if (colours != 1 && colours != 3)
        channelsNotSupported();
    setModel(code, type, colours, 1);
    const std::uint64_t texels = std::uint64_t(header.width) * header.height;
    // Needs floatsPerTexel from setModel, and comes before createLevel so that the header's width
    // and height are held against the stream before memory is taken for them.
    s.require(texels, std::uint64_t(floatsPerTexel) * 4u, "texels");
    const std::shared_ptr<utils::Texture<float>> level = createLevel(0);
    const std::uint64_t bytes = texels * floatsPerTexel * 4u;
    if (bytes > 0) {
        std::vector<unsigned char> raw(bytes);
        s.bytes(raw.data(), raw.size());
        float* out = level->data();
        for (std::size_t i = 0; i < raw.size() / 4; ++i) {
            // The file is little-endian; building the word from bytes reads it alike on any host,
            // and memcpy moves the bits into the float without an aliasing cast.
            const std::uint32_t b = std::uint32_t(raw[4 * i]) | std::uint32_t(raw[4 * i + 1]) << 8 |
                                    std::uint32_t(raw[4 * i + 2]) << 16 | std::uint32_t(raw[4 * i + 3]) << 24;
            std::memcpy(out + i, &b, 4);
        }
    }
    normalExaggeration = type != 0 ? 0.2f : 0.0f;
}

void svbrdf::getRenderComponents(int components[3])
{
    components[0] = components[1] = components[2] = 0;
}

void svbrdf::setXmlText(const std::string& text)
{
    header.xml = text;
    common::XmlHeaderDefaults defaults;
    defaults.pixelSizeX = defaults.pixelSizeY = kPixelSize;
    xmlHeader.parse(text, defaults);
}

// Fixes the layout by which the other methods index a texel: three floats of normal, the diffuse
// values, the specular values, the model's parameters and last the shadow table. It must run
// before createLevel, which needs both the float counts and a slot in levels.
void svbrdf::setModel(int newCode, int newShadowType, int newChannels, int levelCount)
{
    if (newCode == modelCode && newShadowType == shadowType)
        return;
    channels = newChannels;
    modelCode = newCode;
    shadowType = newShadowType;
    levels.assign(std::size_t(std::max(levelCount, 0)), nullptr);
    model = common::createBrdfModel(modelCode);
    // Three floats of normal plus one diffuse and one specular value per channel: a model with 2
    // parameters takes 2 + 6 + 3 = 11 floats with three channels and 2 + 2 + 3 = 7 with one.
    // Without a model the count is 0.
    floatsWithoutShadow = floatsPerTexel =
        model ? unsigned(model->numSpecularParameters() + 2 * channels + 3) : 0u;
    shadowModel = createShadowModel(shadowType, channels);
    if (shadowModel)
        floatsPerTexel += unsigned(shadowModel->parameterCount());
    hasShadowTexture = shadowType == 3 || shadowType == 4;
    // Shadow types 3 and 4 get a texture of their own, so their table is left out of the material
    // texture; for other types the shadow floats follow the material's in the same texture.
    textureChannels = hasShadowTexture ? floatsWithoutShadow : floatsPerTexel;
}

std::shared_ptr<utils::Texture<float>> svbrdf::createLevel(int level)
{
    if (level < 0 || std::size_t(level) >= levels.size())
        LX_THROW_RUNTIME_ERROR("invalid map level");
    auto texture = std::make_shared<utils::Texture<float>>();
    // Each level halves the size, rounding down, so a width of 1024 is 128 at level 3. Only level
    // 0 carries the shadow table, so a texel's stride differs between level 0 and the rest.
    texture->resize(header.width >> level, header.height >> level, 1, level == 0 ? floatsPerTexel : floatsWithoutShadow);
    levels[std::size_t(level)] = texture;
    return texture;
}

void svbrdf::setTextureCaching(bool enabled)
{
    textureCaching = enabled;
    if (!enabled)
        extraTextures.clear();
}

// Returns the stored texel, whose own normal stays as it was read; only the copy in `normal` is
// exaggerated. The pointer goes into level 0 and lasts as long as that texture.
const float* svbrdf::texel(const float uv[2], Vec3& normal) const
{
    if (levels.empty() || !levels[0] || levels[0]->elementCount() == 0 || floatsPerTexel == 0)
        return nullptr;
    const std::uint64_t w = header.width, h = header.height;
    const std::uint64_t column = wrappedTexel(uv[0], w);
    // v runs against the row order, hence the minus sign: v = 0.25 with 8 rows wraps to 0.75, and
    // 0.75 * 8 + 0.5 = 6.5 gives row 6.
    const std::uint64_t row = wrappedTexel(-uv[1], h);
    const float* t = levels[0]->data() + (row * w + column) * floatsPerTexel;
    normal = {t[0], t[1], t[2]};
    common::exaggerateNormal(normal.data(), normalExaggeration);
    return t;
}

void svbrdf::evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2], const float uv[2],
                             bool reducedQuality, int encoding)
{
    evalDirections(rgb, alpha, pairToDirection(view, encoding), pairToDirection(light, encoding), uv, reducedQuality);
}

// Sets alpha to 1 and the colour to black first, so an early return leaves defined results. The
// model's colour is then changed in place by the shadow model, if there is one.
void svbrdf::evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2], bool)
{
    if (alpha)
        *alpha = 1.0f;
    rgb = {0.0f, 0.0f, 0.0f};
    Vec3 n;
    const float* t = model ? texel(uv, n) : nullptr;
    if (!t)
        return;
    float kd[3], ks[3];
    const float* parameters = nullptr;
    // A one-channel texel stores scalar weights at floats 3 and 4, which the two global colours
    // tint; a three-channel texel stores the colours themselves. The model's parameters therefore
    // start at float 5 or float 9.
    if (channels == 1) {
        for (int i = 0; i < 3; ++i) {
            kd[i] = diffuseColor[std::size_t(i)] * t[3];
            ks[i] = specularColor[std::size_t(i)] * t[4];
        }
        parameters = t + 5;
    } else if (channels == 3) {
        std::copy(t + 3, t + 6, kd);
        std::copy(t + 6, t + 9, ks);
        parameters = t + 9;
    } else {
        channelsNotSupported();
    }
    model->evaluateRgb(rgb.data(), n, kd, ks, parameters, light, view);
    if (!shadowModel)
        return;
    const float* table = t + floatsWithoutShadow;
    // The shadow term reads the light in the shading normal's frame, as the
    // shader does: tangent (0, 1, 0) x n normalised, bitangent n x tangent.
    Vec3 tangent{n[2], 0.0f, -n[0]};
    const float length = std::sqrt(tangent[0] * tangent[0] + tangent[2] * tangent[2]);
    // For n = (0, 1, 0) the cross product is zero; skipping the division keeps NaN out, and the
    // light then has only its component along n.
    if (length > 0.0f)
        for (float& c : tangent)
            c /= length;
    const Vec3 bitangent{n[1] * tangent[2] - n[2] * tangent[1], n[2] * tangent[0] - n[0] * tangent[2],
                         n[0] * tangent[1] - n[1] * tangent[0]};
    const auto dot = [&light](const Vec3& a) { return a[0] * light[0] + a[1] * light[1] + a[2] * light[2]; };
    const Vec3 local{dot(tangent), dot(bitangent), dot(n)};
    if (channels == 3) {
        shadowModel->applyShadow(rgb.data(), 3, local.data(), table, t);
        return;
    }
    // One albedo for all three channels: each channel gets the shadow term
    // of its scaled albedo, as the shader computes it, instead of the red
    // channel alone.
    for (int i = 0; i < 3; ++i) {
        // applyShadow gets values laid out like a texel, with the albedo at float 3 behind the
        // normal, so the scaled albedo is put in that place.
        const float values[4] = {0.0f, 0.0f, 0.0f, kd[i]};
        shadowModel->applyShadow(&rgb[std::size_t(i)], 1, local.data(), table, values);
    }
}

bool svbrdf::samplingLobes(const float* t, float& wd, float& ws, float& alpha) const
{
    // The texel's own layout: a one-channel texel holds its parameters at
    // float 5, and reading it as three channels would run past it.
    float kdMean = 0.0f, ksMean = 0.0f;
    if (channels == 1) {
        alpha = model->convertRoughnessScaled(t + 5);
        kdMean = t[3] * (diffuseColor[0] + diffuseColor[1] + diffuseColor[2]) / 3.0f;
        ksMean = t[4] * (specularColor[0] + specularColor[1] + specularColor[2]) / 3.0f;
    } else {
        alpha = model->convertRoughnessScaled(t + 9);
        kdMean = (t[3] + t[4] + t[5]) / 3.0f;
        ksMean = (t[6] + t[7] + t[8]) / 3.0f;
    }
    // Written as a negated comparison so that NaN fails it too.
    if (!(alpha > 0.0f) || !std::isfinite(alpha))
        ksMean = 0.0f;   // no Ward lobe to sample
    const float sum = kdMean + ksMean;
    if (!(sum > 0.0f) || !std::isfinite(sum))
        return false;
    wd = kdMean / sum;
    ws = ksMean / sum;
    return true;
}

// random[0] picks the lobe and the other two numbers place the direction within it. Whichever lobe
// is picked, the result is the density of the whole mixture, as pdf computes it, since either lobe
// could have produced the direction. A return of 0 means no sample, and `sampled` is left
// untouched.
float svbrdf::sample(const Vec3& random, const Vec3& given, const float uv[2], Vec3& sampled)
{
    Vec3 n;
    const float* t = model ? texel(uv, n) : nullptr;
    float wd = 0.0f, ws = 0.0f, alpha = 0.0f;
    if (!t || !samplingLobes(t, wd, ws, alpha))
        return 0.0f;
    const brdf::Vec3<float> normal(n[0], n[1], n[2]);
    brdf::Vec3<float> tangent, bitangent;
    brdf::buildFrame(normal, brdf::Vec3<float>(1.0f, 0.0f, 0.0f), tangent, bitangent);
    const float tf[3] = {tangent.x(), tangent.y(), tangent.z()};
    const float bf[3] = {bitangent.x(), bitangent.y(), bitangent.z()};
    if (random[0] < wd) {
        float d[3], density = 0.0f;
        sampleCosineHemisphere(random[1], random[2], d, density);
        for (int i = 0; i < 3; ++i)
            sampled[std::size_t(i)] = tf[i] * d[0] + bf[i] * d[1] + n[std::size_t(i)] * d[2];
        // With ws at 0 the roughness may be zero or not finite, so the Ward density must not be
        // computed from it.
        const float ward = ws > 0.0f ? wardDensity(alpha, sampled.data(), given.data(), n.data()) : 0.0f;
        return ws * ward + wd * density;
    }
    float dir[3];
    const float density = sampleWardLobe(alpha, random[1], random[2], given.data(), dir, tf, bf, n.data());
    sampled = {dir[0], dir[1], dir[2]};
    return ws * density + wd * std::abs(dot3(n, dir)) * kInvPi;
}

// The density with which sample would draw `other` for `given`. Both must keep the same weights
// and lobes, or estimates that combine them become biased.
float svbrdf::pdf(const Vec3& given, const Vec3& other, const float uv[2])
{
    Vec3 n;
    const float* t = model ? texel(uv, n) : nullptr;
    float wd = 0.0f, ws = 0.0f, alpha = 0.0f;
    if (!t || !samplingLobes(t, wd, ws, alpha))
        return 0.0f;
    const float ward = ws > 0.0f ? wardDensity(alpha, other.data(), given.data(), n.data()) : 0.0f;
    return wd * std::abs(dot3(n, other.data())) * kInvPi + ws * ward;
}

unsigned svbrdf::getNumTextures(RenderTarget target)
{
    if (levels.empty() || !levels[0])
        return 0;
    const unsigned shadow = hasShadowTexture ? 1u : 0u;
    if (target == RENDER_GLSL)
        return 1 + shadow;
    // Four floats to a texture, rounded up: 11 channels need (11 + 3) / 4 = 3 textures. Desktop
    // GLSL puts the same groups into the layers of one array texture.
    if (target == RENDER_GLES)
        return (textureChannels + 3) / 4 + shadow;
    return 0;
}

// An unknown target or an index past getNumTextures leaves `texture` and `parameters` as they
// were. The shadow texture, where there is one, is the last index.
void svbrdf::getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                        ShaderParameterMap& parameters)
{
    if (target != RENDER_GLSL && target != RENDER_GLES)
        return;
    const unsigned count = getNumTextures(target);
    if (count == 0 || index >= count)
        return;
    const utils::Texture<float>& level = *levels[0];
    const std::size_t w = header.width, h = header.height;
    texture.isTextureArray = false;
    texture.wrapS = texture.wrapT = decode::gl::CLAMP_TO_EDGE;
    texture.byteLevels.clear();
    texture.floatLevels.clear();
    if (hasShadowTexture && index == count - 1) {
        texture.name = "shadowTex";
        texture.minFilter = texture.magFilter = decode::gl::LINEAR;
        texture.halfLevels.assign(1, utils::Texture<half>());
        // The source starts at the first texel's shadow table and steps by the full texel, which
        // passes over the material floats in between.
        shadowModel->packTexture(target, texture.halfLevels[0], unsigned(w), unsigned(h),
                                 level.data() + floatsWithoutShadow, floatsPerTexel);
        parameters["textureSize"] = std::vector<float>{float(w), float(h)};
        return;
    }
    texture.minFilter = decode::gl::LINEAR_MIPMAP_LINEAR;
    texture.magFilter = decode::gl::LINEAR;
    texture.wrapS = texture.wrapT = decode::gl::REPEAT;
    if (target == RENDER_GLSL) {
        texture.name = "svbrdfTex";
        texture.isTextureArray = true;
        const std::size_t layers = (textureChannels + 3) / 4;
        texture.halfLevels.assign(1, utils::Texture<half>());
        utils::Texture<half>& out = texture.halfLevels[0];
        out.resize(w, h, layers, 4);
        // The last layer may be only partly used, so it is cleared first: with 11 channels, float
        // 9 goes to layer 2, component 1, and component 3 of that layer stays 0.
        std::fill(out.data(), out.data() + out.elementCount(), half(0.0f));
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const float* t = level.texel(x, y);
                for (std::size_t f = 0; f < textureChannels; ++f)
                    out.texel(x, y, f / 4)[f % 4] = half(t[f]);
            }
        return;
    }
    texture.name = "svbrdfTex" + std::to_string(index);
    // The last texture is only as wide as the floats left for it: of 11 channels, index 2 gets 11
    // - 8 = 3 components.
    const int left = int(textureChannels) - 4 * int(index);
    const std::size_t c = left >= 0 && left <= 4 ? std::size_t(left) : 4u;
    texture.halfLevels.clear();
    for (std::size_t k = 0; k < levels.size(); ++k) {
        texture.halfLevels.emplace_back();
        // The empty entry stays in halfLevels, so that an entry's index remains its mip level.
        if (!levels[k])
            continue;
        const utils::Texture<float>& source = *levels[k];
        utils::Texture<half>& out = texture.halfLevels.back();
        out.resize(source.width(), source.height(), 1, c);
        for (std::size_t y = 0; y < source.height(); ++y)
            for (std::size_t x = 0; x < source.width(); ++x) {
                const float* t = source.texel(x, y);
                float values[4] = {0, 0, 0, 0};
                for (std::size_t j = 0; j < c; ++j)
                    values[j] = t[4 * index + j];
                // The normal sits in the first texture. For this target the exaggeration is baked
                // in here and getShaderParameters leaves its parameter out; the desktop texture
                // keeps the stored normal and passes the strength along instead. Doing both would
                // apply it twice.
                if (index == 0 && normalExaggeration > 0.0f)
                    common::exaggerateNormal(values, normalExaggeration);
                for (std::size_t j = 0; j < c; ++j)
                    out.texel(x, y)[j] = half(values[j]);
            }
    }
}

void svbrdf::getShaderParameters(ShaderParameterMap& parameters, RenderTarget target)
{
    if (target != RENDER_GLES)
        parameters["normalExaggeration"] = normalExaggeration;
    // Only one-channel texels need the global colours; getShaderSource sets GLOBAL_CHROMA on the
    // same condition.
    if (channels == 1) {
        parameters["diffuseColor"] = std::vector<float>(diffuseColor.begin(), diffuseColor.end());
        parameters["specularColor"] = std::vector<float>(specularColor.begin(), specularColor.end());
    }
}

// The defines go before the text that tests them. The desktop text is embedded, while the GLES
// text is read from files beside the program and throws when one cannot be read. Other targets get
// an empty string.
std::string svbrdf::getShaderSource(RenderTarget target)
{
    std::ostringstream defines;
    defines << "#define MODEL " << modelCode << "\n#define SHADOWMODEL " << shadowType << "\n#define GLOBAL_CHROMA "
            << (channels == 1 ? 1 : 0) << "\n";
    if (target == RENDER_GLSL) {
        defines << "#define NUM_GAUSSIANS " << numGaussians << "\n#define NUM_GAUSSIAN_ANGLES " << numGaussianAngles
                << "\n";
        return defines.str() + svbrdfGlslText() + legacyMainGlslText();
    }
    if (target == RENDER_GLES) {
        std::string text = "#define NUM_POINT_LIGHTS 1\n#define NUM_DIR_LIGHTS   0\nprecision highp float;\n";
        text += defines.str();
        for (const char* name : {"common_gles.fsh", "svbrdf_gles.fsh", "btf_main_gles.fsh"})
            text += readShaderFile(name);
        return text;
    }
    return std::string();
}

} // namespace LUMERIX::legacy::btfdecode
