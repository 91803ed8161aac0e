// Batch and record evaluation against the direct one, the evaluation edge
// cases, the frames, and the anisotropic Cook-Torrance distribution.

#include "BrdfTestModels.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brdftest;

namespace {

// Checks the models' batch and record paths, their cut-offs and their tangent frames against
// direct evaluation or formulas worked out by hand. evaluateSpecular is the reference for both
// fast paths: a batch entry must equal the diffuse term plus ks times its value, and a geometry
// record must give that same sum times its weight. A record has to be filled before it is
// evaluated, because the directions, the normal and the weight reach the evaluation only through
// it. Buffers start as NaN or a marker value, so entries that are skipped or read too early show
// up in the results. Tests that draw random input seed their own generator, so their samples do
// not depend on test order.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Parameters with a zero cross term for the covariance classes (the records
// read their two axes only).
std::vector<float> recordParameters(const NamedModel& m, std::mt19937& rng)
{
    // The whole set is drawn before entry 1 is cleared, so the generator advances exactly as it
    // does for a plain sampleParameters call.
    auto p = sampleParameters(m, rng);
    if (m.family == Family::Ward && m.anisotropy == 2)
        p[1] = 0.0f;
    return p;
}

} // namespace

TEST(BrdfEvaluation, BatchEqualsTheScalarLoopPlusTheDiffuseTerm)
{
    std::mt19937 rng(7);
    for (const auto& m : allModels()) {
        SCOPED_TRACE(m.key);
        const auto params = sampleParameters(m, rng);
        const float f = sampleFresnel(m.fresnel, rng);
        // Models whose Fresnel code is 'N' get a null pointer, so the batch and the direct call
        // must both accept null for them.
        const float* fresnel = m.fresnel == 'N' ? nullptr : &f;
        const V3 N = unitVector(0.2f, -0.3f, 0.9f);
        const float rotation = 0.8f, kd = 0.35f, ks = 0.6f;
        std::vector<V3> L, V;
        for (int i = 0; i < 64; ++i) {
            const Geometry g = sampleGeometry(rng, 0.7f, 0.05f);
            // Some lights below the horizon exercise the clamped cosine.
            L.push_back(i % 8 == 0 ? -1.0f * g.L : g.L);
            V.push_back(g.V);
        }
        // Rebuilt around this N: the sampled geometries have their own normals.
        std::vector<float> out(64, kNaN);
        // The output buffer holds NaN at this point, and NaN never compares equal, so an entry
        // that the batch skips fails the loop below.
        m.model->evaluateBatch(N, rotation, &kd, &ks, params.data(), fresnel, L.data(), V.data(), out.data(), 64);
        for (int i = 0; i < 64; ++i) {
            // The clamp removes the diffuse part for lights behind N, and the same clamped value
            // goes to evaluateSpecular, which takes the cosine from its caller.
            const float cosL = std::max(0.0f, dot(N, L[i]));
            const float expected =
                kd * cosL * kInvPi + ks * m.model->evaluateSpecular(N, rotation, params.data(), fresnel, L[i], V[i], cosL);
            EXPECT_FLOAT_EQ(out[i], expected) << i;
        }
        // A count of 0 must write nothing, even though all the input pointers are valid.
        std::vector<float> untouched(4, 7.0f);
        m.model->evaluateBatch(N, rotation, &kd, &ks, params.data(), fresnel, L.data(), V.data(), untouched.data(), 0);
        EXPECT_EQ(untouched, std::vector<float>(4, 7.0f));
    }
}

TEST(BrdfEvaluation, GeometryRecordEqualsTheDirectEvaluationForEveryRecordKind)
{
    std::mt19937 rng(11);
    struct Size {
        std::string prefix;
        int bytes;
    };
    for (const auto& m : allModels()) {
        SCOPED_TRACE(m.key);
        const int bytes = m.model->geometryRecordSize();
        // 44 bytes are the 11 floats of the default layout: three vectors, the weight and the
        // angle. The exceptions below are 4 or 8 floats for Ward, and 6 or 12 for the two GGX
        // models picked by their exact key. A model that changes its layout needs its size changed
        // here too.
        int expectedBytes = 44;
        if (m.family == Family::Ward)
            expectedBytes = m.anisotropy == 0 ? 16 : 32;
        if (m.key == "GGX_1_SN")
            expectedBytes = 24;
        if (m.key == "GGX_0_SN")
            expectedBytes = 48;
        EXPECT_EQ(bytes, expectedBytes);
        for (int i = 0; i < 8; ++i) {
            const Geometry g = sampleGeometry(rng, 0.6f, 0.15f);
            const auto params = recordParameters(m, rng);
            const float f = sampleFresnel(m.fresnel, rng);
            const float* fresnel = m.fresnel == 'N' ? nullptr : &f;
            const float rotation = uniform(rng, -3.0f, 3.0f), weight = uniform(rng, 0.2f, 2.0f);
            const float kd = 0.3f, ks = 0.7f;
            // NaN spreads through arithmetic, so an entry that the evaluation uses but the fill
            // never wrote makes the comparison fail.
            std::vector<float> record(static_cast<std::size_t>(bytes) / sizeof(float), kNaN);
            // The fill takes neither the roughness nor the Fresnel value. Those arrive at
            // evaluation, so one record can serve several parameter sets.
            m.model->fillGeometryRecord(g.N, rotation, weight, g.L, g.V, record.data());
            float fromRecord = kNaN;
            m.model->evaluateGeometryRecord(&fromRecord, kd, ks, params.data(), fresnel, record.data());
            const float cosL = std::max(0.0f, dot(g.N, g.L));
            // The weight scales the diffuse and the specular part alike, because the evaluation
            // call has no weight argument and must find it in the record.
            const double direct =
                (kd * cosL * kInvPi +
                 ks * m.model->evaluateSpecular(g.N, rotation, params.data(), fresnel, g.L, g.V, cosL)) *
                weight;
            // The relative part follows the size of the value; the 1e-7 floor keeps the tolerance
            // above zero when the direct value is 0 or tiny.
            EXPECT_NEAR(fromRecord, direct, 2e-5 * std::abs(direct) + 1e-7);
        }
    }
}

TEST(BrdfEvaluation, RecordLayoutsAndTheirGuards)
{
    const V3 N(0, 0, 1);
    // Default layout: N, then V before L, then the weight before the angle.
    const Phong75BrdfModel<float> phong;
    const V3 L = unitVector(0.3f, 0.0f, 0.9f), V = unitVector(-0.2f, 0.4f, 0.8f);
    float r[11];
    phong.fillGeometryRecord(N, 0.25f, 2.0f, L, V, r);
    // The comparison is exact because this layout stores its inputs unchanged; with the weight at
    // 2 and the angle at 0.25, a swap of the last two entries would show.
    const float expected[11] = {0, 0, 1, V[0], V[1], V[2], L[0], L[1], L[2], 2.0f, 0.25f};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(r[i], expected[i]) << i;

    // Directions with N·(L + V) <= 0 give Ward records with zero leading entries.
    const V3 below = unitVector(0.2f, 0.0f, -0.9f), barely = unitVector(-0.3f, 0.0f, 0.1f);
    // After normalising, the z parts are about -0.976 and 0.316, so N·(L + V) is about -0.66 and
    // the guard applies although V itself is above the horizon.
    const Ward92BrdfModel<float, 0, FresnelSchlick> ward0;
    float w0[4] = {kNaN, kNaN, kNaN, kNaN};
    ward0.fillGeometryRecord(N, 0.0f, 1.0f, below, barely, w0);
    EXPECT_EQ(w0[0], 0.0f);
    EXPECT_EQ(w0[1], 0.0f);
    EXPECT_EQ(w0[2], 0.0f);
    // Its unwritten Fresnel cosine is not read: no NaN from the buffer.
    const Ward92BrdfModel<float, 0, FresnelFull> wardFull;
    float full[4] = {kNaN, kNaN, kNaN, kNaN};
    wardFull.fillGeometryRecord(N, 0.0f, 1.0f, below, barely, full);
    const float alpha0 = 0.3f, ior = 1.5f;
    float value = kNaN;
    wardFull.evaluateGeometryRecord(&value, 0.5f, 1.0f, &alpha0, &ior, full);
    // kd is 0.5 here, so an exact 0 needs the diffuse part to vanish as well as the specular one.
    EXPECT_EQ(value, 0.0f);
    const WardDuer06BrdfModel<float, 1, FresnelNone> ward1;
    float w1[8];
    std::fill(w1, w1 + 8, kNaN);
    ward1.fillGeometryRecord(N, 0.4f, 1.0f, below, barely, w1);
    // Unlike the isotropic record, where one entry may stay unwritten, all eight entries must be
    // set here.
    for (float x : w1)
        EXPECT_EQ(x, 0.0f);

    // A weight of 0 zeroes the weighted entries, the geometric ones stay.
    ward0.fillGeometryRecord(N, 0.0f, 0.0f, L, V, w0);
    EXPECT_EQ(w0[0], 0.0f);
    EXPECT_EQ(w0[2], 0.0f);
    // Entry 1 was 0 after the earlier guarded fill of the same buffer, so a strictly negative
    // value shows that this call wrote it. Entry 3 started as NaN, which would fail the next check
    // if it were still there.
    EXPECT_LT(w0[1], 0.0f);
    EXPECT_GT(w0[3], 0.0f);

    // GGX records at a grazing view: the second entry is 0 and the entries
    // of the specular part are left as they were.
    const GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float> ggx;
    const V3 grazing = unitVector(1.0f, 0.0f, 0.005f);
    // The view's cosine is about 0.005, an elevation of roughly 0.3 degrees. The value 5 marks
    // entries the fill leaves alone; entries 10 and 11 are not compared.
    float g[12];
    std::fill(g, g + 12, 5.0f);
    ggx.fillGeometryRecord(N, 0.3f, 1.0f, L, grazing, g);
    EXPECT_GT(g[0], 0.0f);
    EXPECT_EQ(g[1], 0.0f);
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(g[i], 5.0f) << i;
    const float alpha[2] = {0.2f, 0.3f}, f0 = 0.04f;
    float out = kNaN;
    ggx.evaluateGeometryRecord(&out, 0.5f, 1.0f, alpha, &f0, g);
    // Only kd times entry 0 may remain, although ks is 1. The zero in entry 1 has to stop the
    // evaluation from using the leftover fives.
    EXPECT_FLOAT_EQ(out, 0.5f * g[0]);
}

TEST(BrdfEvaluation, WardPrefactorsClampTheirCosines)
{
    const V3 N(0, 0, 1);
    const V3 V = unitVector(0.9987492f, 0.0f, 0.05f);   // cos V = 0.05
    const V3 L = unitVector(-0.95f, 0.05f, 0.3f);
    const float cosL = dot(N, L);
    // With alpha 0.4, k is 6.25.
    const float alpha = 0.4f, k = 1.0f / (alpha * alpha);
    const V3 H = L + V;
    // H is not normalised, which is fine because its length cancels in H·H / (N·H)². For an angle
    // θ between H and N the exponent is -tan²θ / alpha². Here the ratio is about 1.038, so e is
    // about exp(-0.237) = 0.79.
    const double e = std::exp((1.0 - double(dot(H, H)) / (double(H[2]) * H[2])) * k);
    using Ward92 = Ward92BrdfModel<float, 0, FresnelNone>;
    using Duer = WardDuer06BrdfModel<float, 0, FresnelNone>;
    using VRay = WardVRayBrdfModel<float, 0, FresnelNone>;
    using Balanced = WardBalanced10BrdfModel<float, 0, FresnelNone>;
    // Ward 1992 takes 0.1 in place of cos V = 0.05.
    EXPECT_NEAR(Ward92::isotropicLobe(N, k, L, V, cosL),
                0.25 * std::sqrt(cosL / 0.1) * e, 1e-5 * e);
    // The lobe already contains the factor cos L, which cancels the one in the denominator. That
    // leaves 0.25 / 0.1 = 2.5 times e; without the clamp, cos V = 0.05 would give 5 times e.
    EXPECT_NEAR(Duer::isotropicLobe(N, k, L, V, cosL), 0.25 / 0.1 * e, 1e-5 * e);
    // The V-Ray form divides by the larger of the two cosines.
    EXPECT_NEAR(VRay::isotropicLobe(N, k, L, V, cosL), 0.25 / cosL * e, 1e-5 * e);
    const double hh = dot(H, H), nh = H[2];
    // This form has no view cosine in its prefactor, so there is nothing to clamp; the powers of H
    // agree in degree with the missing normalisation of H.
    EXPECT_NEAR(Balanced::isotropicLobe(N, k, L, V, cosL),
                cosL * hh / (nh * nh * nh * nh) * e, 1e-5 * e);
}

TEST(BrdfEvaluation, MicrofacetModelsVanishWithinHalfADegreeOfTheHorizon)
{
    const V3 N(0, 0, 1);
    const V3 L = unitVector(-0.3f, 0.0f, 0.95f);
    const float f0 = 0.5f;
    struct Case {
        std::shared_ptr<Model> model;
        std::vector<float> p;
    };
    const std::vector<Case> cases = {
        {std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 1>>(), {0.3f}},
        {std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 0>>(), {0.3f, 0.5f}},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), {0.3f}},
        {std::make_shared<GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float>>(), {0.3f, 0.2f}},
    };
    for (const auto& c : cases) {
        // The limit at 89.5 degrees is a cosine of about 0.0087. The two views lie on either side
        // of it, with cosines of about 0.0070 and 0.0105, while the light stays high so that only
        // the view can trigger the cut.
        const double below = 89.6 * 3.14159265358979 / 180.0, above = 89.4 * 3.14159265358979 / 180.0;
        const V3 grazing(static_cast<float>(std::sin(below)), 0.0f, static_cast<float>(std::cos(below)));
        const V3 nearly(static_cast<float>(std::sin(above)), 0.0f, static_cast<float>(std::cos(above)));
        // Exactly 0 is required, a hard cut and not a fade, and the next check shows that the lobe
        // is still alive 0.2 degrees higher.
        EXPECT_EQ(c.model->evaluateSpecular(N, 0.2f, c.p.data(), &f0, L, grazing, dot(N, L)), 0.0f);
        EXPECT_GT(c.model->evaluateSpecular(N, 0.2f, c.p.data(), &f0, L, nearly, dot(N, L)), 0.0f);
    }
}

TEST(BrdfEvaluation, GGXWithZeroRoughnessHasNoSpecularTerm)
{
    const GGXBrdfModelSmithFSchlick<float, 1> ggx;
    const V3 N(0, 0, 1);
    const V3 L = unitVector(0.3f, 0.1f, 0.9f), V = unitVector(-0.3f, -0.1f, 0.9f);
    const float zero = 0.0f, f0 = 1.0f;
    // The zero comes from the normalisation factor: specularLobe, checked below, is not zero for
    // the same roughness.
    EXPECT_EQ(ggx.lobeNormalization(&zero), 0.0f);
    EXPECT_EQ(ggx.evaluateSpecular(N, 0, &zero, &f0, L, V, dot(N, L)), 0.0f);
    // The lobe itself takes 0.001 in the distribution and 0 in the shadowing
    // term (G1 = 1): D' = 1 / ((1 - c²) / 0.001² + c²)², times ¼ / cos V.
    const V3 H = unitVector(0.0f, 0.0f, 1.0f);
    // L and V mirror each other about N, so H falls on N, c is 1 and d is 1. The expected lobe is
    // then 0.25 / 0.943, about 0.265. The mirroring matters because 1 - c² is multiplied by a
    // million, so even a rounding error of 1e-7 would shift d by 0.1.
    const double c = dot(N, H), d = (1 - c * c) / (0.001 * 0.001) + c * c;
    EXPECT_NEAR(ggx.specularLobe(N, 0, &zero, &f0, L, V, dot(N, L)), 1.0 / (d * d) * 0.25 / dot(N, V), 1e-5);
    // One negative roughness is enough to switch the model off, even though the other axis is
    // valid.
    const float negative[2] = {-0.2f, 0.3f};
    const GGXBrdfModelSmithFSchlick<float, 0> aniso;
    EXPECT_EQ(aniso.lobeNormalization(negative), 0.0f);
    EXPECT_EQ(aniso.evaluateSpecular(N, 0, negative, &f0, L, V, dot(N, L)), 0.0f);
}

TEST(BrdfEvaluation, GaussianThetaBlocks)
{
    const V3 N(0, 0, 1);
    const V3 L = unitVector(-0.2f, 0.05f, 0.95f);
    // A block is two lobes of four values each, with the width third and the amplitude last.
    const std::vector<float> first = {0.1f, 0.0f, 0.3f, 1.0f, -0.1f, 0.1f, 0.2f, 0.5f};
    const std::vector<float> second = {0.3f, 0.2f, 0.5f, 2.0f, 0.0f, 0.0f, 0.4f, 0.1f};
    std::vector<float> both = first;
    // Blocks follow one another in the order of the theta angles, so the first eight values belong
    // to 0.2 and the next eight to 0.6.
    both.insert(both.end(), second.begin(), second.end());
    const GaussianBrdfModel<float, 1> one(2, 4, {0.4f});
    const GaussianBrdfModel<float, 1> two(2, 4, {0.2f, 0.6f});
    // A view at θ = 0.1 lies below the first angle and takes the first block.
    const V3 V(std::sin(0.1f), 0.0f, std::cos(0.1f));
    const float a = one.evaluateSpecular(N, 0.3f, first.data(), nullptr, L, V, dot(N, L));
    EXPECT_GT(a, 0.0f);
    EXPECT_FLOAT_EQ(two.evaluateSpecular(N, 0.3f, both.data(), nullptr, L, V, dot(N, L)), a);
    // Half-way between the angles the blocks mix half and half.
    const V3 mid(std::sin(0.4f), 0.0f, std::cos(0.4f));
    // The mix weight is (0.4 - 0.2) / (0.6 - 0.2) = 0.5. It applies to the parameters and not to
    // the finished values: the first lobe gets the width (0.3 + 0.5) / 2 = 0.4, which is not the
    // same as averaging two lobe values.
    std::vector<float> mean(8);
    for (int i = 0; i < 8; ++i)
        mean[i] = 0.5f * (first[i] + second[i]);
    EXPECT_NEAR(two.evaluateSpecular(N, 0.3f, both.data(), nullptr, L, mid, dot(N, L)),
                one.evaluateSpecular(N, 0.3f, mean.data(), nullptr, L, mid, dot(N, L)), 1e-5);
    // With one theta angle the view elevation does not matter.
    const V3 steep(std::sin(1.2f), 0.0f, std::cos(1.2f));
    EXPECT_GT(one.evaluateSpecular(N, 0.0f, first.data(), nullptr, steep, steep, 1.0f), 0.0f);
    // No lobes, or no theta angles: no specular value.
    const GaussianBrdfModel<float, 0> none(0, 4, {0.4f});
    EXPECT_EQ(none.evaluateSpecular(N, 0, first.data(), nullptr, L, V, dot(N, L)), 0.0f);
    // An empty angle list leaves no block to select, so the model must return before it looks one
    // up.
    const GaussianBrdfModel<float, 0> noAngles(2, 4, {});
    EXPECT_EQ(noAngles.evaluateSpecular(N, 0, first.data(), nullptr, L, V, dot(N, L)), 0.0f);
}

TEST(BrdfFrames, BuildFrameIsOrthonormalAlsoForAParallelPreference)
{
    struct Case {
        V3 d, p;
    };
    // In the last two cases nothing is left of p once its part along d is removed, so buildFrame
    // has to choose another direction. The test asks only for unit, perpendicular vectors there,
    // not for a particular tangent.
    const std::vector<Case> cases = {
        {V3(0, 0, 1), V3(1, 0, 0)},
        {unitVector(0.3f, 0.4f, 0.8f), V3(1, 0, 0)},
        {unitVector(0.3f, 0.4f, 0.8f), unitVector(0.3f, 0.4f, 0.8f)},   // parallel
        {V3(0, 0, 1), V3(0, 0, -1)},                                     // antiparallel
    };
    for (const auto& c : cases) {
        V3 t, b;
        buildFrame(c.d, c.p, t, b);
        EXPECT_NEAR(t.length(), 1.0f, 1e-6f);
        EXPECT_NEAR(b.length(), 1.0f, 1e-6f);
        EXPECT_NEAR(dot(t, c.d), 0.0f, 1e-6f);
        EXPECT_NEAR(dot(b, c.d), 0.0f, 1e-6f);
        EXPECT_NEAR(dot(t, b), 0.0f, 1e-6f);
    }
    V3 t, b;
    buildFrame(V3(0, 0, 1), unitVector(1.0f, 0.0f, 0.5f), t, b);
    // Removing the z part of the preference leaves only x, which is then scaled back to length 1.
    EXPECT_NEAR(t[0], 1.0f, 1e-6f);   // the preferred direction, made perpendicular
}

TEST(BrdfFrames, RotatedTangentFrameTurnsAboutTheNormal)
{
    const V3 n = unitVector(0.3f, -0.2f, 0.9f);
    V3 t0, b0, t, b;
    rotatedTangentFrame(n, 0.0f, t0, b0);
    rotatedTangentFrame(n, 0.6f, t, b);
    EXPECT_NEAR(dot(t, t0), std::cos(0.6f), 1e-6f);
    // The cosine alone would also accept a turn by -0.6; the sine against t0 × n fixes the sense
    // of rotation.
    EXPECT_NEAR(dot(t, cross(t0, n)), std::sin(0.6f), 1e-6f);
    EXPECT_NEAR(dot(t, n), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(b, n), 0.0f, 1e-6f);
    // The bitangent is t × n, so t × b points along -n. Code that assumes the opposite handedness
    // would see the second axis flipped.
    EXPECT_NEAR(dot(b, cross(t, n)), 1.0f, 1e-6f);
    // A normal along y has no frame: the zero vectors stay zero.
    rotatedTangentFrame(V3(0, 1, 0), 0.3f, t, b);
    EXPECT_EQ(t, V3(0, 0, 0));
    EXPECT_EQ(b, V3(0, 0, 0));
}

// ---------------------------------------------------------------------------
// Anisotropic Cook-Torrance: the Beckmann distribution with two roughness
// values (it used to give 0 everywhere).

TEST(BrdfCookTorrance, AnisotropicWithEqualRoughnessEqualsIsotropic)
{
    std::mt19937 rng(1982);
    // Within a pair the models differ only in the last template argument, 0 for two roughness
    // values and 1 for one.
    const std::vector<std::pair<std::shared_ptr<Model>, std::shared_ptr<Model>>> pairs = {
        {std::make_shared<CookTorranceBrdfModelClassic<float, 1, 0>>(), std::make_shared<CookTorranceBrdfModelClassic<float, 1, 1>>()},
        {std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 0>>(), std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 1>>()},
        {std::make_shared<CookTorranceBrdfModelFSchlickNormalized<float, 1, 0>>(),
         std::make_shared<CookTorranceBrdfModelFSchlickNormalized<float, 1, 1>>()},
    };
    int lit = 0;
    for (const auto& [aniso, iso] : pairs)
        for (int i = 0; i < 50; ++i) {
            const Geometry g = sampleGeometry(rng, 0.8f, 0.05f);
            const float m = uniform(rng, 0.1f, 0.7f);
            const float both[2] = {m, m};
            // The classic models read this as a refractive index, so alternating the values covers
            // indices above and below 1.
            const float f = i % 2 ? 1.6f : 0.3f;
            // With equal roughness on both axes the lobe is round, so an arbitrary rotation must
            // not change the anisotropic result.
            const float rot = uniform(rng, -3.0f, 3.0f);
            const float cosL = dot(g.N, g.L);
            const float a = aniso->evaluateSpecular(g.N, rot, both, &f, g.L, g.V, cosL);
            const float b = iso->evaluateSpecular(g.N, rot, &m, &f, g.L, g.V, cosL);
            // Both lit or both dark; values agree to single precision (the
            // isotropic exponent loses a few bits to 1 - cos²).
            EXPECT_EQ(a > 0.0f, b > 0.0f);
            EXPECT_NEAR(a, b, 1e-4f * b + 1e-30f);
            lit += b > 0.0f ? 1 : 0;
        }
    // Two models that return 0 everywhere would pass every comparison above. Requiring more than
    // 140 lit samples out of 3 × 50 = 150 rules that out.
    EXPECT_GT(lit, 140);
}

TEST(BrdfCookTorrance, AnisotropicLobeFollowsItsAxes)
{
    const CookTorranceBrdfModelFSchlick<float, 1, 0> model;
    const V3 N = unitVector(0.1f, 0.2f, 0.95f);
    V3 t, b;
    // The angle must match the 0.4 passed to evaluateSpecular below, otherwise t and b would not
    // be the axes that the model uses.
    rotatedTangentFrame(N, 0.4f, t, b);
    const V3 V = unitVector(0.0f, 0.0f, 1.0f);
    const float f0 = 0.04f;
    const float p[2] = {0.1f, 0.4f};
    // Half vectors tilted by the same angle along each axis: the lobe is wider
    // along the second, rougher axis.
    const auto lightFor = [&](const V3& axis) {
        // 0.3122499 is sqrt(1 - 0.95²), so h has unit length and leans about 18 degrees from N
        // towards the axis.
        V3 h = 0.95f * N + 0.3122499f * axis;
        h.normalize();
        // Reflecting V about h makes h the half vector of the resulting light and V.
        V3 l = (2.0f * dot(V, h)) * h - V;
        l.normalize();
        return l;
    };
    const V3 alongT = lightFor(t), alongB = lightFor(b);
    const float vt = model.evaluateSpecular(N, 0.4f, p, &f0, alongT, V, dot(N, alongT));
    const float vb = model.evaluateSpecular(N, 0.4f, p, &f0, alongB, V, dot(N, alongB));
    // tan² of the tilt is about 0.108, so the Beckmann exponent is about -10.8 for roughness 0.1
    // and -0.68 for 0.4. The lobes differ by a factor near e^10, which leaves the factor 10 a wide
    // margin.
    EXPECT_GT(vb, 10.0f * vt);
    // Swapping the roughness values and turning the frame a quarter turn
    // describes the same surface.
    const float swapped[2] = {0.4f, 0.1f};
    // A quarter turn puts the first axis on the old second one, up to a sign that does not matter
    // because the lobe is symmetric. The roughness 0.4 therefore acts along the same direction as
    // before.
    const float turned = 0.4f + 1.5707964f;
    EXPECT_NEAR(model.evaluateSpecular(N, turned, swapped, &f0, alongT, V, dot(N, alongT)), vt, 1e-4f * vt);
    EXPECT_NEAR(model.evaluateSpecular(N, turned, swapped, &f0, alongB, V, dot(N, alongB)), vb, 1e-4f * vb);
}

TEST(BrdfCookTorrance, AnisotropicNeverGivesNaN)
{
    const CookTorranceBrdfModelClassic<float, 1, 0> model;
    const float ior = 1.5f;
    struct Case {
        const char* what;
        V3 N, L, V;
        float mx, my;
    };
    const V3 z(0, 0, 1);
    // Each row aims at a division or an overflow. Squared in single precision, 1e-30 becomes 0 and
    // 1e30 becomes infinity; the opposite directions nearly cancel in L + V; a normal along y
    // yields zero tangent vectors. The result may be 0, but it must be finite and not negative.
    const std::vector<Case> cases = {
        {"normal along y (no tangent frame)", V3(0, 1, 0), unitVector(0.3f, 0.9f, 0.0f), unitVector(-0.3f, 0.9f, 0.1f), 0.2f, 0.5f},
        {"half vector along the normal", z, z, z, 0.2f, 0.5f},
        {"zero roughness", z, unitVector(0.2f, 0, 1), unitVector(-0.2f, 0, 1), 0.0f, 0.3f},
        {"both zero", z, z, z, 0.0f, 0.0f},
        {"negative roughness", z, unitVector(0.2f, 0, 1), unitVector(-0.2f, 0, 1), -0.3f, 0.3f},
        {"tiny roughness", z, unitVector(0.2f, 0, 1), unitVector(-0.2f, 0, 1), 1e-30f, 1e-30f},
        {"huge roughness", z, unitVector(0.2f, 0, 1), unitVector(-0.2f, 0, 1), 1e30f, 1e30f},
        {"grazing view", z, unitVector(0.2f, 0, 1), unitVector(1.0f, 0, 0.001f), 0.2f, 0.5f},
        {"light below", z, unitVector(0.2f, 0, -1), unitVector(-0.2f, 0, 1), 0.2f, 0.5f},
        {"opposite directions", z, unitVector(1, 0, 0.01f), unitVector(-1, 0, 0.01f), 0.2f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float p[2] = {c.mx, c.my};
        for (float rot : {0.0f, 0.7f, -2.0f}) {
            // The cosine is clamped as the batch test does it, so the light below the surface
            // arrives with 0 and not with a negative value.
            const float v = model.evaluateSpecular(c.N, rot, p, &ior, c.L, c.V, std::max(0.0f, dot(c.N, c.L)));
            EXPECT_FALSE(std::isnan(v));
            EXPECT_FALSE(std::isinf(v));
            EXPECT_GE(v, 0.0f);
        }
    }
}
