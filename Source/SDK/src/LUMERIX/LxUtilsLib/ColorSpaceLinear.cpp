/*
 * Describes linear RGB spaces by the chromaticities of their primaries and white, together with
 * the RGB to XYZ matrix that follows from them. Text is matched against two fixed tables of spaces
 * and whites, and the same tables give names back to known chromaticities. The chromaticities and
 * the matrix are separate copies of one state: after changing one side, updateMatrix or
 * updateChromaticities has to bring the other into line. Colours are row vectors, so each matrix
 * row is the XYZ of one primary.
 */
#include <LUMERIX/utils/ColorSpaceLinear.h>

#include <LUMERIX/utils/core/Error.h>

#include <base/Logging.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace LUMERIX::utils {

// Four chromaticity pairs and nine matrix elements make the 17 floats; a further member breaks
// this layout.
static_assert(sizeof(ColorSpaceLinear) == 17 * sizeof(float), "a colour space is 17 packed floats");
static_assert(std::is_trivially_copyable_v<ColorSpaceLinear>, "a colour space is copied bytewise");

namespace {

constexpr float kThird = 1.0f / 3.0f;
// Half a unit in the fourth decimal, so values rounded to four places still match: 0.3333 differs
// from 1/3 by about 0.000033.
constexpr float kChromaticityTolerance = 5e-5f;

// defaultWhite must be spelled exactly as a name in kWhites, because parse uses the row it finds
// without a null check.
struct SpaceRow {
    const char* name;
    const char* defaultWhite;
    float primaries[6]; // red x, y; green x, y; blue x, y
};

// Searched in this order; sRGB comes before Rec709 so that their common
// primaries are named "sRGB".
constexpr SpaceRow kSpaces[] = {
    {"XYZ", "E", {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}},
    {"sRGB", "D65", {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f}},
    {"Rec709", "D65", {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f}},
    {"AdobeRGB", "D65", {0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f}},
    {"WideGamutRGB", "D50", {0.7347f, 0.2653f, 0.1152f, 0.8264f, 0.1566f, 0.0177f}},
    {"ProPhotoRGB", "D50", {0.7347f, 0.2653f, 0.1596f, 0.8404f, 0.0366f, 0.0001f}},
};

// The first match wins when a white is named, so of the three equal-energy entries "E" is the one
// reported.
struct WhiteRow {
    const char* name;
    float x;
    float y;
};

constexpr WhiteRow kWhites[] = {
    {"E", kThird, kThird},   {"EE", kThird, kThird},      {"EqualEnergy", kThird, kThird},
    {"D65", 0.3127f, 0.329f}, {"D55", 0.3324f, 0.3474f}, {"D50", 0.3457f, 0.3585f},
    {"A", 0.4476f, 0.4074f},
};

// Case-insensitive comparison of ASCII letters; independent of the user's locale.
bool equalsIgnoringCase(const std::string& a, const char* b)
{
    const std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') {
            ca = static_cast<unsigned char>(ca - 'a' + 'A');
        }
        if (cb >= 'a' && cb <= 'z') {
            cb = static_cast<unsigned char>(cb - 'a' + 'A');
        }
        if (ca != cb) {
            return false;
        }
    }
    return true;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The non-empty comma-separated parts of the text, each trimmed.
std::vector<std::string> splitParts(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(',', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Skips parts with nothing between the commas, but a part of blanks only is kept as an
        // empty string. "sRGB, " therefore counts as two parts, which strict parsing refuses.
        if (end > begin) {
            std::size_t first = begin;
            std::size_t last = end;
            while (first < last && isSpace(text[first])) {
                ++first;
            }
            while (last > first && isSpace(text[last - 1])) {
                --last;
            }
            parts.push_back(text.substr(first, last - first));
        }
        begin = end + 1;
    }
    return parts;
}

const WhiteRow* findWhite(const char* name)
{
    for (const WhiteRow& row : kWhites) {
        if (std::strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

void setPrimaries(ColorSpaceLinear& space, const float* p)
{
    space.red = base::Vector2f(p[0], p[1]);
    space.green = base::Vector2f(p[2], p[3]);
    space.blue = base::Vector2f(p[4], p[5]);
}

bool near(float a, float b)
{
    return std::abs(a - b) < kChromaticityTolerance;
}

// XYZ of a primary up to a factor, normally with Y = 1. When y is practically 0 that scaling is
// impossible, so X + Z = 1 is used instead: (1, 0) gives (1, 0, 0) and (0, 0) gives (0, 0, 1).
base::Vector3f unscaledXyz(const base::Vector2f& xy)
{
    const float x = xy[0];
    const float y = xy[1];
    if (std::abs(y) > 1e-6f) {
        return base::Vector3f(x / y, 1.0f, (1.0f - x - y) / y);
    }
    return base::Vector3f(x, 0.0f, 1.0f - x);
}

// spaceRow is a position in kSpaces. The functions for the fixed spaces below pass 0 and 1, so
// reordering that table would change what they return.
ColorSpaceLinear fromTable(int spaceRow, float whiteX, float whiteY)
{
    ColorSpaceLinear space;
    setPrimaries(space, kSpaces[spaceRow].primaries);
    space.white = base::Vector2f(whiteX, whiteY);
    space.updateMatrix();
    return space;
}

} // namespace

// Parses leniently: surplus parts only cause a warning, while text without a known space name
// throws.
ColorSpaceLinear::ColorSpaceLinear(const std::string& text)
{
    if (!parse(text, *this, false)) {
        LX_THROW_RUNTIME_ERROR("Color space unknown: " + text);
    }
}

// Parts may come in any order and case, and a later space or white replaces an earlier one.
// Without a white, the default of the space is taken. The matrix is brought up to date only on
// success, so use space only after true.
bool ColorSpaceLinear::parse(const std::string& text, ColorSpaceLinear& space, bool strict)
{
    const std::vector<std::string> parts = splitParts(text);
    bool spaceFound = false;
    bool whiteFound = false;
    const char* defaultWhite = nullptr;
    for (const std::string& part : parts) {
        for (const SpaceRow& row : kSpaces) {
            if (equalsIgnoringCase(part, row.name)) {
                spaceFound = true;
                defaultWhite = row.defaultWhite;
                setPrimaries(space, row.primaries);
                break;
            }
        }
        for (const WhiteRow& row : kWhites) {
            if (equalsIgnoringCase(part, row.name)) {
                whiteFound = true;
                space.white = base::Vector2f(row.x, row.y);
                break;
            }
        }
    }
    if (!spaceFound) {
        return false;
    }
    if (!whiteFound) {
        const WhiteRow* row = findWhite(defaultWhite);
        space.white = base::Vector2f(row->x, row->y);
    }
    // One space plus at most one white is expected. No name occurs in both tables, so a higher
    // count reveals unknown or repeated parts: "sRGB,foo" has two parts where one is expected.
    const std::size_t expectedParts = whiteFound ? 2 : 1;
    if (parts.size() != expectedParts) {
        if (strict) {
            return false;
        }
        BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::warning)
            << "Unknown/invalid sub-strings in color space string '" << text << "' ignored.";
    }
    space.updateMatrix();
    return true;
}

// Scales the primaries so that RGB (1, 1, 1) gives the white at Y = 1. For the XYZ primaries with
// white E, P is the identity and S is (1, 1, 1), so the matrix is the identity too.
void ColorSpaceLinear::updateMatrix()
{
    base::Matrix33f P;
    const base::Vector2f* primaries[3] = {&red, &green, &blue};
    for (int k = 0; k < 3; ++k) {
        const base::Vector3f xyz = unscaledXyz(*primaries[k]);
        for (int c = 0; c < 3; ++c) {
            P(k, c) = xyz[c];
        }
    }
    // Near equal energy, exact ones replace the quotients, so that a white rounded to 0.3333
    // brings no small error into the matrix.
    base::Vector3f W(1.0f, 1.0f, 1.0f);
    const bool equalEnergy = std::abs(white[0] - kThird) <= kChromaticityTolerance &&
                             std::abs(white[1] - kThird) <= kChromaticityTolerance;
    if (!equalEnergy) {
        const float x = white[0];
        const float y = white[1];
        W = base::Vector3f(x / y, 1.0f, (1.0f - x - y) / y);
    }
    // S * P = W, so S = W * P^-1; a singular P gives S = 0.
    base::Vector3f S;
    base::vectorTimesMatrix(W, invert3x3(P), S);
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            matrix(k, c) = S[k] * P(k, c);
        }
    }
}

// The reverse of updateMatrix. It relies on a matrix whose white has Y = 1.
void ColorSpaceLinear::updateChromaticities()
{
    base::Vector2f* primaries[3] = {&red, &green, &blue};
    for (int k = 0; k < 3; ++k) {
        const float X = matrix(k, 0);
        const float Y = matrix(k, 1);
        const float Z = matrix(k, 2);
        // A row with practically no Y is left undivided here, which avoids a division by zero, and
        // gets y = 0 below.
        const float d = std::abs(Y) <= 1e-6f ? 1.0f : Y;
        const float Xn = X / d;
        const float Yn = Y / d;
        const float Zn = Z / d;
        if (std::abs(Yn) > 1e-6f) {
            const float sum = Xn + Yn + Zn;
            *primaries[k] = base::Vector2f(Xn / sum, Yn / sum);
        } else {
            *primaries[k] = base::Vector2f(Xn, 0.0f);
        }
    }
    // The sum of the rows is the white's XYZ. Its Y is taken as 1 rather than added up: the
    // identity matrix gives 1 + 1 + 1 = 3 and so the white (1/3, 1/3).
    const float Xw = matrix(0, 0) + matrix(1, 0) + matrix(2, 0);
    const float Zw = matrix(0, 2) + matrix(1, 2) + matrix(2, 2);
    const float sum = Xw + 1.0f + Zw;
    white = base::Vector2f(Xw / sum, 1.0f / sum);
}

// Compares the primaries only; the white point has no influence on the name.
std::string ColorSpaceLinear::name(const std::string& fallback) const
{
    for (const SpaceRow& row : kSpaces) {
        const float* p = row.primaries;
        if (near(red[0], p[0]) && near(red[1], p[1]) && near(green[0], p[2]) && near(green[1], p[3]) &&
            near(blue[0], p[4]) && near(blue[1], p[5])) {
            return row.name;
        }
    }
    return fallback;
}

std::string ColorSpaceLinear::whitePointName(const std::string& fallback) const
{
    for (const WhiteRow& row : kWhites) {
        if (near(white[0], row.x) && near(white[1], row.y)) {
            return row.name;
        }
    }
    return fallback;
}

// The fallback stands in for the whole text if neither half is known, otherwise just for the
// unknown half: sRGB primaries with an odd white and fallback "custom" give "sRGB,custom".
std::string ColorSpaceLinear::toString(const std::string& fallback) const
{
    const std::string spaceName = name(std::string());
    const std::string whiteName = whitePointName(std::string());
    if (spaceName.empty() && whiteName.empty()) {
        return fallback;
    }
    return (spaceName.empty() ? fallback : spaceName) + "," + (whiteName.empty() ? fallback : whiteName);
}

// Compares chromaticities within the tolerance and ignores the matrix. Such equality is not
// transitive: a may equal b and b equal c while a and c differ.
bool ColorSpaceLinear::operator==(const ColorSpaceLinear& other) const noexcept
{
    return near(red[0], other.red[0]) && near(red[1], other.red[1]) && near(green[0], other.green[0]) &&
           near(green[1], other.green[1]) && near(blue[0], other.blue[0]) && near(blue[1], other.blue[1]) &&
           near(white[0], other.white[0]) && near(white[1], other.white[1]);
}

// Built on first use and kept until the program ends, so callers may hold the reference.
const ColorSpaceLinear& ColorSpaceLinear::sRGB_D65()
{
    static const ColorSpaceLinear space = fromTable(1, 0.3127f, 0.329f);
    return space;
}

const ColorSpaceLinear& ColorSpaceLinear::sRGB_E()
{
    static const ColorSpaceLinear space = fromTable(1, kThird, kThird);
    return space;
}

const ColorSpaceLinear& ColorSpaceLinear::XYZ_E()
{
    static const ColorSpaceLinear space = fromTable(0, kThird, kThird);
    return space;
}

// Goes from source RGB to XYZ and on to target RGB. No chromatic adaptation is included, so with
// different whites, source white does not become (1, 1, 1) in the target.
base::Matrix33f ColorSpaceLinear::conversionMatrix(const ColorSpaceLinear& source, const ColorSpaceLinear& target)
{
    base::Matrix33f result;
    multiply3x3(result, source.matrix, invert3x3(target.matrix));
    return result;
}

} // namespace LUMERIX::utils
