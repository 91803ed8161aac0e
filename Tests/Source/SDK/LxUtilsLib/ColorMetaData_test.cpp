/*
 * Checks how spectral text and image header attributes become tables in a ColorMetaData, and how
 * those tables or a colour space then yield the camera-to-XYZ matrix, the system response and the
 * reconstruction matrix. Several tests sample the CIE observer, write it as text into an
 * ImageHeaderInfo, read it back with readSpectra and inspect the fitted matrix. Others fill the
 * fields directly to reach a single branch. Where possible the expectation is an algebraic
 * identity, such as a product that must give the unit matrix. Colours are row vectors, so a matrix
 * is applied on their right.
 */
#include <LUMERIX/utils/ColorMetaData.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using LUMERIX::utils::ColorMetaData;
using LUMERIX::utils::ColorSpaceLinear;
using LUMERIX::utils::DenseMatrix;
using LUMERIX::utils::ImageAttributeValue;
using LUMERIX::utils::ImageHeaderInfo;
using wvf::resource::ReflectanceSpectra;

// Both texts are compared as whole strings, so a change of wording in the parser has to be
// repeated here.
const char* const kSizeMismatch = "Meta data interpretation error: wavelengths and spectral entries do not match in size";
const char* const kCantReadFloats = "Meta data interpretation error: can't read floats";

// An empty result means that nothing was thrown. Exceptions that do not derive from
// std::runtime_error are not caught, so they leave the helper and fail the calling test instead of
// passing for a message.
std::string runtimeError(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::string();
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test has to come first: the sizes are unsigned, so with a tail longer than the text
    // the subtraction would wrap to a huge position and compare would throw std::out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void expectMatrixNear(const base::Matrix33f& actual, const base::Matrix33f& expected, float tolerance)
{
    // Element i lies in row i / 3 and column i % 3, so a failure reported for element 5 concerns
    // row 1, column 2.
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(actual[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], tolerance)
            << "element " << i;
    }
}

// The CIE 1931 colour-matching functions on a 10 nm sampling, as a spectral
// text "wavelengths\nvalues" and as a table.
ReflectanceSpectra observerOn(const std::vector<float>& sampling)
{
    ReflectanceSpectra observer;
    // The function stored under the observer's key fills the table in place. Resampling then puts
    // it on the caller's wavelengths, so it can be compared column by column with a response on
    // the same sampling.
    LUMERIX::utils::cieObserverTable[wvf::resource::CIE1931_2Degree](observer);
    return LUMERIX::utils::resampleSpectra(observer, sampling);
}

// Writes the layout that parseSpectralText reads: the wavelengths on one line, then the values row
// after row on the next. Nothing marks the end of a row; the reader gets the number of rows from
// the number of values divided by the number of wavelengths.
std::string spectralText(const ReflectanceSpectra& table)
{
    std::ostringstream out;
    // Nine significant digits bring a float back unchanged. The stream's default of six would
    // round the values and add an error of its own to the fits.
    out.precision(9);
    for (std::size_t i = 0; i < table.wavelengths.size(); ++i) {
        out << (i ? " " : "") << table.wavelengths[i];
    }
    out << "\n";
    for (Eigen::Index r = 0; r < table.values.rows(); ++r) {
        for (Eigen::Index c = 0; c < table.values.cols(); ++c) {
            // Only the very first value goes without a leading space. Testing c alone would join
            // the last value of a row to the first of the next.
            out << ((r || c) ? " " : "") << table.values(r, c);
        }
    }
    return out.str();
}

// An attribute already stored under the same name is replaced.
void setText(ImageHeaderInfo& header, const std::string& name, const std::string& text)
{
    header.attributes[name] = ImageAttributeValue{ImageAttributeValue::Value(text), 0};
}

TEST(ColorMetaData, DefaultsAndReset)
{
    ColorMetaData data;
    EXPECT_TRUE(data.description.empty());
    EXPECT_EQ(data.colorSpace.matrix, ColorSpaceLinear::sRGB_E().matrix);
    EXPECT_FALSE(data.hasColorSpace);
    EXPECT_FALSE(data.hasXyzMatrix);

    data.description = "system";
    data.hasColorSpace = true;
    data.colorSpace = ColorSpaceLinear("AdobeRGB");
    data.hasXyzMatrix = true;
    data.xyzMatrix[0] = 2.0f;
    data.spectra = ReflectanceSpectra(3, 1);
    // The matrix numbers survive a reset and only the flag is cleared, so code that uses xyzMatrix
    // has to look at hasXyzMatrix first.
    data.reset();
    EXPECT_EQ(data.description, "system");   // kept
    EXPECT_EQ(data.xyzMatrix[0], 2.0f);      // kept, but no longer valid
    EXPECT_FALSE(data.hasXyzMatrix);
    EXPECT_FALSE(data.hasColorSpace);
    EXPECT_TRUE(data.spectra.empty());
    EXPECT_EQ(data.colorSpace.matrix, ColorSpaceLinear::sRGB_E().matrix);
}

TEST(ColorMetaData, SpectralText)
{
    struct Case {
        const char* text;
        std::size_t wavelengths;
        std::size_t rows;
        const char* error;
    };
    // Six values over three wavelengths give two rows, while five leave a remainder and are
    // refused. A word that is no number is reported as unreadable even when the count fits, as in
    // "1 2 x 4 5 6". A carriage return at a line end does no harm.
    const Case cases[] = {
        {"400 500 600\n1 2 3 4 5 6", 3, 2, nullptr},
        {"400 500 600\r\n1 2 3 4 5 6\r\nignored line", 3, 2, nullptr},
        {"400 500 600", 3, 0, nullptr},            // no second line: wavelengths, no spectra
        {"400 500 600\n", 3, 0, nullptr},
        {"400 500 600\n1 2 3 4 5", 0, 0, kSizeMismatch},
        {"400 500 600\n1 2 x 4 5 6", 0, 0, kCantReadFloats},
        {"400 nm\n1 2", 0, 0, kCantReadFloats},
        // No wavelengths: the number of spectra is undefined.
        {"\n1 2 3", 0, 0, kSizeMismatch},
        {"   \n", 0, 0, kSizeMismatch},
        {"", 0, 0, kSizeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The table starts with two wavelengths, one row and a 7, which none of the good texts
        // produce. Comparing it with the copy afterwards shows that a failed parse leaves the
        // caller's table as it was, with no partial result.
        ReflectanceSpectra table(2, 1);
        table.values(0, 0) = 7.0f;
        const ReflectanceSpectra before = table;
        const std::string error = runtimeError([&] { ColorMetaData::parseSpectralText(c.text, table); });
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(table, before);
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(table.wavelengths.size(), c.wavelengths);
        EXPECT_EQ(table.rows(), c.rows);
    }
    ReflectanceSpectra table;
    ColorMetaData::parseSpectralText("400 500 600\n1 2 3 4 5 6", table);
    EXPECT_EQ(table.wavelengths, (std::vector<float>{400, 500, 600}));
    // The values fill the table row by row: with three wavelengths the 3 ends row 0 and the 4
    // begins row 1.
    EXPECT_EQ(table.values(0, 2), 3.0f);
    EXPECT_EQ(table.values(1, 0), 4.0f);
}

TEST(ColorMetaData, ImageHeaderWithoutColourInformation)
{
    ColorMetaData data;
    // False reports that the header held nothing usable. The colour space still has its default
    // matrix then, and hasColorSpace is what tells that default from a space that was read.
    EXPECT_FALSE(data.readSpectra(ImageHeaderInfo()));
    EXPECT_FALSE(data.hasColorSpace);
    EXPECT_EQ(data.colorSpace.matrix, ColorSpaceLinear::sRGB_E().matrix);
}

TEST(ColorMetaData, ImageHeaderChromaticities)
{
    ImageHeaderInfo header;
    header.hasChromaticities = true;
    // Four xy pairs in the order red, green, blue, white; here the Adobe RGB primaries with a D65
    // white.
    header.chromaticities = {0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f, 0.3127f, 0.329f};
    ColorMetaData data;
    EXPECT_TRUE(data.readSpectra(header));
    EXPECT_TRUE(data.hasColorSpace);
    EXPECT_TRUE(data.colorSpace == ColorSpaceLinear("AdobeRGB,D65"));
    expectMatrixNear(data.colorSpace.matrix, ColorSpaceLinear("AdobeRGB,D65").matrix, 1e-6f);
    // Without channel responses there is nothing to fit, so the header's colour space supplies the
    // matrix. The name without a white point stands for the same D65 space.
    expectMatrixNear(data.getMatrixCameraToXYZ(ColorMetaData::Reflectance), ColorSpaceLinear("AdobeRGB").matrix,
                     1e-6f);
}

// Camera channels that are the colour-matching functions themselves are XYZ
// already: the fitted camera-to-XYZ matrix is close to the identity.
TEST(ColorMetaData, ThreeResponsesAreFittedToXyz)
{
    const std::vector<float> sampling = LUMERIX::utils::spectralSampling(380.0f, 730.0f, 10.0f);
    ImageHeaderInfo header;
    header.hasChromaticities = true;
    setText(header, "r_eff", spectralText(observerOn(sampling)));   // attribute names match in any case
    ColorMetaData data;
    EXPECT_TRUE(data.readSpectra(header));
    EXPECT_TRUE(data.hasColorSpace);
    ASSERT_EQ(data.effectiveResponses.rows(), 3u);
    for (auto type : {ColorMetaData::Reflectance, ColorMetaData::Radiance}) {
        SCOPED_TRACE(type);
        // The tolerance is wide because the matrix comes from a fit and not from an exact
        // inversion.
        expectMatrixNear(data.getMatrixCameraToXYZ(type), base::Matrix33f::identity(), 2e-2f);
    }
}

// The fit is scaled to a mean element of 1/3, so the gain of the camera's
// channels drops out: responses that are the colour-matching functions times
// any factor still give about the identity (an unscaled fit would give the
// identity divided by the factor).
TEST(ColorMetaData, ResponseGainDoesNotScaleTheFit)
{
    const std::vector<float> sampling = LUMERIX::utils::spectralSampling(380.0f, 730.0f, 10.0f);
    for (float gain : {2.0f, 0.25f, 40.0f}) {
        SCOPED_TRACE(gain);
        ReflectanceSpectra responses = observerOn(sampling);
        // With gain 2 an unscaled fit would have about 0.5 on the diagonal and a sum of 1.5.
        // Scaling to the fixed mean doubles it, which brings the diagonal back to 1.
        responses.values *= gain;
        ImageHeaderInfo header;
        setText(header, "R_eff", spectralText(responses));
        ColorMetaData data;
        ASSERT_TRUE(data.readSpectra(header));
        ASSERT_EQ(data.effectiveResponses.rows(), 3u);
        for (auto type : {ColorMetaData::Reflectance, ColorMetaData::Radiance}) {
            SCOPED_TRACE(type);
            const base::Matrix33f m = data.getMatrixCameraToXYZ(type);
            expectMatrixNear(m, base::Matrix33f::identity(), 2e-2f);
            float sum = 0.0f;
            for (int i = 0; i < 9; ++i)
                sum += m[static_cast<std::size_t>(i)];
            // Nine elements with a mean of 0.333333 add up to 2.999997. The sum is held much
            // tighter than the single elements because the scaling fixes it, however good the fit
            // is.
            EXPECT_NEAR(sum, 2.999997f, 1e-5f);
        }
    }
}

// Responses that are linear combinations of the colour-matching functions:
// the fit recovers the inverse combination, scaled to a mean element of 1/3.
TEST(ColorMetaData, MixedResponsesGiveTheScaledInverse)
{
    const std::vector<float> sampling = LUMERIX::utils::spectralSampling(380.0f, 730.0f, 10.0f);
    const ReflectanceSpectra observer = observerOn(sampling);
    // Channel c = sum over j of A(c, j) * observer_j; the result is checked
    // through its product with the mixing matrix, not against stored numbers.
    const float A[3][3] = {{1.2f, 0.2f, 0.1f}, {0.1f, 0.9f, 0.0f}, {0.0f, 0.3f, 2.0f}};
    // The copy supplies the wavelengths and the size, and its values are overwritten below. The
    // mixture reads from observer, so a channel that is already written cannot leak into the next
    // one.
    ReflectanceSpectra responses = observer;
    for (int c = 0; c < 3; ++c)
        for (Eigen::Index l = 0; l < observer.values.cols(); ++l)
            responses.values(c, l) = A[c][0] * observer.values(0, l) + A[c][1] * observer.values(1, l) +
                                     A[c][2] * observer.values(2, l);
    ImageHeaderInfo header;
    setText(header, "R_eff", spectralText(responses));
    ColorMetaData data;
    ASSERT_TRUE(data.readSpectra(header));
    const base::Matrix33f m = data.getMatrixCameraToXYZ(ColorMetaData::Radiance);
    // A camera row vector r = xyz * A^T maps back through m: A^T * m is the
    // identity up to the one scale that brings m's mean element to 1/3.
    base::Matrix33f At;
    // Row 0 of At is column 0 of A: 1.2, 0.1, 0.0.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            At(r, c) = A[c][r];
    base::Matrix33f product;
    LUMERIX::utils::multiply3x3(product, At, m);
    const float scale = product(0, 0);
    // The scale is read from the product itself, so it needs a check of its own: with a scale of
    // zero an all-zero fit would match the expected matrix.
    EXPECT_GT(scale, 0.0f);
    base::Matrix33f expected = base::Matrix33f::identity();
    LUMERIX::utils::scale3x3(expected, scale);
    // Multiplying the tolerance by the scale makes it a relative one.
    expectMatrixNear(product, expected, 2e-2f * scale);
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i)
        sum += m[static_cast<std::size_t>(i)];
    EXPECT_NEAR(sum, 2.999997f, 1e-5f);
}

TEST(ColorMetaData, FourResponsesAreNotAColourSpace)
{
    ImageHeaderInfo header;
    header.hasChromaticities = true;
    header.chromaticities = {0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f, 0.3127f, 0.329f};
    // Twelve values over three wavelengths make four channels.
    setText(header, "R_eff", "400 500 600\n1 0 0 0 1 0 0 0 1 1 1 1");
    ColorMetaData data;
    EXPECT_TRUE(data.readSpectra(header));
    EXPECT_EQ(data.effectiveResponses.rows(), 4u);
    // The header does carry chromaticities, but a table of four responses keeps them from being
    // taken as the colour space.
    EXPECT_FALSE(data.hasColorSpace);
    // Not three rows: no fit; nothing else set, so the default space's matrix.
    EXPECT_EQ(data.getMatrixCameraToXYZ(ColorMetaData::Reflectance), ColorSpaceLinear::sRGB_E().matrix);
    // The fallback depends on the data type: an equal-energy white for reflectance, D65 for
    // radiance.
    EXPECT_EQ(data.getMatrixCameraToXYZ(ColorMetaData::Radiance), ColorSpaceLinear::sRGB_D65().matrix);
}

TEST(ColorMetaData, MalformedSpectralAttributeKeepsWhatWasRead)
{
    ImageHeaderInfo header;
    setText(header, "R_eff", "400 500 600\n1 2 3 4 5 6 7 8 9");
    setText(header, "Spectra", "400 500 600\n1 2");
    ColorMetaData data;
    // R_eff is stored before Spectra is parsed, so the exception leaves the object partly filled.
    // A caller that catches it must not take the data for unchanged.
    EXPECT_EQ(runtimeError([&] { data.readSpectra(header); }), kSizeMismatch);
    EXPECT_EQ(data.effectiveResponses.rows(), 3u);
    EXPECT_TRUE(data.spectra.empty());
}

// Material spectra whose first two wavelengths lie a hair apart ask the
// resampler for an absurdly wide smoothing; the fit still runs on what the
// text holds and gives finite numbers.
TEST(ColorMetaData, TinyWavelengthStepInSpectraIsHarmless)
{
    const std::vector<float> sampling = LUMERIX::utils::spectralSampling(380.0f, 730.0f, 10.0f);
    ImageHeaderInfo header;
    setText(header, "R_eff", spectralText(observerOn(sampling)));
    // A float can still hold 1e-30, so the first step is tiny but not zero. The six values make
    // two materials of three samples.
    setText(header, "MatSpectra", "0 1e-30 1000\n0.2 0.5 0.8 0.4 0.4 0.4");
    ColorMetaData data;
    ASSERT_TRUE(data.readSpectra(header));
    ASSERT_EQ(data.materialSpectra.rows(), 2u);
    // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its own,
    // and the elements are needed afterwards.
    base::Matrix33f m;
    ASSERT_NO_THROW(m = data.getMatrixCameraToXYZ(ColorMetaData::Reflectance));
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(std::isfinite(m[static_cast<std::size_t>(i)])) << "element " << i;
}

TEST(ColorMetaData, UnsupportedDataTypes)
{
    ColorMetaData data;
    const auto two = static_cast<ColorMetaData::DataType>(2);
    // The object is still in its default state, so the type is checked even when no fit would take
    // place.
    const std::string error = runtimeError([&] { data.getMatrixCameraToXYZ(two); });
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The text between the prefix and the message is left open.
    EXPECT_EQ(error.rfind("EXCEPTION(", 0), 0u) << error;
    EXPECT_TRUE(endsWith(error, "): Unsupported data type in getMatrixCameraToXYZ")) << error;

    // With responses present the two valid types are treated differently, so the second call meets
    // the unsupported type on that path.
    data.effectiveResponses = observerOn(LUMERIX::utils::spectralSampling(400.0f, 700.0f, 10.0f));
    const std::string systemError = runtimeError([&] { data.getSystemResponse({450.0f, 550.0f}, two); });
    EXPECT_TRUE(endsWith(systemError, "): Unsupported data type in getSystemResponse")) << systemError;
}

// Without channel responses, the system response re-expresses the observer in
// the data's channels: observer_j = sum_c response_c * M[c][j].
TEST(ColorMetaData, SystemResponseFromTheColourSpace)
{
    const std::vector<float> sampling = LUMERIX::utils::spectralSampling(400.0f, 700.0f, 5.0f);
    const ReflectanceSpectra observer = observerOn(sampling);
    // For XYZ,E the matrix is the identity and the response is the observer itself; the other two
    // spaces mix the channels.
    for (const char* space : {"XYZ,E", "sRGB,D65", "AdobeRGB"}) {
        SCOPED_TRACE(space);
        ColorMetaData data;
        data.colorSpace = ColorSpaceLinear(space);
        data.hasColorSpace = true;
        const DenseMatrix response = data.getSystemResponse(sampling, ColorMetaData::Radiance);
        ASSERT_EQ(response.rows(), 3);
        ASSERT_EQ(response.cols(), static_cast<Eigen::Index>(sampling.size()));
        const base::Matrix33f& m = data.colorSpace.matrix;
        for (int j = 0; j < 3; ++j) {
            for (Eigen::Index l = 0; l < response.cols(); ++l) {
                double sum = 0.0;
                for (int c = 0; c < 3; ++c) {
                    sum += response(c, l) * m(c, j);
                }
                EXPECT_NEAR(sum, observer.values(j, l), 1e-5) << "function " << j << " sample " << l;
            }
        }
    }
    // A singular matrix gives a zero response.
    ColorMetaData singular;
    // The colour space keeps its invertible default here, so a zero response also shows that
    // xyzMatrix is used once its flag is set.
    singular.hasXyzMatrix = true;
    singular.xyzMatrix = base::Matrix33f();
    EXPECT_EQ(singular.getSystemResponse(sampling, ColorMetaData::Reflectance).cwiseAbs().maxCoeff(), 0.0);
}

TEST(ColorMetaData, SystemResponseFromChannelResponses)
{
    const std::vector<float> sampling = LUMERIX::utils::spectralSampling(400.0f, 700.0f, 10.0f);
    ColorMetaData data;
    data.effectiveResponses = observerOn(sampling);
    ReflectanceSpectra light(sampling.size(), 2);
    light.wavelengths = sampling;
    // Two constant lights of 1 and 3 have a mean of 2, which tells averaging from summing: a sum
    // would give a factor of 4.
    light.values.row(0).setConstant(1.0f);
    light.values.row(1).setConstant(3.0f);
    data.spectra = light;
    const DenseMatrix radiance = data.getSystemResponse(sampling, ColorMetaData::Radiance);
    const DenseMatrix reflectance = data.getSystemResponse(sampling, ColorMetaData::Reflectance);
    // Reflectance responses are weighted by the mean light (2 everywhere).
    EXPECT_LT((reflectance - 2.0 * radiance).cwiseAbs().maxCoeff(), 1e-6);
    // Radiance ignores the light in data.spectra, and on an unchanged sampling the responses come
    // back as they were set.
    EXPECT_LT((radiance - data.effectiveResponses.values.cast<double>()).cwiseAbs().maxCoeff(), 1e-6);
}

// The reconstruction matrix turns responses back into spectra whose responses
// are the ones given: C H^T = I.
TEST(ColorMetaData, ReconstructionMatrixInvertsTheResponses)
{
    const std::vector<float> sampling = LUMERIX::utils::spectralSampling(400.0f, 700.0f, 10.0f);
    for (auto type : {ColorMetaData::Reflectance, ColorMetaData::Radiance}) {
        SCOPED_TRACE(type);
        ColorMetaData data;
        data.effectiveResponses = observerOn(sampling);
        // Each row of h belongs to one channel. A spectrum rebuilt from responses r is H^T r, and
        // measuring it again gives C H^T r = r.
        const DenseMatrix h = data.computeMatrix(sampling, type);
        ASSERT_EQ(h.rows(), 3);
        ASSERT_EQ(h.cols(), static_cast<Eigen::Index>(sampling.size()));
        // C must use the same sampling and type as h, or the product need not be the identity.
        const DenseMatrix c = data.getSystemResponse(sampling, type);
        EXPECT_LT((c * h.transpose() - DenseMatrix::Identity(3, 3)).cwiseAbs().maxCoeff(), 1e-6);
    }
}

} // namespace
