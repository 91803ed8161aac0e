// The first-generation car paint writer's bodies, compiled once for the
// decoders' suites and the fuzzing seeds.
#include "CarPaintFixture.h"

#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>

#include <Imath/half.h>

#include <cmath>

namespace decodetest::paint {

// Views straight up and at the given polar angles (radians) towards +x.
std::vector<std::array<float, 3>> viewsAt(const std::vector<double>& thetas)
{
    std::vector<std::array<float, 3>> out;
    // Sine and cosine of the same angle give unit vectors in the plane y = 0; angle 0 gives (0, 0,
    // 1).
    for (double t : thetas)
        out.push_back({static_cast<float>(std::sin(t)), 0.0f, static_cast<float>(std::cos(t))});
    return out;
}

// The zenith and a ring of `count` lights at polar angle theta.
std::vector<std::array<float, 3>> ringLights(std::size_t count, double theta)
{
    // The zenith comes first and is not part of count, so a ring of 6 returns 7 lights.
    std::vector<std::array<float, 3>> out = {{0.0f, 0.0f, 1.0f}};
    for (std::size_t k = 0; k < count; ++k) {
        // Angles start at 0 and stop one step short of a full turn, so the first light is not
        // repeated. Six lights stand 60 degrees apart. With a count of 0 the loop, and with it the
        // division, is never reached.
        const double phi = 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(count);
        out.push_back({static_cast<float>(std::sin(theta) * std::cos(phi)),
                       static_cast<float>(std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(theta))});
    }
    return out;
}

// Without a shape the values are written as a one-dimensional array of their own length. A given
// shape has to multiply out to values.size(), because only the pointer and the shape are passed
// on.
bool writeFloats(wvf::WvfBaseNode* node, const std::string& name, const std::vector<float>& values,
                 std::vector<std::uint64_t> shape)
{
    if (shape.empty())
        shape = {values.size()};
    return node->writeFloatArray(name, values.data(), static_cast<int>(shape.size()), shape.data());
}

// Stops at the first failed write and returns its error text, leaving what was already written in
// place. The directions go first, then the patches, the synthesis size and the maps.
std::string writeFlakes(wvf::WvfCarpaintNode* paint, const Flakes& f)
{
    wvf::WvfCarpaintFlakesNode* flakes = paint->carpaintFlakes(true);
    // The directions are flattened to x, y, z triples, so seven lights become 21 floats in one
    // dimension.
    std::vector<float> l, v;
    for (const auto& d : f.lights)
        l.insert(l.end(), d.begin(), d.end());
    for (const auto& d : f.views)
        v.insert(v.end(), d.begin(), d.end());
    if (!writeFloats(flakes, "Lights", l) || !writeFloats(flakes, "Views", v))
        return "cannot write the flake directions";
    const std::size_t s = f.patchSize;
    std::vector<std::uint16_t> patches(f.patchCount * s * s * f.channels);
    // One running index is enough because the loops nest in the order of dims below: patch, row,
    // column, channel, with the channel changing fastest. Reordering the loops would scramble the
    // texels.
    std::size_t i = 0;
    for (std::size_t p = 0; p < f.patchCount; ++p)
        for (std::size_t y = 0; y < s; ++y)
            for (std::size_t x = 0; x < s; ++x)
                for (std::size_t c = 0; c < f.channels; ++c)
                    patches[i++] = half(f.patchValue(p, x, y, c)).bits();
    const std::uint64_t dims[4] = {f.patchCount, s, s, f.channels};
    // The halves go out as raw 16-bit patterns under an integer type. The datatype is set in a
    // second step, which needs the dataset to exist already.
    if (!flakes->writeDataset("Patches", patches.data(), wvf::nativeUInt16Type(), 2, 4, dims) ||
        !flakes->setDatasetDatatype("Patches", wvf::EDatatype::fromIndex(1)))
        return "cannot write the flake patches";
    const std::int32_t size[2] = {static_cast<std::int32_t>(f.synthColumns), static_cast<std::int32_t>(f.synthRows)};
    const std::uint64_t two = 2;
    if (!flakes->writeIntArray("SynthSize", size, 1, &two))
        return "cannot write the synthesis size";
    // The maps lie end to end in one array, each starting with its own column and row count,
    // followed by its patch indices. Three views and seven lights with 2 x 2 entries give 21 maps
    // of 6 integers, 126 in total.
    std::vector<std::int32_t> map;
    const std::size_t maps = f.views.size() * f.lights.size();
    // k runs over the lights of the first view, then those of the next: with seven lights, view 1
    // and light 2 is map 9.
    for (std::size_t k = 0; k < maps; ++k) {
        map.push_back(static_cast<std::int32_t>(f.synthColumns));
        map.push_back(static_cast<std::int32_t>(f.synthRows));
        // The cast widens the product before it is multiplied, so large sizes do not wrap in 32
        // bits.
        for (std::size_t j = 0; j < std::size_t(f.synthColumns) * f.synthRows; ++j)
            map.push_back(f.entry(k, j));
    }
    const std::uint64_t n = map.size();
    if (!flakes->writeIntArray("SynthMap", map.data(), 1, &n))
        return "cannot write the synthesis maps";
    return std::string();
}

// Writes a new file with material "M" holding one car paint representation.
std::string writePaint(const std::string& path, const Options& o)
{
    // Each byte of the path becomes one wide character, which suits ASCII paths. The file object
    // ends with this function, on error returns too, before a caller opens the path again.
    wvf::WvfFile file(std::wstring(path.begin(), path.end()), true, false, false);
    if (!file.isOpen())
        return "cannot create " + path;
    wvf::WvfMaterialNode* material = file.materials(true)->createMaterialChild("M", false);
    if (!material)
        return "cannot create the material";
    // The cast also turns a failed append into null, so one check covers both cases.
    auto* paint = dynamic_cast<wvf::WvfCarpaintNode*>(
        material->representations(true)->appendRepresentation(wvf::WvfCarpaintNode::staticTypeKey()));
    if (!paint)
        return "cannot create the representation";
    // Resources belong to the material, not to the paint. The nodes below refer to them by name
    // through their ResourceLocations lists.
    wvf::WvfResourceCollectionNode* resources = material->resources(true);

    wvf::WvfClearCoatFilterNode* coat = paint->carpaintClearCoat(true);
    // The flag is stored as one byte, so the bool is first copied to a variable of that size whose
    // address can be passed. Rank 0 with no shape writes a single value.
    const std::uint8_t compression = o.solidAngleCompression ? 1 : 0;
    if (!coat->writeFloatArray("BinderIOR", &o.binderIor, 0, nullptr) ||
        !coat->writeDataset("UseSolidAngleCompression", &compression, wvf::nativeUInt8Type(), 1, 0, nullptr))
        return "cannot write the clear coat";

    wvf::WvfTabulatedBrdfNode* table = paint->carpaintTabulatedBrdf(true);
    const auto& t = o.tableShape;
    // Filled in the order of the shape passed with it, the channel changing fastest; the default
    // shape gives 4 * 3 * 8 * 3 = 288 values.
    std::vector<float> values;
    for (std::size_t a = 0; a < t[0]; ++a)
        for (std::size_t b = 0; b < t[1]; ++b)
            for (std::size_t c = 0; c < t[2]; ++c)
                for (std::size_t ch = 0; ch < t[3]; ++ch)
                    values.push_back(o.tableValue(a, b, c, ch));
    if (!table->writeAsciiString("Type", "HalfDiffIsotropicNonreciprocal") ||
        !writeFloats(table, "Data", values, {t[0], t[1], t[2], t[3]}))
        return "cannot write the colour table";

    wvf::WvfLambertDiffuseModelNode* diffuse = paint->carpaintDiffuse(true);
    // The value goes into a resource of its own and the colour channel then lists that name, so
    // the two strings must stay equal.
    if (!writeFloats(resources->uniformChild("DiffuseValue", true), "Data", {o.diffuse}) ||
        !diffuse->channelResourceOrCreate("Color", "legacy.Color", true)
             ->writeAsciiStringList("ResourceLocations", {"DiffuseValue"}))
        return "cannot write the diffuse value";
    wvf::WvfCookTorranceSpecularModelNode* specular = paint->carpaintSpecular(true);
    std::vector<std::string> lobeNames;
    // The number of lobes is not limited here, which lets a test write a file that the decoder
    // refuses. The name list keeps the order of o.lobes.
    for (std::size_t i = 0; i < o.lobes.size(); ++i) {
        const std::string name = "Lobe" + std::to_string(i);
        const Lobe& lobe = o.lobes[i];
        // A lobe is three plain floats without labels, so their order is what gives them meaning.
        if (!writeFloats(resources->uniformChild(name, true), "Data", {lobe.coefficient, lobe.spread, lobe.f0}))
            return "cannot write a lobe";
        lobeNames.push_back(name);
    }
    // With no lobes the list is left out altogether rather than written empty.
    if (!lobeNames.empty() &&
        !specular->lobesResourceOrCreate(true)->writeAsciiStringList("ResourceLocations", lobeNames))
        return "cannot write the lobe list";

    if (o.withFlakes) {
        const std::string error = writeFlakes(paint, o.flakes);
        if (!error.empty())
            return error;
    }
    // An empty preset list leaves the file without presets.
    if (!o.preset.empty()) {
        wvf::WvfPresetCollectionNode* presets = paint->materialPresets(true);
        // The default is named before the preset exists; the child created next must carry the
        // same name "P" to be found.
        if (!presets || !presets->writeAsciiString("DefaultPreset", "P"))
            return "cannot write the presets";
        auto* preset = presets->createChildAs<wvf::WvfPresetNode>("P", true);
        if (!preset)
            return "cannot create the preset";
        // Names are written exactly as given, each with one scalar: {"Hue_Rot", 350} becomes a
        // single float of that name.
        for (const auto& [name, value] : o.preset)
            if (!preset->writeFloatArray(name, &value, 0, nullptr))
                return "cannot write preset value " + name;
    }
    return std::string();
}

} // namespace decodetest::paint
