// Damaged copies of a material file written by our own node API, read the way
// the viewer reads a file. A damaged file may fail to open or refuse a node or
// a value, but reading it must never bring the process down. The copies are
// made here from a fresh file and damaged at places found by walking the
// HDF5 format itself (superblock, object headers and their messages), with
// the checksums made to match again so that HDF5 reads the damaged bytes.

#include "WvfMaterialFixture.h"

#include <Wvf/WvfNodes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace wvftest;

namespace {

// ---- The HDF5 format, as far as the damage needs it -----------------------------

std::uint32_t rot(std::uint32_t x, int k)
{
    return (x << k) | (x >> (32 - k));
}

// Bob Jenkins' lookup3 hashlittle(), the checksum of HDF5's version-2 metadata.
std::uint32_t lookup3(const std::string& bytes, std::size_t begin, std::size_t end)
{
    const auto* k = reinterpret_cast<const unsigned char*>(bytes.data()) + begin;
    std::size_t length = end - begin;
    std::uint32_t a, b, c;
    a = b = c = 0xdeadbeefu + static_cast<std::uint32_t>(length);
    auto word = [](const unsigned char* p, std::size_t n) {
        std::uint32_t w = 0;
        for (std::size_t i = 0; i < n && i < 4; ++i)
            w |= static_cast<std::uint32_t>(p[i]) << (8 * i);
        return w;
    };
    while (length > 12) {
        a += word(k, 4);
        b += word(k + 4, 4);
        c += word(k + 8, 4);
        a -= c; a ^= rot(c, 4); c += b;
        b -= a; b ^= rot(a, 6); a += c;
        c -= b; c ^= rot(b, 8); b += a;
        a -= c; a ^= rot(c, 16); c += b;
        b -= a; b ^= rot(a, 19); a += c;
        c -= b; c ^= rot(b, 4); b += a;
        length -= 12;
        k += 12;
    }
    if (length == 0)
        return c;
    if (length > 8)
        c += word(k + 8, length - 8);
    if (length > 4)
        b += word(k + 4, length > 8 ? 4 : length - 4);
    a += word(k, length > 4 ? 4 : length);
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
    return c;
}

std::uint64_t readLE(const std::string& bytes, std::size_t at, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

void writeLE(std::string& bytes, std::size_t at, int n, std::uint64_t v)
{
    for (int i = 0; i < n; ++i)
        bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The superblock of version 2 (what our files carry): base address at 12,
// checksum of the first 44 bytes at 44.
void shiftBaseAddress(std::string& bytes, std::uint64_t base)
{
    ASSERT_GE(bytes.size(), 48u);
    ASSERT_EQ(bytes.compare(0, 8, "\x89HDF\r\n\x1a\n"), 0);
    ASSERT_EQ(bytes[8], 2) << "superblock version";
    writeLE(bytes, 12, 8, base);
    writeLE(bytes, 44, 4, lookup3(bytes, 0, 44));
}

// One message of a version-2 object header ("OHDR").
struct Message {
    int type = 0;
    std::size_t data = 0;   // offset of the message's data in the file
    std::size_t size = 0;
};

struct ObjectHeader {
    std::size_t start = 0;
    std::size_t checksum = 0;   // offset of the checksum of the first chunk
    std::vector<Message> messages;
};

// The version-2 object headers of the file whose checksums hold, with the
// messages of their first chunk.
std::vector<ObjectHeader> objectHeaders(const std::string& bytes)
{
    std::vector<ObjectHeader> headers;
    for (std::size_t at = bytes.find("OHDR"); at != std::string::npos; at = bytes.find("OHDR", at + 4)) {
        if (at + 7 > bytes.size() || bytes[at + 4] != 2)
            continue;
        const auto flags = static_cast<unsigned char>(bytes[at + 5]);
        std::size_t p = at + 6;
        if (flags & 0x20)
            p += 16;
        if (flags & 0x10)
            p += 4;
        const int sizeBytes = 1 << (flags & 3);
        if (p + sizeBytes > bytes.size())
            continue;
        const std::uint64_t chunk = readLE(bytes, p, sizeBytes);
        p += sizeBytes;
        if (chunk > bytes.size() || p + chunk + 4 > bytes.size())
            continue;
        ObjectHeader header;
        header.start = at;
        header.checksum = p + chunk;
        if (lookup3(bytes, at, header.checksum) != readLE(bytes, header.checksum, 4))
            continue;
        const std::size_t prefix = (flags & 0x04) ? 6 : 4;
        while (p + prefix <= header.checksum) {
            Message m;
            m.type = static_cast<unsigned char>(bytes[p]);
            m.size = readLE(bytes, p + 1, 2);
            m.data = p + prefix;
            if (m.data + m.size > header.checksum)
                break;
            header.messages.push_back(m);
            p = m.data + m.size;
        }
        headers.push_back(header);
    }
    return headers;
}

void resealHeader(std::string& bytes, const ObjectHeader& header)
{
    writeLE(bytes, header.checksum, 4, lookup3(bytes, header.start, header.checksum));
}

constexpr int kDataspaceMessage = 0x01;
constexpr int kDatatypeMessage = 0x03;
constexpr int kLinkMessage = 0x06;
constexpr int kLayoutMessage = 0x08;

// Gives the first link message of the nth group that holds links in its
// header a version HDF5 does not know.
void breakLinkMessage(std::string& bytes, int nth)
{
    int seen = 0;
    for (const auto& header : objectHeaders(bytes))
        for (const auto& m : header.messages)
            if (m.type == kLinkMessage && m.size > 0) {
                if (seen++ != nth)
                    break;
                bytes[m.data] = 7;   // link messages are of version 1
                resealHeader(bytes, header);
                return;
            }
    FAIL() << "no group number " << nth << " with a link message";
}

// Makes the nth dataset of 4-byte integers declare integers of `size` bytes.
void widenIntegerType(std::string& bytes, int nth, std::uint32_t size)
{
    int seen = 0;
    for (const auto& header : objectHeaders(bytes))
        for (const auto& m : header.messages)
            if (m.type == kDatatypeMessage && m.size >= 8 && (bytes[m.data] & 0x0f) == 0 &&
                readLE(bytes, m.data + 4, 4) == 4) {
                if (seen++ != nth)
                    break;
                writeLE(bytes, m.data + 4, 4, size);
                resealHeader(bytes, header);
                return;
            }
    FAIL() << "no integer dataset number " << nth;
}

// Makes the nth one-dimensional dataset of `from` elements declare `to`
// elements (and as many at most), its storage left as it is.
void enlargeDataspace(std::string& bytes, int nth, std::uint64_t from, std::uint64_t to)
{
    int seen = 0;
    for (const auto& header : objectHeaders(bytes))
        for (const auto& m : header.messages) {
            if (m.type != kDataspaceMessage || m.size < 4)
                continue;
            const int version = bytes[m.data];
            const int rank = bytes[m.data + 1];
            const bool hasMax = bytes[m.data + 2] & 1;
            const std::size_t dims = m.data + (version == 1 ? 8 : 4);
            if (rank != 1 || dims + (hasMax ? 16 : 8) > m.data + m.size || readLE(bytes, dims, 8) != from)
                continue;
            if (seen++ != nth)
                break;
            writeLE(bytes, dims, 8, to);
            if (hasMax)
                writeLE(bytes, dims + 8, 8, to);
            resealHeader(bytes, header);
            return;
        }
    FAIL() << "no dataset number " << nth << " of " << from << " elements";
}

// Multiplies the second chunk dimension of the nth chunked dataset.
void enlargeChunk(std::string& bytes, int nth, std::uint32_t factor)
{
    int seen = 0;
    for (const auto& header : objectHeaders(bytes))
        for (const auto& m : header.messages) {
            // Layout version 3, class 2 (chunked): rank + 1, an address, then 4-byte sizes.
            if (m.type != kLayoutMessage || m.size < 12 || bytes[m.data] != 3 || bytes[m.data + 1] != 2)
                continue;
            if (seen++ != nth)
                break;
            const std::size_t second = m.data + 3 + 8 + 4;
            writeLE(bytes, second, 4, readLE(bytes, second, 4) * factor);
            resealHeader(bytes, header);
            return;
        }
    FAIL() << "no chunked dataset number " << nth;
}

// ---- The file and the reader --------------------------------------------------------

// A small material file as our API writes it: two materials with comments,
// a representation, resource data with numbers, texts and a reference.
std::string writeMaterialFile(const lxtest::TempDir& dir)
{
    const std::string path = dir.file("material.wvf");
    wvf::WvfFile file(wide(path), true, false, false);
    EXPECT_TRUE(file.isOpen());
    for (const char* name : {"Fabric", "Metal"}) {
        auto* m = file.materials(true)->createMaterialChild(name, false);
        EXPECT_NE(m, nullptr);
        if (!m)
            continue;
        EXPECT_TRUE(m->writeOwnStringAttribute("wvf.comment", wvf::WvfString("a comment")));
        auto* r = addRepresentation<wvf::WvfDfmfNode>(m);
        EXPECT_NE(r, nullptr);
        if (!r)
            continue;
        setVersion(r, 1, 2, 0);
        auto* data = add<wvf::WvfDataNode>(m->resources(true), "Albedo");
        std::vector<float> values(64 * 3);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(i) / 7.0f;
        EXPECT_TRUE(writeFloats(data, "Data", values, {8, 8, 3}));
        EXPECT_TRUE(data->writeAsciiString("Text", "hello world"));
        EXPECT_TRUE(data->writeStringList("List", {L"one", L"two"}));
        addChannel(r, "diffuse", {"$(MATERIAL_RESOURCES)/Albedo"});
        EXPECT_TRUE(writeScalarInt(r, "Count", 3));
        // Large enough to be stored in compressed chunks.
        std::vector<float> image(64 * 64 * 3);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<float>(i % 97);
        EXPECT_TRUE(writeFloats(data, "Image", image, {64, 64, 3}));
    }
    return path;
}

struct WalkResult {
    int nodes = 0;
    int datasets = 0;
    int refusedValues = 0;   // datasets whose value could not be read
};

// Every node, attribute and dataset, read the ways the viewer and the
// resource code read them.
void walk(wvf::WvfBaseNode* node, int depth, WalkResult& result)
{
    if (!node || depth > 64)
        return;
    ++result.nodes;
    (void)node->comment();
    (void)node->id();
    std::vector<std::string> names;
    try {
        names = node->datasetNames(true);
    } catch (const std::exception&) {
    }
    for (const auto& name : names) {
        ++result.datasets;
        try {
            (void)node->datasetScalarType(name, true);
        } catch (const std::exception&) {
        }
        (void)node->datasetShape(name);
        (void)node->datasetDatatype(name);
        (void)node->datasetFlags(name);
        const std::uint64_t n = node->datasetElementCount(name);
        if (n > 0 && n < 100000) {
            std::vector<float> floats(n);
            std::vector<std::int32_t> ints(n);
            std::vector<double> doubles(n);
            const bool asFloat = node->readFloatArray(name, floats.data(), n);
            const bool asInt = node->readIntArray(name, ints.data(), n);
            const bool asDouble = node->readDatasetRaw(name, doubles.data(), n, wvf::nativeDoubleType());
            wvf::WvfString text;
            wvf::WvfStringList list;
            const bool asText = node->readString(name, text) || node->readStringArray(name, list);
            if (!asFloat && !asInt && !asDouble && !asText)
                ++result.refusedValues;
        }
        std::string reference;
        node->readReference(name, reference, true);
        wvf::WvfValueMap columns;
        node->readDataset(name, columns);
    }
    int count = 0;
    try {
        count = node->childCount();
    } catch (const std::exception&) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        wvf::WvfBaseNode* child = nullptr;
        try {
            child = node->childAt(i, true);
        } catch (const std::exception&) {
            continue;
        }
        walk(child, depth + 1, result);
    }
}

struct Opened {
    bool open = false;
    std::wstring reason;
    WalkResult walked;
};

Opened readAll(const std::string& path, bool lazy)
{
    Opened opened;
    wvf::WvfFile file(wide(path), false, true, lazy);
    opened.open = file.isOpen();
    opened.reason = file.lastError();
    if (!opened.open)
        return opened;
    walk(file.root(), 0, opened.walked);
    // The node look-ups throw "HDF5 call failed" where HDF5 cannot tell what
    // a link leads to: a refused node, like a null answer.
    try {
        for (int i = 0; i < file.materialCount(); ++i)
            if (auto* material = file.material(i, true)) {
                (void)material->preferredRepresentation();
                (void)material->representationCount();
            }
    } catch (const std::runtime_error&) {
    }
    return opened;
}

TEST(WvfDamagedFiles, TheUndamagedFileReadsWhole)
{
    lxtest::TempDir dir;
    const std::string path = writeMaterialFile(dir);
    for (bool lazy : {false, true}) {
        SCOPED_TRACE(lazy ? "lazy" : "eager");
        const Opened opened = readAll(path, lazy);
        ASSERT_TRUE(opened.open);
        EXPECT_GT(opened.walked.nodes, 10);
        EXPECT_EQ(opened.walked.refusedValues, 0);
    }
}

TEST(WvfDamagedFiles, ADamagedFileFailsOrRefusesButNeverCrashes)
{
    lxtest::TempDir dir;
    const std::string original = lxtest::readFileBytes(writeMaterialFile(dir));
    ASSERT_FALSE(original.empty());
    enum class Expect { FailedOpenOrAnyRead, RefusedValue, FailedOpenOrRefusedNode };
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        Expect eager;
    } cases[] = {
        // Every address would point elsewhere; HDF5 may take the superblock's
        // own place for the base instead.
        {"base address shifted by 1", [](std::string& b) { shiftBaseAddress(b, 1); }, Expect::FailedOpenOrAnyRead},
        {"base address shifted by 4096", [](std::string& b) { shiftBaseAddress(b, 4096); },
         Expect::FailedOpenOrAnyRead},
        // A group whose link message cannot be decoded: listing it made HDF5
        // free memory it had never filled in. (The groups whose first header
        // chunk holds links, in file order: the materials collection, a
        // representation collection, a representation, ..., a resource.)
        {"link message of the materials", [](std::string& b) { breakLinkMessage(b, 0); },
         Expect::FailedOpenOrRefusedNode},
        {"link message of a representation", [](std::string& b) { breakLinkMessage(b, 2); },
         Expect::FailedOpenOrRefusedNode},
        {"link message of a resource", [](std::string& b) { breakLinkMessage(b, 4); },
         Expect::FailedOpenOrRefusedNode},
        // A 4-byte integer dataset that declares 65540-byte integers: reading
        // it as floats made HDF5 copy past its conversion buffer.
        {"integer wider than any number", [](std::string& b) { widenIntegerType(b, 0, 65540); },
         Expect::RefusedValue},
        {"integer of 32772 bytes", [](std::string& b) { widenIntegerType(b, 1, 32772); }, Expect::RefusedValue},
        // A dataset of 3 values that declares 65539 without the storage for
        // them: HDF5 copied past the stored values.
        {"extent beyond the storage", [](std::string& b) { enlargeDataspace(b, 0, 3, 65539); },
         Expect::RefusedValue},
        // Chunks declared three times their stored size (and larger than the
        // fixed extent): HDF5 copied past the decompressed chunk.
        {"chunk larger than stored", [](std::string& b) { enlargeChunk(b, 0, 3); }, Expect::RefusedValue},
    };
    const Opened undamaged = readAll(dir.file("material.wvf"), true);
    ASSERT_TRUE(undamaged.open);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = original;
        c.damage(bytes);
        ASSERT_NE(bytes, original);
        const std::string path = dir.file("damaged.wvf");
        ASSERT_TRUE(lxtest::writeFileBytes(path, bytes));
        const Opened eager = readAll(path, false);
        const Opened lazy = readAll(path, true);
        switch (c.eager) {
        case Expect::FailedOpenOrAnyRead:
            for (const Opened* opened : {&eager, &lazy})
                EXPECT_TRUE(opened->open || !opened->reason.empty());
            break;
        case Expect::RefusedValue:
            ASSERT_TRUE(eager.open);
            EXPECT_GT(eager.walked.refusedValues, 0);
            EXPECT_TRUE(lazy.open);
            EXPECT_GT(lazy.walked.refusedValues, 0);
            break;
        case Expect::FailedOpenOrRefusedNode:
            // An eager open loads the damaged group and fails; a lazy one
            // opens and leaves the group's children out of the walk.
            EXPECT_FALSE(eager.open);
            EXPECT_FALSE(eager.reason.empty());
            if (lazy.open) {
                EXPECT_LT(lazy.walked.nodes + lazy.walked.datasets,
                          undamaged.walked.nodes + undamaged.walked.datasets);
            }
            break;
        }
    }
}

} // namespace
