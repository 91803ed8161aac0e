// The car paint 2 texture decoder: the slice table and the flake texture
// array's layers, its mip chain against numpy (cpa2_pyramid_oracle.py) with
// the texture origin and the colour matrix on every level, the target
// systems, the clear coat's normal map and defines, and the decoder made by
// the registry from h5py-written materials (../LxCarpaintLib/cpa2_fixture.py).

#include <LUMERIX/decode/Cpa2Textures.h>

#include <LUMERIX/carpaint/Cpa2_Offsets.h>
#include <LUMERIX/decode/Cpa2CPU.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <LUMERIX/utils/core/ThreadBudget.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/resource/WvfItem.h>
#include <base/Logging.h>
#include <base/NumberText.h>

#include "Cpa2FileFixture.h"
#include "TestSupport.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace LUMERIX::decode;
using LUMERIX::cpa2::CarPaintData;

// A texel value of row r, slice z, channel c at (x, y): distinct everywhere,
// between 0.1 and about 2, exactly a half.
half flakeValue(std::size_t r, std::size_t z, std::size_t x, std::size_t y, std::size_t c)
{
    // Each index has its own factor in the phase, so texels taken from a wrong row, slice or
    // channel do not match the expected ones.
    const double v = 0.1 + 0.9 * (0.5 + 0.5 * std::sin(0.37 * x + 0.61 * y + 1.3 * z + 2.1 * r + 0.9 * c)) +
                     0.25 * std::cos(0.05 * (x * y));
    return half(static_cast<float>(v));
}

// depths gives the number of slices per row, so {5, 3, 4} makes three rows with 12 slices
// together. A depth of 0 makes a row without slices, and an empty list a paint without rows.
CarPaintData cpa2Paint(const std::vector<std::size_t>& depths, std::size_t w = 4, std::size_t h = 2)
{
    CarPaintData d;
    d.numLobes = 2;
    d.diffuse = 0.3f;
    // A lobe is given as coefficient, spread and F0. The uniforms hold the same numbers regrouped
    // into CT_coeffs, CT_spreads and CT_F0s.
    d.lobes[0] = {0.8f, 0.3f, 0.04f};
    d.lobes[1] = {0.2f, 0.6f, 0.1f};
    d.brdfTable.resize(5, 4, 1, 3);
    for (std::size_t i = 0; i < d.brdfTable.elementCount(); ++i)
        d.brdfTable.data()[i] = 0.2f + 0.01f * static_cast<float>(i);
    auto& f = d.flakes;
    f.numThetaF = 8;
    f.numThetaI = 8;
    f.maxThetaF = 8;
    // The number of rows, which reaches the shader as max_thetaI.
    f.maxThetaI = depths.size();
    // With a material of 30 x 20 mm this patch of 2 x 1 mm gives a flakes_uv_scale of 15 and 20.
    f.patchWidthMM = 2.0f;
    f.patchHeightMM = 1.0f;
    for (std::size_t r = 0; r < depths.size(); ++r) {
        LUMERIX::utils::Texture<half> row;
        row.resize(w, h, depths[r], 3);
        for (std::size_t z = 0; z < depths[r]; ++z)
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                    for (std::size_t c = 0; c < 3; ++c)
                        row.texel(x, y, z)[c] = flakeValue(r, z, x, y, c);
        f.rows.push_back(std::move(row));
    }
    return d;
}

// A decoder as an init operation leaves it before building.
std::unique_ptr<Cpa2Textures> decoder(int target, int origin = 0, const std::string& colorSpace = "")
{
    // Sets just the fields that buildFromData needs from an init operation. The colour matrix is
    // left alone, so a test that passes a colour space has to decide on the matrix itself.
    auto t = std::make_unique<Cpa2Textures>();
    t->targetSystem = target;
    t->textureOrigin = origin;
    t->targetColorSpace = colorSpace;
    t->colorChannels = 3;
    return t;
}

// Throws for a missing name as well as for an entry of another type. The reference points into the
// map, so the decoder that owns the map must outlive it.
const std::vector<int>& intList(const ShaderParameterMap& m, const std::string& name)
{
    return std::get<std::vector<int>>(m.at(name));
}

} // namespace

// Entry r is the first layer of row r in the texture array, and entry r + 1 the layer after its
// last, so their difference is the row's slice count.
TEST(Cpa2Textures, SliceTableCountsTheLayersBeforeEachRow)
{
    struct Case {
        std::vector<std::size_t> depths;
        std::vector<int> head; // the table's first entries; the rest are 0
    };
    // The first row adds up to 0, 5, 5 + 3 = 8 and 8 + 4 = 12. In the last one the empty middle
    // row repeats the 1, which gives it 1 - 1 = 0 slices.
    const Case cases[] = {
        {{5, 3, 4}, {0, 5, 8, 12}},
        {{2}, {0, 2}},
        {{1, 0, 6}, {0, 1, 1, 7}},
    };
    for (const Case& c : cases) {
        auto t = decoder(1);
        t->buildFromData(cpa2Paint(c.depths), 30.0f, 20.0f);
        const std::vector<int>& lut = intList(t->uniforms, "thetaFI_sliceLUT");
        ASSERT_EQ(lut.size(), 64u);
        int layers = 0;
        for (std::size_t d : c.depths)
            layers += static_cast<int>(d);
        // The table has a fixed length, so the entries after the total must be 0 and not left over
        // or undefined.
        for (std::size_t i = 0; i < lut.size(); ++i)
            EXPECT_EQ(lut[i], i < c.head.size() ? c.head[i] : 0) << "entry " << i;
        ASSERT_EQ(t->getNumTextures(), 2);
        const DecodedTexture& flakes = t->getTexture(1);
        EXPECT_EQ(flakes.name, "BTFflakes");
        EXPECT_TRUE(flakes.isTextureArray);
        // The rows are joined into one array, whose depth is the sum of their slices.
        EXPECT_EQ(flakes.halfLevels.at(0).depth(), static_cast<std::size_t>(layers));
        EXPECT_EQ(std::get<int>(t->uniforms.at("max_thetaI")), static_cast<int>(c.depths.size()));
        // The define has to name the length of the uniform, or the array declared in the shader
        // would not fit the data.
        EXPECT_NE(t->getShaderSource().find("#define THETA_FI_SLICE_LUT_SIZE 64\n"), std::string::npos);
    }
}

TEST(Cpa2Textures, RowsBeyondTheSliceTableAreRefused)
{
    // Row r reads entries r and r + 1: 63 rows fit, 64 do not.
    for (std::size_t rows : {std::size_t{63}, std::size_t{64}, std::size_t{70}}) {
        auto t = decoder(1);
        // With one slice per row, entry r is simply r.
        const CarPaintData d = cpa2Paint(std::vector<std::size_t>(rows, 1));
        if (rows < 64) {
            // 63 rows fill the table to its end: entries 0 to 63 are 64 numbers, and the last one
            // is the total of 63 layers.
            ASSERT_NO_THROW(t->buildFromData(d, 1.0f, 1.0f));
            EXPECT_EQ(intList(t->uniforms, "thetaFI_sliceLUT").back(), 63);
        } else {
            try {
                t->buildFromData(d, 1.0f, 1.0f);
                ADD_FAILURE() << rows << " rows accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("Internal shader uniform too small"), std::string::npos);
            }
            // The refusal has to come before a texture is stored, so a failed decoder offers none.
            EXPECT_EQ(t->getNumTextures(), 0);
        }
    }
}

// Passes the same slices to a separate numpy implementation and compares every element of each
// level, with the flip and the matrix included in what the script computes.
TEST(Cpa2Textures, MipLevelsEqualNumpysGaussianPyramid)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // No two rows or columns are alike, so a transposed matrix gives other colours.
    const float matrix[9] = {0.9f, 0.1f, 0.05f, -0.2f, 1.1f, 0.0f, 0.3f, -0.1f, 0.8f};
    struct Case {
        std::size_t w, h;
        std::vector<std::size_t> depths;
        int origin;
        std::string colorSpace; // the matrix applies only with one
        std::size_t levels;
    };
    // The level count is the whole part of log2 of the shorter side. For 37 x 20 the heights are
    // 20, 10, 5 and 2, which makes four levels; 9 x 16 has widths 9, 4 and 2. The odd sizes test
    // the borders of the filter when a side does not halve evenly.
    const Case cases[] = {
        {256, 256, {2, 1}, 0, "", 8},
        {37, 20, {1, 2}, 1, "sRGB,E", 4},
        {37, 20, {2}, 0, "sRGB,E", 4},
        {9, 16, {1}, 1, "", 3},
    };
    lxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + ", origin " + std::to_string(c.origin) +
                     ", colour space '" + c.colorSpace + "'");
        const CarPaintData d = cpa2Paint(c.depths, c.w, c.h);
        auto t = decoder(1, c.origin, c.colorSpace);
        // Set in every case, also without a colour space, where it must have no effect.
        std::copy(matrix, matrix + 9, t->colorMatrix);
        t->buildFromData(d, 10.0f, 10.0f);
        const DecodedTexture& tex = t->getTexture(1);
        ASSERT_EQ(tex.halfLevels.size(), c.levels);

        // All rows' slices, in order, as the oracle's input.
        const std::string in = dir.file("in.f32"), out = dir.file("out.f32");
        std::size_t layers = 0;
        {
            // The stream lives in its own block so that it is closed, and its buffer written out,
            // before the script reads the file.
            std::ofstream f(in, std::ios::binary);
            for (const auto& row : d.flakes.rows) {
                layers += row.depth();
                for (std::size_t i = 0; i < row.elementCount(); ++i) {
                    // Widening a half to float is exact, so the script starts from the very values
                    // the decoder had.
                    const float v = row.data()[i];
                    f.write(reinterpret_cast<const char*>(&v), sizeof v);
                }
            }
        }
        // The paths are quoted for the shell. The numbers follow as width, height, layers, 3
        // channels, level count and flip, and then come either the nine matrix values or the word
        // none.
        std::string command = lxtest::pythonWithScience() + " '" + lxtest::sourceDir() +
                              "/Tests/Source/SDK/LxDecodeLib/cpa2_pyramid_oracle.py' '" + in + "' '" + out + "' " +
                              std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(layers) +
                              " 3 " + std::to_string(c.levels) + " " + std::to_string(c.origin == 1 ? 1 : 0);
        // The word none stands in for the matrix, in step with the decoder, which leaves the
        // colours alone without a target space.
        if (c.colorSpace.empty())
            command += " none";
        else
            for (float m : matrix)
                command += " " + base::formatFloat(m);
        const auto run = lxtest::runCommand(command);
        // The script's own output is attached, since the file it should have written may be absent
        // after a failure.
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::ifstream f(out, std::ios::binary);
        // Counts the elements that are out of tolerance but reports the first five in detail, so a
        // wrong level does not flood the log. The final check still fails for any number of them.
        std::size_t mismatches = 0;
        for (std::size_t l = 0; l < c.levels; ++l) {
            const auto& level = tex.halfLevels[l];
            // Sides are halved and rounded down, 37, 18, 9, 4, while the depth stays the same: the
            // layers are separate images and are not averaged with each other.
            ASSERT_EQ(level.width(), c.w >> l);
            ASSERT_EQ(level.height(), c.h >> l);
            ASSERT_EQ(level.depth(), layers);
            for (std::size_t i = 0; i < level.elementCount(); ++i) {
                float expected = 0.0f;
                // The levels follow one another in the file without headers, so the read position
                // depends on the level sizes checked just above.
                f.read(reinterpret_cast<char*>(&expected), sizeof expected);
                ASSERT_TRUE(f) << "oracle output too short";
                // The relative part of the tolerance, 2^-10, is two roundings to half of at most
                // 2^-11 each; the 1e-4 covers values near 0, where a relative bound would be too
                // narrow.
                const float got = level.data()[i];
                // One half rounding of the level, one more after the matrix.
                if (std::abs(got - expected) > std::ldexp(1.0f, -10) * std::abs(expected) + 1e-4f && mismatches++ < 5)
                    ADD_FAILURE() << "level " << l << " element " << i << ": " << got << " vs " << expected;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// Builds the levels once with a budget of one thread as the reference and then repeats the build
// with larger budgets.
TEST(Cpa2Textures, TheRowLoopGivesTheSameLevelsOnAnyThreadCount)
{
    // Uneven depths place the rows at irregular layer offsets, 0, 3, 4, 6, 10, 12 and 13, so a row
    // written to a wrong offset would show.
    const CarPaintData d = cpa2Paint({3, 1, 2, 4, 2, 1, 3}, 32, 16);
    std::vector<LUMERIX::utils::Texture<half>> reference;
    {
        // The block ends this budget before the loop sets up others.
        LUMERIX::utils::ThreadBudget one(1);
        // Four levels suit the shorter side of 16: 16, 8, 4 and 2.
        buildFlakeTextureLevels(d.flakes, 4, true, reference);
    }
    // 8 is more than the seven rows, so there are threads without a row of their own.
    for (int threads : {2, 3, 8}) {
        LUMERIX::utils::ThreadBudget budget(threads);
        std::vector<LUMERIX::utils::Texture<half>> levels;
        buildFlakeTextureLevels(d.flakes, 4, true, levels);
        ASSERT_EQ(levels.size(), reference.size());
        for (std::size_t l = 0; l < levels.size(); ++l) {
            ASSERT_EQ(levels[l].elementCount(), reference[l].elementCount());
            // Bits are compared instead of values, so even a different sign of zero counts as a
            // difference.
            for (std::size_t i = 0; i < levels[l].elementCount(); ++i)
                ASSERT_EQ(levels[l].data()[i].bits(), reference[l].data()[i].bits())
                    << threads << " threads, level " << l << " element " << i;
        }
    }
}

TEST(Cpa2Textures, RowsOfAnotherSizeAreRefused)
{
    // Each pass changes one property of the second row: width 3 instead of 4, height 4 instead of
    // 2, or 4 channels instead of 3.
    for (int which : {0, 1, 2}) {
        CarPaintData d = cpa2Paint({2, 2});
        LUMERIX::utils::Texture<half>& row = d.flakes.rows[1];
        // The depth stays 2, because rows may differ in their number of slices; width, height and
        // channels have to agree with the first row.
        row.resize(which == 0 ? 3 : 4, which == 1 ? 4 : 2, 2, which == 2 ? 4 : 3);
        auto t = decoder(1);
        try {
            t->buildFromData(d, 1.0f, 1.0f);
            ADD_FAILURE() << "accepted, case " << which;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Unexpected dimensions of data property"), std::string::npos);
        }
    }
}

// Targets 0 and 1 build. The others throw from buildFromData, which an init operation turns into a
// log message and false, as the item test shows.
TEST(Cpa2Textures, TargetSystemsBeyondDesktopFailBeforeAnyTexture)
{
    struct Case {
        int target;
        const char* message; // null: builds
    };
    // 2 and 3 are refused with another message than 4, so the two refusals can be told apart.
    const Case cases[] = {
        {0, nullptr}, {1, nullptr}, {2, "TargetSystem not supported"}, {3, "TargetSystem not supported"},
        {4, "Not implemented yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("target " + std::to_string(c.target));
        auto t = decoder(c.target);
        if (!c.message) {
            t->buildFromData(cpa2Paint({2, 2}), 30.0f, 20.0f);
            EXPECT_EQ(t->getNumTextures(), 2);
            // Target 0: the common uniforms only, and no shader text.
            const bool desktop = c.target == 1;
            for (const char* name : {"IOR", "CT_diffuse", "CT_coeffs", "cc_no_refraction", "num_thetaF",
                                     "thetaFI_sliceLUT"})
                EXPECT_EQ(t->uniforms.count(name), 1u) << name;
            for (const char* name : {"hue_rot", "brdf_scale", "flake_scale", "btf_flake_boost", "flakes_uv_scale",
                                     "btf_lightsigma_sqr", "clearcoat_scale"})
                EXPECT_EQ(t->uniforms.count(name), desktop ? 1u : 0u) << name;
            // The shader text exists for target 1 alone.
            EXPECT_EQ(t->getShaderSource().empty(), !desktop);
            continue;
        }
        try {
            t->buildFromData(cpa2Paint({2, 2}), 30.0f, 20.0f);
            ADD_FAILURE() << "built";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // The target has to be checked before the first texture is made, or a refused decoder
        // would be left half filled.
        EXPECT_EQ(t->getNumTextures(), 0);
    }
}

// Gives the coat and the decoder settings values that can be recognised in the uniforms.
TEST(Cpa2Textures, UniformsCarryTheModelAndTheSizes)
{
    CarPaintData d = cpa2Paint({3, 3});
    d.clearCoat.ior = 1.5f;
    d.clearCoat.noRefraction = true;
    // The coat has its own size, apart from the flake patch: 30 / 4 = 7.5 and 20 / 8 = 2.5 in
    // cc_uv_scale.
    d.clearCoat.widthMM = 4.0f;
    d.clearCoat.heightMM = 8.0f;
    // Without a map wider than one texel there would be no cc_uv_scale to check and no third
    // texture.
    d.clearCoat.normalMap.resize(2, 2, 1, 3);
    auto t = decoder(1);
    // The uniform holds the square, 0.5 x 0.5 = 0.25.
    t->lightSigma = 0.5f;
    t->btfFlakeBoost = 2.0f;
    t->buildFromData(d, 30.0f, 20.0f);
    const ShaderParameterMap& u = t->uniforms;
    EXPECT_EQ(std::get<float>(u.at("IOR")), 1.5f);
    EXPECT_EQ(std::get<int>(u.at("cc_no_refraction")), 1);
    EXPECT_EQ(std::get<std::vector<float>>(u.at("CT_coeffs")), (std::vector<float>{0.8f, 0.2f}));
    EXPECT_EQ(std::get<std::vector<float>>(u.at("CT_spreads")), (std::vector<float>{0.3f, 0.6f}));
    EXPECT_EQ(std::get<std::vector<float>>(u.at("CT_F0s")), (std::vector<float>{0.04f, 0.1f}));
    EXPECT_EQ(std::get<std::vector<float>>(u.at("flakes_uv_scale")), (std::vector<float>{15.0f, 20.0f}));
    EXPECT_EQ(std::get<std::vector<float>>(u.at("cc_uv_scale")), (std::vector<float>{7.5f, 2.5f}));
    EXPECT_EQ(std::get<float>(u.at("btf_lightsigma_sqr")), 0.25f);
    EXPECT_EQ(std::get<float>(u.at("btf_flake_boost")), 2.0f);
    const DecodedTexture& flakes = t->getTexture(1);
    // The auxiliary values repeat the patch size in millimetres, 2 x 1.
    EXPECT_EQ(flakes.auxiliaryValues[0], 2.0f);
    EXPECT_EQ(flakes.auxiliaryValues[1], 1.0f);
    EXPECT_EQ(flakes.wrapS, gl::REPEAT);
    EXPECT_EQ(flakes.minFilter, gl::NEAREST_MIPMAP_LINEAR);
    // The normal map makes three textures here, so 3 is the first index past the end.
    EXPECT_THROW(t->getTexture(3), std::invalid_argument);
    EXPECT_THROW(t->getTexture(-1), std::invalid_argument);
}

TEST(Cpa2Textures, TheNormalMapDecidesTheThirdTextureAndTheCoatDefines)
{
    struct Case {
        std::size_t width; // 0: no map
        bool third;
    };
    // A map one texel wide counts as no map: two textures, no coat defines and no cc_uv_scale.
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{5, true}}) {
        SCOPED_TRACE("normal map width " + std::to_string(c.width));
        CarPaintData d = cpa2Paint({2});
        if (c.width > 0) {
            d.clearCoat.normalMap.resize(c.width, 3, 1, 3);
            // Multiples of 1/8 from 0 to 0.875 are exact in half, so the texture can be compared
            // with the map without a tolerance.
            for (std::size_t i = 0; i < d.clearCoat.normalMap.elementCount(); ++i)
                d.clearCoat.normalMap.data()[i] = 0.125f * static_cast<float>(i % 8);
            d.clearCoat.widthMM = 5.0f;
            d.clearCoat.heightMM = 5.0f;
        }
        auto t = decoder(1, 0, "sRGB,E");
        t->colorMatrix[0] = 2.0f; // must not touch normals
        t->buildFromData(d, 10.0f, 10.0f);
        ASSERT_EQ(t->getNumTextures(), c.third ? 3 : 2);
        const std::string text = t->getShaderSource();
        // The two defines are searched as one text, so they must stand together and in this order.
        EXPECT_EQ(text.find("#define CLEARCOAT_WVF\n#define CLEARCOAT_WVF_NORMAL_ONLY\n") != std::string::npos,
                  c.third);
        EXPECT_EQ(t->uniforms.count("cc_uv_scale"), c.third ? 1u : 0u);
        if (c.third) {
            const DecodedTexture& n = t->getTexture(2);
            EXPECT_EQ(n.name, "ClearcoatNormal");
            // The normal map gets one level, unlike the flakes.
            ASSERT_EQ(n.halfLevels.size(), 1u);
            for (std::size_t i = 0; i < d.clearCoat.normalMap.elementCount(); ++i)
                EXPECT_EQ(static_cast<float>(n.halfLevels[0].data()[i]), d.clearCoat.normalMap.data()[i]);
        }
    }
}

TEST(Cpa2Textures, WithoutFlakesOneTexelAndTheNoFlakesDefine)
{
    // No depths, so no rows; setEmpty then puts the flake part into its state without flakes.
    CarPaintData d = cpa2Paint({});
    d.flakes.setEmpty(3);
    auto t = decoder(1);
    t->buildFromData(d, 6.0f, 3.0f);
    // The pixel size falls back to the single placeholder texel, whatever the material measures.
    EXPECT_EQ(t->widthPixels, 1);
    EXPECT_EQ(t->heightPixels, 1);
    const DecodedTexture& flakes = t->getTexture(1);
    ASSERT_EQ(flakes.halfLevels.size(), 1u);
    EXPECT_EQ(flakes.halfLevels[0].width(), 1u);
    EXPECT_EQ(flakes.halfLevels[0].depth(), 1u);
    EXPECT_NE(t->getShaderSource().find("#define NO_FLAKES\n"), std::string::npos);
    // The lobe count stays the first line of the text, also when NO_FLAKES is added.
    EXPECT_EQ(t->getShaderSource().rfind("#define NUM_LOBES 2\n", 0), 0u);
}

// The shader and the CPU look-up must shift flakes by the same offsets, or the two would show
// different patterns for one paint.
TEST(Cpa2Textures, TheShaderOffsetsAreTheCpuLookupsTable)
{
    // The body's rnd_numbers are parsed back and compared with the table the
    // CPU look-up reads, value by value.
    const std::string& body = cpa2ShaderBody();
    EXPECT_EQ(body.rfind("#line 1 2\n// shadertype=glsl\n", 0), 0u);
    const std::size_t open = body.find("float[2 * RND_PAIRS](");
    ASSERT_NE(open, std::string::npos);
    const std::size_t close = body.find(");", open);
    // 21 is the length of the searched text up to and including its opening bracket, so the list
    // starts at the first number. A change to that text has to change this number too.
    std::string list = body.substr(open + 21, close - open - 21);
    std::vector<float> values;
    // Splits the list at its commas. For the last item end is the list's size, so at becomes one
    // more than that and the loop stops.
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(at, end - at);
        // Removes the spaces and line breaks that follow a comma, so that the parser gets a bare
        // number.
        item.erase(0, item.find_first_not_of(" \n"));
        float v = -1.0f;
        EXPECT_TRUE(base::parseFloat(item, v)) << item;
        values.push_back(v);
        at = end + 1;
    }
    // Fatal, because the loop below indexes both tables. An offset is a pair, hence twice the
    // count.
    ASSERT_EQ(values.size(), 2u * LUMERIX::cpa2::kFlakeOffsetCount);
    // The numbers are compared exactly, so the shader text has to carry enough digits to give back
    // the same floats.
    for (int i = 0; i < 2 * LUMERIX::cpa2::kFlakeOffsetCount; ++i)
        EXPECT_EQ(values[static_cast<std::size_t>(i)], LUMERIX::cpa2::kFlakeOffsets[i]) << i;
    EXPECT_NE(body.find("#define RND_PAIRS " + std::to_string(LUMERIX::cpa2::kFlakeOffsetCount) + "\n"),
              std::string::npos);
}

namespace {

// Repeats the checks on materials that went through a file, so the loader takes part as well.
class Cpa2TexturesFromFiles : public cpa2test::FileTest<Cpa2TexturesFromFiles> {
public:
    static constexpr const char* kCases = "good sized noflakes wrongclass";
};

} // namespace

TEST_F(Cpa2TexturesFromFiles, TheRegistryMakesTheDecoderFromANode)
{
    // Three textures mean that the material brings a normal map for its coat; two are the colour
    // table and the flakes.
    struct Case {
        const char* material;
        int textures; // 0: refused
        bool noFlakes;
    };
    for (const Case& c : {Case{"good", 3, false}, Case{"sized", 2, false}, Case{"noflakes", 2, true},
                          Case{"wrongclass", 0, false}}) {
        SCOPED_TRACE(c.material);
        auto* node = rep(c.material);
        ASSERT_NE(node, nullptr);
        auto t = std::make_unique<Cpa2Textures>();
        // Unlike buildFromData, this answers a refused material with false, so the loop can go on
        // to the next case.
        const bool ok = t->initFromWvf(node, "sRGB,E", 0, 1);
        ASSERT_EQ(ok, c.textures > 0);
        if (!ok)
            continue;
        // Fatal, since the checks below read textures 0 and 1.
        ASSERT_EQ(t->getNumTextures(), c.textures);
        EXPECT_EQ(t->getTexture(0).name, "BRDFcolors");
        // The fixture's table is 5 theta-F by 4 theta-I steps; the patches
        // 4 x 2 texels, placed by the table [[0, 1, -1, 2], [2, 0, 1, -1]]
        // whose rows end at their first -1: two slices, then three.
        EXPECT_EQ(t->getTexture(0).halfLevels.at(0).width(), 5u);
        EXPECT_EQ(t->getTexture(0).halfLevels.at(0).height(), 4u);
        EXPECT_EQ(t->getShaderSource().find("#define NO_FLAKES") != std::string::npos, c.noFlakes);
        if (!c.noFlakes) {
            EXPECT_EQ(t->widthPixels, 4);
            EXPECT_EQ(t->heightPixels, 2);
            const std::vector<int>& lut = intList(t->uniforms, "thetaFI_sliceLUT");
            // Entry 1 is the first row's 2 slices, entry 2 adds the second row's 3 and so equals
            // the depth of the array.
            EXPECT_EQ(lut[1], 2);
            EXPECT_EQ(lut[2], 5);
            EXPECT_EQ(t->getTexture(1).halfLevels.at(0).depth(), 5u);
        }
    }
    // Through the registry, beside the CPU decoder.
    std::unique_ptr<CPUDecoderInterface> cpu(createCPUDecoder(rep("good"), "sRGB,E", 0));
    ASSERT_NE(cpu, nullptr);
    // The CPU decoder is lent as a plain pointer and stays owned by cpu, which therefore has to
    // live through the call.
    std::unique_ptr<TextureDecoderInterface> made(createTextureDecoder(rep("good"), cpu.get(), 1));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<Cpa2Textures*>(made.get()), nullptr);
    EXPECT_EQ(made->getNumTextures(), 3);
}

TEST_F(Cpa2TexturesFromFiles, ItemsGiveTheNodesTexturesAndLogTheirFailures)
{
    // The same paint from its node and from its item: the same textures.
    Cpa2Textures fromNode;
    ASSERT_TRUE(fromNode.initFromWvf(rep("good"), "sRGB,E", 0, 1));
    // Declared before the item that points to it, so that it is destroyed after the item.
    wvf::resource::ResourceReadCache cache;
    wvf::resource::WvfRepresentationItem item(rep("good"), &cache);
    std::unique_ptr<TextureDecoderInterface> made(createTextureDecoderFromItem(&item, "sRGB,E", 0, 1));
    auto* fromItem = dynamic_cast<Cpa2Textures*>(made.get());
    ASSERT_NE(fromItem, nullptr);
    ASSERT_EQ(fromItem->getNumTextures(), fromNode.getNumTextures());
    for (int i = 0; i < fromNode.getNumTextures(); ++i) {
        // Comparing the half levels is enough, because the textures for target 1 are stored as
        // halves.
        const auto& a = fromNode.getTexture(i).halfLevels;
        const auto& b = fromItem->getTexture(i).halfLevels;
        ASSERT_EQ(a.size(), b.size()) << i;
        for (std::size_t l = 0; l < a.size(); ++l) {
            ASSERT_EQ(a[l].elementCount(), b[l].elementCount());
            for (std::size_t k = 0; k < a[l].elementCount(); ++k)
                EXPECT_EQ(a[l].data()[k].bits(), b[l].data()[k].bits()) << i << " " << l << " " << k;
        }
    }
    EXPECT_EQ(fromItem->getTargetColorSpaceString(), "sRGB,E");
    EXPECT_EQ(fromItem->getTargetSystem(), 1);

    // Another class, a failed load and target 2 answer false with a message
    // (no colour space: no colour conversion to complain about).
    base::logging::CaptureSink sink;
    Cpa2Textures direct;
    item.representationClass = wvf::ERepresentationClass::fromIndex(1);
    EXPECT_FALSE(direct.initFromRepresentationItem(&item, "", 0, 1));
    // Restores an accepted class, so that target 2 is the one thing wrong with the next call.
    item.representationClass = wvf::ERepresentationClass::fromIndex(2);
    EXPECT_FALSE(direct.initFromRepresentationItem(&item, "", 0, 2));
    // Set last, because the property stays on the item and would otherwise also affect the calls
    // before it.
    item.setBoolProperty("SolidAngleCompression", true);
    EXPECT_FALSE(direct.initFromRepresentationItem(&item, "", 0, 1));
    // The null item is refused without an error message, so four refusals leave three messages.
    EXPECT_FALSE(direct.initFromRepresentationItem(nullptr, "", 0, 1));
    std::vector<std::string> errors;
    for (const auto& record : sink.records())
        if (record.severity == static_cast<int>(base::logging::SeverityLevel::error))
            errors.push_back(record.message);
    // Fatal, since the three messages are read by index, in the order of the calls.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Unsupported representation class!");
    EXPECT_NE(errors[1].find("TargetSystem not supported"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("Solid angle compression not supported"), std::string::npos) << errors[2];
}
