// Packing hemisphere interpolation tables into look-up index textures, and
// the index conversion it relies on.

#include "FakeDecoders.h"

#include <LUMERIX/decode/TextureDecoding.h>
#include <LUMERIX/utils/HemisphereLerp.h>
#include <LUMERIX/utils/TextureHalf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace LUMERIX::decode;
using LUMERIX::utils::HemisphereLerp;
using Lerp = HemisphereLerp<float>;

namespace {

// The cells of an n x n grid whose centres lie strictly inside the disc of
// radius 1/2 around (1/2, 1/2): those a table stores records for.
bool inside(int n, int x, int y)
{
    // Cell centres sit at (x + 0.5) / n. In a 2 x 2 grid they are 0.25 off the middle on both
    // axes, 0.125 < 0.25, so all four cells are inside. In a 4 x 4 grid the corners give 0.28125
    // and drop out, which leaves 12.
    const double u = (x + 0.5) / n - 0.5;
    const double v = (y + 0.5) / n - 0.5;
    return u * u + v * v < 0.25;
}

// A table of grid size n whose inside cell k (row by row) has the indices
// (k, k + 1, k + 2) + base and the weights (1/8, 3/8, 1/2) (exact in half
// precision), with `samples` sample points.
Lerp makeTable(int n, int base, std::size_t samples)
{
    std::vector<Lerp::Record> records;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (inside(n, x, y)) {
                // Counting up from the base gives every inside cell a triple of its own, so a cell
                // packed in the wrong place is noticed. The highest index is base + inside cells +
                // 1 and has to stay below `samples`.
                const int k = static_cast<int>(records.size()) + base;
                records.push_back({{k, k + 1, k + 2}, {0.125f, 0.375f, 0.5f}});
            }
    Lerp table;
    table.setTable(n, records);
    // Two floats make one sample point. The number of points is what unitized indices are divided
    // by and what the limit of 2048 applies to.
    table.setPoints(std::vector<float>(2 * samples, 0.5f));
    return table;
}

// The expected index triple of cell (x, y) of makeTable, or none (0) outside.
void expectedCell(int n, int base, int x, int y, float idx[3], float w[3])
{
    // Counts the inside cells that come before (x, y) in row order, which is the number makeTable
    // gave the cell. In a 4 x 4 grid (0, 0) is outside, so (1, 0) still has k = 0.
    int k = 0;
    for (int yy = 0; yy < n; ++yy)
        for (int xx = 0; xx < n; ++xx) {
            if (xx == x && yy == y) {
                const bool in = inside(n, x, y);
                for (int c = 0; c < 3; ++c) {
                    idx[c] = in ? static_cast<float>(k + base + c) : 0.0f;
                    w[c] = in ? (c == 0 ? 0.125f : c == 1 ? 0.375f : 0.5f) : 0.0f;
                }
                return;
            }
            if (inside(n, xx, yy))
                ++k;
        }
}

// Widening a half to float is exact, so the tests can compare the results with EXPECT_EQ.
float at(const LUMERIX::utils::Texture<half>& t, std::size_t x, std::size_t y, std::size_t z, std::size_t c)
{
    return static_cast<float>(t.texel(x, y, z)[c]);
}

// Gives the packer one empty half-float image to fill. For WebGL and iOS it ends up replaced by a
// byte image.
DecodedTexture withOneImage()
{
    DecodedTexture out;
    out.halfLevels.resize(1);
    return out;
}

// Returns the text of the exception that f throws, or an empty string if it throws none.
// Exceptions not derived from std::exception pass through.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

// Besides the tail, the text must begin with "EXCEPTION(". What stands between the two is not
// compared.
bool endsWith(const std::string& text, const std::string& tail)
{
    // The length is tested first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
           text.rfind("EXCEPTION(", 0) == 0;
}

} // namespace

// A grid size without records is a valid table. Its cells all get equal weights, unlike a table
// with records, whose cells outside the disc get weight 0.
TEST(PackLookupIndexTexture, TableWithoutRowsPacksIndexZeroAndThirds)
{
    decodetest::FakeTexture decoder;
    Lerp table;
    table.setGridSize(3);
    for (bool asArray : {false, true}) {
        SCOPED_TRACE(asArray);
        DecodedTexture out = withOneImage();
        packLookupIndexTexture(decoder, table, false, out, false, asArray);
        const auto& img = out.halfLevels.at(0);
        ASSERT_EQ(img.width(), 3u);
        // Stacked, the weights follow the indices in the same image, 3 + 3 rows. As an array they
        // form a second layer.
        ASSERT_EQ(img.height(), asArray ? 3u : 6u);
        ASSERT_EQ(img.depth(), asArray ? 2u : 1u);
        ASSERT_EQ(img.channels(), 3u);
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < 3; ++x)
                for (std::size_t c = 0; c < 3; ++c) {
                    EXPECT_EQ(at(img, x, y, 0, c), 0.0f);
                    // binary16 nearest to 1/3 is 0x3555 = 0.333251953125
                    EXPECT_EQ(at(img, x, asArray ? y : 3 + y, asArray ? 1 : 0, c), 0.333251953125f);
                }
    }
}

TEST(PackLookupIndexTexture, LayoutsPutIndicesAndWeightsWhereTheConsumerLooks)
{
    const int n = 6;
    // The base of 10 keeps real indices apart from the 0 of cells outside the disc.
    const Lerp table = makeTable(n, 10, 100);
    struct Case {
        const char* name;
        bool asArray;
        bool flipRows;
    };
    const Case cases[] = {{"stacked", false, false}, {"stacked flipped", false, true}, {"array", true, false},
                          {"array flipped", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decodetest::FakeTexture decoder;
        // This target keeps the half-float image, and no byte image may appear.
        decoder.targetSystem = kTargetDesktopGL;
        DecodedTexture out = withOneImage();
        packLookupIndexTexture(decoder, table, c.flipRows, out, false, c.asArray);
        const auto& img = out.halfLevels.at(0);
        const std::size_t height = c.asArray ? n : 2 * n;
        ASSERT_EQ(img.height(), height);
        ASSERT_TRUE(out.byteLevels.empty());
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                float idx[3], w[3];
                expectedCell(n, 10, x, y, idx, w);
                // Flipping a stacked image turns it over as a whole, so the two blocks change
                // places: with 12 rows, index row 0 lands in row 11 and weight row 0 moves from
                // row 6 to row 5. In an array each layer is flipped by itself, row 0 to row 5 in
                // both.
                const std::size_t iy = c.flipRows ? height - 1 - y : y;
                const std::size_t wy = c.asArray ? iy : (c.flipRows ? height - 1 - (n + y) : n + y);
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(at(img, x, iy, 0, k), idx[k]) << x << "," << y;
                    EXPECT_EQ(at(img, x, wy, c.asArray ? 1 : 0, k), w[k]) << x << "," << y;
                }
            }
    }
}

TEST(PackLookupIndexTexture, UnitizedIndicesAreSampleCentres)
{
    // Four samples: indices 0..3 become (i + 0.5) / 4.
    std::vector<Lerp::Record> records;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            if (inside(2, x, y))
                records.push_back({{0, 1, 2}, {1.0f, 0.0f, 0.0f}});
    // The last record belongs to cell (1, 1). Its index 3 is the highest of the four samples and
    // becomes 3.5 / 4 = 0.875.
    records.back().indices[0] = 3;
    Lerp table;
    table.setTable(2, records);
    table.setPoints(std::vector<float>(8, 0.5f));
    decodetest::FakeTexture decoder;
    DecodedTexture out = withOneImage();
    packLookupIndexTexture(decoder, table, false, out, true, true);
    const auto& img = out.halfLevels.at(0);
    EXPECT_EQ(at(img, 0, 0, 0, 0), 0.125f);
    EXPECT_EQ(at(img, 0, 0, 0, 1), 0.375f);
    EXPECT_EQ(at(img, 0, 0, 0, 2), 0.625f);
    EXPECT_EQ(at(img, 1, 1, 0, 0), 0.875f);
}

TEST(PackLookupIndexTexture, AgreesWithTheTablesOwnLookUp)
{
    // A table built from scattered directions: every cell of the texture
    // holds the record the table itself finds under the cell's centre.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> directions;
    for (int i = 0; i < 40; ++i) {
        // The angle stays below 1.45, short of a right angle (about 1.571), so every direction has
        // a positive z.
        const float theta = 1.45f * std::sqrt(unit(random));
        const float phi = 6.2831853f * unit(random);
        directions.insert(directions.end(), {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                             std::cos(theta)});
    }
    Lerp table;
    table.setGridSize(24);
    table.buildFromPoints(directions);
    // Without rows the packer would write index 0 and thirds everywhere, and the comparison below
    // would not fit.
    ASSERT_FALSE(table.rows().empty());
    decodetest::FakeTexture decoder;
    DecodedTexture out = withOneImage();
    packLookupIndexTexture(decoder, table, false, out, false, false);
    std::vector<float> indices, weights;
    fillLookupArrays(table, indices, weights);
    const auto& img = out.halfLevels.at(0);
    const int n = 24;
    int covered = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Has to be a reference: a miss is recognised by the address of the fallback record,
            // which a copy would not share.
            const Lerp::Record& r = table.cellAt((x + 0.5f) / n, (y + 0.5f) / n);
            const bool hit = &r != &table.fallback();
            covered += hit;
            for (int k = 0; k < 3; ++k) {
                const float index = hit ? static_cast<float>(r.indices[k]) : 0.0f;
                const float weight = hit ? r.weights[k] : 0.0f;
                EXPECT_EQ(at(img, x, y, 0, k), index);
                // The texture holds the weight rounded to half precision, while the flat array
                // below keeps the full float. The indices are less than 40 and exact in both.
                EXPECT_EQ(at(img, x, n + y, 0, k), static_cast<float>(half(weight)));
                EXPECT_EQ(indices[(y * n + x) * 3 + k], index);
                EXPECT_EQ(weights[(y * n + x) * 3 + k], weight);
            }
        }
    // More than 288 of the 576 cells must be hit, so that a nearly empty table cannot pass.
    EXPECT_GT(covered, n * n / 2);
}

TEST(PackLookupIndexTexture, WebAndMobileTargetsGetTwoIndexBytesAndAWeightByte)
{
    // One inside cell of a 2 x 2 grid gets index 300 and weight 0.5.
    for (int target : {ID_WEBGL, ID_IOS}) {
        SCOPED_TRACE(target);
        std::vector<Lerp::Record> records;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                if (inside(2, x, y))
                    records.push_back({{1, 2, 3}, {0.25f, 0.25f, 0.5f}});
        // 300 does not fit into one byte, so both index bytes are needed.
        records[0].indices[0] = 300;
        Lerp table;
        table.setTable(2, records);
        // 301 points make 300 the highest valid index.
        table.setPoints(std::vector<float>(2 * 301, 0.5f));
        decodetest::FakeTexture decoder;
        decoder.targetSystem = target;
        DecodedTexture out = withOneImage();
        packLookupIndexTexture(decoder, table, false, out, false, false);
        EXPECT_TRUE(out.halfLevels.empty());
        ASSERT_EQ(out.byteLevels.size(), 1u);
        const auto& b = out.byteLevels[0];
        ASSERT_EQ(b.width(), 2u);
        // Three blocks of two rows: low index bytes from row 0, high bytes from row 2, weights
        // from row 4.
        ASSERT_EQ(b.height(), 6u);
        ASSERT_EQ(b.depth(), 1u);
        ASSERT_EQ(b.channels(), 3u);
        EXPECT_EQ(b.texel(0, 0)[0], 44);   // 300 = 1 * 256 + 44
        EXPECT_EQ(b.texel(0, 2)[0], 1);
        EXPECT_EQ(b.texel(0, 0)[1], 2);
        EXPECT_EQ(b.texel(0, 2)[1], 0);
        EXPECT_EQ(b.texel(0, 4)[2], 127);  // 0.5 * 255 = 127.5, truncated
        EXPECT_EQ(b.texel(0, 4)[0], 63);   // 0.25 * 255 = 63.75
    }
}

TEST(PackLookupIndexTexture, WebAndMobileTargetsRefuseFloatIndicesAfterWritingThem)
{
    const Lerp table = makeTable(4, 0, 64);
    struct Case {
        const char* name;
        int target;
        bool unitized;
        bool asArray;
        const char* message;
    };
    // The last case breaks both rules and gets the message about unitized indices, so that one
    // takes precedence over the array message.
    const Case cases[] = {
        {"array on WebGL", ID_WEBGL, false, true, "TextureArray lookup indices not supported for ID_WEBGL and ID_IOS"},
        {"array on iOS", ID_IOS, false, true, "TextureArray lookup indices not supported for ID_WEBGL and ID_IOS"},
        {"unitized on WebGL", ID_WEBGL, true, false, "Unitized lookup indices not supported for ID_WEBGL and ID_IOS"},
        {"unitized array on iOS", ID_IOS, true, true, "Unitized lookup indices not supported for ID_WEBGL and ID_IOS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decodetest::FakeTexture decoder;
        decoder.targetSystem = c.target;
        DecodedTexture out = withOneImage();
        const std::string error =
            errorOf([&] { packLookupIndexTexture(decoder, table, false, out, c.unitized, c.asArray); });
        EXPECT_TRUE(endsWith(error, std::string("): ") + c.message)) << error;
        ASSERT_EQ(out.halfLevels.size(), 1u);
        float idx[3], w[3];
        // (1, 0) is the first inside cell, with the triple 0, 1, 2. Its last index is stored as 2,
        // or unitized as 2.5 / 64, which a half holds exactly. The image is thus already filled
        // when the exception is thrown.
        expectedCell(4, 0, 1, 0, idx, w);
        EXPECT_EQ(at(out.halfLevels[0], 1, 0, 0, 2), c.unitized ? (idx[2] + 0.5f) / 64.0f : idx[2]);
        EXPECT_TRUE(out.byteLevels.empty());
    }
}

TEST(PackLookupIndexTexture, RefusesTablesHalfFloatsCannotAddress)
{
    // Half floats hold every integer up to 2048 exactly and 2049 no more
    // (it rounds to 2048): tables are limited to 2048 samples.
    EXPECT_EQ(static_cast<float>(half(2048.0f)), 2048.0f);
    EXPECT_EQ(static_cast<float>(half(2049.0f)), 2048.0f);
    for (std::size_t samples : {std::size_t(2048), std::size_t(2049), std::size_t(5000)}) {
        SCOPED_TRACE(samples);
        // Places the indices just under the sample count. The 12 inside cells reach samples - 7,
        // which is 2041 for 2048 samples.
        const Lerp table = makeTable(4, static_cast<int>(samples) - 20, samples);
        decodetest::FakeTexture decoder;
        DecodedTexture out = withOneImage();
        // A 1 x 1 image serves as a marker: if its width is still 1 after a refusal, the limit was
        // checked before the image was resized.
        out.halfLevels[0].resize(1, 1, 1, 1);
        const std::string error = errorOf([&] { packLookupIndexTexture(decoder, table, false, out, false, false); });
        if (samples <= 2048) {
            EXPECT_EQ(error, "");
            float idx[3], w[3];
            // Eleven inside cells come before (2, 3), so its triple is 2039, 2040, 2041.
            expectedCell(4, static_cast<int>(samples) - 20, 2, 3, idx, w);
            EXPECT_EQ(at(out.halfLevels[0], 2, 3, 0, 2), idx[2]);
        } else {
            EXPECT_TRUE(endsWith(error, "): Lookup index texture cannot address more than 2048 samples")) << error;
            EXPECT_EQ(out.halfLevels[0].width(), 1u);   // nothing written
        }
    }
}

TEST(DirectionIndexToScalar, ConvertsWhatAFloatHoldsExactly)
{
    EXPECT_EQ(directionIndexToScalar(-5), -5.0f);
    EXPECT_EQ(directionIndexToScalar(0), 0.0f);
    // Up to 2^24 in magnitude a float holds every integer. The next one, 16777217, rounds to
    // 16777216 and is refused below.
    EXPECT_EQ(directionIndexToScalar(1 << 24), 16777216.0f);
    EXPECT_EQ(directionIndexToScalar(-(1 << 24)), -16777216.0f);
    struct Case {
        int index;
        const char* message;
    };
    // The message gives the index, then the converted value as an integer and as a float.
    // 2147483647 rounds up to 2147483648, which is beyond a 32-bit int, so the comparison needs a
    // wider type.
    const Case cases[] = {
        {(1 << 24) + 1, "Conversion from direction index to Scalar failed: 16777217 <> 16777216 (16777216.000000)"},
        {2147483647, "Conversion from direction index to Scalar failed: 2147483647 <> 2147483648 (2147483648.000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const std::string error = errorOf([&] { directionIndexToScalar(c.index); });
        EXPECT_TRUE(endsWith(error, std::string("): ") + c.message)) << error;
    }
}

TEST(FillLookupArrays, RefusesRowsOutsideTheTable)
{
    Lerp table = makeTable(4, 0, 16);
    // Changes the grid size alone and leaves the records in place, which is how the table becomes
    // inconsistent.
    table.setGridSize(2);   // rows of a 4 x 4 grid now run past the grid
    std::vector<float> indices, weights;
    const std::string error = errorOf([&] { fillLookupArrays(table, indices, weights); });
    EXPECT_NE(error.find("lies outside its table"), std::string::npos) << error;
    // A grid size of 0 is reported with a message of its own, although the rows do not fit this
    // size either.
    table.setGridSize(0);
    EXPECT_NE(errorOf([&] { fillLookupArrays(table, indices, weights); }).find("Invalid grid size"), std::string::npos);
}
