// The BRDF of second-generation car paints against a double-precision
// reference written from the published formulas: Fresnel's equations for
// the coat, Snell's law, Beckmann's distribution, Cook and Torrance's
// geometric term, Schlick's approximation and bilinear sampling of the colour
// table with clamped borders; on a grid of directions, with and without the
// coat's refraction.

#include <LUMERIX/carpaint/Cpa2_BRDF.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

using namespace LUMERIX::cpa2;

struct V {
    double x, y, z;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V unit(V a)
{
    const double l = std::sqrt(dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// Unpolarised reflectance of a dielectric boundary (Fresnel's equations) for
// the cosine c on the side of index n1; 1 under total internal reflection.
double fresnel(double c, double n1, double n2)
{
    const double sinT = n1 / n2 * std::sqrt(std::max(0.0, 1.0 - c * c));
    if (sinT >= 1.0)
        return 1.0;
    const double cosT = std::sqrt(1.0 - sinT * sinT);
    const double rs = (n1 * c - n2 * cosT) / (n1 * c + n2 * cosT);
    const double rp = (n2 * c - n1 * cosT) / (n2 * c + n1 * cosT);
    return 0.5 * (rs * rs + rp * rp);
}

// Snell's law into index n from air, turned back up.
V refracted(V d, double n)
{
    const double s = std::sqrt(1.0 - (1.0 - d.z * d.z) / (n * n));
    return {d.x / n, d.y / n, s};
}

double bilinear(const LUMERIX::utils::Texture<float>& t, double x, double y, std::size_t c)
{
    const auto axis = [](double p, std::size_t n, long& i0, long& i1, double& f) {
        const double fl = std::floor(p);
        f = p - fl;
        i0 = std::clamp(static_cast<long>(fl), 0L, static_cast<long>(n) - 1);
        i1 = std::clamp(static_cast<long>(fl) + 1, 0L, static_cast<long>(n) - 1);
    };
    long x0, x1, y0, y1;
    double fx, fy;
    axis(x, t.width(), x0, x1, fx);
    axis(y, t.height(), y0, y1, fy);
    const auto at = [&](long xx, long yy) { return static_cast<double>(t.texel(xx, yy)[c]); };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

// out_c = table_c(thetaF, thetaI) scale (1 - Fi)(1 - Fo)(wi.z / wi'.z) [diffuse wi'.z / pi
//         + sum_l k_l D(H, m_l) F(H . wo', f0_l) G / (pi wo'.z)]
void reference(const CarPaintData& d, double scale, double ior, bool noRefraction, V wo, V wi, double out[3],
               double& fo, double& fi)
{
    V o = wo, i = wi;
    fi = fresnel(wi.z, 1.0, ior);
    fo = fresnel(wo.z, 1.0, ior);
    if (!noRefraction) {
        o = refracted(wo, ior);
        i = refracted(wi, ior);
    }
    const V h = unit(o + i);
    double f = d.diffuse / M_PI * i.z;
    const double g = std::min({1.0, 2 * h.z * o.z / dot(o, h), 2 * h.z * i.z / dot(o, h)});
    for (int l = 0; l < d.numLobes; ++l) {
        const double m2 = double(d.lobes[l].spread) * d.lobes[l].spread;
        const double c2 = h.z * h.z;
        const double beckmann = std::exp((c2 - 1) / (m2 * c2)) / (m2 * c2 * c2);
        const double f0 = d.lobes[l].f0;
        const double schlick = f0 + (1 - f0) * std::pow(1 - dot(h, o), 5);
        f += d.lobes[l].coefficient * beckmann * schlick * g / (M_PI * o.z);
    }
    const double factor = f * (1 - fi) * (1 - fo) * wi.z / i.z * scale;
    const double thetaF = std::acos(h.z), thetaI = std::acos(std::clamp(dot(h, unit(i)), -1.0, 1.0));
    const auto& t = d.brdfTable;
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = factor * bilinear(t, thetaF / (M_PI / 2) * t.width() - 0.5, thetaI / (M_PI / 2) * t.height() - 0.5, c);
}

CarPaintData paint(int lobes)
{
    CarPaintData d;
    d.diffuse = 0.3f;
    d.numLobes = lobes;
    d.lobes[0] = {0.8f, 0.3f, 0.04f};
    d.lobes[1] = {0.2f, 0.6f, 0.1f};
    // 5 theta-F by 4 theta-I steps; every texel and channel differs.
    d.brdfTable.resize(5, 4, 1, 3);
    for (std::size_t k = 0; k < d.brdfTable.elementCount(); ++k)
        d.brdfTable.data()[k] = 0.2f + 0.013f * static_cast<float>(k) + 0.05f * static_cast<float>(k % 3);
    return d;
}

V polar(double theta, double phi)
{
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

base::Vector3f toFloat(V v)
{
    return base::Vector3f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

TEST(Cpa2Brdf, MatchesTheReferenceOnAGridOfDirections)
{
    const double angles[] = {0.2, 0.6, 1.0, 1.35};
    const double azimuths[] = {0.3, 2.1, 4.0};
    const struct {
        double ior;
        bool noRefraction;
    } coats[] = {{1.0, true}, {1.5, true}, {1.5, false}, {1.3, false}};
    int compared = 0;
    for (int lobes : {2, 0}) {
        const CarPaintData d = paint(lobes);
        for (const auto& coat : coats)
            for (double to : angles)
                for (double po : azimuths)
                    for (double ti : angles)
                        for (double pi : azimuths) {
                            const V wo = polar(to, po), wi = polar(ti, pi);
                            double want[3], fo, fi;
                            reference(d, 0.7, coat.ior, coat.noRefraction, wo, wi, want, fo, fi);
                            float got[3], gotFo = -1, gotFi = -1;
                            evaluateBrdf(got, 0.7f, d, d.brdfTable, static_cast<float>(coat.ior), coat.noRefraction,
                                         toFloat(wo), toFloat(wi), &gotFo, &gotFi);
                            SCOPED_TRACE(testing::Message() << "lobes " << lobes << " ior " << coat.ior
                                                            << (coat.noRefraction ? " flat" : " bent") << " wo " << to
                                                            << "/" << po << " wi " << ti << "/" << pi);
                            for (int c = 0; c < 3; ++c)
                                EXPECT_NEAR(got[c], want[c], 1e-5 * std::fabs(want[c]));
                            EXPECT_NEAR(gotFo, fo, 1e-6);
                            EXPECT_NEAR(gotFi, fi, 1e-6);
                            ++compared;
                        }
    }
    EXPECT_EQ(compared, 2 * 4 * 144);
}

TEST(Cpa2Brdf, NormalIncidenceThroughTheCoatSamplesTheFirstTexel)
{
    const CarPaintData d = paint(2);
    const V up{0, 0, 1};
    float got[3], fo = -1, fi = -1;
    evaluateBrdf(got, 1.0f, d, d.brdfTable, 1.5f, false, toFloat(up), toFloat(up), &fo, &fi);
    // ((1.5 - 1) / (1.5 + 1))^2.
    EXPECT_NEAR(fo, 0.04f, 1e-7);
    EXPECT_NEAR(fi, 0.04f, 1e-7);
    // No bending, H on the normal: both angles 0, the texel position
    // (-0.5, -0.5), which reads texel (0, 0) alone: every channel carries the
    // same factor.
    double want[3], rfo, rfi;
    reference(d, 1.0, 1.5, false, up, up, want, rfo, rfi);
    const float* t00 = d.brdfTable.texel(0, 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], want[c], 1e-5 * want[c]);
        EXPECT_NEAR(got[c] / t00[c], got[0] / t00[0], 1e-6 * got[0] / t00[0]);
    }
}

TEST(Cpa2Brdf, FlatCoatOfIndexOneAndAnInvalidModel)
{
    CarPaintData d = paint(1);
    // Index 1 without refraction: no Fresnel loss above a cosine of 0.008,
    // all of it below.
    const V wo = polar(0.5, 1.0);
    for (const auto& [theta, zero] : {std::pair{1.2, false}, std::pair{1.5665, true}}) {
        float got[3];
        evaluateBrdf(got, 1.0f, d, d.brdfTable, 1.0f, true, toFloat(wo), toFloat(polar(theta, 2.5)));
        for (float v : got)
            EXPECT_EQ(v == 0.0f, zero) << theta;
    }

    d.model = 1;
    float out[3] = {0, 0, 0}, fo = -1, fi = -1;
    try {
        evaluateBrdf(out, 1.0f, d, d.brdfTable, 1.5f, false, toFloat(wo), toFloat(polar(0.7, 2.0)), &fo, &fi);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("EXCEPTION(", 0), 0u);
        EXPECT_EQ(text.substr(text.size() - 13), "Invalid model");
    }
    // The coat's reflectances were written before the model was checked.
    double want[3], rfo, rfi;
    d.model = 0;
    reference(d, 1.0, 1.5, false, wo, polar(0.7, 2.0), want, rfo, rfi);
    EXPECT_NEAR(fo, rfo, 1e-6);
    EXPECT_NEAR(fi, rfi, 1e-6);
}

} // namespace
