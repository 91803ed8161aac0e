/*
 * Checks what the material base class does around a material's own evaluation, mostly through
 * LambertMaterial, which records its evaluations in calls. The preview and spherical harmonics
 * tests read that record to see which light, view and uv were asked for, and compare the output
 * with the Lambert closed form. The colour tests follow the path from the colour meta data to the
 * matrices derived from it, including the cached one. The rest covers names, cloning and the
 * release of GL textures.
 */
#include "TestScene.h"

#include <LUMERIX/mview/RenderSettings.h>
#include <LUMERIX/mview/Scene.h>
#include <LUMERIX/mview/utils/GLTexture.h>

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/Texture.h>

#include <Wvf/resource/ColorSpec.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace LUMERIX::mview;
using lxtest::LambertMaterial;

TEST(Material, Defaults)
{
    LambertMaterial m(L"paint");
    EXPECT_EQ(m.getName(), L"paint");
    EXPECT_FALSE(m.isDefault);
    EXPECT_EQ(m.getPhysicalSize()[0], 100.0f);
    EXPECT_EQ(m.getPhysicalSize()[1], 100.0f);
    EXPECT_FALSE(m.isTransparent());
    EXPECT_TRUE(m.isOpaque());
    EXPECT_FALSE(m.hasDisplacementMap());
    EXPECT_TRUE(m.displacementModifiesNormals());
    // Exact equality holds because a material without meta data uses this very matrix, with no
    // computation in between.
    EXPECT_EQ(m.cameraToXYZ(), LUMERIX::utils::ColorSpaceLinear::sRGB_D65().matrix);
}

TEST(Material, TextureMatrixMapsMillimetresToTiles)
{
    struct Case {
        float w, h, ox, oy;
    };
    // In the second case the scales are 1/50 = 0.02 and -1/200 = -0.005, the offsets 10/50 = 0.2
    // and -20/200 = -0.1. The point (25, 50) mm so lands at u = 0.5 + 0.2 = 0.7 and v = -0.25 -
    // 0.1 = -0.35.
    const Case cases[] = {{100, 100, 0, 0}, {50, 200, 10, -20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        LambertMaterial m;
        m.physicalSize = {c.w, c.h};
        m.textureOffset = {c.ox, c.oy};
        const base::Matrix33f t = m.getTextureMatrix();
        EXPECT_FLOAT_EQ(t(0, 0), 1.0f / c.w);
        EXPECT_FLOAT_EQ(t(1, 1), -1.0f / c.h);   // v mirrored: the base keeps no orientation
        EXPECT_FLOAT_EQ(t(0, 2), c.ox / c.w);
        EXPECT_FLOAT_EQ(t(1, 2), c.oy / c.h);
        EXPECT_EQ(t(0, 1), 0.0f);
        EXPECT_EQ(t(1, 0), 0.0f);
        EXPECT_EQ(t(2, 2), 1.0f);
    }
}

TEST(Material, RenderPreviewOfOnePixelEvaluatesOnceFromStraightAbove)
{
    LambertMaterial m;
    m.physicalSize = {50.0f, 25.0f};
    // alpha keeps no size here, which is how a caller asks for a preview without transparency.
    LUMERIX::utils::Texture<float> image, alpha;
    image.resize(1, 1, 1, 1);
    // The only pixel has its centre at u = v = 0.5, where the light (1 - 2u, 1 - 2v, 1) is (0, 0,
    // 1). The last two arguments are the extent shown in millimetres: half of 200 over a tile of
    // 50 gives uv 2, and half of 100 over 25 gives 2 as well.
    m.renderPreview(image, alpha, 200.0f, 100.0f);
    ASSERT_EQ(m.calls.size(), 1u);
    const LambertMaterial::Call& call = m.calls[0];
    EXPECT_EQ(call.light[0], 0.0f);
    EXPECT_EQ(call.light[1], 0.0f);
    EXPECT_EQ(call.light[2], 1.0f);
    EXPECT_EQ(call.view[2], 1.0f);
    EXPECT_FLOAT_EQ(call.uv[0], 0.5f * 200.0f / 50.0f);
    EXPECT_FLOAT_EQ(call.uv[1], 0.5f * 100.0f / 25.0f);
    EXPECT_EQ(call.mode, 0);
    EXPECT_FALSE(call.alpha);   // no alpha texture, no alpha pointer
}

TEST(Material, RenderPreviewWalksRowsAndWritesAlpha)
{
    LambertMaterial m;
    LUMERIX::utils::Texture<float> image, alpha;
    image.resize(4, 2, 1, 1);
    alpha.resize(4, 2, 1, 1);
    const float zero = 0.0f;
    // Starting from zero makes the later check for 1 prove that the preview wrote every alpha
    // value.
    alpha.fill(&zero);
    m.renderPreview(image, alpha, 100.0f, 100.0f);
    ASSERT_EQ(m.calls.size(), 8u);
    // Pixel (row 1, column 2): u = 2.5/4, v = 1.5/2, light (1 - 2u, 1 - 2v, 1) normalised.
    const LambertMaterial::Call& call = m.calls[1 * 4 + 2];
    // This gives lx = -0.25, ly = -0.5 and a length of about 1.1456, so the light is about
    // (-0.218, -0.436, 0.873).
    const float lx = 1.0f - 2.0f * 0.625f, ly = 1.0f - 2.0f * 0.75f;
    const float len = std::sqrt(lx * lx + ly * ly + 1.0f);
    EXPECT_FLOAT_EQ(call.light[0], lx / len);
    EXPECT_FLOAT_EQ(call.light[1], ly / len);
    EXPECT_FLOAT_EQ(call.uv[0], 0.625f);
    EXPECT_FLOAT_EQ(call.uv[1], 0.75f);
    // The k-th call belongs to the k-th texel, so evaluation must follow the storage order row by
    // row. With albedo 1 a texel is the light's z over pi; call 6 gives about 0.873 / 3.1416 =
    // 0.278.
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_TRUE(m.calls[k].alpha);
        EXPECT_EQ(alpha.data()[k], 1.0f) << k;
        EXPECT_FLOAT_EQ(image.data()[k], 1.0f / 3.14159265f * m.calls[k].light[2]) << k;
    }
}

TEST(Material, SphericalHarmonicsOfLambertIsTheClampedCosine)
{
    // Projections of (albedo / pi) max(cos theta, 0) onto the real basis:
    // l = 0: albedo / (2 sqrt(pi)); l = 1, m = 0: albedo / pi * sqrt(3 / (4 pi)) * 2 pi / 3
    // = albedo / sqrt(3 pi); the other bands' m != 0 terms vanish by symmetry.
    const double pi = 3.14159265358979323846;
    for (float albedo : {1.0f, 0.35f}) {
        SCOPED_TRACE(albedo);
        LambertMaterial m(L"", albedo);
        std::vector<std::vector<float>> coefficients;
        const float view[3] = {0, 0, 1};
        // Three bands give 3 * 3 = 9 coefficients, and the single view gives one set of them.
        m.computeSphericalHarmonics(3, view, coefficients, 64, 128, 1);
        ASSERT_EQ(coefficients.size(), 1u);
        ASSERT_EQ(coefficients[0].size(), 9u);
        // Midpoint quadrature with the cosine's kink on a row boundary: ~1e-3.
        EXPECT_NEAR(coefficients[0][0], albedo / (2.0 * std::sqrt(pi)), 1e-3 * albedo);
        // Coefficient l, m sits at l (l + 1) + m, so index 2 is l = 1, m = 0, about 0.3257 for
        // albedo 1. Index 6 is l = 2, m = 0; it is not zero for a clamped cosine and is therefore
        // absent from the list of vanishing terms below.
        EXPECT_NEAR(coefficients[0][2], albedo / std::sqrt(3.0 * pi), 1e-3 * albedo);
        for (int k : {1, 3, 4, 5, 7, 8})
            EXPECT_NEAR(coefficients[0][k], 0.0, 1e-3 * albedo) << k;
        // Projection evaluates in mode 1, where the preview uses mode 0, and asks for no light
        // below the horizon.
        for (const LambertMaterial::Call& call : m.calls) {
            EXPECT_EQ(call.mode, 1);
            EXPECT_GE(call.light[2], 0.0f);
        }
    }
}

TEST(Material, ColorTransformAndCaches)
{
    LambertMaterial m;
    RenderSettings settings;
    struct Case {
        const char* name;
        base::Matrix33f renderingToXYZ, expected;
    };
    // Both rows fit the inverse of renderingToXYZ times cameraToXYZ: with the identity the
    // material's matrix remains, with equal matrices they cancel. The inversion rounds, hence a
    // tolerance instead of equality.
    const Case cases[] = {
        {"rendering in XYZ", base::Matrix33f::identity(), m.cameraToXYZ()},
        {"rendering in the material's space", m.cameraToXYZ(), base::Matrix33f::identity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.renderingToXYZ = c.renderingToXYZ;
        const base::Matrix33f t = m.colorTransform(settings);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(t[i], c.expected[i], 1e-5f) << i;
    }

    settings.renderingToXYZ = base::Matrix33f();   // singular: black instead of a failure
    EXPECT_EQ(m.colorTransform(settings), base::Matrix33f());

    Scene scene;
    const auto& first = m.systemResponseMatrix(settings, scene);
    ASSERT_EQ(first.cols(), static_cast<Eigen::Index>(scene.wavelengths().size()));
    // The element is copied out, so the comparisons below do not depend on what the reference
    // shows after a rebuild.
    const double before = first(0, 0);
    // Cached until the meta data changes.
    LUMERIX::utils::ColorMetaData adobe;
    adobe.colorSpace = LUMERIX::utils::ColorSpaceLinear("AdobeRGB");
    adobe.hasColorSpace = true;
    EXPECT_EQ(m.systemResponseMatrix(settings, scene)(0, 0), before);
    // Setting the meta data has to drop the cached matrix as well as change cameraToXYZ; otherwise
    // the last check would still see the sRGB value.
    m.setColorMetaData(adobe, 0);
    EXPECT_EQ(m.cameraToXYZ(), adobe.colorSpace.matrix);
    EXPECT_NE(m.systemResponseMatrix(settings, scene)(0, 0), before);
}

// The material's colour specification follows its meta data: without a
// colour space it is equal-energy sRGB, a linear space gives that space's
// channels-to-XYZ matrix.
TEST(Material, ColorTransformComesFromTheMetaData)
{
    // IEC 61966-2-1, linear sRGB (D65) to XYZ for column vectors; the
    // specification holds row-vector matrices, the transpose.
    const double srgbD65[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    LambertMaterial m;
    const auto fallback = m.createColorTransform();
    ASSERT_TRUE(fallback);
    // Each row holds the XYZ of one channel, so red is elements 0 to 2. Summing a column over the
    // three rows gives one component of white.
    float matrix[9] = {};
    ASSERT_TRUE(fallback->xyzMatrix(matrix));
    // Equal-energy white: RGB (1, 1, 1) has X = Y = Z.
    const double white[3] = {matrix[0] + matrix[3] + matrix[6], matrix[1] + matrix[4] + matrix[7],
                             matrix[2] + matrix[5] + matrix[8]};
    EXPECT_NEAR(white[0], white[1], 1e-4);
    EXPECT_NEAR(white[2], white[1], 1e-4);
    // The primaries are sRGB's: red's chromaticity x = 0.64, y = 0.33.
    const double redSum = matrix[0] + matrix[1] + matrix[2];
    EXPECT_NEAR(matrix[0] / redSum, 0.64, 1e-3);
    EXPECT_NEAR(matrix[1] / redSum, 0.33, 1e-3);

    LUMERIX::utils::ColorMetaData d65;
    d65.description = "sRGB_D65";
    d65.colorSpace = LUMERIX::utils::ColorSpaceLinear("sRGB,D65");
    d65.hasColorSpace = true;
    m.setColorMetaData(d65, 0);
    const auto spec = m.createColorTransform();
    ASSERT_TRUE(spec);
    ASSERT_TRUE(spec->xyzMatrix(matrix));
    // The swapped indices undo the transpose: matrix[1] is red's Y, srgbD65[1][0] = 0.2126. The
    // reference has four decimals, which the tolerance of 1e-3 allows for.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(matrix[r * 3 + c], srgbD65[c][r], 1e-3) << r << "," << c;
}

TEST(Material, CloneCopiesTheBaseFields)
{
    LambertMaterial m(L"orig");
    m.isDefault = true;
    m.physicalSize = {10, 20};
    m.textureOffset = {1, 2};
    m.hueShift = 30.0f;
    // The last check only needs a set that is not empty, so any distinct address serves as an
    // entry.
    m.glTextures.insert(reinterpret_cast<GLTexture*>(&m));
    std::unique_ptr<Material> copy(m.clone());
    EXPECT_EQ(copy->getName(), L"orig");
    EXPECT_TRUE(copy->isDefault);
    EXPECT_EQ(copy->physicalSize[1], 20.0f);
    EXPECT_EQ(copy->textureOffset[0], 1.0f);
    EXPECT_EQ(copy->hueShift, 30.0f);
    // GL textures stay with the original. If the copy listed them too, both materials would
    // release the same objects.
    EXPECT_TRUE(copy->glTextures.empty());
}

TEST(Material, SpectralMatrixIsTheMaterialSpectraOnTheScenesSampling)
{
    Scene scene;
    const std::vector<float>& lambdas = scene.wavelengths();
    LUMERIX::utils::ColorMetaData meta;
    meta.materialSpectra.resize(lambdas.size(), 2);
    meta.materialSpectra.wavelengths = lambdas;
    // Rows are materials, columns wavelengths. The second row is a ramp from 0 to 175/175 = 1, so
    // a shifted or swapped index changes the value read back.
    for (std::size_t k = 0; k < lambdas.size(); ++k) {
        meta.materialSpectra.values(0, static_cast<Eigen::Index>(k)) = 0.5f;
        meta.materialSpectra.values(1, static_cast<Eigen::Index>(k)) = float(k) / 175.0f;
    }
    LambertMaterial m;
    m.setColorMetaData(meta, 0);
    const auto& spectral = m.spectralMatrix(scene);
    ASSERT_EQ(spectral.rows(), 2);
    ASSERT_EQ(spectral.cols(), 176);
    EXPECT_EQ(spectral(0, 100), 0.5);
    // The spectra are floats and the matrix holds doubles. The quotient is therefore formed in
    // float and then widened, which allows exact equality with column 35.
    EXPECT_EQ(spectral(1, 35), double(35.0f / 175.0f));
}

TEST(Material, RenamingToTheSameNameKeepsIt)
{
    LambertMaterial m(L"a");
    m.setName(L"a");
    EXPECT_EQ(m.getName(), L"a");
    m.setName(L"b");
    EXPECT_EQ(m.getName(), L"b");
}

namespace {
// Counts the calls without touching GL.
class CountingTexture : public GLTexture {
public:
    void releaseGL() override { ++glReleases; }
    void release() override { ++fullReleases; }
    int glReleases = 0;
    int fullReleases = 0;
};
} // namespace

TEST(Material, ReleaseGLTexturesReleasesEveryTextureOfTheSetOnce)
{
    for (const bool releaseData : {false, true}) {
        SCOPED_TRACE(releaseData);
        LambertMaterial material;
        CountingTexture a, b;
        // The null entry must be passed over, not called.
        material.glTextures = {&a, &b, nullptr};
        // The flag chooses one of two calls per texture: release() when the data goes too,
        // releaseGL() when only the GL side does. Calling both would show up as a count of 1 where
        // 0 is expected.
        material.releaseGLTextures(releaseData);
        for (const CountingTexture* t : {&a, &b}) {
            EXPECT_EQ(t->fullReleases, releaseData ? 1 : 0);
            EXPECT_EQ(t->glReleases, releaseData ? 0 : 1);
        }
    }
}
