// The layered CPU decoder on generator files with layered representations
// added: stripes of u choose the operand, sizes are the operands' means, and
// broken structures fail the initialisation with their message.

#include <LUMERIX/decode/LayeredCPU.h>

#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/SvbrdfCPU.h>
#include <base/Logging.h>

#include "SampleFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace LUMERIX::decode;
using decodetest::representation;
using decodetest::sampleOptions;
using wvf::sample::ESampleVariant;

namespace {

// Goes in front of the expected texts below. The messages are compared whole, so the colon and the
// trailing space count.
const char* const kCorrupt = "Corrupt Wvf structure: ";

// Representations of material "A" (0 is its SVBRDF):
//   1 layered over A/0 and B/0          2 layered over A/0 (100 mm) and Z/0 (0 mm)
//   3 layered without operands          4 layered over a look-up that names nothing
//   5 layered over a DFMF node (no CPU decoder of that kind)
//   6 layered whose operand is an SVBRDF itself, not a look-up
//   7 layered over itself               8 the DFMF node
class LayeredFiles : public ::testing::Test {
protected:
    // Builds the file in three passes: write the materials, zero Z's sizes by script, append the
    // layered nodes. The result is then opened again for the tests.
    void SetUp() override
    {
        LXTEST_REQUIRE_SCIENCE_PYTHON();
        const std::string path = m_dir.file("layered.wvf");
        // The 8, 4 and 2 come back from the decoders as widths in pixels, the 100 and 60 as widths
        // in millimetres. The size checks below depend on these numbers.
        ASSERT_TRUE(decodetest::writeMaterials(path, {sampleOptions(ESampleVariant::Ward, 8, 100.0, 1, "A"),
                                                      sampleOptions(ESampleVariant::GgxFresnel, 4, 60.0, 2, "B"),
                                                      sampleOptions(ESampleVariant::Ward, 2, 10.0, 3, "Z")}));
        // Z's maps lose their physical size.
        lxtest::writeFileBytes(m_dir.file("zero.py"), R"(import h5py, sys
f = h5py.File(sys.argv[1], 'r+')
def zero(name, obj):
    if name.endswith('WidthMM') or name.endswith('HeightMM'):
        obj[()] = 0.0
f['com.orvex.Materials/Z/com.orvex.Resources'].visititems(zero)
f.close()
)");
        // The quotes keep a path with spaces together as one argument.
        const auto r =
            lxtest::runCommand(lxtest::pythonWithScience() + " '" + m_dir.file("zero.py") + "' '" + path + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        {
            // The block ends this file object's life before the same path is opened again for the
            // tests.
            wvf::WvfFile file(decodetest::widePath(path), false, false, false);
            ASSERT_TRUE(file.isOpen());
            auto* reps = file.findMaterials()->member("A")->findRepresentations();
            ASSERT_NE(reps, nullptr);
            // Appends one layered node with a look-up for each destination. An empty list never
            // reaches operandsOrCreate, so such a node stays without operands. EXPECT is used
            // because gtest's ASSERT macros cannot return from a lambda that has a result.
            const auto layered = [&](const std::vector<std::string>& destinations) {
                auto* node = reps->appendRepresentation(wvf::WvfLayeredNode::staticTypeKey());
                EXPECT_NE(node, nullptr);
                for (const std::string& d : destinations) {
                    auto* lookup = node->operandsOrCreate(true)->appendRepresentation(
                        wvf::WvfRepresentationLookupNode::staticTypeKey());
                    EXPECT_TRUE(lookup && lookup->writeReference("LookupDestination", d));
                }
                return node;
            };
            // The order of these calls fixes the representation numbers 1 to 8, which the paths
            // and the tests use. A node inserted in between shifts all those after it.
            layered({"$(MATERIALS)/A/com.orvex.Representations/0", "$(MATERIALS)/B/com.orvex.Representations/0"});
            layered({"$(MATERIALS)/A/com.orvex.Representations/0", "$(MATERIALS)/Z/com.orvex.Representations/0"});
            layered({});
            layered({"$(MATERIALS)/A/com.orvex.Representations/42"});
            // Names representation 8 before it exists. It is appended last, at the end of this
            // block.
            layered({"$(MATERIALS)/A/com.orvex.Representations/8"});
            auto* direct = layered({});
            ASSERT_NE(direct->operandsOrCreate(true)->appendRepresentation(wvf::WvfSvbrdfNode::staticTypeKey()),
                      nullptr);
            // This node becomes number 7, so the path leads back to itself.
            layered({"$(MATERIALS)/A/com.orvex.Representations/7"});
            ASSERT_NE(reps->appendRepresentation(wvf::WvfDfmfNode::staticTypeKey()), nullptr);
        }
        m_file = std::make_unique<wvf::WvfFile>(decodetest::widePath(path), false, true, false);
        ASSERT_TRUE(m_file->isOpen());
    }

    // Decoder for the plain SVBRDF of a material, made with the same colour space and last
    // argument as the layered decoder in the stripes test, so that both results can be compared
    // exactly.
    std::unique_ptr<CPUDecoderInterface> operand(const std::string& material)
    {
        return std::unique_ptr<CPUDecoderInterface>(
            createCPUDecoder(representation(*m_file, material, 0), "sRGB,E", 1));
    }

    // Declared before m_file and therefore destroyed after it: the file object goes first, then
    // the directory it lies in.
    lxtest::TempDir m_dir;
    std::unique_ptr<wvf::WvfFile> m_file;
};

// Each period of u is split in half: 0.2 shows operand 0 and 0.7 operand 1, with 0.5 already
// belonging to the second half. Negative u counts by its magnitude: -0.25 shows operand 0, whereas
// wrapping it to 0.75 would give operand 1.
TEST_F(LayeredFiles, StripesOfUShowTheOperands)
{
    std::unique_ptr<CPUDecoderInterface> layered(createCPUDecoder(representation(*m_file, "A", 1), "sRGB,E", 1));
    ASSERT_NE(layered, nullptr);
    ASSERT_NE(dynamic_cast<LayeredCPU*>(layered.get()), nullptr);
    auto a = operand("A");
    auto b = operand("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both directions have unit length.
    const float light[3] = {0.3f, 0.2f, 0.93273791f};
    const float view[3] = {-0.28f, -0.1f, 0.95477746f};
    struct Case {
        float u;
        float v;
        int operand;
    } cases[] = {{0.2f, 0.3f, 0},  {0.7f, 0.3f, 1},  {1.2f, 0.6f, 0},   {-0.25f, 0.1f, 0},
                 {0.0f, 0.0f, 0},  {0.5f, 0.9f, 1},  {-0.75f, 0.4f, 1}, {1.99f, 0.2f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("u = " + std::to_string(c.u));
        const float uv[2] = {c.u, c.v};
        // The two alphas start with different values, so they cannot agree unless eval writes
        // them.
        float got[3], want[3], gotAlpha = -1.0f, wantAlpha = -2.0f;
        layered->eval(got, &gotAlpha, light, view, uv);
        (c.operand == 0 ? a : b)->eval(want, &wantAlpha, light, view, uv);
        // Exact equality holds because the chosen operand's result is passed on without blending,
        // and for the same uv.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(got[k], want[k]);
        EXPECT_EQ(gotAlpha, wantAlpha);
        // The other operand differs there, so the choice is visible.
        float other[3];
        (c.operand == 0 ? b : a)->eval(other, nullptr, light, view, uv);
        EXPECT_NE(other[0], got[0]);
    }
    // (100 + 60) / 2 = 80 mm, and below (8 + 4) / 2 = 6 pixels.
    EXPECT_FLOAT_EQ(layered->getWidthMM(), (100.0f + 60.0f) / 2.0f);
    EXPECT_EQ(layered->getWidthPixels(), (8 + 4) / 2);
    EXPECT_FALSE(layered->hasTransparency());
}

// An operand without physical size still takes part in the divisor: (100 + 0) / 2 = 50 mm.
// Counting Z's 2 pixels would give (8 + 2) / 2 = 5 instead of the expected 4.
TEST_F(LayeredFiles, SizesAreMeansOverTheOperands)
{
    auto z = operand("Z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->getWidthMM(), 0.0f);
    EXPECT_EQ(z->getWidthPixels(), 2);
    // The last argument is 0 here and is read back through getTextureOrigin below.
    std::unique_ptr<CPUDecoderInterface> layered(createCPUDecoder(representation(*m_file, "A", 2), "sRGB,E", 0));
    ASSERT_NE(layered, nullptr);
    EXPECT_FLOAT_EQ(layered->getWidthMM(), 50.0f);
    EXPECT_FLOAT_EQ(layered->getHeightMM(), 50.0f);
    // Z's pixels are not counted, the sum is still divided by two.
    EXPECT_EQ(layered->getWidthPixels(), 8 / 2);
    EXPECT_EQ(layered->getHeightPixels(), 8 / 2);
    EXPECT_EQ(layered->getTextureOrigin(), 0);
}

TEST_F(LayeredFiles, BrokenStructuresFailWithTheirMessage)
{
    struct Case {
        const char* name;
        int representation;
        std::string message;
    } cases[] = {
        {"no operands", 3, "layered representation 3 has no operands"},
        {"look-up naming nothing", 4,
         "decoder for referenced representation $(MATERIALS)/A/com.orvex.Representations/42 could not be created"},
        {"kind without a CPU decoder", 5,
         "decoder for referenced representation $(MATERIALS)/A/com.orvex.Representations/8 could not be created"},
        {"operand that is no look-up", 6, "operand 0 of layered representation 6 is not a representation lookup"},
        {"layered over itself", 7,
         "decoder for referenced representation $(MATERIALS)/A/com.orvex.Representations/7 could not be created"},
    };
    base::logging::CaptureSink sink;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the records of the previous case, including those of its factory call at the end
        // of the loop.
        sink.clear();
        // Initialised directly and not through the factory, which returns null on failure and
        // would leave no decoders to look at.
        LayeredCPU d;
        EXPECT_FALSE(d.initFromWvf(representation(*m_file, "A", c.representation), "sRGB,E", 1));
        std::size_t found = 0;
        // Other records may appear beside the expected one, but that one must come exactly once.
        // For the node layered over itself this means the message is not repeated for every level
        // of nesting.
        for (const auto& r : sink.records())
            found += r.message == kCorrupt + c.message && r.severity == 4 ? 1 : 0;
        EXPECT_EQ(found, 1u);
        for (const auto& decoder : d.decoders)
            EXPECT_EQ(decoder, nullptr);
        // Evaluating the failed decoder is harmless.
        const float up[3] = {0.0f, 0.0f, 1.0f};
        const float uv[2] = {0.3f, 0.3f};
        // Starts at -1 so that the 0 expected below shows that eval wrote the colour even without
        // operands.
        float rgb[3] = {-1.0f, -1.0f, -1.0f};
        d.eval(rgb, nullptr, up, up, uv);
        EXPECT_EQ(rgb[0], 0.0f);
        EXPECT_EQ(std::unique_ptr<CPUDecoderInterface>(
                      createCPUDecoder(representation(*m_file, "A", c.representation), "sRGB,E", 1)),
                  nullptr);
    }

    sink.clear();
    LayeredCPU notLayered;
    // Representation 0 is the SVBRDF, so the type key check refuses it, and its message has to be
    // the sole record.
    EXPECT_FALSE(notLayered.initFromWvf(representation(*m_file, "A", 0), "sRGB,E", 1));
    ASSERT_EQ(sink.count(), 1u);
    EXPECT_EQ(sink.records()[0].message,
              std::string(kCorrupt) + "expected TypeKey " + wvf::WvfLayeredNode::staticTypeKey() + " not found");
}

} // namespace
