/*
 * Checks how model, filter and representation nodes find the resource operators in their resources
 * collection, and how an operator is traced back to the parameter it serves. The tests start from
 * a material with an SVBRDF, attach further nodes, and place operators under current or "legacy."
 * names. They then compare the pointers returned by the accessors, or the value from
 * parameterOfOperator, with what was placed. Operators are added step by step within a test, so
 * the order of calls matters: a later operator can change what an earlier lookup found.
 */
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>

#include "WvfMaterialFixture.h"

#include <gtest/gtest.h>

using namespace wvftest;
using namespace wvf;
using namespace wvf::resource;

namespace {

// The members initialise each other in the order they are declared: the file, then the material in
// it, then the SVBRDF in the material. Reordering them would use a member before it is set.
struct Channels {
    MaterialFile f;
    WvfMaterialNode* material = f.material("M");
    WvfSvbrdfNode* svbrdf = addRepresentation<WvfSvbrdfNode>(material);
};

// Creates the resources collection if the node has none, so checks for a missing collection must
// come before the first call for that node.
WvfResourceOperatorNode* channel(WvfRepresentationNode* r, const std::string& name)
{
    return add<WvfResourceLookupOperatorNode>(r->resources(true), name);
}

TEST(WvfParameterChannels, ChannelsAndTheirOlderNames)
{
    Channels c;
    auto* specular = addOperand<WvfWardSpecularModelNode>(c.svbrdf);
    EXPECT_EQ(specular->lobesResource(), nullptr);   // no resources collection: nothing made
    EXPECT_EQ(specular->findResources(), nullptr);

    // Both older spellings are present, but the singular one is the one that must be returned.
    WvfResourceOperatorNode* lobe = channel(specular, "legacy.Lobe");
    channel(specular, "legacy.Lobes");
    WvfResourceOperatorNode* olderColor = channel(specular, "legacy.Color");
    EXPECT_EQ(specular->lobesResource(), lobe);
    EXPECT_EQ(specular->colorResource(), olderColor);
    WvfResourceOperatorNode* color = channel(specular, "Color");
    EXPECT_EQ(specular->colorResource(), color);   // the current name first
    // The collection exists by now, so this covers a missing operator, not a missing collection.
    EXPECT_EQ(specular->fresnelResource(), nullptr);

    // Only lobes stored under the plural older name are not found.
    auto* gaussian = addOperand<WvfGaussianSpecularModelNode>(c.svbrdf);
    channel(gaussian, "legacy.Lobes");
    EXPECT_EQ(gaussian->lobesResource(), nullptr);
}

TEST(WvfParameterChannels, ChannelsMadeWhenAsked)
{
    Channels c;
    auto* flakes = addOperand<WvfFlakesBtfNode>(c.svbrdf);
    // Asking without creation must leave no trace: the next line checks that not even the empty
    // collection was made.
    EXPECT_EQ(flakes->dataResourceOrCreate(false), nullptr);
    EXPECT_EQ(flakes->findResources(), nullptr);
    WvfResourceLookupOperatorNode* data = flakes->dataResourceOrCreate(true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->name(), "Data");
    // A second request returns the operator made by the first and does not add another.
    EXPECT_EQ(flakes->dataResourceOrCreate(true), data);

    auto* specular = addOperand<WvfCookTorranceSpecularModelNode>(c.svbrdf);
    // An operator under the older name counts as existing, so asking for creation returns it and
    // adds no "Lobes" beside it.
    auto* older = add<WvfResourceLookupOperatorNode>(specular->resources(true), "legacy.Lobe");
    EXPECT_EQ(specular->lobesResourceOrCreate(true), older);
    EXPECT_FALSE(specular->resources(false)->hasChild("Lobes"));
}

TEST(WvfParameterChannels, ParameterOfOperator)
{
    Channels c;
    auto* diffuse = addOperand<WvfLambertDiffuseModelNode>(c.svbrdf);
    auto* specular = addOperand<WvfWardSpecularModelNode>(c.svbrdf);
    auto* gaussian = addOperand<WvfGaussianSpecularModelNode>(c.svbrdf);
    auto* coat = addOperand<WvfClearCoatFilterNode>(c.svbrdf);
    auto* displacement = addRepresentation<WvfDisplacementFilterNode>(c.material);
    auto* transparency = addRepresentation<WvfTransparencyFilterNode>(c.material);
    auto* tabulated = addRepresentation<WvfTabulatedBrdfNode>(c.material);
    auto* flakes = addRepresentation<WvfFlakesBtfNode>(c.material);
    auto* layered = addRepresentation<WvfLayeredNode>(c.material);

    // An arithmetic operator serving the clear coat's IOR, with a lookup
    // nested in its operands.
    auto* ior = add<WvfArithmeticResourceOperatorNode>(coat->resources(true), "IOR");
    auto* iorOperands = ior->operandsOrCreate(true);
    ASSERT_NE(iorOperands, nullptr);
    // Its own name, "0", says nothing about a parameter, so the answer has to come from the
    // enclosing IOR operator.
    auto* nested = add<WvfResourceLookupOperatorNode>(iorOperands, "0");

    struct Case {
        const char* name;
        WvfResourceOperatorNode* op;
        int expected;
    };
    // The result depends on the owning node as well as the name: "Data" counts for the tabulated
    // BRDF but not for the layered node, and "Lobes" means nothing on a diffuse model. Some
    // parameters are shared, so a normal on the specular model still gives DiffuseNormal, and a
    // height on either model gives SvbrdfHeight.
    const Case cases[] = {
        {"diffuse color", channel(diffuse, "Color"), DiffuseColor},
        {"diffuse normal", channel(diffuse, "legacy.Normal"), DiffuseNormal},
        {"diffuse height", channel(diffuse, "Height"), SvbrdfHeight},
        {"diffuse other", channel(diffuse, "Lobes"), NoParameter},
        {"specular color", channel(specular, "Color"), SpecularColor},
        {"specular normal", channel(specular, "Normal"), DiffuseNormal},
        {"specular lobes", channel(specular, "Lobes"), SpecularLobes},
        {"gaussian lobes", channel(gaussian, "legacy.Lobe"), SpecularGaussianLobes},
        {"aniso rotation", channel(specular, "AnisoRotation"), SpecularAnisoRotation},
        {"fresnel", channel(specular, "Fresnel"), SpecularFresnel},
        {"specular height", channel(specular, "Height"), SvbrdfHeight},
        {"svbrdf alpha", channel(c.svbrdf, "Alpha"), SvbrdfAlpha},
        {"svbrdf other", channel(c.svbrdf, "Color"), NoParameter},
        {"clear coat ior", ior, ClearCoatIOR},
        {"nested in the ior", nested, ClearCoatIOR},
        {"clear coat normal", channel(coat, "Normal"), ClearCoatNormal},
        {"clear coat color", channel(coat, "Color"), ClearCoatColor},
        {"displacement", channel(displacement, "Height"), DisplacementHeight},
        {"transparency", channel(transparency, "Alpha"), TransparencyAlpha},
        {"tabulated", channel(tabulated, "Data"), TabulatedBrdfData},
        {"flakes", channel(flakes, "legacy.Data"), FlakesBtfData},
        {"layered", channel(layered, "Data"), NoParameter},
        {"outside any resources", add<WvfResourceLookupOperatorNode>(c.material, "Loose"), NoParameter},
        {"null", nullptr, NoParameter},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(parameterOfOperator(k.op), k.expected);
    }
}

TEST(WvfParameterChannels, SvbrdfHeightFromItsDiffuseModel)
{
    Channels c;
    auto* diffuse = addOperand<WvfLambertDiffuseModelNode>(c.svbrdf);
    // The SVBRDF has no height of its own yet, so the lookup falls back to the diffuse model and
    // accepts the older name there. Once "Height" is added to the SVBRDF itself, that one takes
    // precedence.
    WvfResourceOperatorNode* height = channel(diffuse, "legacy.Height");
    EXPECT_EQ(c.svbrdf->heightResource(), height);
    WvfResourceOperatorNode* own = channel(c.svbrdf, "Height");
    EXPECT_EQ(c.svbrdf->heightResource(), own);
    EXPECT_EQ(parameterOfOperator(own), SvbrdfHeight);
}

} // namespace
