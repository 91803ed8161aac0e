// The coated car paint BRDF against a reference written here in double
// precision from the published formulas (Fresnel's equations for unpolarised
// light at a dielectric, Snell's law, Beckmann's distribution, Cook and
// Torrance's geometric attenuation, Schlick's approximation), the colour
// table's sliced look-up against numpy's trilinear interpolation, and the
// BRDF chunk text.

#include <LUMERIX/carpaint/CarPaintBRDF.h>
#include <LUMERIX/carpaint/CarPaintBTF.h>
#include <LUMERIX/carpaint/Microfacet.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "TestSupport.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

using namespace LUMERIX::carpaint;
using V3 = base::Vector3f;

// Directions in a frame whose z axis is the surface normal, so z is the cosine to the normal
// throughout the reference.
struct D3 {
    double x, y, z;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(double s, D3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The argument must not be the zero vector, because its length is the divisor.
D3 unit(D3 a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

// Fresnel reflectance of unpolarised light entering a medium of index n from
// air at incidence cosine ci (Hecht, Optics, eq. 4.34/4.40); Snell gives ct.
double fresnel(double ci, double n, double& ct)
{
    // At normal incidence with n = 1.5, ct is 1 and both amplitudes are -0.2, which gives 0.04.
    // With n = 1, ct equals ci and the result is 0. For n below 1 the root can get a negative
    // argument at grazing angles, so the reference is not used for such a coat.
    const double si2 = 1.0 - ci * ci;
    ct = std::sqrt(1.0 - si2 / (n * n));
    const double rs = (ci - n * ct) / (ci + n * ct);
    const double rp = (ct - n * ci) / (ct + n * ci);
    return 0.5 * (rs * rs + rp * rp);
}

// The refracted direction inside the coat, turned to point away from the
// paint: the tangential part scales by 1/n, the normal part is ct.
D3 inside(D3 d, double n, double& r)
{
    // A unit d gives a unit result, because ct squared is 1 minus the squared length of the scaled
    // tangential part. reference() relies on this when it reads dot products as cosines.
    double ct = 0.0;
    r = fresnel(d.z, n, ct);
    return {d.x / n, d.y / n, ct};
}

// Evaluates the paint under its coat: both directions are refracted, diffuse and lobes are
// computed from the inner directions, and the loss at the two coat crossings is applied at the
// end. The result already contains the cosine of b, so swapping a and b changes it.
double reference(const CarPaintBRDF& brdf, D3 a, D3 b)
{
    double ra = 0.0, rb = 0.0;
    const D3 ai = inside(a, brdf.binderIor, ra);
    const D3 bi = inside(b, brdf.binderIor, rb);
    const D3 h = unit(ai + bi);
    const double c = h.z;
    // The inner cosine bi.z is cancelled again by the final b.z / bi.z, which leaves the diffuse
    // part proportional to the outer cosine b.z.
    double under = brdf.diffuse / M_PI * bi.z;
    for (int l = 0; l < brdf.numLobes; ++l) {
        const double m = brdf.lobes[l].spread;
        // c is the cosine between half vector and normal. At c = 1 the tangent is 0 and D becomes
        // 1 / m^2, about 44 for a spread of 0.15.
        const double tan2 = (1.0 - c * c) / (c * c);
        const double D = std::exp(-tan2 / (m * m)) / (m * m * c * c * c * c); // Beckmann, without 1/pi
        // Both terms divide by dot(ai, h): h lies half way between ai and bi, so dot(bi, h) has
        // the same value.
        const double G = std::min(1.0, std::min(2 * c * ai.z / dot(ai, h), 2 * c * bi.z / dot(ai, h)));
        const double F = brdf.lobes[l].f0 + (1 - brdf.lobes[l].f0) * std::pow(1 - dot(h, ai), 5);
        // The 1/pi left out of D enters here. The usual divisor bi.z is missing because it cancels
        // against the cosine of the inner light direction.
        under += F * D * G / (M_PI * ai.z) * brdf.lobes[l].coefficient;
    }
    // One factor (1 - reflectance) for each crossing of the coat, and b.z / bi.z to go from the
    // inner to the outer cosine.
    double value = under * (1 - ra) * (1 - rb) * b.z / bi.z;
    // Mode 1 also divides by the squared index, 2.25 for an index of 1.5.
    if (brdf.mode == 1)
        value /= brdf.binderIor * brdf.binderIor;
    // Mode 2 has no value of its own; the tests expect exactly 0 from eval() there.
    if (brdf.mode == 2)
        value = 0.0;
    return value;
}

// theta is measured from the normal and phi around it, both in radians.
D3 fromAngles(double theta, double phi)
{
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

V3 toFloat(D3 d)
{
    return V3(static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z));
}

// Leaves mode and binderIor at their defaults; a test that depends on a certain value sets it on
// the returned copy.
CarPaintBRDF threeLobes()
{
    CarPaintBRDF brdf;
    brdf.diffuse = 0.3f;
    brdf.numLobes = 3;
    brdf.lobes[0] = {0.6f, 0.15f, 0.05f};
    brdf.lobes[1] = {0.25f, 0.35f, 0.1f};
    brdf.lobes[2] = {0.1f, 0.6f, 0.02f};
    return brdf;
}

TEST(CarPaintBRDF, EvalEqualsTheDoubleReference)
{
    int compared = 0;
    for (int mode : {0, 1, 2}) {
        // At index 1.0 the coat neither bends nor reflects light, so these runs check the lobes
        // alone; 1.5 adds refraction and the Fresnel loss.
        for (float ior : {1.0f, 1.5f}) {
            CarPaintBRDF brdf = threeLobes();
            brdf.mode = mode;
            brdf.binderIor = ior;
            for (double ta : {0.05, 0.4, 0.8, 1.2, 1.45})
                for (double pa : {0.0, 1.3, 3.5})
                    for (double tb : {0.1, 0.5, 0.9, 1.3})
                        for (double pb : {0.2, 2.9, 5.0}) {
                            const D3 a = fromAngles(ta, pa);
                            const D3 b = fromAngles(tb, pb);
                            const double expected = reference(brdf, a, b);
                            const float got = brdf.eval(toFloat(a), toFloat(b));
                            SCOPED_TRACE(testing::Message() << "mode " << mode << " ior " << ior << " a " << ta
                                                            << "," << pa << " b " << tb << "," << pb);
                            // An exact comparison, since mode 2 has to return a plain zero and not
                            // merely a small number.
                            if (mode == 2)
                                ASSERT_EQ(got, 0.0f);
                            else
                                ASSERT_NEAR(got, expected, 1e-5 * std::abs(expected) + 1e-12);
                            ++compared;
                        }
        }
    }
    // Three modes, two indices and 5 x 3 x 4 x 3 = 180 direction pairs. The count fails if a loop
    // is shortened without notice.
    EXPECT_EQ(compared, 3 * 2 * 180);
}

TEST(CarPaintBRDF, DiffuseAtNormalIncidence)
{
    // At normal incidence the cosines are 1 and a coat of index 1.5 reflects 0.04, so light keeps
    // 0.96 on the way in and again on the way out. Mode 1 divides by a further 1.5^2 = 2.25. The
    // expected values contain the diffuse part only, so a default CarPaintBRDF must have no active
    // lobes.
    struct Case {
        int mode;
        float ior;
        double expected;
        double ra;
    } cases[] = {
        {0, 1.0f, 0.5 / M_PI, 0.0},
        {0, 1.5f, 0.5 / M_PI * 0.96 * 0.96, 0.04},
        {1, 1.5f, 0.5 / M_PI * 0.96 * 0.96 / 2.25, 0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CarPaintBRDF brdf;
        brdf.diffuse = 0.5f;
        brdf.mode = c.mode;
        brdf.binderIor = c.ior;
        // Starting at -1, which no reflectance can be, shows whether eval() really writes both
        // outputs.
        float ra = -1.0f, rb = -1.0f;
        const V3 up(0, 0, 1);
        EXPECT_NEAR(brdf.eval(up, up, ra, rb), c.expected, 1e-7);
        EXPECT_NEAR(ra, c.ra, 1e-7);
        EXPECT_NEAR(rb, c.ra, 1e-7);
    }
}

TEST(CarPaintBRDF, SharedTermsFollowTheirFormulas)
{
    const V3 h = [] {
        V3 v(0.3f, 0.1f, 0.9f);
        v.normalize();
        return v;
    }();
    const double c = h.z();
    const double m = 0.25;
    // The exponent is -tan^2 / m^2 written with the cosine alone: (c^2 - 1) / (m^2 c^2). As in the
    // reference, there is no 1/pi.
    EXPECT_NEAR(beckmannD(h, 0.25f), std::exp((c * c - 1) / (m * m * c * c)) / (m * m * c * c * c * c), 1e-5);
    // The steep wo makes its own masking term the smallest, about 0.71, so the attenuation check
    // does not merely see the upper limit 1. The two directions lie in different planes, so the
    // half vector has x and y parts as well.
    const V3 wo(0.0f, std::sin(1.2f), std::cos(1.2f));
    const V3 wi(std::sin(0.3f), 0.0f, std::cos(0.3f));
    V3 hh = wo + wi;
    hh.normalize();
    const double oh = base::dot(wo, hh);
    EXPECT_NEAR(cookTorranceG(wo, wi, hh),
                std::min(1.0, std::min(2 * hh.z() * wo.z() / oh, 2 * hh.z() * wi.z() / oh)), 1e-6);
    EXPECT_NEAR(schlickFresnel(hh, wo, 0.04f), 0.04 + 0.96 * std::pow(1 - oh, 5), 1e-6);
    // From index 1.5 to 1.0 at 0.9 radians the refracted sine would be 1.5 * 0.78 = 1.17, so there
    // is total reflection. The call reports it by returning true with a reflectance of 1, and the
    // preset (7, 7, 7) shows that the direction is left unwritten.
    V3 out(7, 7, 7);
    float r = 0.0f;
    EXPECT_TRUE(refractWithFresnel(V3(std::sin(0.9f), 0, std::cos(0.9f)), 1.5f, 1.0f, out, r));
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(out, V3(7, 7, 7));
}

// A paint with binder index below 1 reflects grazing light totally; the
// evaluation then answers 0 instead of dividing by a zero cosine.
TEST(CarPaintBRDF, CoatBelowIndexOneGivesZeroAtTotalReflection)
{
    CarPaintBRDF brdf = threeLobes();
    brdf.binderIor = 0.8f;
    // The sine of 1.4 is 0.985, and divided by 0.8 it exceeds 1, so no refracted direction exists.
    const V3 grazing(std::sin(1.4f), 0.0f, std::cos(1.4f));
    const float v = brdf.eval(grazing, V3(0, 0, 1));
    EXPECT_EQ(v, 0.0f);
}

TEST(CarPaintBRDF, TabulateIsColumnMajorInBothModes)
{
    const CarPaintBRDF brdf = threeLobes();
    for (bool halfMode : {false, true}) {
        SCOPED_TRACE(halfMode);
        BrdfTable table;
        // Four different counts, so that exchanged dimensions change the table's shape or the
        // position of its entries.
        const int nto = 3, npo = 4, nti = 5, npi = 2;
        CarPaintBRDF::tabulate(brdf, table, nto, npo, nti, npi, halfMode);
        ASSERT_EQ(table.rows(), nto * npo);
        ASSERT_EQ(table.cols(), nti * npi);
        // Column-major storage: element (r, c) at c * rows + r.
        EXPECT_EQ(table.data()[1 * table.rows() + 2], table(2, 1));
        for (int j = 0; j < nto; ++j)
            for (int k = 0; k < npo; ++k) {
                // Samples sit at the centres of their intervals: with three polar steps the first
                // is at 15 degrees, with four azimuth steps at 45 degrees.
                const double to = (j + 0.5) / nto * M_PI / 2, po = (k + 0.5) / npo * 2 * M_PI;
                const D3 v = fromAngles(to, po);
                for (int m = 0; m < npi; ++m)
                    for (int h = 0; h < nti; ++h) {
                        double phi = (m + 0.5) / npi * 2 * M_PI;
                        const double t = (h + 0.5) / nti;
                        D3 l;
                        double w = 1.0;
                        int column = 0;
                        // In half mode the column stands for a half vector: t is its cosine, not a
                        // fraction of the polar angle, and its azimuth is counted from the azimuth
                        // of v.
                        if (halfMode) {
                            phi += po;
                            if (phi > 2 * M_PI)
                                phi -= 2 * M_PI;
                            D3 s = fromAngles(std::acos(t), phi);
                            if (dot(s, v) < 0)
                                s = -1.0 * s;
                            // Mirrors v about s to get the light. Turning s round above does not
                            // alter l, because s enters the formula twice.
                            l = unit(2 * dot(s, v) * s + (-1.0 * v));
                            // The azimuth is the slow index here and the fast one in the other
                            // mode. For m = 1 and h = 2 the column is 1 * 5 + 2 = 7 in half mode
                            // and 2 * 2 + 1 = 5 otherwise.
                            column = m * nti + h;
                        } else {
                            l = fromAngles(t * M_PI / 2, phi);
                            // Entries of the direct mode carry the sine of the polar angle as a
                            // factor; half mode entries keep the weight 1.
                            w = std::sin(t * M_PI / 2);
                            column = h * npi + m;
                        }
                        // A mirrored light can end up below the surface, and its entry counts as 0
                        // before the lower limit is applied.
                        double expected = l.z > 0 ? reference(brdf, v, l) * w : 0.0;
                        // The table never holds less than this value, so entries that would be 0
                        // are expected at the limit instead.
                        if (expected < 1.1920929e-7)
                            expected = 1.1920929e-7;
                        ASSERT_NEAR(table(j * npo + k, column), expected, 2e-5 * expected + 1e-9)
                            << j << " " << k << " " << m << " " << h;
                    }
            }
    }
}

// ---- Colour table -------------------------------------------------------------

CarPaintColorTable slicedTable(int th, int td, int pd, int channels, std::vector<float>& values)
{
    // Hands the raw values back to the caller, who needs them to work out expected results apart
    // from the table.
    values.resize(static_cast<std::size_t>(th * td * pd * channels));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float& v : values)
        v = u(rng);
    CarPaintColorTable table;
    // The leading -1 marks the sliced layout and is followed by the three sample counts. The
    // channel count is not passed: init() has to derive it from the number of values.
    table.init({-1.0f, float(th), float(td), float(pd)}, values);
    return table;
}

TEST(CarPaintColorTable, SlicedLookupEqualsNumpyTrilinear)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const int th = 8, td = 4, pd = 16, ch = 3;
    std::vector<float> values;
    const CarPaintColorTable table = slicedTable(th, td, pd, ch, values);
    ASSERT_EQ(table.channels, 3);
    // A slice covers the two difference angles for one half angle: 4 x 16 = 64 entries.
    ASSERT_EQ(table.sliceSize, 64);

    // Pairs of directions; their half/difference angles go to numpy, which
    // interpolates the table itself (periodic in the azimuth).
    struct Pair {
        V3 a, b;
    };
    std::vector<Pair> pairs;
    for (double ta : {0.1, 0.6, 1.1})
        for (double tb : {0.2, 0.7, 1.3})
            for (double pb : {0.3, 2.0, 4.0, 6.2})
                pairs.push_back({toFloat(fromAngles(ta, 0.4)), toFloat(fromAngles(tb, pb))});
    lxtest::TempDir dir;
    std::ostringstream text;
    text.precision(9);
    for (const Pair& p : pairs) {
        // The angles come from the library's own conversion, so this test compares the
        // interpolation only and would not notice a wrong half or difference vector.
        V3 h, d;
        halfDifferenceVectors(h, d, p.a, p.b, V3(0, 0, 1));
        double phi = std::atan2(d.y(), d.x());
        // atan2 returns negative angles for half of the circle; the script expects 0 to 2 pi,
        // which it maps to 0 to 16.
        if (phi < 0)
            phi += 2 * M_PI;
        // Rounding can push the z of a unit vector slightly above 1, where acos would give NaN.
        text << std::acos(std::min(1.0f, h.z())) << " " << std::acos(std::min(1.0f, d.z())) << " " << phi << "\n";
    }
    lxtest::writeFileBytes(dir.file("angles.txt"), text.str());
    std::ostringstream tableText;
    tableText.precision(9);
    for (float v : values)
        tableText << v << "\n";
    lxtest::writeFileBytes(dir.file("table.txt"), tableText.str());
    // The polar angles scale by count - 1, so pi / 2 falls on the last sample, 7 or 3. The azimuth
    // scales by the full count, 16, because a whole turn leads back to sample 0, which is appended
    // as a seventeenth column. The reshape fixes the value order: half angle slowest, then
    // difference angle, azimuth, channel.
    const std::string script = R"(import numpy as np, sys
t = np.loadtxt(sys.argv[1]).reshape(8, 4, 16, 3)
for th, td, pd in np.loadtxt(sys.argv[2]).reshape(-1, 3):
    x = th / (np.pi / 2) * 7; y = td / (np.pi / 2) * 3; z = pd / (2 * np.pi) * 16
    i = np.arange(8); j = np.arange(4)
    # linear along the two polar axes (np.interp), periodic along the azimuth
    zz = np.append(np.arange(16), 16)
    out = []
    for c in range(3):
        tp = np.concatenate([t[:, :, :, c], t[:, :, :1, c]], axis=2)
        a = np.array([[np.interp(z, zz, tp[ii, jj]) for jj in j] for ii in i])
        b = np.array([np.interp(y, j, a[ii]) for ii in i])
        out.append(np.interp(x, i, b))
    print(' '.join('%.9g' % v for v in out))
)";
    lxtest::writeFileBytes(dir.file("tri.py"), script);
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("tri.py") + " " +
                                      dir.file("table.txt") + " " + dir.file("angles.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream expected(r.output);
    // The script prints one line of three numbers for each pair, in the order in which the pairs
    // were written.
    for (const Pair& p : pairs) {
        float out[3];
        table.lookup(out, p.a, p.b);
        for (int c = 0; c < 3; ++c) {
            double e = 0.0;
            ASSERT_TRUE(expected >> e);
            // An absolute tolerance is enough, as the table values lie between 0 and 1.
            EXPECT_NEAR(out[c], e, 2e-5);
        }
    }
}

// An azimuth in the last sample interval blends with sample 0.
TEST(CarPaintColorTable, SlicedLookupWrapsTheAzimuth)
{
    CarPaintColorTable table;
    std::vector<float> values(1 * 1 * 4 * 1, 0.0f);
    values[0] = 1.0f; // azimuth sample 0
    values[3] = 3.0f; // azimuth sample 3, the last one
    table.init({-1.0f, 1.0f, 1.0f, 4.0f}, values);
    // With one theta_h and one theta_d sample only the difference azimuth
    // matters; the pair is made from a half vector and a difference vector
    // whose azimuth lies at 7/8 of a turn, half way between sample 3 and the
    // wrapped sample 0.
    for (double turn : {7.0 / 8.0, 0.999}) {
        SCOPED_TRACE(turn);
        V3 h = toFloat(fromAngles(0.3, 1.0));
        const V3 d = toFloat(fromAngles(0.6, 2 * M_PI * turn));
        V3 a, b;
        // Builds the pair whose half and difference vectors are h and d, so that lookup() arrives
        // at the chosen azimuth.
        directionsFromHalfDifference(h, d, a, b, V3(0, 0, 1));
        // The azimuth in units of samples. At 7/8 of a turn z is 3.5 and the result 3 * 0.5 + 1 *
        // 0.5 = 2; at 0.999 it is 3.996, and the result 1.008 is almost that of sample 0.
        const double z = turn * 4;
        float out = -1.0f;
        table.lookup(&out, a, b);
        EXPECT_NEAR(out, 3.0 * (4.0 - z) + 1.0 * (z - 3.0), 1e-4);
    }
}

TEST(CarPaintColorTable, InitChecksItsSizes)
{
    // A sliced table needs a value count that is a multiple of its three sizes: 8 * 4 * 16 = 512,
    // so 1536 gives three channels, while 1537 and 511 fit no whole number. A sampled table lists
    // two direction counts and then an angle pair for each direction: 1 + 2 directions need 6
    // numbers after the counts, and 1 * 2 * 3 channels need 6 values.
    struct Case {
        const char* name;
        std::vector<float> params;
        std::size_t values;
        const char* message; // empty: accepted
    } cases[] = {
        {"sliced 8 4 16, 1536 values", {-1, 8, 4, 16}, 1536, ""},
        {"sliced 1537 values", {-1, 8, 4, 16}, 1537, "Color table has incorrect size!"},
        {"sliced too few values", {-1, 8, 4, 16}, 511, "Color table has incorrect size!"},
        {"sliced three parameters", {-1, 8, 4}, 32, "Color table has incorrect size!"},
        {"sliced zero count", {-1, 8, 0, 16}, 0, "Color table has incorrect size!"},
        {"sliced NaN count", {-1, 8, std::nanf(""), 16}, 1536, "Color table has incorrect size!"},
        {"sampled 1 x 2 directions", {1, 2, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 6, ""},
        {"sampled zero directions", {0, 0}, 3, "hemisphere sampling param table has incorrect size!"},
        {"sampled missing pair", {1, 2, 0.1f, 0.2f, 0.3f, 0.4f}, 6,
         "hemisphere sampling param table has incorrect size!"},
        {"sampled value count", {1, 2, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 7, "Color table has wrong size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarPaintColorTable table;
        const std::vector<float> values(c.values, 0.5f);
        if (!*c.message) {
            EXPECT_NO_THROW(table.init(c.params, values));
            EXPECT_EQ(table.channels, 3);
            continue;
        }
        try {
            table.init(c.params, values);
            // Reached only if init() returns without throwing.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(CarPaintColorTable, SampledLookupRenormalisesMissingSecondDirections)
{
    CarPaintColorTable table;
    // Four first and four second directions: three around the zenith and one
    // far off, so that the zenith lies in the triangle of the first three.
    std::vector<float> params = {4, 4};
    // Runs once for the first and once for the second directions. The azimuths 0, 2.1 and 4.2 are
    // about a third of a turn apart, so the three directions surround the zenith.
    for (int k = 0; k < 2; ++k) {
        for (double phi : {0.0, 2.1, 4.2}) {
            params.push_back(0.5f);
            params.push_back(static_cast<float>(phi));
        }
        params.push_back(1.2f);
        params.push_back(1.0f);
    }
    std::vector<float> values;
    // Each value names its own position: 10 (i + 1) + j for first direction i and second direction
    // j, with j running fastest. The 16 values for 4 x 4 directions make a single channel.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            values.push_back((i + 1) * 10.0f + j);
    table.init(params, values);
    // Has to run before the lookup, as it sets up the two interpolation grids read below.
    table.prepare();
    const V3 up(0, 0, 1);
    const auto& ra = table.firstInterpolation.cellAt(0.5f, 0.5f);
    const auto& rb = table.secondInterpolation.cellAt(0.5f, 0.5f);
    // Computes the expected blend from the cells' own indices and weights. A second direction
    // whose index is out of range is skipped, and the sum is then divided by the weight that
    // remains. secondCount is also the stride into the values, so with 2 the entry for i = 1, j =
    // 0 is values[2] = 12 and no longer values[4] = 20.
    const auto blend = [&](int secondCount) {
        double sum = 0.0, w = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                if (rb.indices[j] >= secondCount)
                    continue;
                const double weight = double(ra.weights[i]) * rb.weights[j];
                sum += weight * values[rb.indices[j] + secondCount * ra.indices[i]];
                w += weight;
            }
        return w < 1.0 ? sum / w : sum;
    };
    float full = 0.0f;
    table.lookup(&full, up, up);
    EXPECT_NEAR(full, blend(4), 1e-4);
    // Two second directions only: the vertex of index 2 falls out and the
    // remaining weights (about 2/3) are renormalised.
    table.secondDirections.resize(6);
    // prepare() is not run again, so the grid still names the vertex with index 2 and lookup()
    // itself has to leave it out.
    float reduced = 0.0f;
    table.lookup(&reduced, up, up);
    EXPECT_NEAR(reduced, blend(2), 1e-4);
    // Makes sure that the two results differ clearly; otherwise a lookup that ignored the
    // shortened list could pass.
    EXPECT_GT(std::abs(reduced - full), 1.0f);
}

TEST(CarPaintColorTable, HalfTextureLayout)
{
    std::vector<float> values;
    // Sizes 3, 2 and 4 differ, so the texture's width, height and depth show which table axis each
    // one follows.
    const CarPaintColorTable table = slicedTable(3, 2, 4, 2, values);
    for (bool flip : {false, true}) {
        LUMERIX::utils::Texture<half> texture;
        table.toHalfTexture(texture, flip);
        ASSERT_EQ(texture.width(), 3u);
        ASSERT_EQ(texture.height(), 2u);
        ASSERT_EQ(texture.depth(), 4u);
        ASSERT_EQ(texture.channels(), 2u);
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    for (int c = 0; c < 2; ++c) {
                        // Flipping reverses the rows, that is the difference angle: row 0 then
                        // shows table row 1.
                        const int j = flip ? 1 - y : y;
                        // One step in x skips 2 * 4 = 8 entries and one step in j skips 4, with
                        // two channels for each entry. Unflipped, x = 1, y = 0, z = 2, c = 1 reads
                        // 2 * (8 + 0 + 2) + 1 = 21.
                        const float v = values[2 * (x * 8 + j * 4 + z) + c];
                        // The table value goes through half as well, so the comparison can be
                        // exact.
                        EXPECT_EQ(static_cast<float>(texture.texel(x, y, z)[c]), static_cast<float>(half(v)));
                    }
    }
}

// ---- The BRDF chunk text ----------------------------------------------------------

std::string binaryChunk(const std::vector<double>& values)
{
    // A binary chunk is the letter B, a count of four bytes with the lowest first, then that many
    // doubles of eight bytes. The doubles are copied in the byte order of the machine.
    std::string s = "B";
    const std::uint32_t n = static_cast<std::uint32_t>(values.size());
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((n >> (8 * i)) & 0xff);
    for (double v : values) {
        unsigned char b[8];
        std::memcpy(b, &v, 8);
        s.append(reinterpret_cast<const char*>(b), 8);
    }
    return s;
}

// The smallest sliced table, with one sample along each angle and three channels of 0.25. Its two
// chunks, sizes and values, complete the three chunks that the headers in these tests announce.
std::string slicedTableText()
{
    std::string values = "(";
    for (int i = 0; i < 3; ++i)
        values += std::string(i ? "," : "") + "0.25";
    return "(-1,1,1,1)\n" + values + ")\n";
}

TEST(CarPaintBRDF, ParseHeadersAndChunkForms)
{
    // The number in the header is the lobe count, and the next line gives the number of chunks.
    // The first chunk holds index and diffuse, followed by coefficient, spread and f0 for each
    // lobe, so one lobe takes 2 + 3 = 5 numbers and none takes 2.
    struct Case {
        const char* name;
        std::string text;
        int mode;
        int lobes;
        float ior, diffuse;
    } cases[] = {
        {"text chunks", "CARPAINT(1)\n3\n(1.5,0.2,0.7,0.3,0.04)\n" + slicedTableText(), 0, 1, 1.5f, 0.2f},
        {"tesk header", "M.TESK.V2(0)\n3 (1.4, 0.1)\n" + slicedTableText(), 1, 0, 1.4f, 0.1f},
        {"dravik header", "M.DRAVIK.V1(1)\n3\n(1.3,0.5,9,9,9)\n" + slicedTableText(), 2, 1, 1.3f, 0.5f},
        {"binary chunk", "CARPAINT(1)\n3\n" + binaryChunk({1.5, 0.2, 0.7, 0.3, 0.04}) + "\n" + slicedTableText(), 0, 1,
         1.5f, 0.2f},
        {"skipped tag", "CARPAINT(1)\n3\nTabcd(1.5,0.2,0.7,0.3,0.04)\n" + slicedTableText(), 0, 1, 1.5f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarPaintBRDF brdf;
        CarPaintColorTable table;
        ASSERT_NO_THROW(CarPaintBRDF::parse(c.text, brdf, table));
        EXPECT_EQ(brdf.mode, c.mode);
        EXPECT_EQ(brdf.numLobes, c.lobes);
        EXPECT_FLOAT_EQ(brdf.binderIor, c.ior);
        EXPECT_FLOAT_EQ(brdf.diffuse, c.diffuse);
        if (c.lobes == 1 && c.mode != 2) {
            EXPECT_FLOAT_EQ(brdf.lobes[0].coefficient, 0.7f);
            EXPECT_FLOAT_EQ(brdf.lobes[0].spread, 0.3f);
            EXPECT_FLOAT_EQ(brdf.lobes[0].f0, 0.04f);
        }
        // In mode 2 the lobe is counted, but its numbers are not taken over: the chunk says 9 and
        // the coefficient stays 0.
        if (c.mode == 2) {
            EXPECT_EQ(brdf.lobes[0].coefficient, 0.0f);
        }
        EXPECT_EQ(table.channels, 3);
        EXPECT_TRUE(table.sliced);
    }
}

TEST(CarPaintBRDF, ParseErrors)
{
    // The binary case announces 0x0fffffff doubles with no data behind them, so the count has to
    // be checked against the remaining text before it is used. The lobe counts 6 and -1 are
    // refused although the text holds no chunks at all.
    struct Case {
        const char* name;
        std::string text;
        std::string message;
        bool sdkFormat;
    } cases[] = {
        {"unknown header", "PAINT(1)\n3\n", "Cannot understand carpaint BRDF", false},
        {"semicolon", "CARPAINT(0)\n3\n(1.5;0.2)\n" + slicedTableText(),
         "Unexpected character ; in BRDF data (chunk 0, index 1)", true},
        {"no number", "CARPAINT(0)\n3\n(1.5,x)\n" + slicedTableText(), "Error parsing BRDF chunk 0, index 1)", true},
        {"unknown chunk", "CARPAINT(0)\n3\n[1.5,0.2]\n", "Error in BRDF parameter chunks", true},
        {"two chunks", "CARPAINT(0)\n2\n(1.5,0.2)\n(-1,1,1,1)\n", "Error in BRDF parameter chunks", true},
        {"six lobes", "CARPAINT(6)\n3\n", "Corrupt SVBRDF Node", true},
        {"negative lobes", "CARPAINT(-1)\n3\n", "Corrupt SVBRDF Node", true},
        {"first chunk size", "CARPAINT(1)\n3\n(1.5,0.2)\n" + slicedTableText(),
         "First parameter chunk of car paint BRDF has wrong size", true},
        {"binary count beyond text", "CARPAINT(0)\n3\nB\xff\xff\xff\x0f", "Error parsing BRDF chunk 0", true},
        {"colour table", "CARPAINT(0)\n3\n(1.5,0.2)\n(-1,2,1,1)\n(0.25,0.5,0.75)\n", "Color table has incorrect size!",
         true},
        {"text ends", "CARPAINT(0)\n3\n(1.5,0.2)\n", "Error in BRDF parameter chunks", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarPaintBRDF brdf;
        CarPaintColorTable table;
        try {
            CarPaintBRDF::parse(c.text, brdf, table);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // Most errors carry a prefix that starts with "EXCEPTION(" and ends with "): " before
            // the message. The unknown header is reported as the bare message and is compared as a
            // whole.
            if (c.sdkFormat) {
                EXPECT_EQ(what.rfind("EXCEPTION(", 0), 0u) << what;
                EXPECT_NE(what.find("): " + c.message), std::string::npos) << what;
            } else {
                EXPECT_EQ(what, c.message);
            }
        }
        // The header count is refused before a lobe is written.
        EXPECT_EQ(brdf.lobes[0].coefficient, 0.0f);
    }
}

TEST(CarPaintBRDF, EvalColorScalesTheTableColour)
{
    CarPaintBRDF brdf = threeLobes();
    std::vector<float> values;
    const CarPaintColorTable table = slicedTable(4, 3, 8, 3, values);
    const V3 a = toFloat(fromAngles(0.5, 0.3));
    const V3 b = toFloat(fromAngles(0.7, 2.0));
    float colour[3], out[3];
    table.lookup(colour, a, b);
    // The return value is the number of channels written. The factor 2 should scale each channel
    // in the same way.
    ASSERT_EQ(evalColor(out, 2.0f, brdf, table, a, b), 3);
    // Uses the float directions, widened to double, so that the reference sees the same inputs as
    // evalColor().
    const double value = reference(brdf, {a.x(), a.y(), a.z()}, {b.x(), b.y(), b.z()});
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[c], value * 2.0 * colour[c], 1e-5 * value);
}

} // namespace
