// Loading a car paint from a material file written through our node API:
// the BRDF, colour table and flakes read back, the edit scales, the errors of
// a file broken in one place, and the light interpolation cache written into
// the file (checked with h5dump), read back on the next load, rebuilt when it
// is unsound, and never written into a read-only file.

#include <LUMERIX/carpaint/CarPaint.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "TestSupport.h"

#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <variant>

namespace {

using namespace LUMERIX::carpaint;
using V3 = base::Vector3f;

// Widens char by char without decoding, so a path has to be plain ASCII: a multi-byte UTF-8
// character would come out as several wide ones.
std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Only the pointer and the shape reach the node, so the product of `shape` must equal
// values.size(). An empty shape means one axis: {0.4f} is written with the extents {1}, which is
// an array of one and not a scalar.
bool floats(wvf::WvfBaseNode* node, const std::string& name, const std::vector<float>& values,
            std::vector<std::uint64_t> shape = {})
{
    if (shape.empty())
        shape = {values.size()};
    return node->writeFloatArray(name, values.data(), static_cast<int>(shape.size()), shape.data());
}

// Rank 0 with a null shape makes a true scalar, as opposed to the one-element array that floats()
// writes. PresetValues reads both kinds back.
bool floatScalar(wvf::WvfBaseNode* node, const std::string& name, float value)
{
    return node->writeFloatArray(name, &value, 0, nullptr);
}

bool intScalar(wvf::WvfBaseNode* node, const std::string& name, std::int32_t value)
{
    return node->writeIntArray(name, &value, 0, nullptr);
}

// Lights: the zenith and a ring of six at 0.5 rad; views at 0, 0.4 and 0.8 rad.
std::vector<V3> ringLights()
{
    // The zenith stays at index 0 and the ring takes 1 to 6. These seven lights and the three
    // views of writePaint give the 21 synthesis maps that the tests count on.
    std::vector<V3> lights = {V3(0, 0, 1)};
    for (int k = 0; k < 6; ++k) {
        const double phi = k * M_PI / 3;
        lights.push_back(V3(static_cast<float>(std::sin(0.5) * std::cos(phi)),
                            static_cast<float>(std::sin(0.5) * std::sin(phi)), static_cast<float>(std::cos(0.5))));
    }
    return lights;
}

// The defaults describe a paint that loads without error. A test changes one member, so that a
// failure can be traced to that change.
struct Options {
    bool clearCoat = true;
    bool tabulated = true;
    // Lobe i is written as (0.5 + i, 0.1 (i + 1), 0.04). Five lobes still load and six are
    // refused; with 0 no lobe list is written.
    int lobes = 2;
    bool flakes = true;
    // Creates just the collection for the tables, with no table in it; a load of a writable file
    // adds the table.
    bool luts = true;
    // Called last with the car paint node, to break one thing.
    std::function<void(wvf::WvfCarpaintNode*)> edit;
};

// Writes a material "M" with one car paint representation.
void writePaint(const std::string& path, const Options& o)
{
    // The second argument is true where a file is created and false where an existing one is
    // opened; the third opens it read-only, as load() uses it.
    wvf::WvfFile file(wide(path), true, false, false);
    // A failed ASSERT returns from this function only. The calling test carries on and then loads
    // whatever has been written so far.
    ASSERT_TRUE(file.isOpen());
    wvf::WvfMaterialNode* material = file.materials(true)->createMaterialChild("M", false);
    ASSERT_NE(material, nullptr);
    auto* paint = dynamic_cast<wvf::WvfCarpaintNode*>(
        material->representations(true)->appendRepresentation(wvf::WvfCarpaintNode::staticTypeKey()));
    ASSERT_NE(paint, nullptr);
    // Diffuse colour and lobes don't hold their numbers themselves. The values lie in this
    // collection as named children, and the models refer to them by name through
    // "ResourceLocations".
    wvf::WvfResourceCollectionNode* resources = material->resources(true);

    if (o.clearCoat) {
        wvf::WvfClearCoatFilterNode* coat = paint->carpaintClearCoat(true);
        ASSERT_TRUE(floatScalar(coat, "BinderIOR", 1.5f));
        // With this flag at 1 the loaded BRDF has mode 1, without the flag mode 0. "BrdfModel" can
        // override it, see DefaultsWithoutClearCoatAndWithoutFlakes.
        const std::uint8_t one = 1;
        ASSERT_TRUE(coat->writeDataset("UseSolidAngleCompression", &one, wvf::nativeUInt8Type(), 1, 0, nullptr));
    }
    if (o.tabulated) {
        wvf::WvfTabulatedBrdfNode* table = paint->carpaintTabulatedBrdf(true);
        ASSERT_TRUE(table->writeAsciiString("Type", "HalfDiffIsotropicNonreciprocal"));
        // 8 x 4 x 16 cells of 3 channels are 1536 values. Value i is 0.001 i, so a value read from
        // the wrong place shows; the last one is 0.001 * 1535.
        std::vector<float> values(8 * 4 * 16 * 3);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = 0.001f * static_cast<float>(i);
        ASSERT_TRUE(floats(table, "Data", values, {8, 4, 16, 3}));
    }
    wvf::WvfLambertDiffuseModelNode* diffuse = paint->carpaintDiffuse(true);
    ASSERT_TRUE(floats(resources->uniformChild("DiffuseValue", true), "Data", {0.4f}));
    ASSERT_TRUE(diffuse->channelResourceOrCreate("Color", "legacy.Color", true)
                    ->writeAsciiStringList("ResourceLocations", {"DiffuseValue"}));
    wvf::WvfCookTorranceSpecularModelNode* specular = paint->carpaintSpecular(true);
    std::vector<std::string> lobeNames;
    for (int i = 0; i < o.lobes; ++i) {
        const std::string name = "Lobe" + std::to_string(i);
        // The order within the triple is coefficient, spread, F0: lobe 1 holds (1.5, 0.2, 0.04),
        // which is what LoadsTheRepresentation checks.
        ASSERT_TRUE(floats(resources->uniformChild(name, true), "Data", {0.5f + i, 0.1f * (i + 1), 0.04f}));
        lobeNames.push_back(name);
    }
    if (o.lobes > 0) {
        ASSERT_TRUE(specular->lobesResourceOrCreate(true)->writeAsciiStringList("ResourceLocations", lobeNames));
    }

    if (o.flakes) {
        wvf::WvfCarpaintFlakesNode* flakes = paint->carpaintFlakes(true);
        const std::vector<V3> lights = ringLights();
        std::vector<float> l, v;
        for (const V3& d : lights)
            l.insert(l.end(), d.data(), d.data() + 3);
        // The views lie in the x-z plane, tilted by t from the zenith: t = 0 gives (0, 0, 1).
        for (double t : {0.0, 0.4, 0.8})
            v.insert(v.end(), {static_cast<float>(std::sin(t)), 0.0f, static_cast<float>(std::cos(t))});
        ASSERT_TRUE(floats(flakes, "Lights", l));
        ASSERT_TRUE(floats(flakes, "Views", v));
        // Three 4 x 4 patches of 3 channels; patch p holds p + 1 everywhere
        // but one texel.
        std::vector<std::uint16_t> patches(3 * 4 * 4 * 3);
        // A patch has 4 x 4 x 3 = 48 values, so i / 48 is the patch and i % 48 the place in it.
        // Place 5 is channel 2 of texel 1: patch 0 holds 1.5 there and 1 elsewhere, patch 2 holds
        // 3.5 and 3.
        for (std::size_t i = 0; i < patches.size(); ++i)
            patches[i] = half(static_cast<float>(i / 48 + 1) + (i % 48 == 5 ? 0.5f : 0.0f)).bits();
        const std::uint64_t dims[4] = {3, 4, 4, 3};
        // The half floats go in as their raw 16-bit patterns under an integer type. The datatype
        // is set in a second step, once the dataset exists.
        ASSERT_TRUE(flakes->writeDataset("Patches", patches.data(), wvf::nativeUInt16Type(), 2, 4, dims));
        ASSERT_TRUE(flakes->setDatasetDatatype("Patches", wvf::EDatatype::fromIndex(1)));
        // Two patches side by side in one row. With patches of 4 x 4 texels this gives the
        // synthesised size of 8 x 4 that LoadsTheRepresentation expects.
        const std::int32_t size[2] = {2, 1};
        const std::uint64_t two = 2;
        ASSERT_TRUE(flakes->writeIntArray("SynthSize", size, 1, &two));
        std::vector<std::int32_t> map;
        // Each map takes four integers: its columns and rows, which repeat "SynthSize", then its
        // two patch indices. Map 4 is (2, 1, 1, 2), so its entries are {1, 2}. The entries stay
        // below 3, the number of patches.
        for (std::size_t k = 0; k < 3 * lights.size(); ++k)
            map.insert(map.end(), {2, 1, static_cast<std::int32_t>(k % 3), static_cast<std::int32_t>((k + 1) % 3)});
        const std::uint64_t n = map.size();
        ASSERT_TRUE(flakes->writeIntArray("SynthMap", map.data(), 1, &n));
    }

    wvf::WvfPresetCollectionNode* presets = paint->materialPresets(true);
    ASSERT_NE(presets, nullptr);
    ASSERT_TRUE(presets->writeAsciiString("DefaultPreset", "P"));
    auto* preset = presets->createChildAs<wvf::WvfPresetNode>("P", true);
    ASSERT_NE(preset, nullptr);
    // The spellings of the three edit names differ in case on purpose, since the loader has to
    // match them regardless of it.
    ASSERT_TRUE(floatScalar(preset, "hue_rot", 30.0f));
    ASSERT_TRUE(floatScalar(preset, "FLAKE_SCALE", 2.0f));
    ASSERT_TRUE(floatScalar(preset, "Brdf_Scale", 0.5f));
    ASSERT_TRUE(intScalar(preset, "Unused", 7));
    if (o.luts) {
        ASSERT_NE(paint->hemisphereLUTs(true), nullptr);
    }
    // Runs after all nodes exist, so an edit can remove or replace any of them. The file goes out
    // of scope on return, before load() opens the path again.
    if (o.edit)
        o.edit(paint);
}

// loadFromWvf fills both: the edit scales, colour matrix and light spacing go to the base, while
// the BRDF, colour table, flakes and the map of edit values go to the data.
struct Loaded {
    CarPaintBase base;
    CarPaintData data;
};

// With `readOnly` false the load may write the light interpolation cache into the file. Exceptions
// of loadFromWvf pass through to the caller, which LoadingErrors relies on. The path must hold a
// material "M" with a representation, as writePaint makes it; the lookups are not checked for
// null.
std::unique_ptr<Loaded> load(const std::string& path, bool readOnly)
{
    wvf::WvfFile file(wide(path), false, readOnly, false);
    EXPECT_TRUE(file.isOpen());
    auto* paint = file.materials(false)->member("M")->representation(0);
    auto loaded = std::make_unique<Loaded>();
    loaded->base.loadFromWvf(paint, false, loaded->data, std::string());
    return loaded;
}

// The first record of two tables of equal length whose indices or weights
// differ (the length when none does): a table has about a million records,
// one assertion each would cost more than reading it.
std::size_t firstDifferentRecord(const std::vector<LUMERIX::utils::HemisphereLerp<float>::Record>& a,
                                 const std::vector<LUMERIX::utils::HemisphereLerp<float>::Record>& b)
{
    // The loop runs over the length of `a` alone, so the caller has to assert equal lengths first.
    // The comparison is exact: the weights should survive the trip through the file bit for bit.
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (a[i].indices[k] != b[i].indices[k] || a[i].weights[k] != b[i].weights[k])
                return i;
    return a.size();
}

// Passing false keeps the lookup from creating the collection. The result is null when there is no
// collection or no table in it; callers keep `file` open while they use the node.
wvf::WvfHemisphereLUTNode* cacheNode(wvf::WvfFile& file)
{
    auto* paint = file.materials(false)->member("M")->representation(0);
    auto* luts = paint->hemisphereLUTs(false);
    return luts ? luts->member("FlakesLightInterp") : nullptr;
}

TEST(CarPaint, LoadsTheRepresentation)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("paint.wvf");
    writePaint(path, Options());
    const auto p = load(path, true);
    const CarPaintData& d = p->data;
    EXPECT_EQ(d.brdf.mode, 1);
    EXPECT_EQ(d.brdf.binderIor, 1.5f);
    EXPECT_EQ(d.brdf.diffuse, 0.4f);
    ASSERT_EQ(d.brdf.numLobes, 2);
    EXPECT_EQ(d.brdf.lobes[1].coefficient, 1.5f);
    EXPECT_EQ(d.brdf.lobes[1].spread, 0.2f);
    EXPECT_EQ(d.brdf.lobes[1].f0, 0.04f);
    EXPECT_TRUE(d.colorTable.sliced);
    EXPECT_EQ(d.colorTable.thetaHalfCount, 8);
    EXPECT_EQ(d.colorTable.thetaDiffCount, 4);
    EXPECT_EQ(d.colorTable.phiDiffCount, 16);
    EXPECT_EQ(d.colorTable.channels, 3);
    // One slice covers the two difference angles: 4 x 16 = 64 cells.
    EXPECT_EQ(d.colorTable.sliceSize, 64);
    EXPECT_EQ(d.colorTable.values.size(), 1536u);
    EXPECT_EQ(d.colorTable.values[1535], 0.001f * 1535);

    ASSERT_EQ(d.btf.patches.size(), 3u);
    EXPECT_EQ(d.btf.patchWidth, 4u);
    EXPECT_EQ(d.btf.synthWidth, 8u);
    EXPECT_EQ(d.btf.synthHeight, 4u);
    // One map per pair of view and light: 3 x 7.
    ASSERT_EQ(d.btf.synthMaps.size(), 21u);
    EXPECT_EQ(d.btf.synthMaps[4].entries, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(d.btf.viewAngles.size(), 3u);
    EXPECT_EQ(d.btf.patchOrder.size(), 3u);
    EXPECT_TRUE(d.btf.patchMipLevels.empty());

    // Edit names compare without regard to case; "Unused" stays in the map.
    EXPECT_EQ(p->base.hueRotation, 30.0f);
    EXPECT_EQ(p->base.flakeScale, 2.0f);
    EXPECT_EQ(p->base.brdfScale, 0.5f);
    EXPECT_EQ(std::get<int>(d.editValues.at("Unused")), 7);
    // No colour specification and no target: the identity.
    EXPECT_EQ(p->base.colorMatrix[0], 1.0f);
    EXPECT_EQ(p->base.colorMatrix[1], 0.0f);

    // The zenith cell lies in a triangle of the zenith light and two ring
    // neighbours 60 degrees apart.
    const double ring = std::acos(std::sin(0.5) * std::sin(0.5) * std::cos(M_PI / 3) + std::cos(0.5) * std::cos(0.5));
    // The side between two ring neighbours is acos(0.8851), about 0.484 rad, so the mean of the
    // three sides is about 0.495.
    EXPECT_NEAR(p->base.lightSpacing, (0.5 + 0.5 + ring) / 3, 1e-4);
}

TEST(CarPaint, DefaultsWithoutClearCoatAndWithoutFlakes)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("paint.wvf");
    Options o;
    o.clearCoat = false;
    o.flakes = false;
    writePaint(path, o);
    // The tabulated BRDF lies inside the clear coat, so the coat exists; it
    // holds neither "BinderIOR" (1.0 then) nor "UseSolidAngleCompression".
    const auto p = load(path, true);
    EXPECT_EQ(p->data.brdf.mode, 0);
    EXPECT_EQ(p->data.brdf.binderIor, 1.0f);
    EXPECT_TRUE(p->data.btf.patches.empty());
    // Without flakes there are no lights to measure, and the spacing stays 0.
    EXPECT_EQ(p->base.lightSpacing, 0.0f);

    Options unreadable;
    unreadable.edit = [](wvf::WvfCarpaintNode* paint) {
        wvf::WvfClearCoatFilterNode* coat = paint->carpaintClearCoat(false);
        // The float has to go before text can take its name. The loader then finds a value of the
        // wrong type and falls back to 1.0, as if it were absent.
        coat->removeDataset("BinderIOR");
        coat->writeAsciiString("BinderIOR", "1.6");
        // "UseSolidAngleCompression" is still 1 in this file, yet mode 2 is expected: the named
        // model takes precedence over the flag.
        paint->writeAsciiString("BrdfModel", "CpaDravik");
    };
    writePaint(dir.file("unreadable.wvf"), unreadable);
    const auto q = load(dir.file("unreadable.wvf"), true);
    EXPECT_EQ(q->data.brdf.binderIor, 1.0f);
    EXPECT_EQ(q->data.brdf.mode, 2);
}

TEST(CarPaint, LoadingErrors)
{
    // One way to break the default paint and the error it must lead to. The table below gives each
    // case its own options, so cases don't affect one another.
    struct Case {
        const char* name;
        Options options;
        std::string message; // empty: std::bad_variant_access
    };
    // Wraps an edit into otherwise default options.
    const auto with = [](std::function<void(wvf::WvfCarpaintNode*)> edit) {
        Options o;
        o.edit = std::move(edit);
        return o;
    };
    Options noTable;
    noTable.tabulated = false;
    Options sixLobes;
    sixLobes.lobes = 6;
    std::vector<Case> cases = {
        {"no tabulated BRDF", noTable, "Incompatible TabulatedBrdf Node"},
        {"ThetaFI table", with([](wvf::WvfCarpaintNode* p) {
             p->carpaintTabulatedBrdf(false)->writeAsciiString("Type", "ThetaFI");
         }),
         "Incompatible TabulatedBrdf Node"},
        {"table of rank 3", with([](wvf::WvfCarpaintNode* p) {
             auto* t = p->carpaintTabulatedBrdf(false);
             // The old dataset is removed first because the new one has another rank. Its 24
             // values fit the shape 2 x 4 x 3; what is wrong is the missing fourth axis.
             t->removeDataset("Data");
             floats(t, "Data", std::vector<float>(24, 0.5f), {2, 4, 3});
         }),
         "Corrupt TabulatedBrdf Node"},
        {"diffuse of three values", with([](wvf::WvfCarpaintNode* p) {
             auto* r = p->materialResources(false)->uniformChild("DiffuseValue", false);
             r->removeDataset("Data");
             floats(r, "Data", {0.1f, 0.2f, 0.3f});
         }),
         "Diffuse color could not be read."},
        {"diffuse without source", with([](wvf::WvfCarpaintNode* p) {
             // No resource is called "Nowhere", so the reference leads to no value. The message is
             // the same as for a value of the wrong length.
             p->carpaintDiffuse(false)->colorResource()->writeAsciiStringList("ResourceLocations", {"Nowhere"});
         }),
         "Diffuse color could not be read."},
        {"six lobes", sixLobes, "Corrupt SVBRDF Node"},
        {"unreadable lobe", with([](wvf::WvfCarpaintNode* p) {
             auto* r = p->materialResources(false)->uniformChild("Lobe1", false);
             r->removeDataset("Data");
             // Two values where a lobe needs three.
             floats(r, "Data", {0.5f, 0.1f});
         }),
         "Corrupt SVBRDF Node"},
        {"two-dimensional preset", with([](wvf::WvfCarpaintNode* p) {
             floats(p->materialPresets(false)->member("P"), "Matrix", {1, 2, 3, 4}, {2, 2});
         }),
         "CarpaintBase: property not supported yet"},
        {"text preset", with([](wvf::WvfCarpaintNode* p) {
             p->materialPresets(false)->member("P")->writeAsciiString("Label", "blue");
         }),
         "CarpaintBase: scalar type not supported yet"},
        {"integer hue", with([](wvf::WvfCarpaintNode* p) {
             auto* preset = p->materialPresets(false)->member("P");
             // Without this the file would hold two hues whose names differ in case only. The
             // integer that replaces the float is read without complaint, but taking it as a float
             // throws std::bad_variant_access, hence the empty message.
             preset->removeDataset("hue_rot");
             intScalar(preset, "Hue_Rot", 30);
         }),
         ""},
        {"patches without a synthesis map", with([](wvf::WvfCarpaintNode* p) {
             // The patches stay, so the loader still expects 21 maps and finds none.
             p->carpaintFlakes(false)->removeDataset("SynthMap");
         }),
         "Wrong synth table size"},
        {"synthesis map entry beyond the patches", with([](wvf::WvfCarpaintNode* p) {
             std::vector<std::int32_t> map(21 * 4);
             // The sizes are right throughout, and the one bad entry is the very last: map 20
             // names patch 3 where 0 to 2 exist. A check that stops before the last map or entry
             // would miss it.
             for (std::size_t k = 0; k < 21; ++k)
                 map[4 * k] = 2, map[4 * k + 1] = 1, map[4 * k + 2] = 0, map[4 * k + 3] = k == 20 ? 3 : 0;
             const std::uint64_t n = map.size();
             p->carpaintFlakes(false)->writeIntArray("SynthMap", map.data(), 1, &n);
         }),
         "Wrong synth table size"},
        {"synthesis map of the wrong width", with([](wvf::WvfCarpaintNode* p) {
             std::vector<std::int32_t> map;
             // One column by two rows also makes two entries, so the array keeps its 84 integers.
             // Only comparing each map's columns and rows with "SynthSize" (2, 1) finds the error.
             for (std::size_t k = 0; k < 21; ++k)
                 map.insert(map.end(), {1, 2, 0, 0});
             const std::uint64_t n = map.size();
             p->carpaintFlakes(false)->writeIntArray("SynthMap", map.data(), 1, &n);
         }),
         "Wrong synth table size"},
        // A dataset that claims far more than it stores (its chunks are
        // never written) is refused before its patches are allocated.
        {"patches of 5000 x 5000 texels", with([](wvf::WvfCarpaintNode* p) {
             auto* flakes = p->carpaintFlakes(false);
             flakes->removeDataset("Patches");
             // One such patch would be 75 million values, 150 MB as half floats.
             const std::uint64_t dims[4] = {2, 5000, 5000, 3};
             flakes->writeDataset("Patches", nullptr, wvf::nativeUInt16Type(), 2, 4, dims);
         }),
         "Flake patches of 5000 x 5000 x 3 values are not supported"},
        {"patches without lights", with([](wvf::WvfCarpaintNode* p) {
             // The 21 maps remain, but with no lights there are no pairs of view and light for
             // them to belong to.
             p->carpaintFlakes(false)->removeDataset("Lights");
         }),
         "Wrong synth table size"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to each failure reported in this pass of the loop.
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::string path = dir.file("paint.wvf");
        writePaint(path, c.options);
        try {
            load(path, true);
            ADD_FAILURE() << "loaded";
        } catch (const std::bad_variant_access&) {
            // This handler has to come before the general one: std::bad_variant_access derives
            // from std::exception and would be caught there.
            EXPECT_TRUE(c.message.empty());
        } catch (const std::exception& e) {
            const std::string what = e.what();
            // rfind with position 0 tests for a prefix. The text must start with "EXCEPTION(" and
            // carry the message right after "): ".
            EXPECT_EQ(what.rfind("EXCEPTION(", 0), 0u) << what;
            EXPECT_NE(what.find("): " + c.message), std::string::npos) << what;
            // An empty message would be found in any text that contains "): ", so a case that
            // expects std::bad_variant_access needs this line to fail on another exception.
            EXPECT_FALSE(c.message.empty()) << what;
        }
    }
    // Five lobes load.
    lxtest::TempDir dir;
    // The largest count that is accepted, next to the six lobes refused above.
    Options five;
    five.lobes = 5;
    writePaint(dir.file("five.wvf"), five);
    EXPECT_EQ(load(dir.file("five.wvf"), true)->data.brdf.numLobes, 5);
}

TEST(CarPaint, OtherNodesAreRefused)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("paint.wvf");
    writePaint(path, Options());
    wvf::WvfFile file(wide(path), false, true, false);
    CarPaintBase base;
    CarPaintData data;
    try {
        // Passes the material itself in place of its car paint representation.
        base.loadFromWvf(file.materials(false)->member("M"), false, data, std::string());
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("): Expected a CarpaintNode"), std::string::npos) << e.what();
    }
}

TEST(CarPaint, PresetValues)
{
    lxtest::TempDir dir;
    wvf::WvfFile file(wide(dir.file("p.wvf")), true, false, false);
    // readPresetValue takes a node and a dataset name, so a plain material node serves here in
    // place of a preset.
    auto* node = file.materials(true)->createMaterialChild("M", false);
    floatScalar(node, "f", 2.5f);
    intScalar(node, "i", -3);
    // An array of one is expected back as a plain float, like a scalar; from two values on the
    // result is a vector. std::get throws on any other alternative, so each check covers the type
    // as well as the value.
    floats(node, "one", {4.5f});
    floats(node, "fv", {1.0f, 2.0f, 3.0f});
    const std::int32_t ints[2] = {5, 6};
    const std::uint64_t two = 2;
    node->writeIntArray("iv", ints, 1, &two);
    EXPECT_EQ(std::get<float>(readPresetValue(node, "f")), 2.5f);
    EXPECT_EQ(std::get<int>(readPresetValue(node, "i")), -3);
    EXPECT_EQ(std::get<float>(readPresetValue(node, "one")), 4.5f);
    EXPECT_EQ(std::get<std::vector<float>>(readPresetValue(node, "fv")), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::get<std::vector<int>>(readPresetValue(node, "iv")), (std::vector<int>{5, 6}));
}

TEST(CarPaint, LightInterpolationCache)
{
    LXTEST_REQUIRE_PROGRAM("h5dump");
    lxtest::TempDir dir;
    const std::string path = dir.file("paint.wvf");
    writePaint(path, Options());
    const auto first = load(path, false);
    // A reference into `first`, which therefore has to live to the end of the test. The later
    // loads are compared with this table.
    const auto& built = first->data.btf.lightInterpolation;
    ASSERT_FALSE(built.records().empty());

    // The written table: its datasets as h5dump sees them.
    const auto dump = lxtest::runCommand("h5dump -H " + path);
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    const std::size_t at = dump.output.find("GROUP \"FlakesLightInterp\"");
    ASSERT_NE(at, std::string::npos) << dump.output;
    // Runs to the end of the dump, not to the end of the group. The lookups below take the first
    // dataset of the given name from here on.
    const std::string group = dump.output.substr(at);
    // Gives the type and length of a dataset, such as "H5T_IEEE_F32LE 14", or the type and
    // "scalar". A dataset of more than one axis doesn't match the pattern and counts as "missing",
    // so the checks also pin the rank to one.
    const auto extent = [&](const std::string& name) {
        const std::regex re("DATASET \"" + name + "\" \\{\\s*DATATYPE\\s+(\\S+)\\s*DATASPACE\\s+(SCALAR|SIMPLE \\{ \\( (\\d+) \\))");
        std::smatch m;
        if (!std::regex_search(group, m, re))
            return std::string("missing");
        return m[1].str() + " " + (m[3].matched ? m[3].str() : std::string("scalar"));
    };
    // Three indices and three weights per record, stored flat.
    const std::string cells = std::to_string(3 * built.records().size());
    EXPECT_EQ(extent("Indices"), "H5T_STD_I32LE " + cells);
    EXPECT_EQ(extent("Weights"), "H5T_IEEE_F32LE " + cells);
    EXPECT_EQ(extent("Lines"), "H5T_STD_I32LE " + std::to_string(3 * built.rows().size()));
    // Two coordinates for each of the seven lights.
    EXPECT_EQ(extent("Samples"), "H5T_IEEE_F32LE 14");
    EXPECT_EQ(extent("InterpolationToZero"), "H5T_STD_I32LE scalar");
    EXPECT_EQ(extent("InterpolationType"), "H5T_STD_I32LE scalar");

    // Read back: the same table.
    {
        wvf::WvfFile file(wide(path), false, true, false);
        LUMERIX::utils::HemisphereLerp<float> table;
        ASSERT_TRUE(readHemisphereLut(cacheNode(file), table));
        ASSERT_EQ(table.records().size(), built.records().size());
        // The helper returns the length when all records agree. The length check before it is
        // needed, as it doesn't look at the size of the second table.
        EXPECT_EQ(firstDifferentRecord(table.records(), built.records()), table.records().size());
        EXPECT_EQ(table.points(), built.points());
        EXPECT_EQ(table.gridSize(), built.gridSize());
        EXPECT_EQ(table.fadeToRim(), built.fadeToRim());
    }

    // A second load reads the cache instead of building: weights changed in
    // the file come back.
    {
        wvf::WvfFile file(wide(path), false, false, false);
        auto* node = cacheNode(file);
        // The indices stay valid and the three weights add up to 0.75 only, yet this cache is
        // expected to be accepted. A load that built the table anew would bring back the computed
        // weights.
        std::vector<float> weights(3 * built.records().size(), 0.25f);
        ASSERT_TRUE(floats(node, "Weights", weights));
    }
    EXPECT_EQ(load(path, false)->data.btf.lightInterpolation.records()[0].weights[0], 0.25f);

    // An unsound cache (an index beyond the lights) is rebuilt and rewritten.
    {
        wvf::WvfFile file(wide(path), false, false, false);
        auto* node = cacheNode(file);
        // The seven lights have the indices 0 to 6, so 9 is out of range in each record.
        std::vector<std::int32_t> indices(3 * built.records().size(), 9);
        const std::uint64_t n = indices.size();
        ASSERT_TRUE(node->writeIntArray("Indices", indices.data(), 1, &n));
    }
    const auto rebuilt = load(path, false);
    // The file still held the 0.25 weights from the step above. Getting the first weight of
    // `built` back shows that the whole table was computed again, not just its indices.
    EXPECT_EQ(rebuilt->data.btf.lightInterpolation.records()[0].weights[0], built.records()[0].weights[0]);
    {
        wvf::WvfFile file(wide(path), false, true, false);
        LUMERIX::utils::HemisphereLerp<float> table;
        // The table now in the file passes the reader's checks again, so the rebuilt one has
        // replaced the bad one.
        EXPECT_TRUE(readHemisphereLut(cacheNode(file), table));
    }
}

TEST(CarPaint, ReadOnlyFileKeepsItsBytes)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("paint.wvf");
    writePaint(path, Options());
    // Taken before the load, so that the comparison below covers the whole file and not only the
    // table's group.
    const std::string before = lxtest::readFileBytes(path);
    ASSERT_FALSE(before.empty());
    const auto p = load(path, true);
    // The table is still built, in memory only; a read-only file costs the next load the time to
    // build it again.
    EXPECT_FALSE(p->data.btf.lightInterpolation.records().empty());
    EXPECT_EQ(lxtest::readFileBytes(path), before);
    wvf::WvfFile file(wide(path), false, true, false);
    // The collection was written by writePaint, so null here means that no table was added to it.
    EXPECT_EQ(cacheNode(file), nullptr);
}

} // namespace
