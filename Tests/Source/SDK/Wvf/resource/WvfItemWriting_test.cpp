// Item trees written into material files: location choice by write mode,
// shared resources stored once, the models' datasets, pruned filters, the
// edit area, the representations that must not be stored, and resource data
// written through operators without locations.

#include <Wvf/resource/WvfItem.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/resource/ColorSpec.h>
#include <Wvf/resource/ColorTransform.h>
#include <Wvf/resource/Resource.h>
#include <Wvf/resource/ResourceWriting.h>

#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/Texture.h>

#include "TestSupport.h"

#include <base/Logging.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace wvf::resource;

namespace {

using Type = ERepresentationType;

// Gives one level of 2 x 2 RGB texels, 12 floats rising by 0.01 from the given value: 0.2 yields
// 0.20 to 0.31. The first float is the value itself, which is how the tests tell one stored
// resource from another.
std::shared_ptr<Resource> colourResource(float value, double mm = 10.0)
{
    auto r = std::make_shared<Resource>(0, Resource::Color, mm, mm);
    LUMERIX::utils::Texture<float> t;
    t.resize(2, 2, 1, 3);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = value + 0.01f * static_cast<float>(i);
    r->addEntry(std::make_shared<Resource::TextureLevels>(Resource::TextureLevels{t}), {}, {});
    return r;
}

// Returns a bare pointer that the caller has to hand to a parent item, which then owns it.
WvfRepresentationItem* model(Type type, const wchar_t* name)
{
    auto* item = new WvfRepresentationItem(static_cast<int>(type), wvf::WvfVersion(1, 0, 0));
    item->setStringProperty("Model", name);
    return item;
}

// A material whose SVBRDF holds a Lambert model (with a colour) and,
// optionally, a specular model of the given name.
std::unique_ptr<WvfMaterialItem> material(const std::shared_ptr<Resource>& colour, const wchar_t* specular = nullptr)
{
    // The diffuse model is added first and the specular one second. The tests rely on that order,
    // both for children[0] and children[1] and for Operands/0 and Operands/1 in the file.
    auto m = std::make_unique<WvfMaterialItem>("M");
    auto* svbrdf = m->addRepresentation(new WvfRepresentationItem(static_cast<int>(Type::Svbrdf), wvf::WvfVersion(1, 0, 0)));
    auto* diffuse = svbrdf->addChildRepresentation(model(Type::DiffuseModel, L"Lambert"));
    // Two different calls in a row: the first puts a new resource item into the colour slot and
    // returns it, the second gives that item its data.
    diffuse->setResource(DiffuseColor, new WvfResourceItem(0))->setResource(colour);
    if (specular)
        svbrdf->addChildRepresentation(model(Type::SpecularModel, specular));
    return m;
}

// The members are initialised in the order of declaration, each from the one before: the
// directory, the path in it, the file at that path. Reordering them would use a member before it
// exists. Destruction runs the other way, so the file object goes before its directory.
struct File {
    lxtest::TempDir dir;
    std::string path = dir.file("m.wvf");
    std::unique_ptr<wvf::WvfFile> file =
        std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, false, false);
    wvf::WvfMaterialNode* materialNode() { return file->material(0, false); }
    // Paths are relative to the material M. The answer is null where nothing is stored, which the
    // tests use to show that something was left out.
    wvf::WvfBaseNode* node(const std::string& path) { return file->findNode("com.orvex.Materials/M/" + path); }
    // An operator that is not found gives an empty list, so a test fails on the comparison and
    // does not crash on a null node.
    std::vector<std::string> locations(const std::string& op)
    {
        std::vector<std::string> list;
        if (wvf::WvfBaseNode* n = node(op))
            n->resourceLocations(list);
        return list;
    }
};

// The colour operator of the first model in the first representation. It holds the location of the
// data, not the data itself, which lies under the material's own resources.
const std::string kDiffuseColor = "com.orvex.Representations/0/com.orvex.Operands/0/com.orvex.Resources/Color";

// The first save goes into an empty file and takes DiffuseModel/Color. The second one, with other
// values, shows what each mode does when that location is already in use.
TEST(ItemWriting, LocationsFollowTheWriteMode)
{
    struct Case {
        const char* name;
        EResourceWriteMode second;
        const char* secondLocation;
    };
    // Duplicate leaves the stored data alone and moves on to the next free name, Color_1. The
    // other three modes keep the location and differ in whether the data there is replaced.
    for (const Case& c : {Case{"duplicate", EResourceWriteMode::Duplicate, "DiffuseModel/Color_1"},
                          Case{"overwrite", EResourceWriteMode::Overwrite, "DiffuseModel/Color"},
                          Case{"fillMissing", EResourceWriteMode::FillMissing, "DiffuseModel/Color"},
                          Case{"referenceOnly", EResourceWriteMode::ReferenceOnly, "DiffuseModel/Color"}}) {
        SCOPED_TRACE(c.name);
        File f;
        auto m = material(colourResource(0.2f));
        ASSERT_TRUE(m->write(f.file.get(), "M", EResourceWriteMode::Duplicate, false));
        EXPECT_EQ(f.locations(kDiffuseColor), std::vector<std::string>{"DiffuseModel/Color"});
        // The second save stores other values; only Overwrite and Duplicate store them.
        m->representations[0]->children[0]->findResource(DiffuseColor, false)->setResource(colourResource(0.7f));
        ASSERT_TRUE(m->write(f.file.get(), "M", c.second, false));
        EXPECT_EQ(f.locations(kDiffuseColor), std::vector<std::string>{c.secondLocation});
        // Writing also puts the chosen location back into the item, so that the tree in memory
        // names the same source as the file.
        EXPECT_EQ(m->representations[0]->children[0]->findResource(DiffuseColor, false)->resourceLocations,
                  std::vector<std::string>{c.secondLocation});
        auto* stored = dynamic_cast<wvf::WvfDataNode*>(f.node("com.orvex.Resources/" + std::string(c.secondLocation)));
        ASSERT_NE(stored, nullptr);
        // 2 x 2 texels of three channels make 12 floats.
        std::vector<float> values(12);
        ASSERT_TRUE(stored->readFloatArray("Data", values.data(), values.size()));
        // Overwrite replaces the 0.2 in place and Duplicate stores 0.7 at its new location.
        // FillMissing and ReferenceOnly find the location occupied and leave 0.2 there.
        const bool rewritten = c.second == EResourceWriteMode::Duplicate || c.second == EResourceWriteMode::Overwrite;
        EXPECT_FLOAT_EQ(values.at(0), rewritten ? 0.7f : 0.2f);
    }
}

// Both models hold the same Resource object. Its data is stored for the first model that is
// written, and the second one's operator refers to that location, so no group for the specular
// model appears among the resources.
TEST(ItemWriting, SharedResourceIsStoredOnce)
{
    File f;
    const auto colour = colourResource(0.3f);
    auto m = material(colour, L"Ward");
    m->representations[0]->children[1]->setResource(SpecularColor, new WvfResourceItem(0))->setResource(colour);
    ASSERT_TRUE(m->write(f.file.get(), "M", EResourceWriteMode::Duplicate, false));
    const auto specular = f.locations("com.orvex.Representations/0/com.orvex.Operands/1/com.orvex.Resources/Color");
    EXPECT_EQ(f.locations(kDiffuseColor), specular);
    EXPECT_EQ(specular, std::vector<std::string>{"DiffuseModel/Color"});
    EXPECT_EQ(f.node("com.orvex.Resources/SpecularModel"), nullptr);
}

// A model that the format cannot hold must neither appear in the file nor pass in silence: write
// answers false and the model's node is absent.
TEST(ItemWriting, ModelsThatCannotBeStoredAreLeftOut)
{
    struct Case {
        const char* name;
        Type type;
        const wchar_t* model;
        const char* logged;
    };
    // The last field is a part of the expected error message. It is null for OrenNayar, where the
    // log is not checked.
    for (const Case& c : {Case{"gaussian2", Type::SpecularModel, L"Gaussian2", "Gaussian2 model not intended for storage in Wvf file"},
                          Case{"subsurface", Type::SubsurfaceScatteringModel, L"", "newer than the format written"},
                          Case{"orennayar", Type::DiffuseModel, L"OrenNayar", nullptr}}) {
        SCOPED_TRACE(c.name);
        File f;
        // Set up before the write, so that the errors logged during it are recorded.
        base::logging::CaptureSink sink;
        WvfMaterialItem m("M");
        auto* svbrdf = m.addRepresentation(new WvfRepresentationItem(static_cast<int>(Type::Svbrdf), wvf::WvfVersion(1, 0, 0)));
        svbrdf->addChildRepresentation(model(c.type, c.model));
        // The SVBRDF's own write answers false, its part is not stored.
        EXPECT_FALSE(m.write(f.file.get(), "M", EResourceWriteMode::Duplicate, false));
        // With the subsurface model, the material must end up without any representation. For the
        // other two the check is on the model's own operand.
        if (c.type == Type::SubsurfaceScatteringModel) {
            EXPECT_EQ(f.materialNode()->representationCount(), 0);
        } else {
            EXPECT_EQ(f.node("com.orvex.Representations/0/com.orvex.Operands/0"), nullptr);
        }
        if (c.logged) {
            std::size_t errors = 0;
            for (const auto& r : sink.records())
                if (r.severity == static_cast<int>(base::logging::SeverityLevel::error) &&
                    r.message.find(c.logged) != std::string::npos)
                    ++errors;
            // Exactly one: the error must neither be lost nor be repeated on the way up the tree.
            EXPECT_EQ(errors, 1u);
        }
        // No file is stamped with a version this system does not read.
        EXPECT_LE(f.file->readVersion(), wvf::WvfVersion::current);
    }
}

// The item asks for Fresnel but has no Fresnel resource. The plain representation is then stored
// with the flag at 0 and without a variant, while the edit area keeps both as the item holds them,
// so that an unfinished edit survives saving.
TEST(ItemWriting, WardFresnelNeedsData)
{
    for (bool editArea : {false, true}) {
        SCOPED_TRACE(editArea);
        File f;
        auto m = material(colourResource(0.3f), L"Ward");
        WvfRepresentationItem* ward = m->representations[0]->children[1];
        ward->setBoolProperty("Fresnel", true);
        ward->setStringProperty("FresnelVariant", L"Schlick1994");
        ASSERT_TRUE(m->write(f.file.get(), "M", EResourceWriteMode::Duplicate, editArea));
        // The same tree is stored in two places: the edit area keeps its representations under
        // EditInProgress, below it the layout of operands is the same.
        const std::string base = editArea ? "com.orvex.Lumerix/lumerix.edit/EditInProgress/InputSemantics/0"
                                          : "com.orvex.Representations/0";
        wvf::WvfBaseNode* node = f.node(base + "/com.orvex.Operands/1");
        ASSERT_NE(node, nullptr);
        // The fallback 9 is neither of the expected values, so a dataset that was not written
        // fails the check and does not pass as 0.
        EXPECT_EQ(node->readUInt8Or("Fresnel", 9), editArea ? 1 : 0);
        EXPECT_EQ(node->hasDataset("FresnelVariant"), editArea);
        if (editArea) {
            wvf::WvfBaseNode* op = f.node(base + "/com.orvex.Operands/0/com.orvex.Resources/Color");
            ASSERT_NE(op, nullptr);
            // Here the fallback is 0 and the expected value 1, so the flag has to be present in
            // the file.
            EXPECT_EQ(op->readUInt8Or("lumerix.edit.enabled", 0), 1);
            // The data of the edited tree lies in a resource group of its own inside the edit
            // area.
            EXPECT_NE(f.node("com.orvex.Lumerix/lumerix.edit/EditInProgress/InputResources/DiffuseModel/Color"), nullptr);
        }
    }
}

TEST(ItemWriting, FiltersAndOperatorsKeepOnlyWhatTheItemHolds)
{
    File f;
    // A transparency filter without resources over an SVBRDF of two models.
    WvfMaterialItem m("M");
    // The filter holds no resources and so adds nothing to its child. It is dropped in writing,
    // and the SVBRDF takes its place as representation 0.
    auto* filter = m.addRepresentation(
        new WvfRepresentationItem(static_cast<int>(Type::TransparencyFilter), wvf::WvfVersion(1, 4, 0)));
    auto* svbrdf = filter->addChildRepresentation(
        new WvfRepresentationItem(static_cast<int>(Type::Svbrdf), wvf::WvfVersion(1, 0, 0)));
    svbrdf->addChildRepresentation(model(Type::DiffuseModel, L"Lambert"))
        ->setResource(DiffuseColor, new WvfResourceItem(0))
        ->setResource(colourResource(0.5f));
    svbrdf->addChildRepresentation(model(Type::SpecularModel, L"Ward"));
    ASSERT_TRUE(m.write(f.file.get(), "M", EResourceWriteMode::Duplicate, false));
    ASSERT_NE(f.node("com.orvex.Representations/0"), nullptr);
    EXPECT_EQ(f.node("com.orvex.Representations/0")->typeKey(), "com.orvex.Svbrdf");
    EXPECT_NE(f.node("com.orvex.Representations/0/com.orvex.Operands/1"), nullptr);

    // Saved again with one model: the old second operand is gone.
    delete svbrdf->children.back();
    // The children are bare pointers owned by the item. The deleted one must leave the list too,
    // or the item would go on to use it.
    svbrdf->children.pop_back();
    ASSERT_TRUE(m.write(f.file.get(), "M", EResourceWriteMode::Overwrite, false));
    // Writing into an existing representation has to remove operands that the item no longer has;
    // otherwise reading the file would bring the deleted model back.
    EXPECT_EQ(f.node("com.orvex.Representations/0/com.orvex.Operands/1"), nullptr);
    EXPECT_NE(f.node("com.orvex.Representations/0/com.orvex.Operands/0"), nullptr);

    // A combination of an enabled and a disabled colour becomes a lookup of the enabled one.
    auto* diffuse = svbrdf->children[0];
    // Kind 1 is a product. It replaces the plain colour item that was in this slot.
    auto* product = diffuse->setResource(DiffuseColor, new WvfResourceItem(1));
    product->addChild(new WvfResourceItem(0))->setResource(colourResource(0.1f));
    auto* off = product->addChild(new WvfResourceItem(0));
    off->setResource(colourResource(0.9f));
    off->enabled = false;
    ASSERT_TRUE(m.write(f.file.get(), "M", EResourceWriteMode::Duplicate, false));
    // With 0.9 disabled, one factor is left, and a product of one factor is the factor itself. It
    // is stored as a plain lookup, and no arithmetic operator is needed.
    EXPECT_NE(dynamic_cast<wvf::WvfResourceLookupOperatorNode*>(f.node(kDiffuseColor)), nullptr);
}

// A layered representation without children can be written. One whose child names a target fails
// when the file does not hold its layers.
TEST(ItemWriting, LayeredNeedsItsLayersInTheFile)
{
    File f;
    base::logging::CaptureSink sink;
    WvfMaterialItem empty("M");
    empty.addRepresentation(new WvfRepresentationItem(static_cast<int>(Type::Layered), wvf::WvfVersion(1, 0, 0)));
    // This save also puts the material M into the file, the name that the child below has as its
    // target.
    EXPECT_TRUE(empty.write(f.file.get(), "M", EResourceWriteMode::Duplicate, false));

    WvfMaterialItem layered("N");
    auto* item = layered.addRepresentation(
        new WvfRepresentationItem(static_cast<int>(Type::Layered), wvf::WvfVersion(1, 0, 0)));
    item->addChildRepresentation(new WvfRepresentationItem(static_cast<int>(Type::Layered), wvf::WvfVersion(1, 0, 0)))
        ->setStringProperty("target", L"M");
    EXPECT_FALSE(layered.write(f.file.get(), "N", EResourceWriteMode::Duplicate, false));
    std::size_t errors = 0;
    for (const auto& r : sink.records())
        if (r.severity == static_cast<int>(base::logging::SeverityLevel::error) &&
            r.message.find("does not hold its layers") != std::string::npos)
            ++errors;
    // The sink covers both saves, so a count of one also shows that the accepted first save did
    // not log this error on top of the refused one.
    EXPECT_EQ(errors, 1u);
}

// Resource data through an operator that names no source yet: new locations
// under the top representation's type key, a node class by the data.
TEST(ResourceWriting, NewSourcesByResourceKind)
{
    File f;
    // The nodes are made by hand here, without an item tree, because writeResource works on an
    // operator and derives new locations from where that operator sits.
    wvf::WvfMaterialNode* m = f.file->materials(true)->createMaterialChild("M", false);
    wvf::WvfRepresentationNode* svbrdf = m->representations(true)->appendRepresentation("com.orvex.Svbrdf");
    wvf::WvfRepresentationNode* lambert = svbrdf->operandsOrCreate(true)->appendRepresentation("com.orvex.LambertDiffuseModel");
    auto* resources = lambert->resources(true);

    // Two levels and a size: a MIP map at "com.orvex.Svbrdf/NewResource".
    auto* colourOp = resources->createChildAs<wvf::WvfResourceLookupOperatorNode>("Color", false);
    // The size of 20 x 10 mm has the same 2:1 shape as the levels below, 4 x 2 and 2 x 1 texels.
    Resource levels(0, Resource::Color, 20.0, 10.0);
    LUMERIX::utils::Texture<float> big, small;
    big.resize(4, 2, 1, 3);
    small.resize(2, 1, 1, 3);
    for (auto* t : {&big, &small})
        for (std::size_t i = 0; i < t->elementCount(); ++i)
            t->data()[i] = 0.5f;
    levels.addEntry(std::make_shared<Resource::TextureLevels>(Resource::TextureLevels{big, small}), {}, {});
    ASSERT_TRUE(writeResource(colourOp, levels, nullptr));
    std::vector<std::string> locations;
    colourOp->resourceLocations(locations);
    // The operator had no source, so writeResource made one and entered its location. The group is
    // named after the top representation, not after the Lambert model that holds the operator.
    EXPECT_EQ(locations, std::vector<std::string>{"com.orvex.Svbrdf/NewResource"});
    auto* mip = dynamic_cast<wvf::WvfMipMapNode*>(colourOp->source(0));
    ASSERT_NE(mip, nullptr);
    EXPECT_NE(mip->level(1), nullptr);
    // Two levels went in, so asking for a third must give null.
    EXPECT_EQ(mip->level(2), nullptr);
    EXPECT_FLOAT_EQ(mip->widthMM(0.0f, true), 20.0f);

    // One colour without size: a trichromatic colour; without colour spec its
    // "ColorSpec" reference goes.
    auto* constantOp = resources->createChildAs<wvf::WvfResourceLookupOperatorNode>("Normal", false);
    // No size is given, and the single texel makes it a constant. Together these select the
    // trichromatic colour node.
    Resource constant(false, Resource::Color);
    LUMERIX::utils::Texture<float> texel;
    texel.resize(1, 1, 1, 3);
    texel.data()[0] = 0.1f, texel.data()[1] = 0.2f, texel.data()[2] = 0.3f;
    constant.addEntry(std::make_shared<Resource::TextureLevels>(Resource::TextureLevels{texel}), {}, {});
    constant.setColorSpec(defaultColorSpec());
    // The name NewResource is taken by the MIP map at this point, so this source needs another
    // location. The next check shows that the first operator still reaches its node.
    ASSERT_TRUE(writeResource(constantOp, constant, nullptr));
    // The colour's MIP map stays; the new node goes to a place of its own.
    EXPECT_EQ(dynamic_cast<wvf::WvfMipMapNode*>(colourOp->source(0)), mip);
    wvf::WvfResourceNode* source = constantOp->source(0);
    ASSERT_NE(dynamic_cast<wvf::WvfTrichromaticColorNode*>(source), nullptr);
    EXPECT_TRUE(source->hasDataset("ColorSpec"));
    // The operator has a source by now, so this write goes to data that carries a reference.
    // Keeping it would tie the values to a colour spec that the resource no longer has.
    constant.setColorSpec(nullptr);
    ASSERT_TRUE(writeResource(constantOp, constant, nullptr));
    EXPECT_FALSE(constantOp->source(0)->hasDataset("ColorSpec"));

    // Nothing to store.
    EXPECT_FALSE(writeResource(constantOp, Resource(false, Resource::Color), nullptr));
}

// A colour spec the file version cannot hold: five channels with a direct
// transform into XYZ (not storable in any 1.x file).
ColorSpecPtr unwritableColorSpec()
{
    const std::vector<float> w = LUMERIX::utils::spectralSampling(400, 700, 10);
    ReflectanceSpectra response(w.size(), 5);
    response.wavelengths = w;
    // Each channel is a bell curve over the wavelengths, centred at 420 + 60 k: 420, 480, 540, 600
    // and 660 nm. At 40 nm from its centre a curve has fallen to 1/e, about 0.37, so neighbours
    // overlap but no two channels are alike.
    for (Eigen::Index k = 0; k < 5; ++k)
        for (std::size_t i = 0; i < w.size(); ++i)
            response.values(k, static_cast<Eigen::Index>(i)) =
                std::exp(-std::pow((w[i] - 420.0f - 60.0f * static_cast<float>(k)) / 40.0f, 2.0f));
    auto reconstruction = std::make_shared<SpectralReconstructionSpec>();
    // One row for each of the five channels and one column for each of X, Y and Z. The test
    // depends on the presence of this transform and not on its values.
    reconstruction->addDirectTransform(CanonicalSpectralProjectionSpec::XYZ(),
                                       std::make_shared<GenericColorTransform>(Eigen::MatrixXf::Ones(5, 3)), true);
    // The name is part of the test: the warning is searched for as 'five'.
    return ColorSpec::create(
        "five",
        std::make_shared<const SpectralProjectionSpec>(
            std::make_shared<const CanonicalSpectralProjectionSpec>(response, Spectrum{}, std::vector<float>{}),
            std::make_shared<IdentityColorTransform>(5)),
        reconstruction);
}

// The data and its colour reference are handled apart: the values can be stored although the spec
// cannot, and the caller learns from the false answer that the result is incomplete.
TEST(ResourceWriting, ColourSpecThatCannotBeStoredLeavesNoReferenceAndFails)
{
    File f;
    wvf::WvfMaterialNode* m = f.file->materials(true)->createMaterialChild("M", false);
    wvf::WvfRepresentationNode* svbrdf = m->representations(true)->appendRepresentation("com.orvex.Svbrdf");
    wvf::WvfRepresentationNode* lambert =
        svbrdf->operandsOrCreate(true)->appendRepresentation("com.orvex.LambertDiffuseModel");
    auto* op = lambert->resources(true)->createChildAs<wvf::WvfResourceLookupOperatorNode>("Color", false);
    auto colour = colourResource(0.2f);

    // First stored with a colour spec the file can hold: the source refers to it.
    colour->setColorSpec(defaultColorSpec());
    // This gives the source a reference. Without it, the later check that the reference is gone
    // would pass even if nothing had been removed.
    ASSERT_TRUE(writeResource(op, *colour, nullptr));
    ASSERT_NE(op->source(0), nullptr);
    ASSERT_TRUE(op->source(0)->hasDataset("ColorSpec"));

    // Then with one it cannot: the data is rewritten, the old reference (which
    // would name a colour space the data is not in) goes, the answer is false.
    colour->setColorSpec(unwritableColorSpec());
    // Created after the first write, so the warning found below comes from the second one.
    base::logging::CaptureSink sink;
    EXPECT_FALSE(writeResource(op, *colour, nullptr));
    ASSERT_NE(op->source(0), nullptr);
    EXPECT_FALSE(op->source(0)->hasDataset("ColorSpec"));
    bool warned = false;
    for (const auto& r : sink.records())
        warned = warned || r.message.find("Color spec 'five' not written") != std::string::npos;
    EXPECT_TRUE(warned);
}

// A file older than format 1.0 keeps one texture over several sources, one
// channel each, with its rows in the file's own order (bottom-left unless
// the processing info says otherwise): a resource of the other origin is
// flipped on the way in. h5py reads what was stored.
const char* const kLegacyFile = R"(import h5py, numpy as np, sys
f = h5py.File(sys.argv[1], 'w')
f.attrs['wvf.version.major'] = np.int32(0)
f.attrs['wvf.version.minor'] = np.int32(6)
def group(p, key):
    g = f.require_group(p); g.attrs['wvf.type'] = 'com.orvex.' + key; return g
group('com.orvex.Materials', 'Collection<com.orvex.Material>')
base = 'com.orvex.Materials/M'
group(base, 'Material')
group(base + '/com.orvex.Resources', 'ResourceCollection')
for name in ('a', 'b'):
    d = group(base + '/com.orvex.Resources/' + name, 'Data')
    d['Data'] = np.zeros((3, 4, 1), dtype='<f4')
    d['WidthMM'] = np.float32(20.0)
    d['HeightMM'] = np.float32(12.0)
group(base + '/com.orvex.Representations', 'Enumeration<com.orvex.Representation>')
rep = base + '/com.orvex.Representations/0'
sv = group(rep, 'Svbrdf')
sv['Version'] = np.array([0, 3, 0], dtype='<i4')
group(rep + '/com.orvex.Operands', 'Enumeration<com.orvex.Representation>')
group(rep + '/com.orvex.Operands/0', 'LambertDiffuseModel')
group(rep + '/com.orvex.Operands/0/com.orvex.Resources', 'Collection<com.orvex.ResourceOperator>')
op = group(rep + '/com.orvex.Operands/0/com.orvex.Resources/Color', 'ResourceLookupOperator')
op['ResourceLocations'] = np.array(['a', 'b'], dtype=h5py.string_dtype('utf-8'))
f.close()
)";

// Compares both sources with the raw floats the test wrote. The raw data is read as 3 rows, 4
// columns and 2 channels; channel 0 must be in a and channel 1 in b. Testing the size and then
// reshaping accepts datasets with or without a last axis of length 1. A mismatch ends with exit
// code 1, which the test sees.
const char* const kLegacyCheck = R"(import h5py, numpy as np, sys
path, raw, flip = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
src = np.fromfile(raw, dtype='<f4').reshape(3, 4, 2)
if flip:
    src = src[::-1]
f = h5py.File(path, 'r')
for k, name in enumerate(('a', 'b')):
    d = f['com.orvex.Materials/M/com.orvex.Resources/' + name + '/Data']
    got = np.asarray(d[()], dtype='<f4')
    if got.size != 12 or not np.array_equal(got.reshape(3, 4), src[..., k]):
        print('FAIL', name, got.shape, got.ravel(), src[..., k].ravel()); sys.exit(1)
print('OK')
)";

// The check runs outside the library, so an error made alike in writing and reading would still be
// found.
TEST(ResourceWriting, PreOneFilesTakeOneTextureOverTheirSourcesInTheirOwnRowOrder)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    struct Case {
        const char* name;
        // An origin of 1 matches the file's bottom-left rows and is stored as it is; 0 means
        // top-left and must be turned over.
        int origin;
        bool flipped;
    } cases[] = {{"bottom-left data as the file keeps it", 1, false}, {"top-left data flipped", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::string path = dir.file("old.wvf");
        lxtest::writeFileBytes(dir.file("make.py"), kLegacyFile);
        const auto made = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("make.py") + " " + path);
        ASSERT_EQ(made.exitCode, 0) << made.output;

        LUMERIX::utils::Texture<float> t;
        // 4 wide and 3 high matches the (3, 4, 1) datasets of the script. The two channels are for
        // the two sources, a and b.
        t.resize(4, 3, 1, 2);
        // The 24 values run from -1 to 4.75 in steps of 0.25. They are all different and exact in
        // float, so a swapped row or channel shows and the script can compare for equality.
        for (std::size_t i = 0; i < t.elementCount(); ++i)
            t.data()[i] = 0.25f * static_cast<float>(i) - 1.0f;
        // Dumped in memory order with the channels of a texel side by side, which is the order
        // that the checking script assumes.
        lxtest::writeFileBytes(dir.file("data.f32"), std::string(reinterpret_cast<const char*>(t.data()),
                                                                 t.elementCount() * sizeof(float)));
        Resource r(c.origin, Resource::Other, 20.0, 12.0);
        r.addEntry(std::make_shared<Resource::TextureLevels>(Resource::TextureLevels{t}), {}, {});
        {
            // The inner scope destroys the file object before h5py opens the same path; the script
            // must find everything on disk.
            wvf::WvfFile file(std::wstring(path.begin(), path.end()), false, false, false);
            ASSERT_TRUE(file.isOpen());
            ASSERT_EQ(file.versionMajor(), 0);
            auto* op = dynamic_cast<wvf::WvfResourceOperatorNode*>(file.findNode(
                "com.orvex.Materials/M/com.orvex.Representations/0/com.orvex.Operands/0/com.orvex.Resources/Color"));
            ASSERT_NE(op, nullptr);
            // The operator already names two sources. Their number must equal the channel count of
            // the texture for one channel to go to each.
            ASSERT_EQ(op->sourceCount(), 2u);
            EXPECT_TRUE(writeResource(op, r, nullptr));
        }
        lxtest::writeFileBytes(dir.file("check.py"), kLegacyCheck);
        const auto checked = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("check.py") + " " + path +
                                                " " + dir.file("data.f32") + " " + (c.flipped ? "1" : "0"));
        EXPECT_EQ(checked.exitCode, 0) << checked.output;
    }
}

} // namespace
