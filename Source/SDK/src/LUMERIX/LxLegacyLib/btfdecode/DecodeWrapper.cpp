/*
 * Opens a stored material by trying the known decoders in turn and puts the one that accepts the
 * file behind a common DecodeWrapper interface. DecoderT forwards its calls to a format object,
 * which holds the header, the factors and the render settings. BtfInterfaceSimple drives the whole
 * path: it creates the decoder, then makes sure the XML header carries a BRDF sampler. When none
 * is present, the material is averaged over its surface into a table of view and half vector
 * directions, and the sampler is built from that table. The SVBRDF decoder is left out of this
 * last step.
 */
#include <LUMERIX/legacy/DecodeWrapper.h>

#include <LUMERIX/legacy/Bwf.h>
#include <LUMERIX/legacy/Cpa.h>
#include <LUMERIX/legacy/Dfmf.h>
#include <LUMERIX/legacy/Dpvf.h>
#include <LUMERIX/legacy/Svbrdf.h>

#include <LUMERIX/utils/FactorizedBRDFSampler.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/core/StringUtils.h>
#include <base/Logging.h>

#include <boost/numeric/ublas/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <random>

namespace LUMERIX::legacy::btfdecode {

// ---- DecodeWrapper base behaviour ------------------------------------------

DecodeWrapper::~DecodeWrapper() = default;

// Uses the rendered width, which for a DFMF with a synthesis map is larger or smaller than the
// stored texture, so the result is the physical size of the synthesised surface.
float DecodeWrapper::getWidthMM()
{
    return float(getWidth()) * getXmlHeader().pixelSize[0];
}

float DecodeWrapper::getHeightMM()
{
    return float(getHeight()) * getXmlHeader().pixelSize[1];
}

// Evaluates one fixed view and light pair for each texel, at full quality. Both directions are
// read as spherical angles, and image is resized here, so its former size does not matter.
void DecodeWrapper::renderImage(const float view[2], const float light[2], utils::Texture<float>& image)
{
    const unsigned w = getWidth(), h = getHeight();
    image.resize(w, h, 1, 3);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // The coordinate is the texel's corner, not its centre: with w = 4 the columns are
            // sampled at u = 0, 0.25, 0.5 and 0.75, so 1 is not reached.
            const float uv[2] = {float(x) / float(w), float(y) / float(h)};
            Vec3 rgb{};
            evalCoordinates(rgb, nullptr, view, light, uv, false, ENCODING_SPHERICAL);
            // Texels lie row by row with three interleaved floats; with w = 4, the texel x = 2, y
            // = 1 starts at float (1 * 4 + 2) * 3 = 18. The cast keeps the product out of 32-bit
            // arithmetic.
            float* texel = image.data() + (std::size_t(y) * w + x) * 3;
            texel[0] = rgb[0];
            texel[1] = rgb[1];
            texel[2] = rgb[2];
        }
}

// Default for decoders without sampling of their own: the result 0 comes with an untouched output
// direction, so a caller must look at the value before using the direction.
float DecodeWrapper::sample(const Vec3&, const Vec3&, const float[2], Vec3&)
{
    return 0.0f;
}

float DecodeWrapper::pdf(const Vec3&, const Vec3&, const float[2])
{
    return 0.0f;
}

// The sampler lives in the XML header object, the same slot that the BtfInterfaceSimple
// constructor checks before it computes one.
void DecodeWrapper::setBrdfSampler(std::shared_ptr<utils::FactorizedBRDFSampler> sampler)
{
    getXmlHeader().brdfSampler = std::move(sampler);
}

std::shared_ptr<utils::FactorizedBRDFSampler> DecodeWrapper::getBrdfSampler()
{
    return getXmlHeader().brdfSampler;
}

// ---- DecoderT ----------------------------------------------------------------

template <typename F>
bool DecoderT<F>::open(const std::wstring& path, unsigned flags, utils::ProgressListener* progress)
{
    // Binary mode matters because the formats read raw integers and floats, which newline
    // translation would corrupt on some platforms.
    std::ifstream in(utils::toNarrowString(path, utils::StringEncoding::FileSystem), std::ios::binary);
    if (!in)
        return false;
    // A format reports a file it cannot read by throwing. Turning that into false lets
    // createDecoder go on to its next candidate, and the message is logged at debug level only
    // because a mismatch is a normal outcome there.
    try {
        // A scale of 1 keeps all stored components; the formats use smaller values to load fewer.
        m_format->read(in, path, flags, progress, 1.0f);
        return true;
    } catch (const std::exception& e) {
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::debug)
            << "legacy decoder: " << e.what();
        return false;
    }
}

template <typename F>
unsigned DecoderT<F>::getHeight()
{
    // This is the rendered height, which a synthesis map can make different from the height in the
    // file header.
    return m_format->height;
}

template <typename F>
unsigned DecoderT<F>::getWidth()
{
    return m_format->width;
}

template <typename F>
void DecoderT<F>::getRenderComponents(int components[3])
{
    for (int i = 0; i < 3; ++i)
        components[i] = int(m_format->renderComponents[std::size_t(i)]);
}

template <typename F>
common::XmlHeader& DecoderT<F>::getXmlHeader()
{
    return m_format->xmlHeader;
}

template <typename F>
const std::string& DecoderT<F>::getXmlText()
{
    return m_format->header.xml;
}

template <typename F>
void DecoderT<F>::setXmlText(const std::string& text)
{
    // Goes through the format instead of assigning the text, because the render size and the
    // component counts are derived from the XML and have to follow it.
    m_format->setXmlText(text);
}

template <typename F>
void DecoderT<F>::evalCoordinates(Vec3& rgb, float* alpha, const float view[2], const float light[2],
                                  const float uv[2], bool reducedQuality, int encoding)
{
    m_format->evalCoordinates(rgb, alpha, view, light, uv, reducedQuality, encoding);
}

template <typename F>
void DecoderT<F>::evalDirections(Vec3& rgb, float* alpha, const Vec3& view, const Vec3& light, const float uv[2],
                                 bool reducedQuality)
{
    m_format->evalDirections(rgb, alpha, view, light, uv, reducedQuality);
}

template <typename F>
const std::vector<Direction>& DecoderT<F>::getViewDirections()
{
    return m_format->header.views;
}

template <typename F>
const std::vector<Direction>& DecoderT<F>::getLightDirections()
{
    return m_format->header.lights;
}

template <typename F>
unsigned DecoderT<F>::getNumTextures(RenderTarget target)
{
    return m_format->getNumTextures(target);
}

template <typename F>
void DecoderT<F>::getTexture(unsigned index, RenderTarget target, decode::DecodedTexture& texture,
                             ShaderParameterMap& parameters)
{
    m_format->getTexture(index, target, texture, parameters);
}

template <typename F>
void DecoderT<F>::getShaderParameters(ShaderParameterMap& parameters, RenderTarget target)
{
    m_format->getShaderParameters(parameters, target);
}

template <typename F>
std::string DecoderT<F>::getShaderSource(RenderTarget target)
{
    return m_format->getShaderSource(target);
}

// The member bodies are in this source file, so a format used through DecoderT elsewhere needs its
// instantiation here, or linking fails.
template class DecoderT<dfmf>;
template class DecoderT<cpa>;
template class DecoderT<pvf>;
template class DecoderT<bwf>;

// ---- Factory -----------------------------------------------------------------

std::unique_ptr<DecodeWrapper> createDecoder(const std::wstring& path, unsigned flags,
                                             utils::ProgressListener* progress)
{
    using Make = std::function<std::unique_ptr<DecodeWrapper>()>;
    // The order decides which decoder gets a file first, since the first successful open ends the
    // search. The svbrdf class is itself a DecodeWrapper and needs no DecoderT around it.
    static const Make candidates[] = {
        [] { return std::unique_ptr<DecodeWrapper>(new DecoderT<dfmf>()); },
        [] { return std::unique_ptr<DecodeWrapper>(new DecoderT<bwf>()); },
        [] { return std::unique_ptr<DecodeWrapper>(new DecoderT<pvf>()); },
        [] { return std::unique_ptr<DecodeWrapper>(new DecoderT<cpa>()); },
        [] { return std::unique_ptr<DecodeWrapper>(new svbrdf()); },
    };
    for (const Make& make : candidates) {
        // Each attempt gets a new decoder and opens its own stream, so what a failed read left
        // behind is discarded and the next format starts at the beginning of the file.
        std::unique_ptr<DecodeWrapper> decoder = make();
        if (decoder->open(path, flags, progress))
            return decoder;
    }
    return nullptr;
}

// ---- Average BRDF tabulation -------------------------------------------------

namespace {

constexpr int kTabulationIterations = 128;
// The least amount an iteration adds to a cell. It keeps a cell that started at 0 above 0 even if
// its light direction is below the horizon.
constexpr float kTableFloor = 1.1920929e-7f;   // 2^-23
// The coordinates of the tabulation are fixed, so a file gets the same
// sampler whenever it is opened.
constexpr std::uint32_t kTabulationSeed = 0x5eed1u;

} // namespace

// Each iteration seeds its own generator, so a coordinate depends on its index alone and not on
// how many were drawn before it.
std::array<float, 2> tabulationCoordinate(unsigned iteration)
{
    std::mt19937 generator(kTabulationSeed + iteration);
    // 24 random bits each: exactly representable, so strictly below 1.
    const auto draw = [&generator] { return float(generator() >> 8) * (1.0f / 16777216.0f); };
    // The draw order is part of the result: v takes the first number and u the second, and
    // swapping the two lines would change the sampler of a file.
    const float v = draw();
    const float u = draw();
    return {u, v};
}

// Fills one row per half vector bin and one column per view bin with the mean, over 128 texture
// coordinates, of the reflected luminance times the light's cosine. Values already in the table
// join the sum before the division, so a plain average needs a table of zeros. The decoder's
// evalDirections is called from several threads at once.
void tabulateBtfBrdf(DecodeWrapper& decoder, boost::numeric::ublas::matrix<float>& table, int nThetaO, int nPhiO,
                     int nThetaH, int nPhiH)
{
    if (nThetaO < 1 || nPhiO < 1 || nThetaH < 1 || nPhiH < 1)
        LX_THROW_RUNTIME_ERROR("tabulateBtfBrdf: counts must be at least 1");
    const std::size_t rows = std::size_t(nThetaH) * std::size_t(nPhiH);
    const std::size_t cols = std::size_t(nThetaO) * std::size_t(nPhiO);
    // Cells that were there keep their values; new cells start at 0 (a
    // preserving resize of uBLAS leaves them undefined).
    if (table.size1() != rows || table.size2() != cols) {
        boost::numeric::ublas::matrix<float> resized(rows, cols);
        std::fill(resized.data().begin(), resized.data().end(), 0.0f);
        for (std::size_t r = 0; r < std::min(rows, table.size1()); ++r)
            for (std::size_t c = 0; c < std::min(cols, table.size2()); ++c)
                resized(r, c) = table(r, c);
        table.swap(resized);
    }
    std::array<std::array<float, 2>, kTabulationIterations> coordinates;
    for (int k = 0; k < kTabulationIterations; ++k)
        coordinates[std::size_t(k)] = tabulationCoordinate(unsigned(k));

    const double pi = 3.14159265358979323846;
    // Every column (view direction) is one item; each cell adds its 128 values
    // in iteration order, so the table is the same for every thread count.
    utils::detail::LoopSplit split;
    // One column is already a large piece of work: 512 rows and 128 coordinates make up to 65536
    // evaluations.
    split.chunk = 1;
    utils::detail::parallelFor(0, std::ptrdiff_t(cols), split, [&](std::ptrdiff_t first, std::ptrdiff_t last) {
        // These buffers belong to one range of columns. Threads then share only the table, where
        // each writes its own columns.
        std::vector<float> column(rows);
        std::vector<Vec3> lights(rows);
        for (std::ptrdiff_t c = first; c < last; ++c) {
            // Columns run through phi fastest: with nPhiO = 16, column 35 is i = 2, j = 3, and for
            // nThetaO = 16 its polar angle is 2.5 / 16 * 90, about 14.1 degrees.
            const int i = int(c) / nPhiO, j = int(c) % nPhiO;
            const double thetaO = (i + 0.5) / nThetaO * pi / 2;
            const double phiO = (j + 0.5) / nPhiO * 2 * pi;
            const double vx = std::sin(thetaO) * std::cos(phiO), vy = std::sin(thetaO) * std::sin(phiO),
                         vz = std::cos(thetaO);
            const Vec3 view{float(vx), float(vy), float(vz)};
            std::size_t row = 0;
            for (int p = 0; p < nPhiH; ++p)
                for (int q = 0; q < nThetaH; ++q, ++row) {
                    // The azimuth of the half vector is counted from that of the view, so a row
                    // means the same relative direction in each column. The sum can pass a full
                    // turn and is brought back by one.
                    double phiH = (p + 0.5) / nPhiH * 2 * pi + phiO;
                    if (phiH > 2 * pi)
                        phiH -= 2 * pi;
                    // The bins are even in the cosine, not in the angle, so each covers the same
                    // solid angle. With 32 bins, q = 0 has cosine 1/64, about 89.1 degrees, and q
                    // = 31 has 63/64, about 10.1 degrees.
                    const double thetaH = std::acos((q + 0.5) / nThetaH);
                    double hx = std::sin(thetaH) * std::cos(phiH), hy = std::sin(thetaH) * std::sin(phiH),
                           hz = std::cos(thetaH);
                    double hv = hx * vx + hy * vy + hz * vz;
                    // Turns the half vector to the view's side. The light does not depend on this
                    // choice, since the mirror formula contains the half vector twice and the
                    // signs cancel.
                    if (hv < 0) {
                        hx = -hx, hy = -hy, hz = -hz, hv = -hv;
                    }
                    // Mirrors the view at the half vector, l = 2 (h.v) h - v. The result has unit
                    // length up to rounding, which the division below removes.
                    double lx = 2 * hv * hx - vx, ly = 2 * hv * hy - vy, lz = 2 * hv * hz - vz;
                    const double len = std::sqrt(lx * lx + ly * ly + lz * lz);
                    if (len > 0)
                        lx /= len, ly /= len, lz /= len;
                    lights[row] = {float(lx), float(ly), float(lz)};
                    // Starts from the table's present value, so the fill at the start of this
                    // function or by the caller matters.
                    column[row] = table(row, std::size_t(c));
                }
            for (const auto& uv : coordinates)
                for (std::size_t r = 0; r < rows; ++r) {
                    const Vec3& light = lights[r];
                    float value = kTableFloor;
                    if (light[2] > 0.0f) {
                        Vec3 rgb{};
                        decoder.evalDirections(rgb, nullptr, view, light, uv.data(), false);
                        // Luminance with the weights 0.299, 0.587 and 0.114, times the cosine at
                        // the light: a grey of 0.5 with light[2] = 0.8 gives 0.4. A NaN fails the
                        // comparison below and leaves the floor in place.
                        const float y = light[2] * (0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2]);
                        if (y >= kTableFloor)
                            value = y;
                    }
                    column[r] += value;
                }
            for (std::size_t r = 0; r < rows; ++r)
                table(r, std::size_t(c)) = column[r] * (1.0f / float(kTabulationIterations));
        }
    });
}

// ---- BtfInterfaceSimple ------------------------------------------------------

std::unique_ptr<BtfInterfaceSimple> BtfInterfaceSimple::create(const std::wstring& path, unsigned flags,
                                                               utils::ProgressListener* progress)
{
    // Decoding is shown as the first 90 percent of the progress. Without a listener a null pointer
    // is passed on instead of the wrapper, because the formats test that pointer.
    utils::SubProgress sub(progress, 0.0, 0.9);
    std::unique_ptr<DecodeWrapper> decoder = createDecoder(path, flags, progress ? &sub : nullptr);
    if (!decoder) {
        if (progress)
            progress->setProgress(1.0);
        return nullptr;
    }
    return std::make_unique<BtfInterfaceSimple>(std::move(decoder));
}

// Takes ownership of a decoder that must not be null, as its header is read at once. A sampler
// already in the header is kept, otherwise one is computed here, which makes the construction
// slow.
BtfInterfaceSimple::BtfInterfaceSimple(std::unique_ptr<DecodeWrapper> decoder) : m_decoder(std::move(decoder))
{
    // The SVBRDF decoder samples itself.
    m_isSvbrdf = dynamic_cast<svbrdf*>(m_decoder.get()) != nullptr;
    if (m_decoder->getXmlHeader().brdfSampler || m_isSvbrdf)
        return;
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::info) << "Compute BrdfSampler on the fly...\n";
    constexpr int kThetaO = 16, kPhiO = 16, kPhiH = 16;
    auto sampler = std::make_shared<utils::FactorizedBRDFSampler>();
    if (auto* paint = dynamic_cast<DecoderT<cpa>*>(m_decoder.get())) {
        // The car paint's BRDF alone, finer in the half vector's polar angle.
        constexpr int kThetaH = 128, kFactors = 6;
        boost::numeric::ublas::matrix<float> table;
        paint->format().tabulateBrdf(table, kThetaO, kPhiO, kThetaH, kPhiH, true);
        sampler->build(kThetaO, kPhiO, kThetaH, kPhiH, kFactors, 1, table);
    } else {
        constexpr int kThetaH = 32, kFactors = 4;
        // 32 * 16 = 512 rows by 16 * 16 = 256 columns. With 128 coordinates this comes to at most
        // 16777216 evaluations.
        boost::numeric::ublas::matrix<float> table(kThetaH * kPhiH, kThetaO * kPhiO);
        // uBLAS leaves new elements undefined, and the tabulation adds to what it finds, so the
        // zeros are needed.
        std::fill(table.data().begin(), table.data().end(), 0.0f);
        tabulateBtfBrdf(*m_decoder, table, kThetaO, kPhiO, kThetaH, kPhiH);
        // The four bin counts must be those the table was made with, since they alone tell how its
        // rows and columns split into angles.
        sampler->build(kThetaO, kPhiO, kThetaH, kPhiH, kFactors, 1, table);
    }
    m_decoder->setBrdfSampler(std::move(sampler));
}

BtfInterfaceSimple::~BtfInterfaceSimple() = default;

} // namespace LUMERIX::legacy::btfdecode
