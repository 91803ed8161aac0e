// Reading half-float datasets, checked against numpy's float16 view of the
// same bits written by h5py.

#include <LUMERIX/decode/ReadHalfDataset.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfFile.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Widens byte by byte, so the path has to be plain ASCII.
std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Runs python with h5py and numpy; its standard output.
std::string python(const lxtest::TempDir& dir, const std::string& script)
{
    lxtest::writeFileBytes(dir.file("script.py"), script);
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("script.py"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
}

// Parses the decimal numbers the script prints, such as 15360 for the float16 pattern of 1.0.
// Reading stops at the first thing that is not a number, so stray text shortens the list, which
// the caller notices by its count.
std::vector<std::uint16_t> bitsOf(const std::string& text)
{
    std::vector<std::uint16_t> out;
    std::istringstream in(text);
    unsigned value = 0;
    while (in >> value)
        out.push_back(static_cast<std::uint16_t>(value));
    return out;
}

} // namespace

// The values are compared as bit patterns, so -0.0 must keep its sign and the 32-bit floats must
// round just as numpy rounds them. The set covers the largest finite half 65504, a subnormal
// (5.96e-08 has the pattern 1) and both infinities.
TEST(ReadHalfDataset, EqualsNumpysFloat16ViewOfTheStoredBits)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    lxtest::TempDir dir;
    const std::string path = dir.file("half.wvf");
    // "Data": half patterns stored as 16-bit integers, as the format keeps
    // them; "Native": h5py's own float16 type; "Floats": 32-bit floats.
    // Printed: the float16 bit patterns numpy gives for each.
    const std::string printed = python(dir, "import h5py, numpy as np\n"
                                            "v = np.array([[0.0, -0.0, 1.0, -2.5], [65504.0, 6.1e-05, 5.96e-08, 0.1],"
                                            " [np.inf, -np.inf, 1.0/3, 1000.7]], dtype=np.float32)\n"
                                            "h = v.astype(np.float16)\n"
                                            "f = h5py.File('" + path + "', 'w')\n"
                                            "f.attrs['wvf.version.major'] = np.int32(1)\n"
                                            "f['Data'] = h.view(np.uint16)\n"
                                            "f['Native'] = h\n"
                                            "f['Floats'] = v\n"
                                            "f['Short'] = h.view(np.uint16)[:2]\n"
                                            "f.close()\n"
                                            "print(' '.join(str(int(b)) for b in h.view(np.uint16).flatten()))\n");
    const std::vector<std::uint16_t> expected = bitsOf(printed);
    // 3 rows of 4, flattened row by row: expected[3] is -2.5 and expected[4] is 65504. The loop
    // below relies on all 12 being there.
    ASSERT_EQ(expected.size(), 12u);

    wvf::WvfFile file(wide(path), false, true, false);
    const std::wstring why = file.lastError();
    ASSERT_TRUE(file.isOpen()) << std::string(why.begin(), why.end());
    for (const char* name : {"Data", "Native", "Floats"}) {
        SCOPED_TRACE(name);
        // A new array for each dataset, so values from the previous read cannot make this one
        // pass.
        std::vector<half> values(12);
        ASSERT_TRUE(wvf::readHalfDataset(*file.root(), name, values.data(), 12));
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(values[i].bits(), expected[i]) << i;
    }
}

// The dataset holds 2 x 3 = 6 elements; 5 and 7 lie just on either side of that, and 0 is the
// empty request.
TEST(ReadHalfDataset, AnotherElementCountLeavesTheArrayUntouched)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    lxtest::TempDir dir;
    const std::string path = dir.file("half.wvf");
    python(dir, "import h5py, numpy as np\n"
                "f = h5py.File('" + path + "', 'w')\n"
                "f.attrs['wvf.version.major'] = np.int32(1)\n"
                "f['Data'] = np.arange(6, dtype=np.float16).reshape(2, 3).view(np.uint16)\n"
                "f.close()\n");
    wvf::WvfFile file(wide(path), false, true, false);
    const std::wstring why = file.lastError();
    ASSERT_TRUE(file.isOpen()) << std::string(why.begin(), why.end());
    for (std::uint64_t count : {std::uint64_t(5), std::uint64_t(7), std::uint64_t(0)}) {
        SCOPED_TRACE(count);
        // Eight elements leave room even for the count of 7, so a reader that wrote too early
        // would be seen here and not run past the end. The filler 9 does not occur in the stored 0
        // to 5.
        std::vector<half> values(8, half(9.0f));
        EXPECT_FALSE(wvf::readHalfDataset(*file.root(), "Data", values.data(), count));
        for (const half& h : values)
            EXPECT_EQ(static_cast<float>(h), 9.0f);
    }
    // A missing dataset must also leave the filler alone. The same array then takes the one
    // correct read, which shows that the refusals came from the name and the counts and not from
    // the file.
    std::vector<half> values(6, half(9.0f));
    EXPECT_FALSE(wvf::readHalfDataset(*file.root(), "Missing", values.data(), 6));
    EXPECT_EQ(static_cast<float>(values[0]), 9.0f);
    ASSERT_TRUE(wvf::readHalfDataset(*file.root(), "Data", values.data(), 6));
    // The last element in row-major order, row 1 and column 2, holds 1 * 3 + 2 = 5.
    EXPECT_EQ(static_cast<float>(values[5]), 5.0f);
}
