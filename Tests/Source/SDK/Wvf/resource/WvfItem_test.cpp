// The item tree: typed properties, ownership rules, combinations of resource
// data (checked against numpy), size queries and the newest representation.

#include <Wvf/resource/WvfItem.h>

#include <Wvf/resource/Resource.h>
#include <LUMERIX/utils/Texture.h>

#include "TestSupport.h"

#include <base/Logging.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

using LUMERIX::utils::Texture;
using namespace wvf::resource;
using wvf::WvfVersion;

namespace {

// Texels drawn from [0.1, 2): factors that both shrink and grow what they
// multiply, and never zero it.
Texture<float> randomFactorTexture(std::size_t w, std::size_t h, std::size_t c, unsigned seed)
{
    // A fixed seed gives the same numbers on each run. The standard leaves the algorithm of the
    // distribution open, so another library may draw other values; the tests therefore compute
    // what they expect from the texture and hold no constants.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.1f, 2.0f);
    Texture<float> t;
    t.resize(w, h, 1, c);
    for (std::size_t i = 0; i < t.elementCount(); ++i)
        t.data()[i] = d(rng);
    return t;
}

// Without data the resource has a size but no entries, which is enough for the tests on sizes,
// slots and sharing.
std::shared_ptr<Resource> textured(double widthMM, double heightMM, const Texture<float>* data = nullptr)
{
    auto r = std::make_shared<Resource>(0, Resource::Other, widthMM, heightMM);
    if (data)
        r->addEntry(std::make_shared<Resource::TextureLevels>(std::vector<Texture<float>>{*data}), {}, {});
    return r;
}

// Kind 0 is the item that holds data itself, where the other kinds combine their children. The
// pointer returned is bare and goes to the item that takes it in.
WvfResourceItem* dataItem(std::shared_ptr<Resource> resource, bool enabled = true)
{
    auto* item = new WvfResourceItem(0);
    item->setResource(std::move(resource));
    item->enabled = enabled;
    return item;
}

// Two slots used where it does not matter which parameter they stand for.
const auto P0 = wvf::resource::ERepresentationParameter(0);
const auto P1 = wvf::resource::ERepresentationParameter(1);

// Reading a property that was not set gives false, zero or an empty value and does not fail.
// Reading one that is set, but of another kind, throws; there is no conversion between kinds.
TEST(WvfItem, TypedProperties)
{
    WvfRepresentationItem item(int(ERepresentationType::SpecularModel), WvfVersion(1, 0, 0));
    EXPECT_FALSE(item.hasProperty("Normalized"));
    EXPECT_FALSE(item.getBoolProperty("Normalized"));
    EXPECT_EQ(item.getIntProperty("NumGaussLobes"), 0);
    EXPECT_EQ(item.getFloatProperty("X"), 0.0f);
    EXPECT_TRUE(item.getStringProperty("Model").empty());
    EXPECT_TRUE(item.getFloatVectorProperty("GaussThetaAngles").empty());
    item.setBoolProperty("Normalized", true);
    item.setIntProperty("NumGaussLobes", 3);
    item.setStringProperty("Model", L"Ward");
    // Goes directly into the property map, where the type of the value decides which getter can
    // read it back.
    item.properties["GaussThetaAngles"] = std::vector<float>{0.5f, 1.0f};
    EXPECT_TRUE(item.getBoolProperty("Normalized"));
    EXPECT_EQ(item.getIntProperty("NumGaussLobes"), 3);
    EXPECT_EQ(item.getStringProperty("Model"), L"Ward");
    EXPECT_EQ(item.getFloatVectorProperty("GaussThetaAngles"), (std::vector<float>{0.5f, 1.0f}));
    // Another kind replaces the stored one; asking for the old kind fails.
    item.setFloatProperty("NumGaussLobes", 2.5f);
    EXPECT_THROW(item.getIntProperty("NumGaussLobes"), std::bad_variant_access);
    EXPECT_EQ(item.getFloatProperty("NumGaussLobes"), 2.5f);
    EXPECT_THROW(item.getStringProperty("Normalized"), std::bad_variant_access);
    EXPECT_THROW(item.getIntVectorProperty("GaussThetaAngles"), std::bad_variant_access);
}

TEST(WvfItem, MultiplicationEqualsNumpyProduct)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    const Texture<float> a = randomFactorTexture(5, 3, 2, 1);
    const Texture<float> b = randomFactorTexture(5, 3, 2, 2);
    // Kind 1 multiplies its children; kind 2, used further down, adds them.
    WvfResourceItem product(1);
    product.addChild(dataItem(textured(10, 10, &a)));
    product.addChild(dataItem(textured(10, 10, &b)));
    const auto result = product.resource(false);
    ASSERT_NE(result, nullptr);
    // With two factors the result must be an object of its own. Writing the product into an
    // operand would change data that other items may share.
    EXPECT_NE(result, product.children[0]->sharedResource());
    EXPECT_NE(result, product.children[1]->sharedResource());
    ASSERT_EQ(result->entryCount(), 1u);
    const Texture<float>& t = result->entries()[0]->front();
    ASSERT_EQ(t.elementCount(), a.elementCount());

    lxtest::TempDir dir;
    lxtest::writeFileBytes(dir.file("a.raw"), std::string(reinterpret_cast<const char*>(a.data()), a.elementCount() * 4));
    lxtest::writeFileBytes(dir.file("b.raw"), std::string(reinterpret_cast<const char*>(b.data()), b.elementCount() * 4));
    lxtest::writeFileBytes(dir.file("o.py"), "import numpy as np\n"
                                             "a = np.fromfile('" + dir.file("a.raw") + "', dtype='<f4')\n"
                                             "b = np.fromfile('" + dir.file("b.raw") + "', dtype='<f4')\n"
                                             "(a * b).astype('<f4').tofile('" + dir.file("p.raw") + "')\n");
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("o.py"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string expected = lxtest::readFileBytes(dir.file("p.raw"));
    // Checked before memcmp, which would otherwise read past the shorter of the two buffers.
    ASSERT_EQ(expected.size(), t.elementCount() * 4);
    // Byte equality is a fair demand: each value is one product of two 32-bit floats, rounded
    // once, so both sides must arrive at the same bits.
    EXPECT_EQ(std::memcmp(expected.data(), t.data(), expected.size()), 0);
}

// Disabled children take no part in a combination. With one child left, its data is passed
// through; with none left, the answer is null.
TEST(WvfItem, CombinationContributors)
{
    const Texture<float> a = randomFactorTexture(2, 2, 1, 3);
    WvfResourceItem product(1);
    auto* on = product.addChild(dataItem(textured(10, 10, &a)));
    auto* off = product.addChild(dataItem(textured(10, 10, &a), false));
    // One contributor: its own data, not a copy.
    EXPECT_EQ(product.childCount(true), 1u);
    // Two children are present, but one is disabled, and both forms of the count give 1.
    EXPECT_EQ(product.childCount(false), 1u);
    EXPECT_EQ(product.resource(false), on->sharedResource());
    EXPECT_NE(product.resource(true), on->sharedResource());
    // A disabled item gives no data even when it is asked directly, and hasData() agrees with
    // that.
    EXPECT_EQ(off->resource(false), nullptr);
    EXPECT_FALSE(off->hasData());
    // Switching off the last contributor makes the whole product inactive, although both children
    // still hold their data.
    on->enabled = false;
    EXPECT_EQ(product.resource(false), nullptr);
    EXPECT_FALSE(product.isActive());
    EXPECT_FALSE(product.hasData());
    // An item of kind -1 has neither data nor an operation, so it answers null.
    EXPECT_EQ(WvfResourceItem(-1).resource(false), nullptr);
}

// Operands must agree in physical size as well as in texels. All three here have 4 x 4 texels, but
// the second is 12 mm wide against 10.
TEST(WvfItem, FailedCombinationIsEmptyWithWarning)
{
    // The second operand covers another physical size: no element-wise sum.
    const Texture<float> a = randomFactorTexture(4, 4, 1, 4);
    WvfResourceItem sum(2);
    sum.addChild(dataItem(textured(10, 10, &a)));
    sum.addChild(dataItem(textured(12, 10, &a)));
    // This operand fits the first one, yet the sum stays null: one failure gives up the whole
    // combination, and a partial sum is not returned.
    sum.addChild(dataItem(textured(10, 10, &a)));
    base::logging::CaptureSink sink;
    EXPECT_EQ(sum.resource(false), nullptr);
    // One warning for the combination as a whole, not one for each remaining operand.
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_EQ(sink.records()[0].severity, static_cast<int>(base::logging::SeverityLevel::warning));
}

TEST(WvfItem, WidthAgreement)
{
    struct Case {
        std::vector<double> widths;
        bool ok;
        double width;
    };
    // A width of 0 means not set and agrees with any other, so {10, 0, 10} gives 10. Two different
    // widths have no common answer. When all are 0, the query succeeds and reports 0.
    const Case cases[] = {{{10, 0, 10}, true, 10}, {{10, 12}, false, 0}, {{0, 0}, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widths.size());
        WvfRepresentationItem item(int(ERepresentationType::Svbrdf), WvfVersion(1, 0, 0));
        for (std::size_t i = 0; i < c.widths.size(); ++i)
            item.setResource(wvf::resource::ERepresentationParameter(i), dataItem(textured(c.widths[i], 5)));
        // Starts at a value that no case expects, so a query that answers true without setting the
        // width is caught.
        double w = -1;
        EXPECT_EQ(item.getWidthMM(w), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.width);
        }
    }
}

TEST(WvfItem, MinAndMaxSizes)
{
    WvfMaterialItem empty("M");
    double size[2] = {0, 0};
    // Without representations there is nothing to lower the starting value, so the largest finite
    // double comes back. A caller has to expect that as the answer for an empty material.
    empty.minSizeMM(size);
    EXPECT_EQ(size[0], 1.7976931348623157e308);
    EXPECT_EQ(size[1], 1.7976931348623157e308);

    WvfMaterialItem material("M");
    auto* a = material.addRepresentation(new WvfRepresentationItem(int(ERepresentationType::Svbrdf), WvfVersion(1, 0, 0)));
    auto* b = material.addRepresentation(new WvfRepresentationItem(int(ERepresentationType::Svbrdf), WvfVersion(1, 0, 0)));
    a->setResource(P0, dataItem(textured(10, 20)));
    b->setResource(P0, dataItem(textured(15, 5)));
    // The minimum is taken for each axis by itself. From 10 x 20 and 15 x 5 it is 10 x 5, a size
    // that neither representation has; the maximum is likewise 15 x 20.
    material.minSizeMM(size);
    EXPECT_EQ(size[0], 10);
    EXPECT_EQ(size[1], 5);
    material.maxSizeMM(size);
    EXPECT_EQ(size[0], 15);
    EXPECT_EQ(size[1], 20);
    // getSizeMM needs one size that all share, and 10 differs from 15.
    EXPECT_FALSE(material.getSizeMM(size));

    // Flakes patch data has no size on the surface, but a maximum.
    WvfRepresentationItem flakes(int(ERepresentationType::FlakesBtf), WvfVersion(1, 0, 0));
    flakes.setResource(wvf::resource::FlakesBtfData, dataItem(textured(3, 4)));
    // The query succeeds with 0 x 0, which reads as no size set and not as a conflict. The 3 x 4
    // of the patch shows up in the maximum alone.
    EXPECT_TRUE(flakes.getSizeMM(size));
    EXPECT_EQ(size[0], 0);
    EXPECT_EQ(size[1], 0);
    flakes.maxSizeMM(size);
    EXPECT_EQ(size[0], 3);
    EXPECT_EQ(size[1], 4);
}

TEST(WvfItem, NewestSupportedRepresentation)
{
    struct Case {
        std::vector<WvfVersion> versions;
        int newest; // -1: none
    };
    // In the first row 1.6.0 is passed over as too new, and 1.4.3 at index 2 wins over 1.2.0.
    // Versions of 2.0.0 are not supported either. Between equal versions the first one is taken.
    const Case cases[] = {
        {{{1, 2, 0}, {1, 6, 0}, {1, 4, 3}}, 2},
        {{{2, 0, 0}, {1, 1, 0}}, 1},
        {{{1, 1, 0}, {1, 1, 0}}, 0},
        {{{2, 0, 0}}, -1},
        {{}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.versions.size());
        WvfMaterialItem material("M");
        for (const WvfVersion& v : c.versions)
            material.addRepresentation(new WvfRepresentationItem(int(ERepresentationType::Svbrdf), v));
        if (c.newest < 0) {
            EXPECT_EQ(material.newestSupportedRepresentation(), nullptr);
            // The index is 0 when nothing is supported, even for a material without
            // representations, so the pointer has to be asked to tell this from a real first
            // place.
            EXPECT_EQ(material.indexOfNewestSupportedRepresentation(), 0u);
        } else {
            EXPECT_EQ(material.newestSupportedRepresentation(), material.representations[std::size_t(c.newest)]);
            EXPECT_EQ(material.indexOfNewestSupportedRepresentation(), std::uint32_t(c.newest));
        }
    }
}

TEST(WvfItem, ResourceSlots)
{
    WvfRepresentationItem item(int(ERepresentationType::Svbrdf), WvfVersion(1, 0, 0));
    // setResource returns the item it stored, which lets the tests keep a pointer to an item that
    // the slot now owns.
    auto* first = item.setResource(P0, dataItem(textured(1, 1)));
    // Storing the same item again keeps it alive and in place.
    EXPECT_EQ(item.setResource(P0, first), first);
    EXPECT_EQ(item.findResource(P0, false), first);
    EXPECT_EQ(first->kind, 0);
    EXPECT_EQ(first->parameter(), P0);
    auto* second = item.setResource(P0, dataItem(textured(2, 2)));
    // Storing null leaves the slot absent; no empty entry is made for it.
    EXPECT_EQ(item.setResource(P1, nullptr), nullptr);
    EXPECT_FALSE(item.hasResource(P1));
    // Taking an item ends the ownership: its parent and its parameter are reset, the slot is
    // empty, and the caller has to delete it.
    WvfResourceItem* taken = item.takeResource(P0);
    EXPECT_EQ(taken, second);
    EXPECT_EQ(taken->parent, nullptr);
    EXPECT_FALSE(item.hasResource(P0));
    EXPECT_EQ(taken->parameter(), wvf::resource::NoParameter);
    delete taken;

    // An item's own resource wins over its child's.
    auto* own = item.setResource(wvf::resource::TransparencyAlpha, dataItem(textured(1, 1)));
    auto* child = item.addChildRepresentation(
        new WvfRepresentationItem(int(ERepresentationType::TransparencyFilter), WvfVersion(1, 0, 0)));
    child->setResource(wvf::resource::TransparencyAlpha, dataItem(textured(1, 1)));
    auto* deep = child->setResource(P1, dataItem(textured(1, 1)));
    std::map<wvf::resource::ERepresentationParameter, WvfResourceItem*> all;
    // Gathers the resources of the item and of its descendants, one for each parameter. Alpha
    // exists on both levels and P1 in the child alone, so three stored items give two entries.
    item.collectResources(all);
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(all[wvf::resource::TransparencyAlpha], own);
    EXPECT_EQ(all[P1], deep);
    // The flag says whether children are searched too. P1 lies in the child, so the search without
    // them finds nothing.
    EXPECT_EQ(item.findResource(P1, true), deep);
    EXPECT_EQ(item.findResource(P1, false), nullptr);
}

TEST(WvfItem, SharedDataAndCopies)
{
    WvfMaterialItem material("M");
    auto shared = textured(10, 10);
    auto* a = material.addRepresentation(new WvfRepresentationItem(int(ERepresentationType::Svbrdf), WvfVersion(1, 0, 0)));
    auto* b = material.addRepresentation(new WvfRepresentationItem(int(ERepresentationType::Svbrdf), WvfVersion(1, 1, 0)));
    a->setResource(P0, dataItem(shared));
    a->setResource(P1, dataItem(shared));
    b->setResource(P0, dataItem(shared));
    // The width belongs to the Resource, not to the item. Setting it through one representation
    // therefore changes what the other one reports, and the height keeps its 10.
    a->setWidthMM(20);
    double w = 0;
    EXPECT_TRUE(b->getWidthMM(w));
    EXPECT_EQ(w, 20);
    EXPECT_EQ(shared->heightMM(), 10);

    // A copy gets items of its own, with parents that point into the copy, but refers to the same
    // Resource objects. Changing a resource through the copy thus reaches the original as well.
    const WvfMaterialItem copy(material);
    ASSERT_EQ(copy.representations.size(), 2u);
    EXPECT_EQ(copy.representations[0]->parent, &copy);
    EXPECT_NE(copy.representations[0]->resources.at(P0), a->resources.at(P0));
    EXPECT_EQ(copy.representations[0]->resources.at(P0)->sharedResource(), shared);
    EXPECT_EQ(copy.representations[1]->version, WvfVersion(1, 1, 0));
}

} // namespace

namespace {

using wvf::resource::ERepresentationParameter;

// The default version 1.3.0 marks the later form, in which filters and operators are nested above
// the models.
WvfRepresentationItem* rep(ERepresentationType type, const WvfVersion& v = WvfVersion(1, 3, 0))
{
    return new WvfRepresentationItem(int(type), v);
}

// transparency(alpha) -> displacement(height) -> addition(Lambert, Ward).
std::unique_ptr<WvfRepresentationItem> laterFormSvbrdf(const std::shared_ptr<Resource>& data)
{
    // The unique_ptr holds the root, and the nodes below belong to their parents, so the tree goes
    // as a whole.
    std::unique_ptr<WvfRepresentationItem> top(rep(ERepresentationType::TransparencyFilter));
    top->representationClass = wvf::ERepresentationClass::fromIndex(0);
    top->description = L"coated plastic";
    top->setResource(wvf::resource::TransparencyAlpha, dataItem(data));
    auto* displacement = top->addChildRepresentation(rep(ERepresentationType::DisplacementFilter));
    displacement->setResource(wvf::resource::DisplacementHeight, dataItem(data));
    auto* sum = displacement->addChildRepresentation(rep(ERepresentationType::AdditionOperator));
    sum->addChildRepresentation(rep(ERepresentationType::DiffuseModel))->setStringProperty("Model", L"Lambert");
    sum->addChildRepresentation(rep(ERepresentationType::SpecularModel))->setStringProperty("Model", L"Ward");
    // Added without a model name or resources, so it carries nothing that a conversion could lose.
    sum->addChildRepresentation(rep(ERepresentationType::SubsurfaceScatteringModel));
    return top;
}

TEST(WvfItemConversion, FoldsLaterFormIntoFlatSvbrdf)
{
    const auto data = textured(10, 10);
    const auto top = laterFormSvbrdf(data);
    // The converted tree is new and belongs to the caller, hence the unique_ptr.
    std::unique_ptr<WvfRepresentationItem> flat(top->convertToVersion(WvfVersion(1, 0, 0)));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->type, int(ERepresentationType::Svbrdf));
    EXPECT_EQ(flat->version, WvfVersion(1, 0, 0));
    EXPECT_EQ(flat->representationClass.index(), 0);
    EXPECT_EQ(flat->description, L"coated plastic");
    // The nested filters vanish, and their resources move into slots of the SVBRDF: the
    // transparency alpha to SvbrdfAlpha, the displacement height to SvbrdfHeight. The data behind
    // them is shared, not copied.
    ASSERT_TRUE(flat->hasResource(wvf::resource::SvbrdfAlpha));
    ASSERT_TRUE(flat->hasResource(wvf::resource::SvbrdfHeight));
    EXPECT_EQ(flat->resources.size(), 2u);
    EXPECT_EQ(flat->findResource(wvf::resource::SvbrdfAlpha, false)->sharedResource(), data);
    // The addition held three models and two arrive. The empty subsurface model has no place in
    // the flat form and is dropped without failing the conversion.
    ASSERT_EQ(flat->children.size(), 2u);
    EXPECT_EQ(flat->children[0]->type, int(ERepresentationType::DiffuseModel));
    EXPECT_EQ(flat->children[0]->getStringProperty("Model"), L"Lambert");
    EXPECT_EQ(flat->children[1]->getStringProperty("Model"), L"Ward");
    // The version is lowered for the models too, as a 1.0.0 parent over 1.3.0 children would not
    // be a 1.0 tree.
    EXPECT_EQ(flat->children[0]->version, WvfVersion(1, 0, 0));
    EXPECT_EQ(flat->children[1]->version, WvfVersion(1, 0, 0));
    EXPECT_EQ(flat->children[0]->parent, flat.get());
    // The source is untouched.
    EXPECT_EQ(top->version, WvfVersion(1, 3, 0));
    EXPECT_EQ(top->children.size(), 1u);
}

// Conversion gives null where it would lose something. Each case starts from the tree that
// converts in the test above and alters one thing, so the refusal can be put down to that change.
TEST(WvfItemConversion, RefusesWhatTheFlatFormCannotHold)
{
    const auto data = textured(10, 10);
    struct Case {
        const char* name;
        std::function<void(WvfRepresentationItem&)> change;
        WvfVersion target;
    };
    // Goes from the transparency filter through the displacement to the addition, whose child 1 is
    // the Ward model.
    const auto sumOf = [](WvfRepresentationItem& top) { return top.children[0]->children[0]; };
    const Case cases[] = {
        {"Fresnel map", [&](WvfRepresentationItem& top) {
             sumOf(top)->children[1]->setResource(wvf::resource::SpecularFresnel, dataItem(data));
         }, WvfVersion(1, 0, 0)},
        {"clear coat", [&](WvfRepresentationItem& top) {
             auto* coat = top.addChildRepresentation(rep(ERepresentationType::ClearCoatFilter));
             coat->setResource(wvf::resource::ClearCoatNormal, dataItem(data));
         }, WvfVersion(1, 0, 0)},
        {"another resource on the transparency filter", [&](WvfRepresentationItem& top) {
             top.setResource(wvf::resource::SpecularHeight, dataItem(data));
         }, WvfVersion(1, 0, 0)},
        {"two displacements", [&](WvfRepresentationItem& top) {
             // Added beside the first displacement. The flat form has one height slot, so two of
             // them cannot be folded.
             top.addChildRepresentation(rep(ERepresentationType::DisplacementFilter));
         }, WvfVersion(1, 0, 0)},
        {"not an SVBRDF", [&](WvfRepresentationItem& top) {
             top.representationClass = wvf::ERepresentationClass::fromIndex(1);
         }, WvfVersion(1, 0, 0)},
        {"to 0.9", [](WvfRepresentationItem&) {}, WvfVersion(0, 9, 0)},
        {"to 1.1", [](WvfRepresentationItem&) {}, WvfVersion(1, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the change alters the tree and would otherwise carry
        // over into the next one.
        const auto top = laterFormSvbrdf(data);
        c.change(*top);
        // The unique_ptr frees a tree that is returned against expectation, so a failing case does
        // not leak.
        EXPECT_EQ(std::unique_ptr<WvfRepresentationItem>(top->convertToVersion(c.target)), nullptr);
    }
}

// For a target equal to or newer than the item's version there is nothing to fold. The result is a
// deep copy that keeps its own version: a 1.1.0 item asked for 1.2.0 stays 1.1.0.
TEST(WvfItemConversion, NewerTargetsCopy)
{
    for (const WvfVersion& target : {WvfVersion(1, 1, 0), WvfVersion(1, 2, 0)}) {
        WvfRepresentationItem item(int(ERepresentationType::Svbrdf), WvfVersion(1, 1, 0));
        item.addChildRepresentation(rep(ERepresentationType::DiffuseModel, WvfVersion(1, 1, 0)));
        std::unique_ptr<WvfRepresentationItem> copy(item.convertToVersion(target));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), &item);
        EXPECT_EQ(copy->version, WvfVersion(1, 1, 0));
        ASSERT_EQ(copy->children.size(), 1u);
        EXPECT_NE(copy->children[0], item.children[0]);
    }
}

} // namespace
