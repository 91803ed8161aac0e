// A whole dataset kept as one deflated chunk (shuffled first or not) is read
// from that chunk itself; every other dataset through H5Dread. Each case is
// written with HDF5's own API, and what the node readers give back is set
// against the values written and against what H5Dread itself reads from the
// same file (the independent oracle), also for a chunk that does not inflate
// and one stored with its filters skipped. (A chunk that inflates short is
// left out: HDF5 1.10 copies the chunk's full size out of what it inflated,
// past its end.)

#include "WvfMaterialFixture.h"

#include <gtest/gtest.h>

#include <hdf5.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace wvftest;

namespace {

enum class Chunk {
    AsWritten,      // the chunk HDF5's filters made
    Damaged,        // one byte of the deflated stream changed
    Unfiltered,     // stored raw, the filters marked as skipped
};

struct Case {
    const char* name;
    hid_t fileType;
    wvf::NativeType memType;
    std::vector<hsize_t> dims;
    std::vector<hsize_t> chunk;
    bool shuffle;
    bool fletcher32;
    Chunk stored;
};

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

// Writes the case's dataset into `group` and, for the other chunks, puts
// that chunk in place of the one HDF5 made.
void writeCase(hid_t group, const Case& c, const std::vector<unsigned char>& values)
{
    const hid_t space = H5Screate_simple(static_cast<int>(c.dims.size()), c.dims.data(), nullptr);
    const hid_t properties = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_chunk(properties, static_cast<int>(c.chunk.size()), c.chunk.data()), 0);
    if (c.fletcher32) {
        ASSERT_GE(H5Pset_fletcher32(properties), 0);
    }
    if (c.shuffle) {
        ASSERT_GE(H5Pset_shuffle(properties), 0);
    }
    ASSERT_GE(H5Pset_deflate(properties, 1), 0);
    const hid_t dataset = H5Dcreate2(group, c.name, c.fileType, space, H5P_DEFAULT, properties, H5P_DEFAULT);
    ASSERT_GE(dataset, 0);
    ASSERT_GE(H5Dwrite(dataset, c.fileType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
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
    }
    H5Dclose(dataset);
    H5Pclose(properties);
    H5Sclose(space);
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

TEST(WholeChunkRead, ReadsWhatTheValuesAreAndWhatH5DreadReads)
{
    const Case cases[] = {
        {"float-shuffled", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, Chunk::AsWritten},
        {"float-deflated", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, false, false, Chunk::AsWritten},
        {"int-shuffled", H5T_STD_I32LE, wvf::NativeType::Int32, {1000}, {1000}, true, false, Chunk::AsWritten},
        {"uint16-shuffled", H5T_STD_U16LE, wvf::NativeType::UInt16, {40, 25}, {40, 25}, true, false, Chunk::AsWritten},
        {"double-shuffled", H5T_IEEE_F64LE, wvf::NativeType::Double, {17, 9}, {17, 9}, true, false, Chunk::AsWritten},
        {"uint8-shuffled", H5T_STD_U8LE, wvf::NativeType::UInt8, {300}, {300}, true, false, Chunk::AsWritten},
        {"several-chunks", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {16, 24, 3}, true, false, Chunk::AsWritten},
        {"checksummed", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, true, Chunk::AsWritten},
        {"big-endian", H5T_IEEE_F32BE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, Chunk::AsWritten},
        {"damaged", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, Chunk::Damaged},
        {"unfiltered", H5T_IEEE_F32LE, wvf::NativeType::Float, {32, 24, 3}, {32, 24, 3}, true, false, Chunk::Unfiltered},
    };
    MaterialFile f;
    f.material("M");
    f.file.reset();
    std::vector<std::vector<unsigned char>> written;
    {
        const hid_t file = H5Fopen(f.path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        ASSERT_GE(file, 0);
        const hid_t group = H5Gopen2(file, "/com.orvex.Materials/M", H5P_DEFAULT);
        ASSERT_GE(group, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Stored in the file's own byte order, read back as native values.
            written.push_back(valuesOf(elementCount(c), H5Tget_size(c.fileType)));
            writeCase(group, c, written.back());
        }
        H5Gclose(group);
        H5Fclose(file);
    }
    // The oracle reads while no WvfFile holds the file (HDF5 opens a file a
    // second time only with the same close degree).
    std::vector<bool> oracle;
    std::vector<std::vector<unsigned char>> expected;
    for (const Case& c : cases) {
        const hid_t memType = nativeOf(c.memType);
        expected.emplace_back(elementCount(c) * H5Tget_size(memType));
        oracle.push_back(readWithHdf5(f.path, std::string("/com.orvex.Materials/M/") + c.name, memType, expected.back()));
    }
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only, lazy" : "writable, eager");
        f.reopen(readOnly, readOnly);
        wvf::WvfBaseNode* m = f.file->findNode("/com.orvex.Materials/M");
        ASSERT_NE(m, nullptr);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            const std::size_t count = elementCount(c);
            std::vector<unsigned char> got(expected[i].size(), 0xee);
            const bool read = m->readDatasetRaw(c.name, got.data(), count, c.memType);
            EXPECT_EQ(read, oracle[i]);
            if (read && oracle[i]) {
                EXPECT_TRUE(got == expected[i]);
            }
            const bool intact = c.stored == Chunk::AsWritten || c.stored == Chunk::Unfiltered;
            if (intact && c.fileType != H5T_IEEE_F32BE) {
                EXPECT_TRUE(read);
                EXPECT_TRUE(got == written[i]) << "the values written";
            }
        }
        // The typed readers take the same way.
        std::vector<float> floats(elementCount(cases[0]));
        ASSERT_TRUE(m->readFloatArray(cases[0].name, floats.data(), floats.size()));
        EXPECT_EQ(std::memcmp(floats.data(), written[0].data(), written[0].size()), 0);
        std::vector<std::int32_t> ints(elementCount(cases[2]));
        ASSERT_TRUE(m->readIntArray(cases[2].name, ints.data(), ints.size()));
        EXPECT_EQ(std::memcmp(ints.data(), written[2].data(), written[2].size()), 0);
    }
}

} // namespace
