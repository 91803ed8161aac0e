/*
 * Checks how colour specs and spectra are read from, written to and cached in a Wvf file. Most
 * tests fill nodes of a temporary SpecFile, read them back and compare the result or the warnings
 * logged on the way. Where the stored layout itself matters, h5py or h5ls acts as a second,
 * independent writer or reader. The file is closed while such a tool runs, which ends the life of
 * its node objects, so paths are kept as strings and nodes are looked up again after reopening.
 */
#include <Wvf/resource/ColorSpecFile.h>

#include <Wvf/WvfAuxiliaryNodes.h>
#include <Wvf/WvfNodes.h>

#include <LUMERIX/utils/SpectralSampling.h>
#include <LUMERIX/utils/Texture.h>

#include "TestSupport.h"

#include <base/Logging.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

using namespace wvf;
using namespace wvf::resource;

namespace {

// Widens byte by byte, so it gives the right path only for ASCII names.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Looks for a part of the message, so an expected text may leave out what stands before or after
// it. It returns the number of matches because the tests demand exactly one warning, not just
// some.
std::size_t countWarnings(const base::logging::CaptureSink& sink, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& r : sink.records())
        if (r.severity == static_cast<int>(base::logging::SeverityLevel::warning) &&
            r.message.find(text) != std::string::npos)
            ++n;
    return n;
}

// Used as failure output, so that a missing warning shows what was logged in its place.
std::string allMessages(const base::logging::CaptureSink& sink)
{
    std::string all;
    for (const auto& r : sink.records())
        all += r.message + "\n";
    return all;
}

struct SpecFile {
    // The order of the members matters. The directory must exist before path is initialised from
    // it, and since members are destroyed in reverse, the file is closed before the directory
    // object goes.
    lxtest::TempDir dir;
    std::string path = dir.file("colors.wvf");
    std::unique_ptr<WvfFile> file;

    SpecFile() { open(true); }
    void open(bool createNew)
    {
        // make_unique builds the new WvfFile before the assignment destroys the old one. Without
        // this reset two objects would have the same path open for a moment.
        file.reset();
        file = std::make_unique<WvfFile>(wide(path), createNew, false, false);
        EXPECT_TRUE(file->isOpen());
    }
    void close() { file.reset(); }
    // Returns the existing child or creates it, so a test may ask for the same name twice and gets
    // one node.
    WvfColorSpecNode* node(const std::string& name)
    {
        auto* all = file->colorSpecs(true);
        if (auto* n = all->getChildAs<WvfColorSpecNode>(name))
            return n;
        return all->createChildAs<WvfColorSpecNode>(name, false);
    }
    // Reading an unchanged node again gives the same cached object, so pointer equality tells a
    // cached result from a new one. With complete set, the spec also gets its reconstruction.
    ColorSpecPtr read(WvfColorSpecNode* n, bool complete = false) { return getColorSpec(n, complete); }
};

// Row k is a bell curve centred at 430 + 70k with a width of 45, so three rows peak at 430, 500
// and 570. No row is a multiple of another, which lets them stand for independent channels. The
// default grid has 31 samples, 400 to 700 in steps of 10.
ReflectanceSpectra gaussians(std::size_t rows, float first = 400, float last = 700, float step = 10)
{
    const std::vector<float> w = LUMERIX::utils::spectralSampling(first, last, step);
    // The constructor takes the number of samples first, while values are addressed by row and
    // then sample.
    ReflectanceSpectra r(w.size(), rows);
    r.wavelengths = w;
    for (std::size_t k = 0; k < rows; ++k)
        for (std::size_t i = 0; i < w.size(); ++i)
            r.values(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(i)) =
                std::exp(-std::pow((w[i] - 430.0f - 70.0f * static_cast<float>(k)) / 45.0f, 2.0f));
    return r;
}

// Takes the array by value, so a test can write the nine numbers in braces at the call.
bool writeMatrix(WvfColorSpecNode* n, const std::string& name, std::array<float, 9> m)
{
    return setColorMatrix(n, name, m.data(), true, false);
}

const std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

// A node written by an independent HDF5 writer (h5py) with nothing but the
// observer reads as a 3-channel XYZ spec named after the node (up to the
// first underscore), once per path.
TEST(ColorSpecFile, ObserverOnlyNodeMadeByH5py)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    SpecFile f;
    // Also makes the collection group that the script opens by name; h5py would raise an error if
    // it were absent.
    ASSERT_NE(f.file->colorSpecs(true), nullptr);
    // h5py opens the file for writing next, so it must be closed here: the new group has to be on
    // disk, and HDF5 may refuse a second opening while the first one holds its lock.
    f.close();
    const std::string script = "import h5py\n"
                               "f = h5py.File('" + f.path + "', 'r+')\n"
                               "g = f['com.orvex.ColorSpecs'].create_group('Camera_2')\n"
                               "g.attrs['wvf.type'] = 'com.orvex.ColorSpec'\n"
                               "t = g.create_group('com.orvex.TristimulusSpec')\n"
                               "t.attrs['wvf.type'] = 'com.orvex.Regular'\n"
                               "t['Observer'] = 'CIE1931_2Degree'\n"
                               "f.close()\n";
    ASSERT_TRUE(lxtest::writeFileBytes(f.dir.file("make.py"), script));
    const auto run = lxtest::runCommand(lxtest::pythonWithScience() + " " + f.dir.file("make.py"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Opened without createNew, which keeps what the script has added.
    f.open(false);

    auto* node = dynamic_cast<WvfColorSpecNode*>(f.file->findNode("/com.orvex.ColorSpecs/Camera_2"));
    ASSERT_NE(node, nullptr);
    // Index 0 is the observer that the script stored under the name CIE1931_2Degree.
    EXPECT_EQ(observer(node), EObserver::fromIndex(0));
    const ColorSpecPtr spec = f.read(node);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->name(), "Camera");
    EXPECT_EQ(spec->channelCount(), 3u);
    EXPECT_TRUE(spec->projection()->canonical->isEquivalent(*CanonicalSpectralProjectionSpec::XYZ()));
    EXPECT_TRUE(isIdentityTransform(spec->transformTo(SpectralProjectionSpec::XYZ_E(), false)));
    EXPECT_EQ(f.read(node), spec) << "read once, then cached";
    // Reading by path reaches the same cache entry as reading by node.
    EXPECT_EQ(readColorSpec(f.file.get(), node->path(), nullptr, false), spec);
    EXPECT_EQ(spec->cacheFile(), f.file.get());
    EXPECT_EQ(spec->cachePath(), node->path());

    // Asked complete, the cached spec gets its reconstruction and replaces
    // the entry.
    const ColorSpecPtr complete = f.read(node, true);
    EXPECT_NE(complete, spec);
    EXPECT_EQ(complete->reconstruction(), defaultXyzSpectralReconstructionSpec());
    EXPECT_EQ(f.read(node, true), complete);
    EXPECT_EQ(spec->cacheFile(), nullptr) << "the replaced entry is detached";

    EXPECT_EQ(getColorSpec(nullptr, false), nullptr);
    // A missing file decides the result even though the path and the node passed along are both
    // valid.
    EXPECT_EQ(readColorSpec(nullptr, node->path(), node, false), nullptr);
    EXPECT_EQ(readColorSpec(f.file.get(), "/nothing/here", nullptr, false), nullptr);
}

TEST(ColorSpecFile, ColorMatrixDefinitions)
{
    SpecFile f;
    LUMERIX::utils::ColorSpaceLinear srgb("sRGB");
    std::array<float, 9> srgbMatrix;
    // Copied out of the colour space as nine plain floats, to serve both as matrix to write and as
    // expected result.
    std::copy(srgb.matrix.m, srgb.matrix.m + 9, srgbMatrix.begin());

    // "sRGB" alone: the colour space's channels are sRGB, so its XYZ matrix is sRGB's.
    auto* a = f.node("onlySrgb");
    ASSERT_TRUE(writeMatrix(a, "sRGB", kIdentity));
    float m[9];
    ASSERT_TRUE(f.read(a)->xyzMatrix(m));
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], srgbMatrix[static_cast<std::size_t>(i)], 1e-6f);

    // Kept open for both nodes that follow. The consistent one must leave it empty, messages of
    // any severity included, before the other adds its warning.
    base::logging::CaptureSink sink;
    // "XYZ" and a consistent "sRGB": no message.
    auto* b = f.node("consistent");
    ASSERT_TRUE(writeMatrix(b, "XYZ", srgbMatrix));
    // The identity says that the channels are sRGB, which is just what the XYZ matrix above says
    // too.
    ASSERT_TRUE(writeMatrix(b, "sRGB", kIdentity));
    ASSERT_TRUE(f.read(b));
    EXPECT_EQ(sink.count(), 0u) << allMessages(sink);

    // An inconsistent "sRGB": the message, and "XYZ" stays in force.
    auto* c = f.node("inconsistent");
    ASSERT_TRUE(writeMatrix(c, "XYZ", srgbMatrix));
    // Doubling the first channel contradicts the XYZ matrix written just before.
    ASSERT_TRUE(writeMatrix(c, "sRGB", {2, 0, 0, 0, 1, 0, 0, 0, 1}));
    ASSERT_TRUE(f.read(c)->xyzMatrix(m));
    EXPECT_EQ(countWarnings(sink, "Wvf color spec 'inconsistent': Color matrix 'sRGB': Inconsistent definition w.r.t. "
                                  "XYZ color matrix. Ignored."),
              1u)
        << allMessages(sink);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], srgbMatrix[static_cast<std::size_t>(i)]);
}

// Every warning of the colour-spec reader and writer, each from a node that
// shows it.
TEST(ColorSpecFile, EveryWarningReachesTheLog)
{
    struct Case {
        const char* node;
        // Puts the node into the state that provokes the warning; it runs before the sink is
        // opened.
        std::function<void(WvfColorSpecNode*)> make;
        std::string message;
    };
    const std::vector<float> w = LUMERIX::utils::spectralSampling(400, 700, 10);
    // Each row breaks a single rule. In "singular" the first two rows of the matrix are equal, so
    // it has no inverse; "incomplete" gives primaries but no white point.
    const Case cases[] = {
        {"noIlluminant", [](WvfColorSpecNode* n) { setMethod(n, ETristimulusMethod::fromIndex(0), false); },
         "Invalid or incompatible color spec 'noIlluminant' encountered in Wvf file: Could not derive a valid "
         "(canonical) spectral projection."},
        {"singular", [](WvfColorSpecNode* n) { writeMatrix(n, "XYZ", {1, 2, 3, 1, 2, 3, 0, 0, 1}); },
         "Invalid or incompatible color spec 'singular' encountered in Wvf file: Could not derive a valid spectral "
         "projection."},
        {"mismatch",
         [](WvfColorSpecNode* n) {
             // Two spectra to reconstruct from, while the node's colour space does not have two
             // primaries. The sizes must agree, since each primary needs its own spectrum.
             const ReflectanceSpectra two = gaussians(2);
             auto* m = toSpectralMatrix(n, true);
             writeWavelengths(m, two.wavelengths.data(), two.size());
             writeSpectraValues(m, two.values.data(), two.rows(), two.size());
         },
         "Invalid color spec 'mismatch' encountered in Wvf file: Mismatch between number of primaries and size of "
         "to-spectral matrix."},
        {"system", [](WvfColorSpecNode* n) { writeMatrix(n, "system", {2, 0, 0, 0, 1, 0, 0, 0, 1}); },
         "Wvf color spec 'system': Unexpected system color matrix encountered (target color space unknown). Ignored."},
        // "cRGB" comes before "system" in byte order, so "system" redefines.
        {"redefined",
         [](WvfColorSpecNode* n) {
             // Written first but read second, so the order of writing does not matter. The doubled
             // channel of "cRGB" is taken, and this identity is the matrix refused.
             writeMatrix(n, "system", kIdentity);
             writeMatrix(n, "cRGB", {2, 0, 0, 0, 1, 0, 0, 0, 1});
         },
         "Wvf color spec 'redefined': Color matrix 'system': Inconsistent redefinition of system color matrix. Ignored."},
        {"unknownName", [](WvfColorSpecNode* n) { writeMatrix(n, "Bogus", kIdentity); },
         "Wvf color spec 'unknownName': Color matrix name 'Bogus' unknown. Ignored."},
        {"incomplete", [](WvfColorSpecNode* n) { setPrimaries(n, {{0.64f, 0.33f}, {0.3f, 0.6f}, {0.15f, 0.06f}}, false); },
         "Wvf color spec 'incomplete': Incomplete chromaticities specification encountered (both primaries and white "
         "point must be given). Ignored."},
        {"fiveChannels",
         [](WvfColorSpecNode* n) {
             // Five response rows make a space of five channels. Primaries and a white point
             // describe three, so even the white point alone is refused here, with another text
             // than in "incomplete".
             const ReflectanceSpectra five = gaussians(5);
             auto* r = spectralResponse(spectralSpec(n, true), true);
             writeWavelengths(r, five.wavelengths.data(), five.size());
             writeSpectraValues(r, five.values.data(), five.rows(), five.size());
             setWhitePoint(n, {0.3127f, 0.329f}, false);
         },
         "Wvf color spec 'fiveChannels': Specification of chromaticities not supported for non-trichromatic color "
         "spaces. Ignored."},
        {"inconsistentXyz",
         [](WvfColorSpecNode* n) {
             // Primaries and white point together already fix the XYZ matrix. Twice the identity
             // contradicts them, and it is the matrix that gets ignored.
             setPrimaries(n, {{0.64f, 0.33f}, {0.3f, 0.6f}, {0.15f, 0.06f}}, false);
             setWhitePoint(n, {0.3127f, 0.329f}, false);
             writeMatrix(n, "XYZ", {2, 0, 0, 0, 2, 0, 0, 0, 2});
         },
         "XYZ color matrix of Wvf color spec inconsistent with chromaticity specification. Ignored."},
        {"descending",
         [w](WvfColorSpecNode* n) {
             // The same wavelengths backwards, 700 down to 400. The number still fits the three
             // spectra below, which use the same grid, so only the order is wrong.
             std::vector<float> down(w.rbegin(), w.rend());
             const ReflectanceSpectra three = gaussians(3);
             auto* r = spectralResponse(spectralSpec(n, true), true);
             writeWavelengths(r, down.data(), down.size());
             writeSpectraValues(r, three.values.data(), three.rows(), three.size());
         },
         "wavelengths do not ascend strictly"},
    };
    SpecFile f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        auto* n = f.node(c.node);
        ASSERT_NE(n, nullptr);
        c.make(n);
        // Opened after the node has been made, so that it counts the reader's messages and not
        // those of the writing functions.
        base::logging::CaptureSink sink;
        const ColorSpecPtr spec = f.read(n);
        EXPECT_TRUE(spec) << "the reader still returns what it could build";
        EXPECT_EQ(countWarnings(sink, c.message), 1u) << allMessages(sink);
    }

    // The writer's refusal.
    base::logging::CaptureSink sink;
    // The list with 0.5 holds the observer-specific parameter; the response, the light and the
    // last list are empty, so it alone is the reason for the refusal.
    const auto canonical = std::make_shared<const CanonicalSpectralProjectionSpec>(
        EObserver::fromIndex(0), std::vector<float>{0.5f}, ReflectanceSpectra{}, ETristimulusMethod{}, EIlluminant{},
        Spectrum{}, std::vector<float>{});
    const ColorSpecPtr withParameters =
        ColorSpec::create("observerSpecific", std::make_shared<const SpectralProjectionSpec>(canonical), nullptr);
    EXPECT_EQ(withParameters->writeToFile(f.file.get(), WvfVersion{1, 5, 0}), nullptr);
    EXPECT_EQ(countWarnings(sink, "Color spec 'observerSpecific' not written to Wvf file: Wvf 1.5 does not support "
                                  "CIE-observer-specific parameters."),
              1u)
        << allMessages(sink);
    // A refused write must leave no node behind, not even an empty one that a later read would
    // take for a spec.
    EXPECT_EQ(f.file->colorSpecs(true)->getChild("observerSpecific"), nullptr);
}

// Independent oracle: h5ls lists the nodes the writer made.
TEST(ColorSpecFile, WritingReusesEqualNodesAndNumbersOthers)
{
    LXTEST_REQUIRE_PROGRAM("h5ls");
    SpecFile f;
    const WvfVersion v{1, 5, 0};
    LUMERIX::utils::ColorSpaceLinear srgb("sRGB,E");
    const ColorSpecPtr a = makeColorSpecFromColorSpace(srgb, true, "x");
    // The name comes from the colour space, not from the "x" passed along.
    ASSERT_EQ(a->name(), "sRGB,E");
    // Another object with the same content, which has no cache entry of its own yet. When it gets
    // the node of the first one, the writer must have compared it with what the file holds.
    const ColorSpecPtr a2 = makeColorSpecFromColorSpace(srgb, true, "x");
    WvfColorSpecNode* na = a->writeToFile(f.file.get(), v);
    ASSERT_NE(na, nullptr);
    EXPECT_EQ(a->writeToFile(f.file.get(), v), na) << "cached: nothing written";
    EXPECT_EQ(a2->writeToFile(f.file.get(), v), na) << "an identical spec reuses the node";
    LUMERIX::utils::ColorSpaceLinear adobe("AdobeRGB,E");
    const float* m = adobe.matrix.m;
    // The name is taken but the matrix is another, so the writer has to keep the old node and
    // append a number to the new name.
    const ColorSpecPtr b = makeColorSpecFromMatrix(m, false, "sRGB,E");
    WvfColorSpecNode* nb = b->writeToFile(f.file.get(), v);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(nb->name(), "sRGB,E_1");
    const ColorSpecPtr underscore = makeColorSpecFromMatrix(m, false, "my_space");
    WvfColorSpecNode* nu = underscore->writeToFile(f.file.get(), v);
    ASSERT_NE(nu, nullptr);
    // Ends the life of the three node pointers; from here on the specs are compared with nodes
    // looked up afresh.
    f.close();

    const auto listing = lxtest::runCommand("h5ls '" + f.path + "/com.orvex.ColorSpecs'");
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    // The blank at the end matters: h5ls puts one after the name, and without it "sRGB,E" would be
    // found inside "sRGB,E_1" as well.
    EXPECT_NE(listing.output.find("sRGB,E "), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("sRGB,E_1 "), std::string::npos) << listing.output;
    // A node with number 2 would mean that the identical second spec was written instead of
    // reused.
    EXPECT_EQ(listing.output.find("sRGB,E_2"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("my_space "), std::string::npos) << listing.output;

    f.open(false);
    // If the node were missing, the cast would give null and so would the read, and the next line
    // would report it without a crash.
    const ColorSpecPtr readA = f.read(dynamic_cast<WvfColorSpecNode*>(f.file->findNode("/com.orvex.ColorSpecs/sRGB,E")));
    ASSERT_TRUE(readA);
    EXPECT_TRUE(*readA == *a);
    const ColorSpecPtr readB =
        f.read(dynamic_cast<WvfColorSpecNode*>(f.file->findNode("/com.orvex.ColorSpecs/sRGB,E_1")));
    ASSERT_TRUE(readB);
    // The number added on writing is cut off again on reading, so the spec gets its own name back.
    EXPECT_EQ(readB->name(), "sRGB,E");
    float mb[9];
    ASSERT_TRUE(readB->xyzMatrix(mb));
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(mb[i], m[i], 1e-6f);
    // The price of that rule is paid by names with an underscore of their own: the node keeps
    // "my_space" in full, but the spec read from it does not.
    const ColorSpecPtr readU =
        f.read(dynamic_cast<WvfColorSpecNode*>(f.file->findNode("/com.orvex.ColorSpecs/my_space")));
    ASSERT_TRUE(readU);
    EXPECT_EQ(readU->name(), "my") << "named after the node up to its first underscore";
}

// A node written over with another spec lost nothing of what the old one had
// (custom response, light, chromaticities, other colour matrices) and read
// back as a mixture of both.
TEST(ColorSpecFile, RewrittenNodeReadsBackAsTheSpecWritten)
{
    SpecFile f;
    auto* n = f.node("reused");
    const ReflectanceSpectra response = gaussians(3);
    // A flat light of 0.8 on the grid of the response. The spec written later has none, so a
    // remainder of it would show.
    Spectrum light(response.wavelengths, std::vector<float>(response.size(), 0.8f));
    const auto oldCanonical =
        std::make_shared<const CanonicalSpectralProjectionSpec>(response, light, std::vector<float>{});
    // Four chromaticity pairs: the three primaries, then the white point.
    const SpectralProjectionSpec old(oldCanonical, {{0.64f, 0.33f}, {0.3f, 0.6f}, {0.15f, 0.06f}, {0.31f, 0.33f}},
                                     nullptr);
    ASSERT_TRUE(old.isValid());
    ASSERT_TRUE(old.writeToNode(n, true));
    ASSERT_TRUE(writeMatrix(n, "sRGB", kIdentity));
    const SpectralReconstructionSpec oldReconstruction(gaussians(3));
    ASSERT_TRUE(oldReconstruction.write(n));
    // Confirms that the old state is complete and puts it into the cache. The read after the
    // rewriting must therefore not return this earlier object.
    ASSERT_EQ(f.read(n)->channelCount(), 3u);

    const ColorSpecPtr xyz = makeXyzColorSpec();
    // Projection and reconstruction are written by separate calls, and each has to remove what the
    // old spec left in its own part of the node.
    ASSERT_TRUE(xyz->projection()->writeToNode(n, true));
    ASSERT_TRUE(xyz->reconstruction()->write(n, true));
    const ColorSpecPtr back = f.read(n);
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *xyz);
    // The parts are also looked at one by one, so that a remainder is named by the line that
    // fails.
    EXPECT_TRUE(back->projection()->canonical->customResponse.empty());
    EXPECT_TRUE(back->projection()->canonical->lightSpectrum.empty());
    EXPECT_TRUE(back->reconstruction()->toSpectral.empty());
    ColorMatrixMap matrices;
    // False means that no colour matrix is left, so the "sRGB" one written separately above has
    // gone too.
    EXPECT_FALSE(colorMatrices(n, matrices));
}

// A spec cached in a file that is destroyed is detached, so a new file made
// at the same path (possibly at the same address) is written to.
TEST(ColorSpecFile, CachedSpecIsDetachedWhenItsFileGoes)
{
    SpecFile f;
    const ColorSpecPtr spec = makeColorSpecFromColorSpace(LUMERIX::utils::ColorSpaceLinear("sRGB,E"), true, "x");
    ASSERT_NE(spec->writeToFile(f.file.get(), WvfVersion{1, 5, 0}), nullptr);
    EXPECT_EQ(spec->cacheFile(), f.file.get());
    // Destroys the WvfFile while the spec lives on through its shared pointer. The spec must drop
    // both the file pointer and the path, or it would take a new file at the same address for one
    // it has already been written to.
    f.close();
    EXPECT_EQ(spec->cacheFile(), nullptr);
    EXPECT_TRUE(spec->cachePath().empty());
    // Starts an empty file, so the node can be found below only if the spec was written again.
    f.open(true);
    WvfColorSpecNode* written = spec->writeToFile(f.file.get(), WvfVersion{1, 5, 0});
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->file(), f.file.get());
    EXPECT_NE(f.file->findNode("/com.orvex.ColorSpecs/sRGB,E"), nullptr);
}

// Spectrum datasets that do not fit together are read as nothing; before,
// a "Data" of another shape was read past the buffer made for it.
TEST(ColorSpecFile, SpectrumDatasetsMustFit)
{
    struct Case {
        const char* what;
        std::vector<std::uint64_t> dataShape;
        std::vector<float> wavelengths;
        // Whether readSpectrum, which takes a single row, accepts the node.
        bool spectrum;
        // Whether readReflectanceSpectra, which takes a table of rows, accepts it.
        bool spectra;
    };
    // Each reader takes only its own number of dimensions: {3} is one spectrum and {2, 3} two rows
    // of three samples. {2, 1, 3} suits neither, although its middle dimension is 1. There must be
    // one wavelength for each sample of a row, and they must rise strictly, so 400, 400, 600 is
    // refused.
    const Case cases[] = {
        {"one spectrum", {3}, {400, 500, 600}, true, false},
        {"two rows", {2, 3}, {400, 500, 600}, false, true},
        {"three dimensions", {2, 1, 3}, {400, 500, 600}, false, false},
        {"short wavelengths", {2, 3}, {400, 500}, false, false},
        {"no wavelengths", {2, 3}, {}, false, false},
        {"descending", {3}, {600, 500, 400}, false, false},
        {"repeated", {2, 3}, {400, 400, 600}, false, false},
    };
    SpecFile f;
    auto* holder = f.node("holder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* n = holder->createChildAs<WvfSpectrumArrayNode>(c.what, true);
        ASSERT_NE(n, nullptr);
        // Product of the dimensions: {2, 1, 3} gives 6 values.
        std::uint64_t count = 1;
        for (std::uint64_t d : c.dataShape)
            count *= d;
        std::vector<float> data(count);
        // Each value is different, so a shifted or transposed read cannot pass.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = 0.1f * static_cast<float>(i + 1);
        ASSERT_TRUE(n->writeFloatArray("Data", data.data(), static_cast<int>(c.dataShape.size()), c.dataShape.data()));
        // An empty list means that the dataset is not written at all, not that it is written with
        // length 0.
        if (!c.wavelengths.empty()) {
            ASSERT_TRUE(writeWavelengths(n, c.wavelengths.data(), c.wavelengths.size()));
        }
        const Spectrum s = readSpectrum(n);
        const ReflectanceSpectra r = readReflectanceSpectra(n);
        EXPECT_EQ(!s.empty(), c.spectrum);
        EXPECT_EQ(!r.empty(), c.spectra);
        if (c.spectra) {
            EXPECT_EQ(r.rows(), 2u);
            // Row 1, sample 2 in rows of three is element 1*3 + 2 = 5 of the data written.
            EXPECT_EQ(r.values(1, 2), data[5]);
            EXPECT_EQ(r.wavelengths, c.wavelengths);
        }
        if (c.spectrum) {
            EXPECT_EQ(s.values, data);
        }
    }
    EXPECT_TRUE(readSpectrum(nullptr).empty());
    EXPECT_TRUE(readReflectanceSpectra(nullptr).empty());
}

TEST(ColorSpecFile, SpectrumResources)
{
    SpecFile f;
    auto* holder = f.node("holder");
    // Every sample is 0.5; only the grid differs between the spectra, which is what the merging
    // below depends on.
    auto makeSpectrum = [&](const std::string& name, float first, float last, float step) {
        auto* n = holder->createChildAs<WvfSpectrumNode>(name, true);
        const std::vector<float> w = LUMERIX::utils::spectralSampling(first, last, step);
        const std::vector<float> v(w.size(), 0.5f);
        EXPECT_TRUE(writeWavelengths(n, w.data(), w.size()));
        EXPECT_TRUE(writeSpectrumValues(n, v.data(), v.size()));
        return n;
    };
    ColorSpecPtr spec;
    std::vector<LUMERIX::utils::Texture<float>> textures;
    // Passed to each call in turn and extended by one row each time, whereas the spec and the
    // texture are set by the call.
    ReflectanceSpectra examples;
    ASSERT_TRUE(readSpectrumResource(makeSpectrum("a", 400, 700, 10), spec, textures, &examples));
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->name(), "XYZ,E");
    // A spectrum becomes a constant colour: one texel with three XYZ channels.
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].width(), 1u);
    EXPECT_EQ(textures[0].channels(), 3u);
    ASSERT_TRUE(readSpectrumResource(makeSpectrum("b", 380, 780, 5), spec, textures, &examples));
    ASSERT_TRUE(readSpectrumResource(makeSpectrum("c", 400, 700, 10), spec, textures, &examples));
    EXPECT_EQ(examples.rows(), 3u);
    // The grids 400 to 700 by 10 and 380 to 780 by 5 merge into their common range at the finer
    // step: (700 - 400) / 5 + 1 = 61 samples. The third spectrum comes on the coarse grid and must
    // not thin this out again.
    ASSERT_EQ(examples.size(), 61u);
    EXPECT_FLOAT_EQ(examples.wavelengths.front(), 400.0f);
    EXPECT_FLOAT_EQ(examples.wavelengths.back(), 700.0f);

    auto* empty = holder->createChildAs<WvfSpectrumNode>("empty", true);
    // A mark that no conversion of the spectra above would produce, to show that a failed read
    // does not write to its outputs.
    textures[0].data()[0] = 42.0f;
    EXPECT_FALSE(readSpectrumResource(empty, spec, textures, &examples));
    EXPECT_EQ(textures[0].data()[0], 42.0f) << "left untouched";
    EXPECT_EQ(examples.rows(), 3u);
}

TEST(ColorSpecFile, ResourceLookups)
{
    SpecFile f;
    auto* spec = f.node("Paint");
    auto* materials = f.file->materials(true);
    auto* material = materials->createMaterialChild("M", false);
    ASSERT_NE(material, nullptr);
    auto* resources = material->resources(true);
    auto* group = resources->createChildAs<WvfResourceCollectionNode>("Group", false);
    ASSERT_NE(group, nullptr);
    auto* data = group->createChildAs<WvfDataNode>("Color", false);
    ASSERT_NE(data, nullptr);
    // Neither the data node nor the collection above it holds a reference or a name so far, so
    // there is nothing to find.
    EXPECT_EQ(colorSpecNode(data, true), nullptr);
    // Written on the collection, not on the data node, so it can be found only by looking upwards.
    ASSERT_TRUE(group->writeReference("ColorSpec", group->makeReference(spec, false, true)));
    EXPECT_EQ(ownColorSpecNode(data), spec) << "inherited from the resource collection above";
    auto* other = f.node("Other");
    // A name, not a reference: it is looked up among the colour specs of the file.
    ASSERT_TRUE(data->writeAsciiString("RColorSpec", "Other"));
    EXPECT_EQ(colorSpecByName(data), other);
    EXPECT_EQ(colorSpecNode(data, false), other) << "the resource's own name before the collection's reference";
}

// Adapting to a representation reads its "ExampleReflectanceSpectra".
TEST(ColorSpecFile, AdaptedToARepresentationsExamples)
{
    SpecFile f;
    auto* material = f.file->materials(true)->createMaterialChild("M", false);
    ASSERT_NE(material, nullptr);
    auto* representation = dynamic_cast<WvfRepresentationNode*>(
        material->representations(true)->appendRepresentation(WvfSvbrdfNode::staticTypeKey()));
    ASSERT_NE(representation, nullptr);
    // An XYZ space under D65 without a reconstruction of its own, so what the adapted specs have
    // must come from the adaptation.
    const ColorSpecPtr d65 = ColorSpec::create(
        "d65",
        std::make_shared<const SpectralProjectionSpec>(std::make_shared<const CanonicalSpectralProjectionSpec>(
            EObserver::fromIndex(0), std::vector<float>{}, ReflectanceSpectra{}, ETristimulusMethod::fromIndex(0),
            EIlluminant::fromString(L"D65"), Spectrum{}, std::vector<float>{})),
        nullptr);
    // Taken before any examples are stored, as the one to compare with: without them the default
    // reconstruction is used.
    const ColorSpecPtr withoutExamples = d65->adaptedTo(representation);
    ASSERT_TRUE(withoutExamples);
    EXPECT_TRUE(withoutExamples->reconstruction()->isDefault);

    // Four examples on 36 samples, more than the spec has channels. The reconstruction computed
    // from them must still have three rows, one for each channel.
    const ReflectanceSpectra examples = gaussians(4, 380, 730, 10);
    auto* node = representation->spectrumArray("ExampleReflectanceSpectra", true);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(writeWavelengths(node, examples.wavelengths.data(), examples.size()));
    ASSERT_TRUE(writeSpectraValues(node, examples.values.data(), examples.rows(), examples.size()));
    // Confirms first that the examples are stored and found under the representation, so that a
    // failure further down lies with the adaptation.
    ASSERT_EQ(readReflectanceSpectra(representation->exampleReflectanceSpectra()), examples);
    const ColorSpecPtr adapted = d65->adaptedTo(representation);
    ASSERT_TRUE(adapted);
    EXPECT_FALSE(adapted->reconstruction()->isDefault);
    EXPECT_EQ(adapted->reconstruction()->toSpectral.rows(), 3u);
    EXPECT_NE(adapted->reconstruction()->directTransform(CanonicalSpectralProjectionSpec::XYZ()), nullptr);
    EXPECT_FALSE(*adapted->reconstruction() == *withoutExamples->reconstruction());
}

// A sparse dataset (made by h5py, nothing stored) may claim more elements
// than memory or an index holds; reading it must neither overflow the
// element count nor die allocating it.
TEST(ColorSpecFile, HugeSparseSpectraAreRefused)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    SpecFile f;
    auto* holder = f.node("holder");
    // The nodes are made here, so that they have the right type; the script adds only the
    // datasets.
    ASSERT_NE(holder->createChildAs<WvfSpectrumArrayNode>("overflowing", false), nullptr);
    ASSERT_NE(holder->createChildAs<WvfSpectrumArrayNode>("large", false), nullptr);
    const std::string holderPath = holder->path();
    f.close();
    // 2^40 rows of 2^40 samples are 2^80 elements, a product that wraps to 0 in 64 bits and would
    // look like a tiny dataset. 2^20 times 2^30 is 2^50 elements, which can be counted but would
    // need 2^52 bytes. The file itself stays small because chunks take up space only once they are
    // written.
    const std::string script =
        "import h5py\n"
        "f = h5py.File('" + f.path + "', 'r+')\n"
        "for name, rows, n in (('overflowing', 2**40, 2**40), ('large', 2**20, 2**30)):\n"
        "    g = f['" + holderPath + "/' + name]\n"
        "    g.create_dataset('Data', shape=(rows, n), dtype='f4', chunks=(1, 1024))\n"
        "    g.create_dataset('Wavelengths', shape=(n,), dtype='f4', chunks=(1024,))\n"
        "f.close()\n";
    ASSERT_TRUE(lxtest::writeFileBytes(f.dir.file("make.py"), script));
    const auto run = lxtest::runCommand(lxtest::pythonWithScience() + " " + f.dir.file("make.py"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    f.open(false);
    for (const char* name : {"overflowing", "large"}) {
        SCOPED_TRACE(name);
        // A new sink for each node, so each must log its own refusal exactly once.
        base::logging::CaptureSink sink;
        auto* node = f.file->findNode(holderPath + "/" + name);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(readReflectanceSpectra(node).empty());
        EXPECT_EQ(countWarnings(sink, "too large to be read"), 1u) << allMessages(sink);
    }
}

// Independent oracle: h5py reads the layout the writer made.
TEST(ColorSpecFile, WrittenLayoutAsH5pySeesIt)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    SpecFile f;
    const ColorSpecPtr spec = makeColorSpecFromColorSpace(LUMERIX::utils::ColorSpaceLinear("sRGB,D65"), true, "x");
    WvfColorSpecNode* node = spec->writeToFile(f.file.get(), WvfVersion{1, 5, 0});
    ASSERT_NE(node, nullptr);
    // Copied out before the file is closed, since the node goes with it.
    const std::string nodePath = node->path();
    f.close();
    // Prints one fact per line in a fixed order that the checks below follow. The observer may
    // arrive as bytes or as a string, depending on h5py, so both are accepted.
    const std::string script =
        "import h5py\n"
        "f = h5py.File('" + f.path + "', 'r')\n"
        "g = f['" + nodePath + "']\n"
        "print(g.attrs['wvf.type'])\n"
        "print(list(g['Version'][()]))\n"
        "o = g['com.orvex.TristimulusSpec/Observer'][()]\n"
        "print(o.decode() if isinstance(o, bytes) else o)\n"
        "print('Method' in g['com.orvex.TristimulusSpec'])\n"
        "c = g['com.orvex.Chromaticities']\n"
        "print(' '.join('%.4f' % v for k in ('RedPrimary', 'GreenPrimary', 'BluePrimary', 'WhitePoint') for v in c[k][()]))\n"
        "m = g['com.orvex.ColorMatrices/XYZ']\n"
        "print(m.shape, m.dtype)\n"
        "print(' '.join('%.4f' % v for v in m[()].ravel()))\n"
        "print('ToSpectralMatrix' in g)\n";
    ASSERT_TRUE(lxtest::writeFileBytes(f.dir.file("read.py"), script));
    const auto run = lxtest::runCommand(lxtest::pythonWithScience() + " " + f.dir.file("read.py"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // IEC 61966-2-1: sRGB primaries and D65; the row-vector matrix is the
    // transpose of the standard's.
    const std::string expected = "com.orvex.ColorSpec\n"
                                 "[1, 5, 0]\n"
                                 "CIE1931_2Degree\n"
                                 "False\n"
                                 "0.6400 0.3300 0.3000 0.6000 0.1500 0.0600 0.3127 0.3290\n"
                                 "(3, 3) float32\n";
    // Only the fixed part is compared as text. The matrix that follows can differ in its last
    // printed digit and is read as numbers.
    EXPECT_EQ(run.output.substr(0, expected.size()), expected) << run.output;
    std::istringstream rest(run.output.substr(expected.size()));
    // Transposed, the Y row of the standard, 0.2126 0.7152 0.0722, appears at positions 1, 4 and
    // 7.
    const double iec[9] = {0.4124, 0.2126, 0.0193, 0.3576, 0.7152, 0.1192, 0.1805, 0.0722, 0.9505};
    for (double v : iec) {
        double read = 0;
        rest >> read;
        // Both sides are rounded to four decimals, each off by up to 0.5e-4, so even equal
        // matrices may differ by 1e-4 here.
        EXPECT_NEAR(read, v, 1.5e-4);
    }
    std::string toSpectral;
    // After the nine numbers the stream stands at the last line, the answer about
    // ToSpectralMatrix.
    rest >> toSpectral;
    EXPECT_EQ(toSpectral, "False") << "nothing to reconstruct, nothing written";
}
