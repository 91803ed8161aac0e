/*
 * Checks how ColorMetaData turns a parsed legacy XML header into a colour description, a camera
 * matrix or effective responses, and light and material spectra. The headers are filled in
 * directly instead of being parsed from XML, and each is handed to parse together with a data
 * type, reflectance or radiance. The first test covers which text entry names the colour space,
 * the second which source wins when camera matrices, spectral responses and light spectra compete.
 */
#include <LUMERIX/utils/ColorMetaData.h>

#include <LUMERIX/legacy/XmlHeader.h>
#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using LUMERIX::legacy::common::XmlHeader;
using LUMERIX::utils::ColorMetaData;
using LUMERIX::utils::ColorSpaceLinear;
using wvf::resource::ReflectanceSpectra;

// The CIE 1931 colour-matching functions resampled onto `sampling`.
ReflectanceSpectra observerOn(const std::vector<float>& sampling)
{
    // The observer table is filled at its own wavelengths first and then resampled, which gives
    // three response rows on the short wavelength list a test asks for.
    ReflectanceSpectra observer;
    LUMERIX::utils::cieObserverTable[wvf::resource::CIE1931_2Degree](observer);
    return LUMERIX::utils::resampleSpectra(observer, sampling);
}

// Legacy headers: which text describes the data, and what camera channels bring.
XmlHeader headerWith(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> entries)
{
    XmlHeader header;
    for (const auto& [key, value] : entries) {
        // Assignment through the map means that a key given twice keeps the last value.
        header.meta[key] = value;
    }
    return header;
}

TEST(ColorMetaData, LegacyHeaderDescription)
{
    struct Case {
        XmlHeader header;
        ColorMetaData::DataType type;
        const char* description;
        bool hasColorSpace;
    };
    // For reflectance the spectral entry wins over "colorspace", and an empty header falls back to
    // "sRGB,E". For radiance "colorspace" counts only beside a spectral entry; alone it gives
    // "system". "system" and "ccRGB" in any case name no fixed colour space, and the header's
    // spelling is kept in the description.
    const Case cases[] = {
        {headerWith({{L"colorspace", L"AdobeRGB"}}), ColorMetaData::Reflectance, "AdobeRGB", true},
        {headerWith({}), ColorMetaData::Reflectance, "sRGB,E", true},
        {headerWith({{L"SPECTRAL_COLORSPACE", L"ProPhotoRGB"}, {L"colorspace", L"sRGB"}}), ColorMetaData::Reflectance,
         "ProPhotoRGB", true},
        {headerWith({{L"spectral_colorspace", L"ProPhotoRGB"}, {L"colorspace", L"sRGB"}}), ColorMetaData::Radiance,
         "sRGB", true},
        {headerWith({{L"colorspace", L"sRGB"}}), ColorMetaData::Radiance, "system", false},
        {headerWith({{L"colorspace", L"ccRGB"}}), ColorMetaData::Reflectance, "ccRGB", false},
        {headerWith({{L"colorspace", L"System"}}), ColorMetaData::Reflectance, "System", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ColorMetaData data;
        data.parse(c.header, c.type);
        EXPECT_EQ(data.description, c.description);
        EXPECT_EQ(data.hasColorSpace, c.hasColorSpace);
    }
    ColorMetaData adobe;
    adobe.parse(headerWith({{L"colorspace", L"AdobeRGB"}}), ColorMetaData::Reflectance);
    // The name alone implies the white point D65.
    EXPECT_TRUE(adobe.colorSpace == ColorSpaceLinear("AdobeRGB,D65"));

    ColorMetaData unknown;
    try {
        unknown.parse(headerWith({{L"colorspace", L"Foo"}}), ColorMetaData::Reflectance);
        // Without this line a parse that accepts the unknown name would let the test pass
        // silently.
        ADD_FAILURE() << "an unknown colour space was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), testing::EndsWith("Color space unknown: Foo"));
    }
}

TEST(ColorMetaData, LegacyCameraChannels)
{
    base::Matrix33f xyz;
    for (int i = 0; i < 9; ++i) {
        // Nine different values, 0.1 to 0.9, so that a transposed or shuffled copy would not
        // compare equal.
        xyz[static_cast<std::size_t>(i)] = 0.1f * static_cast<float>(i + 1);
    }
    // The header's own "XYZ" matrix.
    {
        XmlHeader header = headerWith({{L"colorspace", L"ccRGB"}});
        // Stored in lower case on purpose: the lookup of the XYZ matrix must not depend on case.
        header.colorMatrices["xyz"] = xyz;
        header.spectra = ReflectanceSpectra(4, 2);
        ColorMetaData data;
        data.parse(header, ColorMetaData::Reflectance);
        EXPECT_TRUE(data.hasXyzMatrix);
        EXPECT_EQ(data.xyzMatrix, xyz);
        EXPECT_EQ(data.getMatrixCameraToXYZ(ColorMetaData::Reflectance), xyz);
        EXPECT_EQ(data.materialSpectra.rows(), 2u);
    }
    // Otherwise the one of the camera with the lowest identifier.
    {
        XmlHeader header = headerWith({{L"colorspace", L"system"}});
        // The higher identifier is inserted first and holds the identity, so taking the first
        // inserted camera instead of the lowest identifier would show.
        header.cameras[7].colorMatrices["XYZ"] = base::Matrix33f::identity();
        header.cameras[2].colorMatrices["XYZ"] = xyz;
        ColorMetaData data;
        data.parse(header, ColorMetaData::Reflectance);
        EXPECT_EQ(data.xyzMatrix, xyz);
    }
    // Spectral responses replace any matrix; the common light spectrum wins
    // over the lights' spectra.
    {
        XmlHeader header = headerWith({{L"colorspace", L"system"}});
        header.colorMatrices["XYZ"] = xyz;
        header.spectralResponse = observerOn({400, 450, 500, 550, 600, 650, 700});
        header.lightSpectrum = wvf::resource::Spectrum({400, 700}, {1, 2});
        header.lights[1].spectrum = wvf::resource::Spectrum({400, 700}, {5, 5});
        ColorMetaData data;
        data.parse(header, ColorMetaData::Radiance);
        EXPECT_FALSE(data.hasXyzMatrix);
        EXPECT_EQ(data.effectiveResponses.rows(), 3u);
        ASSERT_EQ(data.spectra.rows(), 1u);
        // At 700 nm the common spectrum has 2 and the light's own has 5, so the value tells which
        // was used.
        EXPECT_EQ(data.spectra.values(0, 1), 2.0f);
    }
    // Light spectra in identifier order, resampled onto the first one's
    // wavelengths; lights without a spectrum are skipped.
    {
        XmlHeader header = headerWith({{L"colorspace", L"system"}});
        header.lights[4].spectrum = wvf::resource::Spectrum({400, 500, 600, 700}, {2, 2, 2, 2});
        // Light 2 comes before light 4, so its three wavelengths become the grid. Light 4 is read
        // at 550 between its samples at 500 and 600, both 2, and gives 2. Light 3 has only a
        // position and adds no row, which leaves two.
        header.lights[2].spectrum = wvf::resource::Spectrum({400, 550, 700}, {1, 1, 1});
        header.lights[3].position = {1, 2, 3};
        ColorMetaData data;
        data.parse(header, ColorMetaData::Reflectance);
        ASSERT_EQ(data.spectra.rows(), 2u);
        EXPECT_EQ(data.spectra.wavelengths, (std::vector<float>{400, 550, 700}));
        EXPECT_NEAR(data.spectra.values(0, 1), 1.0f, 1e-6f);
        EXPECT_NEAR(data.spectra.values(1, 1), 2.0f, 1e-6f);
    }
}

} // namespace
