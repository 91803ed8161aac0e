#pragma once
// Renders a scene off screen: one image through a camera into float pixels,
// or the six faces of a cube map seen from a point. Without a current GL
// context on the calling thread the engine's hidden context is used; a
// caller's own current context is used as it is and is current again
// afterwards. One render runs at a time in the process.

#include <LUMERIX/mview/GeoDefs.h>
#include <LUMERIX/mview/RenderSettings.h>

#include <base/Matrix.h>
#include <base/SizeT.h>

#include <array>
#include <string>

namespace LUMERIX::utils {
class ProgressListener;
}

namespace LUMERIX::mview {

class Camera;
class CubeMapTexture;
class Scene;

class SceneRenderer : public GeoDefs {
public:
    virtual ~SceneRenderer();

    // Prepares `scene` and renders it from `position` into the six faces of
    // `cubeMap` (one level, faceSize texels), colours taken back from the
    // rendering space into the light colour system.
    virtual void renderCubeMap(Scene& scene, const std::array<float, 3>& position, CubeMapTexture& cubeMap,
                               const base::SizeT<unsigned int>& faceSize, int channels,
                               utils::ProgressListener* progress) = 0;
    // Prepares `scene` and renders it through `camera` into `pixels`: width x
    // height x channels floats, the top row first; with 4 channels in B, G,
    // R, A order, else R, G, B (1 to 4 channels).
    virtual void render(Scene& scene, const Camera& camera, float* pixels, const base::SizeT<unsigned int>& size,
                        int channels, utils::ProgressListener* progress) = 0;
    virtual std::wstring getName() const = 0;
    // The rendering space (RGB to XYZ, row by row) of the held settings.
    virtual base::Matrix33f getColorMatrix() const = 0;
};

class OpenGLSceneRenderer : public SceneRenderer {
public:
    // The settings every preparation of the renderer uses.
    void setRenderSettings(const RenderSettings& settings) { m_settings = settings; }
    const RenderSettings& renderSettings() const noexcept { return m_settings; }

    void renderCubeMap(Scene& scene, const std::array<float, 3>& position, CubeMapTexture& cubeMap,
                       const base::SizeT<unsigned int>& faceSize, int channels,
                       utils::ProgressListener* progress) override;
    void render(Scene& scene, const Camera& camera, float* pixels, const base::SizeT<unsigned int>& size,
                int channels, utils::ProgressListener* progress) override;
    // "OpenGL".
    std::wstring getName() const override;
    base::Matrix33f getColorMatrix() const override;

    // The cube-map camera's near and far distances for a scene box: D / 1000
    // and D with D the box diagonal, or 1 / 1000 and 1 for a box without
    // extent (so that the faces stay finite).
    static std::array<float, 2> cubeMapDepthRange(const BoundingBox& sceneBounds);

private:
    RenderSettings m_settings;
};

} // namespace LUMERIX::mview
