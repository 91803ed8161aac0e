/*
 * Checks the textures, shader text and uniforms that the two factorised BTF texture decoders
 * build, against matrices numpy wrote beside each material file. The suite's fixture writes the
 * material files in one script run. A test then opens its own copy through BtfFile, has
 * texturesFor run initFromWvf on its node, and reads back the textures, properties and shader
 * source. Stored factors are compared bit for bit as float16, while interpolated angular values
 * are recomputed from numpy's U and compared within a tolerance. The last test feeds in files the
 * decoders must refuse, either with false and a logged message or with an exception.
 */
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/decode/DfmfCPU.h>
#include <LUMERIX/decode/DfmfTextures.h>
#include <LUMERIX/decode/SvbrdfShaderSources.h>
#include <LUMERIX/utils/TextureHalf.h>

#include "FactorizedBtfFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using btftest::BtfFile;
using LUMERIX::decode::DecodedTexture;
using LUMERIX::decode::DfmfTextures;
using LUMERIX::decode::DpvfTextures;
namespace gl = LUMERIX::decode::gl;

namespace {

// Edge length of the angular textures in texels. The light's two coordinates are folded into the
// layer, so such a texture is R * R = 196 layers deep, and light cell (a, b) = (3, 2) is layer 3 *
// 14 + 2 = 44.
constexpr std::size_t R = 14;

// What one texture record must look like. wrapST stands for both the S and T wrap modes; the R
// mode has no field because expectRecord wants CLAMP_TO_EDGE for every record.
struct Expected {
    const char* name;
    std::size_t w, h, d, c;
    std::int32_t minFilter, magFilter, wrapST;
    bool array;
};

// Compares one texture's metadata, not its texels. The ASSERT on the level count guards the
// halfLevels[0] access below; it leaves only this function, so a caller's loop still goes on to
// the remaining textures.
void expectRecord(const DecodedTexture& t, const Expected& e)
{
    SCOPED_TRACE(e.name);
    EXPECT_EQ(t.name, e.name);
    ASSERT_EQ(t.halfLevels.size(), 1u);
    EXPECT_TRUE(t.byteLevels.empty());
    const auto& img = t.halfLevels[0];
    EXPECT_EQ(img.width(), e.w);
    EXPECT_EQ(img.height(), e.h);
    EXPECT_EQ(img.depth(), e.d);
    EXPECT_EQ(img.channels(), e.c);
    EXPECT_EQ(t.minFilter, e.minFilter);
    EXPECT_EQ(t.magFilter, e.magFilter);
    EXPECT_EQ(t.wrapS, e.wrapST);
    EXPECT_EQ(t.wrapT, e.wrapST);
    EXPECT_EQ(t.wrapR, gl::CLAMP_TO_EDGE);
    EXPECT_EQ(t.isTextureArray, e.array);
}

// The tests open their files read-only unless the cache is their subject: a
// writable file gets both million-cell interpolation tables written into it,
// which costs more than all the rest (the CPU decoders' suite checks the
// cache, which the texture decoders share through MatFac).
template <class T>
std::unique_ptr<T> texturesFor(BtfFile& f, int origin, int target)
{
    // Returns null when the decoder refuses the file, so callers need an ASSERT_NE before using
    // the result. The sink is in place before initFromWvf runs, which lets a failure print what
    // the decoder logged. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    auto d = std::make_unique<T>();
    base::logging::CaptureSink sink;
    const bool ok = d->initFromWvf(f.node, "sRGB,E", origin, target);
    EXPECT_TRUE(ok) << btftest::allLogged(sink);
    return ok ? std::move(d) : nullptr;
}

// Spatial texel (x, y, layer) of a channel against numpy's float16 of SxV:
// texel t = y W + x, factor 4 g + k.
void expectSpatial(const LUMERIX::utils::Texture<half>& img, const std::vector<std::uint16_t>& h16, std::size_t comps,
                   std::size_t W, std::size_t H, std::size_t groups, std::size_t layer0, bool flipped)
{
    // With W = 8 and comps = 12, texel (3, 2) is t = 19; group 1, k = 2 is factor 6, so the value
    // wanted in layer layer0 + 1 is h16[19 * 12 + 6] = h16[234].
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t y = 0; y < H; ++y)
            for (std::size_t x = 0; x < W; ++x) {
                // Only the row looked up in the texture is mirrored; numpy's index below keeps the
                // stored y. With H = 8, stored row 0 is then expected in texture row 7.
                const std::size_t row = flipped ? H - 1 - y : y;
                const half* p = img.texel(x, row, layer0 + g);
                for (std::size_t k = 0; k < 4; ++k) {
                    const std::size_t f = 4 * g + k;
                    // The texture may have more groups than the file has factors, and the surplus
                    // must be zero. The test on f also keeps the index inside this texel's
                    // factors: f = comps would already read the next texel's first factor.
                    const std::uint16_t want = f < comps ? h16[(y * W + x) * comps + f] : 0;
                    ASSERT_EQ(p[k].bits(), want) << x << ", " << y << ", layer " << layer0 + g << ", " << k;
                }
            }
}

// Every file the suite's tests read, written by one run of the script
// before the first test: Python with numpy and h5py starts once for the
// suite instead of once per test. (A test run alone writes them all too;
// each test still names its own, which are then there already.)
class FactorizedBtfTextures : public ::testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test. The pairs must be spelled exactly
    // as in the tests, because the lookup key is the plain text of kind and options: the same
    // options in another order would count as a new fixture and cost another script run.
    static void SetUpTestSuite()
    {
        // Without a Python that has numpy and h5py nothing could be written here, so the step is
        // passed over; the tests ask for that Python themselves before they open a file.
        if (!lxtest::pythonWithScience().empty())
            btftest::writeBtfFiles({{"dfmf", "ky=12"},
                                    {"dfmf", "ky=8 synth=2 entry=3"},
                                    {"dfmf", "ky=20"},
                                    {"dfmf", "views=4"},
                                    {"dpvf", "views=4"},
                                    {"dpvf", "views=2 ky=8 variant=SqrtY"},
                                    {"dfmf", "variant=SqrtY synth=2 entry=1"},
                                    {"dfmf", "synthshape=2,3"},
                                    {"dpvf", ""},
                                    {"dfmf", "views=4 lights=4 w=64 h=33 synth=2 entry=0 ntx=64 nty=33 tw=1 th=1"},
                                    {"dpvf", "views=257 lights=4 w=2 h=2 ky=4 shared=1"}});
    }
};

// Covers the plain case, a file without a synthesis map on target 1: the records and their order,
// the shader text, the uniforms, then the texels. The order matters to the loops below, which take
// channel c's spatial texture from index c and its angular one from 3 + c.
TEST_F(FactorizedBtfTextures, FullMatrixTexturesOnTheDesktopTarget)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    BtfFile f("dfmf", "ky=12", true);
    ASSERT_NE(f.node, nullptr);
    auto d = texturesFor<DfmfTextures>(f, 0, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->getNumTextures(), 6);
    // 12 Y factors: G = 3, T = 1.
    const Expected expected[] = {
        {"SpatialComponentsY", 8, 8, 3, 4, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, true},
        {"SpatialComponentsU", 8, 8, 1, 4, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, false},
        {"SpatialComponentsV", 8, 8, 1, 4, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, false},
        {"AngularComponentsY", R, R, R * R, 4, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, false},
        {"AngularComponentsU", R, R, R * R, 4, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, false},
        {"AngularComponentsV", R, R, R * R, 4, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, false},
    };
    for (int i = 0; i < 6; ++i)
        expectRecord(d->getTexture(i), expected[i]);
    // With six textures the valid indices are 0 to 5, so one past the end and a negative index are
    // the two nearest that must throw.
    EXPECT_THROW(d->getTexture(6), std::invalid_argument);
    EXPECT_THROW(d->getTexture(-1), std::invalid_argument);

    const std::string text = d->getShaderSource();
    // rfind with position 0 can match only at the start of the text, so this requires the source
    // to begin with exactly these lines. The next check shows that a file without a synthesis map
    // does not switch the lookup on.
    EXPECT_EQ(text.rfind("#define USE_PMAP\n#line 1 2\n", 0), 0u);
    EXPECT_EQ(text.find("#define USE_SYNTH_LOOKUP"), std::string::npos);
    EXPECT_NE(text.find(LUMERIX::decode::svbrdfLightingShaderBody), std::string::npos);

    LUMERIX::decode::ShaderParameterMap u;
    d->getProperties(u);
    // These lines check more than the value: at() throws if the uniform is missing, and std::get
    // throws if it is held as another type.
    EXPECT_EQ(std::get<int>(u.at("i_num_components")), 12);
    EXPECT_EQ(std::get<int>(u.at("i_pmap_resolution")), 14);
    EXPECT_EQ(std::get<int>(u.at("i_num_comp_tiles_x")), 1);
    EXPECT_EQ(std::get<int>(u.at("i_num_comp_tiles_y")), 1);
    // The uniform must be absent altogether, not present with size zero, when the file has no
    // synthesis map.
    EXPECT_EQ(u.count("i_size_synth_map"), 0u);
    const auto T = f.transform();
    const auto& m = std::get<std::vector<float>>(u.at("m33_yuv2rgb"));
    // The size is asserted first because the loop indexes nine entries. Its tolerance is absolute
    // near zero and relative for large entries: an entry of 2 may be off by 6e-5.
    ASSERT_EQ(m.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_NEAR(m[k], T[k], 2e-5 * (1 + std::abs(T[k])));

    // Spatial texels: numpy's float16 of SxV.
    for (int c = 0; c < 3; ++c)
        expectSpatial(d->getTexture(c).halfLevels[0], f.sxvHalf(c, 0), c == 0 ? 12 : 4, 8, 8, c == 0 ? 3 : 1, 0,
                      false);

    // Angular texels: numpy's U blended over the cells of the view and light
    // grids (the cells' samples and weights are the decoder's tables).
    const std::size_t views = d->viewCount, lights = d->lightCount;
    // Steps of 2 and 3 thin the four loops to 5 * 7 * 7 * 5 = 1225 texels a channel, and both
    // coordinates of the light and of the view still vary. Only the first four factors, k = 0 to
    // 3, are compared.
    for (int c = 0; c < 3; ++c) {
        const auto U = f.u(c, 0);
        const std::size_t comps = c == 0 ? 12 : 4;
        const auto& img = d->getTexture(3 + c).halfLevels[0];
        for (std::size_t a = 0; a < R; a += 3)
            for (std::size_t b = 0; b < R; b += 2) {
                // The three samples around a direction and their weights. lerpCell is asked at
                // texel centres, horizontal coordinate first: b = 2, a = 3 gives (2.5 / 14, 3.5 /
                // 14), about (0.179, 0.25).
                std::int32_t li[3], vi[3];
                float lw[3], vw[3];
                LUMERIX::decode::lerpCell(d->lightLerp, (b + 0.5f) / R, (a + 0.5f) / R, li, lw);
                for (std::size_t i = 0; i < R; i += 2)
                    for (std::size_t j = 0; j < R; j += 3) {
                        LUMERIX::decode::lerpCell(d->viewLerp, (j + 0.5f) / R, (i + 0.5f) / R, vi, vw);
                        for (std::size_t k = 0; k < 4; ++k) {
                            // Sums up to nine products of a view weight and a light weight, in
                            // double so that the reference adds little rounding of its own.
                            // Indices outside the samples contribute nothing; the cast to size_t
                            // turns a negative index into a huge one, so a single comparison
                            // covers both ends.
                            double want = 0;
                            for (int p = 0; p < 3; ++p)
                                for (int q = 0; q < 3; ++q)
                                    if (std::size_t(vi[p]) < views && std::size_t(li[q]) < lights)
                                        want += double(vw[p]) * lw[q] * U[(vi[p] * lights + li[q]) * comps + k];
                            // The view picks the position inside the layer and the light picks the
                            // layer. The tolerance is relative with an absolute floor, since half
                            // floats carry only 11 significant bits and the blended value is
                            // rounded to them.
                            const float got = img.texel(j, i, a * R + b)[k];
                            EXPECT_NEAR(got, want, 2e-3 * (1 + std::abs(want)));
                        }
                    }
            }
    }
}

// Target 0 with a synthesis map: the stored 8 x 8 image is cut into tiles stacked as layers, and
// the unblended angular samples are delivered as textures of their own beside the interpolated
// ones.
TEST_F(FactorizedBtfTextures, ExplicitTexturesAndSynthesisMapOnTargetZero)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // 2 x 2 tiles of 4 x 4 texels, the table names tile 3 everywhere.
    BtfFile f("dfmf", "ky=8 synth=2 entry=3", true);
    ASSERT_NE(f.node, nullptr);
    auto d = texturesFor<DfmfTextures>(f, 0, 0);
    ASSERT_NE(d, nullptr);
    // Three spatial, three interpolated angular and three explicit angular textures, then the
    // interpolation table and the synthesis map. The checks below rely on explicit Y being index 6
    // and the map index 10.
    ASSERT_EQ(d->getNumTextures(), 11);
    EXPECT_TRUE(d->useSynthLookup);
    EXPECT_TRUE(d->useBdi);
    // Target 0 sizes Y by the 36 requested factors: G = 9 per tile.
    const std::size_t S = std::size_t(d->viewLerp.gridSize());
    // The spatial and interpolated Y textures follow the 36 requested factors, 9 groups for each
    // of 4 tiles making 36 layers. The explicit Y texture follows the file's 8 factors instead: 10
    // lights wide, 5 views high, 8 / 4 = 2 layers.
    const Expected expected[] = {
        {"SpatialComponentsY", 4, 4, 9 * 4, 4, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, true},
        {"SpatialComponentsU", 4, 4, 4, 4, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, true},
        {"SpatialComponentsV", 4, 4, 4, 4, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, true},
        {"AngularComponentsY", 3 * R, 3 * R, R * R, 4, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, false},
        {"AngularComponentsU", R, R, R * R, 4, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, false},
        {"AngularComponentsV", R, R, R * R, 4, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, false},
        {"AngularComponentsBdiY", 10, 5, 2, 4, gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, true},
        {"AngularComponentsBdiU", 10, 5, 1, 4, gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, false},
        {"AngularComponentsBdiV", 10, 5, 1, 4, gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, false},
        {"AngularIplIndicesWeightsLightView", S, S, 4, 3, gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, true},
        {"SynthMap", 2, 2, 1, 1, gl::NEAREST, gl::NEAREST, gl::REPEAT, false},
    };
    for (int i = 0; i < 11; ++i)
        expectRecord(d->getTexture(i), expected[i]);
    LUMERIX::decode::ShaderParameterMap u;
    d->getProperties(u);
    // The uniform reports the requested 36 factors, not the 8 in the file, in step with the depth
    // of the Y texture.
    EXPECT_EQ(std::get<int>(u.at("i_num_components")), 36);
    EXPECT_EQ(std::get<int>(u.at("i_size_synth_map")), 2);
    EXPECT_EQ(std::get<int>(u.at("i_num_synth_tiles")), 4);
    EXPECT_EQ(d->getShaderSource(), "") << "no text for target 0";

    // Small integers are exact in half precision, so the tile number can be compared without a
    // tolerance.
    const auto& map = d->getTexture(10).halfLevels[0];
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(float(map.data()[k]), 3.0f);
    // Tile (tx, ty) of the stored 8 x 8 image is layers (ty 2 + tx) G ...
    const auto h16 = f.sxvHalf(0, 0);
    const auto& y = d->getTexture(0).halfLevels[0];
    for (std::size_t ty = 0; ty < 2; ++ty)
        for (std::size_t tx = 0; tx < 2; ++tx)
            for (std::size_t g = 0; g < 9; ++g)
                for (std::size_t py = 0; py < 4; ++py)
                    for (std::size_t px = 0; px < 4; ++px) {
                        // Turns a position inside a tile back into a texel of the stored image.
                        // Tile (1, 0), texel (2, 1) is t = (0 + 1) * 8 + 4 + 2 = 14, and its group
                        // 1 lies in layer (0 * 2 + 1) * 9 + 1 = 10.
                        const std::size_t t = (ty * 4 + py) * 8 + tx * 4 + px;
                        const half* p = y.texel(px, py, (ty * 2 + tx) * 9 + g);
                        for (std::size_t k = 0; k < 4; ++k) {
                            // The file has 8 factors, so groups 0 and 1 hold data and groups 2 to
                            // 8 must be zero.
                            const std::size_t fct = 4 * g + k;
                            ASSERT_EQ(p[k].bits(), fct < 8 ? h16[t * 8 + fct] : 0) << tx << ty << g;
                        }
                    }
    // Explicit Y texels are the rows of U.
    const auto U = f.u(0, 0);
    const auto& bdi = d->getTexture(6).halfLevels[0];
    // Lights run along x and views along y. View 2, light 3, group 1, k = 0 is U[(2 * 10 + 3) * 8
    // + 4] = U[188], rounded to half here so that the bits can be compared exactly.
    for (std::size_t g = 0; g < 2; ++g)
        for (std::size_t v = 0; v < 5; ++v)
            for (std::size_t l = 0; l < 10; ++l)
                for (std::size_t k = 0; k < 4; ++k)
                    ASSERT_EQ(bdi.texel(l, v, g)[k].bits(), half(U[(v * 10 + l) * 8 + 4 * g + k]).bits());
}

// The same 20-factor file on two targets. Target 1 sizes the Y textures by the data, 20 / 4 = 5
// groups, while target 0 sizes them by 36 factors, 9 groups, and leaves the surplus at zero.
TEST_F(FactorizedBtfTextures, YFactorCountsSizeTheTexturesByTarget)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    BtfFile f("dfmf", "ky=20", true);
    ASSERT_NE(f.node, nullptr);
    struct Case {
        int target;
        int components;
        std::size_t groups, tiles;
    } const cases[] = {{1, 20, 5, 2}, {0, 36, 9, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto d = texturesFor<DfmfTextures>(f, 0, c.target);
        ASSERT_NE(d, nullptr);
        LUMERIX::decode::ShaderParameterMap u;
        d->getProperties(u);
        EXPECT_EQ(std::get<int>(u.at("i_num_components")), c.components);
        EXPECT_EQ(std::get<int>(u.at("i_num_comp_tiles_x")), int(c.tiles));
        const auto& sy = d->getTexture(0).halfLevels[0];
        EXPECT_EQ(sy.depth(), c.groups);
        // On target 0 this also proves that layers 5 to 8 are zero, because their factors start at
        // 20, where the data ends.
        expectSpatial(sy, f.sxvHalf(0, 0), 20, 8, 8, c.groups, 0, false);
        const auto& ay = d->getTexture(3).halfLevels[0];
        EXPECT_EQ(ay.width(), c.tiles * R);
        // Factor groups beyond the data are zero in the angular texture too.
        if (c.tiles == 3) {
            // Walks the diagonal of tile (2, 2), which is group 2 * 3 + 2 = 8, factors 32 to 35.
            // The step of 17 shares no divisor with R = 14, so the layers visited vary in both
            // light coordinates.
            for (std::size_t z = 0; z < R * R; z += 17)
                for (std::size_t i = 0; i < R; ++i)
                    for (std::size_t k = 0; k < 4; ++k)
                        ASSERT_EQ(float(ay.texel(2 * R + i, 2 * R + i, z)[k]), 0.0f);  // group 8
        }
    }
}

// Builds two decoders from one file that differ only in origin, and requires the spatial rows to
// be reversed while the angular textures and tables stay bit-identical.
TEST_F(FactorizedBtfTextures, AnOriginChangeMirrorsTheSpatialTexturesOnly)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    btftest::writeBtfFiles({{"dfmf", "views=4"}, {"dpvf", "views=4"}});
    for (const char* kind : {"dfmf", "dpvf"}) {
        SCOPED_TRACE(kind);
        const bool dpvf = std::string(kind) == "dpvf";
        // Read-only: both decoders build the same interpolation tables and
        // neither writes them into the file, which would cost more than all
        // the rest (the cached tables are checked on their own).
        BtfFile f(kind, "views=4", true);
        ASSERT_NE(f.node, nullptr);
        std::vector<const DecodedTexture*> same, flipped;
        // Held through the common base class so that one comparison loop serves both kinds of
        // decoder.
        std::unique_ptr<LUMERIX::decode::TextureDecoder> a, b;
        if (dpvf) {
            a = texturesFor<DpvfTextures>(f, 0, 1);
            b = texturesFor<DpvfTextures>(f, 1, 1);
        } else {
            a = texturesFor<DfmfTextures>(f, 0, 1);
            b = texturesFor<DfmfTextures>(f, 1, 1);
        }
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(a->getNumTextures(), b->getNumTextures());
        for (int i = 0; i < a->getNumTextures(); ++i) {
            const auto& ta = a->getTexture(i).halfLevels[0];
            const auto& tb = b->getTexture(i).halfLevels[0];
            // The name decides which textures are expected to be mirrored, so the comparison
            // depends on the spatial records keeping the prefix "Spatial".
            const bool spatial = a->getTexture(i).name.rfind("Spatial", 0) == 0;
            SCOPED_TRACE(a->getTexture(i).name);
            ASSERT_EQ(ta.elementCount(), tb.elementCount());
            // Each row is read as one flat run of width * channels halves from its first texel,
            // which relies on a row being contiguous. In a spatial texture of height 8, row 0 of
            // the first decoder must equal row 7 of the second.
            for (std::size_t z = 0; z < ta.depth(); ++z)
                for (std::size_t y = 0; y < ta.height(); ++y)
                    for (std::size_t x = 0; x < ta.width() * ta.channels(); ++x)
                        ASSERT_EQ(ta.texel(0, y, z)[x].bits(),
                                  tb.texel(0, spatial ? ta.height() - 1 - y : y, z)[x].bits());
        }
    }
}

// Here every view has factors of its own, stacked along the layers: 8 Y factors are 2 groups a
// view, so 4 layers for two views, and 4 U or V factors are 1 group a view, so 2 layers.
TEST_F(FactorizedBtfTextures, PerViewTexturesStackTheViews)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // Two views: the view table has no cells.
    BtfFile f("dpvf", "views=2 ky=8 variant=SqrtY", true);
    ASSERT_NE(f.node, nullptr);
    auto d = texturesFor<DpvfTextures>(f, 0, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->getNumTextures(), 7);
    const std::size_t S = std::size_t(d->viewLerp.gridSize());
    // The lookup texture is 2 * S high because it holds two tables, the sample indices in rows 0
    // to S - 1 and the weights in the rows from S on.
    const Expected expected[] = {
        {"AngularIplLookupWeights", S, 2 * S, 1, 3, gl::NEAREST, gl::NEAREST, gl::CLAMP_TO_EDGE, false},
        {"AngularComponentsY", R, R, 4, 4, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, true},
        {"AngularComponentsU", R, R, 2, 4, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, true},
        {"AngularComponentsV", R, R, 2, 4, gl::LINEAR, gl::LINEAR, gl::CLAMP_TO_EDGE, true},
        {"SpatialComponentsY", 8, 8, 4, 4, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, true},
        {"SpatialComponentsU", 8, 8, 2, 4, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, true},
        {"SpatialComponentsV", 8, 8, 2, 4, gl::LINEAR_MIPMAP_LINEAR, gl::LINEAR, gl::REPEAT, true},
    };
    for (int i = 0; i < 7; ++i)
        expectRecord(d->getTexture(i), expected[i]);
    LUMERIX::decode::ShaderParameterMap u;
    d->getProperties(u);
    EXPECT_EQ(std::get<int>(u.at("i_num_components")), 8);
    EXPECT_EQ(std::get<int>(u.at("i_num_view_factors")), 2);
    EXPECT_EQ(d->getShaderSource().rfind("#define GAMMA_INV2\n#line 1 2\n", 0), 0u);

    // View 1's Y factors start at layer 2.
    expectSpatial(d->getTexture(4).halfLevels[0], f.sxvHalf(0, 1), 8, 8, 8, 2, 2, false);
    // U has one group per view, so view 1 starts at layer 1 here, not at layer 2 as for Y.
    expectSpatial(d->getTexture(5).halfLevels[0], f.sxvHalf(1, 1), 4, 8, 8, 1, 1, false);
    // The empty view table: every index (0 + 0.5) / 2, every weight 1/3.
    const auto& lut = d->getTexture(0).halfLevels[0];
    // The strides only thin out a large table. Both constants are rounded to half before
    // comparing, since 1/3 has no exact value there.
    for (std::size_t y = 0; y < 2 * S; y += 97)
        for (std::size_t x = 0; x < S; x += 101)
            for (std::size_t k = 0; k < 3; ++k)
                ASSERT_EQ(lut.texel(x, y)[k].bits(), half(y < S ? 0.25f : 1.0f / 3.0f).bits()) << x << ", " << y;
    // Angular texels: numpy's U of the view blended over the light cells.
    const auto U = f.u(0, 1);
    // Only the light is interpolated: the view is chosen by the layer, 2 + g for view 1. U for a
    // view has one row per light, so light 3, group 1, e = 2 is U[3 * 8 + 4 + 2] = U[30].
    const auto& ay = d->getTexture(1).halfLevels[0];
    for (std::size_t j = 0; j < R; ++j)
        for (std::size_t k = 0; k < R; ++k) {
            std::int32_t li[3];
            float lw[3];
            LUMERIX::decode::lerpCell(d->lightLerp, (k + 0.5f) / R, (j + 0.5f) / R, li, lw);
            for (std::size_t g = 0; g < 2; ++g)
                for (std::size_t e = 0; e < 4; ++e) {
                    double want = 0;
                    for (int q = 0; q < 3; ++q)
                        if (std::size_t(li[q]) < 10)
                            want += double(lw[q]) * U[std::size_t(li[q]) * 8 + 4 * g + e];
                    EXPECT_NEAR(float(ay.texel(k, j, 2 + g)[e]), want, 2e-3 * (1 + std::abs(want)));
                }
        }
}

// A texture decoder made from an existing CPU decoder must give exactly the texels of one
// initialised from the file, without loading the interpolation tables again.
TEST_F(FactorizedBtfTextures, TextureDecodersReuseTheCpuDecodersMatrices)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    btftest::writeBtfFiles({{"dfmf", "views=4"}, {"dpvf", "views=4"}});
    for (const char* kind : {"dfmf", "dpvf"}) {
        SCOPED_TRACE(kind);
        // Read-only: every decoder builds the same interpolation tables and
        // none writes them into the file, which would cost more than all the
        // rest (the cached tables are checked on their own).
        BtfFile f(kind, "views=4", true);
        ASSERT_NE(f.node, nullptr);
        std::unique_ptr<LUMERIX::decode::CPUDecoderInterface> cpu(
            LUMERIX::decode::createCPUDecoder(f.node, "sRGB,E", 1));
        ASSERT_NE(cpu, nullptr);
        // Installed only after the CPU decoder exists, so that the table loading done for that
        // decoder is not counted against the texture decoder. The records are checked before the
        // direct decoder is built, as that one does start from the file.
        base::logging::CaptureSink sink;
        std::unique_ptr<LUMERIX::decode::TextureDecoderInterface> tex(
            LUMERIX::decode::createTextureDecoder(f.node, cpu.get(), 1));
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->getTextureOrigin(), 1);
        // The interpolation tables too come from the CPU decoder: none is
        // read or built from the file again.
        for (const auto& record : sink.records())
            EXPECT_EQ(record.message.find("load HemisphereLerpLUT"), std::string::npos) << record.message;
        // Built from the CPU decoder's records: the same texels as from the file.
        std::unique_ptr<LUMERIX::decode::TextureDecoder> direct;
        // The origin must be 1 as in tex, otherwise the spatial rows would be mirrored and the
        // byte comparison would fail.
        if (std::string(kind) == "dpvf")
            direct = texturesFor<DpvfTextures>(f, 1, 1);
        else
            direct = texturesFor<DfmfTextures>(f, 1, 1);
        ASSERT_NE(direct, nullptr);
        ASSERT_EQ(tex->getNumTextures(), direct->getNumTextures());
        for (int i = 0; i < tex->getNumTextures(); ++i) {
            const auto& a = tex->getTexture(i).halfLevels[0];
            const auto& b = direct->getTexture(i).halfLevels[0];
            // Equal sizes are asserted first because memcmp reads a's byte count from both
            // buffers.
            ASSERT_EQ(a.elementCount(), b.elementCount());
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.elementCount() * sizeof(half))) << i;
        }
    }
}

// The same file on three targets. The variant and the synthesis map each add a define to the text
// for target 1, and the target decides whether the angular resolution is an int or a float
// uniform.
TEST_F(FactorizedBtfTextures, ShaderTextAndResolutionUniformFollowTheTarget)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    BtfFile f("dfmf", "variant=SqrtY synth=2 entry=1", true);
    ASSERT_NE(f.node, nullptr);
    struct Case {
        int target;
        const char* prefix;  // null: the text is empty
        bool floatResolution;
    } const cases[] = {
        {1, "#define USE_PMAP\n#define USE_SYNTH_LOOKUP\n#define GAMMA_INV2\n#line 1 2\n", false},
        {3, nullptr, true},
        {2, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto d = texturesFor<DfmfTextures>(f, 0, c.target);
        ASSERT_NE(d, nullptr);
        const std::string text = d->getShaderSource();
        // Target 1 is checked by its opening lines only, and a failure prints just the first 120
        // characters of what may be a long source. The texts for targets 3 and 2 are compared
        // whole.
        if (c.prefix) {
            EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text.substr(0, 120);
        } else if (c.target == 3) {
            EXPECT_EQ(text, "#define NUM_POINT_LIGHTS 1\n#define NUM_DIR_LIGHTS   0\nprecision mediump float;\n");
        } else {
            EXPECT_EQ(text, "");
        }
        LUMERIX::decode::ShaderParameterMap u;
        d->getProperties(u);
        // Exactly one of the two names may be present, so a decoder that supplied both would fail
        // as well.
        EXPECT_EQ(u.count("f_pmap_resolution"), c.floatResolution ? 1u : 0u);
        EXPECT_EQ(u.count("i_pmap_resolution"), c.floatResolution ? 0u : 1u);
        if (c.floatResolution) {
            EXPECT_EQ(std::get<float>(u.at("f_pmap_resolution")), 14.0f);
        }
    }
}

// Refusal takes two forms: a file whose structure does not fit makes initFromWvf return false with
// one logged message, while look-up tables that are too large make it throw.
TEST_F(FactorizedBtfTextures, UnusableDataIsRefused)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    btftest::writeBtfFiles({{"dfmf", "synthshape=2,3"},
                            {"dpvf", ""},
                            {"dfmf", "views=4 lights=4 w=64 h=33 synth=2 entry=0 ntx=64 nty=33 tw=1 th=1"},
                            {"dpvf", "views=257 lights=4 w=2 h=2 ky=4 shared=1"}});
    {
        // Opened writable, which is harmless to the other tests: BtfFile works on a copy in its
        // own folder, not on the file shared by the process.
        BtfFile f("dfmf", "synthshape=2,3");
        ASSERT_NE(f.node, nullptr);
        base::logging::CaptureSink sink;
        DfmfTextures d;
        // Called directly, since texturesFor would record the expected refusal as a failure.
        EXPECT_FALSE(d.initFromWvf(f.node, "sRGB,E", 0, 1));
        EXPECT_EQ(btftest::countLogged(sink, "Corrupt Wvf structure: expected quadratic 2D dataset 'SynthLUT'"), 1u);
    }
    {
        BtfFile f("dpvf", "");
        ASSERT_NE(f.node, nullptr);
        base::logging::CaptureSink sink;
        // A per-view file handed to the full-matrix decoder: the file is sound in itself, but the
        // type key this decoder looks for is not in it.
        DfmfTextures d;
        EXPECT_FALSE(d.initFromWvf(f.node, "sRGB,E", 0, 1));
        EXPECT_EQ(btftest::countLogged(sink, "Corrupt Wvf structure: expected TypeKey com.orvex.Dfmf not found"), 1u);
    }
    // Look-up tables beyond what their textures address. The 257 views
    // share their factor data: the view count is what is refused.
    struct Case {
        const char* kind;
        const char* options;
    } const tooLarge[] = {
        {"dfmf", "views=4 lights=4 w=64 h=33 synth=2 entry=0 ntx=64 nty=33 tw=1 th=1"},
        {"dpvf", "views=257 lights=4 w=2 h=2 ky=4 shared=1"},
    };
    // The first case has 64 * 33 = 2112 tiles of one texel each, the second 257 views. Both images
    // are small, so it is the number of entries that counts and not the amount of texel data.
    for (const Case& c : tooLarge) {
        SCOPED_TRACE(c.options);
        BtfFile f(c.kind, c.options);
        ASSERT_NE(f.node, nullptr);
        std::unique_ptr<LUMERIX::decode::TextureDecoder> d;
        if (std::string(c.kind) == "dpvf")
            d = std::make_unique<DpvfTextures>();
        else
            d = std::make_unique<DfmfTextures>();
        try {
            d->initFromWvf(f.node, "sRGB,E", 0, 1);
            // Reached whenever initFromWvf returns at all, so even a false result fails here:
            // these cases must throw.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Look-up table too large for its texture"), std::string::npos)
                << e.what();
        }
    }
}

} // namespace
