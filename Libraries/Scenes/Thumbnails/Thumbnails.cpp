#include "Thumbnails.h"

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/FileSystem/Paths.h>
#include <Libraries/Basics/Images/ImageBudget.h>
#include <base/Paths/PathOperations.h>
#include <Libraries/Materials/Thumbnails/Thumbnail.h>

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/core/OpenGLSceneRenderer.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/ImageFileScreen.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/core/Progress.h>
#include <Wvf/resource/ColorSpec.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Libraries::Scenes {

namespace mview = LUMERIX::mview;
using Basics::Images::Bitmap;
using Basics::Images::BitmapPtr;
using Basics::Images::PixelColor;

namespace {

// The hidden context can be current on one thread only, and the GL objects
// of a thumbnail's scene must die in the context that made them: one
// thumbnail at a time, from the first GL call to the last release.
std::mutex& thumbnailMutex()
{
    static std::mutex mutex;
    return mutex;
}

// v x 255 in single precision, truncated toward zero, clamped into a byte.
std::int32_t toByte(float v)
{
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<std::int32_t>(scaled);
}

mview::Camera thumbnailCamera(float distance, float zFar, float fieldOfView, int width, int height)
{
    mview::Camera camera;
    camera.position = base::Vector3f(0.0f, 0.0f, distance);
    camera.viewDirection = base::Vector3f(0.0f, 0.0f, -1.0f);
    camera.upVector = base::Vector3f(0.0f, 1.0f, 0.0f);
    camera.rightVector = base::Vector3f(1.0f, 0.0f, 0.0f);
    camera.zNear = 1.0f;
    camera.zFar = zFar;
    camera.horizontalFieldOfView = fieldOfView;
    camera.fieldOfView = fieldOfView;
    camera.screenWidth = width;
    camera.screenHeight = height;
    return camera;
}

// Renders width x height at four times that size in each direction and
// shrinks by area averaging (each pixel the mean of its 4 x 4 block), which
// smooths edges without multisampling.
LUMERIX::utils::Texture<float> renderShrunk(mview::Scene& scene, const mview::Camera& camera,
                                            const mview::RenderSettings& settings, int width, int height,
                                            int channels, LUMERIX::utils::ProgressListener* progress = nullptr)
{
    mview::OpenGLSceneRenderer renderer;
    renderer.setRenderSettings(settings);
    LUMERIX::utils::Texture<float> large;
    large.resize(std::size_t(width) * 4, std::size_t(height) * 4, 1, std::size_t(channels));
    renderer.render(scene, camera, large.data(), {unsigned(width) * 4, unsigned(height) * 4}, channels, progress);
    LUMERIX::utils::Texture<float> small;
    LUMERIX::utils::resampleBox(large, std::size_t(width), std::size_t(height), small);
    return small;
}

std::shared_ptr<mview::PointLight> pointLight(const base::Vector3f& position, float intensity)
{
    auto light = mview::PointLight::create();
    light->position = position;
    light->color = {intensity, intensity, intensity};
    return light;
}

// The engine gives the environment's average colour in CIE XYZ; the pixels
// are in the rendering space, and the scale is meant to bring the average's
// brightest component of the same space to a fixed level.
base::Vector3f averageInRenderingSpace(const mview::Scene& scene, const mview::RenderSettings& settings)
{
    base::Vector3f rgb;
    base::vectorTimesMatrix(scene.environmentAverageColor(settings),
                            LUMERIX::utils::invert3x3(settings.renderingToXYZ), rgb);
    return rgb;
}

void throwIfCanceled(LUMERIX::utils::ProgressListener* progress)
{
    if (progress && progress->isCanceled())
        throw std::runtime_error("Thumbnail canceled");
}

// The calling thread's turn. Another thumbnail may hold it for seconds (its
// shaders linked and frame buffers made ask nobody): meanwhile `progress` is
// asked whether this one is still wanted, so that a stopped list's thread
// ends within its stop's limit instead of waiting for the other render.
// (A plain mutex tried every 25 ms: a timed lock's wait is made by a call
// the thread sanitizer does not see, so it would report every unlock.)
std::unique_lock<std::mutex> takeTurn(LUMERIX::utils::ProgressListener* progress)
{
    std::unique_lock<std::mutex> turn(thumbnailMutex(), std::try_to_lock);
    while (!turn.owns_lock()) {
        throwIfCanceled(progress);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        turn.try_lock();
    }
    throwIfCanceled(progress);
    return turn;
}

} // namespace

double brightnessScale(double reference) noexcept
{
    return reference > 1e-6 ? 1.0 / reference : 1.0;
}

BitmapPtr renderObjectThumbnail(const std::shared_ptr<mview::SceneObject>& object,
                                LUMERIX::utils::ProgressListener* progress)
{
    constexpr int kSize = 256;
    std::shared_ptr<mview::SceneObject> clone(object->clone());
    clone->setDoubleSided(true);
    clone->setPosition(base::Vector3f(0.0f, 0.0f, 0.0f));
    clone->setRotation(base::Matrix33f::identity());

    auto material = std::make_shared<mview::DiffuseMaterial>();
    material->setName(L"ThumbnailMaterial");
    material->setAlbedo(0.63f, 0.5f, 0.48f);
    clone->material = material;

    float radius = 1.0f;
    if (auto* mesh = dynamic_cast<mview::TriangleMeshObject*>(clone.get())) {
        const mview::BoundingBox box = mesh->getLocalBoundingBox();
        if (!box.isEmpty()) {
            const base::Vector3f centre = (box.min + box.max) * 0.5f;
            mesh->mesh().translate(base::Vector3f(0.0f, 0.0f, 0.0f) - centre);
            mesh->updateDerivedData();
            mesh->setGeometryChanged(true);
            const base::Vector3f lo = box.min - centre;
            const base::Vector3f hi = box.max - centre;
            radius = std::max(std::sqrt(lo[0] * lo[0] + lo[1] * lo[1] + lo[2] * lo[2]),
                              std::sqrt(hi[0] * hi[0] + hi[1] * hi[1] + hi[2] * hi[2]));
            // A mesh shrunk to a point still needs a camera outside it.
            if (!(radius > 0.0f))
                radius = 1.0f;
        }
    }

    mview::RenderSettings settings;
    settings.environmentLighting = false;
    settings.environmentLightCount = 0;
    settings.renderingToXYZ = LUMERIX::utils::ColorSpaceLinear("sRGB,E").matrix;
    const mview::Camera camera = thumbnailCamera(10.0f * radius, 1000.0f * radius, 0.20943952f, kSize * 4, kSize * 4);

    LUMERIX::utils::Texture<float> image;
    {
        const std::unique_lock<std::mutex> turn = takeTurn(progress);
        const mview::ScopedContext context;
        mview::Scene scene;
        scene.addMaterial(material);
        scene.addObject(clone);
        scene.addLight(pointLight(base::Vector3f(0.0f, 0.0f, 10.0f * radius), 4.0f), true);
        scene.addLight(pointLight(base::Vector3f(0.0f, 2.0f * radius, 0.0f), 2.0f), true);
        try {
            throwIfCanceled(progress);
            image = renderShrunk(scene, camera, settings, kSize, kSize, 4, progress);
            throwIfCanceled(progress);
        } catch (...) {
            scene.releaseGL();
            throw;
        }
        scene.releaseGL();
    }

    auto bitmap = std::make_shared<Bitmap>();
    bitmap->allocate(kSize, kSize);
    for (int i = 0; i < kSize; ++i)
        for (int j = 0; j < kSize; ++j) {
            const float* p = image.texel(std::size_t(j), std::size_t(i));
            bitmap->setPixelColor(j, i, PixelColor{toByte(p[2]), toByte(p[1]), toByte(p[0]), toByte(p[3])});
        }
    return bitmap;
}

BitmapPtr renderEnvironmentThumbnail(const std::shared_ptr<mview::Texture>& environmentMap, int width, int height,
                                     LUMERIX::utils::ProgressListener* progress)
{
    mview::RenderSettings settings;
    settings.environmentLighting = true;
    settings.environmentLightCount = 0;
    settings.renderingToXYZ = LUMERIX::utils::ColorSpaceLinear("sRGB,D65").matrix;
    const mview::Camera camera = thumbnailCamera(1000.0f, 100000.0f, 1.7453294f, width * 4, height * 4);

    LUMERIX::utils::Texture<float> image;
    double largest = 0.0;
    {
        // Asked between the steps too: the copy of a large map, the frame
        // buffers and the render at four times the size take seconds each
        // on llvmpipe, more on a busy machine, and ask nobody.
        const std::unique_lock<std::mutex> turn = takeTurn(progress);
        const mview::ScopedContext context;
        mview::Scene scene;
        scene.setEnvironmentMap(*environmentMap, L"");
        try {
            throwIfCanceled(progress);
            image = renderShrunk(scene, camera, settings, width, height, 3, progress);
            throwIfCanceled(progress);
        } catch (...) {
            scene.releaseGL();
            throw;
        }
        const base::Vector3f average = averageInRenderingSpace(scene, settings);
        largest = std::max({double(average[0]), double(average[1]), double(average[2])});
        scene.releaseGL();
    }

    const float scale = static_cast<float>(0.75 * brightnessScale(largest));
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->allocate(width, height);
    const auto encode = [scale](float v) {
        const float x = std::clamp(v * scale, 0.0f, 1.0f);
        return toByte(std::pow(x, 0.45454545454545453f));
    };
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const float* p = image.texel(std::size_t(j), std::size_t(i));
            bitmap->setPixelColor(j, i, PixelColor{encode(p[0]), encode(p[1]), encode(p[2]), 255});
        }
    return bitmap;
}

void renderScenePreview(const std::wstring& sceneFile, const std::wstring& imageFile,
                        const std::wstring& defaultEnvironmentMap)
{
    constexpr int kSize = 768;
    mview::RenderSettings settings;
    settings.environmentLighting = true;
    settings.renderingToXYZ = LUMERIX::utils::ColorSpaceLinear("sRGB,E").matrix;

    LUMERIX::utils::Texture<float> image;
    base::Vector3f average;
    {
        const std::lock_guard<std::mutex> lock(thumbnailMutex());
        const mview::ScopedContext context;
        mview::Scene scene;
        mview::SceneFileOptions options;
        scene.load(sceneFile, options, nullptr);
        scene.setCacheFolder(Basics::pathInDataLocation(L"Cache/Environments"));
        if (scene.environmentKey().empty()) {
            const std::wstring mapPath = Basics::pathInExecutableDirectory(defaultEnvironmentMap);
            mview::Texture map;
            bool loaded = false;
            try {
                Basics::Images::readWithinPixelBudget(mapPath, [&] {
                    loaded = map.load(mapPath, true, nullptr, LUMERIX::utils::kEnvironmentPixelBudget);
                });
            } catch (const Basics::Exceptions::FilesystemException&) {
                throw;
            } catch (const std::exception&) {
                loaded = false;
            }
            if (!loaded)
                throw Basics::Exceptions::FilesystemException(Basics::Exceptions::FilesystemExceptionCode::FileNotReadable,
                                                              mapPath);
            scene.setEnvironmentMap(map, mapPath);
        }

        // The scene's box grown by a tenth of its extent at both ends of each
        // axis, seen from four times its largest extent.
        mview::BoundingBox box = scene.sceneBounds();
        float largest = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float grow = 0.1f * (box.max[i] - box.min[i]);
            box.min[i] -= grow;
            box.max[i] += grow;
            largest = std::max(largest, box.max[i] - box.min[i]);
        }
        if (!(largest > 0.0f))
            largest = 1.0f;
        mview::Camera camera;
        camera.viewBoundingBox(box, 4.0f * largest, 40.0f * largest, kSize * 4, kSize * 4);

        mview::OpenGLSceneRenderer renderer;
        renderer.setRenderSettings(settings);
        LUMERIX::utils::Texture<float> large;
        large.resize(std::size_t(kSize) * 4, std::size_t(kSize) * 4, 1, 4);
        try {
            renderer.render(scene, camera, large.data(), {unsigned(kSize) * 4, unsigned(kSize) * 4}, 4, nullptr);
        } catch (...) {
            scene.releaseGL();
            throw;
        }
        // B, G, R, A as rendered; the file holds R, G, B, A.
        float* p = large.data();
        for (std::size_t i = 0; i < large.width() * large.height(); ++i)
            std::swap(p[i * 4], p[i * 4 + 2]);
        LUMERIX::utils::resampleBox(large, std::size_t(kSize), std::size_t(kSize), image);
        average = averageInRenderingSpace(scene, settings);
        scene.releaseGL();
    }

    const float scale = static_cast<float>(brightnessScale((double(average[0]) + average[1] + average[2]) / 3.0));
    float* values = image.data();
    for (std::size_t i = 0; i < image.elementCount(); ++i)
        values[i] *= scale;

    LUMERIX::utils::ImageHeaderInfo header;
    bool written = false;
    try {
        written = LUMERIX::utils::SaveOpenEXR(imageFile, image, header, 3);
    } catch (const std::exception&) {
        written = false;
    }
    if (!written)
        throw Basics::Exceptions::FilesystemException(Basics::Exceptions::FilesystemExceptionCode::FileNotWritable,
                                                      imageFile);
}

std::shared_ptr<Materials::Thumbnails::Thumbnail>
renderMaterialThumbnail(const std::shared_ptr<mview::Material>& material)
{
    constexpr int kSize = 256;
    constexpr float kPatch = 50.0f;
    LUMERIX::utils::Texture<float> colour;
    LUMERIX::utils::Texture<float> coverage;
    colour.resize(kSize, kSize, 1, 3);
    coverage.resize(kSize, kSize, 1, 1);
    material->renderPreview(colour, coverage, kPatch, kPatch);

    auto thumbnail = std::make_shared<Materials::Thumbnails::Thumbnail>();
    thumbnail->copyData(colour.data(), coverage.data(), kSize, kSize, 3);
    thumbnail->setSizeMM(kPatch, kPatch);
    thumbnail->setColorMetaData(wvf::resource::createColorTransform(
        material->colorMetaData(), LUMERIX::utils::ColorMetaData::Reflectance, false, "Material"));
    thumbnail->setRightHanded(material->isWvfBased() ? 1 : 0);
    return thumbnail;
}

} // namespace Libraries::Scenes
