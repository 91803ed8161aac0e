/*
 * Checks how colour specs are built, compared, adapted and turned into transforms. A canonical
 * spec, made from an observer with an illuminant or from a custom response table, fixes the
 * spectral side. A projection spec puts chromaticities or a matrix on top of it, and a colour spec
 * joins that projection with an optional reconstruction leading back to spectra. The helpers build
 * these layers from the inside out, and the tests compare the results with colorimetric values,
 * library tables or exact messages. Transform matrices act on row vectors, so rows are inputs and
 * columns are outputs.
 */
#include <Wvf/resource/ColorSpec.h>

#include <Wvf/WvfVersion.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/SpectralData.h>
#include <LUMERIX/utils/SpectralSampling.h>

#include <base/Logging.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace wvf::resource;
using LUMERIX::utils::ColorSpaceLinear;

namespace {

// Index 0 has to stay in step with cieObserverTable[0], which CanonicalSpecs uses as the expected
// data for this observer.
EObserver cie1931() { return EObserver::fromIndex(0); }
ETristimulusMethod defaultMethod() { return ETristimulusMethod::fromIndex(0); }
EIlluminant named(const wchar_t* name) { return EIlluminant::fromString(name); }

// Every argument after the observer has an empty default, so a test names only what it varies. A
// custom response table goes with an empty or non-standard observer, while a standard observer is
// paired with a method and an illuminant.
CanonicalSpecPtr canonical(EObserver o, ETristimulusMethod m = {}, EIlluminant i = {}, ReflectanceSpectra custom = {},
                           Spectrum light = {}, std::vector<float> normalization = {},
                           std::vector<float> observerParameters = {})
{
    // The constructor takes its arguments in another order than this helper. observerParameters
    // and normalization are both float vectors, so swapping them would still compile.
    return std::make_shared<const CanonicalSpectralProjectionSpec>(o, observerParameters, custom, m, i, light,
                                                                   normalization);
}

// Builds a smooth synthetic response with one Gaussian per channel. Channel k peaks at 420 + 60k
// with the value 1 and falls to exp(-1), about 0.37, at 40 to either side; channel 2 thus peaks at
// 540. Up to five channels peak inside the 400 to 700 range, while a sixth would peak at 720,
// outside it.
ReflectanceSpectra responseOf(std::size_t rows)
{
    const std::vector<float> w = LUMERIX::utils::spectralSampling(400, 700, 10);
    // The constructor takes the wavelength count first, but values is indexed by channel first and
    // wavelength second.
    ReflectanceSpectra r(w.size(), rows);
    r.wavelengths = w;
    for (std::size_t k = 0; k < rows; ++k)
        for (std::size_t i = 0; i < w.size(); ++i)
            r.values(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(i)) =
                std::exp(-std::pow((w[i] - 420.0f - 60.0f * static_cast<float>(k)) / 40.0f, 2.0f));
    return r;
}

// Counts records that are exactly of warning severity and contain the text, so the same message
// logged at another severity does not count.
std::size_t countSpecWarnings(const base::logging::CaptureSink& sink, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& r : sink.records())
        if (r.severity == static_cast<int>(base::logging::SeverityLevel::warning) &&
            r.message.find(text) != std::string::npos)
            ++n;
    return n;
}

// responseOf(3) with one element changed below the 1e-8 quantisation step
// (and above float rounding), and the unchanged twin.
std::pair<ReflectanceSpectra, ReflectanceSpectra> twinsWithNoise()
{
    ReflectanceSpectra a = responseOf(3);
    // The small value is what lets the noise survive. Floats near 0.001 are about 1.2e-10 apart,
    // so adding 2e-10 changes the number. The Gaussian value here, exp(-1) or about 0.37, has a
    // spacing of about 3e-8, and the same addition would be rounded away.
    a.values(1, 4) = 0.001f;
    ReflectanceSpectra b = a;
    b.values(1, 4) = 0.001f + 2e-10f;
    return {a, b};
}

// Adds neither chromaticities nor a matrix, so the spec's channels are those of the canonical spec
// itself. Without a second argument the spec has no reconstruction.
ColorSpecPtr specOn(const CanonicalSpecPtr& c, ReconstructionSpecPtr r = nullptr)
{
    return ColorSpec::create("test", std::make_shared<const SpectralProjectionSpec>(c), std::move(r));
}

} // namespace

// Independent oracle: the IEC 61966-2-1 matrix from linear sRGB to XYZ (column
// vectors), whose transpose is the row-vector matrix.
TEST(ColorSpec, XyzMatrixOfSrgbIsTheIecMatrix)
{
    const double iec[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    ColorSpaceLinear space;
    ASSERT_TRUE(ColorSpaceLinear::parse("sRGB,D65", space, true));
    const ColorSpecPtr spec = makeColorSpecFromColorSpace(space, true, "fallback");
    // The name comes from the colour space; the fallback passed in is not used here.
    EXPECT_EQ(spec->name(), "sRGB,D65");
    float m[9];
    ASSERT_TRUE(spec->xyzMatrix(m));
    // The indices are swapped on one side to compare with the transpose. For example m[1], red's
    // contribution to Y, is checked against iec[1][0] = 0.2126.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m[r * 3 + c], iec[c][r], 1e-4) << r << "," << c;

    // Under the equal-energy white, white RGB is X = Y = Z.
    ASSERT_TRUE(ColorSpaceLinear::parse("sRGB,E", space, true));
    ASSERT_TRUE(makeColorSpecFromColorSpace(space, false, "x")->xyzMatrix(m));
    // With row vectors, RGB (1, 1, 1) times the matrix is the sum of each column, so these three
    // sums are the XYZ of white.
    const float X = m[0] + m[3] + m[6];
    const float Y = m[1] + m[4] + m[7];
    const float Z = m[2] + m[5] + m[8];
    EXPECT_NEAR(X, Y, 1e-5f);
    EXPECT_NEAR(Z, Y, 1e-5f);
}

// Independent oracle: the CIE chromaticity of D65 (0.3127, 0.3290); a flat
// reflectance under D65 has the illuminant's colour.
TEST(ColorSpec, FlatReflectanceUnderD65HasTheD65Chromaticity)
{
    const ColorSpecPtr spec = specOn(canonical(cie1931(), defaultMethod(), named(L"D65")));
    const std::vector<float> w = LUMERIX::utils::spectralSampling(380, 780, 5);
    const Spectrum flat(w, std::vector<float>(w.size(), 0.5f));
    std::vector<float> xyz;
    ASSERT_TRUE(projectSpectrum(flat, spec, xyz));
    ASSERT_EQ(xyz.size(), 3u);
    // Dividing by the sum leaves only the chromaticity, so neither the reflectance level of 0.5
    // nor the overall scale of the projection affects the check.
    const float sum = xyz[0] + xyz[1] + xyz[2];
    EXPECT_NEAR(xyz[0] / sum, 0.3127f, 2e-4f);
    EXPECT_NEAR(xyz[1] / sum, 0.3290f, 2e-4f);
    // An empty spectrum is refused through the return value.
    EXPECT_FALSE(projectSpectrum(Spectrum(), spec, xyz));

    // The XYZ spec's own: equal energy gives x = y = 1/3.
    std::vector<float> e;
    ASSERT_TRUE(LUMERIX::utils::projectSpectrum(flat, LUMERIX::utils::xyzColorSpec(), e));
    EXPECT_NEAR(e[0] / (e[0] + e[1] + e[2]), 1.0f / 3.0f, 2e-4f);
    EXPECT_EQ(makeXyzColorSpec()->name(), "XYZ,E");

    // The spectrum's own spelling gives the same colour, and the same refusal.
    std::vector<float> direct, viaToColor;
    ASSERT_TRUE(projectSpectrum(flat, spec, direct));
    ASSERT_TRUE(toColor(flat, spec, viaToColor));
    EXPECT_EQ(viaToColor, direct);
    EXPECT_FALSE(LUMERIX::utils::toColor(Spectrum(), spec, viaToColor));
}

TEST(ColorSpec, CanonicalSpecs)
{
    ReflectanceSpectra cmf;
    LUMERIX::utils::cieObserverTable[0](cmf);
    const CanonicalSpecPtr xyz = CanonicalSpectralProjectionSpec::XYZ();
    EXPECT_EQ(xyz->channelCount(), 3u);
    EXPECT_TRUE(xyz->isXyzE());
    EXPECT_EQ(xyz->effectiveResponseData, cmf) << "the 2-degree table itself";

    const CanonicalSpecPtr d65 = canonical(cie1931(), defaultMethod(), named(L"D65"));
    Spectrum light;
    // Built-in spectrum 1 must be the same light as the one named D65 above, or the comparison
    // below fails.
    LUMERIX::utils::builtInSpectrum(1, light);
    // The observer is brought onto the light's wavelengths before weighting. The comparison is
    // exact, so the expected table needs the same wavelength grid and the same arithmetic as the
    // spec.
    ReflectanceSpectra expected = cmf.resampled(light.wavelengths);
    expected.weightBy(light);
    EXPECT_EQ(d65->effectiveResponseData, expected);

    // A standard observer with a method but no illuminant cannot be finalised. The object is built
    // directly because canonical() hands out a pointer to const.
    CanonicalSpectralProjectionSpec noIlluminant(cie1931(), {}, {}, defaultMethod(), {}, {}, {});
    EXPECT_FALSE(noIlluminant.finalize());

    // Equal energy is held as just two samples, one at each end of the range, so code reading it
    // must interpolate and not expect a dense grid.
    const Spectrum e = xyz->illuminantSpectrum({});
    EXPECT_EQ(e.wavelengths, (std::vector<float>{360, 830}));
    EXPECT_EQ(e.values, (std::vector<float>{1, 1}));

    // An unknown observer name is entered with code 3 and is no standard one.
    const EObserver custom = EObserver::fromString(L"MyCamera");
    EXPECT_EQ(custom.index(), 3);
    const CanonicalSpecPtr five = canonical(custom, {}, {}, responseOf(5));
    EXPECT_EQ(five->channelCount(), 5u);
    EXPECT_FALSE(five->isTrichromatic());
    // Three primaries and a white describe a three-channel space, so they cannot sit on a
    // five-channel canonical spec.
    const SpectralProjectionSpec withChromaticities(five, {{0.6f, 0.3f}, {0.3f, 0.6f}, {0.15f, 0.06f}, {0.3127f, 0.329f}},
                                                    nullptr);
    EXPECT_FALSE(withChromaticities.isValid());

    // normalization takes part in no comparison.
    const CanonicalSpecPtr n1 = canonical({}, {}, {}, responseOf(3), {}, {1, 2, 3});
    const CanonicalSpecPtr n2 = canonical({}, {}, {}, responseOf(3), {}, {});
    EXPECT_TRUE(n1->isIdentical(*n2));
    EXPECT_TRUE(*n1 == *n2);

    // Quantisation noise: equivalent but not equal.
    const auto [plain, noisy] = twinsWithNoise();
    // Guards the premise: if float rounding had merged the twins, the equivalence check below
    // would be comparing equal data.
    ASSERT_NE(plain, noisy);
    const CanonicalSpecPtr n4 = canonical({}, {}, {}, plain);
    const CanonicalSpecPtr n3 = canonical({}, {}, {}, noisy);
    EXPECT_TRUE(n4->isEquivalent(*n3));
    EXPECT_FALSE(*n4 == *n3);
    EXPECT_FALSE(n2->isEquivalent(*canonical({}, {}, {}, responseOf(4))));
}

TEST(ColorSpec, ProjectionInit)
{
    // The sink is created before the specs so that it is in place when they log.
    base::logging::CaptureSink sink;
    // The order is red, green, blue, white.
    const std::vector<Chromaticity> srgbE = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3333f, 0.3333f}};
    // Twice the identity, which is far from the sRGB matrix. If it were kept, the comparison of
    // elements below would fail.
    const float unrelated[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
    const SpectralProjectionSpec p(CanonicalSpectralProjectionSpec::XYZ(), srgbE,
                                   makeTrichromaticTransform(unrelated));
    ASSERT_TRUE(p.isValid());
    ColorSpaceLinear space;
    ASSERT_TRUE(ColorSpaceLinear::parse("sRGB,E", space, true));
    float m[9];
    ASSERT_TRUE(p.toCanonical->getMatrix3x3(m));
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], space.matrix.m[i], 1e-4f) << "the chromaticities' matrix";
    EXPECT_EQ(countSpecWarnings(sink, "inconsistent"), 0u) << "a white of (0.3333, 0.3333) drops the matrix silently";

    // Another white with an inconsistent matrix: the warning.
    const std::vector<Chromaticity> srgbD65 = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}, {0.3127f, 0.3290f}};
    const SpectralProjectionSpec q(CanonicalSpectralProjectionSpec::XYZ(), srgbD65,
                                   makeTrichromaticTransform(unrelated));
    EXPECT_TRUE(q.isValid());
    // The sink still holds what was logged for the first spec, so a count of one means that only
    // the second spec gave this warning, and gave it once.
    EXPECT_EQ(countSpecWarnings(sink, "XYZ color matrix of Wvf color spec inconsistent with chromaticity specification. "
                                  "Ignored."),
              1u);

    // A transform of 4 inputs on a 3-channel canonical spec.
    const SpectralProjectionSpec four(CanonicalSpectralProjectionSpec::XYZ(),
                                      std::make_shared<GenericColorTransform>(Eigen::MatrixXf::Identity(4, 3)));
    EXPECT_FALSE(four.isValid());
}

TEST(ColorSpec, FileVersionMessages)
{
    const wvf::WvfVersion v{1, 5, 0};
    // supported and message are independent: the normalisation case is supported and still yields
    // a message, so a non-empty message alone does not mean refusal.
    struct Case {
        const char* what;
        ProjectionSpecPtr projection;
        bool supported;
        std::wstring message;
    };
    const float m[9] = {0.5f, 0.2f, 0.1f, 0.3f, 0.6f, 0.1f, 0.1f, 0.1f, 0.9f};
    // The two three-channel matrix cases use the same matrix and differ in the canonical spec
    // below it: on XYZ under E it is accepted without a message, on D65 it is refused. The
    // five-channel matrix is scaled by 2 so that it is not the identity.
    const Case cases[] = {
        {"observer parameters",
         std::make_shared<const SpectralProjectionSpec>(canonical(cie1931(), {}, {}, {}, {}, {}, {1.0f})), false,
         L"Wvf 1.5 does not support CIE-observer-specific parameters."},
        {"normalisation", std::make_shared<const SpectralProjectionSpec>(canonical({}, {}, {}, responseOf(3), {}, {1, 1, 1})),
         true,
         L"Wvf 1.5 does not support explicit specification of illuminant normalization (as used for reflectance specs "
         L"with CIE observer)."},
        {"matrix on XYZ under E", makeSpectralProjectionSpecFromMatrix(m), true, L""},
        {"matrix on D65",
         std::make_shared<const SpectralProjectionSpec>(canonical(cie1931(), defaultMethod(), named(L"D65")),
                                                        makeTrichromaticTransform(m)),
         false, L"Wvf 1.5 requires the given linear transform to be specified via chromaticities rather than via matrix."},
        {"matrix on five channels",
         std::make_shared<const SpectralProjectionSpec>(canonical({}, {}, {}, responseOf(5)),
                                                        std::make_shared<GenericColorTransform>(
                                                            Eigen::MatrixXf::Identity(5, 5) * 2.0f)),
         false, L"Wvf 1.5 does not support linear transforms for non-trichromatic color spaces."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared inside the loop so that text from an earlier case cannot leak into the one that
        // expects an empty message.
        std::wstring message;
        EXPECT_EQ(c.projection->isSupportedByFileVersion(v, &message), c.supported);
        EXPECT_EQ(message, c.message);
    }

    SpectralReconstructionSpec r3(responseOf(3));
    r3.addDirectTransform(CanonicalSpectralProjectionSpec::XYZ(), std::make_shared<IdentityColorTransform>(3), true);
    EXPECT_TRUE(r3.isSupportedByFileVersion(v));
    // This spec has no to-spectral matrix, so the five rows of the direct transform are what make
    // it non-trichromatic.
    SpectralReconstructionSpec r5;
    r5.addDirectTransform(CanonicalSpectralProjectionSpec::XYZ(),
                          std::make_shared<GenericColorTransform>(Eigen::MatrixXf::Ones(5, 3)), true);
    std::wstring message;
    EXPECT_FALSE(r5.isSupportedByFileVersion(v, &message));
    EXPECT_EQ(message, L"Wvf 1.5 does not support direct transform maps for non-trichromatic color spaces.");
}

TEST(ColorSpec, Reconstruction)
{
    // Without a to-spectral matrix there is nothing to reconstruct with, and the result is null,
    // not an empty transform.
    EXPECT_EQ(SpectralReconstructionSpec().toSpectralTransform({400, 500}, nullptr), nullptr);
    const ReconstructionSpecPtr xyz = defaultXyzSpectralReconstructionSpec();
    EXPECT_TRUE(xyz->isDefault);
    EXPECT_EQ(xyz->toSpectral.rows(), 3u);
    EXPECT_TRUE(xyz->directTransforms.empty()) << "XYZ under E needs no direct transform";

    // Reconstruct, then project: close to the identity, as the fit makes it.
    const ColorSpecPtr spec = makeXyzColorSpec()->adaptedTo();
    // This compares pointers, so the default reconstruction has to be one shared object returned
    // by every call.
    ASSERT_EQ(spec->reconstruction(), xyz);
    const std::vector<float> w = LUMERIX::utils::spectralSampling(380, 730, 5);
    // Both directions must use the same wavelengths: the product below is a 3 x n matrix times an
    // n x 3 matrix, giving 3 x 3.
    const ColorTransformPtr to = spec->toSpectralTransform(w);
    const ColorTransformPtr from = spec->fromSpectralTransform(w);
    ASSERT_TRUE(to && from);
    const Eigen::MatrixXf roundTrip = to->matrix() * from->matrix();
    // isApprox is relative to the matrix norm. The identity's norm is about 1.73, so the whole
    // difference may have a norm of roughly 0.087; this is not a limit for each element.
    EXPECT_TRUE(roundTrip.isApprox(Eigen::MatrixXf::Identity(3, 3), 0.05f)) << roundTrip;

    const ReconstructionSpecPtr d65 =
        deriveSpectralReconstructionSpec(canonical(cie1931(), defaultMethod(), named(L"D65")), {}, 1);
    EXPECT_EQ(d65->toSpectral.rows(), 3u);
    // Unlike XYZ under E above, a spec under D65 does get a direct transform to XYZ.
    EXPECT_NE(d65->directTransform(CanonicalSpectralProjectionSpec::XYZ()), nullptr);
    EXPECT_TRUE(d65->hasChannelCount(3));
    EXPECT_FALSE(d65->hasChannelCount(4));
}

// A response whose channels cancel ([r, -r, 0]) fits a reconstruct-then-
// project matrix and an XYZ matrix whose elements sum to 0: the old scaling
// divided by that sum and filled both with infinities.
TEST(ColorSpec, ReconstructionOfCancellingChannelsHasNoInfiniteMatrices)
{
    ReflectanceSpectra r = responseOf(3);
    r.values.row(1) = -r.values.row(0);
    r.values.row(2).setZero();
    const CanonicalSpecPtr c = canonical({}, {}, {}, r);
    // Makes sure the input data exists, so that the empty results below come from the derivation
    // and not from an empty canonical spec.
    ASSERT_FALSE(c->effectiveResponseData.empty());
    const ReconstructionSpecPtr derived = deriveSpectralReconstructionSpec(c, {}, 1);
    EXPECT_TRUE(derived->toSpectral.empty());
    EXPECT_TRUE(derived->directTransforms.empty());
    EXPECT_TRUE(derived->toSpectral.values.allFinite());
}

TEST(ColorSpec, TransformTo)
{
    // Canonical specs that differ by quantisation noise, equal matrices: identity.
    const auto [plain, noisy] = twinsWithNoise();
    const float m[9] = {0.5f, 0.2f, 0.1f, 0.3f, 0.6f, 0.1f, 0.1f, 0.1f, 0.9f};
    const ColorSpecPtr a = ColorSpec::create(
        "a", std::make_shared<const SpectralProjectionSpec>(canonical({}, {}, {}, plain),
                                                            makeTrichromaticTransform(m)),
        nullptr);
    const SpectralProjectionSpec b(canonical({}, {}, {}, noisy), makeTrichromaticTransform(m));
    const ColorTransformPtr ab = a->transformTo(b, false);
    ASSERT_TRUE(ab);
    // The canonical specs are equivalent but not equal, and that is enough for the spectral step
    // to drop out; the equal matrices then cancel.
    EXPECT_TRUE(isIdentityTransform(ab));
    EXPECT_EQ(ab->numInputChannels(), 3u);

    // CIE XYZ with a matrix into XYZ_E: that matrix.
    const ColorSpecPtr x = makeColorSpecFromMatrix(m, false, "matrix");
    EXPECT_EQ(x->name(), "matrix");
    const ColorTransformPtr toXyz = x->transformTo(SpectralProjectionSpec::XYZ_E(), false);
    ASSERT_TRUE(toXyz);
    // Pointer equality: the projection's own transform object is handed back, not a copy or a
    // recomputed matrix.
    EXPECT_EQ(toXyz, x->projection()->toCanonical);

    // Another canonical spec, no direct transform, no to-spectral matrix.
    EXPECT_EQ(a->transformTo(SpectralProjectionSpec::XYZ_E(), false), nullptr);
    // With a to-spectral matrix, through spectra.
    const ColorSpecPtr adapted = a->adaptedTo();
    // The adapted spec is a separate object. It can reach XYZ under E, where the spec it was made
    // from returned null just above.
    EXPECT_NE(adapted, a);
    const ColorTransformPtr viaDirect = adapted->transformTo(SpectralProjectionSpec::XYZ_E(), false);
    EXPECT_NE(viaDirect, nullptr);
}

TEST(ColorSpec, AdaptedTo)
{
    // CIE 1931 under E, empty to-spectral, no direct transforms, mode 1.
    const ColorSpecPtr xyz = makeXyzColorSpec();
    // Passing an empty response table selects the shared default reconstruction here, and the name
    // carries over to the new spec.
    const ColorSpecPtr adapted = xyz->adaptedTo(ReflectanceSpectra{}, 1, false);
    EXPECT_NE(adapted, xyz);
    EXPECT_EQ(adapted->reconstruction(), defaultXyzSpectralReconstructionSpec());
    EXPECT_EQ(adapted->name(), "XYZ,E");

    // A reconstruction that is not default, without force: the same object.
    const ColorSpecPtr own = ColorSpec::create("own", SpectralProjectionSpec::XYZ_E(),
                                               std::make_shared<const SpectralReconstructionSpec>(responseOf(3)));
    // Without force the existing reconstruction wins and the two-row table passed in is ignored;
    // with force a different object comes back.
    EXPECT_EQ(own->adaptedTo(responseOf(2), 1, false), own);
    EXPECT_NE(own->adaptedTo(responseOf(2), 1, true), own);

    // Five channels have no XYZ matrix.
    float m[9];
    EXPECT_FALSE(specOn(canonical({}, {}, {}, responseOf(5)))->xyzMatrix(m));
    // Having no XYZ matrix does not affect the channel count, which still follows the response
    // table.
    EXPECT_EQ(specOn(canonical({}, {}, {}, responseOf(5)))->channelCount(), 5u);
}

TEST(ColorSpec, MetaDataSpecs)
{
    // The same object is reused for all three specs, so each step relies on the fields set or
    // cleared before it.
    LUMERIX::utils::ColorMetaData meta;
    // Differs from the colour space's own name on purpose: the spec is expected to be called
    // "sRGB,E", without the suffix.
    meta.description = "sRGB,E_v2";
    meta.hasColorSpace = true;
    ASSERT_TRUE(ColorSpaceLinear::parse("sRGB,E", meta.colorSpace, true));
    const ColorSpecPtr a = createColorTransform(meta, LUMERIX::utils::ColorMetaData::Reflectance, false, "custom");
    EXPECT_EQ(a->name(), "sRGB,E");
    meta.description.clear();
    meta.hasColorSpace = false;
    // With neither a colour space nor responses, the result is sRGB under D65, and the name passed
    // in is not used.
    const ColorSpecPtr b = createColorTransform(meta, LUMERIX::utils::ColorMetaData::Radiance, false, "custom");
    EXPECT_EQ(b->name(), "sRGB,D65");
    // hasColorSpace is still false, so the four-channel table now defines the spec. The passed
    // name is used this time, and both the channel count and the reconstruction follow the table's
    // four rows.
    meta.effectiveResponses = responseOf(4);
    const ColorSpecPtr c = createColorTransform(meta, LUMERIX::utils::ColorMetaData::Radiance, true, "custom");
    EXPECT_EQ(c->name(), "custom");
    EXPECT_EQ(c->channelCount(), 4u);
    EXPECT_EQ(c->reconstruction()->toSpectral.rows(), 4u);
}
