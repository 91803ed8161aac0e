#pragma once
// The non-flake part of a first-generation car paint: a Cook-Torrance BRDF
// with a scalar diffuse term and up to five lobes below a refracting clear
// coat, and the colour table that tints it.
//
// Directions are unit 3-vectors in the local frame (z along the surface
// normal), both outside the coat. Where two directions are taken, the car
// paint callers pass the view direction first and the light direction second.
// Nothing here checks its directions: callers skip directions with z below
// 0.0017453284 (the sine of 0.1 degree).
//
// Thread safety: the records have no lock; evaluations and look-ups only read
// and may run on any number of threads once the records are filled and
// prepared.

#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/TextureFwd.h>

#include <base/Vector.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}

namespace LUMERIX::carpaint {

class CarPaintColorTable;

// A dense column-major float matrix (Eigen::MatrixXf).
using BrdfTable = Eigen::Matrix<float, -1, -1, 0, -1, -1>;

struct CarPaintLobe {
    float coefficient = 0.0f;
    float spread = 0.0f; // Beckmann roughness m
    float f0 = 0.0f;     // Schlick's reflectance at normal incidence
};

class CarPaintBRDF {
public:
    static constexpr int kMaxLobes = 5;

    // 0 plain; 1 solid-angle compression (divided by binderIor^2); 2 the
    // third model, which evaluates to 0.
    std::int32_t mode = 0;
    float binderIor = 1.45f; // index of refraction of the clear coat
    std::int32_t numLobes = 0;
    float diffuse = 0.0f; // scalar diffuse albedo
    CarPaintLobe lobes[kMaxLobes];

    // Fills both records from the text of a car paint file's BRDF chunk:
    //   a first line "CARPAINT(n)" (mode 0), "M.TESK.V2(n)" (mode 1) or
    //   "M.DRAVIK.V1(n)" (mode 2), n the lobe count (0 ... 5);
    //   the decimal number of parameter chunks (at least 3) and a separator;
    //   the chunks, each followed by a separator: optionally 'T' and four
    //   skipped bytes, then 'B', a little-endian u32 count and that many
    //   little-endian doubles, or '(' and numbers separated by ',' up to ')'.
    // Chunk 0 holds binderIor, diffuse and coefficient, spread, f0 per lobe
    // (3 n + 2 values; the lobes are not taken in mode 2); chunks 1 and 2 are
    // the colour table's parameters and values (CarPaintColorTable::init).
    // Throws std::runtime_error: "Cannot understand carpaint BRDF" for an
    // unknown first line, the rest in the SDK format ("Corrupt SVBRDF Node" for
    // a lobe count outside 0 ... 5, "Error in BRDF parameter chunks", "Unexpected
    // character c in BRDF data (chunk p, index i)", "Error parsing BRDF chunk p,
    // index i)", "First parameter chunk of car paint BRDF has wrong size", and
    // the colour table's errors). The records may be partly filled then.
    static void parse(const std::string& text, CarPaintBRDF& brdf, CarPaintColorTable& table);

    // The coated BRDF times the cosine of b outside the coat. a and b are
    // refracted into the coat (Fresnel reflectances ra, rb clamped to [0, 1]),
    // the BRDF below the coat is evaluated for the refracted directions and
    // weighted by (1 - ra)(1 - rb) b.z / b'.z (and 1 / binderIor^2 in mode 1).
    float eval(const base::Vector3f& a, const base::Vector3f& b) const;
    float eval(const base::Vector3f& a, const base::Vector3f& b, float& ra, float& rb) const;
    // The BRDF below the coat times b.z: diffuse / pi b.z + sum over the lobes
    // of schlickFresnel(H, a, f0) beckmannD(H, spread) cookTorranceG(a, b, H) /
    // (a.z pi) coefficient, H = normalise(a + b).
    float evalUncoated(const base::Vector3f& a, const base::Vector3f& b) const;

    // Tabulates eval into `table`: rows (theta_o outer, phi_o inner) over view
    // directions at the cell centres of [0, pi/2] x [0, 2 pi); columns over
    // second directions: in half-vector mode half vectors (cos theta_h uniform,
    // phi relative to phi_o) reflected about into light directions, column
    // phi index * nThetaI + theta index; otherwise light directions (theta
    // uniform, weighted by sin theta), column theta index * nPhiI + phi index.
    // Entries below 1.1920929e-7, and those of lights below the horizon, hold
    // 1.1920929e-7.
    static void tabulate(const CarPaintBRDF& brdf, BrdfTable& table, int nThetaO, int nPhiO, int nThetaI, int nPhiI,
                         bool halfVectorMode);
};

class CarPaintColorTable {
public:
    // true: sliced over (theta_h, theta_d, phi_d); false: sampled over pairs
    // of directions.
    bool sliced = true;
    std::int32_t channels = 0;
    std::int32_t thetaHalfCount = 0; // samples of theta_h over [0, pi/2]
    std::int32_t thetaDiffCount = 0; // samples of theta_d over [0, pi/2]
    std::int32_t phiDiffCount = 0;   // samples of phi_d over [0, 2 pi), periodic
    std::int32_t sliceSize = 0;      // thetaDiffCount * phiDiffCount
    std::vector<float> firstDirections;  // sampled layout: x, y, z per direction
    std::vector<float> secondDirections; // sampled layout: x, y, z per direction
    // Sliced: values[channels * (ith * sliceSize + itd * phiDiffCount + ipd) + c];
    // sampled: values[channels * (iSecond + secondCount * iFirst) + c].
    std::vector<float> values;
    utils::HemisphereLerp<float> firstInterpolation;
    utils::HemisphereLerp<float> secondInterpolation;

    // Takes the layout from `params` and the table from `tableValues`. A first
    // parameter below 0 selects the sliced layout with the three counts next;
    // otherwise nA, nB and nA + nB (theta, phi) pairs. Raises "Color table has
    // incorrect size!" (sliced: fewer than four parameters, a count below 1,
    // or a value count that is not a multiple of the cells), "hemisphere
    // sampling param table has incorrect size!" (sampled: no directions or a
    // parameter count other than 2 nA + 2 nB + 2) and, as a plain runtime
    // error, "Color table has wrong size" (sampled value count).
    void init(const std::vector<float>& params, const std::vector<float>& tableValues);
    // Builds the interpolation tables of the sampled layout; nothing when sliced.
    void prepare();
    // The table's colour for the pair (channels values into out): trilinear
    // over the slices, azimuth periodic; or interpolated over the sampled
    // pairs. Writes nothing for a table without channels.
    void lookup(float* out, const base::Vector3f& a, const base::Vector3f& b) const;
    void clear();
    // Width thetaHalfCount, height thetaDiffCount (flipped when asked), depth
    // phiDiffCount, `channels` channels, rounded to half.
    void toHalfTexture(utils::Texture<half>& texture, bool flip) const;
};

// out = eval(a, b) * scale * lookup(a, b) per channel; returns the number of
// channels written.
int evalColor(float* out, float scale, const CarPaintBRDF& brdf, const CarPaintColorTable& table,
              const base::Vector3f& a, const base::Vector3f& b);

} // namespace LUMERIX::carpaint
