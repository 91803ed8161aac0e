// Harnesses of the short texts: colour meta data (spectral tables in image
// headers) and camera calibration files.

#include "FuzzInternal.h"
#include "FuzzTargets.h"

#include <LUMERIX/utils/CameraCalibration.h>
#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>

#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace lxfuzz {
namespace {

// The wavelengths the application converts on (the visible range, 10 nm).
std::vector<float> visibleWavelengths()
{
    std::vector<float> lambdas;
    for (int nm = 380; nm <= 780; nm += 10)
        lambdas.push_back(static_cast<float>(nm));
    return lambdas;
}

} // namespace

std::size_t detail::useColorMetaData(const LUMERIX::utils::ColorMetaData& meta)
{
    using LUMERIX::utils::ColorMetaData;
    static const std::vector<float> lambdas = visibleWavelengths();
    std::size_t read = 0;
    for (ColorMetaData::DataType type : {ColorMetaData::Reflectance, ColorMetaData::Radiance}) {
        try {
            const base::Matrix33f toXyz = meta.getMatrixCameraToXYZ(type);
            (void)toXyz;
            ++read;
        } catch (const std::exception&) {
        }
        try {
            const auto response = meta.getSystemResponse(lambdas, type);
            read += static_cast<std::size_t>(response.size() > 0);
            const auto reconstruction = meta.computeMatrix(lambdas, type);
            read += static_cast<std::size_t>(reconstruction.size() > 0);
        } catch (const std::exception&) {
        }
    }
    return read;
}


std::size_t runColorMeta(const std::uint8_t* data, std::size_t size)
{
    using LUMERIX::utils::ColorMetaData;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t read = 0;

    // The whole input as one spectral text.
    try {
        wvf::resource::ReflectanceSpectra table;
        ColorMetaData::parseSpectralText(text, table);
        read += table.wavelengths.size();
    } catch (const std::exception&) {
    }

    // The input as an image header's three spectral attributes, separated by
    // NUL bytes (R_eff, Spectra, MatSpectra), with chromaticities when a
    // fourth part is present.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '\0')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    LUMERIX::utils::ImageHeaderInfo header;
    const char* const names[] = {"R_eff", "Spectra", "MatSpectra"};
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i)
        header.attributes[names[i]].value = parts[i];
    if (parts.size() > 3) {
        std::istringstream in(parts[3]);
        for (float& value : header.chromaticities)
            in >> value;
        header.hasChromaticities = true;
    }
    ColorMetaData meta;
    try {
        if (meta.readSpectra(header))
            ++read;
    } catch (const std::exception&) {
    }
    read += detail::useColorMetaData(meta);
    return read;
}

std::size_t runCamera(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    LUMERIX::utils::CameraCalibration calibration;
    try {
        LUMERIX::utils::readCameraFile(calibration, in);
    } catch (const std::exception&) {
        return 0;
    }
    const auto light = LUMERIX::utils::cameraLightPosition(calibration);
    // Looked at, so that the computation is not dropped as unused.
    volatile float sink = light[0] + light[1] + light[2];
    (void)sink;
    return 1;
}

} // namespace lxfuzz
