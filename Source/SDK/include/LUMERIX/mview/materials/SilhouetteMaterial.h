#pragma once
// The material of the silhouette selection outline: a geometry stage that
// fattens the back-facing triangles of an object in screen space (by
// 0.0055 x silhouetteScale in normalised device units) and pushes them
// slightly back, and a fragment stage of one colour. Not registered and never
// stored in scene files; named "__Silhouette__".
//
// GL names rule: every GL name (texture, buffer, frame or render buffer,
// shader, program) is deleted on a thread where the context it was made in (or
// one sharing its objects) is current, whether by a release call or by a
// destructor; debug builds log and assert a missing context in the
// destructors that delete names.
// Here: unprepareGL and the destructor delete the stages and programs.

#include <LUMERIX/mview/materials/GLSLMaterial.h>

#include <array>

namespace LUMERIX::mview {

class SilhouetteMaterial : public GLSLMaterial {
public:
    SilhouetteMaterial();
    ~SilhouetteMaterial() override;

    // A new default silhouette material; nothing is copied.
    Material* clone() const override;
    // Assembles, then checks for GL errors ("SilhouetteMaterial::prepareGL()").
    void prepareGL(const RenderSettings& settings, Scene& scene, utils::ProgressListener* progress) override;
    // GLSLMaterial's bind, "f_silhouette_scale" and "v_silhouette_color".
    void bind(TriangleMeshObject& object, Scene& scene, Camera& camera, int& nextTextureUnit) override;
    // Always throws: the outline has no CPU form.
    void evaluate(float* value, float* alpha, const float view[3], const float light[3], const float uv[2],
                  int mode, std::size_t channels) override;

    std::string vertexShaderSource(const RenderSettings& settings, Scene& scene) override;
    std::string fragmentShaderSource(const RenderSettings& settings, Scene& scene) override;
    std::string geometryShaderSource(const RenderSettings& settings, Scene& scene) override;

    // Below 0.1 the triangles pass unchanged.
    float silhouetteScale = 1.66f;
    std::array<float, 4> silhouetteColor{{1.0f, 1.0f, 0.0f, 1.0f}};
};

} // namespace LUMERIX::mview
