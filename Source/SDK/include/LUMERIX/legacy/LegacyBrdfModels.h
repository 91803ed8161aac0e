#pragma once
// The analytic models of the legacy SVBRDF files: 21 model codes of Phong,
// Blinn-Phong, Ward and Cook-Torrance lobes on a Lambertian base, and the
// factory of the self-shadowing models with the file's channel count.
//
// Vectors are three floats in the texel's tangent frame, of unit length and
// pointing away from the surface; n is the shading normal, cosNL = max(n.l, 0)
// computed by the caller, p the texel's specular parameters. The models hold
// no state: one object serves every texel and every thread.

#include <array>
#include <memory>

namespace LUMERIX::brdf {
class SVBRDFShadowModel;
}

namespace LUMERIX::legacy::common {

using Vec3f = std::array<float, 3>;

class LambertBasedBrdfModel {
public:
    virtual ~LambertBasedBrdfModel() = default;

    virtual float lobeNormalization(const float* p) const = 0;
    virtual float specularLobe(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v, float cosNL) const = 0;
    // lobeNormalization x specularLobe.
    virtual float evaluateSpecular(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v,
                                   float cosNL) const;
    // out[i] = max(n.l_i, 0) / pi kd + ks evaluateSpecular(n, p, l_i, v_i).
    virtual void evaluateBatch(const Vec3f& n, const float* kd, const float* ks, const float* p, const Vec3f* lights,
                               const Vec3f* views, float* out, int count) const;
    virtual float convertRoughness(const float* p) const = 0;
    // convertRoughness x 0.70710677: the Ward alpha of importance sampling.
    virtual float convertRoughnessScaled(const float* p) const;
    virtual int numSpecularParameters() const = 0;
    virtual void roughnessFromGloss(float* p, float gloss) const;
    virtual void initialSpecularParameters(float* p) const = 0;
    virtual void transformToBoundedOptimization(const float* p, float* q) const = 0;
    virtual void restoreSpecularParametersFromBoundedOptimization(const float* q, float* p) const = 0;
    // Bytes of a geometry record: a direction pair precomputed so that many
    // parameter sets evaluate quickly; weight scales the whole value.
    virtual int geometryRecordSize() const;
    virtual void fillGeometryRecord(const Vec3f& n, float weight, const Vec3f& l, const Vec3f& v,
                                    float* record) const;
    virtual void evaluateGeometryRecord(float* value, float kd, float ks, const float* p,
                                        const float* record) const;

    // rgb = kd cosNL / pi + ks evaluateSpecular, cosNL = max(l.n, 0).
    void evaluateRgb(float rgb[3], const Vec3f& n, const float kd[3], const float ks[3], const float* p,
                     const Vec3f& l, const Vec3f& v) const;

protected:
    LambertBasedBrdfModel() = default;
};

// Phong and Blinn-Phong lobes with one parameter (exponent or its log2).
class PhongBasedBrdfModel : public LambertBasedBrdfModel {
public:
    float convertRoughness(const float* p) const override;
    int numSpecularParameters() const override { return 1; }
    void transformToBoundedOptimization(const float* p, float* q) const override;
    void restoreSpecularParametersFromBoundedOptimization(const float* q, float* p) const override;
};

#define LX_LEGACY_ONE_PARAMETER_MODEL(Name)                                                                     \
    class Name final : public PhongBasedBrdfModel {                                                             \
    public:                                                                                                     \
        float lobeNormalization(const float* p) const override;                                                \
        float specularLobe(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v,                     \
                           float cosNL) const override;                                                         \
        void initialSpecularParameters(float* p) const override;                                               \
    };
LX_LEGACY_ONE_PARAMETER_MODEL(Phong75BrdfModel)
LX_LEGACY_ONE_PARAMETER_MODEL(PhongNormalizedBrdfModel)
LX_LEGACY_ONE_PARAMETER_MODEL(PhongCosineLobe93BrdfModel)
LX_LEGACY_ONE_PARAMETER_MODEL(BlinnPhong77BrdfModel)
LX_LEGACY_ONE_PARAMETER_MODEL(BlinnPhongNormalizedBrdfModel)
LX_LEGACY_ONE_PARAMETER_MODEL(BlinnPhongNormalizedVRayBrdfModel)
LX_LEGACY_ONE_PARAMETER_MODEL(BlinnPhongCosineLobeLikeBrdfModel)
#undef LX_LEGACY_ONE_PARAMETER_MODEL

// Ashikhmin-Shirley normalised Blinn-Phong, isotropic (Iso 1: log2 of the
// exponent) or anisotropic (Iso 0: log2 of the exponents along x and y).
template <int Iso>
class BlinnPhongNormalizedASBrdfModel final : public PhongBasedBrdfModel {
public:
    float lobeNormalization(const float* p) const override;
    float specularLobe(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v, float cosNL) const override;
    float convertRoughness(const float* p) const override;
    int numSpecularParameters() const override { return Iso ? 1 : 2; }
    void initialSpecularParameters(float* p) const override;
    void transformToBoundedOptimization(const float* p, float* q) const override;
    void restoreSpecularParametersFromBoundedOptimization(const float* q, float* p) const override;
};

// The Ward lobes: isotropic (Iso 1: alpha) or anisotropic (Iso 0: alpha x,
// covariance c, alpha y). Tail is 0 Ward92, 1 Duer06, 2 Balanced10, 3 VRay.
template <int Tail, int Iso>
class WardBasedBrdfModel : public LambertBasedBrdfModel {
public:
    float lobeNormalization(const float* p) const override;
    float specularLobe(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v, float cosNL) const override;
    float evaluateSpecular(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v,
                           float cosNL) const override;
    float convertRoughness(const float* p) const override;
    int numSpecularParameters() const override { return Iso ? 1 : 3; }
    void roughnessFromGloss(float* p, float gloss) const override;
    void initialSpecularParameters(float* p) const override;
    void transformToBoundedOptimization(const float* p, float* q) const override;
    void restoreSpecularParametersFromBoundedOptimization(const float* q, float* p) const override;
    int geometryRecordSize() const override { return Iso ? 12 : 16; }
    void fillGeometryRecord(const Vec3f& n, float weight, const Vec3f& l, const Vec3f& v,
                            float* record) const override;
    void evaluateGeometryRecord(float* value, float kd, float ks, const float* p,
                                const float* record) const override;
};

template <int Iso>
class Ward92BrdfModel final : public WardBasedBrdfModel<0, Iso> {};
template <int Iso>
class WardDuer06BrdfModel final : public WardBasedBrdfModel<1, Iso> {};
template <int Iso>
class WardBalanced10BrdfModel final : public WardBasedBrdfModel<2, Iso> {};
template <int Iso>
class WardVRayBrdfModel final : public WardBasedBrdfModel<3, Iso> {};

// Cook-Torrance with the Beckmann distribution: isotropic (Iso 1: m, then
// the Fresnel parameter) or anisotropic (Iso 0: an unused p0, roughness x,
// roughness y, the Fresnel parameter). Schlick 0 takes the exact dielectric
// Fresnel term of an index of refraction, 1 Schlick's term of F0.
template <int Schlick, int Iso>
class CookTorranceBrdfModel : public LambertBasedBrdfModel {
public:
    float lobeNormalization(const float*) const override { return 1.0f; }
    float specularLobe(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v, float cosNL) const override;
    float evaluateSpecular(const Vec3f& n, const float* p, const Vec3f& l, const Vec3f& v,
                           float cosNL) const override;
    float convertRoughness(const float* p) const override;
    int numSpecularParameters() const override { return Iso ? 2 : 4; }
    void roughnessFromGloss(float* p, float gloss) const override;
    void initialSpecularParameters(float* p) const override;
    void transformToBoundedOptimization(const float* p, float* q) const override;
    void restoreSpecularParametersFromBoundedOptimization(const float* q, float* p) const override;
};

template <int Iso>
class CookTorranceBrdfModelClassic final : public CookTorranceBrdfModel<0, Iso> {};
template <int Iso>
class CookTorranceBrdfModelFSchlick final : public CookTorranceBrdfModel<1, Iso> {};

// The model of a model code 0 .. 20; null for any other code.
std::unique_ptr<LambertBasedBrdfModel> createBrdfModel(int code);

} // namespace LUMERIX::legacy::common

namespace LUMERIX::legacy::btfdecode {

// The shadow model of a shadow type with the file's channel count: 1 PTM
// (the polynomial kept where negative), 2 two cosine lobes, 3 a 5 x 5 grid of
// one value, 4 a 5 x 5 grid of `channels` values; null for any other type.
// They are the current SVBRDFs' models: the terms the legacy shader draws.
std::shared_ptr<brdf::SVBRDFShadowModel> createShadowModel(int type, int channels);

} // namespace LUMERIX::legacy::btfdecode
