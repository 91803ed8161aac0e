// The car paint program in two compilers and on llvmpipe (its compile table
// is in CompileTables_test.cpp): the decoder's own text for a paint with and
// without flakes compiles in glslangValidator and links on llvmpipe; and
// without flakes a 64 x 64 quad under one directional light, drawn with the
// engine's program, texture and uniform code and the scene's lighting code,
// matches the CPU decoder.

#include "CarPaintProgram.h"
#include "QuadRendering.h"
#include "SvbrdfCompileTable.h"

#include "../CarPaintFixture.h"

#include <LUMERIX/decode/CarPaintCPU.h>
#include <LUMERIX/decode/CarPaintTextures.h>
#include <LUMERIX/decode/DecoderRegistry.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace LUMERIX::decode;
namespace paint = decodetest::paint;

namespace {

// Returns void because the ASSERT macros leave the function with a bare return. The context has to
// be current before the driver is asked to compile.
void compiles(const std::string& program)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    const svbrdftest::Verdict driver = svbrdftest::mesa(program);
    EXPECT_TRUE(driver.ok) << driver.log;
    // The engine's own version line: no compatibility profile is needed.
    EXPECT_EQ(program.rfind("#version 400\n", 0), 0u);
    EXPECT_EQ(program.find("GL_EXT_geometry_shader4"), std::string::npos);
    // The reference compiler is optional; where it is not installed, the driver's verdict stands
    // alone.
    if (!lxtest::haveOracleProgram("glslangValidator"))
        return;
    const svbrdftest::Verdict reference = svbrdftest::glslang(program);
    EXPECT_TRUE(reference.ok) << reference.log;
}

} // namespace


namespace {

paint::Options paintOptions(bool flakes)
{
    paint::Options o;
    // Exactly representable in half: the table reads back unchanged.
    o.tableValue = [](std::size_t, std::size_t, std::size_t, std::size_t c) {
        return c == 0 ? 0.75f : c == 1 ? 0.5f : 0.25f;
    };
    // Two lobes: the rendering test sets the same number in its Row.
    o.lobes = {{0.5f, 0.2f, 0.04f}, {0.25f, 0.45f, 0.1f}};
    o.diffuse = 0.35f;
    if (flakes) {
        o.withFlakes = true;
        o.flakes.views = paint::viewsAt({0.0, 0.35, 0.7});
        o.flakes.lights = paint::ringLights(6, 0.5);
        o.flakes.patchCount = 3;
        o.flakes.patchSize = 8;
        // The remainder keeps every entry in 0 to 2, below the patch count of 3; k = 2 and i = 5
        // give 1.
        o.flakes.entry = [](std::size_t k, std::size_t i) { return static_cast<std::int32_t>((k + i) % 3); };
    }
    return o;
}

// Members are destroyed in reverse order, so both decoders go before the file whose node they were
// made from. Keep the file first.
struct Loaded {
    std::unique_ptr<wvf::WvfFile> file;
    std::unique_ptr<CPUDecoderInterface> cpu;
    std::unique_ptr<CarPaintTextures> textures;
};

// A function that returns a value cannot use ASSERT, so failures are recorded and loading goes on.
// Both decoders get the same empty colour space and origin 0, which makes their results
// comparable.
Loaded load(const std::string& path)
{
    Loaded l;
    l.file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, true, false);
    auto* materials = l.file->findMaterials();
    auto* material = materials ? materials->member("M") : nullptr;
    wvf::WvfRepresentationNode* node = material ? material->findRepresentations()->member(0) : nullptr;
    EXPECT_NE(node, nullptr);
    l.cpu.reset(createCPUDecoder(node, "", 0));
    l.textures = std::make_unique<CarPaintTextures>();
    EXPECT_TRUE(l.textures->initFromWvf(node, "", 0, 1));
    return l;
}

} // namespace

TEST(CarPaintDecoderPrograms, TheDecodersTextCompilesUnderEveryLightKind)
{
    for (bool flakes : {true, false}) {
        SCOPED_TRACE(flakes ? "flakes" : "no flakes");
        lxtest::TempDir dir;
        const std::string path = dir.file("paint.wvf");
        ASSERT_EQ(paint::writePaint(path, paintOptions(flakes)), "");
        const Loaded l = load(path);
        const std::string text = l.textures->getShaderSource();
        EXPECT_EQ(text.find("#define NO_FLAKES") != std::string::npos, !flakes);
        for (int kind = 0; kind < 5; ++kind) {
            paintgl::Row row;
            row.lightKind = kind;
            // Kinds 0, 2 and 4 get the cube map and 1 and 3 do not, so both settings are compiled
            // without doubling the number of programs.
            row.cubeMap = kind % 2 == 0;
            SCOPED_TRACE(paintgl::describe(row));
            compiles(paintgl::program(row, text));
        }
    }
}

namespace {

// Even, so that the integer division kSize / 2 in the pixel positions is exact.
constexpr int kSize = 64;

using quadgl::drawQuad;
using quadgl::FloatTarget;

} // namespace

TEST(CarPaintRendering, WithoutFlakesAQuadMatchesTheCpuDecoder)
{
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    lxtest::TempDir dir;
    const std::string path = dir.file("paint.wvf");
    ASSERT_EQ(paint::writePaint(path, paintOptions(false)), "");
    const Loaded l = load(path);
    ASSERT_NE(l.cpu, nullptr);
    ASSERT_EQ(l.textures->getNumTextures(), 4);

    const float camera[3] = {0.3f, -0.2f, 1.4f};
    float light[3] = {0.45f, 0.2f, 0.85f};
    const float norm = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (float& c : light)
        c /= norm;

    // The row has to describe the paint just written: two lobes and no flakes. The light kind
    // stays at its default 4, directional, to suit setDirectionalLight below.
    paintgl::Row row;
    row.lobes = 2;
    row.noFlakes = true;
    std::vector<float> pixels;
    {
        // The block ends the lifetime of the program and the target; the pixels are read out
        // before that.
        svbrdftest::EngineProgram program;
        const svbrdftest::Verdict linked = program.link(paintgl::program(row, l.textures->getShaderSource()));
        ASSERT_TRUE(linked.ok) << linked.log;
        FloatTarget target(kSize, kSize);
        ASSERT_TRUE(target.complete());
        for (int i = 0; i < 4; ++i)
            program.addTexture(l.textures->getTexture(i));
        program.setUniforms(l.textures->uniforms);
        program.setIdentityColourAndCamera(camera);
        // White light of strength 1 lets the shader's colour be compared with the CPU value
        // without a scale.
        const float white[3] = {1.0f, 1.0f, 1.0f};
        program.setDirectionalLight(light, white);
        drawQuad();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        pixels = target.read();
    }

    // The CPU decoder at each pixel centre's view direction; the shader works
    // in single precision on half textures and passes the engine's colour
    // stage (a hue, saturation and value round trip): within half precision.
    double largest = 0.0;
    for (float p : pixels)
        largest = std::max(largest, static_cast<double>(p));
    ASSERT_GT(largest, 0.0);
    int bad = 0;
    std::ostringstream first;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // The quad spans -1 to 1 in the plane z = 0. The centre of pixel 0 is 0.5 / 32 - 1 =
            // -0.984375, that of pixel 63 is +0.984375.
            const float p[3] = {(x + 0.5f) / (kSize / 2) - 1.0f, (y + 0.5f) / (kSize / 2) - 1.0f, 0.0f};
            // The direction runs from the surface point to the camera and therefore changes from
            // pixel to pixel, while the light direction is constant.
            float view[3] = {camera[0] - p[0], camera[1] - p[1], camera[2] - p[2]};
            const float len = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
            for (float& c : view)
                c /= len;
            const float uv[2] = {0.5f * p[0] + 0.5f, 0.5f * p[1] + 0.5f};
            float rgb[3];
            l.cpu->eval(rgb, nullptr, light, view, uv);
            for (int c = 0; c < 3; ++c) {
                // Pixels are stored with four values each, of which the first three are compared.
                const double got = pixels[static_cast<std::size_t>((y * kSize + x) * 4 + c)];
                // The relative part, 2^-11, is the rounding error of a half: about 0.00024 for a
                // value of 0.5. The small absolute part keeps channels near zero from failing on
                // noise.
                if (std::abs(got - rgb[c]) > std::ldexp(1.0, -11) * std::abs(rgb[c]) + 1e-6 * largest) {
                    // Only the first deviation is described; the others are just counted.
                    if (bad++ == 0)
                        first << "pixel " << x << "," << y << " channel " << c << ": " << got << " vs " << rgb[c];
                }
            }
        }
    EXPECT_EQ(bad, 0) << first.str();
}
