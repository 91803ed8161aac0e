/*
 * Turns ICC profiles held in memory into display tables with matrixAndLUTFromProfile and compares
 * them with what the colour library computes. One call fills a half-float table, a matrix, gammas
 * and a table kind, and hands back an opaque object that the caller must release. The tests cover
 * the agreement of table and library, the zero table left after a failure, and the three tone
 * mapping parameters. The profiles come from the system's colour folder, so each test first
 * requires that they exist.
 */
#include <LUMERIX/mview/utils/DisplayLUT.h>

#include <LUMERIX/utils/TextureHalf.h>

#include <Chromadex/Chromadex.h>
#include <base/Logging.h>

#include <TestSupport.h>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

using namespace LUMERIX::mview;

namespace {

const std::string kIccFolder = "/usr/share/color/icc/colord";

// True if a captured record has exactly this text and error severity; other records around it do
// not matter, and the same text at another severity does not count.
bool errorLogged(const base::logging::CaptureSink& sink, const std::string& text)
{
    for (const auto& r : sink.records()) {
        if (r.message == text && r.severity == static_cast<int>(base::logging::SeverityLevel::error))
            return true;
    }
    return false;
}

} // namespace

TEST(DisplayLUT, ProfilesGiveTheLibraryTableTexelForTexel)
{
    for (const char* name : {"sRGB.icc", "AdobeRGB1998.icc"}) {
        SCOPED_TRACE(name);
        const std::string path = kIccFolder + "/" + name;
        LXTEST_REQUIRE_ORACLE(std::filesystem::exists(path), "colord-data's " + std::string(name));
        const std::string bytes = lxtest::readFileBytes(path);
        ASSERT_FALSE(bytes.empty());

        LUMERIX::utils::Texture<half> lut;
        float matrix[16] = {};
        float gamma[3] = {};
        int lutKind = -1;
        DisplayLUTObject object = nullptr;
        ASSERT_TRUE(matrixAndLUTFromProfile(bytes.data(), static_cast<std::uint32_t>(bytes.size()), lut, matrix,
                                            lutKind, gamma, object, 1, 0.0f, 0.0f, 0.0f));
        ASSERT_NE(object, nullptr);
        // The opaque handle is the library's own LUT object, so the reference values come from the
        // very object the table was built with.
        const auto* cx = static_cast<const CXLUTObject*>(object);
        EXPECT_TRUE(lutKind == 2 || lutKind == 3 || lutKind == 4) << lutKind;
        // Shifting the library's type by one keeps 0 free for the fallback table, as the next test
        // checks.
        EXPECT_EQ(lutKind, getLUTType(cx) + 1);
        ASSERT_EQ(lut.width(), 64u);
        ASSERT_EQ(lut.height(), 64u);
        ASSERT_EQ(lut.depth(), 64u);
        ASSERT_EQ(lut.channels(), 3u);

        // The XYZ that lands on node (x, y, z): t = (i + 0.5) / 64, u = t^(1/gamma),
        // (X, Y, Z, 1) * M = u solved for X, Y, Z.
        Eigen::Matrix3d m;
        Eigen::Vector3d offset;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m(r, c) = matrix[r * 4 + c];
        }
        for (int c = 0; c < 3; ++c)
            offset(c) = matrix[12 + c];
        const Eigen::Matrix3d inverse = m.inverse();
        double worst = 0.0;
        // Every third slice keeps the run short: 22 slices of 4096 nodes are still checked for
        // each profile.
        for (int z = 0; z < 64; z += 3) {
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    Eigen::Vector3d u;
                    const int idx[3] = {x, y, z};
                    for (int c = 0; c < 3; ++c)
                        u(c) = std::pow((idx[c] + 0.5) / 64.0, 1.0 / gamma[c]);
                    // The matrix acts on row vectors with its translation in elements 12 to 14, so
                    // the inverse is applied from the right after the offset is taken off.
                    const Eigen::RowVector3d xyz = (u - offset).transpose() * inverse;
                    double in[3] = {xyz(0), xyz(1), xyz(2)}, out[3];
                    ASSERT_EQ(applyLUTObject(cx, in, out, 1), 0);
                    // x runs fastest, then y, then z, with three interleaved channels. Node (1, 2,
                    // 3) starts at ((3 * 64 + 2) * 64 + 1) * 3 = 37251.
                    const half* texel = lut.data() + ((static_cast<std::size_t>(z) * 64 + y) * 64 + x) * 3;
                    for (int c = 0; c < 3; ++c) {
                        const double d = std::fabs(static_cast<float>(texel[c]) - out[c]);
                        worst = std::max(worst, d);
                        // half keeps 11 significant bits: half an ulp of [0.5, 1) is 2^-12
                        ASSERT_LE(d, std::ldexp(1.0, -12) + 1e-6) << x << "," << y << "," << z << " ch " << c;
                    }
                }
            }
        }
        // cx points to the same object, so it may be released only after the last lookup.
        releaseDisplayLUTObject(object);
    }
}

TEST(DisplayLUT, NoProfileOrABadOneFallsBackToAZeroTable)
{
    const std::string path = kIccFolder + "/sRGB.icc";
    LXTEST_REQUIRE_ORACLE(std::filesystem::exists(path), "colord-data's sRGB.icc");
    const std::string bytes = lxtest::readFileBytes(path);

    struct Case {
        const char* name;
        bool withProfile;
        std::size_t size;
        const char* message;
    };
    // 100 bytes end inside the 128-byte header of an ICC profile, so no LUT can be made from them.
    const Case cases[] = {
        {"no profile", false, 0, "matrixAndLUTFromProfile: no profile given"},
        {"truncated profile", true, 100, "matrixAndLUTFromProfile: LUT object creation failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sink for each case, so a message from the case before cannot satisfy the check.
        base::logging::CaptureSink sink;
        LUMERIX::utils::Texture<half> lut;
        float matrix[16];
        float gamma[3] = {7.0f, 8.0f, 9.0f};
        std::fill(matrix, matrix + 16, 5.0f);
        int lutKind = 3;
        DisplayLUTObject previous = nullptr;
        // A real object from a first call: no profile leaves it alone.
        ASSERT_TRUE(matrixAndLUTFromProfile(bytes.data(), static_cast<std::uint32_t>(bytes.size()), lut, matrix,
                                            lutKind, gamma, previous, 1, 0.0f, 0.0f, 0.0f));
        // The successful first call has overwritten the marker values. They are set again so that
        // finding 5 and 7 afterwards shows the failing call left matrix and gamma alone.
        std::fill(matrix, matrix + 16, 5.0f);
        gamma[0] = 7.0f;
        // The call may change the handle it is given; previous keeps the old address for the
        // comparison below.
        DisplayLUTObject object = previous;
        EXPECT_FALSE(matrixAndLUTFromProfile(c.withProfile ? bytes.data() : nullptr, static_cast<std::uint32_t>(c.size),
                                             lut, matrix, lutKind, gamma, object, 1, 0.0f, 0.0f, 0.0f));
        EXPECT_EQ(lutKind, 0);
        // The 64 x 64 x 64 table of the first call must be gone, replaced by one row of 256 black
        // texels.
        ASSERT_EQ(lut.width(), 256u);
        EXPECT_EQ(lut.height(), 1u);
        EXPECT_EQ(lut.depth(), 1u);
        ASSERT_EQ(lut.channels(), 3u);
        for (std::size_t i = 0; i < lut.elementCount(); ++i)
            ASSERT_EQ(static_cast<float>(lut.data()[i]), 0.0f);
        EXPECT_EQ(matrix[7], 5.0f);
        EXPECT_EQ(gamma[0], 7.0f);
        EXPECT_TRUE(errorLogged(sink, c.message));
        if (c.withProfile) {
            EXPECT_EQ(object, nullptr);   // released, and the failed creation stored
        } else {
            EXPECT_EQ(object, previous);
            // Without a profile the object was not touched and still belongs to this test. In the
            // other branch the function has already released it, and a second release here would
            // be an error.
            releaseDisplayLUTObject(object);
        }
    }
}

TEST(DisplayLUT, ToneMapParametersChangeTheTableOnlyWhenAllAreSet)
{
    const std::string path = kIccFolder + "/sRGB.icc";
    LXTEST_REQUIRE_ORACLE(std::filesystem::exists(path), "colord-data's sRGB.icc");
    const std::string bytes = lxtest::readFileBytes(path);
    // Makes a table from fresh outputs on each call. The texture owns its texels and outlives the
    // released object. EXPECT is used because ASSERT returns without a value, which a lambda
    // returning a texture does not allow.
    auto table = [&](float a, float b, float c) {
        LUMERIX::utils::Texture<half> lut;
        float matrix[16], gamma[3];
        int kind = 0;
        DisplayLUTObject object = nullptr;
        EXPECT_TRUE(matrixAndLUTFromProfile(bytes.data(), static_cast<std::uint32_t>(bytes.size()), lut, matrix,
                                            kind, gamma, object, 1, a, b, c));
        releaseDisplayLUTObject(object);
        return lut;
    };
    const LUMERIX::utils::Texture<half> plain = table(0.0f, 0.0f, 0.0f);
    // The middle parameter is zero while the others match the mapped case, so this table must
    // equal the plain one bit for bit.
    const LUMERIX::utils::Texture<half> oneZero = table(0.6f, 0.0f, 0.5f);
    const LUMERIX::utils::Texture<half> mapped = table(0.6f, 4.0f, 0.5f);
    // Equal element counts make it valid to use one index for all three tables.
    ASSERT_EQ(plain.elementCount(), oneZero.elementCount());
    ASSERT_EQ(plain.elementCount(), mapped.elementCount());
    bool differs = false;
    for (std::size_t i = 0; i < plain.elementCount(); ++i) {
        ASSERT_EQ(plain.data()[i].bits(), oneZero.data()[i].bits());
        differs = differs || plain.data()[i].bits() != mapped.data()[i].bits();
    }
    EXPECT_TRUE(differs);
}
