// A whole dataset kept as one deflated chunk (shuffled first or not) is read
// from that chunk itself; every other dataset through H5Dread. Each case is
// written with HDF5's own API, some with a chunk made by the test itself, and
// what the node readers give back is set against the values written, against
// what H5Dread itself reads from the same file and against what h5py reads
// (the independent oracles), also for chunks that do not inflate as they
// should. The chunk reader is also asked directly which way it took.
// (H5Dread is never asked for a chunk that inflates short: HDF5 1.10 copies
// the chunk's full size out of what it inflated, past its end.)

#include "WvfMaterialFixture.h"

#include "WholeChunkRead.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <hdf5.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace wvftest;
using wvf::hdf::WholeChunk;

namespace {

enum class Chunk {
    AsWritten,      // the chunk HDF5's filters made
    OwnStream,      // shuffled (where the pipeline shuffles) and deflated by the test
    Damaged,        // one byte of the deflated stream changed
    Unfiltered,     // stored raw, the filters marked as skipped
    Short,          // a whole stream of half the dataset's bytes
    Long,           // a whole stream of more bytes than the dataset's
    Padded,         // the stream and bytes after it, more in all than deflate ever makes
    Cut,            // the stream without its last eight bytes
};

struct Case {
    const char* name;
    hid_t fileType;
    wvf::NativeType memType;
    std::vector<hsize_t> dims;
    std::vector<hsize_t> chunk;   // none: contiguous and unfiltered
    bool shuffle;
    bool fletcher32;
    bool extendible;              // unlimited first dimension
    Chunk stored;
    WholeChunk way;               // the chunk reader's answer for the whole dataset
};

const Case kCases[] = {
    // name, file type, memory type, dims, chunk, shuffle, fletcher32, extendible, stored chunk, way
    {"float-shuffled", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, false, Chunk::AsWritten, WholeChunk::Read},
    {"float-deflated", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, false, false, false, Chunk::AsWritten, WholeChunk::Read},
    {"int-shuffled", H5T_STD_I32LE, wvf::NativeType::Int32, {1000}, {1000}, true, false, false, Chunk::AsWritten, WholeChunk::Read},
    {"uint16-shuffled", H5T_STD_U16LE, wvf::NativeType::UInt16, {40, 25}, {40, 25}, true, false, false, Chunk::AsWritten, WholeChunk::Read},
    {"double-shuffled", H5T_IEEE_F64LE, wvf::NativeType::Double, {17, 9}, {17, 9}, true, false, false, Chunk::AsWritten, WholeChunk::Read},
    {"uint8-shuffled", H5T_STD_U8LE, wvf::NativeType::UInt8, {300}, {300}, true, false, false, Chunk::AsWritten, WholeChunk::Read},
    {"own-stream-shuffled", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, false, Chunk::OwnStream, WholeChunk::Read},
    {"own-stream-deflated", H5T_STD_I32LE, wvf::NativeType::Int32, {1000}, {1000}, false, false, false, Chunk::OwnStream, WholeChunk::Read},
    {"extendible-one-chunk", H5T_IEEE_F32LE, wvf::NativeType::Float, {64, 3}, {64, 3}, true, false, true, Chunk::AsWritten, WholeChunk::Read},
    {"several-chunks", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {16, 24, 3}, true, false, false, Chunk::AsWritten, WholeChunk::Other},
    {"checksummed", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, true, false, Chunk::AsWritten, WholeChunk::Other},
    {"big-endian", H5T_IEEE_F32BE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, false, Chunk::AsWritten, WholeChunk::Other},
    {"contiguous", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {}, false, false, false, Chunk::AsWritten, WholeChunk::Other},
    {"zero-sized", H5T_IEEE_F32LE, wvf::NativeType::Float, {0, 3}, {16, 3}, true, false, true, Chunk::AsWritten, WholeChunk::Other},
    {"damaged", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, false, Chunk::Damaged, WholeChunk::Other},
    {"unfiltered", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, false, Chunk::Unfiltered, WholeChunk::Other},
    {"short-shuffled", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, false, Chunk::Short, WholeChunk::Refused},
    {"short-deflated", H5T_STD_I32LE, wvf::NativeType::Int32, {1000}, {1000}, false, false, false, Chunk::Short, WholeChunk::Refused},
    {"long-shuffled", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, false, Chunk::Long, WholeChunk::Other},
    {"long-deflated", H5T_STD_I32LE, wvf::NativeType::Int32, {1000}, {1000}, false, false, false, Chunk::Long, WholeChunk::Other},
    {"padded", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, false, Chunk::Padded, WholeChunk::Other},
    {"cut", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, false, Chunk::Cut, WholeChunk::Other},
};

const char* const kGroup = "/com.orvex.Materials/M";

const char* nameOf(WholeChunk way)
{
    switch (way) {
    case WholeChunk::Read: return "read";
    case WholeChunk::Other: return "other";
    case WholeChunk::Refused: return "refused";
    }
    return "?";
}

std::size_t elementCount(const Case& c)
{
    std::size_t n = 1;
    for (hsize_t d : c.dims)
        n *= static_cast<std::size_t>(d);
    return n;
}

// Bytes that differ from element to element in every byte position, so that
// a wrong unshuffle cannot give them back.
std::vector<unsigned char> valuesOf(std::size_t count, std::size_t elementSize)
{
    std::vector<unsigned char> bytes(count * elementSize);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t b = 0; b < elementSize; ++b)
            bytes[i * elementSize + b] = static_cast<unsigned char>((i * (2 * b + 3) + 17 * b + i / 7) & 0x7f);
    return bytes;
}

// Byte b of every element together, as the shuffle filter stores them.
std::vector<unsigned char> shuffled(const std::vector<unsigned char>& bytes, std::size_t elementSize)
{
    const std::size_t n = bytes.size() / elementSize;
    std::vector<unsigned char> out(bytes.size());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t b = 0; b < elementSize; ++b)
            out[b * n + i] = bytes[i * elementSize + b];
    return out;
}

std::vector<unsigned char> deflated(const std::vector<unsigned char>& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<unsigned char> out(size);
    EXPECT_EQ(compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// The chunk the case stores in place of the one HDF5 made, from the values
// as the file keeps them.
std::vector<unsigned char> ownChunk(const Case& c, const std::vector<unsigned char>& values)
{
    const std::size_t elementSize = H5Tget_size(c.fileType);
    std::vector<unsigned char> bytes = values;
    if (c.stored == Chunk::Short)
        bytes.resize(bytes.size() / 2);
    if (c.stored == Chunk::Long)
        bytes.insert(bytes.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(64 * elementSize));
    if (c.shuffle)
        bytes = shuffled(bytes, elementSize);
    std::vector<unsigned char> stream = deflated(bytes);
    if (c.stored == Chunk::Padded)
        stream.resize(stream.size() + compressBound(static_cast<uLong>(values.size())), 0x5a);
    if (c.stored == Chunk::Cut)
        stream.resize(stream.size() - 8);
    return stream;
}

// Writes the case's dataset into `group` and, for the other chunks, puts
// that chunk in place of the one HDF5 made.
void writeCase(hid_t group, const Case& c, const std::vector<unsigned char>& values)
{
    std::vector<hsize_t> maxDims = c.dims;
    if (c.extendible)
        maxDims[0] = H5S_UNLIMITED;
    const hid_t space = H5Screate_simple(static_cast<int>(c.dims.size()), c.dims.data(), maxDims.data());
    const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    if (!c.chunk.empty()) {
        ASSERT_GE(H5Pset_chunk(properties, static_cast<int>(c.chunk.size()), c.chunk.data()), 0);
        if (c.fletcher32) {
            ASSERT_GE(H5Pset_fletcher32(properties), 0);
        }
        if (c.shuffle) {
            ASSERT_GE(H5Pset_shuffle(properties), 0);
        }
        ASSERT_GE(H5Pset_deflate(properties, 1), 0);
    }
    const hid_t dataset = H5Dcreate2(group, c.name, c.fileType, space, H5P_DEFAULT, properties, H5P_DEFAULT);
    ASSERT_GE(dataset, 0);
    if (!values.empty()) {
        ASSERT_GE(H5Dwrite(dataset, c.fileType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    }
    const hsize_t origin[3] = {0, 0, 0};
    switch (c.stored) {
    case Chunk::AsWritten:
        break;
    case Chunk::Damaged: {
        ASSERT_GE(H5Dflush(dataset), 0);
        hsize_t size = 0;
        ASSERT_GE(H5Dget_chunk_storage_size(dataset, origin, &size), 0);
        ASSERT_GT(size, 8u);
        std::vector<unsigned char> raw(size);
        std::uint32_t filters = 0;
        ASSERT_GE(H5Dread_chunk(dataset, H5P_DEFAULT, origin, &filters, raw.data()), 0);
        raw[raw.size() / 2] ^= 0x5a;
        ASSERT_GE(H5Dwrite_chunk(dataset, H5P_DEFAULT, filters, origin, raw.size(), raw.data()), 0);
        break;
    }
    case Chunk::Unfiltered: {
        // Every filter of the pipeline skipped for this chunk.
        ASSERT_GE(H5Dwrite_chunk(dataset, H5P_DEFAULT, 0x3, origin, values.size(), values.data()), 0);
        break;
    }
    case Chunk::OwnStream:
    case Chunk::Short:
    case Chunk::Long:
    case Chunk::Padded:
    case Chunk::Cut: {
        const std::vector<unsigned char> stream = ownChunk(c, values);
        ASSERT_GE(H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, origin, stream.size(), stream.data()), 0);
        break;
    }
    }
    H5Dclose(dataset);
    H5Pclose(properties);
    H5Sclose(space);
}

hid_t nativeOf(wvf::NativeType type)
{
    switch (type) {
    case wvf::NativeType::UInt8: return H5T_NATIVE_UINT8;
    case wvf::NativeType::UInt16: return H5T_NATIVE_UINT16;
    case wvf::NativeType::Int32: return H5T_NATIVE_INT32;
    case wvf::NativeType::Float: return H5T_NATIVE_FLOAT;
    case wvf::NativeType::Double: return H5T_NATIVE_DOUBLE;
    default: return -1;
    }
}

std::size_t memBytes(const Case& c)
{
    return elementCount(c) * H5Tget_size(nativeOf(c.memType));
}

// A material file with every case under kGroup; answers the values written
// (in the file's byte order) case by case.
std::vector<std::vector<unsigned char>> writeCases(MaterialFile& f)
{
    f.material("M");
    f.file.reset();
    std::vector<std::vector<unsigned char>> written;
    const hid_t file = H5Fopen(f.path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    EXPECT_GE(file, 0);
    const hid_t group = H5Gopen2(file, kGroup, H5P_DEFAULT);
    EXPECT_GE(group, 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        written.push_back(valuesOf(elementCount(c), H5Tget_size(c.fileType)));
        writeCase(group, c, written.back());
    }
    H5Gclose(group);
    H5Fclose(file);
    return written;
}

// What H5Dread gives for the whole dataset as `memType`.
bool readWithHdf5(const std::string& path, const std::string& dataset, hid_t memType, std::vector<unsigned char>& out)
{
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t d = file >= 0 ? H5Dopen2(file, dataset.c_str(), H5P_DEFAULT) : -1;
    const bool read = d >= 0 && H5Dread(d, memType, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data()) >= 0;
    if (d >= 0)
        H5Dclose(d);
    if (file >= 0)
        H5Fclose(file);
    return read;
}

// What the node readers give for the whole dataset, as a read-only lazy
// file and as a writable eager one; `read` says whether they gave it.
struct NodeRead {
    bool read = false;
    std::vector<unsigned char> bytes;
};

std::vector<NodeRead> readWithNodes(MaterialFile& f, bool readOnly)
{
    f.reopen(readOnly, readOnly);
    std::vector<NodeRead> reads;
    wvf::WvfBaseNode* m = f.file->findNode(kGroup);
    EXPECT_NE(m, nullptr);
    for (const Case& c : kCases) {
        NodeRead r;
        // One byte more than the values, so that nothing is written past them unseen.
        r.bytes.assign(memBytes(c) + 1, 0xee);
        r.read = m && m->readDatasetRaw(c.name, r.bytes.data(), elementCount(c), c.memType);
        EXPECT_EQ(r.bytes.back(), 0xee) << c.name << ": written past the values";
        r.bytes.pop_back();
        reads.push_back(std::move(r));
    }
    return reads;
}

TEST(WholeChunkRead, ReadsWhatTheValuesAreAndWhatH5DreadReads)
{
    MaterialFile f;
    const std::vector<std::vector<unsigned char>> written = writeCases(f);
    // The oracle reads while no WvfFile holds the file (HDF5 opens a file a
    // second time only with the same close degree).
    std::vector<bool> oracle;
    std::vector<std::vector<unsigned char>> expected;
    for (const Case& c : kCases) {
        expected.emplace_back(std::max<std::size_t>(memBytes(c), 1));
        const std::string path = std::string(kGroup) + "/" + c.name;
        oracle.push_back(c.stored != Chunk::Short &&
                         readWithHdf5(f.path, path, nativeOf(c.memType), expected.back()));
        expected.back().resize(memBytes(c));
    }
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only, lazy" : "writable, eager");
        const std::vector<NodeRead> reads = readWithNodes(f, readOnly);
        for (std::size_t i = 0; i < std::size(kCases); ++i) {
            const Case& c = kCases[i];
            SCOPED_TRACE(c.name);
            const NodeRead& got = reads[i];
            // A chunk that inflates short is refused rather than read past.
            EXPECT_EQ(got.read, oracle[i]);
            if (got.read && oracle[i]) {
                EXPECT_TRUE(got.bytes == expected[i]);
            }
            const bool intact =
                c.stored == Chunk::AsWritten || c.stored == Chunk::OwnStream || c.stored == Chunk::Unfiltered;
            if (intact && c.fileType != H5T_IEEE_F32BE) {
                EXPECT_TRUE(got.read);
                EXPECT_TRUE(got.bytes == written[i]) << "the values written";
            }
        }
        // The typed readers take the same way.
        wvf::WvfBaseNode* m = f.file->findNode(kGroup);
        ASSERT_NE(m, nullptr);
        std::vector<float> floats(elementCount(kCases[0]));
        ASSERT_TRUE(m->readFloatArray(kCases[0].name, floats.data(), floats.size()));
        EXPECT_EQ(std::memcmp(floats.data(), written[0].data(), written[0].size()), 0);
        std::vector<std::int32_t> ints(elementCount(kCases[2]));
        ASSERT_TRUE(m->readIntArray(kCases[2].name, ints.data(), ints.size()));
        EXPECT_EQ(std::memcmp(ints.data(), written[2].data(), written[2].size()), 0);
    }
}

// Which way the chunk reader takes each dataset, and what it leaves in the
// buffer when it reads.
TEST(WholeChunkRead, TakesOnlyWholeDeflatedChunksOfNumbers)
{
    MaterialFile f;
    const std::vector<std::vector<unsigned char>> written = writeCases(f);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t file = H5Fopen(f.path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    const hid_t group = H5Gopen2(file, kGroup, H5P_DEFAULT);
    ASSERT_GE(group, 0);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        const hid_t dataset = H5Dopen2(group, c.name, H5P_DEFAULT);
        ASSERT_GE(dataset, 0);
        const hid_t stored = H5Dget_type(dataset);
        const hid_t properties = H5Dget_create_plist(dataset);
        std::vector<unsigned char> buffer(memBytes(c) + 1, 0xee);
        const WholeChunk way =
            wvf::hdf::readWholeDeflatedChunk(dataset, stored, properties, nativeOf(c.memType), buffer.data());
        EXPECT_STREQ(nameOf(way), nameOf(c.way));
        EXPECT_EQ(buffer.back(), 0xee) << "written past the values";
        buffer.pop_back();
        if (way == WholeChunk::Read) {
            EXPECT_TRUE(buffer == written[i]);
        }
        H5Pclose(properties);
        H5Tclose(stored);
        H5Dclose(dataset);
    }

    // A variable-length string is kept in the file as a reference into the
    // global heap: a chunk that inflates to as many bytes as the strings'
    // pointers take in memory must not hand out those bytes as pointers.
    const hsize_t two[1] = {2};
    const hid_t space = H5Screate_simple(1, two, nullptr);
    const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_chunk(properties, 1, two), 0);
    ASSERT_GE(H5Pset_deflate(properties, 1), 0);
    const hid_t text = H5Tcopy(H5T_C_S1);
    ASSERT_GE(H5Tset_size(text, H5T_VARIABLE), 0);
    const hid_t dataset = H5Dcreate2(group, "texts", text, space, H5P_DEFAULT, properties, H5P_DEFAULT);
    ASSERT_GE(dataset, 0);
    const char* texts[2] = {"first", "second"};
    ASSERT_GE(H5Dwrite(dataset, text, H5S_ALL, H5S_ALL, H5P_DEFAULT, texts), 0);
    const std::vector<unsigned char> stream = deflated(std::vector<unsigned char>(sizeof texts, 0x41));
    const hsize_t origin[1] = {0};
    ASSERT_GE(H5Dwrite_chunk(dataset, H5P_DEFAULT, 0, origin, stream.size(), stream.data()), 0);
    const hid_t stored = H5Dget_type(dataset);
    const hid_t created = H5Dget_create_plist(dataset);
    char* pointers[2] = {nullptr, nullptr};
    EXPECT_STREQ(nameOf(wvf::hdf::readWholeDeflatedChunk(dataset, stored, created, text, pointers)), "other");
    EXPECT_EQ(pointers[0], nullptr);
    EXPECT_EQ(pointers[1], nullptr);
    H5Pclose(created);
    H5Tclose(stored);
    H5Dclose(dataset);
    H5Tclose(text);
    H5Pclose(properties);
    H5Sclose(space);
    H5Gclose(group);
    H5Fclose(file);
}

// h5py's values of every dataset the node readers read, as native numbers.
const char* const kH5pyDump = R"(import h5py, numpy as np, sys
f = h5py.File(sys.argv[1], 'r')
for name in sys.argv[3:]:
    a = np.ascontiguousarray(f[sys.argv[2] + '/' + name][()])
    print(name, a.astype(a.dtype.newbyteorder('=')).tobytes().hex())
)";

TEST(WholeChunkRead, ReadsWhatH5pyReads)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    MaterialFile f;
    writeCases(f);
    const std::vector<NodeRead> reads = readWithNodes(f, true);
    f.file.reset();
    const std::string script = f.dir.file("dump.py");
    ASSERT_TRUE(lxtest::writeFileBytes(script, kH5pyDump));
    // The datasets h5py reads: those the node readers read, but for the one
    // that inflates to more than its size, where HDF5's unshuffling over the
    // longer stream is no oracle of anything.
    std::string names;
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        if (reads[i].read && kCases[i].stored != Chunk::Long)
            names += std::string(" ") + kCases[i].name;
    const lxtest::CommandResult r =
        lxtest::runCommand(lxtest::pythonWithScience() + " " + script + " " + f.path + " " + kGroup + names);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, std::string> dumped;
    std::istringstream lines(r.output);
    std::string name, hex;
    while (lines >> name) {
        hex.clear();
        if (lines.peek() == ' ')
            lines.get();
        if (lines.peek() != '\n')
            lines >> hex;
        dumped[name] = hex;
    }
    std::size_t compared = 0;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        if (!reads[i].read || c.stored == Chunk::Long)
            continue;
        ASSERT_EQ(dumped.count(c.name), 1u) << r.output;
        std::string ours;
        static const char digits[] = "0123456789abcdef";
        for (unsigned char b : reads[i].bytes) {
            ours += digits[b >> 4];
            ours += digits[b & 15];
        }
        EXPECT_EQ(ours, dumped[c.name]);
        ++compared;
    }
    EXPECT_GE(compared, 12u);
}

} // namespace
