#include <LUMERIX/decode/MatFac.h>

#include <Wvf/WvfNodes.h>
#include <base/Logging.h>

#include <map>
#include <string>
#include <utility>

namespace LUMERIX::decode {

namespace {

using base::logging::SeverityLevel;

// The expected luminance/chrominance channels Y, U and V.
constexpr int kChannels = 3;
// U and V are evaluated with four factors; fewer cannot be used.
constexpr std::uint64_t kMinChromaFactors = 4;

struct MatrixShape {
    std::uint64_t uRows;   // 0: any
    std::uint64_t texels;  // 0: any
};

class MatrixReader {
public:
    MatrixReader(wvf::WvfChunkedDataNode& node, const char* kind) : m_node(node), m_kind(kind) {}

    bool fail(const std::string& reason) const
    {
        BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error) << m_kind << " corrupt: " << reason;
        return false;
    }

    // The (channel, chunk) -> location table of the chunk look-up operator; a
    // pair named twice keeps its later location.
    bool locations(std::map<std::pair<int, int>, std::string>& table) const
    {
        auto* op = dynamic_cast<wvf::WvfChunkLookupOperatorNode*>(m_node.chunkLookupOperator());
        if (!op)
            return fail("no chunk look-up operator");
        std::vector<std::string> paths;
        std::vector<wvf::WvfChunkLookupOperatorNode::ChannelChunk> pairs;
        if (!op->channelChunkPairs(paths, pairs) || paths.size() != pairs.size())
            return fail("unreadable chunk table");
        for (std::size_t i = 0; i < pairs.size(); ++i)
            table[pairs[i]] = paths[i];
        return true;
    }

    // Reads the chunk at `location` into `record`, checking it against `shape`.
    bool readChunk(wvf::WvfResourceCollectionNode& resources, const std::string& location, int channel, int chunk,
                   const MatrixShape& shape, btf::MFStore<float>& record) const
    {
        const std::string where = "channel " + std::to_string(channel) + ", chunk " + std::to_string(chunk);
        auto* data = dynamic_cast<wvf::WvfPcaCompressedDataNode*>(resources.getNodeByPath(location));
        if (!data)
            return fail(where + ": '" + location + "' names no factor data");
        std::uint64_t u[2] = {0, 0}, sxv[2] = {0, 0};
        if (data->datasetRank("MatrixU") != 2 || !data->datasetDims("MatrixU", u, 2))
            return fail(where + ": no 2D dataset 'MatrixU'");
        if (data->datasetRank("MatrixSxV") != 2 || !data->datasetDims("MatrixSxV", sxv, 2))
            return fail(where + ": no 2D dataset 'MatrixSxV'");
        if (u[1] != sxv[1])
            return fail(where + ": 'MatrixU' has " + std::to_string(u[1]) + " factors, 'MatrixSxV' " +
                        std::to_string(sxv[1]));
        if (u[1] == 0)
            return fail(where + ": no factors");
        if (channel != 0 && u[1] < kMinChromaFactors)
            return fail(where + ": fewer than 4 factors for a chrominance channel");
        if (shape.uRows != 0 && u[0] != shape.uRows)
            return fail(where + ": 'MatrixU' has " + std::to_string(u[0]) + " rows instead of " +
                        std::to_string(shape.uRows));
        if (shape.texels != 0 && sxv[0] != shape.texels)
            return fail(where + ": 'MatrixSxV' has " + std::to_string(sxv[0]) + " rows instead of " +
                        std::to_string(shape.texels));
        btf::MFStore<float> r;
        r.rows = u[0];
        r.cols = sxv[0];
        r.components = u[1];
        r.left.resize(u[0] * u[1]);
        r.right.resize(sxv[0] * sxv[1]);
        if (!data->readFloatArray("MatrixU", r.left.data(), r.left.size()) ||
            !data->readFloatArray("MatrixSxV", r.right.data(), r.right.size()))
            return fail(where + ": the factor matrices cannot be read");
        record = std::move(r);
        return true;
    }

    // The number of stored texels, 0 when the representation does not state it
    // (the first chunk read then sets it for the others).
    std::uint64_t storedTexels() const
    {
        const int w = m_node.widthPixels();
        const int h = m_node.heightPixels();
        return w > 0 && h > 0 ? std::uint64_t(w) * std::uint64_t(h) : 0;
    }

private:
    wvf::WvfChunkedDataNode& m_node;
    const char* m_kind;
};

} // namespace

bool MatFac::readDfmfMatrices(wvf::WvfChunkedDataNode& node, std::vector<btf::MFStore<float>>& records) const
{
    MatrixReader reader(node, "WvfDfmfNode");
    const int channels = node.channelCount();
    if (channels != kChannels)
        return reader.fail(std::to_string(channels) + " colour channels instead of 3");
    std::map<std::pair<int, int>, std::string> table;
    if (!reader.locations(table))
        return false;
    wvf::WvfResourceCollectionNode* resources = node.findMaterialResources();
    if (!resources)
        return false;
    MatrixShape shape{viewCount * lightCount, reader.storedTexels()};
    if (shape.uRows == 0)
        return reader.fail("no view or light directions");
    records.assign(kChannels, btf::MFStore<float>());
    for (int i = 0; i < kChannels; ++i) {
        // Every chunk of a channel would land in the same record.
        if (node.chunkCount(i) != 1)
            return reader.fail("channel " + std::to_string(i) + " has " + std::to_string(node.chunkCount(i)) +
                               " chunks instead of 1");
        const auto at = table.find({i, 0});
        if (at == table.end())
            return false;
        if (!reader.readChunk(*resources, at->second, i, 0, shape, records[std::size_t(i)]))
            return false;
        // Without a stated image size every channel must have channel 0's texels.
        shape.texels = records[std::size_t(i)].cols;
    }
    return true;
}

bool MatFac::readDpvfMatrices(wvf::WvfChunkedDataNode& node, std::vector<btf::MFStore<float>>& records) const
{
    MatrixReader reader(node, "WvfDpvfNode");
    const int channels = node.channelCount();
    if (channels != kChannels)
        return reader.fail(std::to_string(channels) + " colour channels instead of 3");
    std::map<std::pair<int, int>, std::string> table;
    if (!reader.locations(table))
        return false;
    wvf::WvfResourceCollectionNode* resources = node.findMaterialResources();
    if (!resources)
        return false;
    if (viewCount == 0 || lightCount == 0)
        return reader.fail("no view or light directions");
    // The chunk number is the view: one chunk per view, no more. Checked
    // before the records are made, since the view count comes from the file.
    for (int i = 0; i < kChannels; ++i)
        if (std::uint64_t(node.chunkCount(i)) != viewCount)
            return reader.fail("channel " + std::to_string(i) + " has " + std::to_string(node.chunkCount(i)) +
                               " chunks for " + std::to_string(viewCount) + " views");
    MatrixShape shape{lightCount, reader.storedTexels()};
    records.assign(std::size_t(viewCount) * kChannels, btf::MFStore<float>());
    std::uint64_t yFactors = 0;
    for (int i = 0; i < kChannels; ++i) {
        for (std::uint64_t c = 0; c < viewCount; ++c) {
            const auto at = table.find({i, int(c)});
            if (at == table.end())
                return false;
            btf::MFStore<float>& record = records[std::size_t(c) * kChannels + std::size_t(i)];
            if (!reader.readChunk(*resources, at->second, i, int(c), shape, record))
                return false;
            shape.texels = record.cols;
            if (i == 0) {
                if (c != 0 && record.components != yFactors)
                    return reader.fail("view " + std::to_string(c) + " has " + std::to_string(record.components) +
                                       " Y factors, view 0 " + std::to_string(yFactors));
                yFactors = record.components;
            }
        }
    }
    return true;
}

} // namespace LUMERIX::decode
