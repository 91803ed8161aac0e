/*
 * Checks how a node writes and reads numeric datasets: the storage layout it picks, rewriting in
 * place, conversion of half floats, strided and interleaved partial reads, refused input, and
 * compound tables read as columns. Most tests write through the fixture's node and read back
 * through it, while h5dump and h5py show the layout on disk, which the library's own reads would
 * hide. These tools run on a closed file, so a test does its work on the node first and inspects
 * the file last.
 */
#include <Wvf/WvfBaseNode.h>

#include "WvfTestSupport.h"

#include <Wvf/WvfFile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

using namespace wvftest;
using base::logging::CaptureSink;
using wvf::EDatatype;
using wvf::WvfBaseNode;
using wvf::WvfFile;

namespace {

struct NumbersFixture : NodeFile {
    NumbersFixture() : NodeFile("numbers.wvf") {}

    // Closes the file so that h5dump sees everything written, which means that the node must not
    // be used afterwards. Further dumps in the same test can call h5dump directly. The options ask
    // for the storage properties and leave out the data.
    std::string dumpProperties(const std::string& dataset)
    {
        file.reset();
        return h5dump("-p -H -d /n/" + dataset + " '" + path + "'");
    }
};

TEST(WvfBaseNodeNumbers, StorageFollowsTheSize)
{
    NumbersFixture f;
    // The two sizes sit on either side of the 30 KiB limit (30 * 1024 = 30720): one byte less is
    // stored compactly, the limit itself is already chunked.
    const std::vector<std::uint8_t> below(30719, 7), at(30720, 7);
    const std::uint64_t belowDims[1] = {below.size()}, atDims[1] = {at.size()};
    // The number after the type is the size of one element in bytes, here 1, followed by the rank
    // and the dimensions.
    ASSERT_TRUE(f.node->writeDataset("below", below.data(), wvf::nativeUInt8Type(), 1, 1, belowDims));
    ASSERT_TRUE(f.node->writeDataset("at", at.data(), wvf::nativeUInt8Type(), 1, 1, atDims));
    // The level applies to datasets made from here on, so 'at' keeps its deflate filter while
    // 'plain', equal in size and content, becomes contiguous.
    f.file->setCompressionLevel(0);
    ASSERT_TRUE(f.node->writeDataset("plain", at.data(), wvf::nativeUInt8Type(), 1, 1, atDims));
    const std::string belowDump = f.dumpProperties("below");
    EXPECT_NE(belowDump.find("COMPACT"), std::string::npos) << belowDump;
    const std::string atDump = h5dump("-p -H -d /n/at '" + f.path + "'");
    EXPECT_NE(atDump.find("CHUNKED ( 30720 )"), std::string::npos) << atDump;
    EXPECT_NE(atDump.find("SHUFFLE"), std::string::npos) << atDump;
    EXPECT_NE(atDump.find("DEFLATE { LEVEL 1 }"), std::string::npos) << atDump;
    const std::string plainDump = h5dump("-p -H -d /n/plain '" + f.path + "'");
    EXPECT_NE(plainDump.find("CONTIGUOUS"), std::string::npos) << plainDump;
}

TEST(WvfBaseNodeNumbers, LargeDatasetsAreCutIntoSmallChunks)
{
    NumbersFixture f;
    const std::uint64_t dims[3] = {512, 1024, 3};   // 6 MiB of floats
    std::vector<float> data(dims[0] * dims[1] * dims[2]);
    // The values run up to 1572863, below 2^24, so each is exact as a float and no two elements
    // are equal; a misplaced element cannot go unnoticed.
    std::iota(data.begin(), data.end(), 0.0f);
    ASSERT_TRUE(f.node->writeFloatArray("image", data.data(), 3, dims));
    std::vector<float> back(data.size());
    ASSERT_TRUE(f.node->readFloatArray("image", back.data(), back.size()));
    EXPECT_EQ(back, data);
    // One channel of an interleaved buffer per read: channel c of texel i at 3i + c.
    std::vector<float> interleaved(data.size(), -1.0f);
    // Each pass selects one channel of all texels and writes it three floats apart: for c = 1,
    // texel 2 lands at 2 * 3 + 1 = 7. The empty stride list selects neighbouring elements, and the
    // three passes together rebuild the whole image.
    for (std::uint64_t c = 0; c < 3; ++c)
        ASSERT_TRUE(f.node->readHyperslab("image", interleaved.data() + c, wvf::nativeFloatType(), {0, 0, c},
                                          {dims[0], dims[1], 1}, {}, 3));
    EXPECT_EQ(interleaved, data);

    // Far above HDF5's 4 GiB chunk limit: made without writing data.
    const std::uint64_t huge[1] = {std::uint64_t(5) << 30};   // 5 GiB of bytes
    ASSERT_TRUE(f.node->writeDataset("huge", nullptr, wvf::nativeUInt8Type(), 1, 1, huge));
    f.file.reset();
    // Stated only here so that the round trips above do not depend on Python.
    WVF_REQUIRE_H5PY();
    // The last value printed says whether a chunk takes at most 1 MiB. For the image, 64 * 1024 *
    // 3 floats are 768 KiB, and 128 rows would already be 1.5 MiB. One False for either dataset
    // fails the test.
    const auto r = runPython(f.dir, "import h5py, numpy as np\nf = h5py.File('" + f.path + "', 'r')\n"
                                    "for name in ('image', 'huge'):\n"
                                    "    d = f['n/' + name]\n"
                                    "    print(name, d.shape, d.chunks, d.compression,"
                                    " int(np.prod(d.chunks)) * d.dtype.itemsize <= 1 << 20)\n");
    EXPECT_NE(r.output.find("image (512, 1024, 3) (64, 1024, 3) gzip True"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("huge (5368709120,) ("), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("False"), std::string::npos) << r.output;
}

TEST(WvfBaseNodeNumbers, RewritingInPlaceAndMarkers)
{
    NumbersFixture f;
    const std::int32_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    const std::uint64_t four[1] = {4}, two[2] = {2, 2};
    ASSERT_TRUE(f.node->writeIntArray("ints", a, 1, four));
    // The marker does not suit an integer dataset; it is there for the next integer write to
    // clear.
    ASSERT_TRUE(f.node->setDatasetDatatype("ints", EDatatype::fromIndex(1)));
    ASSERT_TRUE(f.node->setDatasetFlags("ints", 9));
    // Same type and shape: written in place; the dataset keeps its flags, and
    // the typed writer clears the marker to match what it wrote.
    ASSERT_TRUE(f.node->writeIntArray("ints", b, 1, four));
    EXPECT_EQ(f.node->datasetFlags("ints"), 9);
    EXPECT_TRUE(f.node->datasetDatatype("ints").isNone());
    std::int32_t read[4] = {};
    ASSERT_TRUE(f.node->readIntArray("ints", read, 4));
    EXPECT_EQ(read[3], 8);
    // Another shape: a new dataset without attributes.
    ASSERT_TRUE(f.node->writeIntArray("ints", a, 2, two));
    EXPECT_EQ(f.node->datasetFlags("ints"), 0);
    EXPECT_EQ(f.node->datasetShape("ints"), (std::vector<std::uint64_t>{2, 2}));

    // The boolean writer marks in place too.
    const std::uint8_t bytes[4] = {0, 1, 0, 1};
    // The raw writer leaves the dataset unmarked. It has the type and shape that writeBoolArray
    // needs, so the next write reuses it and only has to add the marker.
    ASSERT_TRUE(f.node->writeDataset("flags", bytes, wvf::nativeUInt8Type(), 1, 1, four));
    EXPECT_TRUE(f.node->datasetDatatype("flags").isNone());
    ASSERT_TRUE(f.node->writeBoolArray("flags", bytes, 1, four));
    EXPECT_EQ(f.node->datasetDatatype("flags"), EDatatype::fromIndex(0));
    EXPECT_EQ(f.node->datasetScalarType("flags", false), 12);
    const float values[4] = {1, 2, 3, 4};
    ASSERT_TRUE(f.node->writeFloatArray("floats", values, 1, four));
    ASSERT_TRUE(f.node->setDatasetDatatype("floats", EDatatype::fromIndex(2)));
    ASSERT_TRUE(f.node->writeFloatArray("floats", values, 1, four));
    EXPECT_TRUE(f.node->datasetDatatype("floats").isNone());
}

TEST(WvfBaseNodeNumbers, HalfAwareReads)
{
    NumbersFixture f;
    // IEEE 754 half bit patterns: 2.75, -1.5, +infinity, NaN.
    const std::uint16_t bits[4] = {0x4180, 0xBE00, 0x7C00, 0x7E00};
    const std::uint64_t four[1] = {4};
    ASSERT_TRUE(f.node->writeDataset("h", bits, wvf::nativeUInt16Type(), 2, 1, four));
    // The stored type is a plain uint16, so only this marker tells the readers to decode the bits;
    // without it 0x4180 is the number 16768.
    ASSERT_TRUE(f.node->setDatasetDatatype("h", EDatatype::fromIndex(1)));
    float floats[4] = {};
    ASSERT_TRUE(f.node->readFloatArray("h", floats, 4));
    EXPECT_EQ(floats[0], 2.75f);
    EXPECT_EQ(floats[1], -1.5f);
    EXPECT_TRUE(std::isinf(floats[2]));
    EXPECT_TRUE(std::isnan(floats[3]));
    std::int32_t ints[4] = {};
    ASSERT_TRUE(f.node->readIntArray("h", ints, 4));
    // Integers are cut towards zero, so 2.75 gives 2 and -1.5 gives -1. Infinity becomes the
    // largest int and NaN becomes 0, values that a bare C++ cast would not guarantee.
    EXPECT_EQ(ints[0], 2);
    EXPECT_EQ(ints[1], -1);
    EXPECT_EQ(ints[2], 2147483647);
    EXPECT_EQ(ints[3], 0);
    EXPECT_FALSE(f.node->readFloatArray("h", floats, 3));   // the count must match
    EXPECT_EQ(f.node->datasetScalarType("h", true), 13);
}

TEST(WvfBaseNodeNumbers, SmallReads)
{
    NumbersFixture f;
    const float values[6] = {1, 2, 3, 4, 5, 6};
    const std::uint64_t rows[2] = {2, 3};
    ASSERT_TRUE(f.node->writeFloatArray("matrix", values, 2, rows));
    ASSERT_TRUE(f.node->writeFloatVector("vector", std::vector<float>(values, values + 6)));
    // Writing an empty vector succeeds but makes no dataset, so a reader cannot tell it from one
    // that was never written.
    ASSERT_TRUE(f.node->writeFloatVector("empty", {}));
    EXPECT_FALSE(f.node->hasDataset("empty"));
    std::vector<float> vector;
    // A vector read insists on one dimension, although the six floats of the matrix would fit.
    EXPECT_FALSE(f.node->readFloatVector("matrix", vector));
    EXPECT_TRUE(vector.empty());
    ASSERT_TRUE(f.node->readFloatVector("vector", vector));
    EXPECT_EQ(vector.size(), 6u);
    double doubles[6] = {};
    // The memory type may differ from the stored one, as HDF5 converts float to double while
    // reading. The element count has to match exactly, so 5 instead of 6 is refused below.
    EXPECT_TRUE(f.node->readDatasetRaw("matrix", doubles, 6, wvf::nativeDoubleType()));
    EXPECT_EQ(doubles[5], 6.0);
    EXPECT_FALSE(f.node->readDatasetRaw("matrix", doubles, 5, wvf::nativeDoubleType()));
    const std::uint8_t byte[1] = {42};
    const std::uint64_t one[1] = {1};
    ASSERT_TRUE(f.node->writeDataset("byte", byte, wvf::nativeUInt8Type(), 1, 1, one));
    EXPECT_EQ(f.node->readUInt8Or("byte", 3), 42);
    EXPECT_EQ(f.node->readUInt8Or("missing", 3), 3);
    // The fallback also covers a dataset that exists but does not hold a single byte value.
    EXPECT_EQ(f.node->readUInt8Or("matrix", 3), 3);
    // Rank 0 with null dimensions makes a scalar, which is still reported with the shape {1}.
    ASSERT_TRUE(f.node->writeDataset("scalar", byte, wvf::nativeUInt8Type(), 1, 0, nullptr));
    EXPECT_EQ(f.node->readUInt8Or("scalar", 3), 42);
    EXPECT_EQ(f.node->datasetShape("scalar"), std::vector<std::uint64_t>{1});

    // Strided hyperslab: column 1 and 2 of both rows... and out of range.
    float part[2] = {};
    // One row and two columns with a column step of 2 select columns 0 and 2 of row 0, which hold
    // 1 and 3.
    ASSERT_TRUE(f.node->readHyperslab("matrix", part, wvf::nativeFloatType(), {0, 0}, {1, 2}, {1, 2}));
    EXPECT_EQ(part[0], 1.0f);
    EXPECT_EQ(part[1], 3.0f);
    // Starting at column 2, two columns would reach column 3 of a matrix that has only columns 0
    // to 2.
    EXPECT_FALSE(f.node->readHyperslab("matrix", part, wvf::nativeFloatType(), {1, 2}, {1, 2}));
    // The selection has to name as many dimensions as the dataset has.
    EXPECT_FALSE(f.node->readHyperslab("matrix", part, wvf::nativeFloatType(), {0}, {1}));
    EXPECT_FALSE(f.node->readHyperslab("missing", part, wvf::nativeFloatType(), {0, 0}, {1, 1}));
}

// Strides and an interleave together, in one to three dimensions: element i
// of the selection lands at interleave * i and nothing else is written.
TEST(WvfBaseNodeNumbers, StridedHyperslabsFillTheirInterleavedPlaces)
{
    NumbersFixture f;
    const std::uint64_t dims[3] = {4, 6, 5};
    // Each value equals its own position in the buffer, so a wrong element in a result tells where
    // it was read from.
    std::vector<float> values(4 * 6 * 5);
    std::iota(values.begin(), values.end(), 0.0f);
    ASSERT_TRUE(f.node->writeFloatArray("cube", values.data(), 3, dims));
    const std::uint64_t rowDims[1] = {30};
    ASSERT_TRUE(f.node->writeFloatArray("row", values.data(), 1, rowDims));
    const std::uint64_t planeDims[2] = {5, 6};
    ASSERT_TRUE(f.node->writeFloatArray("plane", values.data(), 2, planeDims));
    // The extent repeats the dataset's shape so that the expected result is worked out without
    // asking the library.
    struct Case {
        std::string dataset;
        std::vector<std::uint64_t> extent, start, count, stride;
        int interleave;
    };
    const Case cases[] = {
        {"row", {30}, {1}, {7}, {4}, 3},
        {"plane", {5, 6}, {0, 1}, {3, 2}, {2, 3}, 2},
        {"cube", {4, 6, 5}, {1, 0, 2}, {2, 3, 1}, {2, 2, 1}, 4},
        {"cube", {4, 6, 5}, {0, 0, 0}, {4, 6, 5}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataset + " interleave " + std::to_string(c.interleave));
        const std::size_t rank = c.extent.size();
        std::size_t selected = 1;
        for (std::uint64_t n : c.count)
            selected *= n;
        // One place more than the interleave needs, to catch a write past the end: seven elements
        // at interleave 3 give 22 places.
        std::vector<float> expected(selected * c.interleave + 1, -1.0f);
        // Walks the selection in row-major order and takes each element's
        // value from its position in the dataset.
        std::vector<std::uint64_t> index(rank, 0);
        // In the third case, element i = 1 has index {0, 1, 0}. The offset grows from 1 to 1 * 6 +
        // 0 + 1 * 2 = 8 and then to 8 * 5 + 2 = 42, so values[42] is expected at place 1 * 4 = 4.
        for (std::size_t i = 0; i < selected; ++i) {
            std::uint64_t offset = 0;
            for (std::size_t d = 0; d < rank; ++d) {
                const std::uint64_t step = c.stride.empty() ? 1 : c.stride[d];
                offset = offset * c.extent[d] + c.start[d] + index[d] * step;
            }
            expected[i * c.interleave] = values[offset];
            // Counts up like an odometer: the last dimension moves first, and one that reaches its
            // count returns to 0 and carries into the dimension before it.
            for (std::size_t d = rank; d-- > 0;) {
                if (++index[d] < c.count[d])
                    break;
                index[d] = 0;
            }
        }
        std::vector<float> got(expected.size(), -1.0f);
        ASSERT_TRUE(f.node->readHyperslab(c.dataset, got.data(), wvf::nativeFloatType(), c.start, c.count, c.stride,
                                          c.interleave));
        // Comparing whole buffers also checks that the gaps between the elements still hold -1.
        EXPECT_EQ(got, expected);
    }
}

// An extent whose size in bytes does not fit 64 bits (a damaged or hostile
// file; chunked storage needs nothing stored for it) is refused, not taken for
// a small read and handed to the allocator.
TEST(WvfBaseNodeNumbers, VectorExtentBeyondSixtyFourBitsIsRefused)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("huge.wvf");
    // 2^62 elements of 4 bytes make 2^64 bytes, which wraps to exactly 0 in 64-bit arithmetic, so
    // the product alone would look like nothing to read.
    const auto made = writeWithH5py(dir, path, "f.create_dataset('huge', shape=(2**62,), dtype='f4', chunks=(1024,))\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    WvfFile file(wide(path), false, true, false);
    ASSERT_TRUE(file.isOpen());
    // Both variables start out opposite to the expected result, so the checks show that the call
    // returned false and emptied the vector.
    std::vector<float> values{1.0f};
    bool read = true;
    EXPECT_NO_THROW(read = file.root()->readFloatVector("huge", values));
    EXPECT_FALSE(read);
    EXPECT_TRUE(values.empty());
}

TEST(WvfBaseNodeNumbers, FailedWritesAreReportedAndLogged)
{
    NumbersFixture f;
    // The group occupies the name, so no dataset can be made under it; the three writers below
    // have to fail without replacing it.
    ASSERT_TRUE(f.node->createChild("group", "com.orvex.Regular", false));
    const std::vector<float> big(16384, 1.0f);
    const std::uint64_t dims[1] = {big.size()};
    // HDF5 does not accept a chunk larger than a dimension of fixed size, here by one element.
    const std::uint64_t tooLargeChunk[1] = {big.size() + 1};
    CaptureSink sink;
    EXPECT_FALSE(f.node->writeFloatArray("group", big.data(), 1, dims));
    EXPECT_FALSE(f.node->writeAsciiString("group", "text"));
    EXPECT_FALSE(f.node->writeStringList("group", {L"a"}));
    EXPECT_FALSE(f.node->writeDataset("chunked", big.data(), wvf::nativeFloatType(), 4, 1, dims, tooLargeChunk));
    EXPECT_FALSE(f.node->writeDataset("rank", big.data(), wvf::nativeFloatType(), 4, -1, dims));
    // Four of the calls fail while writing. The fifth, with rank -1, is reported under a different
    // message, which is why the two are counted apart.
    EXPECT_EQ(countRecords(sink, Severity::error, "Could not write"), 4u);
    EXPECT_EQ(countRecords(sink, Severity::error, "Invalid shape"), 1u);
    EXPECT_FALSE(f.node->hasDataset("chunked"));   // nothing half-made is left behind
    EXPECT_TRUE(f.node->hasChildGroup("group"));
    // A caller's valid chunk shape is used as given.
    const std::uint64_t chunk[1] = {1000};
    // Uses the name of the failed attempt again, which works because that attempt left nothing in
    // the way.
    ASSERT_TRUE(f.node->writeDataset("chunked", big.data(), wvf::nativeFloatType(), 4, 1, dims, chunk));
    const std::string dump = f.dumpProperties("chunked");
    EXPECT_NE(dump.find("CHUNKED ( 1000 )"), std::string::npos) << dump;
}

TEST(WvfBaseNodeNumbers, TablesOfOtherWriters)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("tables.wvf");
    // Aligned members in mixed byte order, as other programs write them.
    const auto r = writeWithH5py(dir, path,
                                 "t = np.dtype([('Channel', '>i4'), ('x', 'u1'), ('Chunk', '>f8'), ('big', '<u8'),"
                                 " ('s', '>i2')], align=True)\n"
                                 "a = np.zeros(3, dtype=t)\n"
                                 "a['Channel'] = [1, -2, 3]; a['x'] = [7, 8, 9]; a['Chunk'] = [0.5, 1.5, 2.5]\n"
                                 "a['big'] = [1, 2**40, 3]; a['s'] = [-1, 2, -3]\n"
                                 "f['table'] = a\n"
                                 "f['strings'] = np.zeros(2, dtype=[('n', 'i4'), ('t', 'S4')])\n"
                                 "f['plain'] = np.arange(3)\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    WvfFile file(wide(path), false, true, false);
    WvfBaseNode* root = file.root();
    wvf::WvfValueMap columns;
    ASSERT_TRUE(root->readDataset("table", columns));
    ASSERT_EQ(columns.size(), 5u);
    // std::get throws if the column holds another type, so these lines check the chosen element
    // type along with the values.
    EXPECT_EQ(std::get<std::vector<int>>(columns["Channel"]), (std::vector<int>{1, -2, 3}));
    EXPECT_EQ(std::get<std::vector<unsigned char>>(columns["x"]), (std::vector<unsigned char>{7, 8, 9}));
    EXPECT_EQ(std::get<std::vector<double>>(columns["Chunk"]), (std::vector<double>{0.5, 1.5, 2.5}));
    // 2^40 does not fit 32 bits, so narrowing this column would lose it.
    EXPECT_EQ(std::get<std::vector<unsigned long>>(columns["big"]), (std::vector<unsigned long>{1, 1ul << 40, 3}));
    EXPECT_EQ(std::get<std::vector<short>>(columns["s"]), (std::vector<short>{-1, 2, -3}));

    // The map still holds five columns from the read before; a size of 2 afterwards shows that it
    // is replaced and not added to.
    ASSERT_TRUE(root->readDataset("table", columns, {"Chunk", "s"}));
    EXPECT_EQ(columns.size(), 2u);
    EXPECT_EQ(std::get<std::vector<short>>(columns["s"]), (std::vector<short>{-1, 2, -3}));
    EXPECT_FALSE(root->readDataset("table", columns, {"none"}));
    // One member of an unsupported type, here the text 't', fails the read of the whole table;
    // naming only 'n' below avoids it.
    EXPECT_FALSE(root->readDataset("strings", columns));
    EXPECT_TRUE(columns.empty());
    EXPECT_TRUE(root->readDataset("strings", columns, {"n"}));
    // A dataset that is not a table reads successfully with no columns, but asking it for a named
    // column fails.
    EXPECT_TRUE(root->readDataset("plain", columns));
    EXPECT_TRUE(columns.empty());
    EXPECT_FALSE(root->readDataset("plain", columns, {"x"}));
    EXPECT_FALSE(root->readDataset("missing", columns));
}

} // namespace
