// Seeds of factorised BTF representations for the CPU decoder harness,
// written with the HDF5 library directly: the node tree's writers have no
// compound datasets, which the direction tables and the chunk table are.

#include "DecodeFuzz.h"

#include <hdf5.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace lxfuzz {

namespace {

// Builds small HDF5 material files for the decoder to read. Writer owns the file handle from
// constructor to destructor, and its public methods each put one group or dataset at the path they
// are given, datasets going through write(). Groups have to be created from the root downwards,
// because the creation calls do not ask for missing parents to be made. A failed create or write
// is remembered in m_ok rather than thrown, so writeFactorizedBtfSeed() can run straight through
// its nodes and ask ok() once at the end.
class Writer {
public:
    explicit Writer(const std::string& path)
    {
        m_file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        if (m_file < 0)
            return;
        intAttribute(m_file, "wvf.version.major", 1);
        intAttribute(m_file, "wvf.version.minor", 5);
    }
    ~Writer()
    {
        if (m_file >= 0)
            H5Fclose(m_file);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool ok() const { return m_file >= 0 && m_ok; }

    void group(const std::string& path, const std::string& key)
    {
        const hid_t g = H5Gcreate2(m_file, path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        check(g);
        if (g < 0)
            return;
        const hid_t type = stringType(key.size());
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(g, "wvf.type", type, space, H5P_DEFAULT, H5P_DEFAULT);
        check(a);
        if (a >= 0) {
            check(H5Awrite(a, type, key.c_str()));
            H5Aclose(a);
        }
        H5Sclose(space);
        H5Tclose(type);
        H5Gclose(g);
    }

    void text(const std::string& path, const std::string& value)
    {
        const hid_t type = stringType(value.size());
        write(path, type, 0, nullptr, value.c_str());
        H5Tclose(type);
    }

    // Each element is a variable-length string, for which HDF5 takes an array of char pointers.
    // These point into values, so that vector must stay unchanged until write() returns.
    void textList(const std::string& path, const std::vector<std::string>& values)
    {
        const hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        std::vector<const char*> pointers;
        for (const auto& v : values)
            pointers.push_back(v.c_str());
        const hsize_t n = values.size();
        write(path, type, 1, &n, pointers.data());
        H5Tclose(type);
    }

    void int32(const std::string& path, std::int32_t value) { write(path, H5T_NATIVE_INT32, 0, nullptr, &value); }

    void floats(const std::string& path, const std::vector<float>& values, hsize_t rows, hsize_t cols)
    {
        const hsize_t dims[2] = {rows, cols};
        write(path, H5T_NATIVE_FLOAT, 2, dims, values.data());
    }

    void ints2(const std::string& path, const std::vector<std::int32_t>& values, hsize_t rows, hsize_t cols)
    {
        const hsize_t dims[2] = {rows, cols};
        write(path, H5T_NATIVE_INT32, 2, dims, values.data());
    }

    // A direction table: id, "Theta" and "Phi" per record.
    void directions(const std::string& path, const char* idName, int count)
    {
        struct Record {
            std::int32_t id;
            float theta;
            float phi;
        };
        std::vector<Record> records(static_cast<std::size_t>(count));
        // Spreads the directions in a spiral: Theta grows with the square root of the index up to
        // 1.2, and Phi advances by 2.399963 and wraps at a full turn. With count 4 the last record
        // is id 4, Theta 1.2, Phi 7.199889 - 6.2831853 = 0.9167. Ids start at 1, and count must be
        // at least 2 because count - 1 is the divisor.
        for (int i = 0; i < count; ++i)
            records[static_cast<std::size_t>(i)] = {i + 1, 1.2f * std::sqrt(float(i) / float(count - 1)),
                                                   std::fmod(2.399963f * float(i), 6.2831853f)};
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Record));
        H5Tinsert(type, idName, HOFFSET(Record, id), H5T_NATIVE_INT32);
        H5Tinsert(type, "Theta", HOFFSET(Record, theta), H5T_NATIVE_FLOAT);
        H5Tinsert(type, "Phi", HOFFSET(Record, phi), H5T_NATIVE_FLOAT);
        const hsize_t n = records.size();
        write(path, type, 1, &n, records.data());
        H5Tclose(type);
    }

    void channelChunkPairs(const std::string& path, const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs)
    {
        struct Record {
            std::int32_t channel;
            std::int32_t chunk;
        };
        std::vector<Record> records;
        for (const auto& p : pairs)
            records.push_back({p.first, p.second});
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Record));
        H5Tinsert(type, "Channel", HOFFSET(Record, channel), H5T_NATIVE_INT32);
        H5Tinsert(type, "Chunk", HOFFSET(Record, chunk), H5T_NATIVE_INT32);
        const hsize_t n = records.size();
        write(path, type, 1, &n, records.data());
        H5Tclose(type);
    }

private:
    static hid_t stringType(std::size_t size)
    {
        const hid_t type = H5Tcopy(H5T_C_S1);
        // HDF5 accepts no string type of size zero, so an empty text gets one byte, which c_str()
        // still supplies as its terminator.
        H5Tset_size(type, size == 0 ? 1 : size);
        // With null padding the whole size can hold characters; a null-terminated type would need
        // one byte more to keep the last one.
        H5Tset_strpad(type, H5T_STR_NULLPAD);
        return type;
    }

    void intAttribute(hid_t object, const char* name, std::int32_t value)
    {
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(object, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT);
        check(a);
        if (a >= 0) {
            check(H5Awrite(a, H5T_NATIVE_INT32, &value));
            H5Aclose(a);
        }
        H5Sclose(space);
    }

    // The one type describes both memory and file, so data must have exactly that layout. Rank 0
    // makes a scalar and ignores dims; otherwise dims holds rank extents, whose product is the
    // number of elements read from data.
    void write(const std::string& path, hid_t type, int rank, const hsize_t* dims, const void* data)
    {
        const hid_t space = rank == 0 ? H5Screate(H5S_SCALAR) : H5Screate_simple(rank, dims, nullptr);
        const hid_t d = H5Dcreate2(m_file, path.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        check(d);
        if (d >= 0) {
            check(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data));
            H5Dclose(d);
        }
        H5Sclose(space);
    }

    void check(herr_t status)
    {
        if (status < 0)
            m_ok = false;
    }

    hid_t m_file = -1;
    // Only ever goes from true to false, so an early failure survives later successes.
    bool m_ok = true;
};

} // namespace

bool writeFactorizedBtfSeed(const std::string& path, bool perView, bool synthesis)
{
    const int views = 4, lights = 5, w = 4, h = 4;
    Writer f(path);
    const std::string materials = "/com.orvex.Materials";
    const std::string material = materials + "/M";
    const std::string resources = material + "/com.orvex.Resources";
    const std::string btf = resources + "/BTF";
    const std::string reps = material + "/com.orvex.Representations";
    const std::string rep = reps + "/0";
    const std::string ops = rep + "/com.orvex.Resources";
    f.group(materials, "com.orvex.Collection<com.orvex.Material>");
    f.group(material, "com.orvex.Material");
    f.group(resources, "com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>");
    f.group(btf, "com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>");
    f.group(reps, "com.orvex.Enumeration<com.orvex.Representation>");
    f.group(rep, perView ? "com.orvex.Dpvf" : "com.orvex.Dfmf");
    f.directions(rep + "/Views", "CameraID", views);
    f.directions(rep + "/Lights", "LampID", lights);
    f.text(rep + "/Variant", "SqrtY");
    f.group(ops, "com.orvex.Collection<com.orvex.ResourceOperator>");

    // Per view, each of the 4 views has its own chunk and U has one row per light, 5. Otherwise
    // one chunk covers all pairs and U has 4 * 5 = 20 rows.
    const int chunks = perView ? views : 1;
    const int uRows = perView ? lights : views * lights;
    std::vector<std::string> locations;
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    std::uint32_t state = 29;
    const auto next = [&state] {
        // The unsigned product wraps at 32 bits, and the fixed start makes each run write the same
        // numbers. The upper 24 bits fit a float exactly and land in -0.5 up to but not including
        // 0.5: the first draw gives state 1062175448, 4149122 after the shift, and about -0.2527.
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24) - 0.5f;
    };
    for (int channel = 0; channel < 3; ++channel)
        for (int chunk = 0; chunk < chunks; ++chunk) {
            const int k = channel == 0 ? 8 : 4;
            const std::string name = "pca_" + std::to_string(channel) + "_" + std::to_string(chunk);
            const std::string node = btf + "/" + name;
            f.group(node, "com.orvex.PcaCompressedData");
            f.int32(node + "/WidthPixel", w);
            f.int32(node + "/HeightPixel", h);
            f.text(node + "/TextureOrigin", "TOP_LEFT");
            std::vector<float> u(std::size_t(uRows * k)), s(std::size_t(w * h * k));
            for (float& v : u)
                v = next();
            for (float& v : s)
                v = next();
            f.floats(node + "/MatrixU", u, hsize_t(uRows), hsize_t(k));
            f.floats(node + "/MatrixSxV", s, hsize_t(w * h), hsize_t(k));
            // The two lists are parallel: entry i of one names the matrices for entry i of the
            // other. Per view, entry 5 is BTF/pca_1_1 with channel 1 and chunk 1.
            locations.push_back("BTF/" + name);
            pairs.emplace_back(channel, chunk);
        }
    f.group(ops + "/Chunks", "com.orvex.ChunkLookupOperator");
    f.textList(ops + "/Chunks/ResourceLocations", locations);
    f.channelChunkPairs(ops + "/Chunks/ChannelChunkPairs", pairs);
    // Only the joint form gets the tile table, so synthesis has no effect when perView is set. 2
    // tiles of 2 pixels make up the 4 pixels of w and of h, and the 2 x 2 table holds each number
    // from 0 to 3 once.
    if (synthesis && !perView) {
        f.int32(rep + "/NumTilesX", 2);
        f.int32(rep + "/NumTilesY", 2);
        f.int32(rep + "/TileWidthPixel", 2);
        f.int32(rep + "/TileHeightPixel", 2);
        f.group(ops + "/SynthLUT", "com.orvex.ResourceLookupOperator");
        f.textList(ops + "/SynthLUT/ResourceLocations", {"Synth"});
        f.group(resources + "/Synth", "com.orvex.Data");
        f.ints2(resources + "/Synth/Data", {3, 1, 0, 2}, 2, 2);
    }
    return f.ok();
}

} // namespace lxfuzz
