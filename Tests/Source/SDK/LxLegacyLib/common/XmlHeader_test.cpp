/*
 * Checks how XmlHeader turns the XML text of a legacy material into fields: pixel size, meta
 * entries, cameras, lights, spectral tables, colour matrices, synthesis map and sampler. Most
 * tests write a small document inline, parse it with the decoders' defaults and compare fields, or
 * compare the text of the error raised. Defaults stand in where the document gives no value, and a
 * second parse on the same object resets most fields but not all. Further tests cover hostile
 * documents, copies and moves, the global locale and the hand-over to ColorMetaData.
 */
#include <LUMERIX/legacy/XmlHeader.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/Texture.h>

#include <HostileXml.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using LUMERIX::legacy::common::Vec3;
using LUMERIX::legacy::common::XmlHeader;
using LUMERIX::legacy::common::XmlHeaderDefaults;

// What the decoders pass.
const XmlHeaderDefaults kDecoderDefaults{0.05615234375f, 0.05615234375f, 0.0f, 0};

// An error from parse passes through and fails the calling test; tests that expect one use
// parseError.
XmlHeader parsed(const std::string& xml, const XmlHeaderDefaults& defaults = kDecoderDefaults)
{
    XmlHeader header;
    header.parse(xml, defaults);
    return header;
}

// Parses and returns the error text ("" when nothing was raised).
std::string parseError(const std::string& xml)
{
    // Only std::runtime_error is caught, so an exception of another kind ends the test as a
    // failure instead of being compared as text.
    XmlHeader header;
    try {
        header.parse(xml, kDecoderDefaults);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return std::string();
}

// The length is checked first, since compare would throw if the start position wrapped round below
// zero.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A camera whose calibration comes from explicit elements.
std::string cameraXml(int id, const std::string& attributes = "", const std::string& zoom = "9",
                      const std::string& rotation = "0 0 0", const std::string& translation = "0 0 0")
{
    // The zoom is 9 by default because that is the one looked for when the root element names
    // none. The other arguments let a test put in a wrong zoom or a broken vector.
    return "<camera id='" + std::to_string(id) + "' " + attributes + "><calib3d><zoom zoom='" + zoom +
           "'><intrinsic>1 0 0 0 1 0 0 0 1</intrinsic><translation>" + translation + "</translation><rotation>" +
           rotation + "</rotation></zoom></calib3d></camera>";
}

// Headers that would hold the XML parser for minutes are refused with its reason.
TEST(XmlHeader, HostileXmlIsRefused)
{
    // Refused for its document type before any entity is declared.
    EXPECT_EQ(parseError(lxtest::billionLaughs("h")),
              "Error parsing XML: Document type declarations (DOCTYPE) are not accepted");
    // The depth limit is a check of its own, with its own message: 200000 levels against the 1024
    // allowed.
    EXPECT_EQ(parseError(lxtest::nestedElements(200000, "h")), "Error parsing XML: Elements nested deeper than 1024 levels");
}

// A header with a document type is refused before its declarations are read,
// whatever they would cost: in a child whose address space may grow by
// 200 MB only.
TEST(XmlHeader, DocumentTypeDeclarationsAreRefused)
{
    for (const lxtest::HostileDocument& d : lxtest::documentTypeAttacks("h")) {
        SCOPED_TRACE(d.name);
        const lxtest::BoundedChildResult read =
            lxtest::runInBoundedChild([&] { return parseError(d.text); }, 200u << 20, 120);
        // The child's own failure is compared before the text, so a child that ran out of memory
        // or time is reported as that and not just as a wrong message.
        EXPECT_EQ(read.failure, "");
        EXPECT_EQ(read.text, "Error parsing XML: Document type declarations (DOCTYPE) are not accepted");
    }
}

TEST(XmlHeader, PixelSizeFromItsElementAndTheUnit)
{
    struct Case {
        const char* xml;
        float x;
        float y;
    };
    // Sizes are stored in millimetres. 0.5 becomes 5 when read as centimetres, stays 0.5 for "mm"
    // and becomes 500 for "m". The unit entry is found in any case, and a width that cannot be
    // used gives 0 without touching the height.
    const Case cases[] = {
        {"<h><pixelsize width='0.5' height='0.25'/></h>", 5.0f, 2.5f},   // centimetres by default
        {"<h><meta><entry name='3DUnit' value='mm'/></meta><pixelsize width='0.5' height='0.25'/></h>", 0.5f, 0.25f},
        {"<h><meta><entry name='3dunit' value='m'/></meta><pixelsize width='0.5' height='0.25'/></h>", 500.0f,
         250.0f},
        // Element names in any case; attribute names exactly ("Width" is not "width").
        {"<h><PixelSize Width='0.5' height='0.25'/></h>", 0.0f, 2.5f},
        // Nothing that gives a scale: the caller's default.
        {"<h/>", 0.05615234375f, 0.05615234375f},
        // Numbers are the whole text or 0.
        {"<h><pixelsize width='0.5mm' height='+0.25'/></h>", 0.0f, 2.5f},
        {"<h><pixelsize width='' height='2.5e-1'/></h>", 0.0f, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const XmlHeader header = parsed(c.xml);
        EXPECT_FLOAT_EQ(header.pixelSize[0], c.x);
        EXPECT_FLOAT_EQ(header.pixelSize[1], c.y);
    }
}

TEST(XmlHeader, PixelSizeFromTheTargetCorners)
{
    // The points are written in both accepted forms, as text and as x, y, z attributes. The edge
    // from the first to the second corner is 20 long, the next one 10.
    const std::string target = "<target3dpos><point>0 0 0</point><point x='20' y='0' z='0'/>"
                               "<point>20 10 0</point><point>0 10 0</point></target3dpos>";
    // No rect: the target spans 2048 texels each way (file units: cm).
    {
        const XmlHeader header = parsed("<h>" + target + "</h>");
        EXPECT_TRUE(header.hasTarget3dPos);
        // 20 cm are 200 mm, and over 2048 texels that is about 0.098 mm per pixel.
        EXPECT_FLOAT_EQ(header.pixelSize[0], 200.0f / 2048.0f);
        EXPECT_FLOAT_EQ(header.pixelSize[1], 100.0f / 2048.0f);
        // The corners keep the file's units; only the pixel size is converted to millimetres.
        EXPECT_EQ(header.targetCorners[1], (Vec3{20, 0, 0}));
    }
    // A rect's totals divide instead.
    {
        const XmlHeader header =
            parsed("<h><rect left='10' top='20' right='110' bottom='70' totalhor='1000' totalver='500' blendarea='3' "
                   "down='0.5'/>" + target + "</h>");
        EXPECT_TRUE(header.hasRect);
        EXPECT_EQ(header.rect.left, 10);
        EXPECT_EQ(header.rect.top, 20);
        // Width and height are differences of the edges: 110 - 10 = 100 and 70 - 20 = 50.
        EXPECT_EQ(header.rect.width, 100);
        EXPECT_EQ(header.rect.height, 50);
        EXPECT_EQ(header.blendArea, 3);
        EXPECT_FLOAT_EQ(header.down, 0.5f);
        // The divisors are the totals of the whole image, not the size of the rect: 200 / 1000 =
        // 0.2 and 100 / 500 = 0.2.
        EXPECT_FLOAT_EQ(header.pixelSize[0], 200.0f / 1000.0f);
        EXPECT_FLOAT_EQ(header.pixelSize[1], 100.0f / 500.0f);
    }
    // Without a rect, the white-balance corners of the first key tell the span
    // in pixels (3-4-5 triangles: 500 and 250 pixels).
    {
        const XmlHeader header =
            parsed("<h>" + target + "<wbcorners><camera camera='2' rotation='0'><corner>0,0</corner>"
                   "<corner>300,400</corner><corner>300,400</corner><corner>150,200</corner></camera>"
                   "<camera camera='5' rotation='0'><corner>0,0</corner><corner>1,0</corner><corner>1,1</corner>"
                   "<corner>0,1</corner></camera></wbcorners></h>");
        // From corner 0 to corner 1 of camera 2 is sqrt(300^2 + 400^2) = 500, and corner 3 is 250
        // from its neighbours, so both sizes are 0.4. The unit square of camera 5 would have given
        // 200 and 100.
        EXPECT_FLOAT_EQ(header.pixelSize[0], 200.0f / 500.0f);
        EXPECT_FLOAT_EQ(header.pixelSize[1], 100.0f / 250.0f);
        EXPECT_EQ(header.whiteBalanceCorners.size(), 2u);
        // Without the attribute the corners count as undistorted.
        EXPECT_TRUE(header.undistorted);
    }
    // An explicit pixel size wins over both.
    {
        const XmlHeader header = parsed("<h><pixelsize width='0.01' height='0.01'/>" + target + "</h>");
        // 0.01 cm is 0.1 mm; the target without a rect would have given 200 / 2048.
        EXPECT_FLOAT_EQ(header.pixelSize[0], 0.1f);
    }
}

TEST(XmlHeader, MetaEntriesAndTheirMeaning)
{
    const XmlHeader header = parsed(
        "<h><meta><entry name='colorspace' value='AdobeRGB'/><entry name='Name' value='Walnut'/>"
        "<entry name='OWNER' value='Lab A'/><entry name='handedness' value='Right'/>"
        "<entry name='ColorSpace' value='sRGB,E'/></meta></h>");
    // Five entries are written, but "colorspace" and "ColorSpace" are one key, which leaves four.
    EXPECT_EQ(header.meta.size(), 4u);
    // Keys compare without regard to case; the later entry replaced the earlier.
    EXPECT_EQ(header.value(L"COLORSPACE"), "sRGB,E");
    // A missing key gives an empty string, so a caller cannot tell it from an entry with an empty
    // value.
    EXPECT_EQ(header.value(L"missing"), "");
    EXPECT_EQ(header.name, "Walnut");
    EXPECT_EQ(header.owner, "Lab A");
    // The first flag keeps what the meta entry said, the second is the one in force. They agree
    // here because no target element overrides the entry.
    EXPECT_TRUE(header.metaHandednessRight);
    EXPECT_TRUE(header.handednessRight);
}

// Legacy keys and colour-matrix names share the SDK's one case-insensitive
// order with image attribute names: the characters [ \ ] ^ _ after every letter.
TEST(XmlHeader, KeysAndMatrixNamesOrderAsImageAttributeNames)
{
    LUMERIX::legacy::common::MetaMap meta;
    LUMERIX::legacy::common::ColorMatrixMap matrices;
    LUMERIX::utils::ImageHeaderInfo info;
    for (const char* name : {"_x", "[y", "^", "Zed", "\\", "abc", "]", "ABD", "abd"}) {
        // Each character is widened by itself, which is right for the plain ASCII names used here.
        meta[std::wstring(name, name + std::char_traits<char>::length(name))] = L"";
        matrices[name] = {};
        info.attributes[name] = {};
    }
    // Nine names give eight keys: "abd" finds the existing "ABD", whose spelling stays because the
    // map keeps the key it was created with. The character "[" lies after "Z" but before "a" in
    // ASCII, so comparing in upper case gives this order while comparing in lower case would put
    // "[y" before "abc".
    const std::vector<std::string> expected = {"abc", "ABD", "Zed", "[y", "\\", "]", "^", "_x"};
    std::vector<std::string> fromMeta, fromMatrices, fromAttributes;
    for (const auto& [key, value] : meta)
        fromMeta.emplace_back(key.begin(), key.end());
    for (const auto& [key, value] : matrices)
        fromMatrices.push_back(key);
    for (const auto& [key, value] : info.attributes)
        fromAttributes.push_back(key);
    EXPECT_EQ(fromMeta, expected);
    EXPECT_EQ(fromMatrices, expected);
    EXPECT_EQ(fromAttributes, expected);
}

TEST(XmlHeader, TargetHandednessOverridesTheMetaEntry)
{
    const XmlHeader header = parsed(
        "<h><meta><entry name='Handedness' value='right'/></meta><target3dpos><point>0 0 0</point>"
        "<point>1 0 0</point><point>1 1 0</point><point>0 1 0</point><param name='HANDEDNESS' value='left'/>"
        "</target3dpos></h>");
    EXPECT_TRUE(header.metaHandednessRight);
    // The parameter inside target3dpos wins and its name is matched in any case, while the flag of
    // the meta entry still shows "right".
    EXPECT_FALSE(header.handednessRight);
}

TEST(XmlHeader, CamerasFromElementsAndFromCalibrationText)
{
    // The order in the text is twelve leading numbers, a word, nine intrinsics, four distortion
    // coefficients, three of position and three of rotation.
    const std::string calibrationText = "1 2 3 4 5 6 7 8 9 10 11 12 cam 100 0 50 0 100 60 0 0 1 0.1 0.2 0.3 0.4 "
                                        "1 2 3 0 0 0";
    // The root's zoom 4 picks the matching zoom element, so the text "bad" under zoom 9 is never
    // read as a calibration. The elements camconfig and camera are both accepted, as are the
    // attributes id and camera for the number.
    const XmlHeader header = parsed(
        "<h zoom='4'><cameras>"
        "<camconfig id='3' theta='10' phi='20'><calib3d><zoom zoom='9'>bad</zoom><zoom zoom='4'>"
        "<intrinsic>2 0 0 0 2 0 0 0 1</intrinsic><translation x='1' y='2' z='3'/><rotation>0 0 1.5707963</rotation>"
        "<distortion>0.5 0.25 0 0</distortion></zoom></calib3d>"
        "<physical><setting name='sensorwidth' value='4000'/><setting name='THETA' value='30'/>"
        "<setting name='phi' value='40'/></physical><roi left='5'/>"
        "<colormatrices><colormatrix space='XYZ'>1 0 0 0 1 0 0 0 1</colormatrix></colormatrices></camconfig>"
        "<camera camera='7'><calib3d><zoom zoom='4'>" + calibrationText + "</zoom></calib3d>"
        "<physical sensorwidth='1024'/></camera>"
        "<camera id='3'><calib3d/></camera>"   // same id again: the first one stays, this is not read
        "</cameras></h>");
    // Three camera elements but two numbers. The repeated id 3 has an empty calib3d that would
    // raise an error if it were read.
    ASSERT_EQ(header.cameras.size(), 2u);

    const XmlHeader::Camera& first = header.cameras.at(3);
    EXPECT_EQ(first.calibration.intrinsics, (std::array<float, 9>{2, 0, 0, 0, 2, 0, 0, 0, 1}));
    EXPECT_EQ(first.calibration.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(first.calibration.coefficients, (std::array<float, 4>{0.5f, 0.25f, 0, 0}));
    // A rotation by 90 degrees about z has -1 in the second place of its first row, which shows
    // that the matrix is stored row by row.
    EXPECT_NEAR(first.calibration.rotation[1], -1.0f, 1e-6f);
    // translation = -R^T position with R the quarter turn about z.
    EXPECT_NEAR(first.calibration.translation[0], -2.0f, 1e-5f);
    EXPECT_NEAR(first.calibration.translation[1], 1.0f, 1e-5f);
    EXPECT_NEAR(first.calibration.translation[2], -3.0f, 1e-5f);
    // The physical settings' angles replace the element's attributes.
    EXPECT_EQ(first.calibration.viewAngles, (std::array<float, 2>{30, 40}));
    EXPECT_TRUE(first.hasPhysical);
    EXPECT_EQ(first.sensorWidth, 4000);
    // Only the width was given; the height falls back to 2048.
    EXPECT_EQ(first.sensorHeight, 2048);
    EXPECT_TRUE(first.hasRoi);
    // A roi with only "left" keeps 0 for the top and 100 by 100 for its size.
    EXPECT_EQ(first.roi.left, 5);
    EXPECT_EQ(first.roi.top, 0);
    EXPECT_EQ(first.roi.width, 100);
    EXPECT_EQ(first.roi.height, 100);
    EXPECT_EQ(first.colorMatrices.count("xyz"), 1u);

    const XmlHeader::Camera& second = header.cameras.at(7);
    EXPECT_EQ(second.calibration.intrinsics, (std::array<float, 9>{100, 0, 50, 0, 100, 60, 0, 0, 1}));
    // With a zero rotation the translation is just the negated position.
    EXPECT_EQ(second.calibration.translation, (Vec3{-1, -2, -3}));
    EXPECT_EQ(second.sensorWidth, 1024);
    EXPECT_EQ(second.sensorHeight, 2048);
    EXPECT_FALSE(second.hasRoi);

    // No lights element: each camera gets the light fixed in its frame.
    ASSERT_EQ(header.lights.size(), 2u);
    EXPECT_EQ(header.lights.at(7).position, LUMERIX::utils::cameraLightPosition(second.calibration));
    EXPECT_EQ(header.lights.at(3).position, LUMERIX::utils::cameraLightPosition(first.calibration));
    EXPECT_TRUE(header.lights.at(3).spectrum.empty());
}

TEST(XmlHeader, CameraErrors)
{
    struct Case {
        std::string xml;
        std::string message;
    };
    // The cases are: no calibration at all, no entry for the default zoom 9, no entry for a zoom
    // named by the root, a calibration text that stops after three intrinsics, and a rotation with
    // two numbers instead of three.
    const Case cases[] = {
        {"<h><cameras><camera id='4'/></cameras></h>", "Camera 4: no 'calib3d' part"},
        {"<h><cameras>" + cameraXml(5, "", "3") + "</cameras></h>",
         "Camera 5: 'calib3d' does not contain information for zoom 9"},
        {"<h zoom='3'><cameras>" + cameraXml(6) + "</cameras></h>",
         "Camera 6: 'calib3d' does not contain information for zoom 3"},
        // A calibration text that ends early.
        {"<h><cameras><camera id='2'><calib3d><zoom zoom='9'>1 2 3 4 5 6 7 8 9 10 11 12 cam 1 0 0</zoom>"
         "</calib3d></camera></cameras></h>",
         "camera file invalid"},
        {"<h><cameras>" + cameraXml(1, "", "9", "0 0") + "</cameras></h>", "Broken Vec3 in XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::string error = parseError(c.xml);
        EXPECT_TRUE(endsWith(error, c.message)) << error;
        // The camera errors carry a prefix in front of the message, so only the start and the end
        // of the text are compared. The vector error comes without it.
        if (c.message != "Broken Vec3 in XML") {
            EXPECT_EQ(error.rfind("EXCEPTION(", 0), 0u) << error;
        }
    }
}

TEST(XmlHeader, LightsAndLinearLights)
{
    const XmlHeader header = parsed(
        "<h><cameras>" + cameraXml(1) + "</cameras><lights>"
        "<light id='1'><position>1 2 3</position></light>"
        "<light light='1'><position x='4' y='5' z='6'/><spectrum><wavelengths>400 500</wavelengths>"
        "<spectrum>0.5 1</spectrum></spectrum></light>"
        "<light id='2'><position>0 0 1</position></light>"
        "<linearlight id='9'><calib3d angleoffset='0.25'><slitlefttop>0 0 0</slitlefttop><slitx>1 0 0</slitx>"
        "<slity>0 1 0</slity><rotaxis>0 0 1</rotaxis><rotcenter>5 5 5</rotcenter></calib3d></linearlight>"
        "</lights></h>");
    // A lights element replaces the cameras' own lights; a repeated id replaces.
    ASSERT_EQ(header.lights.size(), 2u);
    EXPECT_EQ(header.lights.at(1).position, (Vec3{4, 5, 6}));
    EXPECT_EQ(header.lights.at(1).spectrum.wavelengths, (std::vector<float>{400, 500}));
    EXPECT_EQ(header.lights.at(1).spectrum.values, (std::vector<float>{0.5f, 1.0f}));
    ASSERT_EQ(header.linearLights.count(9), 1u);
    EXPECT_FLOAT_EQ(header.linearLights.at(9).angleOffset, 0.25f);
    EXPECT_EQ(header.linearLights.at(9).rotCenter, (Vec3{5, 5, 5}));
    // Parsing fills the geometry only; the texture exists but is empty until someone sizes it.
    EXPECT_EQ(header.linearLights.at(9).texture().elementCount(), 0u);

    // A light without a position and a linear light without its full geometry are both refused,
    // since neither has a usable default.
    EXPECT_TRUE(endsWith(parseError("<h><lights><light id='1'/></lights></h>"),
                         "Could not find <position> element in <light> element"));
    EXPECT_TRUE(endsWith(parseError("<h><lights><linearlight id='1'><slitx>1 0 0</slitx></linearlight></lights></h>"),
                         "in <linearlight> element"));
    EXPECT_EQ(parseError("<h><lights><light id='1'><position>0 0 0</position><spectrum><wavelengths>400 500"
                         "</wavelengths><spectrum>1</spectrum></spectrum></light></lights></h>"),
              "Inconsistency between wavelengths and spectrum in light part of XML");
}

TEST(XmlHeader, SpectralTablesAndColourMatrices)
{
    const XmlHeader header = parsed(
        "<h><spectralresp><wavelengths>400 500 600</wavelengths><response channel='2'>7 8 9</response>"
        "<response>1 2 3</response><response channel='1'>4 5 6</response></spectralresp>"
        "<lightspectrum><wavelengths>400 700</wavelengths><spectrum>1 2</spectrum></lightspectrum>"
        "<colormatrices><colormatrix space='XYZ'>1 2 3 4 5 6 7 8 9</colormatrix>"
        "<colormatrix space='xyz'>9 8 7 6 5 4 3 2 1</colormatrix></colormatrices>"
        "<spectra><wavelengths>500 600</wavelengths><spectrum>0.1 0.2</spectrum><spectrum>0.3 0.4</spectrum>"
        "</spectra></h>");
    // The channel number picks the row, not the order in the file: "2" is written first and lands
    // in row 2, and the response without a number lands in row 0.
    ASSERT_EQ(header.spectralResponse.rows(), 3u);
    EXPECT_EQ(header.spectralResponse.wavelengths, (std::vector<float>{400, 500, 600}));
    EXPECT_EQ(header.spectralResponse.values(0, 0), 1.0f);
    EXPECT_EQ(header.spectralResponse.values(1, 1), 5.0f);
    EXPECT_EQ(header.spectralResponse.values(2, 2), 9.0f);
    ASSERT_TRUE(header.lightSpectrum.has_value());
    EXPECT_EQ(header.lightSpectrum->values, (std::vector<float>{1, 2}));
    // "XYZ" and "xyz" are one key and the later matrix replaces the earlier, so the first element
    // is 9 and not 1.
    ASSERT_EQ(header.colorMatrices.size(), 1u);
    EXPECT_EQ(header.colorMatrices.at("Xyz")[0], 9.0f);
    ASSERT_EQ(header.spectra.rows(), 2u);
    // Rows follow the order of the spectrum elements and columns the wavelengths, so this is the
    // second spectrum at 500.
    EXPECT_EQ(header.spectra.values(1, 0), 0.3f);

    struct Case {
        const char* xml;
        const char* message;
    };
    // The count of values must match the wavelengths, and a channel must lie between 0 and the
    // number of responses less one. With a single response, channel 1 is therefore already out of
    // range, as is -1.
    const Case errors[] = {
        {"<h><spectralresp><wavelengths>400 500</wavelengths><response>1 2 3</response></spectralresp></h>",
         "Meta data interpretation error: wavelengths and spectral entries do not match in size"},
        {"<h><spectralresp><wavelengths>400 500</wavelengths><response channel='1'>1 2</response></spectralresp></h>",
         "Meta data interpretation error: spectral channel out of range"},
        {"<h><spectralresp><wavelengths>400 500</wavelengths><response channel='-1'>1 2</response></spectralresp>"
         "</h>",
         "Meta data interpretation error: spectral channel out of range"},
        {"<h><spectra><wavelengths>400 x</wavelengths><spectrum>1 2</spectrum></spectra></h>",
         "Meta data interpretation error: can't read floats"},
        {"<h><lightspectrum><wavelengths>400</wavelengths><spectrum>1 2</spectrum></lightspectrum></h>",
         "Inconsistency between wavelengths and values in common light spectrum of XML"},
        {"<h><colormatrices><colormatrix space='a'>1 2 3</colormatrix></colormatrices></h>",
         "Broken 3x3 matrix in XML"},
    };
    for (const Case& c : errors) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(parseError(c.xml), c.message);
    }
}

TEST(XmlHeader, WhiteBalanceCornersAndTurntable)
{
    const XmlHeader header = parsed(
        "<h><turntable><rotaxis>0 1 0</rotaxis><rotcenter x='1' y='2' z='3'/></turntable>"
        "<wbcorners undistorted='0'><camera camera='1' rotation='22.5'><corner>1.5,2</corner><corner>3,4</corner>"
        "<corner>5,6</corner><corner>7,8</corner></camera></wbcorners></h>");
    EXPECT_EQ(header.turntableAxis, (Vec3{0, 1, 0}));
    EXPECT_EQ(header.turntableCenter, (Vec3{1, 2, 3}));
    EXPECT_FALSE(header.undistorted);
    // The key is the pair of camera number and rotation. 22.5 is exact in a float, so searching
    // for the same value finds the entry.
    const auto found = header.whiteBalanceCorners.find({1, 22.5f});
    ASSERT_NE(found, header.whiteBalanceCorners.end());
    // A corner is two numbers separated by a comma. The text "1 2" with a blank is refused below
    // and quoted in the error.
    EXPECT_EQ(found->second[0], (std::array<float, 2>{1.5f, 2.0f}));
    EXPECT_EQ(found->second[3], (std::array<float, 2>{7.0f, 8.0f}));

    // The target and the corner lists both need exactly four points, because the pixel size is
    // worked out from their edges.
    EXPECT_TRUE(endsWith(parseError("<h><wbcorners><camera camera='1'><corner>1,2</corner></camera></wbcorners></h>"),
                         "Number of corner elements in 'corners/camera' not FOUR (4) in Xml-Header!"));
    EXPECT_TRUE(endsWith(parseError("<h><wbcorners><camera camera='1'><corner>1,2</corner><corner>1 2</corner>"
                                    "<corner>1,2</corner><corner>1,2</corner></camera></wbcorners></h>"),
                         "Format of corner not understood: 1 2"));
    EXPECT_TRUE(endsWith(parseError("<h><target3dpos><point>0 0 0</point></target3dpos></h>"),
                         "Number of point elements in 'target3dpos' not FOUR (4) in Xml-Header!"));
}

TEST(XmlHeader, SynthesisMapAndRenderSettings)
{
    const XmlHeader header = parsed(
        "<h><SynthMap width='3' height='2' tilewidth='64' tileheight='32' numtilesX='4' numtilesY='2'>"
        "0 1 2\n 3 4 261</SynthMap><avgbrdf phongE='12.5'/><renderquality default='2'/>"
        "<pertubation size='8' persistence='0.25' octaves='3' weight='0.5' scale='2'/></h>");
    ASSERT_EQ(header.synthMap().width(), 3u);
    ASSERT_EQ(header.synthMap().height(), 2u);
    EXPECT_EQ(header.synthMap().channels(), 1u);
    const unsigned char* map = header.synthMap().data();
    // Line breaks and blanks both separate the numbers. Texels are single bytes, so 261 keeps its
    // low eight bits and becomes 261 - 256 = 5.
    EXPECT_EQ(std::vector<unsigned char>(map, map + 6), (std::vector<unsigned char>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(header.tileWidth, 64);
    EXPECT_EQ(header.tileHeight, 32);
    EXPECT_EQ(header.numTilesX, 4);
    EXPECT_EQ(header.numTilesY, 2);
    EXPECT_FLOAT_EQ(header.phongExponent, 12.5f);
    EXPECT_EQ(header.renderQuality, 2);
    EXPECT_EQ(header.perturbation.size, 8);
    EXPECT_FLOAT_EQ(header.perturbation.persistence, 0.25f);
    EXPECT_EQ(header.perturbation.octaves, 3);

    // The map's size is checked against its data before anything is allocated.
    EXPECT_EQ(parseError("<h><SynthMap width='65536' height='65536'>1 2 3</SynthMap></h>"),
              "Broken SynthMap in XML");
    // A negative width is refused as well, although four numbers are present, before it could turn
    // into a huge unsigned size.
    EXPECT_EQ(parseError("<h><SynthMap width='-2' height='2'>1 2 3 4</SynthMap></h>"), "Broken SynthMap in XML");
}

// The synthesis map and the linear lights' textures are held apart from the
// header; copies still own their own texels and moves carry them over.
TEST(XmlHeader, CopiesAndMovesCarryTheTextures)
{
    XmlHeader header = parsed(
        "<h><SynthMap width='2' height='1' tilewidth='8'>3 4</SynthMap><lights>"
        "<linearlight id='1'><slitlefttop>0 0 0</slitlefttop><slitx>1 0 0</slitx><slity>0 1 0</slity>"
        "<rotaxis>0 0 1</rotaxis><rotcenter>0 0 0</rotcenter></linearlight></lights></h>");
    // The texture is empty after parsing, so it gets one texel here to have contents that a copy
    // can lose or share.
    header.linearLights.at(1).texture().resize(1, 1, 1, 1);
    header.linearLights.at(1).texture().data()[0] = 0.5f;

    // Takes the texels out by value, so the result stays valid for comparison when the header is
    // changed or moved from.
    const auto mapOf = [](const XmlHeader& h) {
        return std::vector<unsigned char>(h.synthMap().data(), h.synthMap().data() + h.synthMap().elementCount());
    };
    XmlHeader copy(header);
    // Starts as an empty header, so copy assignment is tested apart from copy construction.
    XmlHeader assigned;
    assigned = header;
    for (XmlHeader* h : {&copy, &assigned}) {
        EXPECT_EQ(mapOf(*h), (std::vector<unsigned char>{3, 4}));
        // Equal contents at a different address show a deep copy; a shared map would let the
        // writes below reach the original.
        EXPECT_NE(h->synthMap().data(), header.synthMap().data());
        EXPECT_EQ(h->tileWidth, 8);
        ASSERT_EQ(h->linearLights.at(1).texture().elementCount(), 1u);
        EXPECT_NE(h->linearLights.at(1).texture().data(), header.linearLights.at(1).texture().data());
        h->synthMap().data()[0] = 9;
        h->linearLights.at(1).texture().data()[0] = 2.0f;
    }
    // The copies were overwritten with 9 and 2, so the old values here show that the original owns
    // its own texels.
    EXPECT_EQ(mapOf(header), (std::vector<unsigned char>{3, 4}));
    EXPECT_EQ(header.linearLights.at(1).texture().data()[0], 0.5f);

    // The address is remembered so that a move can be told from a copy: it must hand over the same
    // buffer through construction and assignment.
    const unsigned char* texels = header.synthMap().data();
    XmlHeader moved(std::move(header));
    EXPECT_EQ(moved.synthMap().data(), texels);
    XmlHeader movedAgain;
    movedAgain = std::move(moved);
    EXPECT_EQ(movedAgain.synthMap().data(), texels);
    EXPECT_EQ(movedAgain.linearLights.at(1).texture().data()[0], 0.5f);
    // What was moved from still has a map to parse into.
    moved.parse("<h><SynthMap width='1' height='1'>6</SynthMap></h>", kDecoderDefaults);
    // The map is held behind the header, so a moved-from header must have or create a new one
    // before a parse can write to it.
    EXPECT_EQ(mapOf(moved), (std::vector<unsigned char>{6}));

    XmlHeader::LinearLight light;
    light.texture().resize(2, 1, 1, 1);
    // A linear light copied on its own follows the same rule as one copied within a header.
    const XmlHeader::LinearLight lightCopy = light;
    EXPECT_EQ(lightCopy.texture().width(), 2u);
    EXPECT_NE(lightCopy.texture().data(), light.texture().data());
}

// What the engine does with a legacy material's header: its colour meta data.
TEST(XmlHeader, FeedsTheColourMetaData)
{
    const XmlHeader header = parsed(
        "<h><meta><entry name='colorspace' value='system'/></meta>"
        "<cameras>" + cameraXml(2) + "</cameras>"
        "<colormatrices><colormatrix space='XYZ'>0.4 0.2 0 0.3 0.7 0.1 0.2 0.1 0.9</colormatrix></colormatrices>"
        "<lights><light id='1'><position>0 0 1</position><spectrum><wavelengths>400 550 700</wavelengths>"
        "<spectrum>1 2 3</spectrum></spectrum></light></lights>"
        "<spectra><wavelengths>400 700</wavelengths><spectrum>0.2 0.8</spectrum></spectra></h>");
    LUMERIX::utils::ColorMetaData data;
    data.parse(header, LUMERIX::utils::ColorMetaData::Reflectance);
    EXPECT_EQ(data.description, "system");
    // "system" names no fixed colour space, so the header's XYZ matrix has to describe the camera.
    EXPECT_FALSE(data.hasColorSpace);
    ASSERT_TRUE(data.hasXyzMatrix);
    EXPECT_FLOAT_EQ(data.xyzMatrix(1, 1), 0.7f);
    ASSERT_EQ(data.spectra.rows(), 1u);
    // Light 1's spectrum ends up in spectra, its third value being the one at 700, while the
    // header's own spectra element fills materialSpectra.
    EXPECT_EQ(data.spectra.values(0, 2), 3.0f);
    ASSERT_EQ(data.materialSpectra.rows(), 1u);
    EXPECT_EQ(data.materialSpectra.values(0, 1), 0.8f);
}

TEST(XmlHeader, BrdfSamplerFromBothFactors)
{
    // Two outgoing bins each way, 2 x 2 half-vector bins, one component.
    const std::string g = "<matrix name='G' M='4' N='1'>1 2 3 4</matrix>";
    const std::string f = "<matrix name='f' M='1' N='4'>1 1 1 1</matrix>";
    // The element is left open here and closed in each document below, so that the tests can
    // choose which matrices go inside. G and f hold 2 x 2 = 4 numbers each for one component.
    const std::string sampler = "<brdfsampler thetao='2' phio='2' thetah='2' phih='2' K='1'>";
    EXPECT_NE(parsed("<h>" + sampler + g + f + "</brdfsampler></h>").brdfSampler, nullptr);
    // Only one factor: no sampler, the decoder computes its own.
    EXPECT_EQ(parsed("<h>" + sampler + g + "</brdfsampler></h>").brdfSampler, nullptr);
    // Sizes are checked against the numbers given.
    EXPECT_EQ(parseError("<h>" + sampler + "<matrix name='G' M='4' N='2'>1 2 3 4</matrix>" + f + "</brdfsampler></h>"),
              "Broken matrix in XML");
    // Zero by zero would agree with an empty list of numbers, but it is refused too. In the case
    // before, 4 x 2 asks for eight numbers and four are given.
    EXPECT_EQ(parseError("<h>" + sampler + "<matrix name='G' M='0' N='0'></matrix>" + f + "</brdfsampler></h>"),
              "Broken matrix in XML");
}

TEST(XmlHeader, ParsingAgainResetsMostButKeepsCopyrightAndTiles)
{
    XmlHeader header;
    header.parse("<h><copyright message='(c) Lab'/><meta><entry name='a' value='1'/></meta>"
                 "<SynthMap width='1' height='1' tilewidth='16'>7</SynthMap><cameras>" + cameraXml(1) +
                     "</cameras><colormatrices><colormatrix space='XYZ'>1 0 0 0 1 0 0 0 1</colormatrix>"
                     "</colormatrices></h>",
                 kDecoderDefaults);
    // Set by the caller and not by the XML, so a second parse must leave it alone.
    header.sourceFolder = "/data";
    header.parse("<h/>", XmlHeaderDefaults{1.0f, 2.0f, 3.0f, 4});
    EXPECT_EQ(header.copyright, "(c) Lab");
    EXPECT_EQ(header.tileWidth, 16);
    EXPECT_EQ(header.sourceFolder, "/data");
    EXPECT_TRUE(header.meta.empty());
    EXPECT_TRUE(header.cameras.empty());
    // The light that camera 1 brought with it has to go together with the camera.
    EXPECT_TRUE(header.lights.empty());
    EXPECT_TRUE(header.colorMatrices.empty());
    EXPECT_EQ(header.synthMap().elementCount(), 0u);
    // Pixel size, exponent and render quality come from the defaults of the second call, not from
    // those of the first.
    EXPECT_EQ(header.pixelSize, (std::array<float, 2>{1.0f, 2.0f}));
    EXPECT_FLOAT_EQ(header.phongExponent, 3.0f);
    EXPECT_EQ(header.renderQuality, 4);
    EXPECT_EQ(header.text, "<h/>");
}

TEST(XmlHeader, EmptyTextOnlyResets)
{
    XmlHeader header;
    header.parse("<h><meta><entry name='a' value='1'/></meta></h>", kDecoderDefaults);
    // The notice about missing XML goes to standard output, so it is captured around this call.
    // Empty text raises no error, unlike malformed XML.
    testing::internal::CaptureStdout();
    header.parse("", kDecoderDefaults);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Xml not found!\n");
    EXPECT_TRUE(header.meta.empty());
    // The defaults are applied even when there is nothing to parse.
    EXPECT_EQ(header.pixelSize[0], kDecoderDefaults.pixelSizeX);
}

TEST(XmlHeader, MalformedXmlIsAnError)
{
    const std::string error = parseError("<h><meta></h>");
    // Only the prefix is compared, since the rest is the XML parser's own wording.
    EXPECT_EQ(error.rfind("Error parsing XML: ", 0), 0u) << error;
}

// A header is outside input: an entity that names a local file is not loaded.
TEST(XmlHeader, ExternalEntitiesAreNeverLoaded)
{
    lxtest::TempDir dir;
    const std::string secret = dir.file("position.txt");
    // The file holds a valid position, so loading it would yield (1, 2, 3) without any error and
    // be noticed below.
    ASSERT_TRUE(lxtest::writeFileBytes(secret, "1 2 3"));
    const std::string xml = "<?xml version='1.0'?><!DOCTYPE h [<!ENTITY leak SYSTEM 'file://" + secret +
                            "'>]><h><lights><light id='1'><position>&leak;</position></light></lights></h>";
    XmlHeader header;
    try {
        // Any document type is refused with a runtime_error, as the tests above show, so the parse
        // is expected to end in the handler. The checks after it cover a parser that accepts the
        // document but leaves the entity out.
        header.parse(xml, kDecoderDefaults);
    } catch (const std::runtime_error&) {
        // Without the file's text the position is broken: refusing it is fine.
        return;
    }
    ASSERT_EQ(header.lights.count(1), 1u);
    EXPECT_NE(header.lights.at(1).position, (Vec3{1, 2, 3}));
}

// Numbers never depend on the process locale: a global locale whose decimal
// separator is a comma changes nothing, and parsing leaves it in place.
TEST(XmlHeader, NumbersIgnoreTheGlobalLocale)
{
    // The point becomes the thousands separator as well, so a number such as "1.25" read through
    // this locale would go wrong.
    struct CommaDecimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale owns the facet and deletes it with its last copy, so there is no delete here.
    const std::locale comma(std::locale::classic(), new CommaDecimal);
    const std::locale previous = std::locale::global(comma);
    XmlHeader header;
    std::string error;
    // Errors are kept as text instead of leaving the test, because the previous global locale has
    // to be restored before any check can end it early.
    try {
        header.parse("<h><pixelsize width='0.5' height='1.25'/><cameras><camera id='1'><calib3d><zoom zoom='9'>"
                     "1 2 3 4 5 6 7 8 9 10 11 12 cam 1.5 0 0 0 1.5 0 0 0 1 0.5 0 0 0 1.25 0 0 0 0 0</zoom>"
                     "</calib3d></camera></cameras><SynthMap width='2' height='1'>1 2</SynthMap></h>",
                     kDecoderDefaults);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // A default-constructed locale is a copy of the global one, taken here to see whether parsing
    // has replaced it.
    const std::locale after = std::locale();
    std::locale::global(previous);
    ASSERT_EQ(error, "");
    EXPECT_TRUE(after == comma);
    // 0.5 cm as 5 mm: a reader that stopped at the point would have given 0.
    EXPECT_FLOAT_EQ(header.pixelSize[0], 5.0f);
    EXPECT_FLOAT_EQ(header.pixelSize[1], 12.5f);
    EXPECT_FLOAT_EQ(header.cameras.at(1).calibration.intrinsics[0], 1.5f);
    EXPECT_FLOAT_EQ(header.cameras.at(1).calibration.position[0], 1.25f);
}

} // namespace
