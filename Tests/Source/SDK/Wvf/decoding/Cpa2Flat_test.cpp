// Car paint 2 through the flat decoding interface, on materials written by
// h5py (../../LxCarpaintLib/cpa2_fixture.py): the class name, a CPU decoder
// that evaluates, and a broken paint that gives no decoder.

#include <Wvf/decoding/DecoderHandles.h>
#include <Wvf/decoding/Decoders.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace wvf::decoding::v1_5;

TEST(Cpa2FlatInterface, MakesACpuDecoderForCarPaint2)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    lxtest::TempDir dir;
    const std::string path = dir.file("cpa2.wvf");
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " '" + lxtest::sourceDir() +
                                      "/Tests/Source/SDK/LxCarpaintLib/cpa2_fixture.py' '" + path +
                                      "' good nolobes");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::wstring wide(path.begin(), path.end());
    FileHandle file = wvfOpenFileW(wide.c_str(), true, false);
    ASSERT_NE(file, nullptr);

    const RepresentationHandle good = wvfGetRepresentation(file, "good", 0);
    ASSERT_NE(good, nullptr);
    char name[32] = {};
    ASSERT_TRUE(wvfGetRepresentationClass(good, name, sizeof name));
    EXPECT_STREQ(name, "CarPaint2");
    {
        std::unique_ptr<CPUDecoder, CPUDecoder::Deleter> cpu(CPUDecoder::create(good, "sRGB,E", 1));
        ASSERT_NE(cpu, nullptr);
        const float light[3] = {0.3f, 0.2f, 0.93273791f};
        const float view[3] = {0.0f, 0.0f, 1.0f};
        const float uv[2] = {0.25f, 0.5f};
        float rgb[3] = {-1, -1, -1}, alpha = -1;
        cpu->eval(rgb, &alpha, light, view, uv);
        EXPECT_EQ(alpha, 1.0f);
        for (float v : rgb) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GT(v, 0.0f);
        }
    }
    // The loader's error stops at the interface: no decoder.
    const RepresentationHandle broken = wvfGetRepresentation(file, "nolobes", 0);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(CPUDecoder::create(broken, "sRGB,E", 1), nullptr);
    wvfCloseFile(&file);
}

} // namespace
