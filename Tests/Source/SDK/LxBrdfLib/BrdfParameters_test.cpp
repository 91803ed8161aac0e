// Identity, normalisation, Fresnel flags, bounds, initial values, roughness
// conversions, optimisation transforms and the parameter operations of the
// model family.

#include "BrdfTestModels.h"

#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <stdexcept>

using namespace brdftest;

namespace {

// gtest's EXPECT_EQ and EXPECT_FLOAT_EQ both accept two equal infinities, so this serves directly
// as the expected value of an unbounded result.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The indices are written out case by case instead of being cast from the enum, so reordering
// Family cannot change what the tests expect. A value outside the listed cases falls through to
// -1, which matches no family.
int familyIndex(Family f)
{
    switch (f) {
    case Family::Gaussian: return 0;
    case Family::Gaussian2: return 1;
    case Family::Phong: return 2;
    case Family::BlinnPhong: return 3;
    case Family::Ward: return 4;
    case Family::CookTorrance: return 5;
    case Family::GGX: return 6;
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Identity, normalisation and Fresnel flags.

TEST(BrdfModelIdentity, SpecularModelFlagsAndCounts)
{
    // Counts the models with a Fresnel parameter, leaving out the Gaussian2 wrappers. The total at
    // the end of the test makes it fail if such models drop out of allModels(), which the
    // per-model checks could not notice.
    int withFresnel = 0;
    for (const auto& m : allModels()) {
        SCOPED_TRACE(m.key);
        EXPECT_EQ(m.model->specularModel().index(), familyIndex(m.family));
        // Only the Ward family varies here, and its key letter 'N' means no Fresnel term.
        // Cook-Torrance, GGX and Gaussian2 are expected to have one in each instance, and the
        // remaining families never.
        const bool fresnel = m.family == Family::Ward ? m.fresnel != 'N'
                             : m.family == Family::CookTorrance || m.family == Family::GGX || m.family == Family::Gaussian2;
        EXPECT_EQ(m.model->hasFresnel(), fresnel);
        EXPECT_EQ(m.model->numFresnelParameters(), fresnel ? 1 : 0);
        // The Ward classes without a Fresnel term still hold a policy, whose
        // flag is clear; models without a policy count as normalised.
        const bool policy = m.family == Family::Ward || fresnel;
        EXPECT_EQ(m.model->isFresnelNormalized(), !policy || m.fresnel == 'n');
        // The conditional operator binds more loosely than &&, so this adds 1 when both conditions
        // hold and 0 otherwise.
        withFresnel += fresnel && m.family != Family::Gaussian2 ? 1 : 0;
        int specular = 1;
        bool anisotropic = false;
        // The anisotropy number has two meanings. For Ward it counts upwards: 0 is isotropic, 1
        // has two roughness values and 2 adds a cross term, hence anisotropy + 1 parameters. For
        // the other families 0 is the anisotropic variant, so the same value 0 gives one parameter
        // for Ward but two for GGX.
        switch (m.family) {
        case Family::Ward:
            specular = m.anisotropy + 1;
            anisotropic = m.anisotropy != 0;
            break;
        case Family::Gaussian:
            specular = 0;
            anisotropic = m.anisotropy == 0;
            break;
        default:
            specular = m.anisotropy == 0 ? 2 : 1;
            anisotropic = m.anisotropy == 0;
        }
        EXPECT_EQ(m.model->numSpecularParameters(), specular);
        EXPECT_EQ(m.model->isAnisotropic(), anisotropic);
        // Parameter number 4 stands for the specular values, 6 for Fresnel and 5 for the Gaussian
        // lobe data. Their channel counts must agree with the dedicated count methods checked
        // above.
        EXPECT_EQ(m.model->numParameters(4), specular);
        EXPECT_EQ(m.model->numParameters(6), fresnel ? 1 : 0);
        if (m.family == Family::Gaussian) {
            EXPECT_EQ(m.model->numParameters(5), 2 * 4 * 2);   // theta angles × parameters × lobes
        } else if (m.family != Family::Gaussian2) {
            // Gaussian2 is left out because its count depends on the sizes given to its
            // constructor; GaussianTwoChannelCount checks it with known sizes.
            EXPECT_EQ(m.model->numParameters(5), 0);
        }
    }
    EXPECT_EQ(withFresnel, 36 + 6 + 4);
}

TEST(BrdfModelIdentity, LobeNormalizations)
{
    const float invPi = 0.31830987f, inv2Pi = 0.15915494f, inv8Pi = 0.039788734f;
    // p holds the specular parameters in the model's own order, and its length must match the
    // model because only the raw pointer is passed on.
    struct Case {
        std::shared_ptr<Model> model;
        std::vector<float> p;
        double expected;
    };
    // The Ward and GGX rows are 1/π over the product of the two roughness values: 0.2 alone gives
    // 0.2² = 0.04, and the pair 0.2 and 0.5 gives 0.1. In the second covariance row the cross term
    // 0.5 is cut to 0.02, so 0.0004 is subtracted under the root. A GGX roughness of zero or below
    // must give 0 instead of an infinite or negative factor.
    const std::vector<Case> cases = {
        {std::make_shared<Phong75BrdfModel<float>>(), {7.0f}, invPi},
        {std::make_shared<BlinnPhong77BrdfModel<float>>(), {7.0f}, invPi},
        {std::make_shared<PhongNormalizedBrdfModel<float>>(), {3.0f}, 9 * inv2Pi},
        {std::make_shared<PhongCosineLobe93BrdfModel<float>>(), {3.0f}, 10 * inv2Pi},
        {std::make_shared<BlinnPhongNormalizedBrdfModel<float>>(), {3.0f}, 10 * inv8Pi},
        {std::make_shared<BlinnPhongNormalizedVRayBrdfModel<float>>(), {3.0f}, 9 * inv8Pi},
        {std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 1>>(), {3.0f}, 9 * inv8Pi},
        {std::make_shared<BlinnPhongCosineLobeLikeBrdfModel<float>>(), {3.0f}, 14 * inv8Pi},
        {std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 0>>(), {3.0f, 1.0f}, std::sqrt(3.0 * 9.0) * inv8Pi},
        {std::make_shared<Ward92BrdfModel<float, 0, FresnelNone>>(), {0.2f}, invPi / 0.04},
        {std::make_shared<WardDuer06BrdfModel<float, 1, FresnelFull>>(), {0.2f, 0.5f}, invPi / 0.1},
        // Covariance: 1/(π sqrt(ac - b²)) of the limited matrix (b within 0.02).
        {std::make_shared<WardVRayBrdfModel<float, 2, FresnelSchlick>>(), {0.3f, 0.01f, 0.2f},
         invPi / std::sqrt(0.09 * 0.04 - 0.0001)},
        {std::make_shared<WardVRayBrdfModel<float, 2, FresnelSchlick>>(), {0.3f, 0.5f, 0.2f},
         invPi / std::sqrt(0.09 * 0.04 - 0.0004)},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), {0.2f}, 0.3183098861837907 / 0.04},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 0>>(), {0.2f, 0.4f}, 0.3183098861837907 / 0.08},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), {0.0f}, 0.0},
        {std::make_shared<GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float>>(), {-0.2f, 0.4f}, 0.0},
        {std::make_shared<CookTorranceBrdfModelClassic<float, 1, 0>>(), {0.2f, 0.4f}, 1.0},
        {std::make_shared<GaussianBrdfModel<float, 1>>(1, 4, std::vector<float>{0.3f}), {0, 0, 0.2f, 1}, 1.0},
        {std::make_shared<Gaussian2BrdfModelWrapper<float>>(std::make_shared<PhongNormalizedBrdfModel<float>>(), 1, 1, 1),
         {3.0f}, 9 * inv2Pi},
    };
    for (const auto& c : cases) {
        // The tolerance scales with the expected value, so a row that expects 0 has tolerance 0
        // and must match exactly.
        EXPECT_NEAR(c.model->lobeNormalization(c.p.data()), c.expected, 1e-6 * c.expected);
        EXPECT_FALSE(std::isnan(c.model->lobeNormalization(c.p.data())));
    }
    const float zero = 0.0f;
    // Ward does not share the zero guard of GGX: a roughness of 0 divides by zero and yields
    // infinity, and callers have to expect that.
    EXPECT_EQ((Ward92BrdfModel<float, 0, FresnelNone>()).lobeNormalization(&zero), kInf);
    const Gaussian2BrdfModelWrapper<float> wrapper(std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), 1, 1, 1);
    // The wrapper reports its own index 1 although the model inside is GGX, whose index is 6,
    // while the Fresnel flag agrees with the inner model.
    EXPECT_EQ(wrapper.specularModel().index(), 1);
    EXPECT_TRUE(wrapper.hasFresnel());
}

// ---------------------------------------------------------------------------
// Fresnel policy, bounds and initial values.

TEST(BrdfModelBounds, FresnelPolicyRanges)
{
    // Without a Fresnel term the range shrinks to the single value 1, and since fresnelWarp(1) is
    // 0 both transformed bounds are 0.
    const FresnelNone none;
    EXPECT_EQ(none.lowerBound, 1.0f);
    EXPECT_EQ(none.upperBound, 1.0f);
    EXPECT_EQ(none.transformedLowerBound, 0.0f);
    EXPECT_EQ(none.transformedUpperBound, 0.0f);
    // The warp is decreasing, so the bounds change places: the upper value 5 becomes the lower
    // transformed bound -0.831, and the transformed upper bound 0 belongs to the value 1.
    const FresnelFull full;
    EXPECT_EQ(full.upperBound, 5.0f);
    EXPECT_NEAR(full.transformedLowerBound, -0.83113527f, 1e-6f);
    EXPECT_EQ(full.transformedUpperBound, 0.0f);
    EXPECT_NEAR(full.transformedLowerBound, fresnelWarp(5.0f), 1e-6f);
    const FresnelSchlickNormalized schlick;
    EXPECT_EQ(schlick.lowerBound, 0.015f);
    EXPECT_EQ(schlick.transformedLowerBound, 0.0f);
    // The same reversal holds for Schlick: the smallest reflectance, 0.015, gives the largest
    // transformed value. The comparison with fresnelWarp below is looser because a
    // single-precision result near 58 carries a larger absolute error.
    EXPECT_NEAR(schlick.transformedUpperBound, 57.697979f, 1e-4f);
    EXPECT_NEAR(schlick.transformedUpperBound, fresnelWarp(0.015f), 1e-3f);
    EXPECT_EQ(schlick.optimizationLowerBound, schlick.transformedLowerBound);
    EXPECT_EQ(schlick.optimizationUpperBound, schlick.transformedUpperBound);
    // A negative value marks the user setting as absent; initialFresnel then falls back to the
    // default even in mode 1.
    EXPECT_EQ(schlick.userInitialValue, -1.0f);
    EXPECT_EQ(fresnelWarp(1.0f), 0.0f);
}

TEST(BrdfModelBounds, UserFresnelIsClampedAndUsedInModeOne)
{
    GGXBrdfModelSmithFSchlick<float, 1> ggx;
    // -5 lies outside the Fresnel ranges, so an output that was never written can be told from a
    // real result.
    float out = -5.0f;
    ggx.initialFresnel(&out, 1);   // unset: the default
    EXPECT_FLOAT_EQ(out, 0.03f);
    // The setter's console output is captured so that it does not clutter the test log.
    // GetCapturedStdout has to follow each capture, because it also restores the stream; its text
    // is dropped here.
    testing::internal::CaptureStdout();
    ggx.setInitialUserFresnel(0.01f);
    testing::internal::GetCapturedStdout();
    // The request for 0.01 is raised to the Schlick lower bound 0.015 when it is stored, not when
    // it is read later.
    EXPECT_FLOAT_EQ(ggx.fresnelTerm().userInitialValue, 0.015f);
    ggx.setInitialUserFresnel(0.5f);
    ggx.initialFresnel(&out, 1);
    EXPECT_FLOAT_EQ(out, 0.5f);
    // Only mode 1 reads the user value. Modes 0 and 2 still return the default 0.03 although 0.5
    // is stored.
    ggx.initialFresnel(&out, 0);
    EXPECT_FLOAT_EQ(out, 0.03f);
    ggx.initialFresnel(&out, 2);
    EXPECT_FLOAT_EQ(out, 0.03f);

    // This model works on another scale than the Schlick ones: its default is 1.4, and a request
    // for 9 is cut to the upper bound 5.
    CookTorranceBrdfModelClassic<float, 1, 1> classic;
    classic.initialFresnel(&out, 0);
    EXPECT_FLOAT_EQ(out, 1.4f);
    testing::internal::CaptureStdout();
    classic.setInitialUserFresnel(9.0f);
    testing::internal::GetCapturedStdout();
    classic.initialFresnel(&out, 1);
    EXPECT_FLOAT_EQ(out, 5.0f);

    const CookTorranceBrdfModelFSchlickNormalized<float, 1, 0> normalized;
    normalized.initialFresnel(&out, 2);
    EXPECT_FLOAT_EQ(out, 1.0f);

    Ward92BrdfModel<float, 0, FresnelNone> none;
    // The marker is set again because out holds 1.0 from the previous model. The Phong check at
    // the end of the test relies on it as well.
    out = -5.0f;
    none.initialFresnel(&out, 0);
    EXPECT_EQ(out, -5.0f);   // no Fresnel parameter: untouched
    testing::internal::CaptureStdout();
    none.setInitialUserFresnel(0.5f);
    testing::internal::GetCapturedStdout();
    // The range of this policy is the single point 1, so any request ends up as 1.
    EXPECT_EQ(none.fresnelTerm().userInitialValue, 1.0f);

    PhongNormalizedBrdfModel<float> phong;
    phong.setInitialUserFresnel(0.5f);
    phong.initialFresnel(&out, 1);
    EXPECT_EQ(out, -5.0f);
}

TEST(BrdfModelBounds, FresnelUpperBound)
{
    // hint is the specular colour value passed to fresnelUpperBound, and expected is the largest
    // Fresnel factor the model allows for it.
    struct Case {
        std::shared_ptr<Model> model;
        float hint;
        float expected;
    };
    // Normalised models and those without a Fresnel term give 1. Isotropic Ward, the isotropic
    // Cook-Torrance Schlick model and the Gaussian2 wrapper give no limit. The others return the
    // reciprocal of the hint: 0.5 gives 2 and 0.25 gives 4. With Schlick a hint of 0 is first
    // raised to 0.015, which keeps the result finite at about 66.7. The wrapper stays unlimited
    // even around a GGX model that has a limit of its own.
    const std::vector<Case> cases = {
        {std::make_shared<GGXBrdfModelSmithFSchlickNormalizedIsotropic<float>>(), 0.2f, 1.0f},
        {std::make_shared<PhongNormalizedBrdfModel<float>>(), 0.2f, 1.0f},
        {std::make_shared<Ward92BrdfModel<float, 0, FresnelNone>>(), 0.2f, 1.0f},
        {std::make_shared<Ward92BrdfModel<float, 0, FresnelSchlick>>(), 0.2f, kInf},
        {std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 1>>(), 0.0f, kInf},
        {std::make_shared<Ward92BrdfModel<float, 1, FresnelSchlick>>(), 0.0f, 1.0f / 0.015f},
        {std::make_shared<WardDuer06BrdfModel<float, 2, FresnelSchlick>>(), 0.5f, 2.0f},
        {std::make_shared<Ward92BrdfModel<float, 1, FresnelFull>>(), -1.0f, 1.0f},
        {std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 0>>(), 0.25f, 4.0f},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), 0.0f, 1.0f / 0.015f},
        {std::make_shared<Gaussian2BrdfModelWrapper<float>>(std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), 1, 1, 1),
         0.2f, kInf},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.model->fresnelUpperBound(c.hint), c.expected);
}

TEST(BrdfModelBounds, ParameterBoundsGlossAndInitialValues)
{
    const Ward92BrdfModel<float, 2, FresnelNone> ward;
    const GGXBrdfModelSmithFSchlick<float, 0> ggx;
    // Sets 0 and 2 share the full range, while set 1 has a narrower one: it raises the Ward lower
    // bound to 0.095 and lowers the GGX upper bound to 0.35.
    for (int set : {0, 2}) {
        EXPECT_FLOAT_EQ(ward.lowerParameterBound(set), 0.0005f);
        EXPECT_FLOAT_EQ(ward.upperParameterBound(set), 0.6f);
        EXPECT_FLOAT_EQ(ggx.lowerParameterBound(set), 0.001f);
        EXPECT_FLOAT_EQ(ggx.upperParameterBound(set), 0.5f);
    }
    EXPECT_FLOAT_EQ(ward.lowerParameterBound(1), 0.095f);
    EXPECT_FLOAT_EQ(ggx.upperParameterBound(1), 0.35f);

    // Gloss runs against roughness: 0 maps to the upper bound and 1 to the lower. Ward limits the
    // gloss to that interval first, so -3 gives 0.6. The middle entry is the cross term and is set
    // to 0, not to a roughness.
    float r[3] = {-1, -1, -1};
    ward.roughnessFromGloss(r, -3.0f);
    EXPECT_FLOAT_EQ(r[0], 0.6f);
    EXPECT_EQ(r[1], 0.0f);
    EXPECT_FLOAT_EQ(r[2], 0.6f);
    ward.roughnessFromGloss(r, 1.0f);
    EXPECT_FLOAT_EQ(r[0], 0.0005f);
    ggx.roughnessFromGloss(r, 3.0f);   // 0.5 - 0.499 in single precision
    EXPECT_NEAR(r[0], 0.001f, 2e-8f);
    EXPECT_EQ(r[1], r[0]);
    // The value follows from the straight line between the bounds 0.65 and 0.05: 0.65 - 2 * 0.6 =
    // -0.55. Callers of this family must keep the gloss within 0 and 1 themselves to get a usable
    // roughness.
    const CookTorranceBrdfModelFSchlick<float, 1, 1> ct;
    ct.roughnessFromGloss(r, 2.0f);
    EXPECT_FLOAT_EQ(r[0], -0.55f);   // the gloss is not clamped

    struct Case {
        std::shared_ptr<Model> model;
        std::vector<float> initial;
        float lower, upper;
    };
    // The exponent models report one number as start value and as both bounds, so their bounds
    // describe no usable range. GGX and Cook-Torrance start at the middle of their range, for
    // example (0.001 + 0.5) / 2 = 0.2505. Ward starts at 0.35, which is not its middle, and sets
    // the cross term to 0.
    const std::vector<Case> cases = {
        {std::make_shared<Phong75BrdfModel<float>>(), {4}, 4, 4},
        {std::make_shared<PhongNormalizedBrdfModel<float>>(), {2}, 2, 2},
        {std::make_shared<PhongCosineLobe93BrdfModel<float>>(), {2}, 2, 2},
        {std::make_shared<BlinnPhong77BrdfModel<float>>(), {16}, 16, 16},
        {std::make_shared<BlinnPhongNormalizedVRayBrdfModel<float>>(), {4}, 4, 4},
        {std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 0>>(), {4, 4}, 4, 4},
        {std::make_shared<CookTorranceBrdfModelClassic<float, 1, 0>>(), {0.35f, 0.35f}, 0.05f, 0.65f},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), {0.2505f}, 0.001f, 0.5f},
        {std::make_shared<WardBalanced10BrdfModel<float, 0, FresnelFull>>(), {0.35f}, 0.0005f, 0.6f},
        {std::make_shared<WardBalanced10BrdfModel<float, 1, FresnelFull>>(), {0.35f, 0.35f}, 0.0005f, 0.6f},
        {std::make_shared<WardBalanced10BrdfModel<float, 2, FresnelFull>>(), {0.35f, 0.0f, 0.35f}, 0.0005f, 0.6f},
        {std::make_shared<GaussianBrdfModel<float, 1>>(1, 4, std::vector<float>{0.3f}), {0, 0, 0, 0}, 0, 0},
        {std::make_shared<Gaussian2BrdfModelWrapper<float>>(std::make_shared<BlinnPhong77BrdfModel<float>>(), 1, 1, 1),
         {16}, 16, 16},
    };
    for (const auto& c : cases) {
        // Filling with -9 makes an entry that the model fails to write show up, including those
        // whose expected value is 0.
        std::vector<float> out(c.initial.size(), -9.0f);
        c.model->initialSpecularParameters(out.data());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ(out[i], c.initial[i]) << i;
        EXPECT_NEAR(c.model->lowerParameterBound(0), c.lower, 1e-7f);
        EXPECT_NEAR(c.model->upperParameterBound(0), c.upper, 1e-7f);
    }
}

TEST(BrdfModelBounds, RegularizationWeight)
{
    const Ward92BrdfModel<float, 0, FresnelNone> ward;
    const float lo = 0.0005f, hi = 0.6f;
    // The neutral weight is 1. The smallest roughness adds only 0.001, whereas the largest adds
    // 0.5, so the weight mainly acts against very rough results.
    EXPECT_FLOAT_EQ(ward.regularizationWeight(0, &lo, nullptr, 0), 1.001f);
    EXPECT_FLOAT_EQ(ward.regularizationWeight(0, &hi, nullptr, 0), 1.5f);
    const GGXBrdfModelSmithFSchlick<float, 0> ggx;
    // The strongly unequal pair, with an axis ratio of 9, makes each term of the formula
    // contribute, so a wrong coefficient in any of them would be seen.
    const float p[2] = {0.45f, 0.05f};
    // m = 0.05, M = 0.45 over t = 0.4, hi = 0.5, lo = 0.001.
    const double s = std::pow((0.45 - 0.4) / 0.1, 2.0);
    // With these inputs s = 0.25, d = 0.3955 and q = 9 - 6 = 3. The added terms are about 0.0009,
    // 0.0080, 0.09 and 0.0625, which gives a weight near 1.1614.
    const double d = 0.99 * 0.45 - 0.05, q = 0.45 / 0.05 - 6.0;
    const double expected = 1 + 0.001 * (0.5 - 0.05) / 0.499 + 0.01 * d / (0.99 * 0.5 - 0.001) + 0.01 * q * q + 0.25 * s;
    EXPECT_NEAR(ggx.regularizationWeight(0, p, nullptr, 0), expected, 1e-5);
    const WardDuer06BrdfModel<float, 2, FresnelNone> covariance;
    const float c[3] = {0.45f, 0.3f, 0.05f};   // the cross term is not read
    const float w = covariance.regularizationWeight(0, c, nullptr, 0);
    const float c2[3] = {0.45f, 0.0f, 0.05f};
    // Exact equality is right here: if the cross term is ignored, both calls run the same
    // arithmetic on the same numbers.
    EXPECT_EQ(w, covariance.regularizationWeight(0, c2, nullptr, 0));
    EXPECT_GT(w, 1.0f);
    const float m = 0.4f;
    EXPECT_EQ((CookTorranceBrdfModelClassic<float, 1, 1>()).regularizationWeight(0, &m, nullptr, 0), 1.0f);
}

// ---------------------------------------------------------------------------
// Roughness conversions and the anisotropy functions.

TEST(BrdfRoughness, Conversions)
{
    const float quarter = 0.25f;
    // Ward and GGX multiply by √2, so 0.25 becomes 0.3536. The scaled variant multiplies by 1/√2
    // on top, which brings the result back to 0.25.
    EXPECT_FLOAT_EQ((Ward92BrdfModel<float, 0, FresnelNone>()).convertRoughness(&quarter), 0.35355338f);
    EXPECT_FLOAT_EQ((GGXBrdfModelSmithFSchlick<float, 1>()).convertRoughnessScaled(&quarter), 0.35355338f * 0.70710677f);
    // Cook-Torrance converts with acos(sqrt(1 - m))². For m = 0.5 the inner angle is π/4, and its
    // square is about 0.617.
    const CookTorranceBrdfModelFSchlick<float, 1, 0> ct;
    const float pair[2] = {0.2f, 0.5f};
    float out[2];
    ct.convertRoughnessPair(out, pair);
    EXPECT_NEAR(out[0], std::pow(std::acos(std::sqrt(0.8)), 2.0), 1e-6);
    EXPECT_NEAR(out[1], std::pow(3.14159265358979 / 4, 2.0), 1e-6);
    // 1 - 1.5 is negative and would make the root NaN. Taking it as 0 gives acos(0)² = (π/2)² =
    // 2.4674, the largest value this conversion can return.
    const float rough = 1.5f;
    EXPECT_NEAR((CookTorranceBrdfModelFSchlick<float, 1, 1>()).convertRoughness(&rough), 2.4674011f, 1e-6f);
    // A Ward mean roughness above 1 is no NaN: the root's argument is taken as 0.
    const float wide[3] = {1.6f, 1.2f, 1.2f};
    // Both calls use the mean 1.4 of 1.6 and 1.2. The two-value model reads entries 0 and 1, the
    // covariance model entries 0 and 2, and equal numbers in the last two places let one array
    // serve both.
    EXPECT_NEAR((WardVRayBrdfModel<float, 1, FresnelNone>()).convertRoughness(wide), 2.4674011f, 1e-6f);
    EXPECT_NEAR((WardVRayBrdfModel<float, 2, FresnelNone>()).convertRoughness(wide), 2.4674011f, 1e-6f);
    const float w1[2] = {0.2f, 0.4f};
    // The anisotropic Ward models use the arc cosine formula on the mean, here 0.3, unlike
    // isotropic Ward with its factor √2. Their pair conversion below uses √2 again, so the two
    // methods are not interchangeable.
    EXPECT_NEAR((Ward92BrdfModel<float, 1, FresnelNone>()).convertRoughness(w1), std::pow(std::acos(std::sqrt(0.7)), 2.0), 1e-6);
    ((Ward92BrdfModel<float, 2, FresnelNone>())).convertRoughnessPair(out, wide);
    EXPECT_FLOAT_EQ(out[0], 1.6f * 1.4142135f);
    EXPECT_FLOAT_EQ(out[1], 1.2f * 1.4142135f);
    ((GGXBrdfModelSmithFSchlick<float, 0>())).convertRoughnessPair(out, w1);
    EXPECT_FLOAT_EQ(out[1], 0.4f * 1.4142135f);
    // Anisotropic GGX also averages the two values but keeps the factor √2, so 0.2 and 0.4 give
    // 0.3 * √2.
    EXPECT_FLOAT_EQ((GGXBrdfModelSmithFSchlick<float, 0>()).convertRoughness(w1), 0.3f * 1.4142135f);
    const float e = 4.0f;
    // An exponent becomes a roughness as π/2 divided by it, so larger exponents give smaller
    // values. The anisotropic model divides by the mean exponent, here (2 + 6) / 2 = 4, and its
    // pair form divides by each one separately.
    EXPECT_FLOAT_EQ((BlinnPhong77BrdfModel<float>()).convertRoughness(&e), 1.5707964f / 4.0f);
    const float as[2] = {2.0f, 6.0f};
    EXPECT_FLOAT_EQ((BlinnPhongNormalizedASBrdfModel<float, 0>()).convertRoughness(as), 1.5707964f / 4.0f);
    ((BlinnPhongNormalizedASBrdfModel<float, 0>())).convertRoughnessPair(out, as);
    EXPECT_FLOAT_EQ(out[1], 1.5707964f / 6.0f);
    ((PhongNormalizedBrdfModel<float>())).convertRoughnessPair(out, &e);
    // A model with one exponent fills both outputs from it, so a pointer to a single float is
    // enough as input.
    EXPECT_EQ(out[0], out[1]);
    // Gaussian: the widest lobe, 0 without lobes.
    const float lobes[8] = {0, 0, 0.3f, 1, 0, 0, 0.7f, 1};
    EXPECT_FLOAT_EQ((GaussianBrdfModel<float, 1>(2, 4, {0.5f})).convertRoughness(lobes), 0.7f);
    EXPECT_EQ((GaussianBrdfModel<float, 1>(0, 4, {0.5f})).convertRoughness(lobes), 0.0f);
}

TEST(BrdfRoughness, CorrelatedAndInverseMatrices)
{
    V3 m;
    // The result holds the squares of entries 0 and 2 with the limited cross term between them.
    correlatedRoughnessMatrix(m, V3(0.1f, 0.5f, 0.4f));
    EXPECT_FLOAT_EQ(m[0], 0.01f);
    EXPECT_EQ(m[1], 0.0f);   // axis ratio 16 > 10: no cross term
    EXPECT_FLOAT_EQ(m[2], 0.16f);
    // The squares are now 0.09 and 0.04, a ratio of 2.25, so a cross term is allowed, but 0.5 is
    // cut to 0.02. The limit acts on the magnitude and keeps the sign, as the next call shows.
    correlatedRoughnessMatrix(m, V3(0.3f, 0.5f, 0.2f));
    EXPECT_FLOAT_EQ(m[1], 0.02f);
    correlatedRoughnessMatrix(m, V3(0.3f, -0.5f, 0.2f));
    EXPECT_FLOAT_EQ(m[1], -0.02f);
    // The roughness values are limited to 0.0005 and 0.6 before they are squared. This keeps the
    // diagonal above zero, which the later division by the determinant depends on.
    correlatedRoughnessMatrix(m, V3(0.0f, 0.0f, 2.0f));
    EXPECT_FLOAT_EQ(m[0], 0.0005f * 0.0005f);
    EXPECT_FLOAT_EQ(m[2], 0.36f);

    // 0.015 lies below the cross term limit of 0.02 for these axes, so it passes unchanged and the
    // plain determinant 0.0036 - 0.000225 = 0.003375 can be used as reference.
    const float params[3] = {0.3f, 0.015f, 0.2f};
    const double a = 0.09, b = 0.015, c = 0.04, d = a * c - b * b;
    float inv[3], root = 0.0f;
    // The root of the determinant comes back twice, as the return value and through the last
    // pointer; it is not the determinant itself.
    EXPECT_FLOAT_EQ(anisotropicInverseMatrixCorrelated(params, 0.0f, inv, &root), static_cast<float>(std::sqrt(d)));
    EXPECT_FLOAT_EQ(root, static_cast<float>(std::sqrt(d)));
    // The three outputs are the upper left, shared off-diagonal and lower right entry of the
    // symmetric inverse. The diagonal values change places and the cross term changes sign, giving
    // about 11.85, -4.44 and 26.67.
    EXPECT_NEAR(inv[0], c / d, 1e-3);
    EXPECT_NEAR(inv[1], -b / d, 1e-3);
    EXPECT_NEAR(inv[2], a / d, 1e-3);
    // At an angle: the inverse of R^T M R, R = [[c, -s], [s, c]].
    const double r = 0.7, co = std::cos(r), si = std::sin(r);
    // A rotation leaves the determinant unchanged, so d from above is still the divisor for the
    // rotated matrix.
    const double m00 = co * (a * co + b * si) + si * (b * co + c * si);
    const double m01 = -si * (a * co + b * si) + co * (b * co + c * si);
    const double m11 = -si * (-a * si + b * co) + co * (-b * si + c * co);
    anisotropicInverseMatrixCorrelated(params, ((static_cast<float>(r))), inv, &root);
    EXPECT_NEAR(inv[0], m11 / d, 1e-3);
    EXPECT_NEAR(inv[1], -m01 / d, 1e-3);
    EXPECT_NEAR(inv[2], m00 / d, 1e-3);
    // Without a cross term both anisotropy forms give the same matrix.
    const float axes[2] = {0.3f, 0.2f}, cov[3] = {0.3f, 0.0f, 0.2f};
    float v1[3], v2[3], product = 0.0f;
    anisotropicInverseMatrix(axes, 1.1f, v1, &product);
    anisotropicInverseMatrixCorrelated(cov, 1.1f, v2, &root);
    // The two-value form returns the product of the roughness values, 0.3 * 0.2 = 0.06. That
    // equals the root of the determinant when the cross term is 0, so the two outputs mean the
    // same.
    EXPECT_FLOAT_EQ(product, 0.06f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(v1[i], v2[i], 1e-4f * std::abs(v1[0]));
}

TEST(BrdfRoughness, LobeAxisFromParameters)
{
    struct Case {
        float u, v;
        V3 expected;
    };
    // u repeats with period 4 and also selects the hemisphere. Between -1 and 1 it is x itself
    // with z positive. Between 1 and 3, x is u - 2 and z is negative: 1.5 gives x = -0.5 and z =
    // -sqrt(1 - 0.25). A value of 4.5 wraps to 0.5, and -2.5 wraps to 1.5. The edges 1 and 3
    // belong to the upper side, so they keep x = 1 and x = -1.
    const std::vector<Case> cases = {
        {1.0f, 0.0f, V3(1, 0, 0)},
        {3.0f, 0.0f, V3(-1, 0, 0)},
        {1.5f, 0.0f, V3(-0.5f, 0, -0.8660254f)},
        {2.5f, 0.0f, V3(0.5f, 0, -0.8660254f)},
        {4.5f, 0.0f, V3(0.5f, 0, 0.8660254f)},
        {-2.5f, 0.0f, V3(-0.5f, 0, -0.8660254f)},
        {0.3f, 0.4f, V3(0.3f, 0.4f, 0.8660254f)},
        {0.9f, 0.9f, V3(0.9f, 0.9f, 0.0f)},   // outside the unit disc: height 0, no NaN
        {2.9f, 0.9f, V3(0.9f, 0.9f, 0.0f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("u=" + std::to_string(c.u));
        V3 out;
        const float uv[2] = {c.u, c.v};
        lobeAxisFromParameters(out, uv);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6f);
    }
}

// ---------------------------------------------------------------------------
// Bounded-optimisation transforms.

TEST(BrdfOptimization, TransformThenRestoreGivesTheParametersBack)
{
    // A fixed seed gives the same random sequence in each run, so a failure can be reproduced.
    std::mt19937 rng(5);
    for (const auto& m : allModels()) {
        SCOPED_TRACE(m.key);
        auto spec = sampleParameters(m, rng);
        if (m.family == Family::Ward && m.anisotropy == 2)
            spec[1] = 0.0f;   // the cross term is not optimised
        float f = sampleFresnel(m.fresnel, rng);
        // Full Fresnel values are kept a little below their upper bound 5, so that rounding in the
        // warp cannot push the sample over the edge and trigger a correction.
        if (m.fresnel == 'F')
            f = std::min(f, 4.9f);
        const float* fresnel = m.model->hasFresnel() ? &f : nullptr;
        const int n = m.model->numSpecularParameters() + m.model->numGaussLobeParameters();
        // The extra slot is for the Fresnel entry, which is stored directly after the specular and
        // lobe values. Without it the transform would write past the end.
        std::vector<float> opt(static_cast<std::size_t>(n) + 1, -7.0f);
        m.model->transformToBoundedOptimization(spec.data(), fresnel, opt.data(), 0);
        std::vector<float> back(spec.size(), -7.0f);
        float fBack = -7.0f;
        // The combined restore works for all the models tested here, whereas the specular-only
        // restore throws for Phong and Gaussian, as MissingRestoresThrow shows.
        m.model->restoreParametersFromBoundedOptimization(opt.data(), back.data(), fresnel ? &fBack : nullptr, 0);
        for (std::size_t i = 0; i < spec.size(); ++i)
            EXPECT_NEAR(back[i], spec[i], 2e-6f * std::abs(spec[i])) << i;
        if (fresnel) {
            EXPECT_NEAR(fBack, f, 2e-5f * f);
        }
    }
}

TEST(BrdfOptimization, RoughnessAndFresnelOutsideTheirBoxes)
{
    const Ward92BrdfModel<float, 0, FresnelSchlick> ward;
    const float tiny = 0.0001f, wide = 0.9f;
    float u = 0.0f, back = 0.0f;
    ward.transformToBoundedOptimization(&tiny, nullptr, &u, 0);
    // The transform is u = 0.1 / alpha and does not limit its input: 0.1 / 0.0001 = 1000, although
    // the box ends at 0.1 / 0.0005 = 200. Only the restore applies the limit, which is why 0.0005
    // comes back and not 0.0001.
    EXPECT_FLOAT_EQ(u, 1000.0f);
    ward.restoreSpecularParametersFromBoundedOptimization(&u, &back, 0);
    EXPECT_FLOAT_EQ(back, 0.0005f);
    // The other end works the same way: 0.1 / 0.9 = 0.111 lies below 1/6, the value that belongs
    // to the upper bound 0.6.
    ward.transformToBoundedOptimization(&wide, nullptr, &u, 0);
    ward.restoreSpecularParametersFromBoundedOptimization(&u, &back, 0);
    EXPECT_FLOAT_EQ(back, 0.6f);

    // A Fresnel entry beyond the warped upper bound is mirrored back first.
    const float beyond = 60.0f;
    float f0 = 0.0f;
    ward.restoreFresnelFromBoundedOptimization(&beyond, &f0);
    // Mirroring 60 at the bound gives 55.396. As the warp is decreasing, this restores to a value
    // slightly above 0.015 instead of stopping exactly on the bound.
    EXPECT_NEAR(f0, fresnelUnwarp(2 * 57.697979f - 60.0f), 1e-6f);
    EXPECT_GT(f0, 0.015f);
    EXPECT_LT(f0, 0.0175f);

    // Without specular output the Fresnel entry is read from the start.
    float fOnly = 0.0f;
    const float entry = fresnelWarp(0.2f);
    ward.restoreParametersFromBoundedOptimization(&entry, nullptr, &fOnly, 0);
    EXPECT_NEAR(fOnly, 0.2f, 1e-6f);

    // The covariance classes never optimise their cross term.
    const WardVRayBrdfModel<float, 2, FresnelFull> covariance;
    const float spec[3] = {0.3f, 0.02f, 0.2f}, ior = 1.5f;
    // Four slots are needed: the two roughness values, the cross term between them and the Fresnel
    // entry at index 3.
    float opt[4] = {-1, -1, -1, -1};
    covariance.transformToBoundedOptimization(spec, &ior, opt, 0);
    EXPECT_EQ(opt[1], 0.0f);
    EXPECT_FLOAT_EQ(opt[3], fresnelWarp(1.5f));
    float restored[3] = {-1, -1, -1};
    covariance.restoreSpecularParametersFromBoundedOptimization(opt, restored, 0);
    EXPECT_EQ(restored[1], 0.0f);
    float noSpec[4] = {-1, -1, -1, -1};
    covariance.transformToBoundedOptimization(nullptr, &ior, noSpec, 0);
    // Without specular input the Fresnel entry moves to index 0. The cross slot at index 1 is
    // still set to 0, so the buffer needs at least two entries even in this case.
    EXPECT_FLOAT_EQ(noSpec[0], fresnelWarp(1.5f));
    EXPECT_EQ(noSpec[1], 0.0f);

    // Cook-Torrance: u = 0.1 / m in [1/7, 100].
    const CookTorranceBrdfModelFSchlick<float, 1, 1> ct;
    const float m = 0.9f;
    ct.transformToBoundedOptimization(&m, nullptr, &u, 0);
    // 0.1 / 0.9 = 0.111 is raised to 1/7, which restores to 0.7. That limit is wider than the 0.65
    // reported by upperParameterBound.
    ct.restoreSpecularParametersFromBoundedOptimization(&u, &back, 0);
    EXPECT_FLOAT_EQ(back, 0.7f);

    // Phong exponents are kept at or above 0.
    const PhongNormalizedBrdfModel<float> phong;
    const float negative = -3.0f;
    phong.restoreParametersFromBoundedOptimization(&negative, &back, nullptr, 0);
    EXPECT_EQ(back, 0.0f);
}

TEST(BrdfOptimization, MissingRestoresThrow)
{
    const PhongNormalizedBrdfModel<float> phong;
    const GaussianBrdfModel<float, 1> gauss(1, 4, {0.3f});
    const float opt[4] = {1, 1, 1, 1};
    float out[4];
    for (const Model* m : std::initializer_list<const Model*>{&phong, &gauss}) {
        // EXPECT_THROW would check only the type of the exception. Catching it by hand allows its
        // text to be compared, and ADD_FAILURE covers the case where nothing is thrown.
        try {
            m->restoreSpecularParametersFromBoundedOptimization(opt, out, 0);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // Raised at its real site: the model library's source file.
            EXPECT_TRUE(std::regex_match(
                e.what(), std::regex(R"(EXCEPTION\([^:]*LambertBasedBrdfModel\.cpp:[0-9]+\): MISSING IMPLEMENTATION of )"
                                     R"(restoreSpecularParametersFromBoundedOptimization\(\) for this BRDF model!)")))
                << e.what();
        }
    }
    EXPECT_THROW(phong.restoreFresnelFromBoundedOptimization(opt, out), std::runtime_error);
    // A Ward model without a Fresnel term restores nothing and does not throw.
    float untouched = 3.0f;
    ((Ward92BrdfModel<float, 0, FresnelNone>())).restoreFresnelFromBoundedOptimization(opt, &untouched);
    EXPECT_EQ(untouched, 3.0f);
}

TEST(BrdfOptimization, BoundPenalty)
{
    const Ward92BrdfModel<float, 0, FresnelNone> ward;
    // u = 1 is well inside the Ward box from 1/6 to 200, so there is no penalty.
    const float inside = 1.0f;   // alpha 0.1
    EXPECT_EQ(ward.boundPenalty(&inside, 0, nullptr), 0.0f);
    // A minimum roughness of 0.3 narrows the box to u in [1/6, 1/3].
    const float minimum = 0.3f, smooth = 0.5f;
    EXPECT_GT(ward.boundPenalty(&smooth, 0, &minimum), 0.0f);
    // The penalty grows as (exp(d) - 1) * 10000 with the distance d outside the box. Here d is 0.5
    // - 1/3 = 0.1667, which gives about 1814; it starts from 0 at the edge, so there is no jump.
    const float d = 0.5f - 0.33333334f;
    EXPECT_NEAR(ward.boundPenalty(&smooth, 0, &minimum), (std::exp(d) - 1.0f) * 10000.0f, 1.0f);
    const float lowMinimum = 0.0001f;   // below the table: no effect
    // The minimum 0.0001 is below the model's own bound 0.0005, so the box still ends at 200 and
    // 0.5 stays inside.
    EXPECT_EQ(ward.boundPenalty(&smooth, 0, &lowMinimum), 0.0f);
    // Anisotropic: the larger penalty of the two roughness entries.
    const WardDuer06BrdfModel<float, 2, FresnelNone> covariance;
    const float opt[3] = {1.0f, 1000.0f, 0.1f};   // cross entry not read; u = 0.1 < 1/6
    EXPECT_GT(covariance.boundPenalty(opt, 0, nullptr), 0.0f);
    // Only the last entry differs from the array before. A zero result here shows that the 1000 in
    // the cross slot did not cause the earlier penalty.
    const float opt2[3] = {1.0f, 1000.0f, 1.0f};
    EXPECT_EQ(covariance.boundPenalty(opt2, 0, nullptr), 0.0f);
    const GGXBrdfModelSmithFSchlick<float, 0> ggx;
    // For GGX the upper roughness bound 0.5 means u must be at least 0.1 / 0.5 = 0.2, so the
    // second entry 0.05 is outside while the first is inside.
    const float g[2] = {1.0f, 0.05f};
    EXPECT_GT(ggx.boundPenalty(g, 0, nullptr), 0.0f);
    EXPECT_EQ((CookTorranceBrdfModelClassic<float, 1, 1>()).boundPenalty(g, 0, nullptr), 0.0f);
}

// ---------------------------------------------------------------------------
// Parameter operations.

TEST(BrdfParameterOperations, NormalizeAnisotropy)
{
    struct Case {
        std::shared_ptr<Model> model;
        std::vector<float> params;
        float rotation;
        std::vector<float> expected;
        float expectedRotation;
    };
    // When the first value is clearly larger, the two are swapped and the rotation turns by a
    // quarter circle: π/2 is added to a negative angle and subtracted otherwise, so -0.3 becomes
    // 1.2708 and 0 becomes -1.5708. GGX and Ward also merge nearly equal values into their mean
    // and reset the rotation to 0, which Cook-Torrance does not. The covariance cross term is left
    // as it is, and exponent and Gaussian models change nothing.
    const std::vector<Case> cases = {
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 0>>(), {0.30f, 0.31f}, 1.0f, {0.305f, 0.305f}, 0.0f},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 0>>(), {0.5f, 0.2f}, -0.3f, {0.2f, 0.5f}, 1.2707964f},
        {std::make_shared<GGXBrdfModelSmithFSchlick<float, 0>>(), {0.2f, 0.5f}, 0.7f, {0.2f, 0.5f}, 0.7f},
        {std::make_shared<CookTorranceBrdfModelClassic<float, 1, 0>>(), {0.30f, 0.31f}, 1.0f, {0.30f, 0.31f}, 1.0f},
        {std::make_shared<CookTorranceBrdfModelClassic<float, 1, 0>>(), {0.5f, 0.2f}, 0.3f, {0.2f, 0.5f}, 0.3f - 1.5707964f},
        {std::make_shared<Ward92BrdfModel<float, 1, FresnelNone>>(), {0.5f, 0.2f}, 2.0f, {0.2f, 0.5f}, 2.0f - 1.5707964f},
        {std::make_shared<WardVRayBrdfModel<float, 2, FresnelNone>>(), {0.5f, 0.01f, 0.2f}, 0.0f, {0.2f, 0.01f, 0.5f},
         -1.5707964f},
        {std::make_shared<WardVRayBrdfModel<float, 2, FresnelNone>>(), {0.3f, 0.01f, 0.31f}, 0.5f, {0.305f, 0.01f, 0.305f},
         0.0f},
        {std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 0>>(), {5.0f, 2.0f}, 0.5f, {5.0f, 2.0f}, 0.5f},
        {std::make_shared<GaussianBrdfModel<float, 0>>(1, 4, std::vector<float>{0.3f}), {5.0f, 2.0f}, 0.5f, {5.0f, 2.0f},
         0.5f},
    };
    for (const auto& c : cases) {
        auto p = c.params;
        float rotation = c.rotation;
        c.model->normalizeAnisotropy(p.data(), &rotation);
        for (std::size_t i = 0; i < p.size(); ++i)
            EXPECT_FLOAT_EQ(p[i], c.expected[i]) << i;
        EXPECT_FLOAT_EQ(rotation, c.expectedRotation);
        // With null parameters the rotation must stay as it was, because turning it without
        // swapping the roughness values would describe another lobe.
        float untouched = c.rotation;
        c.model->normalizeAnisotropy(nullptr, &untouched);
        EXPECT_EQ(untouched, c.rotation);
    }
}

TEST(BrdfParameterOperations, RescaleParameter)
{
    // Roughness is divided by the factor and then limited. 0.5 / 10 = 0.05 is raised to 0.095, the
    // lower bound of set 1, which shows that the last argument selects the bounds.
    float w = 0.5f;
    ((Ward92BrdfModel<float, 0, FresnelNone>())).rescaleParameter(&w, 10.0f, 1);
    EXPECT_FLOAT_EQ(w, 0.095f);
    float ct = 0.2f;
    ((CookTorranceBrdfModelClassic<float, 1, 1>())).rescaleParameter(&ct, 0.1f, 0);
    // 0.2 / 0.1 = 2 is limited to 0.7, the same limit as in the optimisation restore, and not to
    // the 0.65 of upperParameterBound.
    EXPECT_FLOAT_EQ(ct, 0.7f);
    float g[2] = {0.2f, 0.3f};
    ((GGXBrdfModelSmithFSchlick<float, 0>())).rescaleParameter(g, 0.5f, 0);
    // Both entries are divided by 0.5 and limited separately: 0.2 becomes 0.4, while 0.3 would
    // become 0.6 and stops at 0.5. The ratio of the two is therefore not always kept.
    EXPECT_FLOAT_EQ(g[0], 0.4f);
    EXPECT_FLOAT_EQ(g[1], 0.5f);
    float e[2] = {3.0f, 5.0f};
    ((BlinnPhongNormalizedASBrdfModel<float, 0>())).rescaleParameter(e, 2.0f, 0);
    // Exponents are multiplied where roughness is divided, so a given factor sharpens the lobe in
    // both kinds of model.
    EXPECT_FLOAT_EQ(e[0], 6.0f);
    EXPECT_FLOAT_EQ(e[1], 10.0f);
    float p = 3.0f;
    // The wrapper passes the call on to its inner model, so the Phong rule applies and 3 becomes
    // 6.
    Gaussian2BrdfModelWrapper<float>(std::make_shared<Phong75BrdfModel<float>>(), 1, 1, 1).rescaleParameter(&p, 2.0f, 0);
    EXPECT_FLOAT_EQ(p, 6.0f);
    float lobe[4] = {0, 0, 0.2f, 1};
    try {
        ((GaussianBrdfModel<float, 1>(1, 4, {0.3f}))).rescaleParameter(lobe, 2.0f, 0);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Not implemented");
    }
    // The exception must come before any write, so the lobe is still intact for a caller who
    // catches it.
    EXPECT_EQ(lobe[2], 0.2f);
}

TEST(BrdfParameterOperations, GeometryFactorAndBlendWeight)
{
    const V3 L = unitVector(0.3f, 0.2f, 0.8f), V = unitVector(-0.4f, 0.1f, 0.7f);
    // H is the normalised sum of L and V, the half vector that the Ward and Cook-Torrance style
    // formulas expect.
    const V3 H = unitVector(L[0] + V[0], L[1] + V[1], L[2] + V[2]);
    const float alpha = 0.3f;
    const double lz = L[2], vz = V[2];
    // The expected values of the Ward variants contain only the directions and no roughness. They
    // differ in how the cosines of L and V enter: under a root, as a product, through the larger
    // one, or through the half vector.
    EXPECT_NEAR((Ward92BrdfModel<float, 1, FresnelNone>()).geometryFactor(0, &alpha, L, V, H), std::sqrt(lz / vz) * 0.25 / lz, 1e-6);
    EXPECT_NEAR((WardDuer06BrdfModel<float, 0, FresnelNone>()).geometryFactor(0, &alpha, L, V, H), 0.25 / vz / lz, 1e-6);
    EXPECT_NEAR((WardVRayBrdfModel<float, 0, FresnelNone>()).geometryFactor(0, &alpha, L, V, H), 0.25 / std::max(lz, vz) / lz, 1e-6);
    const double vh = dot(V, H), hz = H[2];
    EXPECT_NEAR((WardBalanced10BrdfModel<float, 0, FresnelNone>()).geometryFactor(0, &alpha, L, V, H),
                0.25 / std::pow(vh * hz * hz, 2.0), 1e-5);
    // Smith masking for one direction, with x its cosine and a2 the squared roughness, here 0.3² =
    // 0.09. It is 1 for a direction along the normal and falls to 0 towards the horizon.
    const auto g1 = [](double x, double a2) { return 2 * x / (x + std::sqrt(x * x * (1 - a2) + a2)); };
    EXPECT_NEAR((GGXBrdfModelSmithFSchlick<float, 1>()).geometryFactor(0, &alpha, L, V, H),
                g1(vz, 0.09) * g1(lz, 0.09) * 0.25 / (lz * vz), 1e-6);
    // Anisotropic GGX with equal roughness matches the isotropic one.
    const float both[2] = {0.3f, 0.3f};
    // The first argument is 0.7 in one call and 0 in the other; with two equal roughness values it
    // must have no effect.
    EXPECT_NEAR((GGXBrdfModelSmithFSchlick<float, 0>()).geometryFactor(0.7f, both, L, V, H),
                ((GGXBrdfModelSmithFSchlick<float, 1>())).geometryFactor(0, &alpha, L, V, H), 1e-5);
    EXPECT_EQ((PhongNormalizedBrdfModel<float>()).geometryFactor(0, &alpha, L, V, H), 1.0f);

    const GGXBrdfModelSmithFSchlick<float, 1> ggx;
    const V3 up(0, 0, 1), horizon(1, 0, 0);
    for (float a : {0.05f, 0.3f, 0.45f}) {
        // The weight runs from exactly 0 when looking along the normal to 1 at the horizon,
        // whatever the roughness.
        EXPECT_EQ(ggx.analyticBlendWeight(0, &a, up), 0.0f);
        EXPECT_NEAR(ggx.analyticBlendWeight(0, &a, horizon), 1.0f, 1e-6f);
    }
    // Roughness >= 0.4: exponent 2.
    const float rough = 0.45f;
    const V3 view = unitVector(0.6f, 0.0f, 0.8f);
    // The constant is 1 / sin(67.5°). At the horizon 0.75 * 90° = 67.5°, so s reaches exactly 1
    // there. For this view s is about 0.502 and the weight s² about 0.252.
    const double s = std::sin(0.75 * std::acos(double(view[2]))) * 1.0823922;
    EXPECT_NEAR(ggx.analyticBlendWeight(0, &rough, view), s * s, 1e-6);
    const float smooth = 0.1f;
    // The exponent is 40 * (0.4 - a)² + 2. For a = 0.1 that is 40 * 0.09 + 2 = 5.6, and at 0.4 it
    // meets the constant 2 without a jump.
    EXPECT_NEAR(ggx.analyticBlendWeight(0, &smooth, view), std::pow(s, 40 * 0.09 + 2), 1e-6);
    // Anisotropic: the roughness along the view's azimuth (x here).
    const float ax[2] = {0.1f, 0.45f};
    EXPECT_NEAR((GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float>()).analyticBlendWeight(0, ax, view),
                std::pow(s, 40 * 0.09 + 2), 1e-5);
    EXPECT_EQ((Ward92BrdfModel<float, 0, FresnelNone>()).analyticBlendWeight(0, &smooth, view), 0.0f);
}

TEST(BrdfParameterOperations, FresnelBoundPenalty)
{
    const GGXBrdfModelSmithFSchlick<float, 1> ggx;
    // 58.697979 is exactly 1 above the transformed Schlick upper bound, so the expected penalty is
    // (e - 1) * 10000, about 17183.
    const float inside = 10.0f, above = 58.697979f;
    EXPECT_EQ(ggx.fresnelBoundPenalty(&inside), 0.0f);
    EXPECT_NEAR(ggx.fresnelBoundPenalty(&above), (std::exp(1.0f) - 1.0f) * 10000.0f, 1.0f);
    EXPECT_GT((Ward92BrdfModel<float, 0, FresnelFull>()).fresnelBoundPenalty(&above), 0.0f);
    // The policy is the same as in the line before, but only the isotropic Ward model applies this
    // penalty. The anisotropic one returns 0 even far outside the range.
    EXPECT_EQ((Ward92BrdfModel<float, 1, FresnelFull>()).fresnelBoundPenalty(&above), 0.0f);
    EXPECT_EQ((Ward92BrdfModel<float, 0, FresnelNone>()).fresnelBoundPenalty(&above), 0.0f);
    EXPECT_EQ((CookTorranceBrdfModelFSchlick<float, 1, 1>()).fresnelBoundPenalty(&above), 0.0f);
}

TEST(BrdfParameterOperations, ChannelCountsOfTheOtherParameters)
{
    // Colours and normals 3 channels, scalar maps 1, model-less data 0.
    const std::vector<std::pair<int, int>> fixed = {
        {0, 3}, {1, 3}, {2, 3}, {3, 3}, {8, 3}, {12, 3}, {14, 3}, {7, 1}, {9, 1}, {13, 1}, {15, 1},
        {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {10, 0}, {11, 0}, {21, 0},
    };
    for (const auto& m : allModels()) {
        SCOPED_TRACE(m.key);
        for (const auto& [parameter, channels] : fixed)
            EXPECT_EQ(m.model->numParameters(parameter), channels) << parameter;
    }
}

TEST(BrdfParameterOperations, GaussianTwoChannelCount)
{
    const Gaussian2BrdfModelWrapper<float> iso(std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), 3, 2, 4);
    // The bracket is 2 * 3 + 4 = 10 for these constructor sizes. The isotropic wrapper uses 2
    // channels for each and the anisotropic one below 4, giving 20 and 40.
    EXPECT_EQ(iso.numParameters(5), 2 * (2 * 3 + 4));
    EXPECT_EQ(iso.numParameters(4), 1);
    EXPECT_EQ(iso.numParameters(6), 1);
    const Gaussian2BrdfModelWrapper<float> aniso(std::make_shared<GGXBrdfModelSmithFSchlick<float, 0>>(), 3, 2, 4);
    EXPECT_EQ(aniso.numParameters(5), 4 * (2 * 3 + 4));
    EXPECT_TRUE(aniso.isAnisotropic());
    float rotation = 1.0f;
    float p[2] = {0.5f, 0.2f};
    aniso.normalizeAnisotropy(p, &rotation);   // the wrapper keeps them as they are
    // GGX on its own would swap 0.5 and 0.2 and turn the rotation by π/2, so this result also
    // shows that the call is not passed to the inner model.
    EXPECT_EQ(p[0], 0.5f);
    EXPECT_EQ(rotation, 1.0f);
}

TEST(BrdfParameterOperations, RotationParameters)
{
    for (const auto& m : allModels()) {
        SCOPED_TRACE(m.key);
        const bool covariance = m.family == Family::Ward && m.anisotropy == 2;
        // With 0 as the first argument only the covariance classes qualify, as their angle must be
        // derived from the matrix. With 1, any anisotropic model qualifies for parameter 7, but
        // parameter 4 again only for covariance.
        EXPECT_EQ(m.model->isAnisotropicRotationParameter(0, 7), covariance);
        EXPECT_EQ(m.model->isAnisotropicRotationParameter(1, 7), m.model->isAnisotropic());
        EXPECT_EQ(m.model->isAnisotropicRotationParameter(1, 4), covariance);
        EXPECT_FALSE(m.model->isAnisotropicRotationParameter(1, 3));
    }
}

TEST(BrdfParameterOperations, RotationToTexture)
{
    using Texture = LUMERIX::utils::Texture<float>;
    const GGXBrdfModelSmithFSchlick<float, 0> ggx;
    Texture rotation;
    // The source has two texels with one angle each. The output gets its own size and two channels
    // per texel, the cosine followed by the sine.
    rotation.resize(2, 1, 1, 1);
    rotation.data()[0] = 0.0f;
    rotation.data()[1] = 0.5f;
    Texture out;
    ASSERT_TRUE(ggx.anisotropicRotationToTexture(1, 7, &out, 2, 1, 1, &rotation));
    ASSERT_EQ(out.channels(), 2u);
    EXPECT_FLOAT_EQ(out.data()[0], 1.0f);
    EXPECT_FLOAT_EQ(out.data()[1], 0.0f);
    EXPECT_FLOAT_EQ(out.data()[2], std::cos(0.5f));
    EXPECT_FLOAT_EQ(out.data()[3], std::sin(0.5f));
    // Without a source each angle counts as 0. Index 10 is the cosine of the sixth and last texel
    // (5 * 2), so the check also covers the end of the resized image.
    ASSERT_TRUE(ggx.anisotropicRotationToTexture(1, 7, &out, 3, 2, 1, nullptr));
    EXPECT_EQ(out.width(), 3u);
    EXPECT_FLOAT_EQ(out.data()[10], 1.0f);
    // Refusals leave the output as it was.
    Texture kept;
    kept.resize(1, 1, 1, 1);
    kept.data()[0] = 9.0f;
    // The calls cover one reason each: a mode or a parameter that needs a covariance class, a
    // source size that does not match, a null output and an isotropic model.
    EXPECT_FALSE(ggx.anisotropicRotationToTexture(0, 7, &kept, 2, 1, 1, &rotation));
    EXPECT_FALSE(ggx.anisotropicRotationToTexture(1, 4, &kept, 2, 1, 1, &rotation));
    EXPECT_FALSE(ggx.anisotropicRotationToTexture(1, 7, &kept, 3, 1, 1, &rotation));   // wrong size
    EXPECT_FALSE(ggx.anisotropicRotationToTexture(1, 7, nullptr, 2, 1, 1, &rotation));
    EXPECT_FALSE((GGXBrdfModelSmithFSchlick<float, 1>()).anisotropicRotationToTexture(1, 7, &kept, 2, 1, 1, &rotation));
    EXPECT_EQ(kept.width(), 1u);
    EXPECT_EQ(kept.data()[0], 9.0f);

    // Covariance classes: principal roughness values and angles.
    const Ward92BrdfModel<float, 2, FresnelNone> ward;
    Texture lobe;
    // The covariance source needs exactly three channels: roughness along x, the cross term and
    // roughness along y.
    lobe.resize(1, 1, 1, 3);
    lobe.data()[0] = 0.2f;
    lobe.data()[1] = 0.0f;
    lobe.data()[2] = 0.1f;
    ASSERT_TRUE(ward.anisotropicRotationToTexture(0, 7, &out, 1, 1, 1, nullptr, &lobe));
    ASSERT_EQ(out.channels(), 1u);
    EXPECT_NEAR(out.data()[0], 0.0f, 1e-6f);
    // For parameter 4 the covariance texture goes in the first source position. For parameter 7
    // that position holds the rotation, and the covariance follows as the extra last argument.
    ASSERT_TRUE(ward.anisotropicRotationToTexture(0, 4, &out, 1, 1, 1, &lobe));
    ASSERT_EQ(out.channels(), 2u);
    EXPECT_FLOAT_EQ(out.data()[0], 0.2f);
    EXPECT_FLOAT_EQ(out.data()[1], 0.1f);
    ASSERT_TRUE(ward.anisotropicRotationToTexture(1, 7, &out, 1, 1, 1, nullptr, &lobe));
    EXPECT_FLOAT_EQ(out.data()[0], 1.0f);
    EXPECT_FLOAT_EQ(out.data()[1], 0.0f);
    Texture turn;
    turn.resize(1, 1, 1, 1);
    turn.data()[0] = 0.4f;
    // The given rotation is added to the angle taken from the matrix. That angle is 0 here, so the
    // result is the cosine and sine of 0.4 alone.
    ASSERT_TRUE(ward.anisotropicRotationToTexture(1, 7, &out, 1, 1, 1, &turn, &lobe));
    EXPECT_FLOAT_EQ(out.data()[0], std::cos(0.4f));
    EXPECT_FLOAT_EQ(out.data()[1], std::sin(0.4f));
    // The longer axis along y: angle π/2, folded into (-π/2, π/2].
    lobe.data()[0] = 0.1f;
    lobe.data()[2] = 0.2f;
    ASSERT_TRUE(ward.anisotropicRotationToTexture(0, 7, &out, 1, 1, 1, nullptr, &lobe));
    // Plus and minus π/2 describe the same axis, and rounding can decide the sign, so only the
    // magnitude is compared.
    EXPECT_NEAR(std::abs(out.data()[0]), 1.5707964f, 1e-6f);
    // A tilted ellipse: principal values of the 2x2 matrix.
    lobe.data()[0] = 0.3f;
    lobe.data()[1] = 0.015f;
    lobe.data()[2] = 0.2f;
    ASSERT_TRUE(ward.anisotropicRotationToTexture(0, 4, &out, 1, 1, 1, &lobe));
    // The eigenvalues of the matrix are (a + c ± g) / 2 with g about 0.0583. Their roots give
    // principal roughness values of about 0.307 and 0.189, the larger one first.
    const double a = 0.09, b = 0.015, c = 0.04, g = std::sqrt((a - c) * (a - c) + 4 * b * b);
    EXPECT_NEAR(out.data()[0], std::sqrt((a + c + g) / 2), 1e-6);
    EXPECT_NEAR(out.data()[1], std::sqrt((a + c - g) / 2), 1e-6);
    // Without a covariance source every texel is A = B = C = 1: g = 2 and
    // the principal values sqrt(2) and 0.
    ASSERT_TRUE(ward.anisotropicRotationToTexture(0, 4, &out, 2, 1, 1, nullptr));
    EXPECT_FLOAT_EQ(out.data()[0], 1.4142135f);
    EXPECT_FLOAT_EQ(out.data()[1], 0.0f);
    Texture wrong;
    // Two channels cannot hold a covariance matrix, so the texture is refused in either source
    // position.
    wrong.resize(1, 1, 1, 2);
    EXPECT_FALSE(ward.anisotropicRotationToTexture(0, 4, &out, 1, 1, 1, &wrong));
    EXPECT_FALSE(ward.anisotropicRotationToTexture(0, 7, &out, 1, 1, 1, nullptr, &wrong));
    EXPECT_FALSE(ward.anisotropicRotationToTexture(0, 4, nullptr, 1, 1, 1, &lobe));
}
