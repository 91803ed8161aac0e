/*
 * Reads camera responses, light spectra and material spectra from the text attributes of an image
 * header and derives colour matrices from them. readSpectra fills the shared tables and flags, and
 * the const queries then work on whatever was found. With three response rows the camera matrix is
 * fitted to the spectra; otherwise it falls back to a stored matrix, the header's colour space or
 * a default one. The queries that take a list of wavelengths bring the tables onto it first, so
 * that their columns line up.
 */
#include <LUMERIX/utils/ColorMetaData.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <array>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace LUMERIX::utils {

namespace {

using wvf::resource::ReflectanceSpectra;

const char* const kCantReadFloats = "Meta data interpretation error: can't read floats";
const char* const kSizeMismatch = "Meta data interpretation error: wavelengths and spectral entries do not match in size";

// The table on other wavelengths; a table without rows stays without rows
// (there is nothing to resample, and it may not even have a sampling).
ReflectanceSpectra resampledTable(const ReflectanceSpectra& table, const std::vector<float>& wavelengths)
{
    if (table.empty()) {
        ReflectanceSpectra none(wavelengths.size(), 0);
        none.wavelengths = wavelengths;
        return none;
    }
    return resampleSpectra(table, wavelengths);
}

DenseMatrix dense(const ReflectanceSpectra& table)
{
    return table.values.cast<double>();
}

// ------------------------------------------------------------------------

// The floats of one line, read like a standard stream in the classic locale.
std::vector<float> readFloatLine(const std::string& line)
{
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    std::vector<float> values;
    while (true) {
        in >> std::ws;
        // Tested after skipping whitespace, so trailing blanks or a carriage return simply end the
        // line. Anything else goes to the read below, where a word such as "abc" throws.
        if (in.eof()) {
            break;
        }
        float value = 0.0f;
        if (!(in >> value)) {
            throw std::runtime_error(kCantReadFloats);
        }
        values.push_back(value);
    }
    return values;
}

// The fit as a colour matrix, brought to a mean element of 1/3: responses of
// any gain give the same matrix.
base::Matrix33f toColorMatrix(const DenseMatrix& m)
{
    const std::array<float, 9> scaled = toColorMatrix3(m);
    base::Matrix33f out;
    for (std::size_t i = 0; i < scaled.size(); ++i) {
        out[i] = scaled[i];
    }
    return out;
}

// Reflectance data gets the equal-energy white and radiance data D65. A value outside the
// enumeration leaves the switch and throws, naming the calling operation.
const ColorSpaceLinear& defaultSpace(ColorMetaData::DataType type, const char* operation)
{
    switch (type) {
    case ColorMetaData::Reflectance:
        return ColorSpaceLinear::sRGB_E();
    case ColorMetaData::Radiance:
        return ColorSpaceLinear::sRGB_D65();
    }
    LX_THROW_RUNTIME_ERROR(std::string("Unsupported data type in ") + operation);
}

} // namespace

ColorMetaData::ColorMetaData()
    : colorSpace(ColorSpaceLinear::sRGB_E())
{
}

ColorMetaData::~ColorMetaData() = default;

// xyzMatrix keeps its old value; clearing hasXyzMatrix is what stops getMatrixCameraToXYZ from
// using it.
void ColorMetaData::reset()
{
    effectiveResponses.clear();
    spectra.clear();
    materialSpectra.clear();
    colorSpace = ColorSpaceLinear::sRGB_E();
    hasColorSpace = false;
    hasXyzMatrix = false;
}

// The first line holds the wavelengths, the second the values of all spectra one after another;
// further lines are ignored. Throws when a line has something other than floats or the counts do
// not fit.
void ColorMetaData::parseSpectralText(const std::string& text, ReflectanceSpectra& table)
{
    const std::size_t firstEnd = text.find('\n');
    const std::string firstLine = text.substr(0, firstEnd);
    std::string secondLine;
    if (firstEnd != std::string::npos) {
        const std::size_t secondEnd = text.find('\n', firstEnd + 1);
        secondLine = text.substr(firstEnd + 1, secondEnd == std::string::npos ? std::string::npos
                                                                              : secondEnd - firstEnd - 1);
    }
    const std::vector<float> wavelengths = readFloatLine(firstLine);
    const std::vector<float> values = readFloatLine(secondLine);
    // Without wavelengths the number of spectra is undefined: refuse the text
    // rather than divide by zero.
    if (wavelengths.empty() || values.size() % wavelengths.size() != 0) {
        throw std::runtime_error(kSizeMismatch);
    }
    // Three wavelengths and six values make two spectra, the second starting at values[3]. An
    // empty second line passes the check above and gives a table without rows that still has its
    // wavelengths.
    const std::size_t n = wavelengths.size();
    ReflectanceSpectra read(n, values.size() / n);
    read.wavelengths = wavelengths;
    for (std::size_t j = 0; j < read.rows(); ++j) {
        for (std::size_t i = 0; i < n; ++i) {
            read.values(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(i)) = values[j * n + i];
        }
    }
    // Assigned only once everything has been read, so an exception leaves the caller's table as it
    // was.
    table = std::move(read);
}

// Drops all earlier data first, then returns whether the header gave a usable colour space or
// camera responses. Light or material spectra alone are not enough for true. Errors in the
// attribute text pass through as exceptions, with the tables read so far already filled.
bool ColorMetaData::readSpectra(const ImageHeaderInfo& header)
{
    reset();
    hasColorSpace = header.hasChromaticities;
    if (hasColorSpace) {
        const auto& c = header.chromaticities;
        ColorSpaceLinear space;
        space.red = {c[0], c[1]};
        space.green = {c[2], c[3]};
        space.blue = {c[4], c[5]};
        space.white = {c[6], c[7]};
        // The matrix is derived from the chromaticities, so it must be updated after all four
        // points are set and before the space is copied.
        space.updateMatrix();
        colorSpace = space;
    }
    struct Attribute {
        const char* name;
        ReflectanceSpectra* table;
    };
    const Attribute attributes[] = {{"R_eff", &effectiveResponses}, {"Spectra", &spectra},
                                    {"MatSpectra", &materialSpectra}};
    // Tells a missing R_eff apart from one with the wrong number of rows. Without this flag, a
    // header that has only chromaticities would lose its colour space below, because its response
    // table has 0 rows.
    bool responsesRead = false;
    for (const Attribute& attribute : attributes) {
        attribute.table->clear();
        const std::string text = header.textAttribute(attribute.name);
        if (!text.empty()) {
            parseSpectralText(text, *attribute.table);
            responsesRead = responsesRead || attribute.table == &effectiveResponses;
        }
    }
    // Camera responses other than three channels cannot be RGB of a space.
    if (responsesRead && effectiveResponses.rows() != 3) {
        hasColorSpace = false;
    }
    return hasColorSpace || !effectiveResponses.empty();
}

// The result takes camera values, as a row vector, to XYZ. A fit needs exactly three response
// rows; a four-channel camera, for example, takes the fallbacks, in the order explicit matrix,
// colour space, default for the data type.
base::Matrix33f ColorMetaData::getMatrixCameraToXYZ(DataType type) const
{
    if (effectiveResponses.rows() != 3) {
        if (hasXyzMatrix) {
            return xyzMatrix;
        }
        if (hasColorSpace) {
            return colorSpace.matrix;
        }
        return defaultSpace(type, "getMatrixCameraToXYZ").matrix;
    }
    const std::vector<float>& sampling = effectiveResponses.wavelengths;
    const DenseMatrix responses = dense(effectiveResponses);
    DenseMatrix result;
    // Decided before the type is looked at: without light spectra, both data types are fitted on
    // the material spectra with the unweighted responses.
    if (spectra.empty()) {
        result = computeResponseToXYZMatrix(sampling, responses, dense(resampledTable(materialSpectra, sampling)),
                                            kTrainingReflectances);
    } else if (type == Radiance) {
        result = computeResponseToXYZMatrix(sampling, responses, dense(resampledTable(spectra, sampling)),
                                            kTrainingLights);
    } else if (type == Reflectance) {
        // For reflectances the light is part of the system, so its spectra are worked into the
        // responses and the materials serve as training data. For radiance above, the lights
        // themselves are the training data.
        result = computeResponseToXYZMatrix(
            sampling, scaleColumnsByMeanRow(responses, dense(resampledTable(spectra, sampling))),
            dense(resampledTable(materialSpectra, sampling)), kTrainingReflectances);
    } else {
        LX_THROW_RUNTIME_ERROR("Unsupported data type in getMatrixCameraToXYZ");
    }
    return toColorMatrix(result);
}

// Gives one row per channel and one column per requested wavelength. Stored responses are
// resampled; without them, three rows are derived from the CIE 1931 observer and the camera
// matrix.
DenseMatrix ColorMetaData::getSystemResponse(const std::vector<float>& wavelengths, DataType type) const
{
    const Eigen::Index n = static_cast<Eigen::Index>(wavelengths.size());
    if (effectiveResponses.empty()) {
        // Camera times matrix gives XYZ, so XYZ times the inverse gives the camera values. Applied
        // at each wavelength, this turns the three observer curves into channel responses.
        const base::Matrix33f inverse = invert3x3(getMatrixCameraToXYZ(type));
        ReflectanceSpectra observer;
        cieObserverTable[wvf::resource::CIE1931_2Degree](observer);
        const ReflectanceSpectra resampled = resampledTable(observer, wavelengths);
        DenseMatrix response = DenseMatrix::Zero(3, n);
        for (int c = 0; c < 3; ++c) {
            for (Eigen::Index l = 0; l < n; ++l) {
                double sum = 0.0;
                for (int j = 0; j < 3; ++j) {
                    sum += static_cast<double>(resampled.values(j, l)) * inverse(j, c);
                }
                response(c, l) = sum;
            }
        }
        return response;
    }
    const DenseMatrix responses = dense(resampledTable(effectiveResponses, wavelengths));
    if (type == Radiance) {
        return responses;
    }
    if (type == Reflectance) {
        return spectra.empty() ? responses
                               : scaleColumnsByMeanRow(responses, dense(resampledTable(spectra, wavelengths)));
    }
    LX_THROW_RUNTIME_ERROR("Unsupported data type in getSystemResponse");
}

// Prepares responses and training spectra on the same wavelengths and leaves the fit to
// computeReconstructionMatrix. Lights train the radiance case and materials the reflectance case,
// where the light spectra, if present, also weight the responses.
DenseMatrix ColorMetaData::computeMatrix(const std::vector<float>& wavelengths, DataType type) const
{
    DenseMatrix responses;
    if (effectiveResponses.empty()) {
        responses = getSystemResponse(wavelengths, type);
    } else {
        responses = dense(resampledTable(effectiveResponses, wavelengths));
        if (type == Reflectance && !spectra.empty()) {
            responses = scaleColumnsByMeanRow(responses, dense(resampledTable(spectra, wavelengths)));
        }
    }
    DenseMatrix training;
    // Stays in place for any other type, which then goes into the reconstruction with an empty
    // training matrix.
    int kind = kTrainingNone;
    if (type == Radiance) {
        training = dense(resampledTable(spectra, wavelengths));
        kind = kTrainingLights;
    } else if (type == Reflectance) {
        training = dense(resampledTable(materialSpectra, wavelengths));
        kind = kTrainingReflectances;
    }
    return computeReconstructionMatrix(wavelengths, responses, training, kind);
}

} // namespace LUMERIX::utils
