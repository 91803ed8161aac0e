// Off-screen thumbnails on worker threads with the engine's hidden context:
// an object on a transparent background framed whatever its placement, an
// environment map through the display mapping (checked against the
// arithmetic written out here), the row order as a list shows it, two
// threads at once, memory over many thumbnails, and material previews.
#include "../../../Source/SDK/LxMviewLib/gl/SceneFixtures.h"

#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Basics/FileSystem/Paths.h>
#include <base/Paths/PathOperations.h>
#include <Libraries/Materials/Thumbnails/Thumbnail.h>
#include <Libraries/Scenes/Thumbnails/Thumbnails.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/core/HiddenContext.h>
#include <LUMERIX/mview/materials/DielectricMaterial.h>
#include <LUMERIX/mview/materials/DiffuseEmitterMaterial.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/mview/utils/Texture.h>
#include <LUMERIX/utils/ImageHeaderInfo.h>
#include <LUMERIX/utils/OpenExrImage.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/Progress.h>

#include <DeclaredHdr.h>
#include <TestPatience.h>
#include <TestSupport.h>


#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

using Libraries::Basics::Images::Bitmap;
using Libraries::Basics::Images::BitmapPtr;
using Libraries::Basics::Images::PixelColor;
namespace mview = LUMERIX::mview;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LX_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef LX_HAS_ADDRESS_SANITIZER
#define LX_HAS_ADDRESS_SANITIZER 0
#endif

namespace {

// Corners (-0.5 .. 0.5) + offset, faces counter-clockwise from outside.
std::string unitCubeObj(float ox, float oy, float oz)
{
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += "v " + std::to_string((i & 1 ? 0.5f : -0.5f) + ox) + " " + std::to_string((i & 2 ? 0.5f : -0.5f) + oy)
            + " " + std::to_string((i & 4 ? 0.5f : -0.5f) + oz) + "\n";
    text += "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    return text;
}

std::shared_ptr<mview::TriangleMeshObject> cubeFromObj(const lxtest::TempDir& dir, const char* name, float ox,
                                                       float oy, float oz)
{
    const std::string path = dir.file(name);
    std::ofstream(path) << unitCubeObj(ox, oy, oz);
    auto cube = mview::createTriangleMeshObject();
    cube->loadOBJ(std::wstring(path.begin(), path.end()), true);
    return cube;
}

std::vector<float> toFloats(const Bitmap& b)
{
    std::vector<float> pixels;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const PixelColor c = b.pixelColor(x, y);
            // B, G, R, A as the renderer gives four channels.
            for (int v : {c.blue, c.green, c.red, c.alpha})
                pixels.push_back(float(v) / 255.0f);
        }
    return pixels;
}

[[maybe_unused]] long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A lat-long world of `up` above the horizon and `down` below it.
mview::Texture skyAndGround(float up, float down)
{
    mview::Texture world = scenetest::constantEnvironment(128, 64, down);
    LUMERIX::utils::Texture<float>& image = world.floatImage();
    for (std::size_t y = 0; y < image.height() / 2; ++y)
        for (std::size_t x = 0; x < image.width(); ++x)
            for (std::size_t c = 0; c < image.channels(); ++c)
                image.texel(x, y)[c] = up;
    return world;
}

} // namespace

TEST(ObjectThumbnail, CubeFillsTheMiddleOnATransparentBackgroundWhereverItIs)
{
    lxtest::TempDir dir;
    auto centred = cubeFromObj(dir, "cube.obj", 0.0f, 0.0f, 0.0f);
    auto far = cubeFromObj(dir, "far.obj", 100.0f, -40.0f, 25.0f);
    far->setPosition(base::Vector3f(3.0f, 0.0f, 0.0f));
    const std::vector<base::Vector3f> farPositions = far->mesh().positions;

    // Rendered on a thread without a context of its own, as a control thread.
    auto first = std::async(std::launch::async, [&] {
        EXPECT_FALSE(mview::hasCurrentContext());
        BitmapPtr b = Libraries::Scenes::renderObjectThumbnail(centred);
        EXPECT_FALSE(mview::hasCurrentContext()) << "the hidden context stays current on the worker";
        return b;
    });
    const BitmapPtr a = first.get();
    const BitmapPtr b = std::async(std::launch::async, [&] { return Libraries::Scenes::renderObjectThumbnail(far); }).get();

    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width(), 256);
    ASSERT_EQ(a->height(), 256);
    EXPECT_TRUE(a->hasAlpha());
    EXPECT_EQ(a->pixelColor(0, 0).alpha, 0);
    EXPECT_EQ(a->pixelColor(128, 128).alpha, 255);
    // The cube seen face on: radius sqrt(3)/2, 10 radii away under 12 degrees,
    // so its front face spans about 2 x 0.5 / (8.66 x tan 6 deg) / 2 of the
    // half width: the pixels 30 from the centre are on it, 80 away are not.
    EXPECT_EQ(a->pixelColor(128 + 30, 128 - 30).alpha, 255);
    EXPECT_EQ(a->pixelColor(128 + 80, 128).alpha, 0);
    const PixelColor middle = a->pixelColor(128, 128);
    // Lit from the camera: far from black, not clipped.
    for (int v : {middle.red, middle.green, middle.blue}) {
        EXPECT_GT(v, 60);
        EXPECT_LT(v, 250);
    }

    // Moved and placed elsewhere, the same picture: the clone is centred...
    int worst = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const PixelColor p = a->pixelColor(x, y), q = b->pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green),
                              std::abs(p.blue - q.blue), std::abs(p.alpha - q.alpha)});
        }
    EXPECT_LE(worst, 2);
    // ...and the given object keeps its geometry, placement and material.
    EXPECT_EQ(far->mesh().positions, farPositions);
    EXPECT_EQ(far->getPosition(), base::Vector3f(3.0f, 0.0f, 0.0f));
    EXPECT_EQ(far->material, nullptr);
    EXPECT_FALSE(far->isDoubleSided());
    EXPECT_TRUE(scenetest::writeRenderPng("ObjectThumbnail.png", toFloats(*a), 256, 256, 4));
}

TEST(ObjectThumbnail, TwoThreadsAtOnceBothSucceedAndMemoryStaysFlat)
{
    lxtest::TempDir dir;
    auto cube = cubeFromObj(dir, "cube.obj", 0.0f, 0.0f, 0.0f);
    const BitmapPtr reference = Libraries::Scenes::renderObjectThumbnail(cube);
    auto worker = [&] {
        BitmapPtr last;
        for (int i = 0; i < 3; ++i)
            last = Libraries::Scenes::renderObjectThumbnail(cube);
        return last;
    };
    auto one = std::async(std::launch::async, worker);
    auto two = std::async(std::launch::async, worker);
    for (const BitmapPtr& b : {one.get(), two.get()}) {
        ASSERT_TRUE(b);
        EXPECT_EQ(b->pixelColor(128, 128).red, reference->pixelColor(128, 128).red);
        EXPECT_EQ(b->pixelColor(0, 0).alpha, 0);
    }

    // The GL objects of each thumbnail's scene go with it. The first ones
    // settle the allocator (its threshold for mapping the 16 MiB render
    // buffers moves after the first frees) and the driver's caches: what
    // counts is growth after that. A render target left behind per thumbnail
    // would add 16 MiB each, 480 MiB over these 30; the driver's own pools
    // move by some tens of MiB when the machine is busy.
#if defined(__SANITIZE_ADDRESS__) || LX_HAS_ADDRESS_SANITIZER
    // AddressSanitizer keeps freed blocks in its quarantine (256 MiB), so the
    // resident size grows without a leak; its leak check covers this build,
    // and it sees what one of the seven thumbnails above left behind as well
    // as what fifty more would (fifty cost a minute under the sanitizer).
#else
    long settled = 0;
    for (int i = 1; i <= 50; ++i) {
        Libraries::Scenes::renderObjectThumbnail(cube);
        if (i == 20)
            settled = residentKiB();
    }
    ASSERT_GT(settled, 0);
    EXPECT_LT(residentKiB() - settled, 64 * 1024);
#endif
}

TEST(EnvironmentThumbnail, BrightestAverageComponentShowsAsThreeQuartersBeforeGamma)
{
    struct Case {
        float r, g, b;
        PixelColor expected;
    };
    // x = v 0.75 / max(average), x^(1/2.2) 255 truncated: (2, 1, 0.5) gives
    // 0.75^0.4545 = 0.8774 -> 223, 0.375^0.4545 = 0.6406 -> 163, 0.1875^0.4545
    // = 0.4675 -> 119. A black world scales by 1 instead of dividing by zero.
    const Case cases[] = {
        {2.0f, 1.0f, 0.5f, {223, 163, 119, 255}},
        {0.0f, 0.0f, 0.0f, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r);
        auto world = std::make_shared<mview::Texture>(scenetest::constantEnvironment(64, 32, 1.0f));
        LUMERIX::utils::Texture<float>& image = world->floatImage();
        for (std::size_t i = 0; i < image.width() * image.height(); ++i) {
            image.data()[i * image.channels()] = c.r;
            image.data()[i * image.channels() + 1] = c.g;
            image.data()[i * image.channels() + 2] = c.b;
        }
        const BitmapPtr b = std::async(std::launch::async, [&] {
                                return Libraries::Scenes::renderEnvironmentThumbnail(world, 40, 24);
                            }).get();
        ASSERT_EQ(b->width(), 40);
        ASSERT_EQ(b->height(), 24);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{20, 12}, std::pair{39, 23}}) {
            const PixelColor p = b->pixelColor(x, y);
            EXPECT_NEAR(p.red, c.expected.red, 1) << x << "," << y;
            EXPECT_NEAR(p.green, c.expected.green, 1) << x << "," << y;
            EXPECT_NEAR(p.blue, c.expected.blue, 1) << x << "," << y;
            EXPECT_EQ(p.alpha, 255);
        }
    }
    EXPECT_EQ(Libraries::Scenes::brightnessScale(0.0), 1.0);
    EXPECT_EQ(Libraries::Scenes::brightnessScale(1e-6), 1.0);
    EXPECT_EQ(Libraries::Scenes::brightnessScale(4.0), 0.25);
}

TEST(EnvironmentThumbnail, TheSkyIsAtTheTopOfTheListsPicture)
{
    auto world = std::make_shared<mview::Texture>(skyAndGround(1.0f, 0.05f));
    const BitmapPtr b = Libraries::Scenes::renderEnvironmentThumbnail(world, 80, 45);
    ASSERT_EQ(b->width(), 80);
    ASSERT_EQ(b->height(), 45);
    // Bitmap::toPixmap shows row y of the bitmap as row y of the pixmap (the
    // Basics tests hold it to that; a QGuiApplication here would leave Qt's
    // offscreen screen behind for the GL run's leak check). Looking along the
    // horizon with 100 degrees, the upper rows see the sky.
    const auto grey = [&](int x, int y) {
        const PixelColor p = b->pixelColor(x, y);
        return (p.red + p.green + p.blue) / 3;
    };
    EXPECT_GT(grey(40, 2), grey(40, 42) + 60);
    EXPECT_TRUE(scenetest::writeRenderPng("EnvironmentThumbnail.png", toFloats(*b), 80, 45, 4));
}

namespace {

// Holds a thumbnail render at its first report, inside its turn, until
// released, or until the tests' patience has passed (so that a failing test
// ends): a render let go that way is no longer held.
class HeldRender final : public LUMERIX::utils::ProgressListener {
public:
    bool isCanceled() override { return false; }
    void setProgress(double) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_entered)
            return;
        m_entered = true;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(lxtest::kPatienceMs), [this] { return m_released; }))
            m_letGo = true;
    }
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}
    void awaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    // Whether the render is still held; releases it.
    bool release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const bool held = !m_released && !m_letGo;
        m_released = true;
        m_changed.notify_all();
        return held;
    }
    ~HeldRender() { release(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
    bool m_letGo = false;
};

// Canceled from the start, as the progress of a stopped list load.
class Canceled final : public LUMERIX::utils::ProgressListener {
public:
    bool isCanceled() override { return true; }
    void setProgress(double) override {}
    void setStatusText(const std::wstring&) override {}
    void addLogText(const std::wstring&) override {}
};

} // namespace

// A stopped list's thumbnail that waits for its turn while another thumbnail
// renders gives up waiting at once: the other render may take longer than
// the stop waits for the list's thread (shaders linked and frame buffers
// made on a loaded machine ask nobody), and the thumbnail is not wanted.
TEST(Thumbnails, ACanceledThumbnailDoesNotWaitForAnotherRendersTurn)
{
    lxtest::TempDir dir;
    auto cube = cubeFromObj(dir, "cube.obj", 0.0f, 0.0f, 0.0f);
    auto world = std::make_shared<mview::Texture>(skyAndGround(1.0f, 0.05f));
    HeldRender held;
    auto holder = std::async(std::launch::async,
                             [&] { return Libraries::Scenes::renderEnvironmentThumbnail(world, 40, 24, &held); });
    held.awaitEntered();
    Canceled canceled;
    struct Case {
        const char* name;
        std::function<BitmapPtr()> render;
    };
    const Case cases[] = {
        {"environment", [&] { return Libraries::Scenes::renderEnvironmentThumbnail(world, 40, 24, &canceled); }},
        {"object", [&] { return Libraries::Scenes::renderObjectThumbnail(cube, &canceled); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.render(), std::runtime_error);
    }
    EXPECT_TRUE(held.release()) << "the canceled thumbnails waited until the other render was done";
    // The held render itself goes on to its picture.
    const BitmapPtr picture = holder.get();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 40);
}

namespace {

// A diffuse material whose preview leaves one texel half covered, and one
// that says it shows a material file.
class HoledMaterial : public mview::DiffuseMaterial {
public:
    void renderPreview(LUMERIX::utils::Texture<float>& image, LUMERIX::utils::Texture<float>& alpha, float width,
                       float height) override
    {
        mview::DiffuseMaterial::renderPreview(image, alpha, width, height);
        alpha.texel(7, 9)[0] = 0.5f;
    }
};
class FileMaterial : public mview::DiffuseMaterial {
public:
    bool isWvfBased() const override { return true; }
};

} // namespace

TEST(MaterialThumbnail, PreviewOfFiftyMillimetresWithCoverageAndRowOrder)
{
    auto plain = std::make_shared<mview::DiffuseMaterial>();
    plain->setAlbedo(0.2f, 0.4f, 0.6f);
    auto holed = std::make_shared<HoledMaterial>();
    auto file = std::make_shared<FileMaterial>();

    const auto a = Libraries::Scenes::renderMaterialThumbnail(plain);
    const auto again = Libraries::Scenes::renderMaterialThumbnail(plain);
    ASSERT_TRUE(a && again);
    EXPECT_EQ(a->width(), 256);
    EXPECT_EQ(a->height(), 256);
    EXPECT_EQ(a->widthMM(), 50.0);
    EXPECT_EQ(a->heightMM(), 50.0);
    EXPECT_FALSE(a->hasAlpha());
    EXPECT_EQ(a->rightHanded(), 0);
    ASSERT_TRUE(a->colorMetaData());
    // A lit diffuse patch: its channels in the albedo's proportions 1 : 2 : 3.
    ASSERT_EQ(a->channelCount(), 3);
    for (std::size_t i : {std::size_t(0), std::size_t(256 * 128 + 77)}) {
        const float red = a->data()[i * 3];
        ASSERT_GT(red, 0.01f);
        EXPECT_NEAR(a->data()[i * 3 + 1] / red, 2.0f, 2e-3f);   // half-float albedo
        EXPECT_NEAR(a->data()[i * 3 + 2] / red, 3.0f, 2e-3f);
    }
    // Two independent thumbnails with equal data.
    EXPECT_NE(a->data().get(), again->data().get());
    EXPECT_TRUE(std::equal(a->data().get(), a->data().get() + 256 * 256 * 3, again->data().get()));

    const auto b = Libraries::Scenes::renderMaterialThumbnail(holed);
    EXPECT_TRUE(b->hasAlpha());
    EXPECT_EQ(Libraries::Scenes::renderMaterialThumbnail(file)->rightHanded(), 1);
}

// A scene file names a material's channel count itself: a dielectric's
// indices of refraction, an emitter's texture channels. Opening the file
// draws a preview of each material into the thumbnail's three channels,
// whatever the file says.
TEST(MaterialThumbnail, MaterialsOfAnyChannelCountFromASceneFileFitTheThreeChannelPreview)
{
    static const bool registered = (mview::initialize(nullptr), true);
    (void)registered;
    lxtest::TempDir dir;
    mview::Scene scene;
    for (const std::size_t indices : {std::size_t(3), std::size_t(4), std::size_t(100000)}) {
        auto glass = std::make_shared<mview::DielectricMaterial>();
        glass->setName(L"Glass " + std::to_wstring(indices));
        glass->ior.assign(indices, 1.5f);
        scene.addMaterial(glass);
    }
    for (const std::size_t channels : {std::size_t(1), std::size_t(3), std::size_t(4)}) {
        auto emitter = std::make_shared<mview::DiffuseEmitterMaterial>();
        emitter->setName(L"Emitter " + std::to_wstring(channels));
        auto& image = emitter->emissionTexture();
        image.resize(2, 2, 1, channels);
        for (std::size_t i = 0; i < image.elementCount(); ++i)
            image.data()[i] = 0.5f;
        emitter->updatePhysicalSize();
        scene.addMaterial(emitter);
    }
    const std::string path = dir.file("channels.mvs");
    scene.save(std::wstring(path.begin(), path.end()), mview::SceneFileOptions());
    mview::Scene loaded;
    mview::SceneFileOptions options;
    loaded.load(std::wstring(path.begin(), path.end()), options);

    int previews = 0;
    for (const auto& material : loaded.materials()) {
        const std::wstring& name = material->getName();
        const bool glass = name.rfind(L"Glass", 0) == 0;
        if (!glass && name.rfind(L"Emitter", 0) != 0)
            continue;
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        ++previews;
        const auto thumbnail = Libraries::Scenes::renderMaterialThumbnail(material);
        ASSERT_TRUE(thumbnail);
        ASSERT_EQ(thumbnail->channelCount(), 3);
        // The centre pixel, lit nearly from straight above.
        const std::size_t centre = (std::size_t(256) * 128 + 128) * 3;
        const float u = 128.5f / 256.0f;
        const float x = 1.0f - 2.0f * u;
        const float lightZ = 1.0f / std::sqrt(2.0f * x * x + 1.0f);
        const std::size_t channels = glass ? 0 : std::size_t(std::stoi(name.substr(8)));
        for (std::size_t c = 0; c < 3; ++c) {
            const float expected = c < channels ? lightZ / 3.14159265f * 0.5f : 0.0f;
            EXPECT_NEAR(thumbnail->data()[centre + c], expected, 1e-5f) << "channel " << c;
        }
    }
    EXPECT_EQ(previews, 6);
}

namespace {

// A scene file of a lit sphere without environment map, and a constant
// default environment of `value` beside the test program.
struct PreviewFixture {
    PreviewFixture()
    {
        // The classes scene files name, registered once as at start-up.
        static const bool registered = (mview::initialize(nullptr), true);
        (void)registered;
        mview::Scene scene;
        // Scene files bind objects to materials by name.
        auto material = scenetest::diffuse(0.5f, 0.5f, 0.5f);
        material->setName(L"grey");
        scenetest::add(scene, scenetest::meshObject(scenetest::sphereMesh(32, 16), material, L"sphere"));
        sceneFile = dir.file("sphere.mvs");
        scene.save(std::wstring(sceneFile.begin(), sceneFile.end()), mview::SceneFileOptions());
        mapName = L"preview-test-" + std::to_wstring(::getpid()) + L".exr";
        const std::string mapPath = Libraries::Basics::toFileSystemPath(
                                        Libraries::Basics::pathInExecutableDirectory(mapName)).string();
        LUMERIX::utils::Texture<float> constant = scenetest::constantEnvironment(64, 32, 3.0f).floatImage();
        LUMERIX::utils::SaveOpenEXR(std::wstring(mapPath.begin(), mapPath.end()), constant,
                                    LUMERIX::utils::ImageHeaderInfo(), 3);
        mapFile = mapPath;
    }
    ~PreviewFixture() { std::remove(mapFile.c_str()); }
    lxtest::TempDir dir;
    std::string sceneFile, mapFile;
    std::wstring mapName;
};

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

} // namespace

TEST(ScenePreview, FloatZipExrOfTheSceneScaledToTheEnvironmentsMean)
{
    LXTEST_REQUIRE_PROGRAM("exrheader");
    PreviewFixture f;
    const std::string image = f.dir.file("sphere.mvs.exr");
    std::async(std::launch::async, [&] {
        Libraries::Scenes::renderScenePreview(wide(f.sceneFile), wide(image), f.mapName);
    }).get();

    // The file as OpenEXR's own tool reads it.
    const lxtest::CommandResult run = lxtest::runCommand("exrheader '" + image + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string& header = run.output;
    EXPECT_NE(header.find("(0 0) - (767 767)"), std::string::npos) << header;
    EXPECT_NE(header.find("zip"), std::string::npos) << header;
    for (const char* channel : {"R, 32-bit floating-point", "G, 32-bit floating-point", "B, 32-bit floating-point",
                                "A, 32-bit floating-point"})
        EXPECT_NE(header.find(channel), std::string::npos) << channel << "\n" << header;

    LUMERIX::utils::Texture<float> pixels;
    LUMERIX::utils::LoadOpenEXR(wide(image), pixels, nullptr);
    ASSERT_EQ(pixels.width(), 768u);
    ASSERT_EQ(pixels.height(), 768u);
    ASSERT_EQ(pixels.channels(), 4u);
    // The background is the constant grey world of 3 (a D65 grey, shown in
    // the equal-energy rendering space) divided by the mean of the
    // environment's average colour, which brings it near 1 instead of 3, and
    // uncovered. The sphere in the middle covers its pixels, its alpha scaled
    // along with the colour, by the same factor.
    const float* corner = pixels.texel(0, 0);
    const double mean = (double(corner[0]) + corner[1] + corner[2]) / 3.0;
    EXPECT_GT(mean, 0.7);
    EXPECT_LT(mean, 1.5);
    const Eigen::Vector3d grey = scenetest::srgbD65ToSrgbE() * Eigen::Vector3d(1.0, 1.0, 1.0);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(corner[c] / corner[0], grey[c] / grey[0], 2e-3) << c;
    EXPECT_EQ(corner[3], 0.0f);
    const float* middle = pixels.texel(384, 384);
    EXPECT_GT(middle[3], 0.0f);
    // Coverage 1 and background 3 x grey share the one factor.
    EXPECT_NEAR(middle[3] * 3.0 * grey[0], corner[0], 1e-3 * corner[0]);
    EXPECT_GT(middle[0], 0.05f * corner[0]);
    EXPECT_LT(middle[0], corner[0]);
}

// A default map whose header declares more pixels than an environment may
// have is refused from its header, named as too large to open, and nothing is
// written.
TEST(ScenePreview, ADefaultMapDeclaringTooManyPixelsIsTooLargeToOpen)
{
    PreviewFixture f;
    using Libraries::Basics::Exceptions::FilesystemException;
    using Libraries::Basics::Exceptions::FilesystemExceptionCode;
    const std::string huge = f.dir.file("huge map.hdr");
    ASSERT_TRUE(lxtest::writeFileBytes(huge, lxtest::declaredRadianceHdr(16384, 16385)));
    const std::filesystem::path program =
        Libraries::Basics::toFileSystemPath(Libraries::Basics::executableDirectory()).string();
    const std::string image = f.dir.file("a.exr");
    try {
        Libraries::Scenes::renderScenePreview(wide(f.sceneFile), wide(image),
                                              std::filesystem::relative(huge, program).wstring());
        ADD_FAILURE() << "rendered with a map beyond an environment's pixels";
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.code(), FilesystemExceptionCode::FileTooLarge);
        EXPECT_TRUE(std::filesystem::equivalent(Libraries::Basics::toFileSystemPath(e.path()).string(), huge));
    }
    EXPECT_FALSE(std::filesystem::exists(image));
}

TEST(ScenePreview, MissingDefaultMapAndUnwritableImageAreFilesystemErrors)
{
    PreviewFixture f;
    using Libraries::Basics::Exceptions::FilesystemException;
    using Libraries::Basics::Exceptions::FilesystemExceptionCode;
    try {
        Libraries::Scenes::renderScenePreview(wide(f.sceneFile), wide(f.dir.file("a.exr")), L"no-such-map.exr");
        ADD_FAILURE() << "rendered without its default map";
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.code(), FilesystemExceptionCode::FileNotReadable);
    }
    const std::string unwritable = f.dir.file("no-such-folder/a.exr");
    try {
        Libraries::Scenes::renderScenePreview(wide(f.sceneFile), wide(unwritable), f.mapName);
        ADD_FAILURE() << "wrote into a folder that does not exist";
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.code(), FilesystemExceptionCode::FileNotWritable);
        EXPECT_EQ(e.path(), wide(unwritable));
    }
    EXPECT_THROW(Libraries::Scenes::renderScenePreview(wide(f.dir.file("none.mvs")), wide(f.dir.file("b.exr")),
                                                       f.mapName),
                 std::runtime_error);
}
