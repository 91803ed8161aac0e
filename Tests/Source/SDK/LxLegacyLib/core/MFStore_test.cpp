/*
 * Checks how MFStore reads a binary store, multiplies its factors and rejects bad input. A NumPy
 * script writes one store per scalar size along with files of expected values, and checkStores
 * reads each store into a given scalar type and compares the factors, dot products and a
 * reconstructed row. The stream starts with a size byte and three little-endian 32-bit counts
 * (components, left rows, right rows), followed by the weights, the left values and the right
 * values. The remaining tests need no script: they set a component count or build short byte
 * strings by hand, and read the error text through sdkError.
 */
#include <LUMERIX/legacy/core/MFStore.h>

#include "TestSupport.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using LUMERIX::btf::MFStore;

namespace {

// Stores of 5 left rows, 3 right rows and 6 components, in each scalar size,
// from random values (fixed seed); beside each, what numpy expects a reader of
// each scalar type to hold (half from float and double via float, as OpenEXR's
// half converts) and the double dot products of those values.
const char* kScript = R"PY(
import numpy as np, struct, sys
out = sys.argv[1]
rng = np.random.default_rng(29)
L = rng.uniform(-2, 2, (5, 6)); R = rng.uniform(-2, 2, (3, 6)); W = rng.uniform(0, 1, 6)
types = {2: np.float16, 4: np.float32, 8: np.float64}
def to(t, a):
    if t == 2:
        return a.astype(np.float32).astype(np.float16)
    return a.astype(types[t])
for s in (2, 4, 8):
    ls, rs, ws = to(s, L), to(s, R), to(s, W)
    with open(f"{out}/store{s}.bin", "wb") as f:
        f.write(bytes([s]) + struct.pack("<III", 6, 5, 3) + ws.astype("<" + ls.dtype.str[1:]).tobytes()
                + ls.astype("<" + ls.dtype.str[1:]).tobytes() + rs.astype("<" + rs.dtype.str[1:]).tobytes())
    for t in (2, 4, 8):
        for k in (1, 4, 6):
            lt = to(t, ls.astype(np.float64))[:, :k].astype(np.float64)
            rt = to(t, rs.astype(np.float64))[:, :k].astype(np.float64)
            np.concatenate([lt.ravel(), rt.ravel(), (lt @ rt.T).ravel()]).tofile(f"{out}/exp{s}_{t}_{k}.bin")
)PY";

// The script's tofile writes raw doubles with no header, so the element count comes from the file
// size alone; bytes beyond a whole double are dropped.
std::vector<double> readDoubles(const std::string& path)
{
    const std::string bytes = lxtest::readFileBytes(path);
    std::vector<double> v(bytes.size() / sizeof(double));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
}

// kept is the component count expected after the read. It also names the expected-value file, so
// it has to be 1, 4 or 6, the counts the script writes.
struct StoreCase {
    int storedSize;
    unsigned maxComponents;
    std::size_t kept;
};

// targetSize has to be the byte size of T, because it selects the values NumPy rounded to that
// type.
template <typename T>
void checkStores(const lxtest::TempDir& dir, int targetSize)
{
    // The limit is capped by the 6 stored components, so 100 keeps 6, and a limit of 0 still keeps
    // 1.
    const std::vector<StoreCase> cases = {
        {2, 6, 6}, {4, 6, 6}, {8, 6, 6}, {4, 4, 4}, {2, 4, 4}, {8, 100, 6}, {4, 0, 1}, {2, 1, 1},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE("stored " + std::to_string(c.storedSize) + " into " + std::to_string(targetSize) + ", max " +
                     std::to_string(c.maxComponents));
        std::ifstream in(dir.file("store" + std::to_string(c.storedSize) + ".bin"), std::ios::binary);
        MFStore<T> s;
        s.read(in, c.maxComponents);
        ASSERT_EQ(s.rows, 5u);
        ASSERT_EQ(s.cols, 3u);
        ASSERT_EQ(s.components, c.kept);
        const std::vector<double> e = readDoubles(dir.file("exp" + std::to_string(c.storedSize) + "_" +
                                                           std::to_string(targetSize) + "_" +
                                                           std::to_string(c.kept) + ".bin"));
        const std::size_t k = c.kept;
        // Left values, right values and 5 * 3 dot products lie end to end: for k = 4 that is 20 +
        // 12 + 15 = 47. Checking the sizes first keeps the indexing below in bounds.
        ASSERT_EQ(e.size(), 5 * k + 3 * k + 15);
        ASSERT_EQ(s.left.size(), 5 * k);
        ASSERT_EQ(s.right.size(), 3 * k);
        // Exact comparison works because every half and float value converts to double without
        // loss.
        for (std::size_t i = 0; i < 5 * k; ++i)
            ASSERT_EQ(static_cast<double>(s.left[i]), e[i]) << "left " << i;
        for (std::size_t i = 0; i < 3 * k; ++i)
            ASSERT_EQ(static_cast<double>(s.right[i]), e[5 * k + i]) << "right " << i;
        for (std::size_t a = 0; a < 5; ++a)
            for (std::size_t t = 0; t < 3; ++t) {
                // The products start after the 8 factor rows, row by row: k = 4, a = 2, t = 1
                // gives index 32 + 7 = 39.
                const double want = e[8 * k + a * 3 + t];
                EXPECT_NEAR(s.dot(a, t, k), want, 1e-5 * (1.0 + std::abs(want)));
                EXPECT_EQ(s.value(a, t, k), s.dot(a, t, k));
            }
        // A reconstructed row with stride 2 writes every other float only.
        std::vector<float> row(6, -99.0f);
        s.reconstructRow(4, row.data(), 0, 2);   // 0 factors count as 1
        for (std::size_t t = 0; t < 3; ++t) {
            // With one factor, each entry is the first component of left row 4 times the first
            // component of right row t.
            const double want = e[4 * k] * e[5 * k + t * k];
            EXPECT_NEAR(row[2 * t], want, 1e-5 * (1.0 + std::abs(want)));
            EXPECT_EQ(row[2 * t + 1], -99.0f);
        }
    }
}

TEST(MFStore, ReadsEveryScalarSizeIntoEveryScalarType)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    lxtest::TempDir dir;
    ASSERT_TRUE(lxtest::writeFileBytes(dir.file("make.py"), kScript));
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("make.py") + " " + dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // A failed ASSERT leaves only the checkStores call it occurs in, so the other scalar types are
    // still checked.
    checkStores<half>(dir, 2);
    checkStores<float>(dir, 4);
    checkStores<double>(dir, 8);
}

// The fallback text matches none of the expected messages, so a call that fails to throw fails the
// caller's search.
std::string sdkError(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

TEST(MFStore, UsableComponentsRoundsBothDownToMultiplesOfFour)
{
    // The smaller rounded count wins: 6 and 9 become 4 and 8, giving 4. It raises when either
    // rounds to 0, as a request of 3 does.
    struct Case {
        std::uint64_t components;
        unsigned requested;
        unsigned usable;   // 0: raises
    } const cases[] = {
        {10, 36, 8}, {6, 9, 4}, {36, 36, 36}, {36, 7, 4}, {4, 4, 4}, {3, 36, 0}, {10, 3, 0}, {0, 4, 0},
    };
    for (const Case& c : cases) {
        MFStore<half> s;
        s.components = c.components;
        if (c.usable != 0) {
            EXPECT_EQ(s.usableComponents(c.requested), c.usable) << c.components << " " << c.requested;
        } else {
            const std::string text = sdkError([&] { s.usableComponents(c.requested); });
            EXPECT_NE(text.find("): Less than 4 components not allowed"), std::string::npos) << text;
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix.
            EXPECT_EQ(text.rfind("EXCEPTION(", 0), 0u) << text;
        }
    }
}

TEST(MFStore, RefusesUnknownScalarSizesAndShortStreamsWithoutChangingTheStore)
{
    // Lowest byte first, matching the script's "<III" packing.
    auto u32 = [](std::uint32_t v) {
        return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24 & 0xff)};
    };
    // Two components, one left row and one right row: as floats, the full payload is 2 + 2 + 2
    // values, or 24 bytes.
    const std::string header = u32(2) + u32(1) + u32(1);
    struct Case {
        // A std::string carries its length, so the zero bytes in the counts survive.
        std::string bytes;
        const char* message;
    } const cases[] = {
        {std::string(1, '\x03') + header, "Scalarsize doesnt't match (FIXME)"},
        {"", "the stream ends inside the store"},
        {std::string(1, '\x04') + u32(2), "the stream ends inside the store"},
        // two weights and one of the two left values: the rest is missing
        {std::string(1, '\x04') + header + std::string(12, '\0'), "the stream ends inside the store"},
        // counts that promise far more than the stream holds: refused before allocating
        {std::string(1, '\x08') + u32(0xffffffffu) + u32(0xffffffffu) + u32(0xffffffffu),
         "the stream ends inside the store"},
        // c (1 + rows + cols) 8 is exactly 2^64: a product in 64 bits wraps to 0
        {std::string(1, '\x08') + u32(1u << 29) + u32(1u << 31) + u32((1u << 31) - 1u),
         "the stream ends inside the store"},
        {std::string(1, '\x02') + u32(0) + u32(3) + u32(3), "the store has no components"},
    };
    for (const Case& c : cases) {
        MFStore<float> s;
        // Recognisable old contents: a read that assigned counts or resized left before failing
        // would show up in the checks below.
        s.rows = 7;
        s.components = 1;
        s.left.assign(7, 1.5f);
        std::istringstream in(c.bytes);
        const std::string text = sdkError([&] { s.read(in, 8); });
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_EQ(s.rows, 7u);
        EXPECT_EQ(s.left.size(), 7u);
    }
}

} // namespace
