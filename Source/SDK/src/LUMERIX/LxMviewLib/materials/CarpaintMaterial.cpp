// The legacy car paint material: the legacy material's textures and program
// plus the spherical-harmonics table of the paint's BRDF.
#include <LUMERIX/mview/materials/CarpaintMaterial.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>

#include <LUMERIX/legacy/Cpa.h>
#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/core/Progress.h>

#include <base/MathConstants.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <vector>
#include <cmath>
#include <stdexcept>
#include <typeinfo>

namespace LUMERIX::mview {

namespace bd = legacy::btfdecode;

namespace {

// Width of the table: ten polar angles of the view direction, 9 degrees apart, from 0 to 81
// degrees.
constexpr int kElevations = 10;
constexpr std::size_t kGridSteps = 256;

// Returns null both without a decoder and with a decoder for another format. The pointer refers
// into the decoder and is valid only as long as that lives.
bd::cpa* paintOf(bd::BtfInterfaceSimple* decoder)
{
    auto* wrapper = decoder ? dynamic_cast<bd::DecoderT<bd::cpa>*>(&decoder->decoder()) : nullptr;
    return wrapper ? &wrapper->format() : nullptr;
}

} // namespace

CarpaintMaterial::CarpaintMaterial()
    : m_shTable(std::make_unique<utils::Texture<float>>())
{
    glTextures.insert(&shTableTexture);
}

CarpaintMaterial::~CarpaintMaterial() = default;

Material* CarpaintMaterial::create()
{
    return new CarpaintMaterial();
}

// The level count is copied with the table, so prepareGL does not compute it again for the same
// order. Only the table is copied, not its GL texture; the copy uploads its own.
Material* CarpaintMaterial::clone() const
{
    auto* copy = new CarpaintMaterial();
    copyLegacyTo(*copy);
    // copyTo empties the copy's texture set: the table's texture joins again.
    copy->glTextures.insert(&copy->shTableTexture);
    copy->shTableLevels = shTableLevels;
    copy->shTable() = shTable();
    return copy;
}

void CarpaintMaterial::requireCarpaintDecoder() const
{
    if (!paintOf(decoder.get()))
        throw std::runtime_error("No carpaint decoder in carpaint material class");
}

void CarpaintMaterial::loadFile(const std::wstring& path)
{
    LegacyMaterial::loadFile(path);
    if (bd::cpa* paint = paintOf(decoder.get()))
        paint->data.btf.prepareInterpolation();
}

// Fills the table with elevations along x and the levels * levels coefficients along y, one
// channel per channel of the paint's colour table. It throws before touching anything if the
// decoder is not a car paint.
void CarpaintMaterial::computeSHTable(int levels, utils::ProgressListener* progress)
{
    requireCarpaintDecoder();
    // The old texture shows the old table; without an id, prepareGL uploads the new one.
    shTableTexture.releaseGL();
    const bd::cpa& paint = *paintOf(decoder.get());
    const std::size_t channels = std::size_t(std::max(paint.data.colorTable.channels, 0));
    const std::size_t coefficients = std::size_t(levels) * std::size_t(levels);
    shTable() = utils::Texture<float>();
    shTable().resize(kElevations, coefficients, 1, channels);
    // Each elevation writes its own column; evaluate only reads the shared
    // decoder, so the table is the same on any number of threads.
    utils::detail::LoopSplit split;
    // There are only ten iterations and each is expensive, so they are handed out one at a time.
    split.chunk = 1;
    utils::detail::LoopProgress loopProgress(progress, kElevations);
    utils::detail::parallelFor(0, kElevations, split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        for (std::ptrdiff_t i = first; i < last; ++i) {
            // The view direction tilts from the normal within the xz plane. For i = 5 the angle is
            // 5 / 10 * 90 = 45 degrees and the view is (0.707, 0, 0.707).
            const float a = float(i) / float(kElevations) * base::kPiF * 0.5f;
            const float view[3] = {std::sin(a), 0.0f, std::cos(a)};
            std::vector<std::vector<float>> sh;
            computeSphericalHarmonics(levels, view, sh, kGridSteps, kGridSteps, channels);
            for (std::size_t j = 0; j < coefficients; ++j) {
                // The results are sorted by channel first and coefficient second, the texture the
                // other way round. Coefficients missing from a channel's list become 0.
                float* texel = shTable().texel(std::size_t(i), j);
                for (std::size_t k = 0; k < channels; ++k)
                    texel[k] = j < sh[k].size() ? sh[k][j] : 0.0f;
            }
            loopProgress.advance();
        }
    });
    if (progress)
        progress->setProgress(1.0);
    // Recorded only when the table is complete, so if the computation throws, the next prepareGL
    // with this order tries again.
    shTableLevels = levels;
}

// The table has to exist before the base class prepares the program, because fragmentShaderSource
// writes its width into the shader text. It is computed only when the requested order differs from
// the stored one; an order of 0 or less skips it.
void CarpaintMaterial::prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress)
{
    const int levels = settings.shOrder;
    if (levels > 0) {
        if (levels != shTableLevels)
            computeSHTable(levels, progress);
        if (shTableTexture.textureId() == 0) {
            shTableTexture.setMinFilter(GL_LINEAR);
            shTableTexture.setMagFilter(GL_LINEAR);
            shTableTexture.setImage(GL_TEXTURE_2D, shTable(), true);
        }
    }
    LegacyMaterial::prepareGL(settings, scene, progress);
}

void CarpaintMaterial::bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit)
{
    if (decoder)
        decoder->getShaderParameters(shaderParameters, bd::RENDER_GLSL);
    LegacyMaterial::bind(object, scene, camera, nextTextureUnit);
    requireCarpaintDecoder();
    // Goes by the settings the program was assembled with, not the current ones, so the binding
    // matches the shader in use. The unit counter moves on only when a unit was taken.
    if (assembledSettings.shOrder > 0 && program.programId() != 0) {
        program.bindTextures("brdf_SH_coeffs", GL_TEXTURE_2D, GL_TEXTURE0 + static_cast<unsigned int>(nextTextureUnit),
                             shTableTexture.textureId());
        ++nextTextureUnit;
    }
}

// Takes the paint's BRDF directly when the lowest bit of mode is set and the decoder is a car
// paint, ignoring uv; in other cases the base class answers.
void CarpaintMaterial::evaluate(float* value, float* alpha, const float view[3], const float light[3],
                                const float uv[2], int mode, std::size_t channels)
{
    bd::cpa* paint = paintOf(decoder.get());
    if ((mode & 1) && paint) {
        if (alpha)
            *alpha = 1.0f;
        // The paint writes one value per channel of its colour table (the
        // file names that count); the caller gets as many as it holds.
        const bd::Vec3 v{view[0], view[1], view[2]};
        const bd::Vec3 l{light[0], light[1], light[2]};
        const std::size_t own = std::size_t(std::max(paint->data.colorTable.channels, 0));
        // With 3 paint channels and room for 5, the last two values are set to 0. With 5 paint
        // channels and room for 3, the paint writes into a temporary buffer and the first three
        // are copied, so nothing is written past the caller's array.
        if (own <= channels) {
            paint->evalBrdf(value, v, l);
            std::fill(value + own, value + channels, 0.0f);
        } else {
            std::vector<float> all(own);
            paint->evalBrdf(all.data(), v, l);
            std::copy(all.begin(), all.begin() + std::ptrdiff_t(channels), value);
        }
        return;
    }
    LegacyMaterial::evaluate(value, alpha, view, light, uv, mode, channels);
}

// Puts the paint's properties as defines in front of the base class's source. The lobe count and
// the number of elevations are thus fixed in the compiled program, which must be built anew when
// they change.
std::string CarpaintMaterial::fragmentShaderSource(const RenderSettings& settings, Scene& scene)
{
    requireCarpaintDecoder();
    const bd::cpa& paint = *paintOf(decoder.get());
    std::string text = "#define NUM_LOBES " + std::to_string(paint.data.brdf.numLobes) + "\n";
    if (paint.data.btf.areaForeshortening)
        text += "#define AREA_FORESHORTENING\n";
    text += "#define NUM_SH_THETAS " + std::to_string(shTable().width()) + "\n";
    return text + LegacyMaterial::fragmentShaderSource(settings, scene);
}

void registerCarpaintMaterial()
{
    MaterialRegistry::registerClass("Carpaint", L"Carpaint", typeid(CarpaintMaterial), &CarpaintMaterial::create);
}

} // namespace LUMERIX::mview
