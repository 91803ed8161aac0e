#pragma once
// In which colour system the numbers of an image, a material or a scene are
// expressed, and the matrices derived from that.
//
// Either the data are linear RGB of a named colour space ("sRGB,E"), or they
// are the raw channels of a measuring camera ("system" colours), described by
// the spectral responses of its channels, an optional camera-to-XYZ matrix
// and example spectra of lights and materials. The description comes from an
// image header (readSpectra) or from the XML header of a legacy measurement
// file (parse).
//
// Matrices: colour matrices follow the row-vector convention of
// ColorMatrix.h; spectral matrices have one row per channel and one column per
// wavelength of the caller's sampling.

#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/SpectralEstimation.h>

#include <base/Matrix.h>

#include <string>
#include <vector>

namespace LUMERIX::legacy::common {
class XmlHeader;
}

namespace LUMERIX::utils {

struct ImageHeaderInfo;

class ColorMetaData {
public:
    // What kind of data the caller converts. Other values are unsupported and
    // rejected where a default must be chosen.
    enum DataType : int {
        Reflectance = 0,   // materials; default white equal-energy
        Radiance = 1,      // lights and environments; default white D65
    };

    // All fields at their defaults, as after reset.
    ColorMetaData();
    virtual ~ColorMetaData();
    ColorMetaData(const ColorMetaData&) = default;
    ColorMetaData& operator=(const ColorMetaData&) = default;

    // Empties the three spectral tables, sets colorSpace to "sRGB,E" and clears
    // hasColorSpace and hasXyzMatrix. description and xyzMatrix's values stay.
    virtual void reset();

    // Fills the meta data from an image header: its chromaticities and the
    // spectral text attributes "R_eff", "Spectra" and "MatSpectra". True when
    // a colour space or channel responses were found. Throws std::runtime_error
    // for a malformed spectral text (what was read before stays).
    bool readSpectra(const ImageHeaderInfo& header);

    // Fills the meta data from the XML header of a legacy measurement file.
    // Throws std::runtime_error "Color space unknown: <text>" for a colour
    // space it does not know.
    void parse(const legacy::common::XmlHeader& header, DataType type);

    // The matrix from the data's channels to CIE XYZ. A fit to three channel
    // responses is scaled to a mean element of 1/3 (toColorMatrix3), so the
    // gain of the camera's channels does not scale the colours. Throws (SDK
    // error) "Unsupported data type in getMatrixCameraToXYZ" where the data
    // type must choose a default, and std::runtime_error when the fit's
    // elements sum to 0 or are not finite.
    base::Matrix33f getMatrixCameraToXYZ(DataType type) const;

    // The spectral response of each channel on `wavelengths` (ascending nm).
    // Throws (SDK error) "Unsupported data type in getSystemResponse".
    DenseMatrix getSystemResponse(const std::vector<float>& wavelengths, DataType type) const;

    // The spectral reconstruction matrix on `wavelengths`: channels to spectra,
    // one row per channel.
    DenseMatrix computeMatrix(const std::vector<float>& wavelengths, DataType type) const;

    // Reads the spectral text format: a line of wavelengths, a line feed, then
    // a line with the values of all spectra one after the other; further lines
    // are ignored. Throws std::runtime_error "Meta data interpretation error:
    // can't read floats" for a token that is not a number and "Meta data
    // interpretation error: wavelengths and spectral entries do not match in
    // size" when there are no wavelengths or the values are not a whole number
    // of spectra; `table` is then unchanged.
    static void parseSpectralText(const std::string& text, wvf::resource::ReflectanceSpectra& table);

    std::string description;   // the colour-space text of the source, e.g. "sRGB,E" or "system"
    ColorSpaceLinear colorSpace;
    bool hasColorSpace = false;
    base::Matrix33f xyzMatrix;   // camera to XYZ, valid when hasXyzMatrix
    bool hasXyzMatrix = false;
    wvf::resource::ReflectanceSpectra effectiveResponses;   // one row per camera channel ("R_eff")
    wvf::resource::ReflectanceSpectra spectra;              // light spectra ("Spectra")
    wvf::resource::ReflectanceSpectra materialSpectra;      // example material spectra ("MatSpectra")
};

} // namespace LUMERIX::utils
