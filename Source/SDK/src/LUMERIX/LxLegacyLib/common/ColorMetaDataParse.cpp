// ColorMetaData::parse of a legacy header. Defined here, in the library that
// owns the legacy header, because the colour utilities sit below it and must
// not read its headers.

#include <LUMERIX/utils/ColorMetaData.h>

#include <LUMERIX/legacy/XmlHeader.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <string>
#include <utility>
#include <vector>

namespace LUMERIX::utils {

namespace {

using wvf::resource::ReflectanceSpectra;
using wvf::resource::Spectrum;

// ASCII case-insensitive equality, independent of the process locale.
bool equalsNoCase(const std::string& a, const char* b)
{
    // Only A to Z are folded, so the bytes of a multi-byte UTF-8 character must match exactly.
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    // Both strings have to end together, otherwise a prefix would pass: "cRGB" against "cRGBx"
    // leaves the loop at i = 4 with b[4] still 'x' and yields false.
    return i == a.size() && b[i] == '\0';
}

} // namespace

void ColorMetaData::parse(const legacy::common::XmlHeader& header, DataType type)
{
    // The branches below set only some of the members, so an object parsed a second time relies on
    // this call to drop what the earlier header left, such as hasXyzMatrix.
    reset();
    const auto has = [&](const wchar_t* key) { return header.meta.find(key) != header.meta.end(); };
    // Dereferences the result of find directly, so has(key) must have returned true for the same
    // key first.
    const auto valueOf = [&](const wchar_t* key) {
        return toNarrowString(header.meta.find(key)->second, StringEncoding::Utf8);
    };
    std::string text;
    if (type == Reflectance) {
        text = has(L"spectral_colorspace") ? valueOf(L"spectral_colorspace")
                                           : has(L"colorspace") ? valueOf(L"colorspace") : std::string("sRGB,E");
    } else if (type == Radiance) {
        // For radiance the colorspace entry counts only when spectral_colorspace is present too; a
        // header with colorspace alone is treated as "system".
        text = has(L"spectral_colorspace") && has(L"colorspace") ? valueOf(L"colorspace") : std::string("system");
    }
    description = text;

    if (equalsNoCase(text, "system") || equalsNoCase(text, "cRGB") || equalsNoCase(text, "ccRGB")) {
        // Spectral responses take precedence: when the header carries them, no XYZ matrix is
        // looked up at all.
        if (header.spectralResponse.empty()) {
            auto found = header.colorMatrices.find("XYZ");
            bool haveMatrix = found != header.colorMatrices.end();
            // The header-wide matrix wins. Failing that, only the first camera in container order
            // is tried, and without a match there hasXyzMatrix is not set.
            if (!haveMatrix && !header.cameras.empty()) {
                const auto& cameraMatrices = header.cameras.begin()->second.colorMatrices;
                found = cameraMatrices.find("XYZ");
                haveMatrix = found != cameraMatrices.end();
            }
            if (haveMatrix) {
                xyzMatrix = found->second;
                hasXyzMatrix = true;
            }
        } else {
            effectiveResponses = header.spectralResponse;
        }

        // A single light spectrum for the whole header replaces the per-light ones, which are then
        // not read.
        if (header.lightSpectrum) {
            spectra = ReflectanceSpectra(*header.lightSpectrum);
        } else {
            // The pointers refer into header.lights, which stays unchanged for the duration of the
            // call.
            std::vector<const Spectrum*> lightSpectra;
            for (const auto& [id, light] : header.lights) {
                // Lights without values are skipped, so a row of the table is not necessarily the
                // light's position in header.lights.
                if (!light.spectrum.values.empty()) {
                    lightSpectra.push_back(&light.spectrum);
                }
            }
            if (!lightSpectra.empty()) {
                // The first usable light supplies the wavelength grid and the others are resampled
                // onto it, because the table holds one wavelength list for all rows. Three lights
                // on a grid of 31 wavelengths fill values(0..2, 0..30).
                const std::vector<float>& wavelengths = lightSpectra.front()->wavelengths;
                ReflectanceSpectra table(wavelengths.size(), lightSpectra.size());
                table.wavelengths = wavelengths;
                for (std::size_t row = 0; row < lightSpectra.size(); ++row) {
                    const Spectrum resampled = lightSpectra[row]->resampled(wavelengths);
                    for (std::size_t i = 0; i < wavelengths.size(); ++i) {
                        table.values(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(i)) =
                            resampled.values[i];
                    }
                }
                spectra = std::move(table);
            }
        }
    } else {
        colorSpace = ColorSpaceLinear(text);
        hasColorSpace = true;
    }
    // Taken over in both branches, whether or not a named colour space was found.
    materialSpectra = header.spectra;
}

} // namespace LUMERIX::utils
