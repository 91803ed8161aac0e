/*
 * Converts linear colours to display values through a 3D lookup table that is built once from an
 * ICC profile. The constructor creates the table or throws, so a finished object always has one.
 * Each conversion folds the optional matrix, white adaptation and input scale into a single
 * matrix, then hands blocks of pixels to lookUpBlock, which multiplies, looks up and stores them
 * in small batches. The three output types share one template.
 */
#include <LUMERIX/utils/ColorSpaceNonlinear_IccProfile.h>

#include "DisplayConversion.h"

#include <LUMERIX/utils/core/Error.h>

#include <Chromadex/Chromadex.h>

#include <cstddef>
#include <cstdint>

namespace LUMERIX::utils {

namespace {

// What all blocks of one conversion read in common. The pointers are borrowed, so the lookup table
// and both pixel ranges must outlive the run. Strides count elements, not bytes.
template <class Out>
struct Job {
    const CXLUTObject* lut;
    base::Matrix33f T;
    const float* source;
    std::size_t sourceStride;
    Out* destination;
    std::size_t destinationStride;
};

constexpr int kBatch = ColorSpaceNonlinear_IccProfile::kBatchSize;

// Whole batches per block, so that threads change nothing about the batches.
constexpr std::size_t kBlock = static_cast<std::size_t>(kBatch) * 512;

// Handles pixels first up to, but not including, last. The context arrives as an untyped pointer,
// so Out must be the type the Job was made with.
template <class Out>
void lookUpBlock(std::size_t first, std::size_t last, const void* context)
{
    const auto& job = *static_cast<const Job<Out>*>(context);
    // Fewer than three floats per pixel cannot hold RGB, so such a source is read as grey.
    const bool grey = job.sourceStride < 3;
    double input[kBatch * 3];
    double output[kBatch * 3];
    const float* in = job.source + first * job.sourceStride;
    Out* out = job.destination + first * job.destinationStride;
    for (std::size_t begin = first; begin < last; begin += kBatch) {
        // The last batch may be shorter: with 10 pixels left, just 10 are filled, looked up and
        // stored, and the rest of the buffers is ignored.
        const int n = static_cast<int>(std::min<std::size_t>(kBatch, last - begin));
        for (int p = 0; p < n; ++p, in += job.sourceStride) {
            const base::Vector3f v = display::sourcePixel(in, grey);
            base::Vector3f c;
            base::vectorTimesMatrix(v, job.T, c);
            input[3 * p] = c[0];
            input[3 * p + 1] = c[1];
            input[3 * p + 2] = c[2];
        }
        applyLUTObject(job.lut, input, output, static_cast<std::uint32_t>(n));
        for (int p = 0; p < n; ++p, out += job.destinationStride) {
            display::store(output[3 * p], out[0]);
            display::store(output[3 * p + 1], out[1]);
            display::store(output[3 * p + 2], out[2]);
        }
    }
}

} // namespace

ColorSpaceNonlinear_IccProfile::ColorSpaceNonlinear_IccProfile(const unsigned char* profile, std::uint32_t profileSize,
                                                               int renderingIntent, bool toneMap,
                                                               AdaptationMethod method, double hsvToneMap0,
                                                               double hsvToneMap1, double hsvToneMap2,
                                                               const base::Vector2f& whitePoint)
    : ColorSpaceNonlinear(method, whitePoint)
{
    // Both settings objects are needed only while the table is created; their smart pointers
    // release them at the end of the constructor, also when it throws.
    const int gridSize[3] = {kGridSize, kGridSize, kGridSize};
    const std::unique_ptr<CXLUTObjectSettings, void (*)(CXLUTObjectSettings*)> settings(
        createLUTObjectSettings(CX_TABLE_GRID3D, 0, gridSize), &releaseLUTObjectSettings);
    const std::unique_ptr<CXToneMapSettings, void (*)(CXToneMapSettings*)> toneMapSettings(
        toneMap ? CXCreateSimpleHSVToneMapSettings(hsvToneMap0, hsvToneMap1, hsvToneMap2) : nullptr,
        &CXReleaseToneMapSettings);
    // Tone mapping that was asked for but refused must not pass unnoticed as
    // a table without it.
    const bool toneMapMissing = toneMap && toneMapSettings == nullptr;
    if (!toneMapMissing) {
        // The library takes arrays with one entry per profile. With a count of 1, the addresses of
        // single locals serve as those arrays.
        const void* data = profile;
        const std::uint64_t size = profileSize;
        const int flags = 0;
        const bool blackPointCompensation = false;
        m_lutObject.reset(createLUTObject(1, &data, &size, settings.get(), toneMapSettings.get(), &renderingIntent,
                                          &flags, &blackPointCompensation));
    }
    // Catches both a failed table and refused tone mapping, since the latter leaves the pointer
    // unset.
    if (m_lutObject == nullptr) {
        LX_THROW_RUNTIME_ERROR("LUT object creation failed for given ICC profile");
    }
}

// Gives the table back through the library's own release function, which must be used instead of
// delete.
void ColorSpaceNonlinear_IccProfile::LutRelease::operator()(CXLUTObject* lut) const noexcept
{
    releaseLUTObject(lut);
}

ColorSpaceNonlinear_IccProfile::~ColorSpaceNonlinear_IccProfile() = default;

// Checks the ranges before any pixel is touched, then prepares one matrix for all blocks.
template <class Out>
void ColorSpaceNonlinear_IccProfile::convertTo(const StridedRange<float>& source,
                                               const StridedOutput<Out>& destination, const base::Matrix33f* X,
                                               const AdaptationOptions& options) const
{
    const std::size_t count = display::checkForward(source, destination.begin, destination.strideOrDefault());
    Job<Out> job;
    job.lut = m_lutObject.get();
    job.T = X != nullptr ? *X : base::Matrix33f::identity();
    if (options.enabled) {
        // Colours are row vectors, so the factor on the right acts later: X comes first and must
        // deliver XYZ, which is then adapted from the given white to that of this colour space.
        multiply3x3(job.T, job.T, chromaticAdaptationMatrix(options.whitePoint, m_whitePoint, m_adaptationMethod));
    }
    // A plain factor can be applied at any point of the product, so scaling the finished matrix
    // equals scaling the input and costs nothing per pixel.
    if (inputScale != 1.0f) {
        scale3x3(job.T, inputScale);
    }
    // lookUpBlock is instantiated for the same Out as job, which its cast of the context depends
    // on.
    display::runBlocks(job, count, kBlock, source, destination, &lookUpBlock<Out>);
}

void ColorSpaceNonlinear_IccProfile::convert(const StridedRange<float>& source,
                                             const StridedOutput<float>& destination, const base::Matrix33f* X,
                                             const AdaptationOptions& options) const
{
    convertTo(source, destination, X, options);
}

void ColorSpaceNonlinear_IccProfile::convert(const StridedRange<float>& source,
                                             const StridedOutput<std::uint16_t>& destination, const base::Matrix33f* X,
                                             const AdaptationOptions& options) const
{
    convertTo(source, destination, X, options);
}

void ColorSpaceNonlinear_IccProfile::convert(const StridedRange<float>& source,
                                             const StridedOutput<std::uint8_t>& destination, const base::Matrix33f* X,
                                             const AdaptationOptions& options) const
{
    convertTo(source, destination, X, options);
}

} // namespace LUMERIX::utils
