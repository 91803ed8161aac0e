/*
 * Checks the matrix readers of MatFac against factor matrices that numpy generated and multiplied
 * itself. A test names a kind and a fault; the script writes the matching material file once per
 * process, and Fixture opens it and finds its first representation. The intact files must give
 * records equal to numpy's matrices, and each spoiled file must be refused with one exact logged
 * message. The written files are shared through a process-wide map, so a fixture has to be written
 * before it is looked up.
 */
#include <LUMERIX/decode/MatFac.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfMaterialNodes.h>
#include <Wvf/WvfRepresentationNodes.h>
#include <base/Logging.h>

#include "LoggedErrors.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using LUMERIX::btf::MFStore;
using LUMERIX::decode::MatFac;
using decodetest::countErrors;

namespace {

// Writes a material with one DFMF or DPVF representation: 3 views, 4 lights,
// a 5 x 2 stored image, random U and SxV (fixed seed) with 6 Y factors and 4
// for U and V, and beside the file each chunk's matrices as float32 raw files
// "U_<channel>_<chunk>.bin" / "S_<channel>_<chunk>.bin" and numpy's double
// products "P_<channel>_<chunk>.bin". `fault` spoils one thing.
const char* kScript = R"PY(
import h5py, numpy as np, sys
def make(path, kind, fault):
    out = path + '.dir/'
    rng = np.random.default_rng(29)
    views, lights, w, h = 3, 4, 5, 2
    f = h5py.File(path, 'w')
    f.attrs['wvf.version.major'] = np.int32(1)
    f.attrs['wvf.version.minor'] = np.int32(5)
    def group(p, key):
        g = f.require_group(p)
        g.attrs['wvf.type'] = key
        return g
    group('com.orvex.Materials', 'com.orvex.Collection<com.orvex.Material>')
    group('com.orvex.Materials/M', 'com.orvex.Material')
    res = group('com.orvex.Materials/M/com.orvex.Resources', 'com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>')
    reps = 'com.orvex.Materials/M/com.orvex.Representations'
    group(reps, 'com.orvex.Enumeration<com.orvex.Representation>')
    rep = group(reps + '/0', 'com.orvex.Dfmf' if kind == 'dfmf' else 'com.orvex.Dpvf')
    dirs = lambda n: np.array([(0.1 * i, 0.2 * i) for i in range(n)], dtype=[('Theta', '<f4'), ('Phi', '<f4')])
    rep['Views'] = dirs(views)
    rep['Lights'] = dirs(lights)
    ops = group(rep.name + '/com.orvex.Resources', 'com.orvex.Collection<com.orvex.ResourceOperator>')
    chunks = group(ops.name + '/Chunks', 'com.orvex.ChunkLookupOperator')
    chunkCount = 1 if kind == 'dfmf' else views
    uRows = views * lights if kind == 'dfmf' else lights
    channels = 2 if fault == 'channels2' else 3
    locations, pairs = [], []
    for ch in range(channels):
        for c in range(chunkCount + (1 if fault == 'twoChunks' and ch == 0 else 0)):
            k = 6 if ch == 0 else 4
            if fault == 'chroma3' and ch == 1: k = 3
            if fault == 'yCount' and ch == 0 and c == 1: k = 8
            U = rng.standard_normal((uRows + (1 if fault == 'uRows' and ch == 2 else 0), k)).astype(np.float32)
            S = rng.standard_normal((w * h - (1 if fault == 'sxvRows' and ch == 1 else 0),
                                     k + (1 if fault == 'factors' and ch == 0 else 0))).astype(np.float32)
            name = 'pca_%d_%d' % (ch, c)
            d = group(res.name + '/BTF/' + name, 'com.orvex.Data' if fault == 'notPca' and ch == 2 else 'com.orvex.PcaCompressedData')
            d['WidthPixel'] = np.int32(w)
            d['HeightPixel'] = np.int32(h)
            d['MatrixU'] = U
            if not (fault == 'noSxV' and ch == 1):
                d['MatrixSxV'] = S
            locations.append('BTF/' + name)
            pairs.append((ch, c))
            U.tofile(out + 'U_%d_%d.bin' % (ch, c))
            S.tofile(out + 'S_%d_%d.bin' % (ch, c))
            if U.shape[1] == S.shape[1]:
                (U.astype(np.float64) @ S.astype(np.float64).T).tofile(out + 'P_%d_%d.bin' % (ch, c))
    chunks['ResourceLocations'] = np.array(locations, dtype=h5py.string_dtype('utf-8'))
    chunks['ChannelChunkPairs'] = np.array(pairs, dtype=[('Channel', '<i4'), ('Chunk', '<i4')])
    f.close()
args = sys.argv[1:]
for i in range(0, len(args), 3):
    make(*args[i:i + 3])
)PY";

// Reinterprets a whole file as an array of T in the machine's byte order, which is also what
// numpy's tofile writes. The element count comes from the file size alone: U of channel 0 in the
// dfmf file holds 12 x 6 floats, so 288 bytes give 72 values.
template <typename T>
std::vector<T> readRaw(const std::string& path)
{
    const std::string bytes = lxtest::readFileBytes(path);
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

// Writes the fixtures of the given (kind, fault) pairs not written yet, in
// one run of the script: Python with numpy and h5py starts once for all of
// them. The files live as long as the process; fixtures open them read-only.
std::map<std::string, std::string>& writtenFixtures()
{
    static std::map<std::string, std::string> files;   // "kind fault" -> path
    return files;
}

// Keys already in the map or already queued are skipped, the rest go to the script as one command
// line, and they enter the map only after the run has succeeded. Calling it again for a written
// pair costs no Python start.
void writeFixtures(const std::vector<std::pair<std::string, std::string>>& fixtures)
{
    // Static, so the folder outlasts every Fixture; the paths kept in the map point into it.
    static lxtest::TempDir folder;
    std::string arguments;
    std::vector<std::pair<std::string, std::string>> pending;   // key, path
    for (const auto& [kind, fault] : fixtures) {
        const std::string key = kind + " " + fault;
        // The queue is searched as well as the map, because a key reaches the map only after the
        // run; a pair given twice in one call would otherwise be written twice.
        if (writtenFixtures().count(key) ||
            std::any_of(pending.begin(), pending.end(), [&](const auto& p) { return p.first == key; }))
            continue;
        // Written plus queued fixtures number the file: with 2 in the map and 1 queued, the next
        // one is btf3.wvf.
        const std::string path =
            folder.file("btf" + std::to_string(writtenFixtures().size() + pending.size()) + ".wvf");
        // The script writes its raw matrices into this folder but does not create it.
        std::error_code ec;
        std::filesystem::create_directories(path + ".dir", ec);
        EXPECT_FALSE(ec) << ec.message();
        // The script reads its arguments in threes, and the shell splits them at spaces. Path,
        // kind and fault must therefore each be one nonempty word, which is why an intact file is
        // asked for with the word "none".
        arguments += " " + path + " " + kind + " " + fault;
        pending.push_back({key, path});
    }
    if (pending.empty())
        return;
    // One copy of the script serves all runs of the process; later calls find it in the folder.
    const std::string script = folder.file("make.py");
    if (!std::filesystem::exists(script)) {
        EXPECT_TRUE(lxtest::writeFileBytes(script, kScript));
    }
    // The matrices are tiny: OpenBLAS threads would only cost their start.
    const auto r =
        lxtest::runCommand("OPENBLAS_NUM_THREADS=1 " + lxtest::pythonWithScience() + " " + script + arguments);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // After a failed run the keys stay out of the map, so the Fixture constructor finds no path
    // and leaves node null.
    if (r.exitCode == 0)
        for (const auto& [key, path] : pending)
            writtenFixtures()[key] = path;
}

// An opened fixture file with its first representation, and a MatFac that knows the view and light
// counts. Tests must check node for null before using it, since the constructor can only report a
// failure, not stop the test.
struct Fixture {
    std::string path;
    std::unique_ptr<wvf::WvfFile> file;
    // Borrowed from the tree of `file`; valid only as long as that file object lives.
    wvf::WvfChunkedDataNode* node = nullptr;
    MatFac mf;

    Fixture(const std::string& kind, const std::string& fault)
    {
        writeFixtures({{kind, fault}});
        const auto written = writtenFixtures().find(kind + " " + fault);
        if (written == writtenFixtures().end())
            return;
        path = written->second;
        file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, true, false);
        wvf::WvfMaterialNode* material = file->material(0, true);
        node = material ? dynamic_cast<wvf::WvfChunkedDataNode*>(material->representation(0)) : nullptr;
        EXPECT_NE(node, nullptr);
        if (node) {
            // Nothing else in these tests sets the counts, so they must be in place before a
            // matrix reader is called: 3 views and 4 lights make the 12 rows expected of a full
            // matrix.
            mf.viewCount = node->viewCount();
            mf.lightCount = node->lightCount();
        }
    }

    // The record against numpy's matrices and products of that chunk.
    void expectRecord(const MFStore<float>& r, int channel, int chunk, std::uint64_t uRows, std::uint64_t k) const
    {
        SCOPED_TRACE("channel " + std::to_string(channel) + " chunk " + std::to_string(chunk));
        const std::string suffix = std::to_string(channel) + "_" + std::to_string(chunk) + ".bin";
        const auto u = readRaw<float>(path + ".dir/U_" + suffix);
        const auto s = readRaw<float>(path + ".dir/S_" + suffix);
        const auto p = readRaw<double>(path + ".dir/P_" + suffix);
        // The sizes are asserted before the loops because they keep the index a * 10 + t inside p.
        // An ASSERT leaves only this function, so the calling test goes on with its next record.
        ASSERT_EQ(r.rows, uRows);
        // One column per texel of the 5 x 2 image.
        ASSERT_EQ(r.cols, 10u);
        ASSERT_EQ(r.components, k);
        // Exact comparison: the factors are stored as float32 and must arrive unchanged, in
        // numpy's row-major order.
        ASSERT_EQ(r.left, u);
        ASSERT_EQ(r.right, s);
        ASSERT_EQ(p.size(), uRows * 10);
        // The product is summed here from float factors and in numpy from doubles, so a small
        // difference is allowed. The tolerance grows with the value: 1e-5 near zero, 4e-5 for a
        // product of 3.
        for (std::size_t a = 0; a < uRows; ++a)
            for (std::size_t t = 0; t < 10; ++t)
                EXPECT_NEAR(r.value(a, t, k), p[a * 10 + t], 1e-5 * (1.0 + std::abs(p[a * 10 + t])));
    }
};

// The dfmf file has one chunk per channel, so the record index is the channel. Each U has a row
// per view and light pair, 3 * 4 = 12.
TEST(MatFacMatrices, FullMatrixRecordsAreTheChannelsFactors)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    Fixture f("dfmf", "none");
    ASSERT_NE(f.node, nullptr);
    ASSERT_EQ(f.mf.viewCount, 3u);
    ASSERT_EQ(f.mf.lightCount, 4u);
    std::vector<MFStore<float>> records;
    ASSERT_TRUE(f.mf.readDfmfMatrices(*f.node, records));
    ASSERT_EQ(records.size(), 3u);
    for (int ch = 0; ch < 3; ++ch)
        f.expectRecord(records[std::size_t(ch)], ch, 0, 12, ch == 0 ? 6 : 4);
    // 36 requested of the 6 Y factors: 4 usable.
    EXPECT_EQ(records[0].usableComponents(36), 4u);
}

// The script stores the chunks channel by channel, while the records must come view by view with
// the channel running fastest. The pair (channel 0, chunk 1) is second in the file but has to
// become record 1 * 3 + 0 = 3. A chunk covers one view, so its U has only the 4 light rows.
TEST(MatFacMatrices, PerViewRecordsAreViewMajor)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    Fixture f("dpvf", "none");
    ASSERT_NE(f.node, nullptr);
    std::vector<MFStore<float>> records;
    ASSERT_TRUE(f.mf.readDpvfMatrices(*f.node, records));
    ASSERT_EQ(records.size(), 9u);
    for (int view = 0; view < 3; ++view)
        for (int ch = 0; ch < 3; ++ch)
            f.expectRecord(records[std::size_t(view * 3 + ch)], ch, view, 4, ch == 0 ? 6 : 4);
    // chunk 1 of channel 2 is record 5
    f.expectRecord(records[5], 2, 1, 4, 4);
}

TEST(MatFacMatrices, BrokenFactorDataIsRefusedWithTheReason)
{
    LXTEST_REQUIRE_SCIENCE_PYTHON();
    // The numbers in the reasons follow from the script: uRows adds a row to U of channel 2 (12 +
    // 1 = 13, or 4 + 1 = 5 per view), sxvRows drops one of the 10 texel rows, and factors gives S
    // a seventh column beside the 6 of U.
    struct Case {
        const char* kind;
        const char* fault;
        const char* reason;
    } const cases[] = {
        {"dfmf", "channels2", "2 colour channels instead of 3"},
        {"dpvf", "channels2", "2 colour channels instead of 3"},
        {"dfmf", "twoChunks", "channel 0 has 2 chunks instead of 1"},
        {"dpvf", "twoChunks", "channel 0 has 4 chunks for 3 views"},
        {"dfmf", "chroma3", "channel 1, chunk 0: fewer than 4 factors"},
        {"dfmf", "uRows", "channel 2, chunk 0: 'MatrixU' has 13 rows instead of 12"},
        {"dpvf", "uRows", "channel 2, chunk 0: 'MatrixU' has 5 rows instead of 4"},
        {"dfmf", "sxvRows", "channel 1, chunk 0: 'MatrixSxV' has 9 rows instead of 10"},
        {"dfmf", "factors", "channel 0, chunk 0: 'MatrixU' has 6 factors, 'MatrixSxV' 7"},
        {"dpvf", "noSxV", "channel 1, chunk 0: no 2D dataset 'MatrixSxV'"},
        {"dfmf", "notPca", "channel 2, chunk 0: 'BTF/pca_2_0' names no factor data"},
        {"dpvf", "yCount", "view 1 has 8 Y factors, view 0 6"},
    };
    // Collecting all pairs first lets a single Python run write every spoiled file; the Fixture
    // constructors in the loop below then find theirs in the map.
    std::vector<std::pair<std::string, std::string>> fixtures;
    for (const Case& c : cases)
        fixtures.push_back({c.kind, c.fault});
    writeFixtures(fixtures);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.fault);
        Fixture f(c.kind, c.fault);
        ASSERT_NE(f.node, nullptr);
        const std::string message = std::string(std::strcmp(c.kind, "dfmf") == 0 ? "WvfDfmfNode" : "WvfDpvfNode") +
                                    " corrupt: " + c.reason;
        // Created after the Fixture and anew for each case, so that messages from opening the file
        // or from an earlier case are not counted.
        base::logging::CaptureSink sink;
        std::vector<MFStore<float>> records;
        const bool ok = std::strcmp(c.kind, "dfmf") == 0 ? f.mf.readDfmfMatrices(*f.node, records)
                                                          : f.mf.readDpvfMatrices(*f.node, records);
        EXPECT_FALSE(ok);
        std::string logged;
        for (const auto& r : sink.records())
            logged += r.message + "\n";
        // Exactly one, so a reader that refuses silently, gives another reason or reports the same
        // one twice fails here.
        EXPECT_EQ(countErrors(sink, message), 1u) << message << "\nlogged:\n" << logged;
    }
}

} // namespace
