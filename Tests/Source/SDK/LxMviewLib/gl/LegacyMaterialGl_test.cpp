// The materials of legacy measurement files in the engine, on small legacy
// files written byte for byte by the legacy tests' writer: each kind loads,
// draws a sphere on llvmpipe and its stages pass the reference compiler; the
// CPU answer is the decoder's with the directions in the decoder's order;
// scene files carry the whole legacy file, restored into the private
// temporary folder and deleted with the material that restored it; the car
// paint's spherical-harmonics table; the transparent sheet's block and
// uniforms.

#include "GlFixture.h"

#include "AssemblyCase.h"
#include "SceneFixtures.h"

#include "../../LxLegacyLib/LegacyFileWriter.h"
#include "../../LxLegacyLib/gl/LegacySvbrdfFiles.h"

#include <LUMERIX/mview/Camera.h>
#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/Light.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/materials/CarpaintMaterial.h>
#include <LUMERIX/mview/materials/LegacyMaterial.h>
#include <LUMERIX/mview/materials/SimpleTransparentBTFMaterial.h>
#include <LUMERIX/mview/materials/WvfMaterial.h>
#include <LUMERIX/mview/utils/BinaryStream.h>
#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/mview/utils/Texture.h>

#include <LUMERIX/legacy/Cpa.h>
#include <LUMERIX/legacy/DecodeWrapper.h>
#include <LUMERIX/legacy/Svbrdf.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/core/ThreadBudget.h>

#include <boost/filesystem.hpp>

#include "TestSupport.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace LUMERIX::mview;
namespace bd = LUMERIX::legacy::btfdecode;
namespace bfs = boost::filesystem;

namespace {

// Material and scene entry points take wide paths, while the test's temporary folder gives narrow
// ones; boost's path does the conversion.
std::wstring wide(const std::string& path)
{
    return bfs::path(path).wstring();
}

// A tiny importance sampler in the XML header: the decoders then take it
// instead of fitting one to the file, which costs seconds per load.
const std::string kHeaderXml = "<h><brdfsampler thetao='2' phio='2' thetah='2' phih='2' K='1'>"
                               "<matrix name='G' M='4' N='1'>1 2 3 4</matrix>"
                               "<matrix name='f' M='1' N='4'>1 1 1 1</matrix></brdfsampler></h>";

// Bytes of a 4 x 4 SVBRDF file with the same data in each texel. The header text has to be
// replaced before svbrdfBytes runs, or the file would go out without the ready-made sampler.
std::string svbrdfFile()
{
    legacytest::Svbrdf file =
        legacytest::constantSvbrdf(4, 4, legacytest::svbrdfWord(3, 0, 3), legacygl::texelOf(3, 0, 3));
    file.header.xml = kHeaderXml;
    return legacytest::svbrdfBytes(file);
}

// The DFMF counterpart, also 4 x 4 and constant. It serves two kinds, the BTF and the transparent
// sheet, so a test that compares against this function pointer means both.
std::string dfmfFile()
{
    legacytest::Dfmf file = legacytest::constantDfmf(4, 4, 0.6, 0.1, 0.05);
    file.header.xml = kHeaderXml;
    return legacytest::dfmfBytes(file);
}

// A car paint file with three colour channels, the number the table test expects to find in the
// decoder.
std::string cpacFile()
{
    return legacytest::cpacBytes(legacytest::carPaintChunks(3, kHeaderXml));
}

// One legacy kind: the class, the file and its name.
struct Kind {
    const char* label;
    // Gives a new material on each call, so no decoder or GL state passes from one test or loop
    // round to the next.
    std::function<std::shared_ptr<LegacyMaterial>()> make;
    const char* fileName;
    // Builds the file's content. Tests also compare this pointer with &cpacFile or &dfmfFile to
    // tell which sort of file a kind uses.
    std::string (*bytes)();
};

// The order is part of the contract: tests pick entries by index, 1 for the SVBRDF file, 2 for the
// car paint and 3 for the transparent sheet. Append new kinds at the end. The vector is static, so
// pointers to its elements stay valid for the whole run.
const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all = {
        {"BTF of a DFMF file", [] { return std::make_shared<BTFMaterial>(); }, "cloth.dfmf", &dfmfFile},
        {"BTF of a legacy SVBRDF file", [] { return std::make_shared<BTFMaterial>(); }, "metal.svbrdf", &svbrdfFile},
        {"car paint", [] { return std::make_shared<CarpaintMaterial>(); }, "paint.cpa", &cpacFile},
        {"transparent BTF", [] { return std::make_shared<SimpleTransparentBTFMaterial>(); }, "sheet.dfmf", &dfmfFile},
    };
    return all;
}

// Loads through the class's own entry (the car paint's prepares its flakes).
std::shared_ptr<LegacyMaterial> loadKind(const Kind& kind, const lxtest::TempDir& dir)
{
    const std::string path = dir.file(kind.fileName);
    legacytest::writeFile(path, kind.bytes());
    std::shared_ptr<LegacyMaterial> material = kind.make();
    if (auto* paint = dynamic_cast<CarpaintMaterial*>(material.get()))
        paint->loadFile(wide(path));
    else
        material->loadFile(wide(path));
    return material;
}

// A lit sphere wearing the material, in a scene with (or without) an
// environment, prepared with `settings`.
struct SphereScene {
    Scene scene;
    std::shared_ptr<TriangleMeshObject> object;

    // The light and the object always go in; the environment is optional because one test needs a
    // scene that has no prefiltered maps to offer.
    SphereScene(const std::shared_ptr<Material>& material, bool environment)
    {
        scene.addLight(scenetest::frontPointLight(), true);
        if (environment)
            scene.setEnvironmentMap(scenetest::constantEnvironment(32, 16, 0.5f), L"half.exr");
        object = scenetest::meshObject(scenetest::sphereMesh(32, 16), material, L"sphere");
        object->setDoubleSided(true);
        scenetest::add(scene, object);
    }
    // Runs before the members are destroyed, so the GL resources are released while scene and
    // object still exist. The GL context must be current when a SphereScene goes out of scope.
    ~SphereScene() { scene.releaseGL(); }

    // Does the scene's two preparation passes in their order. It may be called repeatedly on one
    // scene: the car paint test does so with changing settings, and the sheet test after
    // unprepareGL.
    void prepare(const RenderSettings& settings)
    {
        scene.prePrepareGL(settings, nullptr, true);
        scene.prepareGL(settings, nullptr, true, true);
    }

    // RGBA pixels of one draw, bottom row first.
    std::vector<float> draw(Material& material, int size)
    {
        // Draws by hand instead of through the scene's own rendering: bind, draw and release run
        // on the given material, which must have been prepared. The target has to live until its
        // pixels are read in the last line.
        Camera camera = scenetest::frontCamera(size);
        scenetest::FloatTarget target(size, size);
        EXPECT_TRUE(target.complete);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        int unit = 0;
        material.bind(*object, scene, camera, unit);
        object->draw(false, true);
        material.release(*object, scene);
        glDisable(GL_DEPTH_TEST);
        return target.colour();
    }
};

// The material's scene-file block as a string. It holds binary data, zero bytes included, so tests
// compare whole strings or cut them by size, never by C string functions.
std::string blockOf(const Material& material)
{
    std::ostringstream out;
    material.writeBlock(out, nullptr);
    return out.str();
}

// Turns an exception into its text so that a test can compare it with an exact message. If the
// call returns normally, the fixed text makes the comparison fail readably; anything not derived
// from std::exception passes through to GoogleTest.
std::string whatOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Counts the direct entries of the folder, subfolders and links included, without descending.
std::size_t filesIn(const bfs::path& folder)
{
    std::size_t n = 0;
    for (bfs::directory_iterator it(folder), end; it != end; ++it)
        ++n;
    return n;
}

} // namespace

TEST(LegacyMaterialRegistry, TheLegacyClassesRegisterInTheFixedOrder)
{
    // The registry is shared by the whole process and other tests fill it too, so it is emptied
    // before the classes register again.
    MaterialRegistry::clear();
    initialize(nullptr);
    std::vector<std::string> keys;
    std::vector<std::wstring> names;
    // Walks the linked list from its head and puts each entry at the front, which reverses it: the
    // entry visited last, "BTF", ends at index 0. Both vectors are filled in the same step, so
    // names[i] belongs to keys[i].
    for (const auto* e = MaterialRegistry::head(); e; e = e->next) {
        keys.insert(keys.begin(), e->key);
        names.insert(names.begin(), e->displayName);
    }
    const std::vector<std::string> expected = {"BTF",     "WVF",       "Carpaint",       "Dielectric", "DiffuseEmitter",
                                               "Diffuse", "TranspBTF", "QuadDropShadow", "BoothWall"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(names[0], L"BTF");
    EXPECT_EQ(names[2], L"Carpaint");
    EXPECT_EQ(names[6], L"Transparent BTF");
    // The key is registered as "BTF"; asking for "btf" shows that letter case does not matter
    // here.
    EXPECT_NE(std::dynamic_pointer_cast<BTFMaterial>(MaterialRegistry::create("btf")), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CarpaintMaterial>(MaterialRegistry::create("Carpaint")), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<SimpleTransparentBTFMaterial>(MaterialRegistry::create("TranspBTF")), nullptr);
}

// Every kind loads under the file's name, draws a lit sphere and its stages
// pass the reference compiler.
TEST_F(GlTest, EachLegacyKindLoadsDrawsAndPassesTheReferenceCompiler)
{
    // Only remembered at this point: without the reference compiler the loading and drawing checks
    // still run, and the test reports itself as skipped at the very end.
    const bool oracle = lxtest::haveOracleProgram("glslangValidator");
    lxtest::TempDir dir;
    // The reference compiler judges every kind's stages in one run, after the loop.
    std::vector<std::vector<std::pair<std::string, std::string>>> programs;
    std::vector<std::string> names;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.label);
        const std::shared_ptr<LegacyMaterial> material = loadKind(kind, dir);
        // An assertion, not an expectation, because the decoder is dereferenced a few lines on.
        ASSERT_NE(material->decoder, nullptr);
        EXPECT_EQ(material->getName(), wide(kind.fileName));
        EXPECT_EQ(material->sourcePath, wide(dir.file(kind.fileName)));
        // The file was opened by the caller, so the material must not delete it. Only a copy
        // restored from a scene file is owned.
        EXPECT_FALSE(material->ownsTemporaryFile);
        EXPECT_EQ(material->getPhysicalSize()[0], material->decoder->getWidthMM());
        EXPECT_EQ(material->getPhysicalSize()[1], material->decoder->getHeightMM());
        // Only kinds read by the SVBRDF decoder get this check; for the others the cast gives
        // null.
        if (auto* svbrdf = dynamic_cast<bd::svbrdf*>(&material->decoder->decoder())) {
            EXPECT_FALSE(svbrdf->textureCaching);
        }

        SphereScene sphere(material, true);
        RenderSettings settings;
        settings.environmentLighting = true;
        settings.shOrder = 3;
        sphere.prepare(settings);
        ASSERT_NE(material->program.programId(), 0u);
        // Each texture the decoder names for GLSL must have become one engine texture, with a GL
        // name and an entry in glTextures keyed by its pointer.
        EXPECT_EQ(material->legacyTextures.size(), material->decoder->getNumTextures(bd::RENDER_GLSL));
        for (const auto& texture : material->legacyTextures) {
            EXPECT_NE(texture->textureId(), 0u);
            EXPECT_EQ(material->glTextures.count(texture.get()), 1u);
        }
        constexpr int kSize = 48;
        const std::vector<float> pixels = sphere.draw(*material, kSize);
        scenetest::writeRenderPng(std::string("legacy-") + kind.fileName, pixels, kSize, kSize, 4);
        // The sphere's centre faces camera and light: finite and lit.
        const float* centre = &pixels[(std::size_t(kSize / 2) * kSize + kSize / 2) * 4];
        // With a 48-pixel target the centre is row 24, column 24: pixel 24 * 48 + 24 = 1176, float
        // 4704. The loop covers red, green and blue and leaves alpha out.
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(centre[c]));
        // The sum is tested, since a coloured material may leave one channel at zero.
        EXPECT_GT(centre[0] + centre[1] + centre[2], 0.0f);
        // The corner is background.
        EXPECT_EQ(pixels[0] + pixels[1] + pixels[2], 0.0f);
        // The sources are copied now because the material is gone when the compiler runs after the
        // loop.
        programs.push_back({{"vert", material->vertexShader.source}, {"frag", material->fragmentShader.source}});
        names.push_back(kind.label);
        // unprepareGL frees the GL names and keeps the CPU copies.
        material->unprepareGL();
        for (const auto& texture : material->legacyTextures) {
            EXPECT_EQ(texture->textureId(), 0u);
            EXPECT_TRUE(texture->hasData());
        }
    }
    if (oracle) {
        // Verdicts are matched by index with names, which was filled in the same loop rounds as
        // programs.
        const std::vector<lxtest::ShaderVerdict> verdicts = lxtest::referenceCompilerVerdicts(programs);
        for (std::size_t i = 0; i < verdicts.size(); ++i)
            EXPECT_TRUE(verdicts[i].ok) << names[i] << "\n" << verdicts[i].log;
    }
    // Has to come last: GTEST_SKIP returns from the test, and everything above is still checked
    // without the compiler.
    if (!oracle)
        GTEST_SKIP() << "glslangValidator not installed; the driver's link alone was checked";
}

// Material::evaluate passes the view direction first, the decoders take the
// light first: the material hands them over exchanged.
TEST(LegacyMaterialCpu, EvaluateIsTheDecodersEvaluationWithLightAndViewExchanged)
{
    lxtest::TempDir dir;
    // Directions of about unit length, all with positive z and thus above the surface; for
    // instance 0.48² + 0.6² + 0.64² = 0.2304 + 0.36 + 0.4096 = 1. The two directions of a pair
    // always differ, otherwise exchanging them could not change anything.
    const float pairs[][2][3] = {
        {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}},
        {{0.48f, 0.6f, 0.64f}, {-0.36f, 0.0f, 0.933f}},
        {{0.8f, 0.0f, 0.6f}, {0.0f, 0.28f, 0.96f}},
    };
    const float uv[2] = {0.3f, 0.6f};
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.label);
        const std::shared_ptr<LegacyMaterial> material = loadKind(kind, dir);
        // Set once any pair gives different colours for (a, b) and (b, a). If none did, equality
        // with the expected value would say nothing about the order of the arguments.
        bool swapMatters = false;
        for (const auto& pair : pairs) {
            const bd::Vec3 a{pair[0][0], pair[0][1], pair[0][2]}, b{pair[1][0], pair[1][1], pair[1][2]};
            float value[3] = {-1.0f, -1.0f, -1.0f};
            // Starts at -1 while expectedAlpha starts at -2: if neither side wrote its alpha, the
            // two would still differ and the comparison would fail.
            float alpha = -1.0f;
            material->evaluate(value, &alpha, pair[0], pair[1], uv, 0, 3);
            bd::Vec3 expected{}, exchanged{};
            float expectedAlpha = -2.0f;
            material->decoder->decoder().evalDirections(expected, &expectedAlpha, a, b, uv, false);
            material->decoder->decoder().evalDirections(exchanged, nullptr, b, a, uv, false);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(value[c], expected[c]) << c;
            EXPECT_EQ(alpha, expectedAlpha);
            swapMatters = swapMatters || expected != exchanged;
        }
        // Each file tells the two orders apart somewhere, so the comparison
        // above decides.
        if (kind.bytes != &dfmfFile) {
            // Asked of the SVBRDF and car paint files only. The constant DFMF file is left out, so
            // for its two kinds the test does not demand that the order shows.
            EXPECT_TRUE(swapMatters);
        }
    }
}

TEST(LegacyMaterialCpu, AFileNoDecoderReadsCannotBeLoaded)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("garbage.btf");
    legacytest::writeFile(path, "!DFMF08FC? not a legacy file at all");
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.label);
        std::shared_ptr<LegacyMaterial> material = kind.make();
        EXPECT_EQ(whatOf([&] { material->loadFile(wide(path)); }), "Cannot load " + path);
        // A failed load leaves no decoder, yet path and name already refer to the file that was
        // tried. Code that holds a material must therefore look at the decoder, not at the path,
        // to know whether it loaded.
        EXPECT_EQ(material->decoder, nullptr);
        EXPECT_EQ(material->sourcePath, wide(path));
        EXPECT_EQ(material->getName(), L"garbage.btf");
        // A material without decoder draws nothing (the car paint material
        // has no text without its decoder).
        Scene scene;
        // The car paint throws where the other kinds return an empty source, so callers of
        // fragmentShaderSource have to expect both.
        if (kind.bytes == &cpacFile) {
            EXPECT_EQ(whatOf([&] { material->fragmentShaderSource(RenderSettings(), scene); }),
                      "No carpaint decoder in carpaint material class");
        } else {
            EXPECT_TRUE(material->fragmentShaderSource(RenderSettings(), scene).empty());
        }
    }
    // The legacy file loads; a missing one does not.
    BTFMaterial missing;
    // A missing file gives the same message as an unreadable one.
    EXPECT_EQ(whatOf([&] { missing.loadFile(wide(dir.file("gone.dfmf"))); }), "Cannot load " + dir.file("gone.dfmf"));
}

// A scene file carries the whole legacy file: a scene whose file was deleted
// still loads and draws from the restored copy, saves the same block again,
// and the copy goes with the material that restored it (not with a clone).
TEST_F(GlTest, SceneFilesCarryTheLegacyFileIntoAPrivateTemporaryCopy)
{
    // Scene::load has to create the materials by class, so the classes must be registered before
    // any scene is read.
    MaterialRegistry::clear();
    initialize(nullptr);
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.label);
        // Made anew for each kind, so the later removal and reload never meet another kind's
        // files.
        lxtest::TempDir dir;
        const std::string scenePath = dir.file("scene.mvs");
        std::string savedBlock;
        {
            // This scope ends the source material and its scene before the original file is
            // deleted, so what is loaded afterwards can only come from the scene file.
            const std::shared_ptr<LegacyMaterial> material = loadKind(kind, dir);
            // Gives the sheet three values of its own, so the comparison of blocks further down
            // also covers data beyond the legacy file.
            if (auto* sheet = dynamic_cast<SimpleTransparentBTFMaterial*>(material.get()))
                sheet->transAttenuation = {0.5f, 0.25f, 0.125f};
            savedBlock = blockOf(*material);
            Scene source;
            scenetest::add(source, scenetest::meshObject(scenetest::sphereMesh(16, 8), material, L"sphere"));
            source.save(wide(scenePath), SceneFileOptions());
            // The block holds the file byte for byte.
            std::istringstream in(savedBlock);
            BTFMaterial reader;
            // The qualified call bypasses the virtual readBlock and consumes only the base part.
            // That leaves the stream at the legacy part: an eight-byte file size, then the
            // compressed bytes.
            reader.Material::readBlock(in, nullptr);
            const std::string bytes = kind.bytes();
            ASSERT_EQ(readU64(in), bytes.size());
            std::string carried(bytes.size(), '\0');
            readCompressedBlock(in, carried.data(), carried.size());
            EXPECT_EQ(carried, bytes);
        }
        // With the original gone, a load that went back to the old path would fail.
        ASSERT_TRUE(bfs::remove(dir.file(kind.fileName)));

        Scene scene;
        SceneFileOptions options;
        scene.load(wide(scenePath), options);
        ASSERT_EQ(scene.materials().size(), 1u);
        std::shared_ptr<LegacyMaterial> loaded = std::dynamic_pointer_cast<LegacyMaterial>(scene.materials()[0]);
        ASSERT_NE(loaded, nullptr);
        // Compares the dynamic types: the loaded object must be of exactly the class the kind
        // creates, not just some LegacyMaterial.
        EXPECT_EQ(typeid(*loaded), typeid(*kind.make()));
        ASSERT_NE(loaded->decoder, nullptr);
        EXPECT_TRUE(loaded->ownsTemporaryFile);
        const bfs::path copy(loaded->sourcePath);
        // The copy lies directly in the folder that WvfMaterial manages, named "tmp_" plus the
        // material's name: cloth.dfmf becomes tmp_cloth.dfmf.
        EXPECT_EQ(copy.parent_path(), bfs::path(WvfMaterial::temporaryFolder()));
        EXPECT_EQ(copy.filename().wstring(), L"tmp_" + wide(kind.fileName));
        EXPECT_EQ(lxtest::readFileBytes(copy.string()), kind.bytes());
        // Drawn from the copy.
        RenderSettings settings;
        settings.environmentLighting = true;
        {
            // A scope of its own, so the drawing scene and its share of the material are gone
            // before the ownership checks below, which depend on who still holds it.
            SphereScene sphere(loaded, true);
            sphere.prepare(settings);
            ASSERT_NE(loaded->program.programId(), 0u);
            const std::vector<float> pixels = sphere.draw(*loaded, 16);
            // Row 8, column 8 of a 16-pixel image: (8 * 16 + 8) * 4 = 544.
            const float* centre = &pixels[(8 * 16 + 8) * 4];
            EXPECT_GT(centre[0] + centre[1] + centre[2], 0.0f);
            loaded->unprepareGL();
        }
        // The saved block dates from before the copy existed. Equal bytes mean that neither the
        // copy's "tmp_" name nor its path finds its way into a scene saved again.
        EXPECT_EQ(blockOf(*loaded), savedBlock);

        // A clone shares the decoder and never deletes the copy.
        std::shared_ptr<Material> clone(loaded->clone());
        auto* legacyClone = dynamic_cast<LegacyMaterial*>(clone.get());
        ASSERT_NE(legacyClone, nullptr);
        EXPECT_EQ(typeid(*clone), typeid(*loaded));
        EXPECT_EQ(legacyClone->decoder, loaded->decoder);
        EXPECT_FALSE(legacyClone->ownsTemporaryFile);
        // The clone goes first, while the owner still lives: had it taken over ownership, the copy
        // would vanish here.
        clone.reset();
        EXPECT_TRUE(bfs::exists(copy));
        // The scene and the local pointer both hold the material. Only when both have let go does
        // its destructor run and delete the copy.
        scene.clear(true);
        loaded.reset();
        EXPECT_FALSE(bfs::exists(copy));
    }
}

// The restored name comes from the material's name, which a scene file
// sets: it never leaves the private folder, never replaces another file and
// never follows a link planted under it.
TEST(LegacyMaterialBlock, RestoredFilesStayInThePrivateFolderUnderUniqueNames)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("cloth.dfmf");
    legacytest::writeFile(path, dfmfFile());
    BTFMaterial source;
    source.loadFile(wide(path));
    const bfs::path folder(WvfMaterial::temporaryFolder());
    const bfs::path outside = bfs::path(dir.path()) / "outside";
    // Stands for a place the restore must not touch. It starts empty and is counted again at the
    // end.
    bfs::create_directories(outside);
    // A link under the first name a restore of "Planted" would take.
    bfs::create_symlink(outside / "victim", folder / "tmp_Planted");
    struct Case {
        std::wstring name;
        std::wstring expected;
    };
    // Of a name with folders only the last part is kept: "../escape" gives tmp_escape. A name
    // already taken gets a number from 2 on: "Planted" meets the link and becomes tmp_Planted_2,
    // and the second "Same" meets the file of the first, which still exists, and becomes
    // tmp_Same_2.
    const Case cases[] = {
        {L"../escape", L"tmp_escape"},
        {L"/etc/passwd", L"tmp_passwd"},
        {L"Planted", L"tmp_Planted_2"},
        {L"Same", L"tmp_Same"},
        {L"Same", L"tmp_Same_2"},
    };
    // Keeps every reader alive until the checks are done. A reader deletes its copy when it is
    // destroyed, and then the second "Same" would find the name free.
    std::vector<std::unique_ptr<BTFMaterial>> readers;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        // The block is written after the name is set, so it carries the odd name just as a scene
        // file would.
        source.setName(c.name);
        std::istringstream in(blockOf(source));
        readers.push_back(std::make_unique<BTFMaterial>());
        readers.back()->readBlock(in, nullptr);
        const bfs::path restored(readers.back()->sourcePath);
        EXPECT_EQ(restored.parent_path(), folder);
        EXPECT_EQ(restored.filename().wstring(), c.expected);
        EXPECT_NE(readers.back()->decoder, nullptr);
    }
    // bfs::exists follows the link, so this would notice a file written through it.
    EXPECT_FALSE(bfs::exists(outside / "victim"));
    EXPECT_EQ(filesIn(outside), 0u);
    // Destroying the readers removes their copies. The link belongs to the test and is removed
    // separately; bfs::remove takes away the link itself, not its target.
    readers.clear();
    bfs::remove(folder / "tmp_Planted");
}

// Opening a file after a scene file restored one: the restored copy goes,
// the opened file is the caller's and outlives the material.
TEST(LegacyMaterialBlock, LoadingAFileAfterARestoreNeverDeletesTheLoadedFile)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("cloth.dfmf");
    legacytest::writeFile(path, dfmfFile());
    BTFMaterial source;
    source.loadFile(wide(path));
    source.setName(L"Restored first");
    std::istringstream in(blockOf(source));
    // Held by pointer so that the material can be destroyed before the test ends and the opened
    // file examined afterwards.
    auto reader = std::make_unique<BTFMaterial>();
    reader->readBlock(in, nullptr);
    const bfs::path copy(reader->sourcePath);
    ASSERT_TRUE(reader->ownsTemporaryFile);
    ASSERT_TRUE(bfs::exists(copy));
    // The switch of ownership: the old copy must be deleted and the flag cleared together. With
    // the flag still set, the destructor would delete the caller's file.
    reader->loadFile(wide(path));
    EXPECT_FALSE(reader->ownsTemporaryFile);
    EXPECT_FALSE(bfs::exists(copy));
    reader.reset();
    // Compares the content and not just the existence, so a truncated or rewritten file would fail
    // too.
    EXPECT_EQ(lxtest::readFileBytes(path), dfmfFile());
}

// Stored sizes that cannot be genuine are refused before anything is
// written: none, beyond the limit, and more than the rest of the stream can
// inflate to.
TEST(LegacyMaterialBlock, ImplausibleSizesAreRefusedBeforeAnythingIsWritten)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("cloth.dfmf");
    const std::string bytes = dfmfFile();
    legacytest::writeFile(path, bytes);
    BTFMaterial source;
    source.loadFile(wide(path));
    source.setName(L"Sized");
    std::ostringstream base;
    // Only the base part of the block, written by the qualified call. The test puts its own size
    // behind it and then the genuine compressed data, so the size is the one thing wrong in each
    // block.
    source.Material::writeBlock(base, nullptr);
    std::ostringstream payload;
    writeCompressedBlock(payload, bytes.data(), bytes.size());
    const bfs::path folder(WvfMaterial::temporaryFolder());
    // The limit is a setting for the whole process; it is kept here and put back at the end, or
    // later tests could not restore their files.
    const std::uint64_t limit = WvfMaterial::embeddedFileLimit();
    WvfMaterial::setEmbeddedFileLimit(bytes.size() - 1);
    // With the limit one byte below the real size, bytes.size() is just over it. The last value, 2
    // to the power of 40, is about 1.1 * 10^12 bytes against a payload of one small file.
    const std::uint64_t sizes[] = {0, bytes.size(), std::uint64_t(1) << 40};
    for (const std::uint64_t n : sizes) {
        SCOPED_TRACE(n);
        std::ostringstream block;
        block << base.str();
        writeU64(block, n);
        block << payload.str();
        std::istringstream in(block.str());
        BTFMaterial reader;
        EXPECT_TRUE(contains(whatOf([&] { reader.readBlock(in, nullptr); }),
                             "Scenefile corrupt: Invalid block size while reading legacy material."));
        // "Sized" would be restored as tmp_Sized, so its absence shows that the refusal came
        // before any file was made.
        EXPECT_FALSE(bfs::exists(folder / "tmp_Sized"));
        EXPECT_EQ(reader.decoder, nullptr);
        EXPECT_FALSE(reader.ownsTemporaryFile);
    }
    WvfMaterial::setEmbeddedFileLimit(limit);
}

// The table: ten view elevations by L x L coefficients by the paint's
// channels; recomputed whenever the level count changes, not at all for 0.
TEST_F(GlTest, CarPaintTableFollowsTheLevelCount)
{
    lxtest::TempDir dir;
    const std::shared_ptr<LegacyMaterial> loaded = loadKind(kinds()[2], dir);
    auto paint = std::dynamic_pointer_cast<CarpaintMaterial>(loaded);
    ASSERT_NE(paint, nullptr);
    // A cast to a reference throws std::bad_cast if the file was read by another decoder, so the
    // test cannot go on with the wrong format.
    const bd::cpa& decoder = dynamic_cast<bd::DecoderT<bd::cpa>&>(paint->decoder->decoder()).format();
    const std::size_t channels = std::size_t(decoder.data.colorTable.channels);
    ASSERT_EQ(channels, 3u);
    SphereScene sphere(paint, true);
    struct Step {
        int order;
        std::size_t rows;
    };
    // Order L gives L * L rows: 3 gives 9 and 4 gives 16. The sequence starts without a table,
    // grows, and returns to 3, which shows that the table is also computed again when the order
    // falls.
    const Step steps[] = {{0, 0}, {3, 9}, {4, 16}, {3, 9}};
    // The same material and scene serve all steps, so a table, texture or shader text left over
    // from the step before would be noticed.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.order);
        RenderSettings settings;
        settings.environmentLighting = true;
        settings.shOrder = step.order;
        sphere.prepare(settings);
        ASSERT_NE(paint->program.programId(), 0u);
        const std::string& fragment = paint->fragmentShader.source;
        EXPECT_TRUE(contains(fragment, "#define NUM_LOBES " + std::to_string(decoder.data.brdf.numLobes) + "\n"));
        // Compares two truth values: the define must be there exactly when the file asks for it.
        EXPECT_EQ(contains(fragment, "#define AREA_FORESHORTENING\n"), decoder.data.btf.areaForeshortening);
        EXPECT_TRUE(contains(fragment, "#define NUM_SH_THETAS " + std::to_string(step.rows ? 10 : 0) + "\n"));
        EXPECT_EQ(paint->shTable().height(), step.rows);
        // Without a table the level count is -1, not 0.
        EXPECT_EQ(paint->shTableLevels, step.order == 0 ? -1 : step.order);
        if (step.rows) {
            EXPECT_EQ(paint->shTable().width(), 10u);
            EXPECT_EQ(paint->shTable().channels(), channels);
            EXPECT_NE(paint->shTableTexture.textureId(), 0u);
        } else {
            EXPECT_EQ(paint->shTable().width(), 0u);
            EXPECT_EQ(paint->shTableTexture.textureId(), 0u);
        }
        // The table is bound only when the program lights with SH.
        Camera camera = scenetest::frontCamera(16);
        int unit = 0;
        paint->bind(*sphere.object, sphere.scene, camera, unit);
        // Gives -1 when the program has no such active uniform, which is why the location is only
        // asserted when there is a table.
        const GLint location = glGetUniformLocation(paint->program.programId(), "brdf_SH_coeffs");
        if (step.rows) {
            ASSERT_GE(location, 0);
            GLint bound = -1;
            // A sampler uniform holds a texture unit, not a texture name. The name comes from
            // making that unit active and asking for its 2D binding; afterwards unit 0 is made
            // active again.
            glGetUniformiv(paint->program.programId(), location, &bound);
            GLint name = 0;
            glActiveTexture(GL_TEXTURE0 + GLenum(bound));
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
            glActiveTexture(GL_TEXTURE0);
            EXPECT_EQ(GLuint(name), paint->shTableTexture.textureId());
        }
        paint->release(*sphere.object, sphere.scene);
    }
    // Column i holds the projection at elevation i, coefficient j in row j,
    // channel k in component k.
    for (const int i : {0, 4, 9}) {
        SCOPED_TRACE(i);
        // Ten steps over a quarter circle, the end not included: i = 0 gives 0 degrees, 4 gives 36
        // and 9 gives 81. The view lies in the x-z plane, with z along the surface normal.
        const float a = float(i) / 10.0f * float(scenetest::kPi) / 2.0f;
        const float view[3] = {std::sin(a), 0.0f, std::cos(a)};
        std::vector<std::vector<float>> sh;
        // The last step above left a table of order 3, so the projection is made with order 3 as
        // well and yields 3 * 3 = 9 coefficients for each channel.
        paint->computeSphericalHarmonics(3, view, sh, 256, 256, channels);
        ASSERT_EQ(sh.size(), channels);
        for (std::size_t k = 0; k < channels; ++k) {
            ASSERT_EQ(sh[k].size(), 9u);
            for (std::size_t j = 0; j < 9; ++j)
                EXPECT_EQ(paint->shTable().texel(std::size_t(i), j)[k], sh[k][j]) << j << " " << k;
        }
    }
    // The projection evaluates the paint's BRDF, weight 1.
    const float view[3] = {0.6f, 0.0f, 0.8f}, light[3] = {-0.36f, 0.48f, 0.8f}, uv[2] = {0.0f, 0.0f};
    float value[3] = {}, alpha = 0.0f;
    paint->evaluate(value, &alpha, view, light, uv, 1, 3);
    float expected[3] = {};
    decoder.evalBrdf(expected, bd::Vec3{0.6f, 0.0f, 0.8f}, bd::Vec3{-0.36f, 0.48f, 0.8f});
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(value[c], expected[c]);
    EXPECT_EQ(alpha, 1.0f);
    // Rules out that the comparison above only matched zeros.
    EXPECT_GT(expected[0], 0.0f);
    paint->unprepareGL();
}

// The ten elevations run in parallel: any number of threads on the one
// shared decoder gives exactly the one-thread table.
TEST(CarpaintMaterialTable, ThreadsGiveTheOneThreadTable)
{
    lxtest::TempDir dir;
    const std::shared_ptr<LegacyMaterial> loaded = loadKind(kinds()[2], dir);
    auto& paint = dynamic_cast<CarpaintMaterial&>(*loaded);
    std::vector<float> reference;
    {
        // The budget holds for this scope only; the table made with one thread is the measure for
        // the others.
        LUMERIX::utils::ThreadBudget budget(1);
        paint.computeSHTable(3, nullptr);
        reference.assign(paint.shTable().data(), paint.shTable().data() + paint.shTable().elementCount());
    }
    // hardware_concurrency may return 0 when the number is unknown; the maximum with 2 makes sure
    // that the second round is parallel as well.
    const int cores = int(std::max(2u, std::thread::hardware_concurrency()));
    for (const int threads : {2, cores}) {
        SCOPED_TRACE(threads);
        LUMERIX::utils::ThreadBudget budget(threads);
        paint.computeSHTable(3, nullptr);
        // A copy, since the next call fills the same table again.
        const std::vector<float> table(paint.shTable().data(), paint.shTable().data() + paint.shTable().elementCount());
        // Exact float equality is intended: the result may not depend on how the elevations are
        // shared out or in which order they finish.
        EXPECT_EQ(table, reference);
    }
}

TEST_F(GlTest, ACarPaintMaterialNeedsTheCarPaintDecoder)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("cloth.dfmf");
    legacytest::writeFile(path, dfmfFile());
    Scene scene;
    auto object = scenetest::meshObject(scenetest::sphereMesh(8, 4), nullptr, L"sphere");
    Camera camera = scenetest::frontCamera(8);
    RenderSettings withTable;
    withTable.shOrder = 3;
    // The ways into the material that need the car paint decoder: shader text, preparation with
    // and without a table, and binding. All must end with the same message.
    const std::function<void(CarpaintMaterial&)> calls[] = {
        [&](CarpaintMaterial& paint) { paint.fragmentShaderSource(RenderSettings(), scene); },
        [&](CarpaintMaterial& paint) { paint.prepareGL(withTable, scene, nullptr); },
        [&](CarpaintMaterial& paint) { paint.prepareGL(RenderSettings(), scene, nullptr); },
        [&](CarpaintMaterial& paint) {
            int unit = 0;
            paint.bind(*object, scene, camera, unit);
        },
    };
    int index = 0;
    for (const auto& call : calls) {
        SCOPED_TRACE(index++);
        // A new material for each call, so the state checked afterwards stems from this call
        // alone.
        CarpaintMaterial paint;
        // Loading itself succeeds: a DFMF file is a legacy file some decoder reads, and the
        // mismatch only shows when the material is used for drawing.
        paint.loadFile(wide(path));
        ASSERT_NE(paint.decoder, nullptr);
        EXPECT_EQ(whatOf([&] { call(paint); }), "No carpaint decoder in carpaint material class");
        // The table is left as it was.
        EXPECT_EQ(paint.shTableLevels, -1);
        EXPECT_EQ(paint.shTable().width(), 0u);
        // The CPU answer falls back to the decoder's.
        const float up[3] = {0, 0, 1}, uv[2] = {0.5f, 0.5f};
        float value[3] = {};
        // View and light are both straight up, so the order of the two directions cannot influence
        // this comparison.
        paint.evaluate(value, nullptr, up, up, uv, 1, 3);
        bd::Vec3 rgb{};
        paint.decoder->decoder().evalDirections(rgb, nullptr, bd::Vec3{0, 0, 1}, bd::Vec3{0, 0, 1}, uv, false);
        EXPECT_EQ(std::vector<float>(value, value + 3), std::vector<float>(rgb.begin(), rgb.end()));
        paint.unprepareGL();
    }
}

// The transparent sheet's block: version 2, the attenuation raw up to 1024
// bytes and compressed beyond, the four floats; version 1 has no reflection
// scale; newer versions are refused.
TEST(SimpleTransparentBTFBlock, AttenuationAndVersions)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("sheet.dfmf");
    legacytest::writeFile(path, dfmfFile());
    SimpleTransparentBTFMaterial sheet;
    sheet.loadFile(wide(path));
    // The four values differ from one another, so a pair written or read in the wrong order would
    // be noticed.
    sheet.transThickness = 0.5f;
    sheet.transIor = 1.6f;
    sheet.transBlurSigma = 2.0f;
    sheet.transReflScale = 0.75f;
    std::ostringstream legacy;
    // The part of the block that belongs to the base class. Its length tells where the sheet's own
    // data begins in each block below.
    sheet.LegacyMaterial::writeBlock(legacy, nullptr);
    const std::size_t legacyBytes = legacy.str().size();
    // The border is 1024 bytes: 256 floats are exactly 1024 and stay raw, 257 are 1028 and are
    // compressed. Zero and 300 cover an empty list and a size well beyond the border.
    for (const std::size_t n : {std::size_t(0), std::size_t(3), std::size_t(256), std::size_t(257), std::size_t(300)}) {
        SCOPED_TRACE(n);
        sheet.transAttenuation.clear();
        // Repeating multiples of 0.125 from 0 to 1, which floats hold exactly.
        for (std::size_t i = 0; i < n; ++i)
            sheet.transAttenuation.push_back(0.125f * float(i % 9));
        const std::string block = blockOf(sheet);
        std::istringstream in(block.substr(legacyBytes));
        EXPECT_EQ(readU32(in), 2u);
        EXPECT_EQ(readU64(in), n);
        std::vector<float> values(n);
        const bool raw = n * 4 <= 1024;
        if (raw) {
            for (float& v : values)
                v = readF32(in);
        } else {
            readCompressedBlock(in, values.data(), n * 4);
        }
        EXPECT_EQ(values, sheet.transAttenuation);
        EXPECT_EQ(readF32(in), 0.5f);
        EXPECT_EQ(readF32(in), 1.6f);
        EXPECT_EQ(readF32(in), 2.0f);
        EXPECT_EQ(readF32(in), 0.75f);
        // Nothing may follow the last float, or the next object in a scene file would be read from
        // the wrong place.
        EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
        if (raw) {
            // Version 4 bytes, count 8, the values, and four floats of 4 bytes each. For three
            // values that is 4 + 8 + 12 + 16 = 40 bytes after the legacy part.
            EXPECT_EQ(block.size(), legacyBytes + 4 + 8 + 4 * n + 16);
        }
        SimpleTransparentBTFMaterial reader;
        std::istringstream again(block);
        reader.readBlock(again, nullptr);
        EXPECT_EQ(reader.transAttenuation, sheet.transAttenuation);
        EXPECT_EQ(reader.transReflScale, 0.75f);
        // Writing what was read must give the same bytes, which covers the fields not compared one
        // by one.
        EXPECT_EQ(blockOf(reader), block);
    }
    // Builds a block by hand: the legacy part, the version, a count of 3, three attenuation
    // values, then thickness, index of refraction and blur. From version 2 on the reflection scale
    // follows.
    const auto versioned = [&](std::uint32_t version) {
        std::ostringstream out;
        out << legacy.str();
        writeU32(out, version);
        writeU64(out, 3);
        for (const float v : {0.1f, 0.2f, 0.3f, 0.5f, 1.6f, 2.0f})
            writeF32(out, v);
        if (version >= 2)
            writeF32(out, 0.75f);
        return out.str();
    };
    SimpleTransparentBTFMaterial v1;
    // Set to something other than the expected 1, so the check shows that reading a version 1
    // block sets the scale and does not just leave it alone.
    v1.transReflScale = 0.25f;
    std::istringstream in1(versioned(1));
    v1.readBlock(in1, nullptr);
    EXPECT_EQ(v1.transReflScale, 1.0f);
    EXPECT_EQ(v1.transAttenuation, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(v1.transBlurSigma, 2.0f);
    SimpleTransparentBTFMaterial v3;
    // The data is laid out like version 2, so the version number alone is the reason for the
    // refusal.
    std::istringstream in3(versioned(3));
    EXPECT_EQ(whatOf([&] { v3.readBlock(in3, nullptr); }), "Unsupported SimpleTransparentBTFMaterial version");
    // A count no sheet has is refused before anything is allocated.
    std::ostringstream huge;
    huge << legacy.str();
    writeU32(huge, 2);
    // 2 to the power of 40 floats would be 4 TiB.
    writeU64(huge, std::uint64_t(1) << 40);
    SimpleTransparentBTFMaterial hugeReader;
    std::istringstream inHuge(huge.str());
    EXPECT_EQ(whatOf([&] { hugeReader.readBlock(inHuge, nullptr); }),
              "Scenefile corrupt: Invalid attenuation size while reading transparent BTF material.");
}

// "trans_att" is the attenuation only when it holds exactly three values.
TEST_F(GlTest, TransparentSheetAttenuationUniform)
{
    lxtest::TempDir dir;
    const std::shared_ptr<LegacyMaterial> loaded = loadKind(kinds()[3], dir);
    auto sheet = std::dynamic_pointer_cast<SimpleTransparentBTFMaterial>(loaded);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isTransparent());
    SphereScene sphere(sheet, true);
    RenderSettings settings;
    settings.environmentLighting = true;
    sphere.prepare(settings);
    ASSERT_NE(sheet->program.programId(), 0u);
    struct Case {
        std::vector<float> attenuation;
        std::array<float, 3> expected;
    };
    // With two or four values the shader gets 0.3 in each component; the list is neither padded
    // nor cut to three.
    const Case cases[] = {
        {{0.5f, 0.25f, 0.125f}, {0.5f, 0.25f, 0.125f}},
        {{0.5f, 0.25f}, {0.3f, 0.3f, 0.3f}},
        {{0.5f, 0.25f, 0.125f, 1.0f}, {0.3f, 0.3f, 0.3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attenuation.size());
        sheet->transAttenuation = c.attenuation;
        // Read back from a block, as a scene file gives it.
        std::istringstream in(blockOf(*sheet));
        // The sheet reads its own block, which replaces its list and restores the legacy file as a
        // scene load would. The program made by prepare is still the one that bind uses next.
        sheet->readBlock(in, nullptr);
        ASSERT_EQ(sheet->transAttenuation, c.attenuation);
        Camera camera = scenetest::frontCamera(16);
        int unit = 0;
        sheet->bind(*sphere.object, sphere.scene, camera, unit);
        const GLuint id = sheet->program.programId();
        std::array<float, 3> att{};
        glGetUniformfv(id, glGetUniformLocation(id, "trans_att"), att.data());
        EXPECT_EQ(att, c.expected);
        GLint enabled = 0;
        glGetUniformiv(id, glGetUniformLocation(id, "trans_enabled"), &enabled);
        EXPECT_EQ(enabled, 1);
        const GLint location = glGetUniformLocation(id, "trans_env_gauss");
        // Without this uniform the unit read below would mean nothing, so the test stops here.
        ASSERT_GE(location, 0);
        GLint bound = -1, name = 0;
        glGetUniformiv(id, location, &bound);
        glActiveTexture(GL_TEXTURE0 + GLenum(bound));
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &name);
        glActiveTexture(GL_TEXTURE0);
        // The cube map on that unit must be the scene's own prefiltered map 0, the one whose
        // absence the next test turns into an error.
        EXPECT_EQ(GLuint(name), sphere.scene.getFilteredEnvironment(0).textureId());
        sheet->release(*sphere.object, sphere.scene);
        // After reading the block the material's GL side is built anew for the next round, which
        // needs a linked program again.
        sheet->unprepareGL();
        sphere.prepare(settings);
    }
    sheet->unprepareGL();
}

// Without an environment the scene makes no prefiltered maps: binding a
// material that reads them ends with the scene's error for the first kind it
// binds; a BTF whose decoder reads none never asks.
TEST_F(GlTest, PrefilteredMapsThatWereNotPreparedEndTheBind)
{
    lxtest::TempDir dir;
    struct Case {
        // Points into the static list returned by kinds(), so it stays valid for the whole test.
        const Kind* kind;
        bool prefiltered;
        std::string expected;   // empty: the bind succeeds
    };
    // The sheet asks for map 0 by itself. The SVBRDF kind asks for map 1 only when its decoder is
    // told to use prefiltered maps, so the same file appears once with an error and once without.
    const Case cases[] = {
        {&kinds()[3], false, "Prefiltered environment map 0 requested, but it was not prepared"},
        {&kinds()[1], true, "Prefiltered environment map 1 requested, but it was not prepared"},
        {&kinds()[1], false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind->label) + (c.prefiltered ? " prefiltered" : ""));
        const std::shared_ptr<LegacyMaterial> material = loadKind(*c.kind, dir);
        if (auto* svbrdf = dynamic_cast<bd::svbrdf*>(&material->decoder->decoder()))
            svbrdf->prefilteredEnvironment = c.prefiltered;
        // Comes after the decoder's flag is set, so preparation already sees the choice. No
        // environment is added, which is the condition under test.
        SphereScene sphere(material, false);
        sphere.prepare(RenderSettings());
        // A case that expects success must not have asked for any filter; the cases that expect an
        // error are free to.
        EXPECT_TRUE(sphere.scene.requestedFilters().empty() || !c.expected.empty());
        Camera camera = scenetest::frontCamera(16);
        int unit = 0;
        const std::string what = whatOf([&] { material->bind(*sphere.object, sphere.scene, camera, unit); });
        if (c.expected.empty())
            EXPECT_EQ(what, "(nothing thrown)");
        else
            EXPECT_TRUE(contains(what, c.expected)) << what;
        // Runs also after a bind that ended with an exception, so each case finishes with the same
        // release and unprepare steps.
        material->release(*sphere.object, sphere.scene);
        material->unprepareGL();
    }
}
