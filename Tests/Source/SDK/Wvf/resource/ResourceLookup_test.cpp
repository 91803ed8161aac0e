/*
 * Checks texture look-ups of a resource against textures built in memory, where a texel's value
 * follows from its position, so a wrong result shows which texel was read instead. A test fills
 * textureLists() with shared lists of levels, calls lookup() with a coordinate, a value count, an
 * origin, a level and the filter and wrap flags, and compares the output buffer. Output slots
 * beyond the requested count often hold a marker value that has to survive the call. Broken level
 * lists must raise the SDK's own kind of error, which a small helper recognises by its prefix.
 */
#include <Wvf/resource/Resource.h>

#include <LUMERIX/utils/TextureSampling.h>
#include <LUMERIX/utils/Texture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using LUMERIX::utils::Texture;
using wvf::resource::Resource;

namespace {

// A list of levels; level l is a (4 >> l) x (2 >> l) texture with `channels`
// channels whose element i holds base + 100 l + i.
Resource::TextureLevelsPtr levels(std::size_t channels, float base, std::size_t count = 2)
{
    auto list = std::make_shared<Resource::TextureLevels>();
    for (std::size_t l = 0; l < count; ++l) {
        Texture<float> t;
        // The sizes stop at 1: level 1 is 2 x 1, and level 2 would be 1 x 1 because 2 >> 2 gives
        // 0. Elements run channel first, then x, then y, so channel c of texel (x, y) has index (y
        // * width + x) * channels + c.
        t.resize(std::max<std::size_t>(4 >> l, 1), std::max<std::size_t>(2 >> l, 1), 1, channels);
        for (std::size_t i = 0; i < t.elementCount(); ++i)
            t.data()[i] = base + 100.0f * static_cast<float>(l) + static_cast<float>(i);
        list->push_back(std::move(t));
    }
    return list;
}

// True when f throws a runtime_error whose text begins with "EXCEPTION("; rfind with position 0
// tests the prefix alone. No throw or another text gives false, and an exception of another type
// passes through to the test.
bool throwsSdkError(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return std::string(e.what()).rfind("EXCEPTION(", 0) == 0;
    }
    return false;
}

TEST(ResourceLookup, FillsListAfterListAndCountsTheirChannels)
{
    Resource r(0, 0, 10.0, 10.0);
    r.textureLists().push_back(levels(3, 0.0f));
    r.textureLists().push_back(levels(1, 1000.0f));
    float out[5] = {-1, -1, -1, -1, -1};
    // Nearest texel of (0.3, 0.8): X = floor(1.2) = 1, Y = floor(1.6) = 1.
    EXPECT_TRUE(r.lookup(0.3f, 0.8f, out, 4, -1, 0, false, false));
    // Index of texel (1, 1) in a texture 4 wide: 15 with three channels and 5 with one. The
    // expected values are therefore 15, 16, 17 and 1005.
    const std::size_t t3 = (1 * 4 + 1) * 3, t1 = 1 * 4 + 1;
    EXPECT_EQ(out[0], static_cast<float>(t3));
    EXPECT_EQ(out[1], static_cast<float>(t3 + 1));
    EXPECT_EQ(out[2], static_cast<float>(t3 + 2));
    EXPECT_EQ(out[3], 1000.0f + static_cast<float>(t1));
    // The lists supply 3 + 1 = 4 channels, so a request for five values cannot be filled and is
    // answered with false.
    EXPECT_FALSE(r.lookup(0.3f, 0.8f, out, 5, -1, 0, false, false));

    // Count 2: the first list supplies 2 values and the second is not read.
    float two[3] = {-1, -1, -1};
    EXPECT_TRUE(r.lookup(0.3f, 0.8f, two, 2, -1, 0, false, false));
    // The third slot still holds its marker, so the first list's third channel was cut off rather
    // than written past the count.
    EXPECT_EQ(two[2], -1);
}

TEST(ResourceLookup, OriginFlipsVAndLevelsClampToTheLast)
{
    Resource r(1, 0, 0, 0);
    r.textureLists().push_back(levels(1, 0.0f, 2));
    float a = 0, b = 0;
    // Another origin reads row floor((1 - 0.8) * 2) = 0 instead of row 1.
    r.lookup(0.0f, 0.8f, &a, 1, 0, 0, false, false);
    // The requested origin equals the resource's own, so v stays as it is: row floor(0.8 * 2) = 1,
    // whose first texel is element 4.
    r.lookup(0.0f, 0.8f, &b, 1, 1, 0, false, false);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 4.0f);
    // Level 7 is clamped to level 1, a 2 x 1 texture.
    r.lookup(0.9f, 0.0f, &a, 1, -1, 7, false, false);
    // In level 1, X = floor(0.9 * 2) = 1 and the row is 0, so the value is 100 * 1 + 1.
    EXPECT_EQ(a, 101.0f);
}

TEST(ResourceLookup, BilinearAtTexelCentresUnlessUnfiltered)
{
    for (int kind : {0, Resource::kUnfilteredValueKind}) {
        SCOPED_TRACE(kind);
        Resource r(0, kind, 0, 0);
        r.textureLists().push_back(levels(1, 0.0f, 1));
        const Texture<float>& t = r.textureLists()[0]->front();
        float out = 0;
        // Filtering is requested for both kinds. The ordinary kind blends around position (1.5,
        // 0.5), that is texels 1, 2, 5 and 6, to 3.5; the unfiltered kind must ignore the request
        // and return texel (2, 1), which holds 6.
        r.lookup(0.5f, 0.5f, &out, 1, -1, 0, true, false);
        float expected = 0;
        if (kind == Resource::kUnfilteredValueKind)
            expected = t.texel(2, 1)[0];
        else
            LUMERIX::utils::sampleBilinear(t, 0.5f * 4 - 0.5f, 0.5f * 2 - 0.5f, &expected, false, false, 1);
        EXPECT_EQ(out, expected);
    }
}

TEST(ResourceLookup, WrapAndClampOfNearestTexels)
{
    Resource r(0, 0, 0, 0);
    r.textureLists().push_back(levels(1, 0.0f, 1));
    float out = 0;
    r.lookup(1.3f, -0.2f, &out, 1, -1, 0, false, true);   // X = 5 mod 4 = 1, Y = -1 mod 2 = 1
    // Texel (1, 1) is element 1 * 4 + 1. The negative v needs a true modulo: C++ gives -1 % 2 =
    // -1, which would be an index before the texture.
    EXPECT_EQ(out, 5.0f);
    r.lookup(1.3f, -0.2f, &out, 1, -1, 0, false, false);   // clamped to (3, 0)
    EXPECT_EQ(out, 3.0f);
}

// Texel values all lie in [1, 2), and so does every blend of them: a look-up
// that read a neighbouring heap value, or blended with a NaN weight, shows up
// as a value outside that range.
TEST(ResourceLookup, NonFiniteCoordinatesStayInsideTheTextures)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Resource r(0, 0, 0, 0);
    for (std::size_t channels : {2u, 1u}) {
        auto list = std::make_shared<Resource::TextureLevels>();
        for (std::size_t l = 0; l < 2; ++l) {
            Texture<float> t;
            // Height 3 and depth 2 stay the same over both levels, and two slices let the z
            // argument be tried as well.
            t.resize(4 >> l, 3, 2, channels);
            for (std::size_t i = 0; i < t.elementCount(); ++i)
                t.data()[i] = 1.0f + static_cast<float>(i) / static_cast<float>(t.elementCount());
            list->push_back(std::move(t));
        }
        r.textureLists().push_back(list);
    }
    // A large finite u is as dangerous as an infinite one: 1e30 times the width does not fit an
    // integer, and the largest float overflows to infinity when scaled by 4. The ordinary 0.4 lets
    // one axis be bad while the other is good.
    const float coordinates[] = {nan, inf, -inf, 1e30f, -1e30f, std::numeric_limits<float>::max(), 0.4f};
    for (bool bilinear : {false, true})
        for (bool wrap : {false, true})
            for (std::size_t level : {0u, 1u, 5u})
                for (std::size_t z : {0u, 1u})
                    for (float u : coordinates)
                        for (float v : coordinates) {
                            SCOPED_TRACE(::testing::Message()
                                         << "u " << u << ", v " << v << (bilinear ? ", bilinear" : ", nearest")
                                         << (wrap ? ", wrap" : ", clamp") << ", level " << level << ", slice " << z);
                            // The marker -7 lies outside [1, 2), so a value that was never written
                            // fails the range check too. Three values are requested, two from the
                            // first list and one from the second, and the fourth slot must stay
                            // untouched.
                            float out[4] = {-7, -7, -7, -7};
                            EXPECT_TRUE(r.lookup(u, v, out, 3, 0, level, bilinear, wrap, z));
                            for (int k = 0; k < 3; ++k) {
                                // A NaN result fails as well, since comparisons with NaN are
                                // false.
                                EXPECT_GE(out[k], 1.0f) << "value " << k;
                                EXPECT_LT(out[k], 2.0f) << "value " << k;
                            }
                            EXPECT_EQ(out[3], -7.0f);
                        }
}

TEST(ResourceLookup, ConstantLevelsCopyTheirValues)
{
    Resource r(0, 0, 0, 0);
    auto list = std::make_shared<Resource::TextureLevels>(1);
    list->front().resize(1, 1, 1, 2);
    list->front().data()[0] = 0.25f;
    list->front().data()[1] = 0.75f;
    r.textureLists().push_back(list);
    float out[2] = {};
    // A 1 x 1 level has one texel to give, so filtering, wrapping and the coordinate must not
    // change the stored values. Level 3 falls back to the single level present.
    EXPECT_TRUE(r.lookup(0.9f, 0.9f, out, 2, -1, 3, true, true));
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.75f);
}

TEST(ResourceLookup, ListsWithoutLevelsOrEmptyLevelsRaise)
{
    Resource r(0, 0, 0, 0);
    // The list exists but holds no level, so there is no last level to clamp to.
    r.textureLists().push_back(std::make_shared<Resource::TextureLevels>());
    float out[1];
    EXPECT_TRUE(throwsSdkError([&] { r.lookup(0.5f, 0.5f, out, 1, -1, 0, true, true); }));

    Resource e(0, 0, 0, 0);
    e.textureLists().push_back(std::make_shared<Resource::TextureLevels>(1));   // one empty level
    EXPECT_TRUE(throwsSdkError([&] { e.lookup(0.5f, 0.5f, out, 1, -1, 0, false, true); }));
    // The empty level is tried with and without filtering, because both ways of reading need a
    // texel.
    EXPECT_TRUE(throwsSdkError([&] { e.lookup(0.5f, 0.5f, out, 1, -1, 0, true, true); }));
}

TEST(ResourceLookup, HasValueOtherThan)
{
    Resource r(0, 0, 0, 0);
    auto list = std::make_shared<Resource::TextureLevels>(2);
    (*list)[0].resize(2, 2, 1, 1);
    (*list)[1].resize(1, 1, 1, 1);
    const float one = 1.0f;
    (*list)[0].fill(&one);
    (*list)[1].fill(&one);
    r.textureLists().push_back(list);
    EXPECT_FALSE(r.hasValueOtherThan(1.0f, 0));
    EXPECT_TRUE(r.hasValueOtherThan(0.5f, 1));
    // NaN compares unequal to everything, so texels of 1 count as different from it.
    EXPECT_TRUE(r.hasValueOtherThan(std::numeric_limits<float>::quiet_NaN(), 0));
    (*list)[0].data()[3] = std::numeric_limits<float>::quiet_NaN();
    // One NaN among the four texels is enough to make the level differ from 1.
    EXPECT_TRUE(r.hasValueOtherThan(1.0f, 0));
    // Levels 0 and 1 exist. Unlike lookup(), which clamps the level, this query raises for level
    // 2.
    EXPECT_TRUE(throwsSdkError([&] { r.hasValueOtherThan(1.0f, 2); }));
}

} // namespace
