// The legacy SVBRDF models: the code table, the limits each lobe keeps, the
// bounded-optimisation round trip, the geometry records and golden values
// of legacy_brdf_golden.py (numpy, double precision).

#include <LUMERIX/legacy/LegacyBrdfModels.h>

#include <LUMERIX/brdf/SVBRDFShadowModel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace lc = LUMERIX::legacy::common;
namespace bd = LUMERIX::legacy::btfdecode;
using lc::Vec3f;

namespace {

// The vector must not be zero, since its length is the divisor. The tests write rough directions
// and let this make them unit length, which the lobes' cosines rely on.
Vec3f unit(float x, float y, float z)
{
    const float n = std::sqrt(x * x + y * y + z * z);
    return {x / n, y / n, z / n};
}

float dot(const Vec3f& a, const Vec3f& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(LegacyBrdfModels, CodeTableGivesClassAndParameterCount)
{
    // The codes are what createBrdfModel is given, so the pairing of number and class is fixed.
    // Where a class has both template forms, <1> has fewer parameters than <0>: one roughness
    // against separate ones per axis, for example 1 and 3 for Ward, or 2 and 4 for Cook-Torrance.
    struct Row {
        int code;
        const std::type_info& type;
        int parameters;
    } const rows[] = {
        {0, typeid(lc::Phong75BrdfModel), 1},
        {1, typeid(lc::BlinnPhong77BrdfModel), 1},
        {2, typeid(lc::PhongNormalizedBrdfModel), 1},
        {3, typeid(lc::BlinnPhongNormalizedBrdfModel), 1},
        {4, typeid(lc::PhongCosineLobe93BrdfModel), 1},
        {5, typeid(lc::BlinnPhongNormalizedVRayBrdfModel), 1},
        {6, typeid(lc::Ward92BrdfModel<1>), 1},
        {7, typeid(lc::WardDuer06BrdfModel<1>), 1},
        {8, typeid(lc::WardBalanced10BrdfModel<1>), 1},
        {9, typeid(lc::WardVRayBrdfModel<1>), 1},
        {10, typeid(lc::Ward92BrdfModel<0>), 3},
        {11, typeid(lc::WardDuer06BrdfModel<0>), 3},
        {12, typeid(lc::WardBalanced10BrdfModel<0>), 3},
        {13, typeid(lc::WardVRayBrdfModel<0>), 3},
        {14, typeid(lc::BlinnPhongCosineLobeLikeBrdfModel), 1},
        {15, typeid(lc::BlinnPhongNormalizedASBrdfModel<1>), 1},
        {16, typeid(lc::BlinnPhongNormalizedASBrdfModel<0>), 2},
        {17, typeid(lc::CookTorranceBrdfModelClassic<1>), 2},
        {18, typeid(lc::CookTorranceBrdfModelClassic<0>), 4},
        {19, typeid(lc::CookTorranceBrdfModelFSchlick<1>), 2},
        {20, typeid(lc::CookTorranceBrdfModelFSchlick<0>), 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        const std::unique_ptr<lc::LambertBasedBrdfModel> model = lc::createBrdfModel(r.code);
        // This has to stop the test on null, because typeid of a dereferenced null pointer throws.
        // With a real object it gives the dynamic class behind the base pointer.
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(typeid(*model), r.type);
        EXPECT_EQ(model->numSpecularParameters(), r.parameters);
    }
    // One below the table, the first two above it and one far out: an unknown code gives a null
    // pointer, not an exception, so callers have to check.
    for (int code : {-1, 21, 22, 1000})
        EXPECT_EQ(lc::createBrdfModel(code), nullptr) << code;
}

TEST(LegacyBrdfModels, ShadowModelFactoryAndPtmKeepsTheNegativePolynomial)
{
    // Types 1 to 4 exist. The second argument is the channel count, which matters for type 4: it
    // has 25 parameters per channel, so 75 for three channels and 25 for one.
    for (int type : {0, 5, -1})
        EXPECT_EQ(bd::createShadowModel(type, 3), nullptr) << type;
    EXPECT_EQ(bd::createShadowModel(1, 3)->parameterCount(), 6);
    EXPECT_EQ(bd::createShadowModel(2, 3)->parameterCount(), 8);
    EXPECT_EQ(bd::createShadowModel(3, 3)->parameterCount(), 25);
    EXPECT_EQ(bd::createShadowModel(4, 3)->parameterCount(), 75);
    EXPECT_EQ(bd::createShadowModel(4, 1)->parameterCount(), 25);

    // P = s5 (constant): dropped when positive, kept when negative, as the
    // shader draws it; the factor is max((1 - z) kd, 0.002).
    const auto ptm = bd::createShadowModel(1, 3);
    const float d[3] = {0.0f, 0.6f, 0.8f};
    // The last three numbers act as kd per channel. With z = 0.8 the factors are 0.2 * 0.5 = 0.1,
    // 0.2 * 0 raised to 0.002, and 0.2 * 0.25 = 0.05.
    const float texel[6] = {0, 0, 1, 0.5f, 0.0f, 0.25f};
    for (float s5 : {0.5f, -0.5f}) {
        const float table[6] = {0, 0, 0, 0, 0, s5};
        float out[3] = {1.0f, 1.0f, 1.0f};
        ptm->applyShadow(out, 3, d, table, texel);
        // For s5 = 0.5 the term is dropped and the output stays 1. For s5 = -0.5 the first channel
        // becomes 1 - 0.5 * 0.1 = 0.95. The shadow is added to what the output already holds.
        const float w = s5 < 0 ? s5 : 0.0f;
        EXPECT_NEAR(out[0], 1.0f + w * 0.1f, 1e-6f);
        EXPECT_NEAR(out[1], 1.0f + w * 0.002f, 1e-6f);
        EXPECT_NEAR(out[2], 1.0f + w * 0.05f, 1e-6f);
    }
    // The cosine lobes add their term: one lobe (0, 0.6, exponent 1, weight
    // 0.5) around d itself gives 0.5, times max(z kd, 0.002).
    const auto lobes = bd::createShadowModel(2, 3);
    // Two lobes of four numbers each: x, y, exponent, weight. The second has weight 0 and adds
    // nothing. Here the factor grows with z, so the channels end at 1 + 0.5 * 0.4 = 1.2, 1.001 and
    // 1 + 0.5 * 0.2 = 1.1.
    const float table[8] = {0.0f, 0.6f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f};
    float out[3] = {1.0f, 1.0f, 1.0f};
    lobes->applyShadow(out, 3, d, table, texel);
    EXPECT_NEAR(out[0], 1.0f + 0.5f * 0.4f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f + 0.5f * 0.002f, 1e-6f);
    EXPECT_NEAR(out[2], 1.0f + 0.5f * 0.2f, 1e-6f);
}

TEST(LegacyBrdfModels, GoldenValuesOfAnIndependentScript)
{
    // The normal is tilted off the z axis, so a lobe that used z components in place of dot
    // products with n would miss the expected values.
    const Vec3f n = unit(0.1f, 0.2f, 0.97f), l = unit(0.3f, -0.2f, 0.9f), v = unit(-0.4f, 0.1f, 0.8f);
    const float cosNL = std::max(dot(n, l), 0.0f);
    struct Case {
        int code;
        std::vector<float> p;
        float want;
    } const cases[] = {
        {0, {20.0f}, 0.01081873f},
        {3, {5.0f}, 0.2853277f},
        {6, {0.3f}, 0.29253218f},
        {10, {0.3f, 0.02f, 0.2f}, 0.25431624f},
        {16, {4.0f, 6.0f}, 0.15698804f},
        {17, {0.3f, 1.5f}, 0.06642513f},
        {19, {0.3f, 0.04f}, 0.06546155f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto model = lc::createBrdfModel(c.code);
        const float got = model->evaluateSpecular(n, c.p.data(), l, v, cosNL);
        // The tolerance is absolute for small values and relative for large ones, because the
        // reference is in double precision and the model works in floats.
        EXPECT_NEAR(got, c.want, 2e-5f * (1.0f + c.want));
        // The base composition gives the same value.
        EXPECT_NEAR(model->lobeNormalization(c.p.data()) * model->specularLobe(n, c.p.data(), l, v, cosNL), got,
                    1e-5f * (1.0f + got));
    }
}

TEST(LegacyBrdfModels, LimitsOfTheLobes)
{
    const Vec3f n{0.0f, 0.0f, 1.0f};
    // ks 0: the Lambertian term alone.
    {
        const auto model = lc::createBrdfModel(3);
        const float p = 5.0f, kd[3] = {0.2f, 0.5f, 1.0f}, ks[3] = {0, 0, 0};
        const Vec3f l = unit(0.3f, 0.1f, 0.8f);
        float rgb[3];
        model->evaluateRgb(rgb, n, kd, ks, &p, l, unit(-0.2f, 0.3f, 0.9f));
        // n is the z axis, so l[2] is the cosine between normal and light. The specular parameter
        // must have no influence when ks is 0.
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(rgb[i], kd[i] / 3.1415927f * l[2]);
    }
    // Blinn-Phong at h = n: the lobe is 1, the value its normalisation.
    {
        const auto model = lc::createBrdfModel(3);
        const float p = 4.0f;
        const Vec3f l = unit(0.5f, 0.0f, 0.8f), v = unit(-0.5f, 0.0f, 0.8f);
        // The parameter is the base-2 logarithm of the exponent: 4 gives 2^4 = 16. The
        // normalisation is (exponent + 2) / (8 pi), here 18 * 0.039788734, about 0.716.
        EXPECT_FLOAT_EQ(model->evaluateSpecular(n, &p, l, v, l[2]), (16.0f + 2.0f) * 0.039788734f);
    }
    // Ward92 and Duer06 take 0.1 for n.v 0.05.
    {
        const float a = 0.4f;
        const Vec3f v{std::sqrt(1.0f - 0.05f * 0.05f), 0.0f, 0.05f}, l = unit(-0.3f, 0.1f, 0.9f);
        // The half vector is left unnormalised. Only the ratio of its squared length to its
        // squared z is used, and 1 minus that ratio is minus the squared tangent of its angle to
        // n, whatever the length.
        const Vec3f h{l[0] + v[0], l[1] + v[1], l[2] + v[2]};
        const float k = 1.0f / (a * a);
        const float e = std::exp((1.0f - dot(h, h) / (h[2] * h[2])) * k);
        const float ward92 = lc::createBrdfModel(6)->evaluateSpecular(n, &a, l, v, l[2]);
        const float duer06 = lc::createBrdfModel(7)->evaluateSpecular(n, &a, l, v, l[2]);
        // Both lobes share 1 / (4 pi a^2) and the exponential, and both include the light's
        // cosine. Ward92 divides by the root of the two cosines' product, which leaves sqrt(n.l /
        // n.v); Duer06 divides by the product itself, which leaves 1 / n.v. With n.v raised from
        // 0.05 to 0.1 that last factor is 10 instead of 20.
        EXPECT_NEAR(ward92, k * 0.31830987f * 0.25f * e * std::sqrt(l[2] / 0.1f), 1e-5f);
        EXPECT_NEAR(duer06, k * 0.31830987f * 0.25f / 0.1f * e, 1e-5f);
    }
    // Half vectors below the surface give nothing.
    {
        // The light is barely above the surface and the view far below it, so their sum has a
        // negative z. The comparison is exact: the lobe must return 0 itself, not a tiny power or
        // exponential.
        const Vec3f l = unit(0.9f, 0.0f, 0.1f), v = unit(-0.2f, 0.0f, -0.9f);
        for (int code : {1, 3, 6, 10, 16}) {
            const auto model = lc::createBrdfModel(code);
            const float p[3] = {0.3f, 0.0f, 0.3f};
            EXPECT_EQ(model->specularLobe(n, p, l, v, l[2]), 0.0f) << code;
        }
    }
}

TEST(LegacyBrdfModels, CookTorranceFresnelAndTheAnisotropicVariants)
{
    const Vec3f n{0.0f, 0.0f, 1.0f};
    // At normal incidence (l = v = n) every term but F is fixed: G = 1,
    // D = 1 / m^2; F = ((eta - 1) / (eta + 1))^2.
    {
        // Roughness 0.5 gives D = 4 and index 1.5 gives F = (0.5 / 2.5)^2 = 0.04, so the value is
        // 0.16 / pi, about 0.051.
        const float p[2] = {0.5f, 1.5f};
        const float value = lc::createBrdfModel(17)->evaluateSpecular(n, p, n, n, 1.0f);
        EXPECT_NEAR(value, 0.04f * 4.0f / 3.1415927f, 1e-5f);
    }
    // v.H below 0.008 gives F = 1: light and view opposite at 0.005 rad
    // elevation, so H = n, G = 1 and D = 1 / m^2.
    {
        const float p[2] = {0.5f, 1.5f};
        const float e = 0.005f;
        const Vec3f v{std::cos(e), 0.0f, std::sin(e)}, l{-std::cos(e), 0.0f, std::sin(e)};
        // v.H is sin(0.005), about 0.005 and so under the limit. The small n.v stays in the
        // denominator and the value is about 255, hence a tolerance relative to the expected
        // result.
        EXPECT_NEAR(lc::createBrdfModel(17)->evaluateSpecular(n, p, l, v, l[2]), 4.0f / (std::sin(e) * 3.1415927f),
                    1e-3f * 4.0f / (std::sin(e) * 3.1415927f));
    }
    // Codes 18 and 20 with equal roughnesses equal 17 and 19.
    const Vec3f l = unit(0.3f, -0.2f, 0.9f), v = unit(-0.4f, 0.1f, 0.8f);
    // The last number in each tuple is the Fresnel parameter: a refractive index for 17 and 18,
    // the reflectance at normal incidence for 19 and 20. The anisotropic set has its roughnesses
    // in places 1 and 2; the 7 in place 0 must leave the result unchanged.
    for (const auto& [iso, aniso, fresnel] : {std::tuple{17, 18, 1.6f}, std::tuple{19, 20, 0.06f}}) {
        const float pi[2] = {0.35f, fresnel}, pa[4] = {7.0f, 0.35f, 0.35f, fresnel};
        const float a = lc::createBrdfModel(iso)->evaluateSpecular(n, pi, l, v, l[2]);
        const float b = lc::createBrdfModel(aniso)->evaluateSpecular(n, pa, l, v, l[2]);
        EXPECT_GT(a, 0.0f);
        EXPECT_NEAR(a, b, 1e-4f * a) << iso;
        // Unequal roughnesses differ with the azimuth of the half vector.
        const float px[4] = {0.0f, 0.2f, 0.5f, fresnel}, py[4] = {0.0f, 0.5f, 0.2f, fresnel};
        // Light and view both lie in the x-z plane, so the half vector leans along x only and
        // swapping the roughnesses 0.2 and 0.5 has to change the value.
        const Vec3f lx = unit(0.5f, 0.0f, 0.8f), vx = unit(-0.2f, 0.0f, 0.9f);
        const auto m = lc::createBrdfModel(aniso);
        EXPECT_NE(m->evaluateSpecular(n, px, lx, vx, lx[2]), m->evaluateSpecular(n, py, lx, vx, lx[2]));
    }
}

TEST(LegacyBrdfModels, NoNotANumberAtTheDegenerateCases)
{
    const Vec3f n{0.0f, 0.0f, 1.0f};
    // n.v = 0, and N.H = 0 (light and view mirrored through the tangent plane).
    const Vec3f grazing{1.0f, 0.0f, 0.0f}, l = unit(0.3f, 0.0f, 0.9f);
    // This is exactly -l, so l + v is the zero vector and normalising it would divide zero by
    // zero. The check only asks for a finite result here, while the two cases before it must give
    // exactly 0.
    const Vec3f below = unit(-0.3f, 0.0f, -0.9f);
    for (int code : {17, 18, 19, 20}) {
        const auto model = lc::createBrdfModel(code);
        const float p[4] = {0.3f, 0.3f, 0.3f, 1.5f};
        EXPECT_EQ(model->evaluateSpecular(n, p, l, grazing, l[2]), 0.0f) << code;
        // Mirroring l through the tangent plane cancels the z components, so the half vector lies
        // in the surface and N.H is 0.
        const Vec3f flat{l[0], 0.0f, -l[2]};
        EXPECT_EQ(model->evaluateSpecular(n, p, l, flat, l[2]), 0.0f) << code;
        EXPECT_TRUE(std::isfinite(model->evaluateSpecular(n, p, l, below, l[2]))) << code;
    }
    // Anisotropic Ward with det <= 0.
    for (int code : {10, 11, 12, 13}) {
        const auto model = lc::createBrdfModel(code);
        const float p[3] = {0.2f, 0.05f, 0.2f};   // det = 0.0016 - 0.0025 < 0
        EXPECT_EQ(model->evaluateSpecular(n, p, l, unit(-0.2f, 0.0f, 0.9f), l[2]), 0.0f) << code;
        // A zero first axis makes the determinant exactly 0, the border of the case above, and
        // must also give 0 instead of a division by it.
        const float zero[3] = {0.0f, 0.0f, 0.3f};
        EXPECT_EQ(model->evaluateSpecular(n, zero, l, unit(-0.2f, 0.0f, 0.9f), l[2]), 0.0f) << code;
    }
}

TEST(LegacyBrdfModels, GeometryRecordsEvaluateLikeEvaluateRgb)
{
    const Vec3f n = unit(0.1f, -0.1f, 0.98f), l = unit(0.3f, 0.2f, 0.85f), v = unit(-0.3f, -0.1f, 0.9f);
    const float kd = 0.3f, ks = 0.7f, weight = 0.75f;
    for (int code = 0; code <= 20; ++code) {
        SCOPED_TRACE(code);
        const auto model = lc::createBrdfModel(code);
        // Four entries hold the largest parameter set in the code table, so one size serves all
        // codes.
        std::vector<float> p(4);
        model->initialSpecularParameters(p.data());
        const int bytes = model->geometryRecordSize();
        // The size is in bytes: 3 floats for the one-parameter Ward codes 6 to 9, 4 for the
        // anisotropic codes 10 to 13, and 10 for the rest. A caller has to size its buffer from
        // geometryRecordSize for each model.
        EXPECT_EQ(bytes, code >= 6 && code <= 9 ? 12 : code >= 10 && code <= 13 ? 16 : 40);
        std::vector<float> record(std::size_t(bytes / 4));
        model->fillGeometryRecord(n, weight, l, v, record.data());
        float value = 0.0f;
        // The directions are not passed again: the record already holds what the model needs of n,
        // l, v and the weight, so only kd, ks and the parameters can vary between calls. That is
        // why the result is compared with rgb times the weight.
        model->evaluateGeometryRecord(&value, kd, ks, p.data(), record.data());
        float rgb[3];
        const float kds[3] = {kd, kd, kd}, kss[3] = {ks, ks, ks};
        model->evaluateRgb(rgb, n, kds, kss, p.data(), l, v);
        EXPECT_NEAR(value, rgb[0] * weight, 2e-5f * (1.0f + rgb[0]));
        // evaluateBatch of one pair is evaluateRgb on one channel; count 0 writes nothing.
        float out[2] = {-7.0f, -7.0f};
        // The batch call takes arrays of lights and views with a count. The second call points at
        // out[1] with count 0, so the -7 placed there must survive.
        model->evaluateBatch(n, &kd, &ks, p.data(), &l, &v, out, 1);
        EXPECT_NEAR(out[0], rgb[0], 1e-6f * (1.0f + rgb[0]));
        model->evaluateBatch(n, &kd, &ks, p.data(), &l, &v, out + 1, 0);
        EXPECT_EQ(out[1], -7.0f);
    }
}

TEST(LegacyBrdfModels, BoundedOptimisationAndGloss)
{
    // Anisotropic Ward with equal axes: no covariance survives.
    const auto ward = lc::createBrdfModel(10);
    // The order is axis, covariance, axis in the bounded form. 0.5 comes back as the roughness 0.2
    // on both axes; their difference is 0, so the limit is 0 and the covariance 0.3 is cut to 0.
    const float q[3] = {0.5f, 0.3f, 0.5f};
    float p[3];
    ward->restoreSpecularParametersFromBoundedOptimization(q, p);
    EXPECT_FLOAT_EQ(p[0], 0.2f);
    EXPECT_FLOAT_EQ(p[2], 0.2f);
    EXPECT_EQ(p[1], 0.0f);
    // Unequal axes limit it to |ax - ay| min(ax, ay).
    const float q2[3] = {0.5f, 0.3f, 1.0f};
    ward->restoreSpecularParametersFromBoundedOptimization(q2, p);
    // 1.0 comes back as 0.1 beside the other axis of 0.2. Difference and minimum are both 0.1, so
    // 0.3 is cut to 0.01.
    EXPECT_FLOAT_EQ(p[1], 0.1f * 0.1f);
    // Round trips inside the bounds.
    struct Case {
        int code;
        std::vector<float> p;
    } const cases[] = {{0, {12.0f}}, {6, {0.3f}}, {10, {0.3f, 0.01f, 0.2f}}, {16, {3.0f, 5.0f}},
                       {17, {0.3f, 1.6f}}, {18, {0.0f, 0.3f, 0.4f, 1.6f}}, {19, {0.3f, 0.2f}}};
    // The parameters must lie inside the limits or the way back would clamp them. For code 10 the
    // covariance 0.01 is below |0.3 - 0.2| * 0.2 = 0.02 and survives.
    for (const Case& c : cases) {
        const auto model = lc::createBrdfModel(c.code);
        std::vector<float> t(4), back(4);
        model->transformToBoundedOptimization(c.p.data(), t.data());
        model->restoreSpecularParametersFromBoundedOptimization(t.data(), back.data());
        for (std::size_t i = 0; i < c.p.size(); ++i)
            EXPECT_NEAR(back[i], c.p[i], 1e-6f) << c.code << " " << i;
    }
    // FSchlick keeps F0 within [0, 1], Classic the index within [1, 5].
    const float outside[2] = {2.0f, 7.0f};
    lc::createBrdfModel(19)->restoreSpecularParametersFromBoundedOptimization(outside, p);
    EXPECT_EQ(p[1], 1.0f);
    lc::createBrdfModel(17)->restoreSpecularParametersFromBoundedOptimization(outside, p);
    EXPECT_EQ(p[1], 5.0f);
    // Gloss: Ward's alpha = 0.01 / (0.98 g^2 + 0.02); Cook-Torrance (0.65 - 0.6 g, 1.4).
    lc::createBrdfModel(6)->roughnessFromGloss(p, 1.0f);
    EXPECT_FLOAT_EQ(p[0], 0.01f);
    lc::createBrdfModel(17)->initialSpecularParameters(p);
    // These are the gloss formula's values at g = 0.5: 0.65 - 0.6 * 0.5 = 0.35. Ward then returns
    // that first parameter unchanged as its scaled roughness.
    EXPECT_FLOAT_EQ(p[0], 0.35f);
    EXPECT_FLOAT_EQ(p[1], 1.4f);
    EXPECT_FLOAT_EQ(lc::createBrdfModel(6)->convertRoughnessScaled(p), 0.35f);
}

} // namespace
