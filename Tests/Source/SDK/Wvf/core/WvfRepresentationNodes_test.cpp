/*
 * Checks the representation nodes of a Wvf material: their class and description, their versions,
 * their parts and operands, and the sizes and resources they report. The tests build a fresh file
 * with one material through the Material helper, attach representations, operands, channels and
 * metadata, and then query the nodes. Many answers are collected from elsewhere: a nested model
 * takes its class from the representation around it, lookups pass questions on to their target,
 * and sizes come from metadata, resources, chunks or flakes in an order that depends on the class.
 * Much of the checking is therefore about which source wins and what is returned when a source is
 * absent, malformed or circular.
 */
#include <Wvf/WvfRepresentationNodes.h>

#include "WvfMaterialFixture.h"

#include <gtest/gtest.h>

using namespace wvftest;
using namespace wvf;

namespace {

// A file with a single empty material "M". Representations added to it are numbered in order of
// creation, and several tests rely on those numbers in paths.
struct Material {
    MaterialFile f;
    WvfMaterialNode* m = nullptr;
    explicit Material(bool lazy = false) : f(lazy) { m = f.material("M"); }
};

// ---- Classes and descriptions --------------------------------------------------------

TEST(WvfRepresentationNodes, RepresentationClass)
{
    // The class comes from a stored "RepresentationClass" text, or else from the node type. A
    // model nested in another representation reports the class of the one around it, so a diffuse
    // model is "SVBRDF" inside an SVBRDF but "LambertDiffuseModel" on its own.
    Material t;
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* lambert = addOperand<WvfLambertDiffuseModelNode>(svbrdf);
    auto* topLambert = addRepresentation<WvfLambertDiffuseModelNode>(t.m);
    auto* dfmf = addRepresentation<WvfDfmfNode>(t.m);
    auto* layered = addRepresentation<WvfLayeredNode>(t.m);
    auto* carpaint = addRepresentation<WvfCarpaintNode>(t.m);
    // The next three are the same node type as svbrdf and differ only in the stored text, which
    // shows that the stored text overrides the type.
    auto* cpa2 = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* longer = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* empty = addRepresentation<WvfSvbrdfNode>(t.m);
    ASSERT_TRUE(cpa2->writeWString("RepresentationClass", L"CPA2"));
    ASSERT_TRUE(longer->writeWString("RepresentationClass", L"CPA2x"));
    ASSERT_TRUE(empty->writeWString("RepresentationClass", L""));

    struct Case {
        const char* name;
        WvfRepresentationNode* node;
        int index;
        std::wstring text;
    };
    // Index 5 stands for a class known only by its text, which is kept as its name. "CPA2x" lands
    // there because "CPA2" must match as a whole. A stored empty text gives index -1, no class at
    // all, and does not fall back to the node type.
    const Case cases[] = {
        {"svbrdf", svbrdf, 0, L"SVBRDF"},
        {"diffuse model inside an svbrdf", lambert, 0, L"SVBRDF"},
        {"diffuse model on its own", topLambert, 5, L"LambertDiffuseModel"},
        {"dfmf", dfmf, 3, L"FactorizedBTF"},
        {"layered", layered, 4, L"Layered"},
        {"car paint", carpaint, 1, L"CarPaint"},
        {"stored CPA2", cpa2, 2, L"CarPaint2"},
        {"stored text beginning with CPA2", longer, 5, L"CPA2x"},
        {"stored empty text", empty, -1, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ERepresentationClass cls = c.node->representationClass();
        EXPECT_EQ(cls.index(), c.index);
        EXPECT_EQ(cls.name(), c.text);
        if (c.node != dfmf) {   // the factorised BTFs describe themselves
            EXPECT_EQ(c.node->description(), c.text);
        }
    }
    // ownRepresentationClass reports only what the node type itself defines. The Lambert model
    // defines nothing, so the call returns false and leaves the value at none, although
    // representationClass() still gives index 5 for the same node.
    ERepresentationClass own;
    EXPECT_FALSE(topLambert->ownRepresentationClass(own));
    EXPECT_TRUE(own.isNone());
    EXPECT_TRUE(dfmf->ownRepresentationClass(own));
    EXPECT_EQ(own, ERepresentationClass::fromIndex(3));
}

TEST(WvfRepresentationNodes, Descriptions)
{
    Material t;
    auto* plain = addRepresentation<WvfSvbrdfNode>(t.m);
    EXPECT_EQ(plain->description(), L"SVBRDF");
    auto* ggx = addRepresentation<WvfSvbrdfNode>(t.m);
    // The diffuse model leaves no trace in the description; the specular model is what appears in
    // brackets, giving "SVBRDF [GGX]".
    addOperand<WvfLambertDiffuseModelNode>(ggx);
    addOperand<WvfGGXSpecularModelNode>(ggx);
    EXPECT_EQ(ggx->description(), L"SVBRDF [GGX]");
    auto* gauss = addRepresentation<WvfSvbrdfNode>(t.m);
    addOperand<WvfGaussianSpecularModelNode>(gauss);
    EXPECT_EQ(gauss->description(), L"SVBRDF [Gaussian]");
    EXPECT_EQ(addRepresentation<WvfDfmfNode>(t.m)->description(), L"BTF [Full Matrix Factorization]");
    EXPECT_EQ(addRepresentation<WvfDpvfNode>(t.m)->description(), L"BTF [Per View Factorization]");
    EXPECT_EQ(addRepresentation<WvfBdiNode>(t.m)->description(), L"Bdi");
    // Without a stored text, representationDescription falls back to the description derived from
    // the node. Once "RepresentationDescription" is written, the stored text wins.
    EXPECT_EQ(ggx->representationDescription(), L"SVBRDF [GGX]");
    ASSERT_TRUE(ggx->writeWString("RepresentationDescription", L"Leather \u00e9"));
    EXPECT_EQ(ggx->representationDescription(), L"Leather \u00e9");
    EXPECT_EQ(ggx->defaultDescription(), L"SVBRDF [GGX]");   // the class's own, whatever is stored
}

// Pins the fixed channel paths and the model each node class reports. Of the specular models only
// the Gaussian one uses another lobes path, "GaussianLobes" in place of "Lobes".
TEST(WvfRepresentationNodes, ModelsAndChannelPaths)
{
    Material t;
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    struct Case {
        WvfSpecularModelNode* node;
        ESpecularModel model;
        std::string lobes;
    };
    // The operands are created while this table is being filled, so the SVBRDF holds six specular
    // models at once. Each is queried directly, so their number does not matter.
    const Case cases[] = {
        {addOperand<WvfGaussianSpecularModelNode>(svbrdf), ESpecularModel::gaussian(), "SVBRDF/Specular/GaussianLobes"},
        {addOperand<WvfPhongSpecularModelNode>(svbrdf), ESpecularModel::phong(), "SVBRDF/Specular/Lobes"},
        {addOperand<WvfBlinnPhongSpecularModelNode>(svbrdf), ESpecularModel::blinnPhong(), "SVBRDF/Specular/Lobes"},
        {addOperand<WvfWardSpecularModelNode>(svbrdf), ESpecularModel::ward(), "SVBRDF/Specular/Lobes"},
        {addOperand<WvfCookTorranceSpecularModelNode>(svbrdf), ESpecularModel::cookTorrance(), "SVBRDF/Specular/Lobes"},
        {addOperand<WvfGGXSpecularModelNode>(svbrdf), ESpecularModel::ggx(), "SVBRDF/Specular/Lobes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->typeKey());
        EXPECT_EQ(c.node->specularModel(), c.model);
        EXPECT_EQ(c.node->lobesPath(), c.lobes);
        EXPECT_EQ(c.node->colorPath(), "SVBRDF/Specular/Color");
        EXPECT_EQ(c.node->normalPath(), "SVBRDF/Specular/Normal");
        EXPECT_EQ(c.node->anisoRotationPath(), "SVBRDF/Specular/AnisoRotation");
        EXPECT_EQ(c.node->fresnelPath(), "SVBRDF/Specular/Fresnel");
        EXPECT_EQ(c.node->diffuseRoughnessThresholdPath(), "SVBRDF/Specular/Compositing/DiffuseRoughnessThreshold");
        // None of these models has a lobes channel yet, so there is no data from which a variant
        // could be told.
        EXPECT_TRUE(c.node->anisotropyVariant().isNone());
    }
    EXPECT_EQ(cases[2].model.index(), 3);
    auto* lambert = addOperand<WvfLambertDiffuseModelNode>(svbrdf);
    EXPECT_EQ(lambert->diffuseModel().name(), L"Lambert");
    EXPECT_EQ(lambert->colorPath(), "SVBRDF/Diffuse/Color");
    EXPECT_EQ(lambert->normalPath(), "SVBRDF/Diffuse/Normal");
    EXPECT_EQ(svbrdf->alphaPath(), "SVBRDF/Alpha");
    EXPECT_EQ(svbrdf->heightPath(), "SVBRDF/Height");
    auto* coat = addOperand<WvfClearCoatFilterNode>(svbrdf);
    EXPECT_EQ(coat->normalPath(), "ClearCoat/Normal");
    EXPECT_EQ(coat->iorPath(), "ClearCoat/IOR");
    EXPECT_EQ(coat->colorPath(), "ClearCoat/Color");
    EXPECT_EQ(addRepresentation<WvfDisplacementFilterNode>(t.m)->heightPath(), "DISPLACEMENT/Height");
    EXPECT_EQ(addRepresentation<WvfTransparencyFilterNode>(t.m)->alphaPath(), "TRANSPARENCY/Alpha");
    auto* sss = addRepresentation<WvfSubSurfaceScatteringModelNode>(t.m);
    EXPECT_EQ(sss->transmittanceColorPath(), "SubSurfaceScattering/TransmittanceColor");
    EXPECT_EQ(sss->extinctionLengthPath(), "SubSurfaceScattering/ExtinctionLength");
    EXPECT_EQ(addRepresentation<WvfBdiNode>(t.m)->chunksPath(), "Chunks");
    auto* dfmf = addRepresentation<WvfDfmfNode>(t.m);
    EXPECT_EQ(dfmf->chunksPath(), "Chunks");
    EXPECT_EQ(dfmf->synthLutPath(), "DFMF/SynthLUT");
    EXPECT_EQ(addRepresentation<WvfTabulatedBrdfNode>(t.m)->dataPath(), "CarPaint2/TabulatedBrdf/Data");
    EXPECT_EQ(addRepresentation<WvfFlakesBtfNode>(t.m)->patchPath(), "CarPaint2/Flakes/Patch");
}

TEST(WvfRepresentationNodes, WardLobesOfThreeValuesAreCovariances)
{
    // The number of values per texel decides: three mean a covariance, two give no variant. The
    // data is shaped {4, 5, perTexel}, so the first round writes 4 * 5 * 3 = 60 floats.
    for (std::uint64_t perTexel : {3u, 2u}) {
        SCOPED_TRACE(perTexel);
        Material t;
        auto* data = add<WvfDataNode>(t.m->resources(true), "Lobes");
        ASSERT_TRUE(writeFloats(data, "Data", std::vector<float>(4 * 5 * perTexel, 0.0f), {4, 5, perTexel}));
        auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
        auto* ward = addOperand<WvfWardSpecularModelNode>(svbrdf);
        EXPECT_TRUE(ward->anisotropyVariant().isNone());   // no lobes channel
        // The channel is stored under an older name, and its target "Lobes" is looked up by name
        // among the material's resources.
        addChannel(ward, "legacy.Lobe", {"Lobes"});
        const EAnisotropyVariant v = ward->anisotropyVariant();
        EXPECT_EQ(v.isNone(), perTexel != 3);
        // Passing null gives the same answer as passing the material's resources explicitly.
        EXPECT_EQ(ward->anisotropyVariantOf(nullptr), v);
        EXPECT_EQ(ward->anisotropyVariantOf(t.m->resources(false)), v);
        if (perTexel == 3) {
            EXPECT_EQ(v.name(), L"Covariance");
        }
    }
}

// ---- Versions ---------------------------------------------------------------------------

TEST(WvfRepresentationNodes, StoredVersions)
{
    // Separates two questions: hasVersion asks whether a "Version" dataset exists, while version()
    // also requires exactly three integers. A dataset of two or four values is therefore present
    // but yields kUnset.
    Material t;
    auto* r = addRepresentation<WvfSvbrdfNode>(t.m);
    struct Case {
        const char* name;
        std::vector<std::int32_t> stored;
        bool has;
        WvfVersion version;
    };
    const Case cases[] = {
        {"absent", {}, false, kUnset},
        {"three values", {1, 2, 0}, true, WvfVersion(1, 2, 0)},
        {"two values", {1, 2}, true, kUnset},
        {"four values", {1, 2, 3, 4}, true, kUnset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous round stored. Without this the "absent" case would depend on
        // its place in the table.
        r->removeDataset("Version");
        if (!c.stored.empty()) {
            ASSERT_TRUE(writeInts(r, "Version", c.stored));
        }
        EXPECT_EQ(r->hasVersion(), c.has);
        EXPECT_EQ(r->version(), c.version);
        EXPECT_EQ(r->versionMajor(), c.version.major);
        EXPECT_EQ(r->versionMinor(), c.version.minor);
        EXPECT_EQ(r->versionRevision(), c.version.revision);
    }
    // A text "Version" is no version either.
    ASSERT_TRUE(r->writeAsciiString("Version", "1.2.0"));
    EXPECT_EQ(r->version(), kUnset);
    // Setting a version replaces the text dataset with proper integers. The two flags, both off
    // here, would also raise the enclosing representations and the file's own version.
    r->setVersion(WvfVersion(1, 3, 2), false, false);
    EXPECT_EQ(r->version(), WvfVersion(1, 3, 2));
    EXPECT_EQ(r->effectiveVersion(), WvfVersion(1, 3, 2));
    // Storing the unset version means removing the dataset, so hasVersion turns false again.
    r->setVersion(kUnset, false, false);
    EXPECT_FALSE(r->hasVersion());
}

// Raising works upwards only: an enclosing representation gets the new version if it has none or a
// lower one. With 1.2.0 set on the specular model, an outer 1.1.5 becomes 1.2.0, while an outer
// 1.3.0 stays.
TEST(WvfRepresentationNodes, SettingAVersionRaisesTheEnclosingRepresentations)
{
    struct Case {
        const char* name;
        WvfVersion outer;   // stored on the SVBRDF beforehand (unset: none)
        WvfVersion expected;
    };
    const Case cases[] = {
        {"outer already higher", WvfVersion(1, 3, 0), WvfVersion(1, 3, 0)},
        {"outer without version", kUnset, WvfVersion(1, 2, 0)},
        {"outer lower", WvfVersion(1, 1, 5), WvfVersion(1, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material t;
        auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
        auto* specular = addOperand<WvfGGXSpecularModelNode>(svbrdf);
        // For the case without an outer version this call gets kUnset, which leaves the SVBRDF
        // without a "Version" dataset.
        svbrdf->setVersion(c.outer, false, false);
        // The second argument, true, is what asks for the enclosing representations to be raised.
        specular->setVersion(WvfVersion(1, 2, 0), true, false);
        EXPECT_EQ(specular->version(), WvfVersion(1, 2, 0));
        EXPECT_EQ(svbrdf->version(), c.expected);
    }
}

// What setVersion stores, as h5dump reads it: three 32-bit integers of rank 1,
// and no dataset at all for a colour spec's absent value 1.0.0.
TEST(WvfRepresentationNodes, StoredVersionsAsH5dumpShowsThem)
{
    LXTEST_REQUIRE_PROGRAM("h5dump");
    Material t;
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* specular = addOperand<WvfWardSpecularModelNode>(svbrdf);
    // The SVBRDF is given 1.3.0 first, so the next call, which raises enclosing representations to
    // at least 1.2.0, must leave it as it is. The dump below expects both values.
    setVersion(svbrdf, 1, 3, 0);
    specular->setVersion(WvfVersion(1, 2, 0), true, false);
    auto* spec = add<WvfColorSpecNode>(t.f.file->colorSpecs(true), "D65");
    spec->setVersion(WvfVersion(1, 4, 0), false, false);
    auto* removed = add<WvfColorSpecNode>(t.f.file->colorSpecs(true), "E");
    // Stores 1.4.0 and then sets 1.0.0, which a colour spec expresses by having no dataset. The
    // second call must therefore remove what the first one wrote.
    removed->setVersion(WvfVersion(1, 4, 0), false, false);
    removed->setVersion(WvfVersion(1, 0, 0), false, false);
    // Paths are copied now because the nodes cannot be asked once the file object is released
    // below.
    const std::string svbrdfPath = svbrdf->path();
    const std::string specularPath = specular->path();
    t.f.file.reset();

    struct Case {
        std::string dataset;
        const char* values;
    };
    const Case cases[] = {
        {svbrdfPath + "/Version", "(0): 1, 3, 0"},
        {specularPath + "/Version", "(0): 1, 2, 0"},
        {"/com.orvex.ColorSpecs/D65/Version", "(0): 1, 4, 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataset);
        const std::string dump = h5dump("-d '" + c.dataset + "' '" + t.f.path + "'");
        EXPECT_NE(dump.find("H5T_STD_I32LE"), std::string::npos) << dump;
        EXPECT_NE(dump.find("SIMPLE { ( 3 ) / ( 3 ) }"), std::string::npos) << dump;
        EXPECT_NE(dump.find(c.values), std::string::npos) << dump;
    }
    const std::string listing = h5dump("-n '" + t.f.path + "'");
    // The group itself must be listed; otherwise the missing "Version" below would prove nothing.
    EXPECT_NE(listing.find("/com.orvex.ColorSpecs/E"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("/com.orvex.ColorSpecs/E/Version"), std::string::npos) << listing;
}

// Only the third argument of setVersion touches the file's version. The same 1.4.0 is set twice:
// the first call leaves the file at 1.0.0, the second raises it.
TEST(WvfRepresentationNodes, SettingAVersionCanUpdateTheFile)
{
    Material t;
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    EXPECT_EQ(t.f.file->readVersion(), WvfVersion(1, 0, 0));
    svbrdf->setVersion(WvfVersion(1, 4, 0), false, false);
    EXPECT_EQ(t.f.file->readVersion(), WvfVersion(1, 0, 0));
    svbrdf->setVersion(WvfVersion(1, 4, 0), false, true);
    EXPECT_EQ(t.f.file->readVersion(), WvfVersion(1, 4, 0));
}

TEST(WvfRepresentationNodes, MinimumFormatVersions)
{
    // Writes the values as a rank 1 dataset of unsigned bytes, replacing an earlier one of that
    // name. A failed ASSERT_TRUE leaves only this lambda, so the test itself carries on.
    auto byte = [](WvfBaseNode* n, const char* name, std::vector<std::uint8_t> values) {
        const std::uint64_t dims[1] = {values.size()};
        ASSERT_TRUE(n->writeDataset(name, values.data(), nativeUInt8Type(), 1, 1, dims));
    };
    Material t;
    // Operators inside a car paint need nothing beyond 1.0.0.
    auto* carpaint = addRepresentation<WvfCarpaintNode>(t.m);
    auto* sub = addOperand<WvfSubtractionOperatorNode>(carpaint);
    // On its own this model needs 1.100.0, as checked further down. Inside a car paint that
    // requirement must not show, neither on the subtraction nor on the car paint.
    addOperand<WvfSubSurfaceScatteringModelNode>(sub);
    EXPECT_EQ(sub->minimumFormatVersion(), WvfVersion(1, 0, 0));
    EXPECT_EQ(carpaint->minimumFormatVersion(), WvfVersion(1, 0, 0));
    auto* coatInCarpaint = addOperand<WvfClearCoatFilterNode>(carpaint);
    byte(coatInCarpaint, "NoRefraction", {1});
    EXPECT_EQ(coatInCarpaint->minimumFormatVersion(), WvfVersion(1, 0, 0));

    // A summation inside an SVBRDF needs at least 1.1.0; inside a Layered one, its operands'.
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* sumInSvbrdf = addOperand<WvfSummationOperatorNode>(svbrdf);
    addOperand<WvfLambertDiffuseModelNode>(sumInSvbrdf);
    EXPECT_EQ(sumInSvbrdf->minimumFormatVersion(), WvfVersion(1, 1, 0));
    auto* layered = addRepresentation<WvfLayeredNode>(t.m);
    // With no operands there is nothing to take a version from, so the result is unset. The
    // Lambert model then brings 1.0.0 and the flakes 1.2.0, and the highest one counts.
    auto* sumInLayered = addOperand<WvfSummationOperatorNode>(layered);
    EXPECT_EQ(sumInLayered->minimumFormatVersion(), kUnset);
    addOperand<WvfLambertDiffuseModelNode>(sumInLayered);
    EXPECT_EQ(sumInLayered->minimumFormatVersion(), WvfVersion(1, 0, 0));
    addOperand<WvfFlakesBtfNode>(sumInLayered);
    EXPECT_EQ(sumInLayered->minimumFormatVersion(), WvfVersion(1, 2, 0));

    // Clear coats in a CarPaint2 material.
    auto* cpa2 = addRepresentation<WvfSummationOperatorNode>(t.m);
    // The stored class turns this summation into a CarPaint2 material, and the coat's requirement
    // depends on that class: 1.2.0 here, against 1.1.0 for a coat in an SVBRDF.
    ASSERT_TRUE(cpa2->writeWString("RepresentationClass", L"CPA2"));
    auto* coat = addOperand<WvfClearCoatFilterNode>(cpa2);
    add<WvfLambertDiffuseModelNode>(coat, "com.orvex.Input");
    EXPECT_EQ(coat->minimumFormatVersion(), WvfVersion(1, 2, 0));
    // The value matters, not just the presence of the dataset: 1 raises the need to 1.3.0, and 0
    // brings it back to 1.2.0.
    byte(coat, "NoRefraction", {1});
    EXPECT_EQ(coat->minimumFormatVersion(), WvfVersion(1, 3, 0));
    byte(coat, "NoRefraction", {0});
    EXPECT_EQ(coat->minimumFormatVersion(), WvfVersion(1, 2, 0));
    auto* coatInSvbrdf = addOperand<WvfClearCoatFilterNode>(svbrdf);
    EXPECT_EQ(coatInSvbrdf->minimumFormatVersion(), WvfVersion(1, 1, 0));

    // Specular models: "Fresnel" as one non-zero byte.
    auto* gauss = addOperand<WvfGaussianSpecularModelNode>(svbrdf);
    EXPECT_EQ(gauss->minimumFormatVersion(), WvfVersion(1, 0, 0));
    byte(gauss, "Fresnel", {0});
    EXPECT_EQ(gauss->minimumFormatVersion(), WvfVersion(1, 0, 0));
    // Two bytes are not a valid flag, so this counts as no Fresnel term even though both are
    // non-zero.
    byte(gauss, "Fresnel", {1, 1});
    EXPECT_EQ(gauss->minimumFormatVersion(), WvfVersion(1, 0, 0));
    byte(gauss, "Fresnel", {1});
    EXPECT_EQ(gauss->minimumFormatVersion(), WvfVersion(1, 1, 0));

    // Filters and the other fixed classes.
    auto* displacement = addRepresentation<WvfDisplacementFilterNode>(t.m);
    EXPECT_EQ(displacement->minimumFormatVersion(), WvfVersion(1, 4, 0));
    // The input's need is combined with the filter's own 1.4.0. Version parts are compared as
    // numbers, so 1.100.0 is the higher one.
    add<WvfSubSurfaceScatteringModelNode>(displacement, "com.orvex.Input");
    EXPECT_EQ(displacement->minimumFormatVersion(), WvfVersion(1, 100, 0));
    EXPECT_EQ(addRepresentation<WvfTransparencyFilterNode>(t.m)->minimumFormatVersion(), WvfVersion(1, 4, 0));
    EXPECT_EQ(addRepresentation<WvfSubSurfaceScatteringModelNode>(t.m)->minimumFormatVersion(), WvfVersion(1, 100, 0));
    EXPECT_EQ(addRepresentation<WvfFlakesBtfNode>(t.m)->minimumFormatVersion(), WvfVersion(1, 2, 0));
    EXPECT_EQ(addRepresentation<WvfDfmfNode>(t.m)->minimumFormatVersion(), WvfVersion(1, 0, 0));
    auto* tabulated = addRepresentation<WvfTabulatedBrdfNode>(t.m);
    EXPECT_EQ(tabulated->minimumFormatVersion(), WvfVersion(1, 0, 0));
    EXPECT_TRUE(tabulated->parameterization().isNone());
    // The parameterization decides: "ThetaFI" needs 1.2.0, whereas no stored type, or the
    // half/difference type below, needs only 1.0.0.
    ASSERT_TRUE(tabulated->writeWString("Type", L"ThetaFI"));
    EXPECT_EQ(tabulated->minimumFormatVersion(), WvfVersion(1, 2, 0));
    ASSERT_TRUE(tabulated->writeWString("Type", L"HalfDiffIsotropicNonreciprocal"));
    EXPECT_EQ(tabulated->minimumFormatVersion(), WvfVersion(1, 0, 0));
}

TEST(WvfRepresentationNodes, SvbrdfVersionComesFromItsModels)
{
    Material t;
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    // An SVBRDF has a minimum version only when both a specular and a diffuse model are present;
    // until then the result is unset, not 1.0.0.
    EXPECT_EQ(svbrdf->minimumFormatVersion(), kUnset);
    auto* specular = addOperand<WvfGGXSpecularModelNode>(svbrdf);
    EXPECT_EQ(svbrdf->minimumFormatVersion(), kUnset);   // no diffuse model
    auto* diffuse = addOperand<WvfLambertDiffuseModelNode>(svbrdf);
    EXPECT_EQ(svbrdf->minimumFormatVersion(), WvfVersion(1, 0, 0));
    const std::uint8_t one = 1;
    // Written with rank 0, a scalar, while the previous test used a rank 1 dataset with one
    // element. Both forms count as a set flag.
    ASSERT_TRUE(specular->writeDataset("Fresnel", &one, nativeUInt8Type(), 1, 0, nullptr));
    EXPECT_EQ(svbrdf->minimumFormatVersion(), WvfVersion(1, 1, 0));
    auto* coat = addOperand<WvfClearCoatFilterNode>(svbrdf);
    EXPECT_EQ(svbrdf->minimumFormatVersion(), WvfVersion(1, 1, 0));   // a coat without version adds nothing
    // A version stored on the coat does count: 1.3.0 is above the 1.1.0 that the Fresnel flag
    // requires.
    setVersion(coat, 1, 3, 0);
    EXPECT_EQ(svbrdf->minimumFormatVersion(), WvfVersion(1, 3, 0));
    EXPECT_EQ(svbrdf->diffuseModelNode(), diffuse);
    EXPECT_EQ(svbrdf->specularModelNode(), specular);
    EXPECT_EQ(svbrdf->clearCoatNode(), coat);
    EXPECT_EQ(svbrdf->effectiveVersion(), WvfVersion(1, 3, 0));
}

// ---- Lookups and Layered representations --------------------------------------------------

TEST(WvfRepresentationNodes, LookupsResolveByReferenceThenByPath)
{
    // Three datasets can name the target, tried in this order: the reference "LookupDestination",
    // the path "Source", and the path "LookupDestinations". The test fills them from the last to
    // the first, so each write should change the result.
    Material t;
    // Creation order fixes the numbers used below: target is representation 0, other is 1 and the
    // Layered one is 2.
    auto* target = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* other = addRepresentation<WvfSvbrdfNode>(t.m);
    setVersion(target, 1, 2, 3);
    auto* layered = addRepresentation<WvfLayeredNode>(t.m);
    auto* lookup = addOperand<WvfRepresentationLookupNode>(layered);
    const std::string targetPath = target->path();
    const std::string otherPath = other->path();
    // With nothing stored the lookup has no target, so its version is unset and the major part
    // reads -1.
    EXPECT_EQ(lookup->resolve(), nullptr);
    EXPECT_EQ(lookup->version(), kUnset);
    EXPECT_EQ(lookup->versionMajor(), -1);

    ASSERT_TRUE(lookup->writeAsciiString("LookupDestinations", otherPath));
    EXPECT_EQ(lookup->resolve(), other);
    ASSERT_TRUE(lookup->writeAsciiString("Source", "/com.orvex.Materials/M/nowhere"));
    EXPECT_EQ(lookup->resolve(), nullptr);   // "Source" names nothing: the third place is not read
    ASSERT_TRUE(lookup->writeAsciiString("Source", targetPath));
    EXPECT_EQ(lookup->resolve(), target);
    // The reference outranks "Source", which still names target: representation 1 is other.
    ASSERT_TRUE(lookup->writeReference("LookupDestination", "$(MATERIAL_REPRESENTATIONS)/1"));
    EXPECT_EQ(lookup->resolve(), other);
    EXPECT_EQ(lookup->lookupDestination(), other);
    // No representation 9 exists. Unlike a "Source" that names nothing, a reference that cannot be
    // resolved lets the search go on, so "Source" decides again.
    ASSERT_TRUE(lookup->writeReference("LookupDestination", "$(MATERIAL_REPRESENTATIONS)/9"));
    EXPECT_EQ(lookup->resolve(), target);

    // Versions are those of the representation looked up; hasVersion is the lookup's own.
    EXPECT_EQ(lookup->version(), WvfVersion(1, 2, 3));
    EXPECT_EQ(lookup->minimumFormatVersion(), WvfVersion(1, 2, 3));
    EXPECT_EQ(lookup->versionMinor(), 2);
    EXPECT_EQ(lookup->versionRevision(), 3);
    EXPECT_FALSE(lookup->hasVersion());
    // Setting a version also goes through to the target. The lookup stores nothing itself, which
    // is why hasVersion stays false.
    lookup->setVersion(WvfVersion(1, 4, 0), false, false);
    EXPECT_EQ(target->version(), WvfVersion(1, 4, 0));
    EXPECT_FALSE(lookup->hasVersion());
}

TEST(WvfRepresentationNodes, LookupsThatRunInACircleStandForNothing)
{
    Material t;
    auto* layered = addRepresentation<WvfLayeredNode>(t.m);
    auto* a = addOperand<WvfRepresentationLookupNode>(layered);
    auto* b = addOperand<WvfRepresentationLookupNode>(layered);
    // The lookups are operands 0 and 1. Seen from a, $(REPRESENTATION) is a itself, so "/../1"
    // steps over to its sibling b, and b leads back to a in the same way.
    ASSERT_TRUE(a->writeReference("LookupDestination", "$(REPRESENTATION)/../1"));
    ASSERT_TRUE(b->writeReference("LookupDestination", "$(REPRESENTATION)/../0"));
    // resolve() takes a single step and so still finds b. Questions that have to follow the chain
    // to its end, such as version(), find no end and report unset.
    EXPECT_EQ(a->resolve(), b);
    EXPECT_EQ(a->version(), kUnset);
    EXPECT_EQ(a->minimumFormatVersion(), kUnset);
    a->setVersion(WvfVersion(1, 1, 0), false, false);   // goes nowhere
    EXPECT_FALSE(a->hasVersion());
    EXPECT_FALSE(b->hasVersion());
    auto* self = addOperand<WvfRepresentationLookupNode>(layered);
    // The shortest circle, a lookup that names itself. It resolves to itself but has no version to
    // give.
    ASSERT_TRUE(self->writeReference("LookupDestination", "$(REPRESENTATION)"));
    EXPECT_EQ(self->resolve(), self);
    EXPECT_EQ(self->versionMajor(), -1);
}

// A Layered representation gathers its answers from the representations its lookups point to:
// minimum version, physical size and size in pixels.
TEST(WvfRepresentationNodes, LayeredRepresentations)
{
    Material t;
    auto* layered = addRepresentation<WvfLayeredNode>(t.m);
    // Operands that are no lookups count for nothing.
    addOperand<WvfSvbrdfNode>(layered);
    EXPECT_EQ(layered->minimumFormatVersion(), kUnset);
    EXPECT_EQ(layered->widthMM(), 0.0f);
    EXPECT_EQ(layered->widthPixels(), 0);

    auto* a = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* b = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* infoA = add<WvfRepresentationInfoNode>(a, "com.orvex.MetaData");
    auto* infoB = add<WvfRepresentationInfoNode>(b, "com.orvex.MetaData");
    // The values are spread over a and b on purpose. Width in millimetres is on both, 50 and 80,
    // and the larger is expected; the other three are on one side only and must be found there.
    ASSERT_TRUE(writeScalarFloat(infoA, "WidthMM", 50.0f));
    ASSERT_TRUE(writeScalarFloat(infoB, "WidthMM", 80.0f));
    ASSERT_TRUE(writeScalarFloat(infoB, "HeightMM", 20.0f));
    ASSERT_TRUE(writeScalarInt(infoA, "WidthPixel", 512));
    ASSERT_TRUE(writeScalarInt(infoB, "HeightPixel", 256));
    addOperand<WvfGGXSpecularModelNode>(a);
    addOperand<WvfLambertDiffuseModelNode>(a);
    // This stored version must not show up in the Layered minimum below, which is built from what
    // the representations need and not from what they state.
    setVersion(b, 1, 3, 0);
    addLookup(layered, a);
    addLookup(layered, b);
    // A lookup that leads nowhere must be skipped without spoiling what the others contribute.
    auto* dangling = addOperand<WvfRepresentationLookupNode>(layered);
    ASSERT_TRUE(dangling->writeAsciiString("Source", "/nowhere"));

    // a needs 1.0.0 (its models'); b, without models, needs nothing that is set.
    EXPECT_EQ(layered->minimumFormatVersion(), WvfVersion(1, 0, 0));
    EXPECT_EQ(layered->widthMM(), 80.0f);
    EXPECT_EQ(layered->heightMM(), 20.0f);
    EXPECT_EQ(layered->widthPixels(), 512);
    EXPECT_EQ(layered->heightPixels(), 256);
    EXPECT_EQ(layered->representationClass(), ERepresentationClass::fromIndex(4));

    // Its own representation info decides the physical size, not the pixels.
    auto* own = add<WvfRepresentationInfoNode>(layered, "com.orvex.MetaData");
    EXPECT_EQ(layered->widthMM(), 0.0f);
    ASSERT_TRUE(writeScalarFloat(own, "WidthMM", 10.0f));
    ASSERT_TRUE(writeScalarInt(own, "WidthPixel", 4));
    EXPECT_EQ(layered->widthMM(), 10.0f);
    // Its own "WidthPixel" of 4 is ignored; the 512 still comes from a.
    EXPECT_EQ(layered->widthPixels(), 512);
}

// Datasets of the wrong kind count as absent; nothing throws.
TEST(WvfRepresentationNodes, MalformedDatasetsAreAbsent)
{
    // Each dataset below has a name the nodes look for but the wrong type: numbers where text is
    // expected, and text where numbers are expected.
    Material t;
    auto* cpa2 = addRepresentation<WvfSummationOperatorNode>(t.m);
    ASSERT_TRUE(writeFloats(cpa2, "RepresentationClass", {2}));
    ASSERT_TRUE(cpa2->writeAsciiString("Version", "1.3.0"));
    auto* coat = addOperand<WvfClearCoatFilterNode>(cpa2);
    ASSERT_TRUE(coat->writeAsciiString("NoRefraction", "yes"));
    auto* ward = addOperand<WvfWardSpecularModelNode>(cpa2);
    ASSERT_TRUE(ward->writeAsciiString("Fresnel", "1"));
    auto* lookups = addRepresentation<WvfLayeredNode>(t.m);
    auto* lookup = addOperand<WvfRepresentationLookupNode>(lookups);
    // All three places a lookup can read its target from are filled with numbers, so none of them
    // can serve as a fallback for another.
    ASSERT_TRUE(writeFloats(lookup, "LookupDestination", {1}));
    ASSERT_TRUE(writeInts(lookup, "Source", {0}));
    ASSERT_TRUE(writeFloats(lookup, "LookupDestinations", {1, 2}));
    auto* info = add<WvfRepresentationInfoNode>(lookups, "com.orvex.MetaData");
    ASSERT_TRUE(info->writeAsciiString("WidthMM", "12"));
    // Wrapped in a lambda so that one EXPECT_NO_THROW covers the whole series of queries.
    auto probe = [&] {
        EXPECT_EQ(cpa2->version(), kUnset);
        EXPECT_EQ(coat->minimumFormatVersion(), WvfVersion(1, 1, 0));   // no known class, no refraction flag
        // The text "1" is not a non-zero byte, so no Fresnel term is seen and the need stays at
        // 1.0.0.
        EXPECT_EQ(ward->minimumFormatVersion(), WvfVersion(1, 0, 0));
        EXPECT_TRUE(ward->anisotropyVariantOf(nullptr).isNone());
        EXPECT_EQ(lookup->resolve(), nullptr);
        EXPECT_EQ(lookup->version(), kUnset);
        EXPECT_EQ(lookups->minimumFormatVersion(), kUnset);
        EXPECT_EQ(lookups->widthMM(), 0.0f);
        EXPECT_EQ(lookups->widthPixels(), 0);
        lookup->setVersion(WvfVersion(1, 2, 0), true, false);   // resolves to nothing: no effect
        EXPECT_FALSE(lookup->hasVersion());
    };
    EXPECT_NO_THROW(probe());
}

// A Layered representation that looks up itself, or two that look up each
// other, must still answer.
TEST(WvfRepresentationNodes, LayeredRepresentationsThatLookUpThemselvesEnd)
{
    // The lookups form circles: first points to itself and to second, and second points back to
    // first and on to the SVBRDF. Only the SVBRDF holds real values, so a search has to leave the
    // circles without giving up the remaining branches.
    Material t;
    auto* first = addRepresentation<WvfLayeredNode>(t.m);
    auto* second = addRepresentation<WvfLayeredNode>(t.m);
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    addOperand<WvfGGXSpecularModelNode>(svbrdf);
    addOperand<WvfLambertDiffuseModelNode>(svbrdf);
    auto* info = add<WvfRepresentationInfoNode>(svbrdf, "com.orvex.MetaData");
    ASSERT_TRUE(writeScalarInt(info, "WidthPixel", 64));
    ASSERT_TRUE(writeScalarFloat(info, "WidthMM", 6.0f));
    addLookup(first, first);
    addLookup(first, second);
    addLookup(second, first);
    addLookup(second, svbrdf);
    // The way to these values is first, second, SVBRDF. The 1.0.0 comes from its two models, 64
    // and 6.0 from its metadata.
    EXPECT_EQ(first->minimumFormatVersion(), WvfVersion(1, 0, 0));
    EXPECT_EQ(first->widthPixels(), 64);
    EXPECT_EQ(first->widthMM(), 6.0f);
    // No "HeightPixel" is stored anywhere along the way, so the search ends with zero.
    EXPECT_EQ(second->heightPixels(), 0);
    // No version is stored on second, so its effective version is the minimum one.
    EXPECT_EQ(second->effectiveVersion(), WvfVersion(1, 0, 0));
}

// ---- Parts ------------------------------------------------------------------------------

TEST(WvfRepresentationNodes, PartsFoundAndCreated)
{
    // Lookups that pass false, or that take no flag, must return null for a missing part and must
    // not create it. The empty child list after the queries confirms this.
    Material t;
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    EXPECT_EQ(svbrdf->findResources(), nullptr);
    EXPECT_EQ(svbrdf->resources(false), nullptr);
    EXPECT_EQ(svbrdf->operands(), nullptr);
    EXPECT_EQ(svbrdf->operandsOrCreate(false), nullptr);
    EXPECT_EQ(svbrdf->input(), nullptr);
    EXPECT_EQ(svbrdf->sampler(), nullptr);
    EXPECT_EQ(svbrdf->previewImages(false), nullptr);
    EXPECT_EQ(svbrdf->hemisphereLUTs(false), nullptr);
    EXPECT_EQ(svbrdf->exampleReflectanceSpectra(), nullptr);
    EXPECT_EQ(svbrdf->representationInfo(), nullptr);
    EXPECT_EQ(svbrdf->heightResource(), nullptr);
    EXPECT_TRUE(svbrdf->childNamesOfType("", true).empty());   // asking created nothing

    // Older files keep the resource operators in "com.orvex.Sources".
    auto* old = svbrdf->createChildAs<WvfResourceOperatorCollectionNode>("com.orvex.Sources", false);
    EXPECT_EQ(svbrdf->findResources(), old);
    // Even with creation allowed, the older collection is returned, so no second collection
    // appears beside it.
    EXPECT_EQ(svbrdf->resources(true), old);
    // Created by hand next to the older one. Once both exist, "com.orvex.Resources" is preferred.
    auto* current = svbrdf->createChildAs<WvfResourceOperatorCollectionNode>("com.orvex.Resources", false);
    EXPECT_EQ(svbrdf->findResources(), current);
    EXPECT_EQ(current->typeKey(), "com.orvex.Collection<com.orvex.ResourceOperator>");

    auto* luts = svbrdf->hemisphereLUTs(true);
    ASSERT_NE(luts, nullptr);
    EXPECT_EQ(luts->name(), "com.orvex.HemisphereLUTs");
    EXPECT_EQ(luts->typeKey(), "com.orvex.Collection<com.orvex.HemisphereLUT>");
    // The look-up tables have two possible names as well. New ones are made as
    // "com.orvex.HemisphereLUTs", but an existing "com.orvex.HemisphereLUTCollection" is returned
    // first.
    auto* newer = svbrdf->createChildAs<WvfHemisphereLUTCollectionNode>("com.orvex.HemisphereLUTCollection", false);
    EXPECT_EQ(svbrdf->hemisphereLUTs(true), newer);

    auto* previews = svbrdf->previewImages(true);
    ASSERT_NE(previews, nullptr);
    EXPECT_EQ(previews->typeKey(), "com.orvex.Collection<com.orvex.MipMap>");
    auto* operands = svbrdf->operandsOrCreate(true);
    ASSERT_NE(operands, nullptr);
    EXPECT_EQ(operands->typeKey(), "com.orvex.Enumeration<com.orvex.Representation>");
    EXPECT_EQ(svbrdf->operands(), operands);

    auto* sampler = svbrdf->createSampler(WvfWardSamplerNode::staticTypeKey());
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(svbrdf->sampler(), sampler);
    // A representation holds one sampler: creating another kind replaces the Ward sampler.
    auto* replaced = svbrdf->createSampler(WvfGGXSamplerNode::staticTypeKey());
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(svbrdf->sampler()->typeKey(), "com.orvex.GGXSampler");
    // Types that are unknown or are not samplers are refused with null.
    EXPECT_EQ(svbrdf->createSampler(WvfDataNode::staticTypeKey()), nullptr);
    EXPECT_EQ(svbrdf->createSampler("com.orvex.NoSuchSampler"), nullptr);

    svbrdf->spectrumArray("ExampleReflectanceSpectra", true);
    EXPECT_NE(svbrdf->exampleReflectanceSpectra(), nullptr);
}

TEST(WvfRepresentationNodes, AppendingRepresentations)
{
    // Appended members are numbered on from the existing ones, so after "0" the clear coat becomes
    // "1".
    Material t;
    auto* all = t.m->representations(true);
    ASSERT_NE(all->appendRepresentation(WvfSvbrdfNode::staticTypeKey()), nullptr);
    EXPECT_EQ(all->appendRepresentation(WvfDataNode::staticTypeKey()), nullptr);   // no representation
    EXPECT_EQ(all->appendRepresentation("com.orvex.Unknown"), nullptr);
    // The two refused types must not leave an empty group behind, which would disturb the
    // numbering.
    EXPECT_EQ(all->childNamesOfType("", true), std::vector<std::string>{"0"});   // no stray member
    WvfClearCoatFilterNode* coat = all->appendClearCoatFilter();
    ASSERT_NE(coat, nullptr);
    EXPECT_EQ(coat->name(), "1");
    EXPECT_EQ(t.m->representationCount(), 2);

    t.f.reopen(true, true);
    base::logging::CaptureSink sink;
    // Looked up again because the nodes made before the reopen belong to the previous file object.
    auto* m = t.f.file->findMaterials()->member("M");
    EXPECT_EQ(m->representations(false)->appendRepresentation(WvfSvbrdfNode::staticTypeKey()), nullptr);
    EXPECT_EQ(m->representations(false)->appendClearCoatFilter(), nullptr);
    // Both ways of appending refuse the read-only file, and each logs the warning once.
    EXPECT_EQ(countRecords(sink, Severity::warning, "File is read-only. No data written or removed."), 2u);
}

TEST(WvfRepresentationNodes, RepresentationInfoAndProcessingInfo)
{
    Material t;
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* specular = addOperand<WvfGGXSpecularModelNode>(svbrdf);
    // Nothing is stored yet. The test then adds the metadata, the collection and the reference one
    // by one and watches the result change at each step.
    EXPECT_EQ(specular->processingInfo(), nullptr);
    auto* info = add<WvfRepresentationInfoNode>(svbrdf, "com.orvex.MetaData");
    EXPECT_EQ(specular->representationInfo(), info);   // found on the enclosing representation
    // The metadata holds only a name, "scan", which is looked up in the material's collection of
    // processing infos. Until that collection exists the name leads nowhere.
    ASSERT_TRUE(info->writeAsciiString("RProcessingInfo", "scan"));
    EXPECT_EQ(specular->processingInfo(), nullptr);   // no processing infos yet
    auto* infos = t.m->createChild("com.orvex.ProcessingInfos", WvfCollectionNode<WvfProcessingInfoNode>::staticTypeKey(), true);
    auto* scan = add<WvfProcessingInfoNode>(infos, "scan");
    auto* other = add<WvfProcessingInfoNode>(infos, "other");
    EXPECT_EQ(t.m->processingInfos(), infos);
    EXPECT_EQ(specular->processingInfo(), scan);
    // Only a "ProcessingInfo" reference on the representation counts here. The name in the
    // metadata does not, so the given fallback is returned although processingInfo() already finds
    // scan.
    EXPECT_EQ(svbrdf->processingInfoReference("fallback"), "fallback");
    // A direct reference has priority over the name in the metadata, so the result changes from
    // scan to other.
    ASSERT_TRUE(svbrdf->writeReference("ProcessingInfo", "$(MATERIAL)/com.orvex.ProcessingInfos/other"));
    EXPECT_EQ(svbrdf->processingInfo(), other);
    EXPECT_EQ(svbrdf->processingInfoReference("fallback"), "$(MATERIAL)/com.orvex.ProcessingInfos/other");
    // A reference to something else falls back to the name.
    ASSERT_TRUE(svbrdf->writeReference("ProcessingInfo", "$(MATERIAL)"));
    EXPECT_EQ(svbrdf->processingInfo(), scan);
}

TEST(WvfRepresentationNodes, HeightChannels)
{
    Material t;
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* diffuse = addOperand<WvfLambertDiffuseModelNode>(svbrdf);
    EXPECT_EQ(svbrdf->heightResource(), nullptr);
    // The height channel is stored on the diffuse model under its older name. The SVBRDF finds it
    // there as long as it has no height channel of its own.
    auto* legacyHeight = addChannel(diffuse, "legacy.Height", {"H"});
    EXPECT_EQ(diffuse->heightResource(), legacyHeight);
    EXPECT_EQ(svbrdf->heightResource(), legacyHeight);   // from the diffuse model
    auto* height = addChannel(svbrdf, "Height", {"H"});
    EXPECT_EQ(svbrdf->heightResource(), height);
    // Asked through the base class as well, which must give the same channel as the call on the
    // derived type.
    EXPECT_EQ(static_cast<WvfRepresentationNode*>(svbrdf)->heightResource(), height);
    auto* lobes = addChannel(diffuse, "legacy.Lobes", {"L"});
    EXPECT_EQ(diffuse->lobesResource(), nullptr);   // the older name is singular
    // With both older spellings present, only "legacy.Lobe" is accepted as the lobes channel.
    auto* lobe = addChannel(diffuse, "legacy.Lobe", {"L"});
    EXPECT_EQ(diffuse->lobesResource(), lobe);
    (void)lobes;
}

// ---- Resources used --------------------------------------------------------------------

TEST(WvfRepresentationNodes, UsedResourcesAreListedOnce)
{
    // Four lookup operators are spread over two models, one of them nested inside an arithmetic
    // operator. Resources must come out in the order they are first met, each once.
    Material t;
    auto* all = t.m->resources(true);
    auto* color = add<WvfDataNode>(all, "Color");
    auto* normal = add<WvfDataNode>(all, "Normal");
    auto* gloss = add<WvfUniformNode>(all, "Gloss");
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* diffuse = addOperand<WvfLambertDiffuseModelNode>(svbrdf);
    auto* specular = addOperand<WvfGGXSpecularModelNode>(svbrdf);
    addChannel(diffuse, "Color", {"Color"});
    addChannel(diffuse, "Normal", {"Normal", "Color"});
    addChannel(specular, "Normal", {"Normal", "Color"});   // the same list again
    auto* arithmetic = add<WvfArithmeticResourceOperatorNode>(specular->resources(true), "Lobes");
    WvfBaseNode* terms = arithmetic->createChild("Operands", WvfEnumerationNode<WvfResourceOperatorNode>::staticTypeKey(), true);
    auto* nested = add<WvfResourceLookupOperatorNode>(terms, "0");
    // "Missing" names no resource of the material, so it must not add an entry to the list of used
    // resources.
    ASSERT_TRUE(writeLocations(nested, {"Gloss", "Missing"}));

    std::vector<WvfResourceNode*> used;
    svbrdf->usedResources(used);
    EXPECT_EQ(used, (std::vector<WvfResourceNode*>{color, normal, gloss}));
    std::vector<WvfResourceLookupOperatorNode*> operators;
    // True merges operators with equal location lists: the two normal channels both list Normal
    // and Color, so three remain. False keeps all four.
    svbrdf->lookupOperators(operators, true);
    EXPECT_EQ(operators.size(), 3u);
    // The vector still holds three entries from the previous call. A size of four, not seven,
    // shows that the call replaces its content.
    svbrdf->lookupOperators(operators, false);
    EXPECT_EQ(operators.size(), 4u);
    diffuse->usedResources(used);
    EXPECT_EQ(used, (std::vector<WvfResourceNode*>{color, normal}));

    // Sizes of the representation come from the resources it uses.
    ASSERT_TRUE(writeFloats(normal, "Data", std::vector<float>(3 * 7 * 3, 0.0f), {3, 7, 3}));
    ASSERT_TRUE(normal->setWidthMM(70.0f));
    EXPECT_EQ(svbrdf->widthPixels(), 7);
    EXPECT_EQ(svbrdf->heightPixels(), 3);
    EXPECT_EQ(svbrdf->widthMM(), 70.0f);
    auto* info = add<WvfRepresentationInfoNode>(svbrdf, "com.orvex.MetaData");
    ASSERT_TRUE(writeScalarInt(info, "WidthPixel", 5));
    ASSERT_TRUE(writeScalarFloat(info, "WidthMM", 100.0f));
    // Metadata ranks differently for the two kinds of size: its 5 pixels lose to the 7 of the
    // data, while its 100 mm win over the 70 mm of the resource.
    EXPECT_EQ(svbrdf->widthPixels(), 7);
    EXPECT_EQ(svbrdf->widthMM(), 100.0f);
}

// A group reachable twice below a representation is walked once.
TEST(WvfRepresentationNodes, UsedResourcesWalkEachGroupOnce)
{
    // Both models reach the same operator collection, the specular one through a second link, so a
    // plain walk would meet the colour channel twice.
    Material t;
    auto* all = t.m->resources(true);
    auto* color = add<WvfDataNode>(all, "Color");
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    auto* diffuse = addOperand<WvfLambertDiffuseModelNode>(svbrdf);
    auto* specular = addOperand<WvfGGXSpecularModelNode>(svbrdf);
    addChannel(diffuse, "Color", {"Color"});
    // The specular model shares the diffuse model's operators: a second link.
    ASSERT_NE(specular->linkChild(diffuse->findResources(), false), nullptr);
    // After the reopen the nodes come from the links as stored in the file, so the SVBRDF has to
    // be fetched again.
    t.f.reopen(false, true);
    auto* again = dynamic_cast<WvfSvbrdfNode*>(t.f.file->findMaterials()->member("M")->representation(0));
    ASSERT_NE(again, nullptr);
    std::vector<WvfResourceLookupOperatorNode*> operators;
    // False switches off the merging of equal lists. A count of one can then only mean that the
    // shared group was walked once.
    again->lookupOperators(operators, false);
    EXPECT_EQ(operators.size(), 1u);
    std::vector<WvfResourceNode*> used;
    again->usedResources(used);
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0]->name(), "Color");
    (void)color;
}

TEST(WvfRepresentationNodes, CarPaint2SizesFallBackToTheCarPaintResource)
{
    // The only channel uses a uniform value without a physical size, so the size in millimetres
    // has to come from the material's resource "CARPAINT".
    Material t;
    auto* all = t.m->resources(true);
    auto* carpaint = add<WvfDataNode>(all, "CARPAINT");
    ASSERT_TRUE(carpaint->setWidthMM(30.0f));
    ASSERT_TRUE(carpaint->setHeightMM(15.0f));
    auto* zero = add<WvfUniformNode>(all, "Zero");
    auto* cpa2 = addRepresentation<WvfSummationOperatorNode>(t.m);
    ASSERT_TRUE(cpa2->writeWString("RepresentationClass", L"CPA2"));
    addChannel(cpa2, "Data", {"Zero"});
    EXPECT_EQ(cpa2->widthMM(), 30.0f);
    EXPECT_EQ(cpa2->heightMM(), 15.0f);
    EXPECT_EQ(cpa2->widthPixels(), 1);   // the uniform value is one pixel; no car paint fallback
    auto* info = add<WvfRepresentationInfoNode>(cpa2, "com.orvex.MetaData");
    ASSERT_TRUE(writeScalarFloat(info, "WidthMM", 45.0f));
    ASSERT_TRUE(writeScalarFloat(info, "HeightMM", 5.0f));
    // The larger of metadata and "CARPAINT" is taken for each side separately: 45 beats 30 for the
    // width, and 15 beats 5 for the height.
    EXPECT_EQ(cpa2->widthMM(), 45.0f);
    EXPECT_EQ(cpa2->heightMM(), 15.0f);
    // Another class does not look at "CARPAINT".
    auto* svbrdf = addRepresentation<WvfSvbrdfNode>(t.m);
    EXPECT_EQ(svbrdf->widthMM(), 0.0f);
    (void)zero;
}

TEST(WvfRepresentationNodes, CarPaintSizesComeFromItsFlakes)
{
    // The flakes decide the size once they are complete; until then the metadata supplies the
    // millimetres, and the pixels are 0.
    Material t;
    auto* carpaint = addRepresentation<WvfCarpaintNode>(t.m);
    auto* info = add<WvfRepresentationInfoNode>(carpaint, "com.orvex.MetaData");
    ASSERT_TRUE(writeScalarFloat(info, "WidthMM", 9.0f));
    EXPECT_EQ(carpaint->widthMM(), 9.0f);
    EXPECT_EQ(carpaint->heightMM(), 0.0f);
    EXPECT_EQ(carpaint->widthPixels(), 0);
    auto* flakes = addOperand<WvfCarpaintFlakesNode>(carpaint);
    // The middle two values are the height and width of one patch, 16 by 24 pixels. The first is
    // the number of patches, the last the values per pixel.
    const std::uint64_t patches[4] = {2, 16, 24, 3};
    std::vector<std::uint16_t> halves(2 * 16 * 24 * 3, 0);
    ASSERT_TRUE(flakes->writeDataset("Patches", halves.data(), nativeUInt16Type(), 2, 4, patches));
    ASSERT_TRUE(writeScalarFloat(flakes, "PatchesWidthMM", 1.5f));
    EXPECT_EQ(carpaint->widthMM(), 9.0f);   // no "SynthSize" yet
    EXPECT_EQ(carpaint->widthPixels(), 0);
    // "SynthSize" counts patches across and down. With 10 and 20 the width is 10 * 1.5 = 15 mm and
    // 10 * 24 = 240 pixels, and the height is 20 * 16 = 320 pixels.
    ASSERT_TRUE(writeInts(flakes, "SynthSize", {10, 20}));
    EXPECT_EQ(carpaint->widthMM(), 15.0f);
    EXPECT_EQ(carpaint->heightMM(), 0.0f);   // no "PatchesHeightMM": the metadata has no height
    EXPECT_EQ(carpaint->widthPixels(), 240);
    EXPECT_EQ(carpaint->heightPixels(), 320);
    // Only exactly two values are accepted. With three, the flakes count as incomplete and the
    // width returns to the 9 mm of the metadata.
    ASSERT_TRUE(writeInts(flakes, "SynthSize", {10, 20, 30}));
    EXPECT_EQ(carpaint->widthMM(), 9.0f);
    EXPECT_EQ(carpaint->widthPixels(), 0);

    EXPECT_TRUE(carpaint->brdfModel().isNone());
    ASSERT_TRUE(carpaint->writeWString("BrdfModel", L"Ward1992"));
    EXPECT_EQ(carpaint->brdfModel().index(), 4);
    // An unknown name is not turned into none: it gets an index of its own, 10 here, and reading
    // it again must give an equal value.
    ASSERT_TRUE(carpaint->writeWString("BrdfModel", L"NotAModel"));
    const ESpecularVariant unknown = carpaint->brdfModel();
    EXPECT_EQ(unknown.index(), 10);
    EXPECT_EQ(carpaint->brdfModel(), unknown);
}

TEST(WvfRepresentationNodes, ChunkedDataSizesComeFromTheFirstChunk)
{
    // Runs on an eager and a lazy file, as the chunk has to be found in both.
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        Material t(lazy);
        auto* all = t.m->resources(true);
        auto* chunk = add<WvfDataNode>(all, "Chunk");
        ASSERT_TRUE(writeFloats(chunk, "Data", std::vector<float>(4 * 6, 0.0f), {4, 6}));
        auto* dpvf = addRepresentation<WvfDpvfNode>(t.m);
        auto* info = add<WvfRepresentationInfoNode>(dpvf, "com.orvex.MetaData");
        ASSERT_TRUE(writeScalarFloat(info, "WidthMM", 33.0f));
        ASSERT_TRUE(writeScalarInt(info, "HeightPixel", 99));
        // Without a chunk operator the metadata answers for millimetres and pixels alike.
        EXPECT_EQ(dpvf->widthMM(), 33.0f);
        EXPECT_EQ(dpvf->heightPixels(), 99);
        EXPECT_EQ(dpvf->chunkLookupOperator(), nullptr);

        // An older chunk table: channel 0, chunk 0 is the data node "Chunk".
        auto* chunks = add<WvfChunkLookupOperatorNode>(dpvf->resources(true), "legacy.Chunks");
        const std::string tableKey = WvfEnumerationNode<WvfRegularNode, WvfRegularNode>::staticTypeKey();
        // The table has two levels, channels and then chunks. The lookup operator at "0" below "0"
        // is the first chunk, the one the sizes are taken from.
        WvfBaseNode* table = chunks->createChild("com.orvex.ResourceLocations", tableKey, true);
        WvfBaseNode* channel = table->createChild("0", tableKey, true);
        ASSERT_TRUE(writeLocations(add<WvfResourceLookupOperatorNode>(channel, "0"), {"Chunk"}));
        EXPECT_EQ(dpvf->chunkLookupOperator(), chunks);
        // The chunk's data is shaped {4, 6}, so it is 6 wide and 4 high. Its height now replaces
        // the 99 pixels of the metadata.
        EXPECT_EQ(dpvf->widthPixels(), 6);
        EXPECT_EQ(dpvf->heightPixels(), 4);
        EXPECT_EQ(dpvf->widthMM(), 33.0f);   // the chunk states no millimetres
        // A width stated by the chunk wins over the 33 mm of the metadata, which served only while
        // the chunk had none.
        ASSERT_TRUE(chunk->setWidthMM(12.0f));
        EXPECT_EQ(dpvf->widthMM(), 12.0f);
        EXPECT_EQ(dpvf->heightMM(), 0.0f);
        std::vector<WvfResourceNode*> used;
        // Chunks reached through the table count as used resources too.
        dpvf->usedResources(used);
        EXPECT_EQ(used, std::vector<WvfResourceNode*>{chunk});
    }
}

} // namespace
