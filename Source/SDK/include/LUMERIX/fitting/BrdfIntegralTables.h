#pragma once
// Hemispherical integrals of the GGX specular lobe with Schlick Fresnel over
// the view elevation, for rendering Gaussian-lobe SVBRDFs.
//
// Integrals are not computed per texel. Texels are grouped by roughness
// cluster and Fresnel bin; each group gets a small table per view angle (a
// quadratic in roughness through the integrals at the cluster's smallest,
// middle and largest roughness, anisotropy weights, and a grazing-view share
// for rough lobes seen near the horizon), and every texel reads its values
// from its group's table. The first texel of a group (in row-major order)
// supplies the F0 its table is built with.
//
// The integral of a lobe f over the hemisphere is taken on a grid of step s
// (1° for roughness up to 0.15, coarser in proportion above), with the
// azimuth resolution following sin θ, and scaled so that the cosine
// integrates to π exactly. All integration runs in double precision; tables
// and results are float.
//
// Roughness values are the texel's stored GGX values α (isotropic) or
// (αx, αy); α² means the square of the stored value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace LUMERIX::utils {
template <typename T>
class Texture;
class ProgressListener;
} // namespace LUMERIX::utils

namespace LUMERIX::fitting::gaussian {

// Schlick F0 below this is taken as this when the Fresnel factor is
// normalised by F0 (the lower bound of the models' Fresnel parameter), so
// F0 = 0 never divides by zero.
inline constexpr float kMinNormalizedF0 = 0.015f;

// Bin of a Schlick F0 value on the warped Fresnel scale: 0 at F0 = 1, growing
// towards small F0 (153 at F0 = 0). Values outside [0, 1] count as the nearer
// end, not-a-number as 1.
int fresnelBin(float f0);

// The integral over roughness x in [min, max] as a quadratic through the
// values at min, max and the middle: p0 and p1 at the ends, p2 the bend.
struct QuadraticFit {
    float p0 = 0.0f;
    float p1 = 0.0f;
    float p2 = 0.0f;

    // The quadratic at x, clamped to [min(p0, p1), max(p0, p1)]; the middle
    // when the range is empty.
    float evaluate(float x, float minimum, float maximum) const noexcept;
};

// What one integral integrates.
struct IntegrandParameters {
    // The view (unit, in the xz plane for the tables). Grazing integrals see
    // the lobe from the horizon (1, 0, 0) instead, with the light confined to
    // the xz plane and the whole lobe weighted by how far this view lies
    // below 75°.
    double view[3] = {0.0, 0.0, 1.0};
    bool grazing = false;
    // Anisotropic distribution and shadowing with (alphaX, alphaY); isotropic
    // ones read alphaX only.
    bool anisotropic = false;
    double alphaX = 0.1;
    double alphaY = 0.1;
    double f0 = 1.0;
    // Divide the Schlick factor by max(F0, kMinNormalizedF0).
    bool normalizedFresnel = false;
};

// The angular step (radians) the tables integrate with for a cluster whose
// smallest roughness is `minimumRoughness`: max(minimum / 0.15, 1) degrees.
double integrationStep(double minimumRoughness);

// The hemispherical integral of the lobe with angular step `step` (radians).
float brdfIntegral(const IntegrandParameters& parameters, double step);

// Integrals that share all but F0, made with one pass over the grid. For F0
// in [0, 1] the Schlick factor (1 - V'·ĥ)^5 (1 - F0) + F0 lies in [F0, 1]
// (V'·ĥ of the half vector of two unit vectors lies in [0, 1]), so its clamp
// never acts and the integral is linear in F0:
//   ((1 - F0) S_P + F0 S_1) / divisor
// with S_P the grid's sum of the lobe times (1 - V'·ĥ)^5 and S_1 that of the
// lobe alone. A memo keeps both sums of every integral it made (view,
// roughness, grazing, anisotropy, step); the tables of a group's Fresnel
// bins then cost one pass for all of them. One memo serves one thread.
class IntegralMemo {
public:
    // brdfIntegral(parameters, step) within float rounding. F0 outside
    // [0, 1] (or not a number), where the clamp can act, integrates directly
    // and keeps nothing.
    float integral(const IntegrandParameters& parameters, double step);
    // The passes over the grid made so far.
    std::size_t passes() const noexcept { return m_entries.size(); }

private:
    struct Entry {
        double view[3];
        bool grazing;
        bool anisotropic;
        double alphaX;
        double alphaY;
        double step;
        double schlick;  // S_P
        double plain;    // S_1
        double norm;     // the grid's integral of the cosine
    };
    std::vector<Entry> m_entries;
};

// The table of one group at one view elevation.
struct IsotropicIntegralTable {
    float minimum = 1.0f;   // the group's roughness range
    float maximum = 0.0f;
    QuadraticFit base;
    QuadraticFit grazing;
    bool hasGrazing = false;

    // (specular share without grazing, grazing share) at roughness x.
    void lookup(float x, float* out) const noexcept;
};

struct AnisotropicIntegralTable {
    float minimum = 1.0f;
    float maximum = 0.0f;
    QuadraticFit base;
    float baseWeightXY = 0.5f;  // where (x ≤ y) lies between the fits at min(x, y) and max(x, y)
    float baseWeightYX = 0.5f;  // the same for x > y
    QuadraticFit grazing;
    float grazingWeightXY = 0.5f;
    float grazingWeightYX = 0.5f;
    bool hasGrazing = false;

    // (own, swapped, own grazing, swapped grazing) for the pair (x, y); the
    // first two without their grazing shares.
    void lookup(float x, float y, float* out) const noexcept;
};

// Settings shared by all tables of a level.
struct IntegralTableSettings {
    bool normalizedFresnel = false;
};

// The table of roughness range [minimum, maximum] for F0 at view elevation
// viewTheta (radians). With a memo its integrals come from (and go to) it;
// without, each integrates on its own.
IsotropicIntegralTable buildIsotropicTable(float minimum, float maximum, float f0, float viewTheta,
                                           const IntegralTableSettings& settings, IntegralMemo* memo = nullptr);
// The same with the group's anisotropy pair: the smaller (y) and larger (x)
// roughness that span its anisotropy.
AnisotropicIntegralTable buildAnisotropicTable(float minimum, float maximum, float pairY, float pairX, float f0,
                                               float viewTheta, const IntegralTableSettings& settings,
                                               IntegralMemo* memo = nullptr);

// One level of the integral texture.
struct IntegralLevelInput {
    // The level's specular lobe values: 1 channel (isotropic) or 2 (αx, αy),
    // depth 1.
    const utils::Texture<float>* roughness = nullptr;
    // The roughness cluster of each texel (same width and height), or null for
    // one cluster. Values must lie in [0, clusterCount).
    const utils::Texture<int>* labels = nullptr;
    int clusterCount = 1;
    // Anisotropic levels: the cluster centres, 2 values per cluster.
    const float* centres = nullptr;
    // F0 per texel in the first channel (same width and height), or none.
    const utils::Texture<float>* fresnel = nullptr;
    // Without a Fresnel texture: one F0 for the whole level, or none (1.0).
    std::optional<float> fresnelConstant;
    bool anisotropic = false;
    // View elevations (radians), one per table and output block.
    std::vector<float> thetaAngles;
    IntegralTableSettings settings;
};

// Fills `out` (width × height × 1 × 4 A or 2 A channels for A angles; angle m
// at channels 4m … 4m+3 or 2m, 2m+1) with every texel's table values. The
// angles run in parallel through the SDK's parallel loop (each writes its own
// channels); the tables of one angle share their integrals through one
// IntegralMemo, so a group's Fresnel bins cost one pass over the grid per
// integral, and the values do not depend on the threads. `progress` (may be
// null) is told the fraction of rows done over all angles and asked after
// each row whether to stop, only from the calling thread; a cancel clears `out` and raises the SDK error "BRDF integrals
// canceled". Inconsistent input (sizes, channel counts, labels outside the
// clusters, missing centres) raises the SDK error before anything is written.
void computeIntegralTexture(const IntegralLevelInput& input, utils::Texture<float>& out,
                            utils::ProgressListener* progress);

// A load that only has to show that a material file reads safely (the
// material file checker's readers) needs the integral texture's layout, not
// its values: they follow from roughness and F0 values already read, by
// arithmetic alone, and cost most of a GGX load. While a SkipIntegralValues
// lives, computeIntegralTexture called on the same thread does all it does
// otherwise (validation, groups and their ranges, the output's layout,
// progress and cancel) but builds no table: every value it writes is 0.
// Scopes nest; other threads compute as before.
class SkipIntegralValues {
public:
    SkipIntegralValues() noexcept;
    ~SkipIntegralValues();
    SkipIntegralValues(const SkipIntegralValues&) = delete;
    SkipIntegralValues& operator=(const SkipIntegralValues&) = delete;

private:
    bool m_before;
};

// The tables built in this process so far (by buildIsotropicTable and
// buildAnisotropicTable, on any thread): tells tests where tables are made.
std::uint64_t integralTablesBuilt() noexcept;

} // namespace LUMERIX::fitting::gaussian
