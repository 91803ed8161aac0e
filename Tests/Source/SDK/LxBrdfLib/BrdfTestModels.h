/*
 * Builds a list of BRDF model objects and draws random inputs that suit them. A NamedModel joins
 * each object to its key and to its family, anisotropy and Fresnel kind; the parameter and Fresnel
 * samplers read these facts, so a wrong entry hands the model the wrong number or range of values.
 * Directions are drawn independently of the model. The only state carried from call to call is the
 * random generator passed in by the caller, so the order of calls decides which values a case
 * receives.
 */
#pragma once
// Every concrete analytic BRDF model class, built directly, with a key the
// numpy reference understands and the facts the tests need to pick sensible
// parameters.

#include <LUMERIX/brdf/CookTorranceBrdfModel.h>
#include <LUMERIX/brdf/GGXBrdfModel.h>
#include <LUMERIX/brdf/GaussianBrdfModel.h>
#include <LUMERIX/brdf/PhongBrdfModel.h>
#include <LUMERIX/brdf/WardBrdfModel.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace brdftest {

using namespace LUMERIX::brdf;
using Model = LambertBasedBrdfModel<float>;
using V3 = Vec3<float>;

// Selects the parameter layout in sampleParameters(); classes with the same layout can still
// differ in range, which is then decided by key.
enum class Family { Ward, CookTorrance, GGX, Phong, BlinnPhong, Gaussian, Gaussian2 };

struct NamedModel {
    std::string key;        // reference key: family_anisotropy_fresnel or the class name
    Family family;
    // The number runs in opposite senses. For Ward, 0, 1 and 2 mean one, two and three parameters;
    // for the microfacet and Blinn-Phong classes, 1 means one parameter and 0 means two.
    int anisotropy;         // Ward A; 0/1 for anisotropic/isotropic microfacet classes as I
    char fresnel;           // 'N', 'F', 'S', 'n' (normalised Schlick)
    std::shared_ptr<Model> model;
};

inline std::string fresnelKey(char f)
{
    switch (f) {
    case 'F': return "F";
    case 'S': return "S";
    case 'n': return "SN";
    default: return "N";
    }
}

// Adds one Ward class at a fixed A with each of the four Fresnel policies. The key suffix and the
// policy character must agree with the policy type: 'n' goes with "_SN", so Ward92 at A = 2
// becomes "Ward92_2_SN".
template <template <class, int, class> class W, int A>
void addWard(std::vector<NamedModel>& out, const std::string& name)
{
    out.push_back({name + "_" + std::to_string(A) + "_N", Family::Ward, A, 'N', std::make_shared<W<float, A, FresnelNone>>()});
    out.push_back({name + "_" + std::to_string(A) + "_F", Family::Ward, A, 'F', std::make_shared<W<float, A, FresnelFull>>()});
    out.push_back({name + "_" + std::to_string(A) + "_S", Family::Ward, A, 'S', std::make_shared<W<float, A, FresnelSchlick>>()});
    out.push_back({name + "_" + std::to_string(A) + "_SN", Family::Ward, A, 'n',
                   std::make_shared<W<float, A, FresnelSchlickNormalized>>()});
}

template <template <class, int, class> class W>
void addWardAll(std::vector<NamedModel>& out, const std::string& name)
{
    addWard<W, 0>(out, name);
    addWard<W, 1>(out, name);
    addWard<W, 2>(out, name);
}

// All 48 Ward, 6 Cook-Torrance, 4 GGX, 3 Phong and 6 Blinn-Phong classes.
inline std::vector<NamedModel> analyticModels()
{
    std::vector<NamedModel> m;
    addWardAll<Ward92BrdfModel>(m, "Ward92");
    addWardAll<WardDuer06BrdfModel>(m, "Duer06");
    addWardAll<WardBalanced10BrdfModel>(m, "Balanced10");
    addWardAll<WardVRayBrdfModel>(m, "VRay");
    // The digit in the key repeats the last template argument, and it is also stored as the
    // anisotropy, so the three have to be changed together.
    m.push_back({"CT_1_F", Family::CookTorrance, 1, 'F', std::make_shared<CookTorranceBrdfModelClassic<float, 1, 1>>()});
    m.push_back({"CT_1_S", Family::CookTorrance, 1, 'S', std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 1>>()});
    m.push_back({"CT_1_SN", Family::CookTorrance, 1, 'n',
                 std::make_shared<CookTorranceBrdfModelFSchlickNormalized<float, 1, 1>>()});
    m.push_back({"CT_0_F", Family::CookTorrance, 0, 'F', std::make_shared<CookTorranceBrdfModelClassic<float, 1, 0>>()});
    m.push_back({"CT_0_S", Family::CookTorrance, 0, 'S', std::make_shared<CookTorranceBrdfModelFSchlick<float, 1, 0>>()});
    m.push_back({"CT_0_SN", Family::CookTorrance, 0, 'n',
                 std::make_shared<CookTorranceBrdfModelFSchlickNormalized<float, 1, 0>>()});
    m.push_back({"GGX_1_S", Family::GGX, 1, 'S', std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>()});
    m.push_back({"GGX_0_S", Family::GGX, 0, 'S', std::make_shared<GGXBrdfModelSmithFSchlick<float, 0>>()});
    // These two classes carry the choice in their type name instead of a template argument:
    // Isotropic pairs with 1, Anisotropic with 0.
    m.push_back({"GGX_1_SN", Family::GGX, 1, 'n', std::make_shared<GGXBrdfModelSmithFSchlickNormalizedIsotropic<float>>()});
    m.push_back({"GGX_0_SN", Family::GGX, 0, 'n', std::make_shared<GGXBrdfModelSmithFSchlickNormalizedAnisotropic<float>>()});
    m.push_back({"Phong75", Family::Phong, 1, 'N', std::make_shared<Phong75BrdfModel<float>>()});
    m.push_back({"PhongNormalized", Family::Phong, 1, 'N', std::make_shared<PhongNormalizedBrdfModel<float>>()});
    m.push_back({"PhongCosineLobe93", Family::Phong, 1, 'N', std::make_shared<PhongCosineLobe93BrdfModel<float>>()});
    m.push_back({"BlinnPhong77", Family::BlinnPhong, 1, 'N', std::make_shared<BlinnPhong77BrdfModel<float>>()});
    m.push_back({"BlinnPhongNormalized", Family::BlinnPhong, 1, 'N', std::make_shared<BlinnPhongNormalizedBrdfModel<float>>()});
    m.push_back({"BlinnPhongNormalizedVRay", Family::BlinnPhong, 1, 'N',
                 std::make_shared<BlinnPhongNormalizedVRayBrdfModel<float>>()});
    m.push_back({"BlinnPhongCosineLobeLike", Family::BlinnPhong, 1, 'N',
                 std::make_shared<BlinnPhongCosineLobeLikeBrdfModel<float>>()});
    m.push_back({"BlinnPhongNormalizedAS1", Family::BlinnPhong, 1, 'N',
                 std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 1>>()});
    m.push_back({"BlinnPhongNormalizedAS0", Family::BlinnPhong, 0, 'N',
                 std::make_shared<BlinnPhongNormalizedASBrdfModel<float, 0>>()});
    return m;
}

// Plus both Gaussian classes (one lobe set over two theta angles) and a
// Gaussian2 wrapper around isotropic GGX.
inline std::vector<NamedModel> allModels()
{
    std::vector<NamedModel> m = analyticModels();
    // The sizes here must match the Gaussian branch of sampleParameters(), which supplies 2 blocks
    // x 2 lobes x 4 values = 16 floats.
    m.push_back({"Gaussian1", Family::Gaussian, 1, 'N',
                 std::make_shared<GaussianBrdfModel<float, 1>>(2, 4, std::vector<float>{0.1f, 1.2f})});
    m.push_back({"Gaussian0", Family::Gaussian, 0, 'N',
                 std::make_shared<GaussianBrdfModel<float, 0>>(2, 4, std::vector<float>{0.1f, 1.2f})});
    // Anisotropy 1 makes sampleParameters() draw a single value, the same as for the isotropic GGX
    // model inside the wrapper.
    m.push_back({"Gaussian2", Family::Gaussian2, 1, 'S',
                 std::make_shared<Gaussian2BrdfModelWrapper<float>>(
                     std::make_shared<GGXBrdfModelSmithFSchlick<float, 1>>(), 3, 2, 4)});
    return m;
}

inline float uniform(std::mt19937& rng, float lo, float hi)
{
    // The distribution is a temporary, so nothing is kept between calls except the state of rng.
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// Specular parameters of a model inside the range where its lobe is well
// conditioned in single precision.
inline std::vector<float> sampleParameters(const NamedModel& m, std::mt19937& rng)
{
    std::vector<float> p;
    switch (m.family) {
    case Family::Ward:
        p.push_back(uniform(rng, 0.12f, 0.45f));
        if (m.anisotropy == 1)
            p.push_back(uniform(rng, 0.12f, 0.45f));
        // With A = 2 the vector has three entries, and their order matters: the first width, a
        // small value of either sign, then a second width from a narrower range. The small middle
        // value stays far below both widths.
        if (m.anisotropy == 2) {
            p.push_back(uniform(rng, -0.02f, 0.02f));
            p.push_back(uniform(rng, 0.15f, 0.4f));
        }
        break;
    case Family::CookTorrance:
    case Family::GGX:
    case Family::Gaussian2:
        p.push_back(uniform(rng, 0.12f, 0.45f));
        // 0 stands for the anisotropic classes here, so this is the case that needs a second
        // width.
        if (m.anisotropy == 0)
            p.push_back(uniform(rng, 0.12f, 0.45f));
        break;
    case Family::Phong:
    case Family::BlinnPhong:
        // These two classes take their first value from a wider range, 2 to 30, than the other
        // Phong and Blinn-Phong classes, which use 1 to 5.
        if (m.key == "Phong75" || m.key == "BlinnPhong77")
            p.push_back(uniform(rng, 2.0f, 30.0f));
        else
            p.push_back(uniform(rng, 1.0f, 5.0f));
        // Among these families only BlinnPhongNormalizedAS0 has anisotropy 0 and so receives a
        // second exponent.
        if (m.anisotropy == 0)
            p.push_back(uniform(rng, 1.0f, 5.0f));
        break;
    case Family::Gaussian:
        // Two theta blocks of two lobes of (x, y, sigma, A).
        for (int block = 0; block < 2; ++block)
            for (int lobe = 0; lobe < 2; ++lobe) {
                p.push_back(uniform(rng, -0.3f, 0.3f));
                p.push_back(uniform(rng, -0.3f, 0.3f));
                p.push_back(uniform(rng, 0.1f, 0.6f));
                p.push_back(uniform(rng, 0.2f, 2.0f));
            }
        break;
    }
    return p;
}

inline float sampleFresnel(char policy, std::mt19937& rng)
{
    // 'F' needs a value above 1, while the Schlick kinds take a fraction below 1. 'N' would also
    // get a fraction, so callers leave this function out for models without Fresnel.
    if (policy == 'F')
        return uniform(rng, 1.2f, 2.5f);
    return uniform(rng, 0.02f, 0.9f);
}

inline V3 unitVector(float x, float y, float z)
{
    // The input must not be the zero vector, which has no direction. sampleGeometry() keeps z at
    // 0.6 or more.
    V3 v(x, y, z);
    v.normalize();
    return v;
}

// An orthonormal frame (t, b) around n.
inline void frameOf(const V3& n, V3& t, V3& b)
{
    // n must have unit length, since b takes its length from the cross product of n and t.
    n.orthogonal(t);
    b = cross(n, t);
}

// All three are unit vectors pointing away from the surface.
struct Geometry {
    V3 N, L, V;
};

// A normal, a view with cos >= minCos and a light mirrored about a half
// vector within maxHalfAngle of the normal, with cos L >= minCos too.
inline Geometry sampleGeometry(std::mt19937& rng, float maxHalfAngle, float minCos = 0.2f, bool normalAlongZ = false)
{
    // Draws again until all limits hold. A view tilted by 1.3 with a half vector tilted by 0.5 to
    // the opposite side puts the light at 2.3 radians, below the surface, and is rejected; with
    // the half vector on the view's side the light lies at 0.3 and passes. A large minCos makes
    // rejections frequent, and one that cannot be met never ends the loop.
    for (;;) {
        Geometry g;
        // With x and y within 0.5 and z at least 0.6 the normal leans at most about 50 degrees
        // from z, which exercises frames that are not aligned with the axes.
        g.N = normalAlongZ ? V3(0, 0, 1)
                           : unitVector(uniform(rng, -0.5f, 0.5f), uniform(rng, -0.5f, 0.5f), uniform(rng, 0.6f, 1.0f));
        V3 t, b;
        frameOf(g.N, t, b);
        // The cosine of 1.3 is about 0.27, so with the default minCos of 0.2 the view passes and
        // only the light or the half vector causes a redraw.
        const float tv = uniform(rng, 0.0f, 1.3f), pv = uniform(rng, 0.0f, 6.2831853f);
        g.V = std::sin(tv) * std::cos(pv) * t + std::sin(tv) * std::sin(pv) * b + std::cos(tv) * g.N;
        const float th = uniform(rng, 0.0f, maxHalfAngle), ph = uniform(rng, 0.0f, 6.2831853f);
        const V3 H = std::sin(th) * std::cos(ph) * t + std::sin(th) * std::sin(ph) * b + std::cos(th) * g.N;
        // Mirrors V about H. Since L + V = 2 (V.H) H, H really is the half vector of the pair, as
        // long as V.H is positive; the last condition below ensures that.
        g.L = (2.0f * dot(g.V, H)) * H - g.V;
        g.L.normalize();
        g.V.normalize();
        if (dot(g.N, g.V) >= minCos && dot(g.N, g.L) >= minCos && dot(g.V, H) > 0.1f)
            return g;
    }
}

} // namespace brdftest
