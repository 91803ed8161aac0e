#pragma once
// A linear RGB colour space: three primaries and a white point as CIE 1931 xy
// chromaticities, with the matrix that turns linear RGB of the space into CIE
// XYZ. Spaces are named by short texts such as "sRGB,D65" or "XYZ,E": a space
// name, optionally a comma and a white-point name.
//
// Known spaces (default white): XYZ (E), sRGB (D65), Rec709 (D65), AdobeRGB
// (D65), WideGamutRGB (D50), ProPhotoRGB (D50). Known whites: E, EE,
// EqualEnergy, D65, D55, D50, A.
//
// Matrices follow the row-vector convention of ColorMatrix.h:
// XYZ = (r, g, b) * matrix, and row k of the matrix is the XYZ of primary k,
// scaled so that (1, 1, 1) * matrix is the white with Y = 1.

#include <LUMERIX/utils/ColorMatrix.h>

#include <base/Matrix.h>
#include <base/Vector.h>

#include <string>

namespace LUMERIX::utils {

// A plain value of 17 floats (matrix, red, green, blue, white), copied bytewise.
struct ColorSpaceLinear {
    base::Matrix33f matrix; // RGB to XYZ
    base::Vector2f red;
    base::Vector2f green;
    base::Vector2f blue;
    base::Vector2f white;

    // All zero.
    ColorSpaceLinear() = default;
    // The space named by `text` (parsed leniently). Throws std::runtime_error
    // "Color space unknown: <text>" when no part of the text names a space.
    explicit ColorSpaceLinear(const std::string& text);

    // Interprets `text` into `space`: the parts between commas are trimmed and
    // compared without regard to case with the space names and the white
    // names (later parts win). Without a named white the space's default
    // white is taken. Returns false when no part names a space (the white may
    // already have been changed then). A text with parts beyond one space and
    // one white is refused when `strict`; otherwise a warning is logged and
    // the known parts are used.
    static bool parse(const std::string& text, ColorSpaceLinear& space, bool strict);

    // Recomputes the matrix from the primaries and the white point. A white
    // within 5e-5 of (1/3, 1/3) in both coordinates is taken as exactly
    // (1, 1, 1); singular primaries give the zero matrix.
    void updateMatrix();
    // Recomputes the primaries and the white from the matrix, assuming the
    // white has Y = 1 as updateMatrix makes it.
    void updateChromaticities();
    // The same: the primaries and the white derived from the matrix.
    void fromMatrix() { updateChromaticities(); }

    // The first known space whose primaries all lie within 5e-5 of these, else
    // `fallback`. Identical primaries of sRGB and Rec709 are named "sRGB".
    std::string name(const std::string& fallback) const;
    // The first known white within 5e-5 of this white, else `fallback`; the
    // equal-energy white is "E".
    std::string whitePointName(const std::string& fallback) const;
    // "<space>,<white>" with `fallback` standing in for an unknown part, or
    // `fallback` alone when both are unknown.
    std::string toString(const std::string& fallback) const;

    // Equal when each of the eight chromaticity floats differs by less than
    // 5e-5; the matrices are not compared.
    bool operator==(const ColorSpaceLinear& other) const noexcept;
    bool operator!=(const ColorSpaceLinear& other) const noexcept { return !(*this == other); }

    // Shared read-only spaces, built once on first use (safe from any thread).
    static const ColorSpaceLinear& sRGB_D65();
    static const ColorSpaceLinear& sRGB_E();
    static const ColorSpaceLinear& XYZ_E();

    // Linear RGB of `source` to linear RGB of `target`: M_source * M_target^-1.
    static base::Matrix33f conversionMatrix(const ColorSpaceLinear& source, const ColorSpaceLinear& target);
};

} // namespace LUMERIX::utils
