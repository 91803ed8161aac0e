#pragma once
// The material of a ground quad that receives a soft drop shadow of the other
// objects without shadow maps: at every bind a rectangle is fitted to the
// corners of the other objects' boxes (their two directions of largest
// spread) and the shader darkens the quad where the way towards a light
// crosses it, with soft borders. Otherwise a DiffuseMaterial (a clone is
// one). Registered under the class key "QuadDropShadow".
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: as DiffuseMaterial.

#include <LUMERIX/mview/materials/DiffuseMaterial.h>

#include <array>

namespace LUMERIX::mview {

class QuadDropShadowMaterial : public DiffuseMaterial {
public:
    QuadDropShadowMaterial();
    ~QuadDropShadowMaterial() override;

    static Material* create();

    // The diffuse block, then the shadow strength and the border ratio
    // (floats), without a version of their own.
    void writeBlock(std::ostream& out, utils::ProgressListener* progress) const override;
    void readBlock(std::istream& in, utils::ProgressListener* progress) override;
    // The diffuse bind, then the occluder rectangle: "v_point", "v_dir_x",
    // "v_dir_y", "f_max", "v_border_ratio". Writes the rectangle as one line
    // to the standard output stream whenever there are occluders.
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;

    // The rectangle a bind hands to the shader. Without occluders, or with
    // occluders whose corners all lie on a line or a point (no area to cast
    // a shadow), the strength is 0.
    struct Rectangle {
        std::array<float, 3> point{{0.0f, 0.0f, 0.0f}};
        std::array<float, 3> dirX{{1.0f, 0.0f, 0.0f}};
        std::array<float, 3> dirY{{0.0f, 1.0f, 0.0f}};
        float strength = 0.0f;
        std::array<float, 2> borderRatio{{0.5f, 0.5f}};
        // Whether any occluder was found (the line is written then).
        bool hasOccluders = false;
    };
    Rectangle occluderRectangle(Scene& scene) const;

    // Width of the soft border as a fraction of the rectangle's first side.
    float borderRatio = 0.5f;
    // Darkening in the shadow's core: 0 none, 1 black.
    float shadowStrength = 1.0f;
};

void registerQuadDropShadowMaterial();

} // namespace LUMERIX::mview
