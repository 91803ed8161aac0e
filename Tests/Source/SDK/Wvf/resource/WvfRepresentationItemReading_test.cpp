// Representation items read from one material written by h5py: a clear coat
// without data over an SVBRDF of a Lambert and a Ward model that share their
// normal map; a Gaussian model; a subsurface model; a layered node over two
// materials; a node class no item stands for; a clear coat with a binder IOR
// whose processing info is named the older way; flakes BTF nodes. Every
// default the reader fills in is checked against the item tree; texts that
// hold Windows-1252 bytes are checked against Python's cp1252 codec.

#include <Wvf/resource/WvfItem.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfReadStatistics.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/resource/Resource.h>
#include <LUMERIX/utils/Texture.h>

#include "TestSupport.h"

#include <base/Logging.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace wvf::resource;

namespace {

// M1 holds the representations under test; M3 repeats M1's first one except
// that the Ward normal names its own copy of the data ("normal2").
// The script also writes, as code points, the texts the reader must produce
// from Windows-1252 bytes, and the patch table as numpy stores it.
const char* const kMakeRepresentationsScript = R"(import h5py, numpy as np, sys
f = h5py.File(sys.argv[1], 'w')
f.attrs['wvf.version.major'] = np.int32(1)
s = h5py.string_dtype('utf-8')
def group(path, key):
    # Byte paths name each group once; h5py's existence test cannot take
    # names that are no UTF-8.
    g = f.create_group(path) if isinstance(path, bytes) else f.require_group(path)
    g.attrs['wvf.type'] = 'com.orvex.' + key
    return g
ops = 'Collection<com.orvex.ResourceOperator>'
reps_key = 'Enumeration<com.orvex.Representation>'
def lookup(parent, name, locations, enabled=None):
    g = group(parent + '/com.orvex.Resources/' + name, 'ResourceLookupOperator')
    g['ResourceLocations'] = np.array(locations, dtype=s)
    if enabled is not None:
        g['lumerix.edit.enabled'] = np.array([enabled], dtype='u1')
def link(g, name, target):
    d = g.create_dataset(name, data=np.bytes_(target))
    d.attrs['wvf.datatype'] = 'link'
proc = b'Proc \x93\xe9\x94'
m2 = b'M2 \x80\xe9'
# Paths are bytes, so that names keep their Windows-1252 bytes as they are.
def material(base):
    group(base, 'Material')
    group(base + b'/com.orvex.Resources', 'ResourceCollection')
    for name in (b'normal', b'normal2', b'color'):
        group(base + b'/com.orvex.Resources/' + name, 'Data')['Data'] = np.full((4, 4, 3), 0.5, dtype='<f4')
    group(base + b'/com.orvex.ProcessingInfos', 'Collection<com.orvex.ProcessingInfo>')
    group(base + b'/com.orvex.ProcessingInfos/' + proc, 'ProcessingInfo')
    group(base + b'/com.orvex.Representations', reps_key)
    return base + b'/com.orvex.Representations'
def coated_svbrdf(base, path, ward_normal):
    coat = group(path, 'ClearCoatFilter')
    coat['Version'] = np.array([1, 2, 0], dtype='<i4')
    link(coat, 'ProcessingInfo', base + b'/com.orvex.ProcessingInfos/' + proc)
    sv = group(coat.name + '/com.orvex.Input', 'Svbrdf')
    group(sv.name + '/com.orvex.Operands', reps_key)
    d = group(sv.name + '/com.orvex.Operands/0', 'LambertDiffuseModel')
    group(d.name + '/com.orvex.Resources', ops)
    lookup(d.name, 'Color', ['color'])
    d['Modulate'] = np.array([0.5, 1.0, 2.0], dtype='<f4')
    lookup(d.name, 'Normal', ['normal'])
    w = group(sv.name + '/com.orvex.Operands/1', 'WardSpecularModel')
    group(w.name + '/com.orvex.Resources', ops)
    lookup(w.name, 'Normal', [ward_normal], 0)
group(b'/com.orvex.Materials', 'Collection<com.orvex.Material>')
reps = material(b'/com.orvex.Materials/M1').decode()
reps2 = material(b'/com.orvex.Materials/' + m2)
group(reps2 + b'/0', 'LambertDiffuseModel')
reps3 = material(b'/com.orvex.Materials/M3').decode()
coated_svbrdf(b'/com.orvex.Materials/M3', reps3 + '/0', 'normal2')

coated_svbrdf(b'/com.orvex.Materials/M1', reps + '/0', 'normal')
g = group(reps + '/1', 'GaussianSpecularModel')
g['Angles'] = np.array([0.1, 0.6], dtype='<f4')
group(g.name + '/com.orvex.Resources', ops)
lookup(g.name, 'Lobes', ['color'])
group(reps + '/2', 'SubSurfaceScatteringModel')
lay = group(reps + '/3', 'Layered')
group(lay.name + '/com.orvex.Operands', reps_key)
for i, target in enumerate((reps2 + b'/0', reps.encode() + b'/1')):
    group(lay.name + '/com.orvex.Operands/%d' % i, 'Lookup<com.orvex.Representation>')['Source'] = np.bytes_(target)
group(lay.name + '/com.orvex.Operands/2', 'Lookup<com.orvex.Representation>')['Source'] = '/nowhere'
group(lay.name + '/com.orvex.Operands/3', 'LambertDiffuseModel')
group(reps + '/4', 'SparseRepresentation')
coat = group(reps + '/5', 'ClearCoatFilter')
coat['BinderIOR'] = np.array([1.5], dtype='<f4')
coat['NoRefraction'] = np.array([1], dtype='u1')
group(coat.name + '/com.orvex.MetaData', 'RepresentationInfo').create_dataset('RProcessingInfo', data=np.bytes_(proc))
group(coat.name + '/com.orvex.Input', 'LambertDiffuseModel')
patches = np.array([[0, 1, -1], [2, -1, 5]], dtype='<i4')
q = group(reps + '/6', 'FlakesBtf')
q['PatchesLookupTable'] = patches
q['NumThetaF'] = np.array([7], dtype='<i4')
q['Type'] = 'ThetaFI'
big = group(reps + '/7', 'FlakesBtf')
big.create_dataset('PatchesLookupTable', shape=(1 << 20, 1 << 20), dtype='<i4', chunks=(1, 1))
f.close()
def codes(text):
    return ' '.join(str(ord(c)) for c in text)
with open(sys.argv[2], 'w') as out:
    out.write('reference ' + codes((b'/com.orvex.Materials/M1/com.orvex.ProcessingInfos/' + proc).decode('cp1252')) + '\n')
    out.write('older ' + codes(proc.decode('cp1252')) + '\n')
    out.write('material ' + codes(m2.decode('cp1252')) + '\n')
    out.write('patches ' + ' '.join(str(v) for v in patches.flatten()) + '\n')
    out.write('patchshape ' + ' '.join(str(v) for v in patches.shape) + '\n')
)";

class RepresentationItemReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        LXTEST_REQUIRE_SCIENCE_PYTHON();
        lxtest::writeFileBytes(m_dir.file("make.py"), kMakeRepresentationsScript);
        const std::string path = m_dir.file("m.wvf");
        const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + m_dir.file("make.py") + " " + path +
                                          " " + m_dir.file("expected.txt"));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream lines(lxtest::readFileBytes(m_dir.file("expected.txt")));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            for (long v; fields >> v;)
                m_expected[key].push_back(v);
        }
        m_file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, true, false);
        ASSERT_TRUE(m_file->isOpen());
    }
    wvf::WvfRepresentationNode* rep(int i, const std::string& material = "M1")
    {
        return dynamic_cast<wvf::WvfRepresentationNode*>(
            m_file->findNode("com.orvex.Materials/" + material + "/com.orvex.Representations/" + std::to_string(i)));
    }
    std::wstring expectedText(const std::string& key)
    {
        std::wstring text;
        for (long v : m_expected[key])
            text.push_back(static_cast<wchar_t>(v));
        return text;
    }
    lxtest::TempDir m_dir;
    std::unique_ptr<wvf::WvfFile> m_file;
    std::map<std::string, std::vector<long>> m_expected;
};

// The item reached from a representation by child indices.
const WvfItem& at(const WvfMaterialItem& material, std::initializer_list<std::size_t> path)
{
    auto it = path.begin();
    const WvfRepresentationItem* item = material.representations.at(*it);
    for (++it; it != path.end(); ++it)
        item = item->children.at(*it);
    return *item;
}

const float* values(const WvfResourceItem* item)
{
    return item && item->sharedResource() && !item->sharedResource()->isEmpty()
               ? item->sharedResource()->entries()[0]->front().data()
               : nullptr;
}

TEST_F(RepresentationItemReading, WholeMaterialWithItsDefaults)
{
    // One pass over every representation of the material, as a loader reads it.
    ResourceReadCache cache;
    WvfMaterialItem material("M1");
    for (int i = 0; rep(i); ++i)
        material.addRepresentation(new WvfRepresentationItem(rep(i), &cache));
    ASSERT_EQ(material.representations.size(), 8u);

    using T = ERepresentationType;
    struct TypeCase {
        std::initializer_list<std::size_t> path;
        T type;
    };
    const TypeCase types[] = {
        {{0}, T::ClearCoatFilter}, {{0, 0}, T::Svbrdf}, {{0, 0, 0}, T::DiffuseModel}, {{0, 0, 1}, T::SpecularModel},
        {{1}, T::SpecularModel},   {{2}, T::SubsurfaceScatteringModel}, {{3}, T::Layered}, {{3, 0}, T::Layered},
        {{4}, T::None},            {{5}, T::ClearCoatFilter}, {{5, 0}, T::DiffuseModel}, {{6}, T::FlakesBtf},
        {{7}, T::FlakesBtf},
    };
    for (const TypeCase& c : types) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::size_t>(c.path)));
        EXPECT_EQ(static_cast<const WvfRepresentationItem&>(at(material, c.path)).type, int(c.type));
    }

    // Each property with its kind; "-" marks a property that must be absent.
    struct PropertyCase {
        std::initializer_list<std::size_t> path;
        const char* key;
        PropertyValue value;
        bool present;
    };
    const PropertyCase properties[] = {
        {{0}, "SolidAngleCompression", false, true},
        {{0}, "NoRefraction", false, true},
        {{5}, "NoRefraction", true, true},
        {{0, 0, 0}, "Model", std::wstring(L"Lambert"), true},
        {{0, 0, 1}, "Model", std::wstring(L"Ward"), true},
        {{0, 0, 1}, "Variant", std::wstring(), true},
        {{0, 0, 1}, "Normalized", true, true},
        {{0, 0, 1}, "Anisotropic", false, true},
        {{0, 0, 1}, "AnisotropyVariant", false, false},
        {{0, 0, 1}, "Fresnel", false, true},
        {{0, 0, 1}, "FresnelVariant", false, false},
        {{0, 0, 1}, "NumGaussLobes", false, false},
        {{1}, "Model", std::wstring(L"Gaussian"), true},
        {{1}, "Normalized", true, true},
        {{1}, "OriginalModel", std::wstring(), true},
        {{1}, "NumGaussLobes", std::int32_t(3), true},
        {{1}, "NumGaussParams", std::int32_t(4), true},
        {{1}, "GaussThetaAngles", std::vector<float>{0.1f, 0.6f}, true},
        {{1}, "GaussPhiAngles", false, false},
        {{2}, "SubSurfaceScatteringUnitScale", 1000.0f, true},
        {{6}, "Type", std::wstring(L"ThetaFI"), true},
        {{6}, "NumThetaF", std::int32_t(7), true},
        {{6}, "NumThetaI", std::int32_t(0), true},
        {{7}, "PatchesLookupTable", false, false},
        {{7}, "MaxThetaI", false, false},
    };
    for (const PropertyCase& c : properties) {
        SCOPED_TRACE(std::string(c.key) + " at " + ::testing::PrintToString(std::vector<std::size_t>(c.path)));
        const WvfItem& item = at(material, c.path);
        ASSERT_EQ(item.hasProperty(c.key), c.present);
        if (c.present) {
            EXPECT_EQ(item.properties.at(c.key).index(), c.value.index());
            EXPECT_TRUE(item.properties.at(c.key) == c.value);
        }
    }

    // The Gaussian lobes go to their own parameter.
    const auto& gauss = static_cast<const WvfRepresentationItem&>(at(material, {1}));
    EXPECT_TRUE(gauss.hasResource(SpecularGaussianLobes));
    EXPECT_FALSE(gauss.hasResource(SpecularLobes));

    // The patch table as numpy stores it, row by row.
    const WvfItem& flakes = at(material, {6});
    const std::vector<long>& shape = m_expected["patchshape"];
    ASSERT_EQ(shape.size(), 2u);
    EXPECT_EQ(flakes.getIntProperty("MaxThetaI"), shape[0]);
    EXPECT_EQ(flakes.getIntProperty("MaxThetaF"), shape[1]);
    const std::vector<std::int32_t> table = flakes.getIntVectorProperty("PatchesLookupTable");
    EXPECT_EQ(std::vector<long>(table.begin(), table.end()), m_expected["patches"]);

    // Layers name the materials that hold their representations, in operand order.
    const auto& layered = static_cast<const WvfRepresentationItem&>(at(material, {3}));
    ASSERT_EQ(layered.children.size(), 2u);
    EXPECT_EQ(layered.children[0]->getStringProperty("target"), expectedText("material"));
    EXPECT_EQ(layered.children[1]->getStringProperty("target"), L"M1");

    // The disabled Ward normal still holds the data the Lambert normal uses.
    const auto& lambert = static_cast<const WvfRepresentationItem&>(at(material, {0, 0, 0}));
    const auto& ward = static_cast<const WvfRepresentationItem&>(at(material, {0, 0, 1}));
    const WvfResourceItem* dn = lambert.findResource(DiffuseNormal, false);
    const WvfResourceItem* sn = ward.findResource(SpecularNormal, false);
    ASSERT_TRUE(dn && sn);
    EXPECT_TRUE(dn->enabled);
    EXPECT_FALSE(sn->enabled);
    EXPECT_EQ(sn->resource(false), nullptr);
    EXPECT_EQ(dn->sharedResource(), sn->sharedResource());
    ASSERT_NE(values(sn), nullptr);
    EXPECT_EQ(values(sn)[0], 0.5f);
}

TEST_F(RepresentationItemReading, ClearCoatConstants)
{
    struct Case {
        int representation;
        float ior;
    };
    const Case cases[] = {{0, 1.0f}, {5, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.representation);
        WvfRepresentationItem coat(rep(c.representation), nullptr);
        const WvfResourceItem* ior = coat.findResource(ClearCoatIOR, false);
        const WvfResourceItem* normal = coat.findResource(ClearCoatNormal, false);
        ASSERT_TRUE(ior && normal);
        EXPECT_FALSE(coat.hasResource(ClearCoatColor));
        for (const WvfResourceItem* item : {ior, normal}) {
            EXPECT_EQ(item->kind, 0);
            EXPECT_TRUE(item->enabled);
            EXPECT_EQ(item->parent, &coat);
        }
        ASSERT_NE(values(ior), nullptr);
        EXPECT_EQ(values(ior)[0], c.ior);
        EXPECT_EQ(ior->sharedResource()->valueKind(), Resource::IOR);
        EXPECT_FALSE(ior->sharedResource()->isTextured());
        EXPECT_EQ(ior->sharedResource()->name(), representationParameterPath(ClearCoatIOR, std::string()));
        ASSERT_NE(values(normal), nullptr);
        EXPECT_EQ(values(normal)[0], 0.0f);
        EXPECT_EQ(values(normal)[1], 0.0f);
        EXPECT_EQ(values(normal)[2], 1.0f);
        EXPECT_EQ(normal->sharedResource()->valueKind(), Resource::Normal);
        EXPECT_EQ(normal->sharedResource()->widthMM(), 10.0);
        EXPECT_EQ(normal->sharedResource()->heightMM(), 10.0);
        EXPECT_EQ(normal->sharedResource()->name(), representationParameterPath(ClearCoatNormal, std::string()));
    }
}

TEST_F(RepresentationItemReading, ModulatedColourIsAProduct)
{
    WvfRepresentationItem coat(rep(0), nullptr);
    const WvfRepresentationItem& diffuse = *coat.children.at(0)->children.at(0);
    const WvfResourceItem* color = diffuse.findResource(DiffuseColor, false);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->kind, 1);
    ASSERT_EQ(color->children.size(), 2u);
    EXPECT_EQ(color->children[0]->kind, 0);
    EXPECT_EQ(color->children[0]->resourceLocations, (std::vector<std::string>{"color"}));
    const auto& factor = color->children[1]->sharedResource();
    ASSERT_NE(factor, nullptr);
    EXPECT_FALSE(factor->isTextured());
    EXPECT_EQ(factor->valueKind(), Resource::Color);
    EXPECT_EQ(factor->name(), color->children[0]->sharedResource()->name());
    const float* m = values(color->children[1]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m[0], 0.5f);
    EXPECT_EQ(m[1], 1.0f);
    EXPECT_EQ(m[2], 2.0f);
    EXPECT_EQ(color->children[1]->parent, color);
    EXPECT_EQ(color->parameter(), DiffuseColor);
}

TEST_F(RepresentationItemReading, SharedNormalIsReadOnce)
{
    // M3 differs from M1 only in that its Ward normal names a copy of the
    // data, so reading it costs exactly one more resource load.
    const auto readRepresentation = [&](const std::string& material, std::size_t& entries) {
        ResourceReadCache cache;
        const std::uint64_t before = wvf::datasetReadCount();
        WvfRepresentationItem item(rep(0, material), &cache);
        entries = cache.size();
        return wvf::datasetReadCount() - before;
    };
    auto* copyNode = dynamic_cast<wvf::WvfResourceLookupOperatorNode*>(m_file->findNode(
        "com.orvex.Materials/M3/com.orvex.Representations/0/com.orvex.Input/com.orvex.Operands/1/"
        "com.orvex.Resources/Normal"));
    ASSERT_NE(copyNode, nullptr);
    const auto loadOnce = [&] {
        const std::uint64_t before = wvf::datasetReadCount();
        Resource data(*copyNode, false, std::vector<float>(), nullptr, 0);
        EXPECT_FALSE(data.isEmpty());
        return wvf::datasetReadCount() - before;
    };
    // Whatever the file caches on first use is in place before counting.
    std::size_t shared = 0, separate = 0;
    readRepresentation("M1", shared);
    readRepresentation("M3", separate);
    loadOnce();

    const std::uint64_t sharedReads = readRepresentation("M1", shared);
    const std::uint64_t separateReads = readRepresentation("M3", separate);
    const std::uint64_t oneLoad = loadOnce();
    EXPECT_GT(oneLoad, 0u);
    EXPECT_EQ(separateReads - sharedReads, oneLoad);
    EXPECT_EQ(shared, 2u);   // colour and normal
    EXPECT_EQ(separate, 3u); // colour, normal and its copy
}

TEST_F(RepresentationItemReading, ProcessingInfoTexts)
{
    // A reference text, and the older name through the representation info;
    // both widened from Windows-1252.
    WvfRepresentationItem referenced(rep(0), nullptr);
    EXPECT_EQ(referenced.getStringProperty("ProcessingInfo"), expectedText("reference"));
    WvfRepresentationItem older(rep(5), nullptr);
    EXPECT_EQ(older.getStringProperty("ProcessingInfo"), expectedText("older"));
    // The older name reaches the representations inside; nothing else has one.
    ASSERT_EQ(older.children.size(), 1u);
    EXPECT_EQ(older.children[0]->getStringProperty("ProcessingInfo"), expectedText("older"));
    WvfRepresentationItem none(rep(1), nullptr);
    EXPECT_FALSE(none.hasProperty("ProcessingInfo"));
}

TEST_F(RepresentationItemReading, SkippedLayersAndUnknownNodes)
{
    // Operands that resolve nowhere, or are no lookups, are skipped with a warning.
    base::logging::CaptureSink sink;
    WvfRepresentationItem layered(rep(3), nullptr);
    EXPECT_EQ(layered.type, int(ERepresentationType::Layered));
    std::size_t skipped = 0;
    for (const auto& record : sink.records())
        if (record.severity == static_cast<int>(base::logging::SeverityLevel::warning) &&
            record.message.find("names no representation") != std::string::npos)
            ++skipped;
    EXPECT_EQ(skipped, 2u);
    EXPECT_EQ(layered.children.size(), 2u);
    for (const WvfRepresentationItem* layer : layered.children) {
        EXPECT_TRUE(layer->children.empty());
        EXPECT_TRUE(layer->resources.empty());
        EXPECT_EQ(layer->version, layered.version);
    }

    WvfRepresentationItem sparse(rep(4), nullptr);
    EXPECT_EQ(sparse.type, int(ERepresentationType::None));
    EXPECT_EQ(sparse.unmatchedTypeKey, rep(4)->typeKey());
    EXPECT_TRUE(sparse.version >= wvf::WvfVersion(1, 0, 0));

    // A table declaring far more entries than any angle table is not allocated.
    base::logging::CaptureSink tableSink;
    WvfRepresentationItem big(rep(7), nullptr);
    EXPECT_FALSE(big.hasProperty("PatchesLookupTable"));
    ASSERT_EQ(tableSink.count(), 1u);
    EXPECT_EQ(tableSink.records()[0].severity, static_cast<int>(base::logging::SeverityLevel::warning));

    WvfRepresentationItem none(nullptr, nullptr);
    EXPECT_EQ(none.type, int(ERepresentationType::None));
}

} // namespace
