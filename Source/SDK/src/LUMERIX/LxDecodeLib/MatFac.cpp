/*
 * Loads factorised material data from a chunked data node: factor matrices for Y, U and V, a
 * colour matrix into the target space, interpolation tables for view and light directions, and an
 * optional table of synthesis tiles. The common initialisation has to come first, because it sets
 * the view and light counts against which the matrix readers check their chunks. Chunks are found
 * through a look-up operator that maps channel and chunk number to a location. The direction
 * tables come from a cache in the node when it matches the stored directions and are rebuilt
 * otherwise. Failures are reported through return values, mostly with a log entry.
 */
#include <LUMERIX/decode/MatFac.h>

#include <LUMERIX/decode/TextureDecoding.h>

#include <LUMERIX/carpaint/CarPaint.h>
#include <LUMERIX/utils/ColorMatrix.h>
#include <LUMERIX/utils/ColorSpaceLinear.h>
#include <LUMERIX/utils/core/StringUtils.h>
#include <Wvf/WvfNodes.h>
#include <Wvf/resource/ColorSpecFile.h>
#include <base/Logging.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace LUMERIX::decode {

namespace {

using base::logging::SeverityLevel;

// The expected luminance/chrominance channels Y, U and V.
constexpr int kChannels = 3;
// U and V are evaluated with four factors; fewer cannot be used.
constexpr std::uint64_t kMinChromaFactors = 4;

// The row counts a chunk must have. Zero switches a check off, so callers must rule out a genuine
// count of zero before they fill this in.
struct MatrixShape {
    std::uint64_t uRows;   // 0: any
    std::uint64_t texels;  // 0: any
};

// Shared by both matrix layouts. It keeps a reference to the node and the bare pointer to the kind
// text, so both must outlive the reader.
class MatrixReader {
public:
    MatrixReader(wvf::WvfChunkedDataNode& node, const char* kind) : m_node(node), m_kind(kind) {}

    // Returns false in every case, so that a check can log and leave in a single return statement.
    bool fail(const std::string& reason) const
    {
        BASE_LOG(base::logging::defaultLogger(), SeverityLevel::error) << m_kind << " corrupt: " << reason;
        return false;
    }

    // The (channel, chunk) -> location table of the chunk look-up operator; a
    // pair named twice keeps its later location.
    bool locations(std::map<std::pair<int, int>, std::string>& table) const
    {
        wvf::WvfChunkLookupOperatorNode* op = findChunkLookupOperator(m_node, false);
        if (!op)
            return fail("no chunk look-up operator");
        std::vector<std::string> paths;
        std::vector<wvf::WvfChunkLookupOperatorNode::ChannelChunk> pairs;
        // The two lists run in parallel, paths[i] belonging to pairs[i], so differing lengths make
        // the table unusable.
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
        // The rank is tested before the extents are fetched, since these arrays have room for two
        // dimensions only.
        std::uint64_t u[2] = {0, 0}, sxv[2] = {0, 0};
        if (data->datasetRank("MatrixU") != 2 || !data->datasetDims("MatrixU", u, 2))
            return fail(where + ": no 2D dataset 'MatrixU'");
        if (data->datasetRank("MatrixSxV") != 2 || !data->datasetDims("MatrixSxV", sxv, 2))
            return fail(where + ": no 2D dataset 'MatrixSxV'");
        // Both matrices hold one column per factor, and their product only exists when those
        // columns match. After this test, checking u[1] alone covers both.
        if (u[1] != sxv[1])
            return fail(where + ": 'MatrixU' has " + std::to_string(u[1]) + " factors, 'MatrixSxV' " +
                        std::to_string(sxv[1]));
        if (u[1] == 0)
            return fail(where + ": no factors");
        // Channel 0 is luminance and may have any number of factors from 1 up.
        if (channel != 0 && u[1] < kMinChromaFactors)
            return fail(where + ": fewer than 4 factors for a chrominance channel");
        if (shape.uRows != 0 && u[0] != shape.uRows)
            return fail(where + ": 'MatrixU' has " + std::to_string(u[0]) + " rows instead of " +
                        std::to_string(shape.uRows));
        if (shape.texels != 0 && sxv[0] != shape.texels)
            return fail(where + ": 'MatrixSxV' has " + std::to_string(sxv[0]) + " rows instead of " +
                        std::to_string(shape.texels));
        // Filled locally and moved out only after both reads succeed, so a failed read leaves the
        // caller's record as it was. A 200 x 8 MatrixU with a 4096 x 8 MatrixSxV gives rows 200,
        // cols 4096, components 8, with 1600 floats on the left and 32768 on the right.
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
        // Both factors are widened before the multiplication, as the product of two large int
        // sizes could overflow.
        return w > 0 && h > 0 ? std::uint64_t(w) * std::uint64_t(h) : 0;
    }

private:
    wvf::WvfChunkedDataNode& m_node;
    const char* m_kind;
};

} // namespace

// Fills three records, one per channel in the order Y, U, V. A row of MatrixU stands for a pair of
// view and light, so 10 views and 20 lights need 200 rows. Records may be partly filled after a
// failure, so use them only when this returns true.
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
    // A zero would mean "any" to readChunk and silently turn the row check off.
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

// Here each view has a factorisation of its own, so viewCount * 3 records are made and MatrixU has
// one row per light only. As in the other layout, records are usable only when this returns true.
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
    // A zero light count would disable the row check, and a zero view count would pass with no
    // records at all.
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
            // The three channels of a view lie next to each other: view 2, channel 1 goes to
            // record 2 * 3 + 1 = 7. The loops run channel by channel, so the records are not
            // filled in storage order.
            btf::MFStore<float>& record = records[std::size_t(c) * kChannels + std::size_t(i)];
            if (!reader.readChunk(*resources, at->second, i, int(c), shape, record))
                return false;
            // When no image size is stated, the first chunk read sets the texel count that all
            // later chunks must match.
            shape.texels = record.cols;
            // Only Y needs the same factor count in every view. U and V may differ between views
            // as long as readChunk finds at least four.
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

// ---- Look-up operators -------------------------------------------------------

wvf::WvfChunkLookupOperatorNode* findChunkLookupOperator(wvf::WvfChunkedDataNode& node, bool create)
{
    // This entry takes precedence over the ones below, and it is looked up without creating
    // anything.
    if (wvf::WvfResourceOperatorCollectionNode* ops = node.findResources())
        if (auto* op = ops->getChildAs<wvf::WvfChunkLookupOperatorNode>("com.orvex.ChunkedData"))
            return op;
    wvf::WvfResourceOperatorCollectionNode* ops = node.resources(create);
    if (!ops)
        return nullptr;
    // The current name wins over the legacy one when both are present.
    if (auto* op = ops->getChildAs<wvf::WvfChunkLookupOperatorNode>("Chunks"))
        return op;
    if (auto* op = ops->getChildAs<wvf::WvfChunkLookupOperatorNode>("legacy.Chunks"))
        return op;
    // A child called "Chunks" that could not be fetched as a look-up operator is left alone, and
    // the result is then null.
    if (create && !ops->hasChild("Chunks"))
        return ops->createTypedChild<wvf::WvfChunkLookupOperatorNode>("Chunks", false);
    return nullptr;
}

// Looks for the plain name first and then for the prefixed one, for example "SynthLUT" before
// "legacy.SynthLUT". Null means that neither was found and none was created, so callers must test
// for it.
wvf::WvfResourceLookupOperatorNode* resourceLookupOperator(wvf::WvfChunkedDataNode& node, const std::string& name,
                                                           bool create)
{
    wvf::WvfResourceOperatorCollectionNode* ops = node.resources(create);
    if (!ops)
        return nullptr;
    if (auto* op = ops->getChildAs<wvf::WvfResourceLookupOperatorNode>(name))
        return op;
    if (auto* op = ops->getChildAs<wvf::WvfResourceLookupOperatorNode>("legacy." + name))
        return op;
    if (create && !ops->hasChild(name))
        return ops->createTypedChild<wvf::WvfResourceLookupOperatorNode>(name, false);
    return nullptr;
}

// ---- Colour transforms ----------------------------------------------------------

bool decorrelatingTransform(wvf::WvfChunkedDataNode& node, MatFacMatrix3& out)
{
    // Only a full 3 x 3 matrix counts. Any other size is treated like a missing one, and the
    // caller falls back to its default.
    if (node.datasetElementCount("DecorrelatingTransform") != 9)
        return false;
    MatFacMatrix3 m{};
    if (!node.readFloatArray("DecorrelatingTransform", m.data(), 9))
        return false;
    // Assigned only after a successful read, so out never holds half a matrix.
    out = m;
    return true;
}

namespace {

// Computes a * b with a stored row by row. Vectors are rows here, so a is applied first and b
// second. The sums run in double to keep rounding out of the float result.
MatFacMatrix3 multiply(const MatFacMatrix3& a, const base::Matrix33f& b)
{
    MatFacMatrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += double(a[std::size_t(i * 3 + k)]) * double(b(k, j));
            r[std::size_t(i * 3 + j)] = float(sum);
        }
    return r;
}

} // namespace

MatFacMatrix3 defaultYuvToXyz()
{
    // R = Y + 1.28033 V, G = Y - 0.21482 U - 0.38059 V, B = Y + 2.12798 U,
    // as rows for Y, U and V.
    const MatFacMatrix3 yuvToRgb{{1.0f, 1.0f, 1.0f, 0.0f, -0.21482f, 2.12798f, 1.28033f, -0.38059f, 0.0f}};
    // A neutral colour Y = 1, U = V = 0 picks the first row and becomes RGB (1, 1, 1) before the
    // second matrix is applied.
    return multiply(yuvToRgb, utils::ColorSpaceLinear::sRGB_E().matrix);
}

MatFacMatrix3 toTargetRgb(const MatFacMatrix3& m, const std::string& targetSpace)
{
    const utils::ColorSpaceLinear space(targetSpace);
    base::Matrix33f inverse;
    float determinant = 0.0f;
    // A matrix that cannot be inverted is replaced by a default-constructed one rather than
    // failing the load.
    if (!utils::invert3x3(space.matrix, inverse, determinant, 1.1920929e-7f))
        inverse = base::Matrix33f();
    return multiply(m, inverse);
}

// ---- Interpolation tables ---------------------------------------------------------

void directionToSquare(const float d[3], float& u, float& v)
{
    // Stereographic projection of a unit direction. The hemisphere d[2] >= 0 lands in the disc of
    // radius 0.5 around (0.5, 0.5): straight up (0, 0, 1) gives the centre, and (1, 0, 0) gives s
    // = 0.5 and the rim point (1, 0.5).
    const float s = 0.5f / (1.0f + d[2]);
    u = d[0] * s + 0.5f;
    v = d[1] * s + 0.5f;
}

// Yields the three samples around (u, v) and their weights, so a caller can blend three values
// without looking into the table.
void lerpCell(const utils::HemisphereLerp<float>& table, float u, float v, std::int32_t indices[3], float weights[3])
{
    // An empty table puts the full weight on sample 0, which keeps the result usable for data
    // without enough directions to build a table.
    if (table.rows().empty()) {
        indices[0] = indices[1] = indices[2] = 0;
        weights[0] = 1.0f;
        weights[1] = weights[2] = 0.0f;
        return;
    }
    const auto& cell = table.cellAt(u, v);
    for (int k = 0; k < 3; ++k) {
        indices[k] = cell.indices[k];
        weights[k] = cell.weights[k];
    }
}

namespace {

// The float column `member` of a direction table; empty when it is missing or
// holds no floats.
std::vector<float> floatColumn(const wvf::WvfValueMap& columns, const char* member)
{
    const auto at = columns.find(member);
    if (at == columns.end())
        return {};
    if (const auto* f = std::get_if<std::vector<float>>(&at->second))
        return *f;
    // Columns stored as doubles are narrowed to float, so both storage types give the same kind of
    // table.
    if (const auto* d = std::get_if<std::vector<double>>(&at->second))
        return std::vector<float>(d->begin(), d->end());
    return {};
}

// Returns true as soon as a dataset is found, even if its columns turn out empty, so callers that
// need a minimum number of points must check that themselves.
bool readDirections(wvf::WvfChunkedDataNode& node, const std::string& name, std::vector<float>& points)
{
    const std::set<std::string> members{"Theta", "Phi"};
    wvf::WvfValueMap columns;
    std::string lower = name;
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    bool found = node.readDataset(name, columns, members) || node.readDataset(lower, columns, members);
    if (!found) {
        // The representation info is the last resort, after the node itself was tried with the
        // name as given and in lower case ("Views", then "views").
        wvf::WvfRepresentationInfoNode* info = node.representationInfo();
        found = info && info->readDataset(name, columns, members);
    }
    if (!found)
        return false;
    const std::vector<float> theta = floatColumn(columns, "Theta");
    const std::vector<float> phi = floatColumn(columns, "Phi");
    // One sample per pair: a longer column has no partner for its rest.
    const std::size_t n = std::min(theta.size(), phi.size());
    // Interleaves the columns as theta, phi, theta, phi. Theta {0, 30} and phi {0, 90} become {0,
    // 0, 30, 90}.
    std::vector<float> angles(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        angles[2 * i] = theta[i];
        angles[2 * i + 1] = phi[i];
    }
    utils::HemisphereLerp<float>::convertPoints(angles, utils::kPointAngles, points, utils::kPointDisc);
    return true;
}

// The table of the directions `name` from the cache `cacheName` when it holds
// the table of exactly these directions; otherwise built and, when the
// representation has (or, writable, gets) a hemisphere LUT collection,
// written into the cache.
void loadTable(wvf::WvfChunkedDataNode& node, const char* cacheName, const char* name, bool fadeToRim,
               utils::HemisphereLerp<float>& table)
{
    std::vector<float> points;
    const bool haveDirections = readDirections(node, name, points);
    // Asks for the collection to be created only when the node is writable, so loading a read-only
    // file does not try to change it.
    wvf::WvfHemisphereLUTCollectionNode* luts = node.hemisphereLUTs(!node.isReadOnly());
    wvf::WvfHemisphereLUTNode* cached = luts ? luts->member(cacheName) : nullptr;
    if (cached) {
        // Read into a separate object so that a rejected cache leaves nothing behind in table. The
        // points are compared exactly, so a single changed direction is enough to force a rebuild.
        utils::HemisphereLerp<float> candidate;
        // A cache is taken only when it is complete and made from the
        // directions stored now; a stale or damaged one is rebuilt.
        if (carpaint::readHemisphereLut(cached, candidate) && candidate.points() == points) {
            table = std::move(candidate);
            return;
        }
    }
    table = utils::HemisphereLerp<float>();
    // Set before build, and also on a table that stays empty, so that the copy written to the
    // cache is made from a table with this setting.
    table.setFadeToRim(fadeToRim);
    // Six floats are three points, the least that can span one triangle. With fewer the table
    // stays empty, and lerpCell then answers with sample 0.
    if (haveDirections && points.size() >= 6)
        table.build(points, nullptr);
    if (!luts || node.isReadOnly())
        return;
    // A stale cache node is reused and overwritten; a new one is created only if there was none.
    if (!cached)
        cached = dynamic_cast<wvf::WvfHemisphereLUTNode*>(
            luts->createChild(cacheName, wvf::WvfHemisphereLUTNode::staticTypeKey(), false));
    carpaint::writeHemisphereLut(table, cached);
}

// The origin the data is stored in: 0 or 1; -1 when the first chunk names
// an origin that is neither.
int storedTextureOrigin(wvf::WvfChunkedDataNode& node, wvf::WvfChunkLookupOperatorNode& op)
{
    // The text on the first chunk serves as a check only: an unknown name rejects the data, while
    // a missing one passes. The origin returned comes from the node's own setting below.
    if (wvf::WvfResourceNode* chunk = op.chunkSource(0, 0, nullptr)) {
        std::string text;
        if (chunk->readNarrowString("TextureOrigin", text) && text != "TOP_LEFT" && text != "BOTTOM_LEFT")
            return -1;
    }
    const int index = node.chunkedDataTextureOrigin().index();
    return index == 0 || index == 1 ? index : -1;
}

bool isSqrtY(wvf::WvfChunkedDataNode& node)
{
    std::string variant;
    // An explicit "Variant" string decides, in any letter case. The enumerated setting counts only
    // when that string cannot be read.
    if (node.readNarrowString("Variant", variant))
        return utils::compareIgnoringCase(variant, "SqrtY") == 0;
    return node.chunkedDataColorVariant().index() == 0;
}

} // namespace

// Builds straight from the stored directions, neither reading nor writing the cache. If no
// directions are found, table keeps its earlier content.
void MatFac::buildHemisphereLerp(wvf::WvfChunkedDataNode& node, const std::string& name,
                                 utils::HemisphereLerp<float>& table, utils::ProgressListener* progress)
{
    std::vector<float> points;
    if (!readDirections(node, name, points))
        return;
    table.build(points, progress);
}

// The tables come second on purpose: if the first part fails, no table is built and no cache is
// written.
bool MatFac::initCommon(wvf::WvfChunkedDataNode& node, const std::string& targetColorSpace, int requestedOrigin)
{
    return initCommonWithoutTables(node, targetColorSpace, requestedOrigin) && loadInterpolationTables(node);
}

// Only the light table is set to fade to the rim. Exceptions from reading, building or caching end
// here as a logged false; since views are loaded first, viewLerp may already be filled when the
// lights fail.
bool MatFac::loadInterpolationTables(wvf::WvfChunkedDataNode& node)
{
    auto& log = base::logging::defaultLogger();
    try {
        BASE_LOG(log, SeverityLevel::info) << "load HemisphereLerpLUT view";
        loadTable(node, "ViewHemisphere", "Views", false, viewLerp);
        BASE_LOG(log, SeverityLevel::info) << "load HemisphereLerpLUT light";
        loadTable(node, "LightHemisphere", "Lights", true, lightLerp);
    } catch (const std::exception& e) {
        BASE_LOG(log, SeverityLevel::error) << e.what();
        return false;
    }
    return true;
}

bool MatFac::initCommonWithoutTables(wvf::WvfChunkedDataNode& node, const std::string& targetColorSpace,
                                     int requestedOrigin)
{
    auto& log = base::logging::defaultLogger();
    gamma = isSqrtY(node) ? 0.5f : 1.0f;
    viewCount = node.viewCount();
    lightCount = node.lightCount();

    wvf::WvfChunkLookupOperatorNode* op = findChunkLookupOperator(node, false);
    if (!op) {
        BASE_LOG(log, SeverityLevel::error) << "Incompatible WvfChunkLookupOperatorNode";
        return false;
    }
    // The colour matrix is chosen by the colour specification of the first chunk. Without such a
    // chunk colorTransform keeps its previous value.
    if (wvf::WvfResourceNode* first = op->chunkSource(0, 0, nullptr)) {
        wvf::WvfColorSpecNode* spec = wvf::resource::colorSpecNode(first, false);
        const std::string specName = spec ? spec->name() : std::string();
        // Only the first three letters count, in any case. The length test comes first so that a
        // short or missing name goes to the other branch.
        if (specName.size() >= 3 && utils::compareIgnoringCase(specName.substr(0, 3), "YUV") == 0) {
            colorTransform = colorMatrixFromSpecNode(spec, targetColorSpace);
        } else {
            // The node's own decorrelating matrix is preferred, and the fixed YUV matrix steps in
            // when there is none.
            MatFacMatrix3 toXyz{};
            if (!decorrelatingTransform(node, toXyz))
                toXyz = defaultYuvToXyz();
            // Setting up the target space from its name can throw, and that must turn into a
            // failed load rather than leave this method.
            try {
                colorTransform = toTargetRgb(toXyz, targetColorSpace);
            } catch (const std::exception& e) {
                BASE_LOG(log, SeverityLevel::error) << e.what();
                return false;
            }
        }
    }
    const int origin = storedTextureOrigin(node, *op);
    if (origin < 0) {
        BASE_LOG(log, SeverityLevel::error) << "Representation has invalid TextureOrigin";
        return false;
    }
    // Rows need flipping only when the two origins differ: stored 1 and requested 0 flips, 1 and 1
    // does not.
    flipV = origin != requestedOrigin;
    return true;
}

// ---- Synthesis table ------------------------------------------------------------------

namespace {
// Sizes stay within what a texture can hold, so their products fit.
constexpr std::int64_t kMaxSynthesisExtent = 65536;
} // namespace

// Returns null for a consistent table and otherwise a fixed text that the caller must not free.
// The extents are checked before anything is multiplied: at most 65536 * 65536 = 2^32, which fits
// 64 bits.
const char* synthesisTableFault(const SynthesisTable& t)
{
    const auto inRange = [](std::uint64_t v) { return v >= 1 && v <= std::uint64_t(kMaxSynthesisExtent); };
    if (!inRange(t.numTilesX) || !inRange(t.numTilesY) || !inRange(t.tileWidth) || !inRange(t.tileHeight))
        return "tile counts and sizes must lie in 1 .. 65536";
    if (!inRange(t.dims[0]) || !inRange(t.dims[1]) || t.entries.size() != t.dims[0] * t.dims[1])
        return "the table's size does not fit its entries";
    const std::uint64_t tiles = t.numTilesX * t.numTilesY;
    // The sign is tested before the cast, which would otherwise turn a negative entry into a huge
    // unsigned number.
    for (const std::int32_t e : t.entries)
        if (e < 0 || std::uint64_t(e) >= tiles)
            return "an entry names no tile";
    return nullptr;
}

// A material without a synthesis table is not an error: the result is true and the table stays
// empty, so callers must look at the table to know whether there is one. With square set, both
// dimensions must also be equal.
bool readSynthesisTable(wvf::WvfChunkedDataNode& node, bool square, SynthesisTable& table)
{
    // Cleared first and filled only at the very end, so a failure always leaves an empty table and
    // not a mixture.
    table = SynthesisTable();
    auto& log = base::logging::defaultLogger();
    wvf::WvfResourceLookupOperatorNode* op = resourceLookupOperator(node, "SynthLUT", false);
    wvf::WvfResourceNode* resource = op ? op->source(0) : nullptr;
    if (!resource)
        return true;
    std::uint64_t dims[2] = {0, 0};
    const bool twoD = resource->datasetRank("Data") == 2 && resource->datasetDims("Data", dims, 2);
    if (!twoD || (square && dims[0] != dims[1])) {
        BASE_LOG(log, SeverityLevel::error) << (square ? "Corrupt Wvf structure: expected quadratic 2D dataset 'SynthLUT'"
                                                       : "Corrupt Wvf structure: expected 2D dataset 'SynthLUT'");
        return false;
    }
    // Gives 0 for a value that is missing, unreadable or not single. Since 0 lies outside the
    // accepted range, the check below handles all these cases together.
    const auto readTile = [&node](const char* name) -> std::int64_t {
        std::int32_t value = 0;
        if (node.datasetElementCount(name) != 1 || !node.readIntArray(name, &value, 1))
            return 0;
        return value;
    };
    const std::int64_t tilesX = readTile("NumTilesX"), tilesY = readTile("NumTilesY");
    const std::int64_t tileW = readTile("TileWidthPixel"), tileH = readTile("TileHeightPixel");
    constexpr std::int64_t kMaxExtent = kMaxSynthesisExtent;
    const auto inRange = [](std::int64_t v) { return v >= 1 && v <= kMaxExtent; };
    if (!inRange(tilesX) || !inRange(tilesY) || !inRange(tileW) || !inRange(tileH) || dims[0] == 0 ||
        dims[1] == 0 || dims[0] > std::uint64_t(kMaxExtent) || dims[1] > std::uint64_t(kMaxExtent)) {
        BASE_LOG(log, SeverityLevel::error) << "Corrupt Wvf structure: synthesis table needs tile counts and sizes "
                                               "of at least 1";
        return false;
    }
    // A tile map of 4096 x 4096 entries already outgrows every texture it
    // could address; a larger claim is refused before anything is allocated.
    constexpr std::uint64_t kMaxEntries = std::uint64_t(1) << 24;
    // The product cannot overflow, as both dimensions are at most 65536 by now. 4096 x 4096 is
    // exactly the limit and still passes; 8192 x 4096 does not.
    if (dims[0] * dims[1] > kMaxEntries) {
        BASE_LOG(log, SeverityLevel::error) << "Corrupt Wvf structure: synthesis table of " << dims[0] << " x "
                                            << dims[1] << " entries is too large";
        return false;
    }
    std::vector<std::int32_t> entries(std::size_t(dims[0] * dims[1]));
    if (!resource->readIntArray("Data", entries.data(), entries.size())) {
        BASE_LOG(log, SeverityLevel::error) << "Corrupt Wvf structure: synthesis table cannot be read";
        return false;
    }
    // Entries are tile numbers counted from 0. With 4 x 3 tiles there are 12, so 11 is the highest
    // valid entry and 12 is refused.
    const std::int64_t tiles = tilesX * tilesY;
    for (const std::int32_t e : entries)
        if (e < 0 || e >= tiles) {
            BASE_LOG(log, SeverityLevel::error) << "Corrupt Wvf structure: synthesis table names tile " << e << " of "
                                                << tiles;
            return false;
        }
    // Everything has been checked by now, so these values and synthesisTableFault agree on what a
    // valid table is.
    table.dims[0] = dims[0];
    table.dims[1] = dims[1];
    table.entries = std::move(entries);
    table.numTilesX = std::uint64_t(tilesX);
    table.numTilesY = std::uint64_t(tilesY);
    table.tileWidth = std::uint64_t(tileW);
    table.tileHeight = std::uint64_t(tileH);
    return true;
}

} // namespace LUMERIX::decode
