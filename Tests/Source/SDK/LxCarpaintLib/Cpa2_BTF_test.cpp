// The flake look-up of second-generation car paints on flake BTFs built in
// memory: the tiling of the texture plane, the theta-I offsets (published
// first pairs, and the wrap of the index past the table), and the
// interpolation over both angles against a double-precision reference
// written from the look-up's formulas, with and without the coat's
// refraction.

#include <LUMERIX/carpaint/Cpa2_BTF.h>
#include <LUMERIX/carpaint/Cpa2_Offsets.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace LUMERIX::cpa2;

using Value = std::function<float(std::size_t row, std::size_t slice, std::size_t x, std::size_t y)>;

// One channel; row r has slices[r] slices of width x height texels.
FlakeBtf makeFlakes(std::uint64_t numThetaF, std::uint64_t numThetaI, const std::vector<std::size_t>& slices,
                    std::size_t width, std::size_t height, const Value& value)
{
    FlakeBtf f;
    f.numThetaF = numThetaF;
    f.numThetaI = numThetaI;
    f.maxThetaI = slices.size();
    f.patchWidthMM = f.patchHeightMM = 1.0f;
    f.rows.resize(slices.size());
    for (std::size_t r = 0; r < slices.size(); ++r) {
        f.rows[r].resize(width, height, slices[r], 1);
        f.maxThetaF = std::max<std::uint64_t>(f.maxThetaF, slices[r]);
        for (std::size_t s = 0; s < slices[r]; ++s)
            for (std::size_t y = 0; y < height; ++y)
                for (std::size_t x = 0; x < width; ++x)
                    f.rows[r].texel(x, y, s)[0] = half(value(r, s, x, y));
    }
    return f;
}

float look(const FlakeBtf& f, const float wo[3], const float wi[3], float u, float v, float ior = 1.0f,
           bool noRefraction = true)
{
    float out = -99.0f;
    const float uv[2] = {u, v};
    f.lookup(&out, wo, wi, uv, ior, noRefraction);
    return out;
}

const float kUp[3] = {0.0f, 0.0f, 1.0f};

TEST(Cpa2FlakeLookup, EmptyWritesNothingAndTheNoFlakeRowWritesZeros)
{
    FlakeBtf empty;
    float out[3] = {7.0f, 7.0f, 7.0f};
    const float uv[2] = {0.3f, 0.4f};
    empty.lookup(out, kUp, kUp, uv, 1.5f, false);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.widthMM(), 0.0f);

    FlakeBtf none;
    none.setEmpty(3);
    EXPECT_FALSE(none.isEmpty());
    EXPECT_EQ(none.widthMM(), 1.0f);
    none.lookup(out, kUp, kUp, uv, 1.5f, false);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);

    // Rows without slices count as empty as well.
    FlakeBtf sliceless = makeFlakes(4, 4, {0, 0}, 2, 2, [](auto...) { return 1.0f; });
    EXPECT_TRUE(sliceless.isEmpty());
    out[0] = 7.0f;
    sliceless.lookup(out, kUp, kUp, uv, 1.0f, true);
    EXPECT_EQ(out[0], 7.0f);
}

TEST(Cpa2FlakeLookup, TilingMirrorsAndShiftsCopies)
{
    // Both angles 0 select slice 0 of row 0 without blending; texel (x, y)
    // holds 8 y + x, so the value names the texel read.
    const FlakeBtf f = makeFlakes(4, 4, {1}, 8, 4, [](std::size_t, std::size_t, std::size_t x, std::size_t y) {
        return static_cast<float>(8 * y + x);
    });
    struct Case {
        float u, v;
        int x, y; // texel after the tiling rule, worked out by hand
    } cases[] = {
        // floor(-0.3) = -1 is odd and 3 is divisible by 3: v mirrors (0.7).
        {3.2f, 0.3f, 1, 2},
        // 2 is not divisible by 3: u mirrors (-1.2, texel -10 mod 8).
        {2.2f, 0.3f, 6, 1},
        // floor(0.3) = 0 is even: u shifts by half a patch (0.8); v = -0.3
        // reads texel -2 mod 4.
        {0.3f, -0.3f, 6, 2},
        // floor(-1.3) = -2 is even: u = -0.1 reads texel -1 mod 8.
        {-0.6f, 1.3f, 7, 1},
        // floor(-0.5) = -1 is odd and 0 is divisible by 3: v mirrors.
        {0.0f, 0.5f, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
        EXPECT_EQ(look(f, kUp, kUp, c.u, c.v), static_cast<float>(8 * c.y + c.x));
    }
}

// Directions whose half vector is the normal and whose light lies t from it.
void symmetricPair(double t, float wo[3], float wi[3])
{
    wi[0] = static_cast<float>(std::sin(t));
    wi[1] = 0.0f;
    wi[2] = static_cast<float>(std::cos(t));
    wo[0] = -wi[0];
    wo[1] = 0.0f;
    wo[2] = wi[2];
}

TEST(Cpa2FlakeLookup, OffsetsShiftThetaIStepsAndWrapPastTheTable)
{
    // One stored theta-I row for 100 steps: both samples come from row 0,
    // shifted by the offsets of steps iI and iI + 1, blended half and half.
    const FlakeBtf f = makeFlakes(100, 1, {1}, 8, 4, [](std::size_t, std::size_t, std::size_t x, std::size_t y) {
        return static_cast<float>(8 * y + x);
    });
    // With v = -0.3 the tiling shifts u by 0.5.
    const double u = 0.5, v = -0.3;
    const auto texel = [&](double du, double dv) {
        const auto wrap = [](double p, int n) { return ((static_cast<int>(std::floor(p * n)) % n) + n) % n; };
        return 8 * wrap(dv + v, 4) + wrap(du + u, 8);
    };
    const auto lookAtStep = [&](int step) {
        float wo[3], wi[3];
        symmetricPair((step + 0.5) / 100.0 * M_PI / 2.0, wo, wi);
        return look(f, wo, wi, 0.0f, -0.3f);
    };
    // The first two pairs as published.
    const double first[2][2] = {{0.2337270, 0.8823387}, {0.4845325, 0.0793775}};
    EXPECT_NEAR(lookAtStep(0),
                0.5 * texel(first[0][0], first[0][1]) + 0.5 * texel(first[1][0], first[1][1]), 1e-2);
    // Step 44 blends with step 45, which is pair 0 again.
    EXPECT_NEAR(lookAtStep(44),
                0.5 * texel(kFlakeOffsets[88], kFlakeOffsets[89]) + 0.5 * texel(first[0][0], first[0][1]), 1e-2);
    // Steps 90 and 91 read pairs 0 and 1.
    EXPECT_NEAR(lookAtStep(90), lookAtStep(0), 1e-2);
    for (int k = 0; k < 2 * kFlakeOffsetCount; ++k) {
        EXPECT_GE(kFlakeOffsets[k], 0.0f);
        EXPECT_LT(kFlakeOffsets[k], 1.0f);
    }
}

// The look-up's formula in double precision for a flake BTF whose slices are
// constant: s(row, slice) = 10 row + slice + 1 where present, else 0.
struct Reference {
    double numThetaF;
    std::vector<std::size_t> slices;

    double slice(std::size_t row, std::size_t s) const
    {
        return row < slices.size() && s < slices[row] ? 10.0 * row + s + 1.0 : 0.0;
    }
    // Nothing when a position lies too close to a step boundary for float
    // and double to agree on the step.
    bool operator()(const double wo[3], const double wi[3], double ior, bool noRefraction, double& out) const
    {
        double o[3] = {wo[0], wo[1], wo[2]}, i[3] = {wi[0], wi[1], wi[2]};
        if (!noRefraction) {
            for (double* d : {o, i}) {
                const double k = 1.0 - (1.0 - d[2] * d[2]) / (ior * ior);
                if (k >= 0.0) {
                    d[0] /= ior;
                    d[1] /= ior;
                    d[2] = std::sqrt(k);
                }
            }
        }
        double h[3] = {o[0] + i[0], o[1] + i[1], o[2] + i[2]};
        const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        const double il = std::sqrt(i[0] * i[0] + i[1] * i[1] + i[2] * i[2]);
        for (double& c : h)
            c /= hl;
        const double thetaH = std::acos(std::clamp(h[2], -1.0, 1.0));
        const double thetaD = std::acos(std::clamp((h[0] * i[0] + h[1] * i[1] + h[2] * i[2]) / il, -1.0, 1.0));
        const double xF = thetaH / (M_PI / 2) * numThetaF, xI = thetaD / (M_PI / 2) * numThetaF;
        for (double x : {xF, xI})
            if (std::fabs(x - std::round(x)) < 1e-3)
                return false;
        const std::size_t iF = static_cast<std::size_t>(std::floor(xF)), iI = static_cast<std::size_t>(std::floor(xI));
        const double wF = xF - iF, wI = xI - iI;
        const double low = slice(iI, iF) * (1 - wF) + slice(iI, iF + 1) * wF;
        const double high = slice(iI + 1, iF) * (1 - wF) + slice(iI + 1, iF + 1) * wF;
        out = low * (1 - wI) + high * wI;
        return true;
    }
};

TEST(Cpa2FlakeLookup, BlendsAnglesAsTheReferenceWithAndWithoutRefraction)
{
    // Rows of 3, 2, 4 and 1 slices for 4 steps: the missing slices read 0.
    const Reference ref{4.0, {3, 2, 4, 1}};
    const FlakeBtf f = makeFlakes(4, 4, ref.slices, 2, 2, [&](std::size_t r, std::size_t s, std::size_t, std::size_t) {
        return static_cast<float>(ref.slice(r, s));
    });
    int compared = 0;
    for (double thetaO : {0.05, 0.4, 0.8, 1.2})
        for (double phiO : {0.0, 2.0})
            for (double thetaI : {0.1, 0.5, 0.9, 1.3})
                for (double phiI : {0.5, 3.5})
                    for (const auto& [ior, noRefraction] : {std::pair{1.0, true}, std::pair{1.5, false}, std::pair{1.5, true}}) {
                        const double wo[3] = {std::sin(thetaO) * std::cos(phiO), std::sin(thetaO) * std::sin(phiO),
                                              std::cos(thetaO)};
                        const double wi[3] = {std::sin(thetaI) * std::cos(phiI), std::sin(thetaI) * std::sin(phiI),
                                              std::cos(thetaI)};
                        double want = 0.0;
                        if (!ref(wo, wi, ior, noRefraction, want))
                            continue;
                        const float o[3] = {float(wo[0]), float(wo[1]), float(wo[2])};
                        const float i[3] = {float(wi[0]), float(wi[1]), float(wi[2])};
                        SCOPED_TRACE(testing::Message() << thetaO << " " << phiO << " " << thetaI << " " << phiI
                                                        << " ior " << ior << (noRefraction ? " flat" : " bent"));
                        EXPECT_NEAR(look(f, o, i, 0.25f, 0.25f, static_cast<float>(ior), noRefraction), want, 2e-3);
                        ++compared;
                    }
    EXPECT_GT(compared, 150);
}

} // namespace
