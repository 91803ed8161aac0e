/*
 * Turns the XML header of a legacy file into the fields of XmlHeader. Small helpers at the bottom
 * convert element text and attributes to numbers, vectors, matrices and spectra; section readers
 * build on them, and parse() walks the document root and calls both. parse() starts with reset(),
 * so a section the header omits falls back to the values set there. Malformed scalar numbers
 * quietly become 0, whereas lists, vectors and matrices of the wrong size throw. Several sections
 * use results of earlier ones, so the order inside parse() matters.
 */
#include <LUMERIX/legacy/XmlHeader.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>
#include <LUMERIX/utils/FactorizedBRDFSampler.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/XmlDocWrapperClass.h>
#include <base/NumberText.h>

#include <xercesc/dom/DOMElement.hpp>

#include <boost/format.hpp>
#include <boost/numeric/ublas/matrix.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <locale>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace LUMERIX::legacy::common {

namespace {

using Element = XERCES_CPP_NAMESPACE::DOMElement;
using Xml = LUMERIX::XmlDocWrapperClass;

// ---------------------------------------------------------------------------
// Numbers. Header values are read with base::parseFloat and parseInt, which
// never consult a locale: "0.5" is one half whatever the process locale says.

// The text as ASCII, or empty when it holds other characters (which cannot be
// part of a number anyway).
std::string asciiOf(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        // Both ends are tested because wchar_t is signed on some platforms and unsigned on others.
        // What passes is 1 to 127, so the cast to char below loses nothing. One bad character
        // discards the whole text, not just itself.
        if (c <= 0 || c > 0x7f) {
            return std::string();
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// A signed 32-bit decimal integer, or 0 for any other text.
int toInt(const std::wstring& text)
{
    int value = 0;
    // The result of the parse decides, not the content of value, so a failed parse gives 0
    // whatever it left there. Callers cannot tell a written 0 from unreadable text.
    return base::parseInt(asciiOf(text), value) ? value : 0;
}

// A decimal floating-point number (read as double, then narrowed), or 0 for
// any other text.
float toFloat(const std::wstring& text)
{
    double value = 0.0;
    return base::parseFloat(asciiOf(text), value) ? static_cast<float>(value) : 0.0f;
}

// A fixed list instead of std::isspace, which depends on the locale and is undefined for negative
// char values.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// White-space separated floats up to the end of the text.
bool parseFloatList(const std::wstring& wide, std::vector<float>& out)
{
    // Blank text succeeds with an empty list, so callers that need a certain count must check it
    // themselves. On failure the values before the bad token stay in out: "1 2 x" returns false
    // with 1 and 2 stored.
    out.clear();
    const std::string text = asciiOf(wide);
    // asciiOf returns an empty string both for empty input and for rejected input; comparing with
    // the wide text tells the two apart.
    if (text.empty() && !wide.empty()) {
        return false;   // characters outside ASCII: not a number
    }
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        std::size_t j = i;
        while (j < text.size() && !isSpace(text[j])) {
            ++j;
        }
        // Trailing white space ends the outer loop with an empty token, i == j == text.size(),
        // which must not be parsed as a number.
        if (j > i) {
            double value = 0.0;
            if (!base::parseFloat(std::string_view(text).substr(i, j - i), value)) {
                return false;
            }
            out.push_back(static_cast<float>(value));
        }
        i = j;
    }
    return true;
}

std::string utf8(const std::wstring& text)
{
    return utils::toNarrowString(text, utils::StringEncoding::Utf8);
}

// Equality is derived from the ordering: two texts are equal when neither sorts before the other.
// This way it agrees with containers that are ordered by CaseInsensitiveLess.
bool equalsNoCase(const std::wstring& a, const std::wstring& b)
{
    const CaseInsensitiveLess less;
    return !less(a, b) && !less(b, a);
}

// ---------------------------------------------------------------------------
// Element access.

Element* child(const Element* parent, const wchar_t* name)
{
    return Xml::childElement(parent, name);
}

std::list<Element*> children(const Element* parent, const wchar_t* name)
{
    std::list<Element*> list;
    Xml::childElements(parent, list, name);
    return list;
}

bool has(const Element* element, const wchar_t* attribute)
{
    return Xml::hasAttribute(element, attribute);
}

std::wstring attr(const Element* element, const wchar_t* attribute, const wchar_t* defaultText = L"")
{
    return Xml::attributeValue(element, attribute, defaultText);
}

// The default is text too and passes through the same conversion as a value from the file. With
// the empty default, an attribute that is absent reads as 0, so pass a default wherever 0 would be
// a wrong answer.
int intAttr(const Element* element, const wchar_t* attribute, const wchar_t* defaultText = L"")
{
    return toInt(attr(element, attribute, defaultText));
}

float floatAttr(const Element* element, const wchar_t* attribute, const wchar_t* defaultText = L"")
{
    return toFloat(attr(element, attribute, defaultText));
}

std::wstring textOf(const Element* element)
{
    return Xml::elementText(element, false);
}

// Throws on the first token that is not a number, but accepts an element without text and returns
// an empty list.
std::vector<float> floatList(const Element* element)
{
    std::vector<float> values;
    if (!parseFloatList(textOf(element), values)) {
        throw std::runtime_error("Meta data interpretation error: can't read floats");
    }
    return values;
}

// A vector element: attributes x, y, z (, w) when it has "x", else its text
// with exactly N floats.
template <std::size_t N>
std::array<float, N> readVector(const Element* element, const char* brokenMessage)
{
    // Four names, so N must not exceed 4.
    static const wchar_t* const kNames[] = {L"x", L"y", L"z", L"w"};
    std::array<float, N> v{};
    // The attribute form is lenient and the text form strict. With x="1" z="3" and no y, the
    // result is 1, 0, 3, while the text "1 3" throws for N = 3 because the count differs.
    if (has(element, L"x")) {
        for (std::size_t i = 0; i < N; ++i) {
            v[i] = floatAttr(element, kNames[i]);
        }
        return v;
    }
    std::vector<float> values;
    if (!parseFloatList(textOf(element), values) || values.size() != N) {
        throw std::runtime_error(brokenMessage);
    }
    std::copy(values.begin(), values.end(), v.begin());
    return v;
}

Vec3 readVec3(const Element* element)
{
    return readVector<3>(element, "Broken Vec3 in XML");
}

Vec4 readVec4(const Element* element)
{
    return readVector<4>(element, "Broken Vec4 in XML");
}

// Copies the nine floats in file order straight into the matrix storage, without transposing.
// readCamera copies them out of data() in the same order.
Mat3 readMat3(const Element* element)
{
    std::vector<float> values;
    if (!parseFloatList(textOf(element), values) || values.size() != 9) {
        throw std::runtime_error("Broken 3x3 matrix in XML");
    }
    Mat3 m;
    std::copy(values.begin(), values.end(), m.data());
    return m;
}

// A spectral set: child "wavelengths" and children `entryName`, one row each.
// With `channelAttribute`, the row is that attribute of the entry (default 0),
// else rows follow document order. Every list must hold one value per
// wavelength and every row must exist: a header that says otherwise is
// rejected instead of writing outside the table.
wvf::resource::ReflectanceSpectra readSpectralSet(const Element* element, const wchar_t* entryName,
                                                  const wchar_t* channelAttribute)
{
    wvf::resource::ReflectanceSpectra table;
    const Element* wavelengthElement = child(element, L"wavelengths");
    const std::list<Element*> entries = children(element, entryName);
    // An incomplete set is not an error: the caller gets the default-constructed table, the same
    // as if the section were absent.
    if (wavelengthElement == nullptr || entries.empty()) {
        return table;
    }
    const std::vector<float> wavelengths = floatList(wavelengthElement);
    table.resize(wavelengths.size(), entries.size());
    table.wavelengths = wavelengths;
    Eigen::Index row = 0;
    for (const Element* entry : entries) {
        // Channels count from 0, so with three entries the valid channels are 0, 1 and 2. A
        // channel that is not a number converts to 0 and lands in the first row.
        const Eigen::Index target = channelAttribute != nullptr ? intAttr(entry, channelAttribute, L"0") : row;
        const std::vector<float> values = floatList(entry);
        // Tested for each entry before anything is written, since the loop below takes its column
        // index from the entry's own length.
        if (values.size() != wavelengths.size()) {
            throw std::runtime_error(
                "Meta data interpretation error: wavelengths and spectral entries do not match in size");
        }
        // target may come from the file, so both bounds are needed; Eigen checks indices by
        // assertion only, which release builds usually switch off.
        if (target < 0 || target >= table.values.rows()) {
            throw std::runtime_error("Meta data interpretation error: spectral channel out of range");
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            table.values(target, static_cast<Eigen::Index>(i)) = values[i];
        }
        ++row;
    }
    return table;
}

// A spectrum element: children "wavelengths" and "spectrum" of equal length.
utils::Spectrum readSpectrum(const Element* element, const char* mismatchMessage)
{
    // Both children are optional. If neither is present the sizes are 0 and 0, and an empty
    // spectrum is returned; if only one is present and holds values, the sizes differ and it
    // throws.
    utils::Spectrum spectrum;
    if (const Element* w = child(element, L"wavelengths")) {
        spectrum.wavelengths = floatList(w);
    }
    if (const Element* s = child(element, L"spectrum")) {
        spectrum.values = floatList(s);
    }
    if (spectrum.wavelengths.size() != spectrum.values.size()) {
        throw std::runtime_error(mismatchMessage);
    }
    return spectrum;
}

// Adds to the map without clearing it. When two entries name the same space, the later one
// replaces the earlier.
void readColorMatrices(const Element* element, ColorMatrixMap& matrices)
{
    for (const Element* entry : children(element, L"colormatrix")) {
        matrices[utf8(attr(entry, L"space"))] = readMat3(entry);
    }
}

// A matrix element: attributes M (rows) and N (columns), M x N floats row by
// row. The count is checked against the text before the matrix is made.
utils::FactorizedBRDFSampler::Matrix readMatrix(const Element* element)
{
    unsigned long rows = 0;
    unsigned long cols = 0;
    const bool sized =
        base::parseInt(asciiOf(attr(element, L"M")), rows) && base::parseInt(asciiOf(attr(element, L"N")), cols);
    const std::vector<float> values = floatList(element);
    // Dividing the number of values avoids the product rows * cols, which could wrap around for
    // huge attributes and match by accident. For M=2 and N=3, six values pass: 6 % 2 is 0 and 6 /
    // 2 is 3. Testing rows for 0 first keeps the division defined.
    if (!sized || rows == 0 || cols == 0 || values.size() % rows != 0 || values.size() / rows != cols) {
        throw std::runtime_error("Broken matrix in XML");
    }
    utils::FactorizedBRDFSampler::Matrix m(rows, cols);
    std::copy(values.begin(), values.end(), m.data().begin());
    return m;
}

float length3(const Vec3& a, const Vec3& b)
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float length2(const std::array<float, 2>& a, const std::array<float, 2>& b)
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// ---------------------------------------------------------------------------
// Sections.

XmlHeader::Camera readCamera(const Element* element, int id, int zoom)
{
    XmlHeader::Camera camera;
    camera.id = id;
    // Stays empty when the header gives no angles, so that 0 degrees can be told from not given.
    std::optional<std::array<float, 2>> angles;
    if (has(element, L"theta")) {
        angles = std::array<float, 2>{floatAttr(element, L"theta"), floatAttr(element, L"phi")};
    }

    if (const Element* physical = child(element, L"physical")) {
        camera.hasPhysical = true;
        MetaMap settings;
        for (const Element* setting : children(physical, L"setting")) {
            settings[attr(setting, L"name")] = attr(setting, L"value");
        }
        // Two layouts exist: sizes as attributes of the physical element, or a list of name/value
        // settings. One setting is enough to select the second, and the attributes are then
        // ignored.
        if (settings.empty()) {
            camera.sensorWidth = intAttr(physical, L"sensorwidth", L"2048");
            camera.sensorHeight = intAttr(physical, L"sensorheight", L"2048");
        } else {
            // An absent or empty setting becomes 2048, matching the attribute layout. A setting
            // with text that is not an integer does not get this default; toInt turns it into 0.
            const auto setting = [&](const wchar_t* key) {
                const auto found = settings.find(key);
                return found != settings.end() && !found->second.empty() ? found->second : std::wstring(L"2048");
            };
            camera.sensorWidth = toInt(setting(L"SensorWidth"));
            camera.sensorHeight = toInt(setting(L"SensorHeight"));
            const auto theta = settings.find(L"Theta");
            const auto phi = settings.find(L"Phi");
            // Replaces the angles from the camera element's own attributes, but only as a pair; a
            // lone Theta or Phi changes nothing.
            if (theta != settings.end() && phi != settings.end()) {
                angles = std::array<float, 2>{toFloat(theta->second), toFloat(phi->second)};
            }
        }
    }

    if (const Element* roi = child(element, L"roi")) {
        camera.roi = {intAttr(roi, L"left", L"0"), intAttr(roi, L"top", L"0"), intAttr(roi, L"width", L"100"),
                      intAttr(roi, L"height", L"100")};
        camera.hasRoi = true;
    }

    const Element* calib3d = child(element, L"calib3d");
    if (calib3d == nullptr) {
        LX_THROW_RUNTIME_ERROR((boost::format("Camera %i: no 'calib3d' part") % id).str());
    }
    const Element* zoomElement = nullptr;
    // The first entry with the requested zoom is used. An entry without a zoom attribute counts as
    // zoom 0.
    for (const Element* candidate : children(calib3d, L"zoom")) {
        if (intAttr(candidate, L"zoom") == zoom) {
            zoomElement = candidate;
            break;
        }
    }
    if (zoomElement == nullptr) {
        LX_THROW_RUNTIME_ERROR(
            (boost::format("Camera %i: 'calib3d' does not contain information for zoom %i") % id % zoom).str());
    }

    utils::CameraCalibration& calibration = camera.calibration;
    const Element* intrinsic = child(zoomElement, L"intrinsic");
    const Element* translation = child(zoomElement, L"translation");
    const Element* rotation = child(zoomElement, L"rotation");
    // All three elements are needed for the structured form. If one is missing, the whole text of
    // the zoom element is read as a camera file instead, and the elements that do exist are not
    // used.
    if (intrinsic != nullptr && translation != nullptr && rotation != nullptr) {
        const Mat3 intrinsics = readMat3(intrinsic);
        std::copy(intrinsics.data(), intrinsics.data() + 9, calibration.intrinsics.begin());
        // The file's "translation" is the world-to-camera offset, which the
        // calibration keeps as `position`; its `translation` is derived.
        calibration.position = readVec3(translation);
        calibration.rotationVector = readVec3(rotation);
        const Element* distortion = child(zoomElement, L"distortion");
        // Without a distortion element all four coefficients are zero.
        calibration.coefficients = distortion != nullptr ? readVec4(distortion) : Vec4{};
        // Has to follow the assignments above, because the derived fields are computed from them.
        calibration.updateDerived();
    } else {
        std::istringstream in(utf8(textOf(zoomElement)));
        // A new stream takes over the global locale, under which a decimal point or digit grouping
        // could be read differently; the classic locale fixes the format.
        in.imbue(std::locale::classic());
        utils::readCameraFile(calibration, in);
    }
    // Applied after both calibration branches, so that angles stated in the header override
    // whatever those branches left in viewAngles.
    if (angles) {
        calibration.viewAngles = *angles;
    }

    if (const Element* response = child(element, L"spectralresp")) {
        camera.spectralResponse = readSpectralSet(response, L"response", L"channel");
    }
    if (const Element* matrices = child(element, L"colormatrices")) {
        readColorMatrices(matrices, camera.colorMatrices);
    }
    return camera;
}

// Fills the tile map and tile layout of the header. The text must hold at least width * height
// indices; more are ignored, fewer throw. For width 4 and height 2 the first eight numbers are
// used.
void readSynthMap(const Element* element, XmlHeader& header)
{
    const int width = intAttr(element, L"width");
    const int height = intAttr(element, L"height");
    // Tile indices, row 0 first; each stored as its low byte. They are read
    // before the map is sized so that the size is checked against the data.
    std::vector<unsigned char> indices;
    std::istringstream in(utf8(textOf(element)));
    in.imbue(std::locale::classic());
    unsigned long index = 0;
    // Reading stops at the end of the text or at the first token that is not a number. Stray text
    // therefore shows up as too few indices in the check below.
    while (in >> index) {
        // Keeps the low byte only: 257 is stored as 1.
        indices.push_back(static_cast<unsigned char>(index & 0xffu));
    }
    // The signs are tested before the casts, since a negative int would turn into a huge size_t.
    if (width < 0 || height < 0 ||
        indices.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::runtime_error("Broken SynthMap in XML");
    }
    header.synthMap().resize(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 1, 1);
    // An empty map has no elements to copy, and its data pointer is not touched.
    if (header.synthMap().elementCount() > 0) {
        std::copy(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(header.synthMap().elementCount()),
                  header.synthMap().data());
    }
    header.tileWidth = intAttr(element, L"tilewidth");
    header.tileHeight = intAttr(element, L"tileheight");
    header.numTilesX = intAttr(element, L"numtilesX");
    header.numTilesY = intAttr(element, L"numtilesY");
}

} // namespace

// Each slot owns one texture on the heap and creates it at once, so the copy and assignment code
// can dereference m_texture without a null check.
template <typename T>
XmlHeader::TextureSlot<T>::TextureSlot() : m_texture(std::make_unique<utils::Texture<T>>())
{
}

// Copies the texture itself, not the pointer, so the two slots never share pixels.
template <typename T>
XmlHeader::TextureSlot<T>::TextureSlot(const TextureSlot& other)
    : m_texture(std::make_unique<utils::Texture<T>>(*other.m_texture))
{
}

// Moves the content into a newly made texture instead of taking over the pointer. The source keeps
// a texture object and can still be assigned to or copied from afterwards.
template <typename T>
XmlHeader::TextureSlot<T>::TextureSlot(TextureSlot&& other) noexcept
    : m_texture(std::make_unique<utils::Texture<T>>(std::move(*other.m_texture)))
{
}

template <typename T>
XmlHeader::TextureSlot<T>& XmlHeader::TextureSlot<T>::operator=(const TextureSlot& other)
{
    *m_texture = *other.m_texture;
    return *this;
}

// Moves between the two existing texture objects; both slots keep their own pointer, as in the
// move constructor.
template <typename T>
XmlHeader::TextureSlot<T>& XmlHeader::TextureSlot<T>::operator=(TextureSlot&& other) noexcept
{
    *m_texture = std::move(*other.m_texture);
    return *this;
}

// Defined here, where utils::Texture is a complete type, because unique_ptr needs that to delete
// it.
template <typename T>
XmlHeader::TextureSlot<T>::~TextureSlot() = default;

// The member definitions are in this source file, so other code can link only against the element
// types instantiated here. A new element type needs its own line.
template class XmlHeader::TextureSlot<unsigned char>;
template class XmlHeader::TextureSlot<float>;

// Looks up a free metadata entry and returns it as UTF-8. An unknown key gives an empty string,
// the same as an entry whose value is empty.
std::string XmlHeader::value(const std::wstring& key) const
{
    const auto found = meta.find(key);
    return found != meta.end() ? utf8(found->second) : std::string();
}

// Sets the starting values that parse() relies on when a section is absent. Pixel size, Phong
// exponent and render quality come from the caller, the others are fixed here.
void XmlHeader::reset(const XmlHeaderDefaults& defaults)
{
    cameras.clear();
    lights.clear();
    spectralResponse.clear();
    spectra.clear();
    meta.clear();
    whiteBalanceCorners.clear();
    lightSpectrum.reset();
    // This axis and centre remain in force unless the header's turntable section supplies both.
    turntableAxis = {0.0f, 0.0f, -1.0f};
    turntableCenter = {0.0f, 0.0f, 0.0f};
    synthMap().clear();
    hasTarget3dPos = false;
    handednessRight = false;
    metaHandednessRight = false;
    hasRect = false;
    undistorted = true;
    blendArea = 0;
    totalHor = 0;
    totalVer = 0;
    down = 0.0f;
    name.clear();
    owner.clear();
    // One unit is 10 mm, that is a centimetre, until a 3DUnit entry says otherwise.
    unitToMM = 10.0f;
    brdfSampler.reset();
    pixelSize = {defaults.pixelSizeX, defaults.pixelSizeY};
    phongExponent = defaults.phongExponent;
    renderQuality = defaults.renderQuality;
}

// Reads the sections in dependency order: metadata first for the length unit, then rectangle,
// explicit pixel size and target corners, cameras before lights, and white-balance corners before
// the last pixel size estimate. Empty text is not an error and leaves the defaults. An exception
// from a section leaves the fields read before it filled in, so the header is complete only after
// a normal return.
void XmlHeader::parse(const std::string& xmlText, const XmlHeaderDefaults& defaults)
{
    reset(defaults);
    if (xmlText.empty()) {
        std::puts("Xml not found!");
        return;
    }
    text = xmlText;
    const boost::shared_ptr<XmlDocWrapperClass> document = XmlDocWrapperClass::parseString(xmlText);
    const Element* root = document->documentElement();
    if (root == nullptr) {
        return;
    }

    // Free key/value entries.
    if (const Element* metaElement = child(root, L"meta")) {
        for (const Element* entry : children(metaElement, L"entry")) {
            // If a name is repeated, the last entry wins. The known keys are evaluated in a second
            // pass over the map, so they see only that final value.
            meta[attr(entry, L"name")] = attr(entry, L"value");
        }
        for (const auto& [key, entryValue] : meta) {
            if (equalsNoCase(key, L"Name")) {
                name = utf8(entryValue);
            } else if (equalsNoCase(key, L"Owner")) {
                owner = utf8(entryValue);
            } else if (equalsNoCase(key, L"3DUnit")) {
                // Lengths are multiplied by this factor to get millimetres. A unit other than mm,
                // cm or m leaves the default of 10.
                if (equalsNoCase(entryValue, L"mm")) {
                    unitToMM = 1.0f;
                } else if (equalsNoCase(entryValue, L"cm")) {
                    unitToMM = 10.0f;
                } else if (equalsNoCase(entryValue, L"m")) {
                    unitToMM = 1000.0f;
                }
            } else if (equalsNoCase(key, L"Handedness")) {
                metaHandednessRight = equalsNoCase(entryValue, L"right");
            }
        }
    }
    // The metadata value is the starting point; a Handedness parameter inside target3dpos can
    // override it further down, while metaHandednessRight keeps the original.
    handednessRight = metaHandednessRight;

    // Image rectangle; without one, the target spans 2048 texels each way.
    float dividerHor = 2048.0f;
    float dividerVer = 2048.0f;
    if (const Element* rectElement = child(root, L"rect")) {
        hasRect = true;
        blendArea = intAttr(rectElement, L"blendarea");
        down = floatAttr(rectElement, L"down");
        const int left = intAttr(rectElement, L"left");
        const int top = intAttr(rectElement, L"top");
        const int right = intAttr(rectElement, L"right");
        const int bottom = intAttr(rectElement, L"bottom");
        // A single total stands for both directions; otherwise each direction has its own
        // attribute.
        if (has(rectElement, L"total")) {
            totalHor = totalVer = intAttr(rectElement, L"total");
        } else {
            totalHor = intAttr(rectElement, L"totalhor");
            totalVer = intAttr(rectElement, L"totalver");
        }
        // The file gives edges, the header stores a size, and right and bottom are exclusive: left
        // 100 and right 612 make a width of 512.
        rect = {left, top, right - left, bottom - top};
        dividerHor = static_cast<float>(totalHor);
        dividerVer = static_cast<float>(totalVer);
    }

    // An explicit pixel size has priority over both estimates made later from the target corners.
    bool pixelSizeGiven = false;
    if (const Element* pixelSizeElement = child(root, L"pixelsize")) {
        pixelSize = {floatAttr(pixelSizeElement, L"width") * unitToMM,
                     floatAttr(pixelSizeElement, L"height") * unitToMM};
        pixelSizeGiven = true;
    }

    if (const Element* target = child(root, L"target3dpos")) {
        hasTarget3dPos = true;
        const std::list<Element*> points = children(target, L"point");
        // Exactly four corners are required, which also keeps the index into targetCorners within
        // range. Corner 0 is the shared origin: 0 to 1 is the horizontal edge, 0 to 3 the vertical
        // one.
        if (points.size() != 4) {
            LX_THROW_RUNTIME_ERROR("Number of point elements in 'target3dpos' not FOUR (4) in Xml-Header!");
        }
        std::size_t i = 0;
        for (const Element* point : points) {
            targetCorners[i++] = readVec3(point);
        }
        if (!pixelSizeGiven) {
            // Edge length in millimetres divided by the texels it spans. With centimetres, an edge
            // of 20.48 units and no rectangle: 20.48 * 10 / 2048 = 0.1 mm per texel.
            pixelSize = {length3(targetCorners[1], targetCorners[0]) * unitToMM / dividerHor,
                         length3(targetCorners[3], targetCorners[0]) * unitToMM / dividerVer};
        }
        for (const Element* param : children(target, L"param")) {
            if (equalsNoCase(attr(param, L"name"), L"Handedness")) {
                handednessRight = equalsNoCase(attr(param, L"value"), L"right");
            }
        }
    }

    if (const Element* brdf = child(root, L"avgbrdf")) {
        phongExponent = floatAttr(brdf, L"phongE");
    }
    if (const Element* quality = child(root, L"renderquality")) {
        renderQuality = intAttr(quality, L"default");
    }
    if (const Element* copyrightElement = child(root, L"copyright")) {
        copyright = utf8(attr(copyrightElement, L"message"));
    }

    if (const Element* sampler = child(root, L"brdfsampler")) {
        const int thetaO = intAttr(sampler, L"thetao");
        const int phiO = intAttr(sampler, L"phio");
        const int thetaH = intAttr(sampler, L"thetah");
        const int phiH = intAttr(sampler, L"phih");
        const int components = intAttr(sampler, L"K");
        // Optional, so that a matrix that was not given can be told from one that was read.
        // Matrices with names other than G and F are skipped without being parsed.
        std::optional<utils::FactorizedBRDFSampler::Matrix> g;
        std::optional<utils::FactorizedBRDFSampler::Matrix> f;
        for (const Element* matrix : children(sampler, L"matrix")) {
            const std::wstring which = attr(matrix, L"name");
            if (equalsNoCase(which, L"G")) {
                g = readMatrix(matrix);
            } else if (equalsNoCase(which, L"F")) {
                f = readMatrix(matrix);
            }
        }
        // Without both factors the decoder computes a sampler itself.
        if (g && f) {
            auto built = std::make_shared<utils::FactorizedBRDFSampler>();
            built->initFromFactors(thetaO, phiO, thetaH, phiH, components, *g, *f);
            brdfSampler = std::move(built);
        }
    }

    if (const Element* perturbationElement = child(root, L"pertubation")) {
        perturbation.size = intAttr(perturbationElement, L"size");
        perturbation.persistence = floatAttr(perturbationElement, L"persistence");
        perturbation.octaves = intAttr(perturbationElement, L"octaves");
        perturbation.weight = floatAttr(perturbationElement, L"weight");
        perturbation.scale = floatAttr(perturbationElement, L"scale");
    }

    if (const Element* camerasElement = child(root, L"cameras")) {
        // The zoom is an attribute of the root element and applies to all cameras; readCamera
        // throws for a camera without calibration at that zoom.
        const int zoom = intAttr(root, L"zoom", L"9");
        // The tags are read in this order, so for an id that occurs under both, camconfig is used
        // and camera is skipped.
        for (const wchar_t* tag : {L"camconfig", L"camera"}) {
            for (const Element* cameraElement : children(camerasElement, tag)) {
                const int id = has(cameraElement, L"id") ? intAttr(cameraElement, L"id")
                                                         : intAttr(cameraElement, L"camera");
                // Tested before readCamera runs, so a repeated description is not even parsed and
                // its errors do not matter.
                if (cameras.count(id) != 0) {
                    continue;   // the first description of a camera wins
                }
                cameras.emplace(id, readCamera(cameraElement, id, zoom));
            }
        }
    }

    if (const Element* lightsElement = child(root, L"lights")) {
        for (const Element* lightElement : children(lightsElement, L"light")) {
            const int id = has(lightElement, L"id") ? intAttr(lightElement, L"id") : intAttr(lightElement, L"light");
            const Element* position = child(lightElement, L"position");
            if (position == nullptr) {
                LX_THROW_RUNTIME_ERROR("Could not find <position> element in <light> element");
            }
            Light light;
            light.position = readVec3(position);
            if (const Element* spectrum = child(lightElement, L"spectrum")) {
                light.spectrum =
                    readSpectrum(spectrum, "Inconsistency between wavelengths and spectrum in light part of XML");
            }
            // Unlike cameras, a later light with the same id replaces the earlier one.
            lights[id] = std::move(light);
        }
        for (const Element* linear : children(lightsElement, L"linearlight")) {
            const int id = intAttr(linear, L"id");
            const Element* calib = child(linear, L"calib3d");
            // The geometry may sit in a calib3d child or directly in the linearlight element. The
            // spectrum below is looked up in linearlight itself in both cases.
            const Element* holder = calib != nullptr ? calib : linear;
            const Element* slitLeftTop = child(holder, L"slitlefttop");
            const Element* slitX = child(holder, L"slitx");
            const Element* slitY = child(holder, L"slity");
            const Element* rotAxis = child(holder, L"rotaxis");
            const Element* rotCenter = child(holder, L"rotcenter");
            if (!slitLeftTop || !slitX || !slitY || !rotAxis || !rotCenter) {
                LX_THROW_RUNTIME_ERROR("Could not find one of the elements <slitlefttop>,<slitx>,<slity>,<rotaxis>,"
                                       "<rotcenter> in <linearlight> element");
            }
            LinearLight light;
            const Element* angleOffset = child(holder, L"angleoffset");
            // The offset is either a child element with a value attribute or an attribute of the
            // holder; the child takes precedence, and without either it is 0.
            light.angleOffset = angleOffset != nullptr ? floatAttr(angleOffset, L"value")
                                                       : floatAttr(holder, L"angleoffset");
            light.slitLeftTop = readVec3(slitLeftTop);
            light.slitX = readVec3(slitX);
            light.slitY = readVec3(slitY);
            light.rotAxis = readVec3(rotAxis);
            light.rotCenter = readVec3(rotCenter);
            if (const Element* spectrum = child(linear, L"spectrum")) {
                light.spectrum =
                    readSpectrum(spectrum, "Inconsistency between wavelengths and spectrum in light part of XML");
            }
            linearLights[id] = std::move(light);
        }
    } else {
        // Each camera carries its own light at a fixed place in its frame.
        for (const auto& [id, camera] : cameras) {
            lights[id].position = utils::cameraLightPosition(camera.calibration);
        }
    }

    if (const Element* turntable = child(root, L"turntable")) {
        const Element* axis = child(turntable, L"rotaxis");
        const Element* centre = child(turntable, L"rotcenter");
        // Axis and centre are taken only together, so a file's axis is never combined with the
        // default centre or the reverse.
        if (axis != nullptr && centre != nullptr) {
            turntableAxis = readVec3(axis);
            turntableCenter = readVec3(centre);
        }
    }

    if (const Element* corners = child(root, L"wbcorners")) {
        undistorted = intAttr(corners, L"undistorted", L"1") != 0;
        for (const Element* cameraElement : children(corners, L"camera")) {
            // One set of corners per camera and rotation; a repeated pair overwrites the earlier
            // set.
            const CornerKey key{intAttr(cameraElement, L"camera"), floatAttr(cameraElement, L"rotation")};
            const std::list<Element*> cornerElements = children(cameraElement, L"corner");
            if (cornerElements.size() != 4) {
                LX_THROW_RUNTIME_ERROR("Number of corner elements in 'corners/camera' not FOUR (4) in Xml-Header!");
            }
            Corners points{};
            std::size_t i = 0;
            for (const Element* corner : cornerElements) {
                const std::wstring cornerText = textOf(corner);
                const std::size_t comma = cornerText.find(L',');
                if (comma == std::wstring::npos) {
                    LX_THROW_RUNTIME_ERROR("Format of corner not understood: " + utf8(cornerText));
                }
                // A corner is written as two numbers with a comma between them: "12.5,30" gives
                // 12.5 and 30. Only the comma is enforced; a part that is not a number becomes 0.
                points[i++] = {toFloat(cornerText.substr(0, comma)), toFloat(cornerText.substr(comma + 1))};
            }
            whiteBalanceCorners[key] = points;
        }
    }

    if (const Element* synth = child(root, L"SynthMap")) {
        readSynthMap(synth, *this);
    }

    if (const Element* response = child(root, L"spectralresp")) {
        spectralResponse = readSpectralSet(response, L"response", L"channel");
    }
    if (const Element* common = child(root, L"lightspectrum")) {
        lightSpectrum =
            readSpectrum(common, "Inconsistency between wavelengths and values in common light spectrum of XML");
    }

    colorMatrices.clear();
    if (const Element* matrices = child(root, L"colormatrices")) {
        readColorMatrices(matrices, colorMatrices);
    }
    if (const Element* spectraElement = child(root, L"spectra")) {
        // No channel attribute here, so rows follow the order of the spectrum elements.
        spectra = readSpectralSet(spectraElement, L"spectrum", nullptr);
    }

    // Without an explicit scale, the white-balance corners of the first camera
    // tell how many pixels the target spans.
    if (!pixelSizeGiven && !hasRect && hasTarget3dPos && !whiteBalanceCorners.empty()) {
        const Corners& c = whiteBalanceCorners.begin()->second;
        // Target edge in millimetres over the same edge in pixels: 200 mm seen across 1000 pixels
        // gives 0.2 mm per pixel. The corner numbering has to agree with that of targetCorners.
        pixelSize = {length3(targetCorners[1], targetCorners[0]) * unitToMM / length2(c[1], c[0]),
                     length3(targetCorners[3], targetCorners[0]) * unitToMM / length2(c[3], c[0])};
    }
}

} // namespace LUMERIX::legacy::common
