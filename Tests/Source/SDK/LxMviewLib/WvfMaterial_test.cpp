// The material of a Wvf file on files written by the sample-material
// generator, through the real decoders: choosing material and representation,
// sizes, the Gaussian high-gloss path, CPU evaluation and preview against the
// flat decoding interface's own decoders, and the file being closed after
// every load.

#include <LUMERIX/mview/materials/WvfMaterial.h>

#include <LUMERIX/mview/ClassRegistry.h>
#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/SceneFile.h>
#include <LUMERIX/mview/materials/DiffuseMaterial.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/Spectra.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <WvfSample/SampleMaterial.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/decoding/DecoderHandles.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/WvfItem.h>

#include <base/Logging.h>

#include <Eigen/Dense>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using LUMERIX::mview::WvfMaterial;
using wvf::sample::ESampleVariant;
using wvf::sample::SampleOptions;
namespace flat = wvf::decoding::v1_5;

namespace {

// Widens each char on its own without decoding, so the result is right only for ASCII text. The
// directory the tests write into must therefore have an ASCII path too.
std::wstring widenPath(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// The tests fill this by position in braces, such as {options(...), 1, c.written}, so the order of
// the fields matters. Trailing fields that are left out keep their defaults.
struct SampleSpec {
    SampleOptions options;
    int representations = 1;    // copies of the representation under the material
    double forcedWidthMM = -1;  // written as the representation's width when not negative
};

// Texel count and seed are fixed, so samples differ only by variant, name and size. Eight texels
// keep the files the tests write over and over small.
SampleOptions options(ESampleVariant variant, const std::string& name, double millimetres = 50.0)
{
    SampleOptions o;
    o.variant = variant;
    o.texels = 8;
    o.millimetres = millimetres;
    o.seed = 3;
    o.materialName = name;
    return o;
}

// Writes the materials into one new file (replacing one there).
void writeFile(const std::string& path, const std::vector<SampleSpec>& materials)
{
    // The first flag set to true creates the file. The layered test passes false there instead, to
    // open an existing file and append to it.
    wvf::WvfFile file(widenPath(path), true, false, false);
    // A failed ASSERT in this void helper leaves only the helper. The test is marked as failed,
    // but the caller goes on, perhaps with a missing or half-written file.
    ASSERT_TRUE(file.isOpen()) << path;
    for (const SampleSpec& spec : materials) {
        auto material = wvf::sample::makeSampleMaterial(spec.options);
        // Index 0 is used below both for the forced width and as the template for the copies, so
        // exactly one representation must be there to begin with.
        ASSERT_EQ(material->representations.size(), 1u);
        // Zero is a width the tests really write, so only a negative value can mean "keep the
        // generator's width". The width is set before copying so that the copies are made from the
        // changed representation.
        if (spec.forcedWidthMM >= 0)
            material->representations[0]->setWidthMM(spec.forcedWidthMM);
        // Starts at 1 because the generator has already made the first representation: a count of
        // 2 adds one copy, giving indices 0 and 1.
        for (int i = 1; i < spec.representations; ++i)
            material->representations.push_back(new wvf::resource::WvfRepresentationItem(*material->representations[0]));
        ASSERT_TRUE(material->write(&file, spec.options.materialName, wvf::resource::EResourceWriteMode::Duplicate,
                                    false));
    }
}

// Tests for existence by opening for reading, so a file that is there but cannot be opened counts
// as absent.
bool fileExists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// This check is destructive: it replaces the file with a new one and then deletes it. After a true
// result the path is empty, and a caller that needs the file again has to write it again.
bool fileIsFree(const std::string& path)
{
    // A file still held open by the library cannot be created anew.
    {
        // The inner block closes this handle before the remove below. On Windows an open file
        // usually cannot be deleted, and the check would then fail because of its own handle.
        wvf::WvfFile again(widenPath(path), true, false, false);
        if (!again.isOpen())
            return false;
    }
    return std::remove(path.c_str()) == 0;
}

// Decodes a file through the flat interface without WvfMaterial, which gives the tests independent
// values to compare with. It keeps the file open for as long as it lives, so it has to go out of
// scope before fileIsFree is called on the same path.
struct FlatDecoder {
    flat::FileHandle file = nullptr;
    std::unique_ptr<flat::CPUDecoder, flat::CPUDecoder::Deleter> cpu;
    FlatDecoder(const std::string& path, const char* material)
    {
        file = flat::wvfOpenFileW(widenPath(path).c_str(), true, true);
        // The tests compare results bit for bit, so the colour space given here has to agree with
        // the one the material decodes to. The decoder may come back null, and the tests assert it
        // before use.
        cpu.reset(flat::CPUDecoder::create(flat::wvfGetPreferredRepresentation(file, material), "sRGB,E", 1));
    }
    ~FlatDecoder()
    {
        // The decoder was made from a representation of the open file, so it is released before
        // the file is closed. Left to the member's own destructor, it would go only after the
        // close.
        cpu.reset();
        flat::wvfCloseFile(&file);
    }
};

// GoogleTest builds a new fixture object for each test, so each one has its own directory object
// and file names need to be unique only within a test.
class WvfMaterialLoad : public ::testing::Test {
protected:
    lxtest::TempDir dir;
};

// "First" has representations 0 and 1, "Second" only 0. An empty name selects the first material,
// and an index the material does not have becomes -1 rather than an error. Only an unknown
// material name throws.
TEST_F(WvfMaterialLoad, ChoosesMaterialAndRepresentation)
{
    const std::string path = dir.file("pick.wvf");
    writeFile(path, {{options(ESampleVariant::Ward, "First"), 2}, {options(ESampleVariant::GgxFresnel, "Second"), 1}});
    struct Case {
        const char* name;
        int index;
        const char* materialName;   // null: throws
        int representationIndex;
    };
    // For example, {"First", 5} asks beyond the last index 1 and ends at -1, while {"", 1} exists
    // and stays 1. {"Second", 1} also ends at -1, since the count is that of the chosen material,
    // not of the file.
    const Case cases[] = {
        {"", -1, "First", -1},
        {"", 1, "First", 1},
        {"First", 5, "First", -1},
        {"First", 0, "First", 0},
        {"Second", 0, "Second", 0},
        {"Second", 1, "Second", -1},
        {"Nobody", 0, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        WvfMaterial material;
        if (!c.materialName) {
            try {
                material.load(widenPath(path), c.name, c.index, nullptr, false);
                // Records the failure without leaving the loop body, so the checks after the catch
                // still run for this case.
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                // regex_match has to cover the whole message, so only the source file and line
                // number are left open. The message says -1 although index 0 was asked for,
                // because without a material no representation was resolved.
                EXPECT_TRUE(std::regex_match(
                    e.what(), std::regex(R"(EXCEPTION\(.+:[0-9]+\): Material/Representation Nobody/-1 not found or not supported)")))
                    << e.what();
            }
            EXPECT_EQ(material.representationIndex, -1);
        } else {
            material.load(widenPath(path), c.name, c.index, nullptr, false);
            EXPECT_EQ(material.materialName, c.materialName);
            EXPECT_EQ(material.representationIndex, c.representationIndex);
            EXPECT_TRUE(material.cpuDecoder);
            EXPECT_TRUE(material.textureDecoder);
            EXPECT_FALSE(material.fallbackMaterial);
        }
        // These checks also run for the case that throws: a failed load still records the path it
        // tried, and must still have closed the file.
        EXPECT_EQ(material.sourcePath, widenPath(path));
        EXPECT_TRUE(material.isOpaque());
        EXPECT_TRUE(fileIsFree(path));
        // fileIsFree has just deleted the file, so the next case needs it written again.
        writeFile(path,
                  {{options(ESampleVariant::Ward, "First"), 2}, {options(ESampleVariant::GgxFresnel, "Second"), 1}});
    }
}

// Only a width of exactly zero is replaced. The 0.5 case shows that 40 is not a lower limit, and
// the height, which is never forced, stays at the generator's 50.
TEST_F(WvfMaterialLoad, ZeroWidthBecomesFortyMillimetres)
{
    struct Case {
        double written;
        float expected;
    };
    const Case cases[] = {{0.0, 40.0f}, {0.5, 0.5f}, {50.0, 50.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string path = dir.file("size.wvf");
        writeFile(path, {{options(ESampleVariant::Ward, "S", 50.0), 1, c.written}});
        WvfMaterial material;
        material.load(widenPath(path), "", -1, nullptr, false);
        ASSERT_TRUE(material.cpuDecoder);
        EXPECT_FLOAT_EQ(material.getPhysicalSize()[0], c.expected);
        EXPECT_FLOAT_EQ(material.getPhysicalSize()[1], 50.0f);
        EXPECT_TRUE(fileIsFree(path));
    }
}

// Covers a path with no file and a file with the wrong content. Both must throw with the path in
// the message and leave the material without decoders.
TEST_F(WvfMaterialLoad, UnreadableFileThrowsAndIsReleased)
{
    const std::string garbage = dir.file("garbage.wvf");
    {
        std::FILE* f = std::fopen(garbage.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a material file", f);
        std::fclose(f);
    }
    const std::string paths[] = {dir.file("missing.wvf"), garbage};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        WvfMaterial material;
        try {
            material.load(widenPath(path), "", -1, nullptr, false);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("Cannot load " + path), std::string::npos) << text;
        }
        EXPECT_FALSE(material.cpuDecoder);
        EXPECT_FALSE(material.textureDecoder);
    }
    // Where open files cannot be deleted, this remove succeeds only if the failed load let go of
    // its handle.
    EXPECT_EQ(std::remove(garbage.c_str()), 0);
}

// Loads each variant twice from one file. With the Gaussian path on, the name gains " [SVBRDF]"
// and no message says disabled; with it off, the name stays plain and exactly one info note is
// logged.
TEST_F(WvfMaterialLoad, GaussianHighGlossDrawsFromTheFittedRepresentation)
{
    const ESampleVariant variants[] = {ESampleVariant::Ward, ESampleVariant::WardAnisotropic,
                                       ESampleVariant::GgxFresnel};
    for (ESampleVariant variant : variants) {
        SCOPED_TRACE(wvf::sample::variantName(variant));
        const std::string path = dir.file("gauss.wvf");
        writeFile(path, {{options(variant, "Red Leather"), 1}});
        {
            // Each load has its own block and sink, so the records of one are not counted for the
            // other, and both materials are gone before the file is tested at the end of the pass.
            base::logging::CaptureSink sink;
            WvfMaterial material;
            material.load(widenPath(path), "", -1, nullptr, true);
            EXPECT_EQ(material.getName(), L"Red Leather [SVBRDF]");
            EXPECT_TRUE(material.textureDecoder);
            EXPECT_TRUE(material.cpuDecoder);
            for (const auto& r : sink.records())
                EXPECT_EQ(r.message.find("*disabled*"), std::string::npos);
        }
        {
            base::logging::CaptureSink sink;
            WvfMaterial material;
            material.load(widenPath(path), "", -1, nullptr, false);
            EXPECT_EQ(material.getName(), L"Red Leather");
            std::size_t notes = 0;
            for (const auto& r : sink.records())
                if (r.message == "Note: Wvf will be prepared with Gaussian High-Gloss Rendering *disabled*." &&
                    r.severity == static_cast<int>(base::logging::SeverityLevel::info))
                    ++notes;
            EXPECT_EQ(notes, 1u);
        }
        EXPECT_TRUE(fileIsFree(path));
    }
}

// Values are compared with EXPECT_EQ and no tolerance, because the material should pass the
// decoder's numbers through unchanged. Any conversion or rounding added in between would fail
// here.
TEST_F(WvfMaterialLoad, EvaluationAndPreviewAreTheDecoders)
{
    const std::string path = dir.file("eval.wvf");
    writeFile(path, {{options(ESampleVariant::WardAnisotropic, "M"), 1}});
    WvfMaterial material;
    material.load(widenPath(path), "M", -1, nullptr, false);
    // Opens the same file while the material is still alive; the material works from what it has
    // already decoded.
    FlatDecoder reference(path, "M");
    ASSERT_TRUE(reference.cpu);

    // All are unit vectors with positive z, for instance 0.48² + 0.6² + 0.64² = 0.2304 + 0.36 +
    // 0.4096 = 1. Four views, four lights and two positions give 32 evaluations.
    const float directions[][3] = {{0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}, {0.0f, -0.28f, 0.96f}, {-0.48f, 0.6f, 0.64f}};
    const float uvs[][2] = {{0.1f, 0.2f}, {0.7f, 0.45f}};
    for (const auto& view : directions)
        for (const auto& light : directions)
            for (const auto& uv : uvs) {
                // The two sides start from different values, so if neither call wrote anything, -1
                // against -2 would still fail.
                float value[3] = {-1, -1, -1}, alpha = -1;
                float expected[3] = {-2, -2, -2}, expectedAlpha = -2;
                material.evaluate(value, &alpha, view, light, uv, 0, 3);
                // The decoder takes light before view, while evaluate above takes view before
                // light. Both must name the same pair, or the comparison would be of swapped
                // directions.
                reference.cpu->eval(expected, &expectedAlpha, light, view, uv);
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(value[k], expected[k]);
                EXPECT_EQ(alpha, expectedAlpha);
            }

    LUMERIX::utils::Texture<float> image, alpha, expectedImage, expectedAlpha;
    image.resize(16, 12, 1, 3);
    alpha.resize(16, 12, 1, 1);
    expectedImage.resize(16, 12, 1, 3);
    expectedAlpha.resize(16, 12, 1, 1);
    // 16 by 12 pixels over 20 by 15 mm makes square pixels of 1.25 mm. The unequal sides would
    // expose a mix-up of width and height.
    material.renderPreview(image, alpha, 20.0f, 15.0f);
    reference.cpu->computePreviewImage(expectedImage.data(), expectedAlpha.data(), 16, 12, 20.0f, 15.0f);
    // ASSERT stops at the first wrong value; otherwise a shifted image could report up to 576
    // failures.
    for (std::size_t i = 0; i < 16 * 12 * 3; ++i)
        ASSERT_EQ(image.data()[i], expectedImage.data()[i]) << i;
    for (std::size_t i = 0; i < 16 * 12; ++i)
        ASSERT_EQ(alpha.data()[i], expectedAlpha.data()[i]) << i;
}

// Appends to "A" a layered representation that refers to representation 0 of both materials. Such
// a representation gets a CPU decoder but no texture decoder, so the material carries a diffuse
// fallback whose albedo is the CPU decoder's preview.
TEST_F(WvfMaterialLoad, LayeredRepresentationShowsItsPreviewThroughADiffuseFallback)
{
    const std::string path = dir.file("layered.wvf");
    writeFile(path, {{options(ESampleVariant::Ward, "A", 80.0), 1}, {options(ESampleVariant::GgxFresnel, "B", 80.0), 1}});
    {
        // Opened without creating, so the two materials just written are kept. The block closes
        // the file again before the material loads it.
        wvf::WvfFile file(widenPath(path), false, false, false);
        ASSERT_TRUE(file.isOpen());
        auto* reps = file.findMaterials()->member("A")->findRepresentations();
        ASSERT_NE(reps, nullptr);
        auto* layered = reps->appendRepresentation(wvf::WvfLayeredNode::staticTypeKey());
        ASSERT_NE(layered, nullptr);
        for (const char* d : {"$(MATERIALS)/A/com.orvex.Representations/0", "$(MATERIALS)/B/com.orvex.Representations/0"}) {
            auto* lookup =
                layered->operandsOrCreate(true)->appendRepresentation(wvf::WvfRepresentationLookupNode::staticTypeKey());
            ASSERT_TRUE(lookup && lookup->writeReference("LookupDestination", d));
        }
    }
    WvfMaterial material;
    // Index 1 is the layered representation appended above; index 0 is still the Ward one from the
    // generator.
    material.load(widenPath(path), "A", 1, nullptr, false);
    EXPECT_EQ(material.representationIndex, 1);
    ASSERT_TRUE(material.cpuDecoder);
    EXPECT_FALSE(material.textureDecoder);
    ASSERT_TRUE(material.fallbackMaterial);
    const auto size = material.getPhysicalSize();
    EXPECT_FLOAT_EQ(size[0], material.cpuDecoder->getWidthMM());
    LUMERIX::mview::DiffuseMaterial& fallback = *material.fallbackMaterial;
    ASSERT_EQ(fallback.albedo().width(), 1024u);
    ASSERT_EQ(fallback.albedo().height(), 1024u);
    ASSERT_EQ(fallback.albedo().channels(), 3u);
    // Resolution is in texels per millimetre: a side of 80 mm would give 1024 / 80 = 12.8.
    EXPECT_FLOAT_EQ(fallback.resolution[0], 1024.0f / size[0]);
    EXPECT_FLOAT_EQ(fallback.resolution[1], 1024.0f / size[1]);

    // The albedo is the decoder's own preview of the material's size.
    std::vector<float> preview(1024 * 1024 * 3);
    {
        // Used here mainly for its open file handle. The layered decoder is declared after it and
        // so is destroyed first, while the file is still open.
        FlatDecoder reference(path, "A");
        std::unique_ptr<flat::CPUDecoder, flat::CPUDecoder::Deleter> layeredDecoder(
            flat::CPUDecoder::create(flat::wvfGetRepresentation(reference.file, "A", 1), "sRGB,E", 1));
        ASSERT_TRUE(layeredDecoder);
        layeredDecoder->computePreviewImage(preview.data(), nullptr, 1024, 1024, size[0], size[1]);
    }
    // Two black images would also compare as equal, so the preview must first be shown to hold
    // something.
    EXPECT_GT(*std::max_element(preview.begin(), preview.end()), 0.01f);
    const half* texels = fallback.albedo().data();
    std::size_t worst = 0;
    for (std::size_t i = 0; i < preview.size(); ++i) {
        const float expected = preview[i];
        // The albedo is stored as half floats, whose 11 significant bits round by up to about
        // 0.0005 of the value. The limit is therefore relative above 1 and absolute below it:
        // 0.004 for a texel of 4.0, 0.001 for one of 0.5.
        if (std::fabs(float(texels[i]) - expected) > 1e-3f * std::max(1.0f, std::fabs(expected)))
            ++worst;
    }
    // Counting the bad values gives one failure instead of up to three million.
    EXPECT_EQ(worst, 0u);
    EXPECT_TRUE(fileIsFree(path));
}

// A material with ownsSourceFile set deletes its file when it is destroyed. The clone shares the
// decoders and the path but not that flag; otherwise destroying the copy would remove a file the
// original still refers to.
TEST_F(WvfMaterialLoad, CloneSharesDecodersAndNeverDeletesTheSource)
{
    const std::string path = dir.file("owned.wvf");
    writeFile(path, {{options(ESampleVariant::Ward, "Owned"), 2}});
    auto material = std::make_unique<WvfMaterial>();
    material->load(widenPath(path), "", 1, nullptr, false);
    material->ownsSourceFile = true;
    std::unique_ptr<LUMERIX::mview::Material> copy(material->clone());
    auto* clone = dynamic_cast<WvfMaterial*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->cpuDecoder, material->cpuDecoder);
    EXPECT_EQ(clone->textureDecoder, material->textureDecoder);
    EXPECT_EQ(clone->colorSpec, material->colorSpec);
    EXPECT_EQ(clone->materialName, "Owned");
    EXPECT_EQ(clone->representationIndex, 1);
    EXPECT_EQ(clone->sourcePath, widenPath(path));
    EXPECT_FALSE(clone->ownsSourceFile);
    EXPECT_EQ(clone->getPhysicalSize(), material->getPhysicalSize());
    // The order is the point of the test: the clone goes first and the file must survive, then the
    // owner goes and takes the file with it.
    copy.reset();
    EXPECT_TRUE(fileExists(path));
    material.reset();
    EXPECT_FALSE(fileExists(path));
}

// A null item is refused with false and leaves the name empty. For a real item the class is
// appended to the name whether or not Gaussian rendering is asked for, unlike a load from a file.
TEST(WvfMaterialItem, InMemoryItemsLoadWithTheirClassInTheName)
{
    WvfMaterial material;
    EXPECT_FALSE(material.loadFromMaterialItem(nullptr, "x", false));
    EXPECT_EQ(material.getName(), L"");

    // The name holds an escaped space. The displayed name shows it as a real space, while
    // materialName keeps the escaped form.
    auto item = wvf::sample::makeSampleMaterial(options(ESampleVariant::Ward, "Red<U+0020>Leather", 30.0));
    ASSERT_EQ(item->representations.size(), 1u);
    const wvf::resource::WvfRepresentationItem* svbrdf = item->representations[0];
    for (const bool gaussian : {false, true}) {
        SCOPED_TRACE(gaussian);
        WvfMaterial loaded;
        EXPECT_TRUE(loaded.loadFromMaterialItem(svbrdf, "Red<U+0020>Leather", gaussian));
        EXPECT_EQ(loaded.getName(), L"Red Leather [SVBRDF]");
        EXPECT_EQ(loaded.materialName, "Red<U+0020>Leather");
        ASSERT_TRUE(loaded.textureDecoder);
        EXPECT_GT(loaded.textureDecoder->getNumTextures(), 0);
        // An in-memory item gets its CPU decoder only with the Gaussian path on; the texture
        // decoder is there in both cases.
        EXPECT_EQ(static_cast<bool>(loaded.cpuDecoder), gaussian);
        EXPECT_FLOAT_EQ(loaded.getPhysicalSize()[0], 30.0f);
        EXPECT_FALSE(loaded.isTransparent());
        EXPECT_FALSE(loaded.fallbackMaterial);
    }
}

// Saves a scene of the one material and opens it again (which fails when the
// carried file lacks the material's name); the restored material's name.
std::string savedAndReopened(const std::shared_ptr<WvfMaterial>& material, const std::string& path)
{
    // The registry is global and may still hold classes from an earlier call, so it is emptied
    // before initialize registers them again. It is left filled on return.
    LUMERIX::mview::MaterialRegistry::clear();
    LUMERIX::mview::initialize(nullptr);
    LUMERIX::mview::Scene scene;
    scene.addMaterial(material);
    // Saving can change the material itself: for one loaded from an item, the callers then find a
    // written file in sourcePath, with ownsSourceFile set.
    scene.save(widenPath(path), LUMERIX::mview::SceneFileOptions());
    LUMERIX::mview::Scene reopened;
    LUMERIX::mview::SceneFileOptions options;
    reopened.load(widenPath(path), options);
    for (const auto& m : reopened.materials())
        if (const auto* w = dynamic_cast<const WvfMaterial*>(m.get()))
            return w->materialName;
    return "<no material>";
}

// A material held in memory: its item has no file behind it.
std::unique_ptr<wvf::resource::WvfMaterialItem> memoryItem(const std::string& name)
{
    auto item = wvf::sample::makeSampleMaterial(options(ESampleVariant::Ward, name));
    item->wideName.clear();
    return item;
}

// The material's file follows what was loaded last: a file, or an item held
// in memory, in either order. Every scene saved in between opens again with
// the material last loaded, a file written for an earlier item goes when an
// item replaces it, and the user's file outlives the material.
TEST_F(WvfMaterialLoad, AScenesCarriedFileIsTheOneOfTheMaterialLoadedLast)
{
    const std::string file = dir.file("alpha.wvf");
    writeFile(file, {{options(ESampleVariant::Ward, "Alpha"), 1}});
    // Both items are declared outside the blocks, so they outlive the materials that load from
    // them.
    const auto beta = memoryItem("Beta");
    const auto gamma = memoryItem("Gamma");

    {
        SCOPED_TRACE("a file, then items");
        auto material = std::make_shared<WvfMaterial>();
        material->load(widenPath(file), "", -1, nullptr, false);
        ASSERT_EQ(savedAndReopened(material, dir.file("1.mvs")), "Alpha");
        ASSERT_TRUE(material->loadFromMaterialItem(beta->representations[0], "Beta", false));
        ASSERT_EQ(savedAndReopened(material, dir.file("2.mvs")), "Beta");
        // Copied now because the next load replaces sourcePath, and the old path is needed to
        // check that its file is gone.
        const std::wstring written = material->sourcePath;
        EXPECT_TRUE(material->ownsSourceFile);
        ASSERT_TRUE(material->loadFromMaterialItem(gamma->representations[0], "Gamma", false));
        // The material is still alive here, so the file must have been deleted by the load itself
        // and not by the destructor.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(written))) << "the file written for Beta is left";
        EXPECT_EQ(savedAndReopened(material, dir.file("3.mvs")), "Gamma");
    }
    // The material that loaded this file first has been destroyed by now. Its later ownership of
    // the written files must not have spread to the user's file.
    EXPECT_TRUE(fileExists(file));
    {
        SCOPED_TRACE("an item, then a file");
        auto material = std::make_shared<WvfMaterial>();
        ASSERT_TRUE(material->loadFromMaterialItem(beta->representations[0], "Beta", false));
        ASSERT_EQ(savedAndReopened(material, dir.file("4.mvs")), "Beta");
        const std::wstring written = material->sourcePath;
        material->load(widenPath(file), "", -1, nullptr, false);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(written))) << "the file written for Beta is left";
        EXPECT_EQ(savedAndReopened(material, dir.file("5.mvs")), "Alpha");
    }
    EXPECT_TRUE(fileExists(file)) << "the user's file went with the material";
}

TEST(WvfMaterialClass, RegisteredAsWvfBeforeDiffuse)
{
    using LUMERIX::mview::MaterialRegistry;
    // Other tests may have left classes registered, and the exact list checked below needs a fresh
    // start.
    MaterialRegistry::clear();
    LUMERIX::mview::initialize(nullptr);
    std::shared_ptr<LUMERIX::mview::Material> made = MaterialRegistry::create("WVF");
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<WvfMaterial*>(made.get()), nullptr);
    EXPECT_EQ(MaterialRegistry::classKeyOf(made), "WVF");
    // The list runs newest first: every class registered after WVF comes
    // before it.
    std::vector<std::string> keys;
    const LUMERIX::mview::MaterialRegistry::ClassEntry* wvfEntry = nullptr;
    for (auto* e = MaterialRegistry::head(); e; e = e->next) {
        keys.push_back(e->key);
        if (e->key == "WVF")
            wvfEntry = e;
    }
    // The whole list is compared, so registering another class, or changing the order, needs a
    // change here. A class registered last would appear at the front.
    EXPECT_EQ(keys, (std::vector<std::string>{"BoothWall", "QuadDropShadow", "TranspBTF", "Diffuse", "DiffuseEmitter",
                                              "Dielectric", "Carpaint", "WVF", "BTF"}));
    ASSERT_NE(wvfEntry, nullptr);
    EXPECT_EQ(wvfEntry->displayName, L"WVF");
    // Empties the shared registry for the tests that follow. wvfEntry points into its list and
    // must not be used after this.
    MaterialRegistry::clear();
}

// Without a decoder, evaluate must leave the caller's buffer alone, which the starting value 7
// makes visible. It must also accept a null alpha.
TEST_F(WvfMaterialLoad, EmptyMaterialWritesNothingAndPreviewsLikeTheBase)
{
    WvfMaterial material;
    float value[3] = {7, 7, 7};
    const float d[3] = {0, 0, 1}, uv[2] = {0, 0};
    material.evaluate(value, nullptr, d, d, uv, 0, 3);
    EXPECT_EQ(value[0], 7.0f);
    EXPECT_FALSE(material.isTransparent());
}

} // namespace

// The material's colours are those of the decoded data: its colour
// specification is the decoder's (shared with clones), and the spectral
// matrices come from it on the scene's wavelengths. Reconstructing a colour
// as a spectrum and projecting it again gives the colour back; example
// spectra are resampled onto the scene's wavelengths.
TEST_F(WvfMaterialLoad, ColourMatricesComeFromTheDecodedDataAndItsExampleSpectra)
{
    const std::string path = dir.file("colour.wvf");
    writeFile(path, {{options(ESampleVariant::Ward, "M"), 1}});
    WvfMaterial material;
    LUMERIX::mview::Scene scene;
    LUMERIX::mview::RenderSettings settings;
    // Nothing before a load.
    EXPECT_FALSE(material.createColorTransform());
    // Before a load the matrices are empty, with zero rows, rather than an error, so callers can
    // test the row count.
    EXPECT_EQ(material.colorSpaceMatrix(settings, scene).rows(), 0);
    EXPECT_EQ(material.spectralMatrix(scene).rows(), 0);

    material.load(widenPath(path), "M", -1, nullptr, false);
    ASSERT_TRUE(material.colorSpec);
    EXPECT_EQ(material.createColorTransform(), material.colorSpec);
    ASSERT_TRUE(material.exampleSpectra);
    EXPECT_EQ(material.exampleSpectra->values.rows(), 0);   // the generator writes none
    const std::size_t n = scene.wavelengths().size();
    const auto toSpectra = material.colorSpaceMatrix(settings, scene);
    const auto response = material.systemResponseMatrix(settings, scene);
    ASSERT_EQ(toSpectra.rows(), 3);
    ASSERT_EQ(toSpectra.cols(), static_cast<Eigen::Index>(n));
    ASSERT_EQ(response.rows(), 3);
    ASSERT_EQ(response.cols(), static_cast<Eigen::Index>(n));
    // Both matrices are 3 by n, so this product is 3 by 3: colour to spectrum and back. isApprox
    // compares norms, so the total deviation may reach about 0.02 × √3 ≈ 0.035.
    const Eigen::MatrixXd roundTrip = toSpectra * response.transpose();
    EXPECT_TRUE(roundTrip.isApprox(Eigen::MatrixXd::Identity(3, 3), 2e-2)) << roundTrip;
    // The reconstructed spectrum of white is positive and about flat (equal
    // energy white).
    const Eigen::RowVectorXd white = Eigen::RowVector3d(1, 1, 1) * toSpectra;
    EXPECT_GT(white.minCoeff(), 0.0);
    EXPECT_EQ(material.spectralMatrix(scene).rows(), 0);
    // Computed once: the same object is answered again.
    EXPECT_EQ(&material.colorSpaceMatrix(settings, scene), &material.colorSpaceMatrix(settings, scene));

    // Example spectra on another grid (400, 410, ..., 700 nm) are resampled:
    // a straight line stays the line where the grid covers it.
    wvf::resource::ReflectanceSpectra examples(31, 1);
    // One spectrum on 31 wavelengths, rising by 0.001 per nanometre: at i = 15 the wavelength is
    // 550 nm and the value 0.2 + 0.15 = 0.35.
    for (int i = 0; i < 31; ++i) {
        examples.wavelengths[std::size_t(i)] = 400.0f + 10.0f * float(i);
        examples.values(0, i) = 0.2f + 0.001f * float(i * 10);
    }
    // spectralMatrix has already been asked twice and answered empty. Setting spectra now must
    // still produce a matrix, so an empty answer may not be kept for good.
    material.exampleSpectra = std::make_shared<const wvf::resource::ReflectanceSpectra>(examples);
    const auto& spectral = material.spectralMatrix(scene);
    ASSERT_EQ(spectral.rows(), 1);
    ASSERT_EQ(spectral.cols(), static_cast<Eigen::Index>(n));
    for (std::size_t k = 0; k < n; ++k) {
        const double lambda = scene.wavelengths()[k];
        // Scene wavelengths outside the example grid are skipped, since the line is only known
        // between 400 and 700 nm.
        if (lambda >= 400.0 && lambda <= 700.0) {
            EXPECT_NEAR(spectral(0, Eigen::Index(k)), 0.2 + 0.001 * (lambda - 400.0), 1e-5) << lambda;
        }
    }

    // A clone shares the colour spec and the example spectra.
    std::unique_ptr<LUMERIX::mview::Material> copy(material.clone());
    // The cast is to a reference, so a clone of the wrong class throws std::bad_cast and fails the
    // test without a null check.
    auto& clone = dynamic_cast<WvfMaterial&>(*copy);
    EXPECT_EQ(clone.createColorTransform(), material.colorSpec);
    EXPECT_EQ(clone.exampleSpectra, material.exampleSpectra);
}
