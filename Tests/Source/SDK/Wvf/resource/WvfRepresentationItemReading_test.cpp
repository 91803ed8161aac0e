// Representation items read from a material written by h5py: an SVBRDF over
// a Lambert and a Ward model that share their normal map, under a clear coat
// without data; a Gaussian model; a subsurface model; a layered node over two
// materials; and a node class no item stands for.

#include <Wvf/resource/WvfItem.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/Resource.h>

#include "TestSupport.h"

#include <base/Logging.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace wvf::resource;

namespace {

const char* const kScript = R"(import h5py, numpy as np, sys
f = h5py.File(sys.argv[1], 'w')
f.attrs['wvf.version.major'] = np.int32(1)
s = h5py.string_dtype('utf-8')
def group(path, key):
    g = f.require_group(path)
    g.attrs['wvf.type'] = 'com.orvex.' + key
    return g
ops = 'Collection<com.orvex.ResourceOperator>'
reps_key = 'Enumeration<com.orvex.Representation>'
def lookup(parent, name, locations, enabled=None):
    g = group(parent + '/com.orvex.Resources/' + name, 'ResourceLookupOperator')
    g['ResourceLocations'] = np.array(locations, dtype=s)
    if enabled is not None:
        g['lumerix.edit.enabled'] = np.array([enabled], dtype='u1')
group('com.orvex.Materials', 'Collection<com.orvex.Material>')
for m in ('M1', 'M2'):
    base = 'com.orvex.Materials/' + m
    group(base, 'Material')
    res = group(base + '/com.orvex.Resources', 'ResourceCollection')
    for name in ('normal', 'color'):
        group(res.name + '/' + name, 'Data')['Data'] = np.full((2, 2, 3), 0.5, dtype='<f4')
    group(base + '/com.orvex.Representations', reps_key)
    if m == 'M2':
        group(base + '/com.orvex.Representations/0', 'LambertDiffuseModel')
        continue
    reps = base + '/com.orvex.Representations'
    coat = group(reps + '/0', 'ClearCoatFilter')
    coat['Version'] = np.array([1, 2, 0], dtype='<i4')
    sv = group(coat.name + '/com.orvex.Input', 'Svbrdf')
    group(sv.name + '/com.orvex.Operands', reps_key)
    d = group(sv.name + '/com.orvex.Operands/0', 'LambertDiffuseModel')
    group(d.name + '/com.orvex.Resources', ops)
    lookup(d.name, 'Color', ['color'])
    d['Modulate'] = np.array([0.5, 1.0, 2.0], dtype='<f4')
    lookup(d.name, 'Normal', ['normal'])
    w = group(sv.name + '/com.orvex.Operands/1', 'WardSpecularModel')
    group(w.name + '/com.orvex.Resources', ops)
    lookup(w.name, 'Normal', ['normal'], 0)
    g = group(reps + '/1', 'GaussianSpecularModel')
    g['Angles'] = np.array([0.1, 0.6], dtype='<f4')
    group(g.name + '/com.orvex.Resources', ops)
    lookup(g.name, 'Lobes', ['color'])
    group(reps + '/2', 'SubSurfaceScatteringModel')
    lay = group(reps + '/3', 'Layered')
    group(lay.name + '/com.orvex.Operands', reps_key)
    for i, target in enumerate(('/com.orvex.Materials/M2/com.orvex.Representations/0',
                                '/com.orvex.Materials/M1/com.orvex.Representations/1')):
        group(lay.name + '/com.orvex.Operands/%d' % i, 'Lookup<com.orvex.Representation>')['Source'] = target
    group(lay.name + '/com.orvex.Operands/2', 'Lookup<com.orvex.Representation>')['Source'] = '/nowhere'
    group(lay.name + '/com.orvex.Operands/3', 'LambertDiffuseModel')
    group(reps + '/4', 'SparseRepresentation')
f.close()
)";

class RepresentationItemReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        LXTEST_REQUIRE_SCIENCE_PYTHON();
        lxtest::writeFileBytes(m_dir.file("make.py"), kScript);
        const std::string path = m_dir.file("m.wvf");
        const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + m_dir.file("make.py") + " " + path);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        m_file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, true, false);
        ASSERT_TRUE(m_file->isOpen());
    }
    wvf::WvfRepresentationNode* rep(int i)
    {
        return dynamic_cast<wvf::WvfRepresentationNode*>(
            m_file->findNode("com.orvex.Materials/M1/com.orvex.Representations/" + std::to_string(i)));
    }
    lxtest::TempDir m_dir;
    std::unique_ptr<wvf::WvfFile> m_file;
};

TEST_F(RepresentationItemReading, SvbrdfUnderClearCoat)
{
    ResourceReadCache cache;
    WvfRepresentationItem coat(rep(0), &cache);
    EXPECT_EQ(coat.type, int(ERepresentationType::ClearCoatFilter));
    EXPECT_EQ(coat.version, wvf::WvfVersion(1, 2, 0));
    EXPECT_FALSE(coat.getBoolProperty("NoRefraction"));
    // Constants for the missing IOR and normal.
    const WvfResourceItem* ior = coat.findResource(ClearCoatIOR, false);
    ASSERT_NE(ior, nullptr);
    ASSERT_NE(ior->sharedResource(), nullptr);
    EXPECT_EQ(ior->sharedResource()->entries()[0]->front().data()[0], 1.0f);
    const WvfResourceItem* normal = coat.findResource(ClearCoatNormal, false);
    ASSERT_NE(normal, nullptr);
    const float* n = normal->sharedResource()->entries()[0]->front().data();
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_EQ(n[2], 1.0f);
    EXPECT_EQ(normal->sharedResource()->widthMM(), 10.0);

    ASSERT_EQ(coat.children.size(), 1u);
    const WvfRepresentationItem& svbrdf = *coat.children[0];
    EXPECT_EQ(svbrdf.type, int(ERepresentationType::Svbrdf));
    ASSERT_EQ(svbrdf.children.size(), 2u);
    const WvfRepresentationItem& diffuse = *svbrdf.children[0];
    const WvfRepresentationItem& ward = *svbrdf.children[1];
    EXPECT_EQ(diffuse.getStringProperty("Model"), L"Lambert");
    EXPECT_EQ(ward.getStringProperty("Model"), L"Ward");
    EXPECT_EQ(ward.getStringProperty("Variant"), L"");
    EXPECT_TRUE(ward.getBoolProperty("Normalized"));
    EXPECT_FALSE(ward.getBoolProperty("Anisotropic"));
    EXPECT_FALSE(ward.hasProperty("AnisotropyVariant"));
    // One resource object for both normals; the disabled one still has it.
    const WvfResourceItem* dn = diffuse.findResource(DiffuseNormal, false);
    const WvfResourceItem* sn = ward.findResource(SpecularNormal, false);
    ASSERT_TRUE(dn && sn);
    EXPECT_EQ(dn->sharedResource(), sn->sharedResource());
    EXPECT_FALSE(sn->enabled);
    EXPECT_NE(sn->sharedResource(), nullptr);
    EXPECT_EQ(cache.size(), 2u);

    // "Modulate" multiplies the colour by an untextured constant.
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
    const float* m = factor->entries()[0]->front().data();
    EXPECT_EQ(m[0], 0.5f);
    EXPECT_EQ(m[1], 1.0f);
    EXPECT_EQ(m[2], 2.0f);
    EXPECT_EQ(color->children[1]->parent, color);
    EXPECT_EQ(color->parameter(), DiffuseColor);
}

TEST_F(RepresentationItemReading, ModelsLayersAndUnknownNodes)
{
    WvfRepresentationItem gauss(rep(1), nullptr);
    EXPECT_EQ(gauss.type, int(ERepresentationType::SpecularModel));
    EXPECT_EQ(gauss.getIntProperty("NumGaussLobes"), 3);
    EXPECT_EQ(gauss.getIntProperty("NumGaussParams"), 4);
    EXPECT_EQ(gauss.getFloatVectorProperty("GaussThetaAngles"), (std::vector<float>{0.1f, 0.6f}));
    EXPECT_FALSE(gauss.hasProperty("GaussPhiAngles"));
    EXPECT_TRUE(gauss.hasResource(SpecularGaussianLobes));
    EXPECT_FALSE(gauss.hasResource(SpecularLobes));

    WvfRepresentationItem sss(rep(2), nullptr);
    EXPECT_EQ(sss.type, int(ERepresentationType::SubsurfaceScatteringModel));
    EXPECT_EQ(sss.getFloatProperty("SubSurfaceScatteringUnitScale"), 1000.0f);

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
    ASSERT_EQ(layered.children.size(), 2u);
    EXPECT_EQ(layered.children[0]->getStringProperty("target"), L"M2");
    EXPECT_EQ(layered.children[1]->getStringProperty("target"), L"M1");

    WvfRepresentationItem sparse(rep(4), nullptr);
    EXPECT_EQ(sparse.type, int(ERepresentationType::None));
    EXPECT_EQ(sparse.unmatchedTypeKey, rep(4)->typeKey());
    EXPECT_TRUE(sparse.version >= wvf::WvfVersion(1, 0, 0));

    WvfRepresentationItem none(nullptr, nullptr);
    EXPECT_EQ(none.type, int(ERepresentationType::None));
}

} // namespace
