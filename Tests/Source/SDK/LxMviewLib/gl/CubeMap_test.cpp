#include "GlFixture.h"

#include <LUMERIX/mview/utils/CubeMapTexture.h>
#include <LUMERIX/utils/Texture.h>

#include <LUMERIX/utils/Texture.h>

#include <cmath>
#include <base/MathConstants.h>

using namespace LUMERIX::mview;
using FloatImage = LUMERIX::utils::Texture<float>;

namespace {

using base::kPi;

// Red within 50 degrees of the image's +z pole, blue elsewhere.
FloatImage redPole(std::size_t w, std::size_t h)
{
    FloatImage t;
    t.resize(w, h, 1, 3);
    for (std::size_t j = 0; j < h; ++j) {
        const bool pole = (j + 0.5) * kPi / h < 50.0 / 180.0 * kPi;
        for (std::size_t i = 0; i < w; ++i) {
            float* p = t.texel(i, j);
            p[0] = pole ? 1.0f : 0.0f;
            p[1] = 0.0f;
            p[2] = pole ? 0.0f : 1.0f;
        }
    }
    return t;
}

} // namespace

TEST_F(GlTest, ThePolesAreOnGlsYFaces)
{
    CubeMapTexture cube(0.125f);
    cube.setLatLongImage(redPole(64, 32));
    cube.createGL();
    ASSERT_NE(cube.textureId(), 0u);
    EXPECT_EQ(cube.faceSize(), 24u);
    struct Case {
        int face;
        float red, blue;
    };
    // +Y looks at the red pole; -Y, +X and -Z look away from it at their centres.
    const Case cases[] = {{2, 1.0f, 0.0f}, {3, 0.0f, 1.0f}, {0, 0.0f, 1.0f}, {5, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        FloatImage face;
        ASSERT_TRUE(cube.readBack(face, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + c.face));
        ASSERT_EQ(face.width(), 24u);
        ASSERT_EQ(face.channels(), 3u);
        const float* centre = face.texel(12, 12);
        EXPECT_NEAR(centre[0], c.red, 1e-6);
        EXPECT_NEAR(centre[2], c.blue, 1e-6);
    }
    // The side faces are red at their top row (the up side is +z), blue at the bottom.
    FloatImage side;
    ASSERT_TRUE(cube.readBack(side, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X));
    EXPECT_NEAR(side.texel(12, 0)[0], 1.0f, 1e-6);
    EXPECT_NEAR(side.texel(12, 23)[2], 1.0f, 1e-6);
    cube.release();
    EXPECT_EQ(cube.textureId(), 0u);
    EXPECT_FALSE(cube.hasData());
}

TEST_F(GlTest, LargeEnvironmentsGetFacesOf1536AndOneLinearLevel)
{
    // Faces are three quarters of the image's height: 2052 rows would give
    // 1539, so the cap is what holds them at 1536. The width does not enter
    // the face size; a narrow image spares the test 100 MB of texels.
    CubeMapTexture cube(0.125f);
    cube.setLatLongImage(redPole(16, 2052));
    cube.createGL();
    EXPECT_EQ(cube.faceSize(), 1536u);
    EXPECT_EQ(cube.minFilter(), GL_LINEAR);
    EXPECT_EQ(cube.magFilter(), GL_LINEAR);
    GLint width = 0;
    {
        TextureBindingGuard bind(cube);
        glGetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_TEXTURE_WIDTH, &width);
    }
    EXPECT_EQ(width, 1536);
    const auto pyramid = cube.makePyramid();
    ASSERT_TRUE(pyramid);
    EXPECT_EQ(pyramid->size(), 4u);   // one level per halving of the shorter side, 16
    // A second createGL with a live name does nothing.
    const unsigned name = cube.textureId();
    cube.createGL();
    EXPECT_EQ(cube.textureId(), name);
    cube.releaseGL();
}

TEST_F(GlTest, PrefilteredLevelsBecomeMipLevelsAndFacesReadBackAsAnImage)
{
    FloatImage env = redPole(128, 64);
    LatLongPyramid pyramid = makeLatLongPyramid(env);
    CubeMapTexture gauss(0.125f);
    gauss.prefilter(pyramid, 0, L"", false);
    ASSERT_EQ(gauss.levelImages().size(), 5u);   // 128 x 64 down to 4 x 2
    gauss.createGL();
    EXPECT_EQ(gauss.minFilter(), GL_LINEAR_MIPMAP_LINEAR);
    GLint maxLevel = 0;
    {
        TextureBindingGuard bind(gauss);
        glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    }
    EXPECT_EQ(maxLevel, 5);

    // Faces only (as after an off-screen render): the pyramid comes from the faces.
    CubeMapTexture faces(0.125f);
    faces.setLatLongImage(env);
    faces.createGL();
    faces.releaseFaceData();
    const auto fromFaces = faces.makePyramid();
    ASSERT_TRUE(fromFaces);
    const FloatImage& image = (*fromFaces)[0];
    EXPECT_EQ(image.width(), 8u * (48 / 3));
    EXPECT_EQ(image.height(), 4u * (48 / 3));
    EXPECT_NEAR(image.texel(10, 0)[0], 1.0f, 1e-5);
    EXPECT_NEAR(image.texel(10, image.height() - 1)[2], 1.0f, 1e-5);
    faces.releaseGL();
    gauss.releaseGL();
}
