// The importance samplers with material files and CPU decoders: per-texel
// parameters made from SVBRDF maps, the factorised sampler stored below a
// representation (judged by h5py and h5dump) and read back, and sampler
// nodes edited with h5py into shapes the readers must refuse.

#include <LUMERIX/decode/ImportanceSamplers.h>

#include <LUMERIX/brdf/Svbrdf.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/LayeredCPU.h>
#include <LUMERIX/decode/SvbrdfCPU.h>
#include <LUMERIX/utils/FactorizedBRDFSampler.h>
#include <Wvf/WvfAuxiliaryNodes.h>
#include <base/Logging.h>

#include "FakeDecoders.h"
#include "SampleFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace LUMERIX::decode;
using decodetest::representation;
using decodetest::sampleOptions;
using wvf::decoding::v1_5::detail::SamplerInterface;
using wvf::sample::ESampleVariant;

namespace {

std::string fixtureScript()
{
    // The path starts at the source directory, so the tests do not depend on the working
    // directory. The script is run with two subcommands here: inspect prints the datasets of a
    // sampler, edit rewrites them.
    return lxtest::sourceDir() + "/Tests/Source/SDK/LxDecodeLib/sampler_fixtures.py";
}

std::string quoted(const std::string& text)
{
    // The single quotes keep the | and ; of the dataset specs from being taken as pipes and
    // command separators by a shell. Nothing is escaped, so the text must not contain a single
    // quote itself.
    return "'" + text + "'";
}

// Counts the records whose whole message and severity both match; a message that merely contains
// the text does not count. Tests can therefore ask for exactly one record as well as for none.
std::size_t countRecords(const base::logging::CaptureSink& sink, const std::string& text,
                         base::logging::SeverityLevel severity)
{
    std::size_t n = 0;
    for (const auto& r : sink.records())
        n += r.message == text && r.severity == static_cast<int>(severity) ? 1 : 0;
    return n;
}

// ---- Samplers from an SVBRDF CPU decoder ---------------------------------------------

// A decoder of a generated material whose maps the test may change.
struct DecodedSample {
    // The member order matters: material is built first and destroyed last, so the representation
    // handed to the decoder outlives it.
    DecodedSample(ESampleVariant variant, std::size_t texels, int textureOrigin = 1)
        : material(wvf::sample::makeSampleMaterial(sampleOptions(variant, texels, 20.0, 11)))
    {
        // The result goes into ok because a constructor has no return value to assert on. Each
        // test checks ok before it touches the maps, since svbrdf() is dereferenced without a test
        // in map().
        ok = decoder.initFromRepresentationItem(material->representations.at(0), "sRGB,E", textureOrigin);
    }
    LUMERIX::utils::Texture<float>& map(int parameter)
    {
        // The reference leads into the decoder's own data, not into a copy, so a change made here
        // is seen by a sampler created from the decoder afterwards. It has to be made before
        // initFromCPUDecoder.
        return decoder.svbrdf()->resourceAt(parameter)->entries().at(0)->at(0);
    }
    void fill(int parameter, float value)
    {
        LUMERIX::utils::Texture<float>& t = map(parameter);
        // Runs over all channels of all texels, so a colour map becomes grey and a normal map gets
        // the same value in x, y and z.
        std::fill(t.data(), t.data() + t.width() * t.height() * t.channels(), value);
    }
    std::unique_ptr<wvf::resource::WvfMaterialItem> material;
    SvbrdfCPU decoder;
    bool ok = false;
};

// The parameter texture is a member of the two concrete classes and not of the interface, hence
// the casts. For a factorised sampler the reference cast throws std::bad_cast, so callers have to
// leave that kind out.
const LUMERIX::utils::Texture<float>& parametersOf(const SamplerInterface& s)
{
    if (auto* ward = dynamic_cast<const WardSamplerCPU*>(&s))
        return ward->parameters;
    return dynamic_cast<const GGXSamplerCPU&>(s).parameters;
}

std::unique_ptr<SamplerInterface> newSampler(const std::string& kind)
{
    if (kind == "Ward")
        return std::make_unique<WardSamplerCPU>();
    if (kind == "GGX")
        return std::make_unique<GGXSamplerCPU>();
    // Any name other than Ward and GGX ends up here, so a misspelt kind gives a factorised sampler
    // and no error.
    return std::make_unique<FactorizedSamplerCPU>();
}

} // namespace

TEST(ImportanceSamplersFromDecoders, ATexelWithoutDiffuseKeepsTheLobeWeightsOfItsModel)
{
    struct Case {
        const char* sampler;
        ESampleVariant variant;
        double kd, ks;
        std::size_t channels;
    };
    // Ward never drops a lobe (both weights at least 0.1 before they are
    // normalised); GGX takes the colours' shares as they are.
    const Case cases[] = {
        {"Ward", ESampleVariant::Ward, 0.1 / 1.1, 1.0 / 1.1, 6},
        {"GGX", ESampleVariant::GgxFresnel, 0.0, 1.0, 7},
        {"GGX", ESampleVariant::Ward, 0.0, 1.0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sampler) + " on " + wvf::sample::variantName(c.variant));
        DecodedSample sample(c.variant, 1);
        ASSERT_TRUE(sample.ok);
        // Black diffuse and white specular push the weights to their extremes. For Ward the
        // diffuse weight 0 is raised to 0.1 and the sum is 0.1 + 1.0 = 1.1, giving shares of about
        // 0.091 and 0.909; GGX divides 0 and 1 by 1 and gives the diffuse lobe no samples.
        sample.fill(wvf::resource::DiffuseColor, 0.0f);
        sample.fill(wvf::resource::SpecularColor, 1.0f);
        // A tilted normal: a map of one texel is taken as flat anyway.
        sample.fill(wvf::resource::DiffuseNormal, 0.5f);
        // Read from the decoder's map and not written as a constant, because the generated
        // material chooses the lobe value.
        const float lobe = sample.map(wvf::resource::SpecularLobes).data()[0];
        auto sampler = newSampler(c.sampler);
        // The node is null: these samplers take their parameters from the decoder alone.
        ASSERT_TRUE(sampler->initFromCPUDecoder(nullptr, &sample.decoder));
        const auto& p = parametersOf(*sampler);
        ASSERT_EQ(p.width(), 1u);
        ASSERT_EQ(p.height(), 1u);
        ASSERT_EQ(p.channels(), c.channels);
        const float* t = p.data();
        // The normal map was filled with 0.5 in each channel, so the exact (0, 0, 1) shows that
        // the map was not used for a single texel.
        EXPECT_EQ(t[0], 0.0f);
        EXPECT_EQ(t[1], 0.0f);
        EXPECT_EQ(t[2], 1.0f);
        EXPECT_NEAR(t[3], c.kd, 1e-6);
        EXPECT_NEAR(t[4], c.ks, 1e-6);
        // Ward's lobe parameter is its alpha (the scaled roughness of the
        // isotropic Ward model); GGX's is clamped to [0, 1].
        EXPECT_NEAR(t[5], std::clamp(lobe, 0.0f, 1.0f), 1e-6);
        // The seventh channel appears when the material has a Fresnel map. The third case runs the
        // GGX sampler on a Ward material and gets six channels.
        if (c.channels == 7) {
            const float fresnel = sample.map(wvf::resource::SpecularFresnel).data()[0];
            EXPECT_EQ(t[6], std::clamp(fresnel, 0.0f, 1.0f));
        }
    }
}

TEST(ImportanceSamplersFromDecoders, EveryTexelOfALargerMapKeepsItsNormalAndNormalisedWeights)
{
    // The generator's maps start at the top row; a decoder of the other
    // origin sees them upside down.
    for (int origin : {0, 1}) {
        SCOPED_TRACE("texture origin " + std::to_string(origin));
        DecodedSample sample(ESampleVariant::Ward, 8, origin);
        ASSERT_TRUE(sample.ok);
        // The map reports origin 0 whichever origin the decoder was given, so the two settings
        // differ in how the sampler reads the rows and not in the stored data.
        ASSERT_EQ(sample.decoder.svbrdf()->resourceAt(wvf::resource::DiffuseNormal)->textureOrigin(), 0);
        WardSamplerCPU ward;
        ASSERT_TRUE(ward.initFromCPUDecoder(nullptr, &sample.decoder));
        ASSERT_EQ(ward.parameters.width(), 8u);
        ASSERT_EQ(ward.parameters.height(), 8u);
        const auto& normal = sample.map(wvf::resource::DiffuseNormal);
        ASSERT_EQ(normal.width(), 8u);
        // Collects the largest 1 - n.z over the map. Without this check a generator of flat
        // normals would let the row comparison pass even if the rows were read in the wrong order.
        double tilt = 0.0;
        for (std::size_t y = 0; y < 8; ++y) {
            for (std::size_t x = 0; x < 8; ++x) {
                const float* t = ward.parameters.texel(x, y);
                // With origin 1 the rows are reversed: sampler row 0 is compared with map row 7,
                // row 1 with row 6, and so on.
                const float* n = normal.texel(x, origin == 0 ? y : 7 - y);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(t[c], n[c], 1e-6);
                tilt = std::max(tilt, 1.0 - static_cast<double>(t[2]));
                EXPECT_NEAR(t[3] + t[4], 1.0, 1e-6);
                // The smallest share arises when the diffuse weight sits at its floor of 0.1 and
                // the specular weight is 1: 0.1 / (0.1 + 1.0). The 1e-6 allows for float rounding.
                EXPECT_GE(t[3], 0.1f / 1.1f - 1e-6f);
                EXPECT_GT(t[5], 0.0f);
            }
        }
        EXPECT_GT(tilt, 1e-3) << "the generated normals should not all be flat";
    }
}

TEST(ImportanceSamplersFromDecoders, MissingMapsAndOtherDecodersAreRefused)
{
    struct Case {
        const char* sampler;
        ESampleVariant variant;
        int removed;   // -1 none
        bool ok;
        std::size_t channels;
    };
    const Case cases[] = {
        {"Ward", ESampleVariant::Ward, wvf::resource::SpecularColor, false, 0},
        {"Ward", ESampleVariant::Ward, wvf::resource::DiffuseNormal, false, 0},
        {"GGX", ESampleVariant::GgxFresnel, wvf::resource::SpecularLobes, false, 0},
        {"GGX", ESampleVariant::GgxFresnel, wvf::resource::DiffuseColor, false, 0},
        // The Fresnel map is optional.
        {"GGX", ESampleVariant::GgxFresnel, wvf::resource::SpecularFresnel, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sampler) + " without parameter " + std::to_string(c.removed));
        DecodedSample sample(c.variant, 2);
        ASSERT_TRUE(sample.ok);
        // resourceAt gives access to the pointer held by the SVBRDF, so the reset empties the slot
        // itself and the sampler finds no map there.
        sample.decoder.svbrdf()->resourceAt(c.removed).reset();
        auto sampler = newSampler(c.sampler);
        base::logging::CaptureSink sink;
        EXPECT_EQ(sampler->initFromCPUDecoder(nullptr, &sample.decoder), c.ok);
        // A refusal has to be logged once, not once per texel or per missing map, and a success
        // must not log this message.
        EXPECT_EQ(countRecords(sink, "Creating from CPU decoder failed", base::logging::SeverityLevel::error),
                  c.ok ? 0u : 1u);
        if (c.ok) {
            EXPECT_EQ(parametersOf(*sampler).channels(), c.channels);
        }
    }
    // Not an SVBRDF decoder: false, and nothing said.
    LayeredCPU layered;
    // A new sink for each kind keeps the records of one sampler from being charged to the other.
    for (const char* kind : {"Ward", "GGX"}) {
        base::logging::CaptureSink sink;
        EXPECT_FALSE(newSampler(kind)->initFromCPUDecoder(nullptr, &layered)) << kind;
        EXPECT_TRUE(sink.records().empty()) << kind;
    }
}

TEST(ImportanceSamplersFromDecoders, NonFiniteParametersAreLoggedAndReplaced)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* sampler;
        ESampleVariant variant;
        int parameter;
        const char* message;
        // How many log records one texel causes: one for each channel that had to be replaced.
        std::size_t replacements;
        // The index within the texel: 3 and 4 are the diffuse and specular weights, 5 the lobe
        // parameter, 6 the Fresnel value.
        int channel;
        float replacement;
    };
    const Case cases[] = {
        {"Ward", ESampleVariant::Ward, wvf::resource::SpecularLobes, "Pixel 0,0 in Ward sampler has !finite alpha", 1, 5,
         0.3f},
        {"GGX", ESampleVariant::GgxFresnel, wvf::resource::SpecularLobes,
         "Pixel 0,0 in GGX sampler has !finite parameter", 1, 5, 0.3f},
        // A diffuse colour that is not a number spoils both weights.
        {"GGX", ESampleVariant::GgxFresnel, wvf::resource::DiffuseColor,
         "Pixel 0,0 in GGX sampler has !finite parameter", 2, 3, 0.0f},
        {"GGX", ESampleVariant::GgxFresnel, wvf::resource::SpecularFresnel,
         "Pixel 0,0 in GGX sampler has !finite parameter", 1, 6, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + std::string(" / channel ") + std::to_string(c.channel));
        DecodedSample sample(c.variant, 1);
        ASSERT_TRUE(sample.ok);
        // The value is put in after the decoder was initialised, so it is the sampler's own check
        // that meets it.
        sample.fill(c.parameter, nan);
        auto sampler = newSampler(c.sampler);
        base::logging::CaptureSink sink;
        // A value that is not finite does not make the initialisation fail. In the diffuse case
        // the NaN enters the sum that both weights are divided by, so two channels are replaced
        // and two records are written.
        ASSERT_TRUE(sampler->initFromCPUDecoder(nullptr, &sample.decoder));
        EXPECT_EQ(countRecords(sink, c.message, base::logging::SeverityLevel::info), c.replacements);
        // Compared exactly: the replacement is a constant that is stored unchanged, not a computed
        // result.
        EXPECT_EQ(parametersOf(*sampler).data()[c.channel], c.replacement);
    }
}

// ---- The factorised sampler stored and read back -------------------------------------------

namespace {

// Light and view as vectors of floats in the frame of the surface, with z along its normal, in the
// form the samplers take them.
struct DirectionPair {
    float light[3];
    float view[3];
};

// Gives 3 x 4 x 3 = 36 pairs. The polar angles end at 1.4, short of pi / 2, so light and view both
// lie above the surface and no pair is answered with zero merely for being below it. The view
// keeps the azimuth 0.5, and the light's azimuth varies against it.
std::vector<DirectionPair> directionPairs()
{
    std::vector<DirectionPair> pairs;
    for (double viewTheta : {0.1, 0.6, 1.2})
        for (double lightTheta : {0.05, 0.4, 0.9, 1.4})
            for (double phi : {0.3, 2.0, 3.4}) {
                DirectionPair p{};
                p.view[0] = float(std::sin(viewTheta) * std::cos(0.5));
                p.view[1] = float(std::sin(viewTheta) * std::sin(0.5));
                p.view[2] = float(std::cos(viewTheta));
                p.light[0] = float(std::sin(lightTheta) * std::cos(phi));
                p.light[1] = float(std::sin(lightTheta) * std::sin(phi));
                p.light[2] = float(std::cos(lightTheta));
                pairs.push_back(p);
            }
    return pairs;
}

} // namespace

TEST(FactorizedSamplerFiles, ASamplerBuiltFromADecoderIsStoredAndReadsBackAlike)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    LXTEST_REQUIRE_PROGRAM("h5dump");
    lxtest::TempDir dir;
    const std::string path = dir.file("factorised.wvf");
    ASSERT_TRUE(decodetest::writeMaterials(path, {sampleOptions(ESampleVariant::GgxFresnel, 4, 30.0, 5, "Paint")}));

    const std::vector<DirectionPair> pairs = directionPairs();
    const float uv[2] = {0.3f, 0.7f};
    std::vector<float> densities, cached;
    // Declared outside the block because it is compared with the stored sampler after the file has
    // been closed and opened again.
    FactorizedSamplerCPU built;
    {
        // The block ends before h5py and h5dump run, so the file is closed and complete when they
        // open it. The second flag is false here; the test of a sampler that cannot be stored
        // passes true.
        wvf::WvfFile file(decodetest::widePath(path), false, false, false);
        wvf::WvfRepresentationNode* node = representation(file, "Paint");
        ASSERT_NE(node, nullptr);
        std::unique_ptr<CPUDecoderInterface> decoder(createCPUDecoder(node, "sRGB,E", 1));
        ASSERT_NE(decoder, nullptr);
        base::logging::CaptureSink sink;
        ASSERT_TRUE(built.initFromCPUDecoder(node, decoder.get()));
        // The return value does not tell whether the sampler was stored, since a failed store also
        // returns true. The missing warning is the sign of success at this point.
        EXPECT_EQ(countRecords(sink, "FactorizedSampler could not be stored in file",
                               base::logging::SeverityLevel::warning),
                  0u);
        for (const DirectionPair& p : pairs) {
            densities.push_back(built.pdf(p.light, p.view, uv, nullptr));
            // A cache filled for the view gives the same density.
            float cache[FactorizedSamplerCPU::kCacheFloats];
            // The cache belongs to one view direction, so it is filled again for each pair, and
            // the pdf call below it has to use the same view.
            built.viewDensities(p.view, cache);
            cached.push_back(built.pdf(p.light, p.view, uv, cache));
        }
    }
    // Exact equality is intended: with or without the cache, the same table entries have to lead
    // to the same float.
    EXPECT_EQ(cached, densities);
    // Two lists of zeros would be equal too, so at least one density must be positive.
    EXPECT_GT(*std::max_element(densities.begin(), densities.end()), 0.0f);

    // What h5py sees: 32-bit integer scalars, float factors, no marker
    // attributes; the counts are the decoder's table layout, 4 factors.
    const auto inspected = lxtest::runCommand(lxtest::pythonWithScience() + " " + quoted(fixtureScript()) +
                                              " inspect " + quoted(path) + " Paint");
    ASSERT_EQ(inspected.exitCode, 0) << inspected.output;
    // The shapes follow from the counts: G has 128 x 16 = 2048 rows, one for each half-vector bin,
    // and F has 16 x 16 = 256 columns, one for each view bin. The 4 they share is the number of
    // factors.
    EXPECT_EQ(inspected.output, "F <f4 4x256 none -\n"
                                "G <f4 2048x4 none -\n"
                                "K <i4 scalar none 1\n"
                                "NumPhiH <i4 scalar none 16\n"
                                "NumPhiO <i4 scalar none 16\n"
                                "NumThetaH <i4 scalar none 128\n"
                                "NumThetaO <i4 scalar none 16\n");
    // And h5dump: the same types, and no data-type marker anywhere on the node.
    const auto dumped = lxtest::runCommand(
        "h5dump -H -g '/com.orvex.Materials/Paint/com.orvex.Representations/0/com.orvex.Sampler' " + quoted(path));
    ASSERT_EQ(dumped.exitCode, 0) << dumped.output;
    // The search covers the whole dump, so a marker on the group or on any dataset below it would
    // be found.
    EXPECT_EQ(dumped.output.find("wvf.datatype"), std::string::npos) << dumped.output;
    EXPECT_EQ(dumped.output.find("wvf.boolean"), std::string::npos) << dumped.output;
    // The patterns allow any white space between the words, because h5dump breaks and indents its
    // lines there.
    for (const char* name : {"NumThetaO", "NumPhiO", "NumThetaH", "NumPhiH", "K"})
        EXPECT_TRUE(std::regex_search(dumped.output, std::regex(std::string("DATASET \"") + name +
                                                                "\" \\{\\s+DATATYPE\\s+H5T_STD_I32LE\\s+DATASPACE\\s+"
                                                                "SCALAR")))
            << name;
    EXPECT_TRUE(std::regex_search(dumped.output, std::regex("DATASET \"G\" \\{\\s+DATATYPE\\s+H5T_IEEE_F32LE\\s+"
                                                            "DATASPACE\\s+SIMPLE \\{ \\( 2048, 4 \\)")));

    // Read back, the sampler answers the same densities and draws the same directions.
    wvf::WvfFile file(decodetest::widePath(path), false, true, false);
    FactorizedSamplerCPU read;
    ASSERT_TRUE(read.initFromWvf(representation(file, "Paint")));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        // The factors are stored as 32-bit floats, so nothing is lost on the way through the file
        // and the densities have to be equal, not just close.
        EXPECT_EQ(read.pdf(pairs[k].light, pairs[k].view, uv, nullptr), densities[k]) << k;
        // The first number moves through 17 steps from 0.1 to 0.9, so the pairs reach different
        // parts of the distribution while each value stays below 1.
        const float random[3] = {0.1f + 0.05f * float(k % 17), 0.37f, 0.81f};
        // Both start at zero, so the comparison is well defined even if a sampler returns without
        // writing a direction.
        float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        EXPECT_EQ(read.sample(random, pairs[k].view, uv, a, nullptr), built.sample(random, pairs[k].view, uv, b, nullptr));
        EXPECT_EQ(std::vector<float>(a, a + 3), std::vector<float>(b, b + 3));
    }
    // The other kinds find no node of theirs.
    EXPECT_FALSE(WardSamplerCPU().initFromWvf(representation(file, "Paint")));
    // A node of another kind is not an error; a caller can try the kinds in turn.
    EXPECT_FALSE(GGXSamplerCPU().initFromWvf(representation(file, "Paint")));
}

TEST(FactorizedSamplerFiles, ASamplerThatCannotBeStoredIsStillUsable)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("readonly.wvf");
    ASSERT_TRUE(decodetest::writeMaterials(path, {sampleOptions(ESampleVariant::Ward, 2, 30.0, 5, "Paint")}));
    wvf::WvfFile file(decodetest::widePath(path), false, true, false);
    wvf::WvfRepresentationNode* node = representation(file, "Paint");
    // A decoder of one colour: its table factorises at once.
    decodetest::FakeCPU decoder;
    // Needs initMode() to be Base, since the fake consults that shared state; a mode left over
    // from another test would make this line fail.
    ASSERT_TRUE(decoder.initFromWvf(node, "sRGB,E", 1));
    FactorizedSamplerCPU sampler;
    base::logging::CaptureSink sink;
    ASSERT_TRUE(sampler.initFromCPUDecoder(node, &decoder));
    // Shows that the table was built by asking this decoder and was not taken from somewhere else.
    EXPECT_GT(decoder.evaluations, 0);
    // The failed store is a warning, not an error, and it is reported once.
    EXPECT_EQ(countRecords(sink, "FactorizedSampler could not be stored in file", base::logging::SeverityLevel::warning),
              1u);
    // The failed attempt must not leave an empty sampler node behind, which a later reader would
    // find.
    EXPECT_EQ(node->sampler(), nullptr);
    const float up[3] = {0.0f, 0.0f, 1.0f}, uv[2] = {0.0f, 0.0f};
    // Straight up for light and view, the simplest direction pair that must have a density if the
    // tables in memory are usable.
    EXPECT_GT(sampler.pdf(up, up, uv, nullptr), 0.0f);
}

// ---- Sampler nodes the readers must refuse --------------------------------------------------

namespace {

// One material of the common file: which node it gets, what the script writes into it and what the
// reader has to answer. Node kind and reader kind are separate fields so that a sound node can
// also be given to the wrong reader.
struct NodeCase {
    const char* material;
    const char* node;      // the sampler node kind written: "Ward", "GGX", "Factorized"
    const char* sampler;   // the sampler that reads it
    // Entries are separated by semicolons, each as name|shape|type|content, with - as the shape of
    // a scalar. Cases such as FacNoThetaO add a second entry for a name already among the counts
    // and rely on the later one winning.
    const char* specs;     // datasets written by h5py
    bool ok;
    bool logged;           // a refusal says why (a node of another kind is refused silently)
};

// Counts of 2 x 3 view and 4 x 2 half-vector bins with two factors.
#define LX_FACTOR_COUNTS "NumThetaO|-|i4|2;NumPhiO|-|i4|3;NumThetaH|-|i4|4;NumPhiH|-|i4|2;K|-|i4|1;"
// Sound shapes for those counts: G has 4 x 2 = 8 rows, F has 2 x 3 = 6 columns, and both have 2
// factors.
#define LX_FACTORS "G|8x2|f4|arange;F|2x6|f4|arange"

// Most broken cases change one thing. FacTooManyBins and FacTooManyFactors have shapes that agree
// with each other (200 x 1 bins and 200 rows; 9 and 9 factors), so the number itself has to be
// refused. In FacHugeF the view bins are 65536 x 65536 = 4294967296, which matches the columns of
// F but becomes 0 in 32-bit arithmetic. WardHuge would need 60000 x 60000 x 6 floats, so it has to
// be refused before that memory is requested.
const NodeCase kNodeCases[] = {
    {"WardGood", "Ward", "Ward", "ndsa|2x3x6|f4|arange", true, false},
    {"WardFiveChannels", "Ward", "Ward", "ndsa|2x3x5|f4|arange", false, true},
    {"WardSevenChannels", "Ward", "Ward", "ndsa|2x3x7|f4|arange", false, true},
    {"WardNoRows", "Ward", "Ward", "ndsa|0x3x6|f4|0", false, true},
    {"WardFlat", "Ward", "Ward", "ndsa|6x6|f4|arange", false, true},
    {"WardMissing", "Ward", "Ward", "", false, true},
    {"WardTooWide", "Ward", "Ward", "ndsa|1x70000x6|f4|0", false, true},
    {"WardHuge", "Ward", "Ward", "ndsa|60000x60000x6|f4|huge", false, true},
    {"WardReadAsGgx", "Ward", "GGX", "ndsa|2x3x6|f4|arange", false, false},
    {"GgxSix", "GGX", "GGX", "ndsaf|2x3x6|f4|arange", true, false},
    {"GgxSeven", "GGX", "GGX", "ndsaf|2x3x7|f4|arange", true, false},
    {"GgxEight", "GGX", "GGX", "ndsaf|2x3x8|f4|arange", false, true},
    {"GgxFive", "GGX", "GGX", "ndsaf|2x3x5|f4|arange", false, true},
    {"GgxNoColumns", "GGX", "GGX", "ndsaf|2x0x7|f4|0", false, true},
    {"GgxReadAsWard", "GGX", "Ward", "ndsaf|2x3x6|f4|arange", false, false},
    {"FacGood", "Factorized", "Factorized", LX_FACTOR_COUNTS LX_FACTORS, true, false},
    {"FacTwoLevels", "Factorized", "Factorized", LX_FACTOR_COUNTS LX_FACTORS ";K|-|i4|2", true, false},
    {"FacNoThetaO", "Factorized", "Factorized", LX_FACTOR_COUNTS LX_FACTORS ";NumThetaO|-|i4|0", false, true},
    {"FacNegativePhiH", "Factorized", "Factorized", LX_FACTOR_COUNTS LX_FACTORS ";NumPhiH|-|i4|-2", false, true},
    {"FacNoK", "Factorized", "Factorized", LX_FACTOR_COUNTS LX_FACTORS ";K|-|i4|drop", false, true},
    {"FacTwoKs", "Factorized", "Factorized", LX_FACTOR_COUNTS LX_FACTORS ";K|2|i4|1", false, true},
    {"FacGRows", "Factorized", "Factorized", LX_FACTOR_COUNTS "G|7x2|f4|arange;F|2x6|f4|arange", false, true},
    {"FacFColumns", "Factorized", "Factorized", LX_FACTOR_COUNTS "G|8x2|f4|arange;F|2x5|f4|arange", false, true},
    {"FacFactorsDisagree", "Factorized", "Factorized", LX_FACTOR_COUNTS "G|8x3|f4|arange;F|2x6|f4|arange", false,
     true},
    {"FacNoG", "Factorized", "Factorized", LX_FACTOR_COUNTS "F|2x6|f4|arange", false, true},
    {"FacTooManyBins", "Factorized", "Factorized",
     LX_FACTOR_COUNTS "NumThetaH|-|i4|200;NumPhiH|-|i4|1;G|200x2|f4|arange;F|2x6|f4|arange", false, true},
    {"FacTooManyFactors", "Factorized", "Factorized", LX_FACTOR_COUNTS "G|8x9|f4|arange;F|9x6|f4|arange", false, true},
    {"FacHugeF", "Factorized", "Factorized",
     LX_FACTOR_COUNTS "NumThetaO|-|i4|65536;NumPhiO|-|i4|65536;G|8x2|f4|arange;F|2x4294967296|f4|huge", false, true},
    {"FacReadAsWard", "Factorized", "Ward", LX_FACTOR_COUNTS LX_FACTORS, false, false},
};

#undef LX_FACTOR_COUNTS
#undef LX_FACTORS

std::string nodeKey(const std::string& kind)
{
    if (kind == "Ward")
        return wvf::WvfWardSamplerNode::staticTypeKey();
    if (kind == "GGX")
        return wvf::WvfGGXSamplerNode::staticTypeKey();
    // As in newSampler, any other name means the factorised kind.
    return wvf::WvfFactorizedSamplerNode::staticTypeKey();
}

} // namespace

TEST(SamplerNodes, ReadersTakeSoundNodesAndRefuseBrokenOnes)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    lxtest::TempDir dir;
    const std::string path = dir.file("samplers.wvf");
    std::vector<wvf::sample::SampleOptions> materials;
    for (const NodeCase& c : kNodeCases)
        materials.push_back(sampleOptions(ESampleVariant::Ward, 1, 10.0, 1, c.material));
    // One file holds a material for each case, so the script is started once and not once per
    // case.
    ASSERT_TRUE(decodetest::writeMaterials(path, materials));
    {
        // Creates the sampler nodes of the wanted kinds, without data of their own from this test,
        // and closes the file at the end of the block so that the script can edit it.
        wvf::WvfFile file(decodetest::widePath(path), false, false, false);
        for (const NodeCase& c : kNodeCases) {
            wvf::WvfRepresentationNode* node = representation(file, c.material);
            ASSERT_NE(node, nullptr) << c.material;
            ASSERT_NE(node->createSampler(nodeKey(c.node)), nullptr) << c.material;
        }
    }
    // Each case becomes one argument, such as 'WardGood=ndsa|2x3x6|f4|arange'. WardMissing ends
    // directly after the equals sign, so nothing is written for it.
    std::string edits;
    for (const NodeCase& c : kNodeCases)
        edits += " " + quoted(std::string(c.material) + "=" + c.specs);
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + quoted(fixtureScript()) + " edit " +
                                      quoted(path) + edits);
    // Without this check a failed script would leave nodes without data, and the refusal cases
    // would pass for the wrong reason.
    ASSERT_EQ(r.exitCode, 0) << r.output;

    wvf::WvfFile file(decodetest::widePath(path), false, true, false);
    for (const NodeCase& c : kNodeCases) {
        SCOPED_TRACE(c.material);
        auto sampler = newSampler(c.sampler);
        base::logging::CaptureSink sink;
        EXPECT_EQ(sampler->initFromWvf(representation(file, c.material)), c.ok);
        // Counts errors of any text, because the cases are refused for different reasons. Records
        // of lower severity are left out.
        std::size_t errors = 0;
        for (const auto& record : sink.records())
            errors += record.severity == static_cast<int>(base::logging::SeverityLevel::error) ? 1 : 0;
        // Exactly one error for a broken node, and none for a sound node or for one that belongs
        // to another kind.
        EXPECT_EQ(errors, c.logged ? 1u : 0u);
        if (!c.ok)
            continue;
        const float up[3] = {0.0f, 0.0f, 1.0f}, uv[2] = {0.0f, 0.0f};
        // The datasets hold a plain ramp and not a real distribution, so the density has no known
        // value; it only has to be finite.
        EXPECT_TRUE(std::isfinite(sampler->pdf(up, up, uv, nullptr)));
        // The factorised sampler has no parameter texture, and parametersOf would throw for it.
        if (std::string(c.sampler) == "Factorized")
            continue;
        // Texel (x, y) channel c holds element ((y * 3 + x) * channels + c)
        // of the (height, width, channels) dataset.
        const auto& p = parametersOf(*sampler);
        ASSERT_EQ(p.width(), 3u);
        ASSERT_EQ(p.height(), 2u);
        // With six channels, texel (1, 1) channel 2 is element (1 * 3 + 1) * 6 + 2 = 26 and has to
        // hold 0.26; with seven channels it is element 30 and holds 0.30. The unequal sizes 2 and
        // 3 make swapped rows and columns show.
        for (std::size_t y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < 3; ++x)
                for (std::size_t ch = 0; ch < p.channels(); ++ch)
                    EXPECT_EQ(p.texel(x, y)[ch], static_cast<float>(((y * 3 + x) * p.channels() + ch) * 0.01));
    }
}
