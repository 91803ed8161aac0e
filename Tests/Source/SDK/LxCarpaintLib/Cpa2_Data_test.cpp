// Loading second-generation car paints from material files written by h5py
// (cpa2_fixture.py, one material per case) through the node path and, read
// into items, through the item path: the model, the colour table as numpy
// reads it, the flakes and the coat, and one broken file per failure.

#include <LUMERIX/carpaint/Cpa2_Data.h>

#include "TestSupport.h"

#include <LUMERIX/utils/TextureHalf.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/WvfItem.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace LUMERIX::cpa2;
using wvf::resource::ERepresentationParameter;
using wvf::resource::WvfRepresentationItem;

class Cpa2Files : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (lxtest::pythonWithScience().empty())
            return;
        s_dir = std::make_unique<lxtest::TempDir>();
        const std::string path = s_dir->file("cpa2.wvf");
        const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " '" + lxtest::sourceDir() +
                                          "/Tests/Source/SDK/LxCarpaintLib/cpa2_fixture.py' '" + path + "'");
        s_output = r.output;
        if (r.exitCode != 0)
            return;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            if (key != "table")
                continue;
            fields >> s_tableWidth >> s_tableHeight;
            for (float v; fields >> v;)
                s_table.push_back(v);
        }
        s_file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, true, false);
    }
    static void TearDownTestSuite()
    {
        s_file.reset();
        s_dir.reset();
    }
    void SetUp() override
    {
        LXTEST_REQUIRE_SCIENCE_PYTHON();
        ASSERT_TRUE(s_file && s_file->isOpen()) << s_output;
        ASSERT_EQ(s_table.size(), static_cast<std::size_t>(s_tableWidth * s_tableHeight * 3));
    }

    static wvf::WvfRepresentationNode* rep(const std::string& material)
    {
        return dynamic_cast<wvf::WvfRepresentationNode*>(
            s_file->findNode("com.orvex.Materials/" + material + "/com.orvex.Representations/0"));
    }
    static std::unique_ptr<WvfRepresentationItem> item(const std::string& material)
    {
        wvf::resource::ResourceReadCache cache;
        return std::make_unique<WvfRepresentationItem>(rep(material), &cache);
    }

    static std::unique_ptr<lxtest::TempDir> s_dir;
    static std::unique_ptr<wvf::WvfFile> s_file;
    static std::string s_output;
    static int s_tableWidth;
    static int s_tableHeight;
    static std::vector<float> s_table;
};

std::unique_ptr<lxtest::TempDir> Cpa2Files::s_dir;
std::unique_ptr<wvf::WvfFile> Cpa2Files::s_file;
std::string Cpa2Files::s_output;
int Cpa2Files::s_tableWidth = 0;
int Cpa2Files::s_tableHeight = 0;
std::vector<float> Cpa2Files::s_table;

// The message part of an SDK error ("EXCEPTION(file:line): message").
template <class F>
std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("EXCEPTION(", 0), 0u) << text;
        const std::size_t colon = text.find("): ");
        return colon == std::string::npos ? text : text.substr(colon + 3);
    }
    return "no error";
}

std::string nodeError(wvf::WvfRepresentationNode* node)
{
    return errorOf([&] {
        CarPaintBase base;
        CarPaintData data;
        base.loadFromWvf(node, data, std::string());
    });
}

std::string itemError(const WvfRepresentationItem* item)
{
    return errorOf([&] {
        CarPaintBase base;
        CarPaintData data;
        base.loadFromRepresentationItem(item, data, std::string());
    });
}

// Patch k of the fixture: channel c of texel (x, y) holds k + 0.125 (4 y + x) + c / 16.
float patchValue(int k, std::size_t x, std::size_t y, std::size_t c)
{
    return static_cast<float>(k) + 0.125f * static_cast<float>(4 * y + x) + static_cast<float>(c) / 16.0f;
}

void expectRow(const LUMERIX::utils::Texture<half>& row, const std::vector<int>& patches)
{
    ASSERT_EQ(row.width(), 4u);
    ASSERT_EQ(row.height(), 2u);
    ASSERT_EQ(row.channels(), 3u);
    ASSERT_EQ(row.depth(), patches.size());
    for (std::size_t s = 0; s < patches.size(); ++s)
        for (std::size_t y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < 4; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    EXPECT_EQ(static_cast<float>(row.texel(x, y, s)[c]), patchValue(patches[s], x, y, c))
                        << "slice " << s << " texel " << x << ", " << y;
}

TEST_F(Cpa2Files, NodeAndItemLoadTheSameModel)
{
    struct Loaded {
        CarPaintBase base;
        CarPaintData data;
    };
    Loaded fromNode, fromItem;
    fromNode.base.loadFromWvf(rep("good"), fromNode.data, std::string());
    const auto it = item("good");
    fromItem.base.loadFromRepresentationItem(it.get(), fromItem.data, std::string());

    for (const Loaded* l : {&fromNode, &fromItem}) {
        SCOPED_TRACE(l == &fromNode ? "node" : "item");
        const CarPaintData& d = l->data;
        EXPECT_EQ(d.model, 0);
        EXPECT_EQ(d.diffuse, 0.3f);
        ASSERT_EQ(d.numLobes, 2);
        const float lobes[2][3] = {{0.8f, 0.3f, 0.04f}, {0.2f, 0.6f, 0.1f}};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(d.lobes[i].coefficient, lobes[i][0]);
            EXPECT_EQ(d.lobes[i].spread, lobes[i][1]);
            EXPECT_EQ(d.lobes[i].f0, lobes[i][2]);
        }
        // No colour spec and no target: the identity.
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(l->base.colorMatrix[k], identity[k]);
        // Patch table [[0, 1, -1, 2], [2, 0, 1, -1]]: row 0 stops at the -1.
        ASSERT_EQ(d.flakes.rows.size(), 2u);
        expectRow(d.flakes.rows[0], {0, 1});
        expectRow(d.flakes.rows[1], {2, 0, 1});
        EXPECT_EQ(d.flakes.maxThetaI, 2u);
        EXPECT_EQ(d.flakes.maxThetaF, 4u);
        // Neither count is stored: twice the stored steps.
        EXPECT_EQ(d.flakes.numThetaF, 8u);
        EXPECT_EQ(d.flakes.numThetaI, 4u);
        EXPECT_EQ(d.flakes.widthMM(), 2.0f);
        EXPECT_EQ(d.flakes.heightMM(), 1.0f);
        EXPECT_EQ(l->base.lightSigma, static_cast<float>(M_PI / 2.0 / 8.0));
        EXPECT_EQ(d.clearCoat.ior, 1.5f);
        // The editing scales stay at their initial values.
        EXPECT_EQ(l->base.brdfScale, 1.0f);
        EXPECT_EQ(l->base.btfFlakeBoost, 0.0f);
    }
    // The node path keeps the dataset's extents [5, 4, 3] as width and height;
    // the item path sees rows of 4 (the dataset's first dimension is V). Both
    // take the texels in the stored element order.
    const struct {
        const char* name;
        const CarPaintData* data;
        std::size_t width;
        std::size_t height;
    } tables[] = {{"node", &fromNode.data, 5, 4}, {"item", &fromItem.data, 4, 5}};
    for (const auto& t : tables) {
        SCOPED_TRACE(t.name);
        const auto& table = t.data->brdfTable;
        ASSERT_EQ(table.width(), t.width);
        ASSERT_EQ(table.height(), t.height);
        ASSERT_EQ(table.channels(), 3u);
        for (std::size_t k = 0; k < s_table.size(); ++k)
            EXPECT_EQ(table.data()[k], s_table[k]);
    }
    // The coat's normal map of the node path: data [2, 4, 3] is 4 wide.
    EXPECT_EQ(fromNode.data.clearCoat.normalMap.width(), 4u);
    EXPECT_EQ(fromNode.data.clearCoat.normalMap.height(), 2u);
}

TEST_F(Cpa2Files, VariantsThatLoad)
{
    struct Case {
        const char* material;
        std::size_t rows;      // flake rows
        bool empty;            // flake BTF without data
        std::uint64_t numThetaF;
        float lightSigma;
    } cases[] = {
        // Without flakes: one 1 x 1 row of three zeros, light width 1.
        {"noflakes", 1, false, 1, 1.0f},
        {"compression0", 2, false, 8, static_cast<float>(M_PI / 16.0)},
        // Diffuse and Cook-Torrance models below another sum are found.
        {"nested", 2, false, 8, static_cast<float>(M_PI / 16.0)},
        // The older table layout: the tabulated node's own dataset.
        {"owntable", 2, false, 8, static_cast<float>(M_PI / 16.0)},
        // No theta-F slices at all: the flake BTF counts as empty.
        {"noslices", 2, true, 4, 1.0f},
        // NumThetaF 0 with eight stored slices becomes 16; 20 stays.
        {"wideflakes", 1, false, 16, static_cast<float>(M_PI / 32.0)},
        {"wideflakes20", 1, false, 20, static_cast<float>(M_PI / 40.0)},
        {"legacy", 2, false, 20, static_cast<float>(M_PI / 40.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        CarPaintBase base;
        CarPaintData data;
        ASSERT_NO_THROW(base.loadFromWvf(rep(c.material), data, std::string()));
        EXPECT_EQ(data.flakes.rows.size(), c.rows);
        EXPECT_EQ(data.flakes.isEmpty(), c.empty);
        EXPECT_EQ(data.flakes.numThetaF, c.numThetaF);
        EXPECT_EQ(base.lightSigma, c.lightSigma);
        EXPECT_EQ(data.numLobes, 2);
        EXPECT_EQ(data.diffuse, 0.3f);
        EXPECT_EQ(data.brdfTable.elementCount(), s_table.size());
    }

    CarPaintBase base;
    CarPaintData data;
    base.loadFromWvf(rep("noflakes"), data, std::string());
    const auto& row = data.flakes.rows.at(0);
    ASSERT_EQ(row.elementCount(), 3u);
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(static_cast<float>(row.data()[c]), 0.0f);
    EXPECT_EQ(data.flakes.widthMM(), 1.0f);

    // The legacy layout [2, 4, 2, 4, 3]: row 0 ends at its all-(-0) third
    // slice although the fourth is not zero; row 1 keeps all four.
    base.loadFromWvf(rep("legacy"), data, std::string());
    expectRow(data.flakes.rows[0], {1, 2});
    expectRow(data.flakes.rows[1], {5, 6, 7, 8});
    EXPECT_EQ(data.flakes.maxThetaF, 4u);
    EXPECT_EQ(data.flakes.numThetaI, 4u);
    EXPECT_EQ(data.flakes.widthMM(), 3.0f);
    EXPECT_EQ(data.flakes.heightMM(), 1.5f);
}

TEST_F(Cpa2Files, EachBrokenNodeGivesItsMessage)
{
    const struct {
        const char* material;
        const char* message;
    } cases[] = {
        {"wrongclass", "Invalid representation class. Should be 'CarPaint2'"},
        {"notcoat", "Expected a ClearCoatFilterNode (for now)"},
        {"compression1", "Solid angle compression not supported"},
        {"noinput", "Expected a SummationOperatorNode (for now)"},
        {"noproduct", "Expected a MultiplicationOperatorNode (for now)"},
        {"tabletype", "Expected a TabulatedBrdfNode with at least Wvf Version 1.1.0"},
        {"tableversionless", "Expected a TabulatedBrdfNode with at least Wvf Version 1.1.0"},
        {"table100", "Expected a TabulatedBrdfNode with at least Wvf Version 1.1.0"},
        {"tablerank4", "Corrupt TabulatedBrdfNode"},
        {"tableuniform", "Corrupt TabulatedBrdfNode"},
        {"tablemissing", "Corrupt TabulatedBrdfNode"},
        {"nobrdfsum", "Expected a SummationOperatorNode"},
        {"nodiffuse", "Expected a DiffuseModelNode"},
        {"diffuse3", "Diffuse color could not be read."},
        {"nospecular", "Expected a CookTorranceSpecularModelNode"},
        {"sixlobes", "Corrupt SVBRDF Node"},
        {"nolobes", "Corrupt SVBRDF Node"},
        {"shortlobe", "Corrupt SVBRDF Node"},
        {"lobemissing", "Expected UniformNode"},
        {"flaketype", "Only ThetaFI type supported"},
        {"flakes0mm", "Flakes not found!"},
        {"patchmissing", "Patch not found!"},
        {"patchsize", "Unexpected dimensions of data property"},
        {"firstrowempty", "Unexpected dimensions of data property"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.material);
        wvf::WvfRepresentationNode* node = rep(c.material);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(nodeError(node), c.message);
    }
    EXPECT_EQ(nodeError(nullptr), "Invalid representation class. Should be 'CarPaint2'");
}

TEST_F(Cpa2Files, EachBrokenItemGivesItsMessage)
{
    using Edit = void (*)(WvfRepresentationItem&);
    // The item's parts, found by type as the loader finds them.
    static const auto child = [](WvfRepresentationItem& r, std::initializer_list<int> types) {
        WvfRepresentationItem* at = &r;
        for (int t : types)
            at = at ? at->findChildRepresentation(t) : nullptr;
        return at;
    };
    const struct {
        const char* name;
        const char* material;
        Edit edit;
        const char* message;
    } cases[] = {
        {"class", "good", [](WvfRepresentationItem& r) { r.representationClass = wvf::ERepresentationClass::fromIndex(1); },
         "Invalid representation class. Should be 'CarPaint2'"},
        {"version", "good", [](WvfRepresentationItem& r) { r.version = wvf::WvfVersion(1, 0, 0); },
         "Invalid representation version. Should be at least 1.1.0"},
        {"type", "good", [](WvfRepresentationItem& r) { r.type = 11; }, "Expected a ClearCoatFilterNode (for now)"},
        {"compression", "good", [](WvfRepresentationItem& r) { r.setBoolProperty("SolidAngleCompression", true); },
         "Solid angle compression not supported"},
        {"table type", "good",
         [](WvfRepresentationItem& r) { child(r, {11, 12, 6})->setStringProperty("Type", L"thetafi"); },
         "Expected a TabulatedBrdfNode with at least Wvf Version 1.1.0"},
        {"table data", "good",
         [](WvfRepresentationItem& r) { child(r, {11, 12, 6})->removeResource(ERepresentationParameter::TabulatedBrdfData); },
         "Corrupt TabulatedBrdfNode"},
        // The model name is compared exactly.
        {"model", "good",
         [](WvfRepresentationItem& r) { child(r, {11, 12, 11, 4})->setStringProperty("Model", L"cooktorrance"); },
         "Expected a CookTorranceSpecularModelNode"},
        {"no lobes", "good",
         [](WvfRepresentationItem& r) { child(r, {11, 12, 11, 4})->removeResource(ERepresentationParameter::SpecularLobes); },
         "Lobe resources not found!"},
        {"two values", "shortlobe", [](WvfRepresentationItem&) {}, "Expected 3 channels"},
        {"six lobes", "sixlobes", [](WvfRepresentationItem&) {}, "Corrupt SVBRDF Node"},
        {"diffuse", "diffuse3", [](WvfRepresentationItem&) {}, "Diffuse color could not be read."},
        // Patch tables: shorter than the counts, or naming no entry.
        {"short table", "good",
         [](WvfRepresentationItem& r) { child(r, {11, 7})->properties["PatchesLookupTable"] = std::vector<std::int32_t>{0, 1}; },
         "Patch not found!"},
        {"bad entry", "good",
         [](WvfRepresentationItem& r) {
             child(r, {11, 7})->properties["PatchesLookupTable"] = std::vector<std::int32_t>{0, 7, -1, -1, 1, -1, -1, -1};
         },
         "Patch not found!"},
        {"no patches", "good",
         [](WvfRepresentationItem& r) { child(r, {11, 7})->removeResource(ERepresentationParameter::FlakesBtfData); },
         "Flakes not found!"},
        // Reading gives patches without a size 10 mm; an item can still
        // be edited to none.
        {"0 mm", "good",
         [](WvfRepresentationItem& r) {
             child(r, {11, 7})->findResource(ERepresentationParameter::FlakesBtfData, false)->sharedResource()->setPhysicalSize(0.0, 1.0);
         },
         "Flakes not found!"},
        {"odd patch", "patchsize", [](WvfRepresentationItem&) {}, "Unexpected dimensions of data property"},
        {"flake type", "flaketype", [](WvfRepresentationItem&) {}, "Only ThetaFI type supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = item(c.material);
        c.edit(*it);
        EXPECT_EQ(itemError(it.get()), c.message);
    }
    EXPECT_EQ(itemError(nullptr), "Invalid representation class. Should be 'CarPaint2'");
}

TEST_F(Cpa2Files, ClearCoats)
{
    struct Case {
        const char* material;
        float ior;
        bool noRefraction;
        std::size_t width;
        std::size_t height;
    } cases[] = {
        {"good", 1.5f, false, 4, 2},
        // No IOR resource: "BinderIOR", else 1.
        {"coatplain", 1.0f, false, 0, 0},
        {"coatbinder", 1.25f, true, 0, 0},
        // Normal data [512, 1024, 3] is 1024 wide; four channels give none.
        {"normalbig", 1.5f, false, 1024, 512},
        {"normal4", 1.5f, false, 0, 0},
        // Format 1.0.0: "BinderIOR" and nothing else, whatever the coat holds.
        {"coat100", 1.5f, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        ClearCoat coat;
        readClearCoat(coat, rep(c.material));
        EXPECT_EQ(coat.ior, c.ior);
        EXPECT_EQ(coat.noRefraction, c.noRefraction);
        EXPECT_EQ(coat.normalMap.width(), c.width);
        EXPECT_EQ(coat.normalMap.height(), c.height);
        if (c.width) {
            ASSERT_EQ(coat.normalMap.channels(), 3u);
            EXPECT_EQ(coat.normalMap.data()[0], 0.25f);
            EXPECT_EQ(coat.normalMap.data()[coat.normalMap.elementCount() - 1], 0.25f);
        }
    }
    // A null node only resets.
    ClearCoat coat;
    coat.ior = 2.0f;
    readClearCoat(coat, static_cast<wvf::WvfRepresentationNode*>(nullptr));
    EXPECT_EQ(coat.ior, 1.0f);

    // Items: the IOR constant and the normal map with its physical size.
    auto it = item("good");
    ClearCoat fromItem;
    readClearCoat(fromItem, it.get());
    EXPECT_EQ(fromItem.ior, 1.5f);
    EXPECT_EQ(fromItem.normalMap.width(), 4u);
    EXPECT_EQ(fromItem.normalMap.height(), 2u);
    // Without a normal resource in the file the item holds the parameter's
    // default normal (0, 0, 1), which is taken as a 1 x 1 map.
    auto plain = item("coatplain");
    readClearCoat(fromItem, plain.get());
    EXPECT_EQ(fromItem.ior, 1.0f);
    ASSERT_EQ(fromItem.normalMap.elementCount(), 3u);
    EXPECT_EQ(fromItem.normalMap.data()[2], 1.0f);
}

} // namespace
