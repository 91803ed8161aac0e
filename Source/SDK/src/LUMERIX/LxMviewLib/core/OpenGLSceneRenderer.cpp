#include <LUMERIX/mview/core/OpenGLSceneRenderer.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/GLFramebuffer.h>

#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/Matrix4.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/ParallelFor.h>
#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>

#include <base/Logging.h>

#include <GL/glew.h>

#include <base/MathConstants.h>

#include "../utils/GLScopes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace LUMERIX::mview {

namespace {

using base::Matrix33f;
using base::Matrix44f;
using base::Vector3f;

std::mutex& renderMutex()
{
    static std::mutex mutex;
    return mutex;
}

void logInfo(const std::string& text)
{
    auto& logger = base::logging::defaultLogger();
    if (logger.enabled(base::logging::SeverityLevel::info))
        logger.push(static_cast<int>(base::logging::SeverityLevel::info), text);
}

void loadMatrices(const Camera& camera)
{
    glMatrixMode(GL_PROJECTION);
    glLoadTransposeMatrixf(camera.getProjectionMatrix(0).data());
    glMatrixMode(GL_MODELVIEW);
    glLoadTransposeMatrixf(camera.getViewMatrix(0).data());
}

void prepareScene(Scene& scene, const RenderSettings& settings, utils::ProgressListener* progress, double middle,
                  double end)
{
    utils::SubProgress first(progress, 0.0, middle);
    scene.prePrepareGL(settings, progress ? &first : nullptr, true);
    utils::SubProgress second(progress, middle, end);
    scene.prepareGL(settings, progress ? &second : nullptr, true, true);
    scene.renderShadowMaps();
}

void requireRenderContext(const ScopedContext& context)
{
    if (!context.ok())
        throw std::runtime_error("Off-screen rendering: no OpenGL context can be made current");
}

void checkChannels(int channels)
{
    if (channels < 1 || channels > 4)
        throw std::invalid_argument("Off-screen rendering: 1 to 4 channels, not " + std::to_string(channels));
}

} // namespace

SceneRenderer::~SceneRenderer() = default;

std::wstring OpenGLSceneRenderer::getName() const { return L"OpenGL"; }

Matrix33f OpenGLSceneRenderer::getColorMatrix() const { return m_settings.renderingToXYZ; }

std::array<float, 2> OpenGLSceneRenderer::cubeMapDepthRange(const BoundingBox& bounds)
{
    const float d = (bounds.max - bounds.min).length();
    // A box of one point (or none) has no scale; any positive range gives
    // finite faces there.
    const float D = std::isfinite(d) && d > 0.0f ? d : 1.0f;
    return {D / 1000.0f, D};
}

void OpenGLSceneRenderer::render(Scene& scene, const Camera& camera, float* pixels,
                                 const base::SizeT<unsigned int>& size, int channels,
                                 utils::ProgressListener* progress)
{
    checkChannels(channels);
    std::lock_guard<std::mutex> lock(renderMutex());
    ScopedContext context;
    requireRenderContext(context);
    const std::size_t width = size.first, height = size.second, n = std::size_t(channels);

    prepareScene(scene, m_settings, progress, 0.25, 0.5);
    // The frame buffers and the draw at a large size ask nobody: a cancel
    // during the preparation ends the render here.
    if (progress && progress->isCanceled())
        LX_THROW_RUNTIME_ERROR("Rendering canceled");

    // The target always has four channels: three-channel float colour
    // buffers need not be renderable. It is the frame buffer's own colour
    // texture, made without contents: the clear below writes every pixel
    // (nothing here enables a scissor or masks a channel), so contents of
    // its own would only be copied at large sizes to be overwritten.
    {
        gl::AttribScope attributes(GL_ALL_ATTRIB_BITS);
        GLFramebuffer framebuffer;
        // Making the target leaves it bound to the active unit; the draw must
        // not find the texture it draws into there.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        framebuffer.generate({int(width), int(height)}, GL_RGBA32F, false, false, 0);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        Camera view = camera;
        view.screenWidth = int(width);
        view.screenHeight = int(height);
        // The draw starts with texture unit 0 active and its 2D texturing
        // off, whatever the caller left.
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_TEXTURE_2D);
        {
            // The previous binding and draw buffer come back on every exit.
            gl::FramebufferScope saved(gl::FramebufferScope::Saves::BindingAndDrawBuffer);
            framebuffer.bind(GL_FRAMEBUFFER);
            glViewport(0, 0, GLsizei(width), GLsizei(height));
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            gl::MatrixScope projection(GL_PROJECTION, view.getProjectionMatrix(0).data());
            gl::MatrixScope modelView(GL_MODELVIEW, view.getViewMatrix(0).data());
            scene.drawBackground(view);
            scene.draw(view);
            glFlush();
            // The driver hands out the channels in the caller's layout (four
            // as B, G, R, A; fewer as the first of R, G, B) straight into the
            // caller's pixels, bottom row first.
            static const GLenum layouts[4] = {GL_RED, GL_RG, GL_RGB, GL_BGRA};
            GLint packAlignment = 4;
            glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetError();
            glReadPixels(0, 0, GLsizei(width), GLsizei(height), layouts[n - 1], GL_FLOAT, pixels);
            const GLenum error = glGetError();
            glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
            if (error != GL_NO_ERROR)
                LX_THROW_RUNTIME_ERROR("Off-screen rendering: reading the picture back failed");
        }
    }

    // Top row first.
    const std::size_t rowFloats = width * n;
    std::unique_ptr<float[]> spare(new float[rowFloats]);
    for (std::size_t row = 0; row < height / 2; ++row) {
        float* top = pixels + row * rowFloats;
        float* bottom = pixels + (height - 1 - row) * rowFloats;
        std::memcpy(spare.get(), top, rowFloats * sizeof(float));
        std::memcpy(top, bottom, rowFloats * sizeof(float));
        std::memcpy(bottom, spare.get(), rowFloats * sizeof(float));
    }
    if (progress)
        progress->setProgress(1.0);
}

void OpenGLSceneRenderer::renderCubeMap(Scene& scene, const std::array<float, 3>& position, CubeMapTexture& cubeMap,
                                        const base::SizeT<unsigned int>& faceSize, int channels,
                                        utils::ProgressListener* progress)
{
    checkChannels(channels);
    std::lock_guard<std::mutex> lock(renderMutex());
    ScopedContext context;
    requireRenderContext(context);
    cubeMap.release();
    cubeMap.createCubeTexture(1);
    prepareScene(scene, m_settings, progress, 0.125, 0.25);

    gl::AttribScope attributes(GL_ALL_ATTRIB_BITS);
    const int width = int(faceSize.first), height = int(faceSize.second);
    GLFramebuffer framebuffer;
    framebuffer.generate({0, 0}, GL_RGBA32F, false, false, 0);
    framebuffer.createDepthBuffer({width, height}, false);

    utils::Texture<float> faceImage;
    faceImage.resize(std::size_t(width), std::size_t(height), 1, std::size_t(channels));
    std::fill(faceImage.data(), faceImage.data() + faceImage.elementCount(), 0.0f);
    for (int face = 0; face < 6; ++face)
        cubeMap.uploadFace(face, faceImage, 0);

    // Rendered colours go back into the light colour system.
    Matrix33f correction;
    float determinant = 0.0f;
    if (!utils::invert3x3(scene.lightToRenderingMatrix(m_settings), correction, determinant, 1.1920929e-7f))
        correction = Matrix33f();

    Camera camera;
    camera.position = Vector3f(position[0], position[1], position[2]);
    const std::array<float, 2> range = cubeMapDepthRange(scene.sceneBounds());
    camera.zNear = range[0];
    camera.zFar = range[1];
    camera.screenWidth = width;
    camera.screenHeight = height;
    camera.horizontalFieldOfView = camera.fieldOfView = base::kPiF / 2.0f;

    static const float views[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const float ups[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
    utils::SubProgress faces(progress, 0.25, 1.0);
    for (int face = 0; face < 6; ++face) {
        logInfo("Rendering cube map face " + std::to_string(face + 1) + "/6...");
        camera.viewDirection = Vector3f(views[face][0], views[face][1], views[face][2]);
        camera.upVector = Vector3f(ups[face][0], ups[face][1], ups[face][2]);
        const Vector3f right = base::cross(camera.viewDirection, camera.upVector);
        camera.rightVector = right.length() == 0.0f ? right : utils::normalized(right);
        framebuffer.attachColorTexture(cubeMap.textureId(), GL_TEXTURE_CUBE_MAP_POSITIVE_X + unsigned(face), 0);
        {
            // The previous binding and draw buffer come back on every exit.
            gl::FramebufferScope saved(gl::FramebufferScope::Saves::BindingAndDrawBuffer);
            framebuffer.bind(GL_FRAMEBUFFER);
            glViewport(0, 0, width, height);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            loadMatrices(camera);
            scene.draw(camera);
            glFlush();
        }
        if (cubeMap.readBack(faceImage, 0, int(GL_TEXTURE_CUBE_MAP_POSITIVE_X + unsigned(face))) &&
            faceImage.channels() >= 3) {
            const std::size_t stride = faceImage.channels();
            float* data = faceImage.data();
            utils::detail::LoopSplit split;
            split.minItemsPerThread = 4096;
            utils::detail::parallelFor(0, std::ptrdiff_t(faceImage.width() * faceImage.height()), split,
                                       [&](std::ptrdiff_t first, std::ptrdiff_t last) {
                                           for (std::ptrdiff_t t = first; t < last; ++t) {
                                               float* texel = data + std::size_t(t) * stride;
                                               Vector3f out;
                                               base::vectorTimesMatrix(Vector3f(texel[0], texel[1], texel[2]),
                                                                       correction, out);
                                               texel[0] = out[0];
                                               texel[1] = out[1];
                                               texel[2] = out[2];
                                           }
                                       });
            cubeMap.uploadFace(face, faceImage, 0);
        }
        if (progress)
            faces.setProgress(double(face + 1) / 6.0);
    }
}

} // namespace LUMERIX::mview
