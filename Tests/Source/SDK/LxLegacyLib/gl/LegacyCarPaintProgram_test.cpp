// The legacy car paint decoder's program: its text behind the defines the
// engine's car paint material puts in front (lobe count, area
// foreshortening), in the engine's frame, judged by glslangValidator and
// llvmpipe, with and without flakes.

#include "../../LxDecodeLib/gl/CarPaintProgram.h"

#include "../LegacyFileWriter.h"

#include <LUMERIX/legacy/Cpa.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace svbrdftest;
namespace bd = LUMERIX::legacy::btfdecode;

namespace {

TEST(LegacyCarPaintProgram, CompilesAndLinksWithAndWithoutFlakes)
{
    LXTEST_REQUIRE_PROGRAM("glslangValidator");
    ASSERT_TRUE(LUMERIX::mview::ensureContext());
    std::vector<legacytest::CpacChunk> narrow = legacytest::carPaintChunks(2);
    narrow[1].payload = legacytest::metaPayload({}, 1, 1, 1);
    narrow.resize(4);
    const std::string files[] = {legacytest::cpacBytes(legacytest::carPaintChunks(3)), legacytest::cpacBytes(narrow)};
    for (const std::string& bytes : files) {
        bd::cpa paint;
        std::istringstream in(bytes);
        paint.read(in, L"/tmp/x.cpa", 0, nullptr, 1.0f);
        paintgl::Row row;
        row.lobes = paint.data.brdf.numLobes;
        row.foreshortening = paint.data.btf.areaForeshortening;
        std::string text = "#define NUM_LOBES " + std::to_string(paint.data.brdf.numLobes) + "\n";
        if (paint.data.btf.areaForeshortening)
            text += "#define AREA_FORESHORTENING\n";
        text += paint.getShaderSource(bd::RENDER_GLSL);
        SCOPED_TRACE(paintgl::describe(row));
        const std::string program = paintgl::program(row, text);
        const Verdict reference = glslang(program);
        EXPECT_TRUE(reference.ok) << reference.log;
        const Verdict driver = mesa(program);
        EXPECT_TRUE(driver.ok) << driver.log;
    }
}

} // namespace
