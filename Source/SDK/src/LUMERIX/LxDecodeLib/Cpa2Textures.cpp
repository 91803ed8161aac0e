/*
 * Converts the second car paint model into uniforms, half-float textures and desktop GL shader
 * text. Both init methods load the data and meet in buildFromData, which computes the uniforms
 * first, then two or three textures, then the source. The flake slices of all rows become the
 * layers of one array texture, with mip levels filtered here on several threads. The slice table
 * among the uniforms tells where each row starts, so its running sums must match the layer order
 * used by buildFlakeTextureLevels.
 */
#include <LUMERIX/decode/Cpa2Textures.h>

#include <LUMERIX/carpaint/HalfRgb.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/utils/GaussianKernel.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/ParallelFor.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/WvfItem.h>
#include <base/Logging.h>

#include <Imath/half.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

namespace LUMERIX::decode {

using base::logging::SeverityLevel;

namespace {

bool isByteTarget(int target)
{
    return target == ID_WEBGL || target == ID_IOS;
}

// Converts element by element, keeping the shape. Magnitudes beyond the half range become
// infinity.
void toHalf(const utils::Texture<float>& in, utils::Texture<half>& out)
{
    out.resize(in.width(), in.height(), in.depth(), in.channels());
    const float* src = in.data();
    half* dst = out.data();
    for (std::size_t i = 0, n = in.elementCount(); i < n; ++i)
        dst[i] = half(src[i]);
}

// Number of mip levels of the flake texture: floor(log2(min(W, H))), at least 1.
int flakeLevelCount(const cpa2::FlakeBtf& flakes)
{
    if (flakes.rows.empty())
        return 1;
    // The smaller side decides: 512 x 128 gives 7 levels, the last being 8 x 2. Stopping at 2
    // instead of 1 means every image that gets reduced has at least 4 texels a side, so the
    // mirrored coordinate 1 exists.
    std::size_t side = std::min(flakes.rows.front().width(), flakes.rows.front().height());
    int levels = 0;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return std::max(levels, 1);
}

// One halving step, separable: the 3 x 3 Gaussian is the outer product of its
// marginal `k` with itself. Coordinate -1 reads 1; 2x + 1 never passes the
// last texel, so the far border needs no mirror.
void reduce(const std::vector<float>& in, std::size_t w, std::size_t h, std::size_t d, std::size_t c,
            const float k[3], std::vector<float>& rows, std::vector<float>& out)
{
    // Odd sizes round down: of 5 texels, output 1 reads 1, 2 and 3, and texel 4 is not used.
    const std::size_t w2 = w / 2, h2 = h / 2;
    // Holds one layer after the horizontal pass and is overwritten for the next. The output must
    // be a different vector from the input, as it is resized before the input is read.
    rows.resize(w2 * h * c);
    out.resize(w2 * h2 * d * c);
    for (std::size_t z = 0; z < d; ++z) {
        const float* layer = in.data() + z * w * h * c;
        for (std::size_t y = 0; y < h; ++y) {
            const float* line = layer + y * w * c;
            float* dst = rows.data() + y * w2 * c;
            for (std::size_t x = 0; x < w2; ++x) {
                // Output 0 reads texels 1, 0, 1 and output 1 reads 1, 2, 3, so each output is
                // centred on an even texel.
                const std::size_t xm = x == 0 ? 1 : 2 * x - 1;
                const float* a = line + xm * c;
                const float* b = line + 2 * x * c;
                const float* e = line + (2 * x + 1) * c;
                for (std::size_t ch = 0; ch < c; ++ch)
                    dst[x * c + ch] = k[0] * a[ch] + k[1] * b[ch] + k[2] * e[ch];
            }
        }
        float* target = out.data() + z * w2 * h2 * c;
        // The vertical pass weighs whole rows against each other, so texels and channels can be
        // treated as one flat run.
        const std::size_t stride = w2 * c;
        for (std::size_t y = 0; y < h2; ++y) {
            const std::size_t ym = y == 0 ? 1 : 2 * y - 1;
            const float* a = rows.data() + ym * stride;
            const float* b = rows.data() + 2 * y * stride;
            const float* e = rows.data() + (2 * y + 1) * stride;
            float* dst = target + y * stride;
            for (std::size_t i = 0; i < stride; ++i)
                dst[i] = k[0] * a[i] + k[1] * b[i] + k[2] * e[i];
        }
    }
}

} // namespace

// Joins the slices of all rows into one layered image per mip level, each level filtered from the
// one before. Layers are never blended with each other. A level count below 1 is taken as 1, and
// rows that do not share one size raise an error before anything is filtered.
void buildFlakeTextureLevels(const cpa2::FlakeBtf& flakes, int levels, bool flip,
                             std::vector<utils::Texture<half>>& out)
{
    const std::size_t L = static_cast<std::size_t>(std::max(levels, 1));
    out.resize(L);
    const std::size_t W = flakes.rows.empty() ? 0 : flakes.rows.front().width();
    const std::size_t H = flakes.rows.empty() ? 0 : flakes.rows.front().height();
    const std::size_t C = flakes.rows.empty() ? 0 : flakes.rows.front().channels();
    // Running sums of the row depths: depths 3, 0 and 2 give 0, 3, 3, 5. Entry r is the first
    // layer of row r and the last entry is the layer total.
    std::vector<std::size_t> offsets(flakes.rows.size() + 1, 0);
    for (std::size_t r = 0; r < flakes.rows.size(); ++r) {
        const utils::Texture<half>& row = flakes.rows[r];
        // Rows without slices add no layers; every other row must fit the
        // layers the first row sized.
        if (row.depth() != 0 && (row.width() != W || row.height() != H || row.channels() != C))
            LX_THROW_RUNTIME_ERROR("Unexpected dimensions of data property");
        offsets[r + 1] = offsets[r] + row.depth();
    }
    const std::size_t N = offsets.back();
    // Every level gets its full size before the threads start. Each row then writes only its own
    // layer range, so the parallel loop needs no locking.
    for (std::size_t l = 0; l < L; ++l)
        out[l].resize(W >> l, H >> l, N, C);

    utils::Texture<float> kernel;
    utils::makeGaussianKernel(3, kernel, 0.5);
    // Summing the kernel over one axis gives the one-dimensional weights that reduce applies in
    // both directions.
    float k[3] = {0.0f, 0.0f, 0.0f};
    for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t i = 0; i < 3; ++i)
            k[j] += kernel.texel(j, i)[0];

    const utils::detail::LoopSplit split;
    utils::detail::parallelFor(
        0, static_cast<std::ptrdiff_t>(flakes.rows.size()), split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
            // Declared inside the task so that no two threads share them, yet reused from row to
            // row to save allocations.
            std::vector<float> image, next, scratch;
            for (std::ptrdiff_t r = first; r < last; ++r) {
                const utils::Texture<half>& row = flakes.rows[static_cast<std::size_t>(r)];
                const std::size_t d = row.depth();
                if (d == 0)
                    continue;
                std::size_t w = W, h = H;
                image.resize(w * h * d * C);
                const std::size_t line = w * C;
                for (std::size_t z = 0; z < d; ++z)
                    for (std::size_t y = 0; y < h; ++y) {
                        const half* src = row.texel(0, flip ? h - 1 - y : y, z);
                        float* dst = image.data() + (z * h + y) * line;
                        for (std::size_t i = 0; i < line; ++i)
                            dst[i] = static_cast<float>(src[i]);
                    }
                // The current image is stored first and reduced afterwards. Filtering continues
                // from the float image, not from the stored halves, so rounding does not build up
                // over the levels.
                for (std::size_t l = 0; l < L; ++l) {
                    half* dst = out[l].texel(0, 0, offsets[static_cast<std::size_t>(r)]);
                    for (std::size_t i = 0, n = w * h * d * C; i < n; ++i)
                        dst[i] = half(image[i]);
                    // The last level has no successor, so a further reduction would be wasted.
                    if (l + 1 == L)
                        break;
                    reduce(image, w, h, d, C, k, scratch, next);
                    image.swap(next);
                    // Halving step by step rounds down just as W >> l does, so the image fits the
                    // size allocated for the next level.
                    w /= 2;
                    h /= 2;
                }
            }
        });
}

Cpa2Textures::Cpa2Textures() = default;
Cpa2Textures::~Cpa2Textures() = default;

// A caller that passes the decoder's own map needs no copy.
void Cpa2Textures::getProperties(ShaderParameterMap& out)
{
    if (&out != &uniforms)
        out = uniforms;
}

int Cpa2Textures::getNumTextures()
{
    return static_cast<int>(textures.size());
}

// Valid indices depend on the paint: the clear coat map at index 2 exists only if the data has
// one. The reference points into the list that buildFromData resizes, so it should not outlive
// another initialisation.
DecodedTexture& Cpa2Textures::getTexture(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= textures.size())
        throw std::invalid_argument("index out of range");
    return textures[static_cast<std::size_t>(index)];
}

const DecodedTexture& Cpa2Textures::getTexture(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= textures.size())
        throw std::invalid_argument("index out of range");
    return textures[static_cast<std::size_t>(index)];
}

// The physical size of the node is passed on because the texture scales are ratios against it.
// Failures in loading or building are logged and returned as false, possibly with members already
// changed.
bool Cpa2Textures::initFromWvf(wvf::WvfRepresentationNode* node, const std::string& colorSpace, int origin,
                               int target)
{
    if (!TextureDecoder::initFromWvf(node, colorSpace, origin, target))
        return false;
    try {
        BASE_LOG(*logger, SeverityLevel::info) << "Cpa2Textures::initFromWvf(): get data...";
        cpa2::CarPaintData data;
        loadFromWvf(node, data, colorSpace);
        buildFromData(data, node->widthMM(), node->heightMM());
        return true;
    } catch (const std::exception& e) {
        BASE_LOG(*logger, SeverityLevel::error) << e.what();
    }
    return false;
}

// Does not go through a base class initialiser but sets the inherited fields itself. A null item
// or an unsupported class is turned away before any of them changes.
bool Cpa2Textures::initFromRepresentationItem(const wvf::resource::WvfRepresentationItem* item,
                                              const std::string& colorSpace, int origin, int target)
{
    if (!item)
        return false;
    if (!item->representationClass || item->representationClass.index() != 2) {
        BASE_LOG(*logger, SeverityLevel::error) << "Unsupported representation class!";
        return false;
    }
    // The size getters of items are not const: they gather over the children.
    auto* readable = const_cast<wvf::resource::WvfRepresentationItem*>(item);
    double mm[2] = {0.0, 0.0};
    readable->maxSizeMM(mm);
    // These must be in place before buildFromData runs: computeUniforms reads the target, and
    // buildTexture reads the colour settings and the origin.
    targetSystem = target;
    targetColorSpec.reset();
    colorChannels = 3;
    targetColorSpace = colorSpace;
    textureOrigin = origin;
    widthMM = static_cast<float>(mm[0]);
    heightMM = static_cast<float>(mm[1]);
    try {
        BASE_LOG(*logger, SeverityLevel::info) << "Cpa2Textures::initFromRepresentationItem(): get data...";
        cpa2::CarPaintData data;
        loadFromRepresentationItem(item, data, colorSpace);
        buildFromData(data, static_cast<float>(mm[0]), static_cast<float>(mm[1]));
        return true;
    } catch (const std::exception& e) {
        BASE_LOG(*logger, SeverityLevel::error) << e.what();
    }
    return false;
}

// The uniforms come first because computeUniforms rejects unsupported targets and oversized slice
// tables, which ends the build before any texture work. The two sizes are those of the decoded
// material in millimetres.
void Cpa2Textures::buildFromData(const cpa2::CarPaintData& data, float wmm, float hmm)
{
    const cpa2::FlakeBtf& flakes = data.flakes;
    const bool empty = flakes.isEmpty();
    widthPixels = empty ? 1 : std::max<std::int64_t>(1, static_cast<std::int64_t>(flakes.rows.front().width()));
    heightPixels = empty ? 1 : std::max<std::int64_t>(1, static_cast<std::int64_t>(flakes.rows.front().height()));
    BASE_LOG(*logger, SeverityLevel::info) << "retrieve parameters...";
    computeUniforms(wmm, hmm, data);
    BASE_LOG(*logger, SeverityLevel::info) << "compute textures...";
    // A map narrower than 2 texels counts as absent. The same limit governs cc_uv_scale and the
    // CLEARCOAT_WVF define, so texture, uniform and shader have to change together.
    const bool normalMap = data.clearCoat.normalMap.width() >= 2;
    // Resizing may keep entries from an earlier build, which is why buildTexture resets the levels
    // it does not fill.
    textures.resize(normalMap ? 3 : 2);
    for (int i = 0; i < static_cast<int>(textures.size()); ++i)
        buildTexture(i, data);
    BASE_LOG(*logger, SeverityLevel::info) << "Assemble shader...";
    buildShaderSource(data);
}

void Cpa2Textures::computeUniforms(float wmm, float hmm, const cpa2::CarPaintData& data)
{
    const cpa2::FlakeBtf& flakes = data.flakes;
    // Entry r is the first layer of row r; the entry after the last row
    // bounds that row's slices, so it must exist as well.
    if (flakes.rows.size() >= static_cast<std::size_t>(kSliceTableSize))
        LX_THROW_RUNTIME_ERROR("Internal shader uniform too small");
    // Row depths 3, 0 and 2 give 0, 3, 3, 5 and then zeros, so a row's slice count is the next
    // entry minus its own. These are the layer numbers buildFlakeTextureLevels assigns.
    std::vector<int> sliceTable(kSliceTableSize, 0);
    int layers = 0;
    for (std::size_t r = 0; r < flakes.rows.size(); ++r) {
        sliceTable[r] = layers;
        layers += static_cast<int>(flakes.rows[r].depth());
    }
    sliceTable[flakes.rows.size()] = layers;

    if (isByteTarget(targetSystem))
        LX_THROW_RUNTIME_ERROR("TargetSystem not supported");
    if (targetSystem > ID_IOS || targetSystem < 0)
        LX_THROW_RUNTIME_ERROR("Not implemented yet");
    const bool desktop = targetSystem == kTargetDesktopGL;

    // Limits the loop to the fixed lobe array; a negative count leaves the three lists empty.
    const int lobes = std::clamp(data.numLobes, 0, cpa2::CarPaintData::kMaxLobes);
    std::vector<float> coefficients, f0s, spreads;
    for (int l = 0; l < lobes; ++l) {
        coefficients.push_back(data.lobes[l].coefficient);
        f0s.push_back(data.lobes[l].f0);
        spreads.push_back(data.lobes[l].spread);
    }
    const cpa2::ClearCoat& coat = data.clearCoat;
    uniforms["IOR"] = coat.ior;
    uniforms["CT_diffuse"] = data.diffuse;
    uniforms["CT_coeffs"] = coefficients;
    uniforms["CT_F0s"] = f0s;
    uniforms["CT_spreads"] = spreads;
    // Only desktop GL, the one target that also gets shader text, receives the adjustable scales.
    if (desktop) {
        uniforms["hue_rot"] = hueRotation;
        uniforms["clearcoat_scale"] = clearcoatScale;
        uniforms["brdf_scale"] = brdfScale;
        uniforms["flake_scale"] = flakeScale;
        uniforms["btf_flake_boost"] = btfFlakeBoost;
        // Repeats of the coat map across the material: 200 mm of material over a 100 mm map gives
        // 2. Without a usable map the entry is not written, so the ratio is not formed.
        if (coat.normalMap.width() > 1)
            uniforms["cc_uv_scale"] = std::vector<float>{wmm / coat.widthMM, hmm / coat.heightMM};
    }
    uniforms["cc_no_refraction"] = coat.noRefraction ? 1 : 0;
    uniforms["num_thetaF"] = static_cast<int>(flakes.numThetaF);
    uniforms["num_thetaI"] = static_cast<int>(flakes.numThetaI);
    uniforms["max_thetaI"] = static_cast<int>(flakes.maxThetaI);
    uniforms["thetaFI_sliceLUT"] = sliceTable;
    if (desktop) {
        // Without flakes there is no patch size to divide by, so the scale is 1 in both
        // directions.
        uniforms["flakes_uv_scale"] = flakes.isEmpty()
                                          ? std::vector<float>{1.0f, 1.0f}
                                          : std::vector<float>{wmm / flakes.widthMM(), hmm / flakes.heightMM()};
        // The square is computed once here instead of in the shader.
        uniforms["btf_lightsigma_sqr"] = lightSigma * lightSigma;
    }
}

// Fills one texture in place. index must lie within the current list, and the target and colour
// settings must already be set.
void Cpa2Textures::buildTexture(int index, const cpa2::CarPaintData& data)
{
    DecodedTexture& T = textures.at(static_cast<std::size_t>(index));
    // Only the flake texture has a mip chain; the others hold a single level.
    const int levels = index == 1 ? flakeLevelCount(data.flakes) : 1;
    T.wrapS = T.wrapT = gl::CLAMP_TO_EDGE;
    T.isTextureArray = false;
    T.halfLevels.resize(static_cast<std::size_t>(levels));
    T.floatLevels.clear();
    T.byteLevels.clear();
    const bool transform = colorChannels == 3 && !targetColorSpace.empty();
    // Converts colours in place, and does nothing without a target colour space, without data or
    // with fewer than three channels.
    const auto applyMatrix = [&](utils::Texture<half>& image) {
        if (!transform || image.elementCount() == 0 || image.channels() < 3)
            return;
        half* begin = image.data();
        transformHalfRgb(colorMatrix, begin, begin + image.elementCount(), begin, image.channels());
    };

    switch (index) {
    case 0:
        T.name = "BRDFcolors";
        T.minFilter = T.magFilter = isByteTarget(targetSystem) ? gl::NEAREST : gl::LINEAR;
        toHalf(data.brdfTable, T.halfLevels[0]);
        applyMatrix(T.halfLevels[0]);
        if (isByteTarget(targetSystem))
            LX_THROW_RUNTIME_ERROR("TargetSystem not supported for now");
        break;
    case 1: {
        const cpa2::FlakeBtf& flakes = data.flakes;
        T.name = "BTFflakes";
        T.minFilter = targetSystem == ID_IOS ? gl::NEAREST : gl::NEAREST_MIPMAP_LINEAR;
        T.magFilter = gl::NEAREST;
        // Flake coordinates are scaled and can pass 1, so the patch has to tile instead of
        // clamping.
        T.wrapS = T.wrapT = gl::REPEAT;
        T.isTextureArray = true;
        // Passes the patch size in millimetres along with the texture; 0 means there are no
        // flakes.
        T.auxiliaryValues[0] = flakes.isEmpty() ? 0.0f : flakes.widthMM();
        T.auxiliaryValues[1] = flakes.isEmpty() ? 0.0f : flakes.heightMM();
        // Origins 0 and -1 keep the stored line order, and other values turn the image upside
        // down.
        buildFlakeTextureLevels(flakes, levels, textureOrigin != 0 && textureOrigin != -1, T.halfLevels);
        // Every level is in the target colour space, not only the finest:
        // the GPU blends between levels.
        for (utils::Texture<half>& level : T.halfLevels)
            applyMatrix(level);
        break;
    }
    case 2: {
        const cpa2::ClearCoat& coat = data.clearCoat;
        T.name = "ClearcoatNormal";
        T.minFilter = gl::LINEAR_MIPMAP_LINEAR;
        T.magFilter = gl::LINEAR;
        T.wrapS = T.wrapT = gl::REPEAT;
        // The size is passed on when the coat refracts or has a map; otherwise 0 marks it as
        // absent.
        const bool sized = coat.ior != 1.0f || coat.normalMap.elementCount() != 0;
        T.auxiliaryValues[0] = sized ? coat.widthMM : 0.0f;
        T.auxiliaryValues[1] = sized ? coat.heightMM : 0.0f;
        // No colour matrix here: the texels are normals, not colours, and the matrix would bend
        // them.
        toHalf(coat.normalMap, T.halfLevels[0]);
        break;
    }
    default:
        throw std::invalid_argument("index out of range");
    }
}

// Writes the defines ahead of the body, since they select the branches it is compiled with.
// NUM_LOBES and the table size are formatted as numbers, the others are plain switches.
void Cpa2Textures::buildShaderSource(const cpa2::CarPaintData& data)
{
    shaderSource.clear();
    // Target 0 gets no text: the rendering engine always asks for target 1.
    if (targetSystem != kTargetDesktopGL)
        return;
    char line[64];
    std::snprintf(line, sizeof line, "#define NUM_LOBES %d\n", static_cast<int>(data.numLobes));
    shaderSource = line;
    // The empty test comes first so that front() is not called on paint without flake rows.
    if (data.flakes.isEmpty() || data.flakes.rows.front().width() < 2)
        shaderSource += "#define NO_FLAKES\n";
    if (data.clearCoat.normalMap.width() >= 2)
        shaderSource += "#define CLEARCOAT_WVF\n#define CLEARCOAT_WVF_NORMAL_ONLY\n";
    // Uses the constant that sizes the slice table in computeUniforms, so the shader's array and
    // the uploaded list have the same length.
    std::snprintf(line, sizeof line, "#define THETA_FI_SLICE_LUT_SIZE %d\n", kSliceTableSize);
    shaderSource += line;
    shaderSource += cpa2ShaderBody();
}

// Registers under the same key function as Cpa2CPU, but in the registry for texture decoders.
void registerCpa2Textures(TextureDecoderRegistry& registry)
{
    registry.registerCreator(carPaint2RegistryKey(), &createDecoder<TextureDecoderInterface, Cpa2Textures>);
}

} // namespace LUMERIX::decode
