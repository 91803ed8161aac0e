// The accessors the car paint and BTF decoders use: the parts of a
// first-generation car paint tree and its lobes, the datasets of the flakes
// nodes, and the chunks, light and view tables, texture origin and colour
// variant of chunked BTF data.

#include <Wvf/WvfRepresentationNodes.h>

#include <Wvf/WvfNodes.h>

#include <algorithm>
#include <cctype>
#include <variant>

namespace wvf {
namespace {

// Finds the parts of a representation tree by node class and turns stored tables into plain
// vectors and counts. The car paint accessors build on each other: the clear coat and the flakes
// are operands of the car paint node, and the other parts are searched below the clear coat's
// input. With create set, each step first makes the links missing above it; without it a gap in
// the chain yields null. The chunked-data accessors ask the node first, then older names and the
// metadata nodes, and end in a default where nothing is stored.
template <class T>
T* firstOperand(WvfRepresentationNode* node)
{
    WvfRepresentationEnumerationNode* all = node ? node->operands() : nullptr;
    const int count = all ? all->childCount() : 0;
    for (int i = 0; i < count; ++i)
        if (auto* found = dynamic_cast<T*>(all->member(i)))
            return found;
    return nullptr;
}

// The first operand of the class; with `create`, a new one appended to the
// operands (made when missing) once the registry shows it makes a T.
template <class T>
T* operandOrAppend(WvfRepresentationNode* node, bool create)
{
    // Null is accepted so that a caller can pass on the result of the step above without testing
    // it; a gap in the chain then simply travels down.
    if (!node)
        return nullptr;
    if (T* found = firstOperand<T>(node))
        return found;
    if (!create)
        return nullptr;
    WvfRepresentationEnumerationNode* all = node->operandsOrCreate(true);
    // The new operand is named after the current number of operands: with two present it becomes
    // "2".
    return all ? all->createTypedChild<T>(intToText(all->childCount()), false) : nullptr;
}

// A dataset without a marker counts as not half, so it takes the direct path in readUIntArray.
bool isHalf(const WvfBaseNode& node, const std::string& name)
{
    const EDatatype marker = node.datasetDatatype(name);
    return !marker.isNone() && marker == EDatatype::fromIndex(1);
}

// A required column: a missing field fails the same way as one of another
// type, with the variant's bad-get exception.
template <class V>
const std::vector<V>& requiredColumn(const WvfValueMap& columns, const char* name)
{
    const auto it = columns.find(name);
    if (it == columns.end())
        throw std::bad_variant_access();
    return std::get<std::vector<V>>(it->second);
}

// An absent column gives null, but one that holds another type still throws through std::get.
// Optional means that it may be missing, not that it may be malformed.
template <class V>
const std::vector<V>* optionalColumn(const WvfValueMap& columns, const char* name)
{
    const auto it = columns.find(name);
    return it == columns.end() ? nullptr : &std::get<std::vector<V>>(it->second);
}

// Does no range check: i must lie below the count from coveredRecords, which takes the length of
// each column into account. An absent column reads as 0.
template <class V>
V at(const std::vector<V>* column, std::size_t i)
{
    return column ? (*column)[i] : V(0);
}

// The number of records every column read covers.
template <class... Columns>
std::size_t coveredRecords(std::size_t n, const Columns*... columns)
{
    ((n = columns ? std::min(n, columns->size()) : n), ...);
    // Null columns leave n as it is, and the shortest of the others wins: n = 10 with columns of
    // 10 and 8 entries and one null gives 8.
    return n;
}

// The table `name` of the node, else the older `older` of the node, else of
// its metadata node.
bool readDirectionTable(WvfChunkedDataNode& node, const char* name, const char* older, WvfValueMap& columns)
{
    if (node.readDataset(name, columns) || node.readDataset(older, columns))
        return true;
    // The metadata nodes are asked for the older name alone, and representationInfo() is tried
    // just when findMetaData() gives nothing.
    WvfMetaDataNode* meta = node.findMetaData();
    if (!meta)
        meta = node.representationInfo();
    return meta && meta->readDataset(older, columns);
}

// Searches in the same order as readDirectionTable, but asks for shapes instead of reading the
// table. The first dimension is the number of records; a dataset without dimensions is passed
// over, and 0 means that no place had one.
std::size_t firstExtent(WvfChunkedDataNode& node, const char* name, const char* older)
{
    std::vector<std::uint64_t> shape;
    if (node.datasetShape(name, shape) && !shape.empty())
        return static_cast<std::size_t>(shape[0]);
    if (node.datasetShape(older, shape) && !shape.empty())
        return static_cast<std::size_t>(shape[0]);
    WvfMetaDataNode* meta = node.findMetaData();
    if (!meta)
        meta = node.representationInfo();
    if (meta && meta->datasetShape(older, shape) && !shape.empty())
        return static_cast<std::size_t>(shape[0]);
    return 0;
}

} // namespace

// ---- Reading unsigned integers ------------------------------------------------------------

bool readUIntArray(const WvfBaseNode& node, const std::string& name, std::uint32_t* values, std::uint64_t count)
{
    // The count has to match exactly. A buffer of another size is refused rather than filled in
    // part.
    if (node.datasetElementCount(name) != count)
        return false;
    // Values without the half marker are converted by HDF5 straight to unsigned integers; half
    // values take the way through float below.
    if (!isHalf(node, name))
        return node.readDatasetRaw(name, values, count, nativeUInt32Type());
    std::vector<float> widened(static_cast<std::size_t>(count));
    if (!node.readFloatArray(name, widened.data(), count))
        return false;
    for (std::size_t i = 0; i < widened.size(); ++i) {
        // The test below is written as !(v > 0) so that NaN takes the zero branch as well: NaN and
        // -1.5 give 0, 2.9 gives 2, and infinity gives 0xFFFFFFFF.
        const float v = widened[i];
        // Truncated toward zero; what no unsigned 32-bit value holds is
        // clamped rather than left to an undefined conversion.
        values[i] = !(v > 0.0f) ? 0u : v >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
    }
    return true;
}

// ---- Car paint tree ---------------------------------------------------------------------------

WvfMultiplicationOperatorNode* WvfClearCoatFilterNode::clearCoatInput(bool create)
{
    if (auto* input = getChildAs<WvfMultiplicationOperatorNode>("com.orvex.Input"))
        return input;
    return create ? createTypedChild<WvfMultiplicationOperatorNode>("com.orvex.Input", true) : nullptr;
}

// Searches once before it calls operandOrAppend, so that a node returned by the second call is
// known to be new. Just that one gets the baseline version; a coat already in the tree keeps its
// own.
WvfClearCoatFilterNode* WvfCarpaintNode::carpaintClearCoat(bool create)
{
    if (auto* found = firstOperand<WvfClearCoatFilterNode>(this))
        return found;
    WvfClearCoatFilterNode* created = operandOrAppend<WvfClearCoatFilterNode>(this, create);
    if (created)
        created->setVersion(WvfVersion::baseline, false, false);
    return created;
}

// The summation sits below the clear coat's input. With create on an empty car paint node, this
// call adds the clear coat, its input and then the summation.
WvfSummationOperatorNode* WvfCarpaintNode::carpaintBase(bool create)
{
    WvfClearCoatFilterNode* coat = carpaintClearCoat(create);
    return operandOrAppend<WvfSummationOperatorNode>(coat ? coat->clearCoatInput(create) : nullptr, create);
}

// Diffuse and specular parts are both operands of the summation from carpaintBase, so creating one
// of them may create the whole chain above it.
WvfLambertDiffuseModelNode* WvfCarpaintNode::carpaintDiffuse(bool create)
{
    return operandOrAppend<WvfLambertDiffuseModelNode>(carpaintBase(create), create);
}

WvfCookTorranceSpecularModelNode* WvfCarpaintNode::carpaintSpecular(bool create)
{
    return operandOrAppend<WvfCookTorranceSpecularModelNode>(carpaintBase(create), create);
}

// A sibling of the summation, not a child of it: both hang directly below the clear coat's input.
WvfTabulatedBrdfNode* WvfCarpaintNode::carpaintTabulatedBrdf(bool create)
{
    WvfClearCoatFilterNode* coat = carpaintClearCoat(create);
    return operandOrAppend<WvfTabulatedBrdfNode>(coat ? coat->clearCoatInput(create) : nullptr, create);
}

// Hangs on the car paint node itself, next to the clear coat, so creating flakes does not create a
// coat.
WvfCarpaintFlakesNode* WvfCarpaintNode::carpaintFlakes(bool create)
{
    return operandOrAppend<WvfCarpaintFlakesNode>(this, create);
}

// Looks the specular node up without creating it; a missing node or lobe resource counts as 0
// lobes.
int WvfCarpaintNode::carpaintLobeCount()
{
    WvfCookTorranceSpecularModelNode* specular = carpaintSpecular(false);
    WvfResourceOperatorNode* lobes = specular ? specular->lobesResource() : nullptr;
    return lobes ? static_cast<int>(lobes->sourceCount()) : 0;
}

// The three outputs are assigned after the last check, so they keep their old values when the call
// returns false.
bool WvfCarpaintNode::carpaintLobe(int index, float& a, float& b, float& c)
{
    WvfCookTorranceSpecularModelNode* specular = carpaintSpecular(false);
    WvfResourceOperatorNode* lobes = specular ? specular->lobesResource() : nullptr;
    // A negative index must be stopped here: the cast to size_t below would turn -1 into a huge
    // position.
    if (!lobes || index < 0)
        return false;
    WvfUniformNode* lobe = WvfResourceOperatorNode::uniformSource(lobes, static_cast<std::size_t>(index));
    if (!lobe || lobe->datasetRank("Data") != 1)
        return false;
    const std::uint64_t count = lobe->datasetElementCount("Data");
    if (count < 3)
        return false;
    // Sized for the whole dataset, which may hold more than three values; the rest is read and
    // ignored.
    std::vector<float> values(static_cast<std::size_t>(count));
    if (!lobe->readFloatArray("Data", values.data(), count))
        return false;
    a = values[0];
    b = values[1];
    c = values[2];
    return true;
}

// ---- Flakes ------------------------------------------------------------------------------------

bool WvfCarpaintFlakesNode::vectors(const char* name, std::vector<Vector3>& out) const
{
    const std::uint64_t count = datasetElementCount(name);
    // The whole dataset is read into a buffer of its own size, so a count
    // that is no multiple of three never writes past the triples kept.
    std::vector<float> values(static_cast<std::size_t>(count));
    // A missing or unreadable dataset empties the output, so no vectors from an earlier call
    // remain in it.
    if (!hasDataset(name) || !readFloatArray(name, values.data(), count)) {
        out.clear();
        return false;
    }
    // Integer division drops an incomplete triple: 7 floats give 2 vectors and the seventh is left
    // out.
    out.resize(values.size() / 3);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
    return true;
}

bool WvfCarpaintFlakesNode::lightVectors(std::vector<Vector3>& out) const { return vectors("Lights", out); }
bool WvfCarpaintFlakesNode::viewVectors(std::vector<Vector3>& out) const { return vectors("Views", out); }

// The index must be 0 to 3, in the order patch, height, width, channel. Anything but a
// four-dimensional dataset gives 0 for each of them.
std::size_t WvfCarpaintFlakesNode::patchDim(std::size_t index) const
{
    std::vector<std::uint64_t> shape;
    if (!datasetShape("Patches", shape) || shape.size() != 4)
        return 0;
    return static_cast<std::size_t>(shape[index]);
}

std::size_t WvfCarpaintFlakesNode::patchCount() const { return patchDim(0); }
std::size_t WvfCarpaintFlakesNode::patchHeight() const { return patchDim(1); }
std::size_t WvfCarpaintFlakesNode::patchWidth() const { return patchDim(2); }
std::size_t WvfCarpaintFlakesNode::patchChannels() const { return patchDim(3); }

bool WvfCarpaintFlakesNode::readPatches(std::size_t first, std::size_t count, std::uint16_t* buffer) const
{
    std::vector<std::uint64_t> shape;
    if (!buffer || !datasetShape("Patches", shape) || shape.size() != 4)
        return false;
    // Compares with what is left instead of adding first and count, a sum that could wrap around.
    // With 10 patches, first = 8 and count = 3 is refused because 3 > 2; first = 10 with count = 0
    // passes.
    if (first > shape[0] || count > shape[0] - first)
        return false;
    // Reads whole patches, so buffer must have room for count * height * width * channels values
    // of 16 bits.
    return readHyperslab("Patches", buffer, nativeUInt16Type(), {first, 0, 0, 0}, {count, shape[1], shape[2], shape[3]});
}

ETabulatedBrdfParameterization WvfFlakesBtfNode::parameterization() const
{
    std::wstring text;
    return readWString("Type", text) ? ETabulatedBrdfParameterization::fromString(text)
                                     : ETabulatedBrdfParameterization();
}

// The table must be two-dimensional, as patchesLookupTableShape demands too; count is the total
// number of entries, rows times columns.
bool WvfFlakesBtfNode::patchesLookupTable(std::int32_t* values, std::uint64_t count) const
{
    return datasetRank("PatchesLookupTable") == 2 && readIntArray("PatchesLookupTable", values, count);
}

bool WvfFlakesBtfNode::patchesLookupTableShape(std::uint64_t& rows, std::uint64_t& columns) const
{
    // Set before the shape is asked for, so a failed call reports an empty table.
    rows = columns = 0;
    std::vector<std::uint64_t> shape;
    if (!datasetShape("PatchesLookupTable", shape) || shape.size() != 2)
        return false;
    rows = shape[0];
    columns = shape[1];
    return true;
}

// ---- Chunked BTF data ----------------------------------------------------------------------------

int WvfChunkedDataNode::channelCount()
{
    // dynamic_cast passes null through, so a missing operator and one of another class both end in
    // 0 channels.
    auto* op = dynamic_cast<WvfChunkLookupOperatorNode*>(chunkLookupOperator());
    return op ? op->channelCount() : 0;
}

int WvfChunkedDataNode::chunkCount(int channel)
{
    auto* op = dynamic_cast<WvfChunkLookupOperatorNode*>(chunkLookupOperator());
    return op ? op->chunkCount(channel) : 0;
}

std::size_t WvfChunkedDataNode::lightCount() { return firstExtent(*this, "Lights", "lights"); }
std::size_t WvfChunkedDataNode::viewCount() { return firstExtent(*this, "Views", "views"); }

// Clears the output before the required columns are fetched; if one is missing or has another
// type, the exception leaves an empty list behind. Absent optional columns fill their fields with
// 0.
void WvfChunkedDataNode::lightsFromColumns(const WvfValueMap& columns, std::vector<LightDirection>& lights)
{
    lights.clear();
    const auto& lamp = requiredColumn<int>(columns, "LampID");
    const auto& theta = requiredColumn<float>(columns, "Theta");
    const auto& phi = requiredColumn<float>(columns, "Phi");
    const auto* rotation = optionalColumn<float>(columns, "Rotation");
    const auto* llsAngle = optionalColumn<float>(columns, "LLSAngle");
    const auto* llsId = optionalColumn<int>(columns, "LLSID");
    const std::size_t n = coveredRecords(lamp.size(), &theta, &phi, rotation, llsAngle, llsId);
    lights.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        lights.push_back(LightDirection{lamp[i], at(llsId, i), at(rotation, i), at(llsAngle, i), theta[i], phi[i]});
}

void WvfChunkedDataNode::viewsFromColumns(const WvfValueMap& columns, std::vector<ViewDirection>& views)
{
    views.clear();
    const auto& camera = requiredColumn<int>(columns, "CameraID");
    const auto& theta = requiredColumn<float>(columns, "Theta");
    const auto& phi = requiredColumn<float>(columns, "Phi");
    const auto* rotation = optionalColumn<float>(columns, "Rotation");
    const std::size_t n = coveredRecords(camera.size(), &theta, &phi, rotation);
    views.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        views.push_back(ViewDirection{camera[i], at(rotation, i), theta[i], phi[i]});
}

// No table at all gives an empty list without an error, while a table that lacks a required column
// throws from lightsFromColumns.
void WvfChunkedDataNode::lightDirections(std::vector<LightDirection>& lights)
{
    lights.clear();
    WvfValueMap columns;
    if (readDirectionTable(*this, "Lights", "lights", columns))
        lightsFromColumns(columns, lights);
}

void WvfChunkedDataNode::viewDirections(std::vector<ViewDirection>& views)
{
    views.clear();
    WvfValueMap columns;
    if (readDirectionTable(*this, "Views", "views", columns))
        viewsFromColumns(columns, views);
}

ETextureOrigin WvfChunkedDataNode::chunkedDataTextureOrigin()
{
    auto* op = dynamic_cast<WvfChunkLookupOperatorNode*>(chunkLookupOperator());
    // The first chunk of the first channel answers for the whole data set; the other chunks are
    // not asked.
    if (WvfResourceNode* chunk = op ? op->chunkSource(0, 0, nullptr) : nullptr) {
        int origin = 0;
        if (chunk->textureOrigin(origin, true))
            if (ETextureOrigin value = textureOriginFromInt(origin); !value.isNone())
                return value;
    }
    WvfProcessingInfoNode* info = processingInfo();
    // Any value other than 0 selects index 1. Without this dataset the result is index 0, the same
    // as for a stored 0.
    if (info && info->hasDataset("RightHanded"))
        return ETextureOrigin::fromIndex(info->readUInt8Or("RightHanded", 0) != 0 ? 1 : 0);
    return ETextureOrigin::fromIndex(0);
}

// A readable "Variant" text decides alone, whatever fromString makes of it; the colour spec is
// looked at just when there is no such text.
EBtfColorVariant WvfChunkedDataNode::chunkedDataColorVariant()
{
    std::wstring text;
    if (readWString("Variant", text))
        return EBtfColorVariant::fromString(text);
    WvfMetaDataNode* meta = findMetaData();
    if (!meta)
        meta = representationInfo();
    if (!meta)
        return EBtfColorVariant();
    // Compared as the narrow value: a character outside one byte is '?' there
    // and matches no letter of the name, as it would not in wide form either.
    const std::string spec = meta->rColorSpec();
    const std::string wanted = "yuvg";
    // The lengths are compared first because std::equal takes its range from spec alone and would
    // read past the end of wanted for a longer one. "YUVG" and "yuvg" match, "yuv" does not.
    const bool match = spec.size() == wanted.size() &&
                       std::equal(spec.begin(), spec.end(), wanted.begin(), [](char a, char b) {
                           // The cast keeps bytes above 127 from reaching tolower as negative
                           // numbers, for which its behaviour is undefined.
                           return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
                       });
    return match ? EBtfColorVariant::fromIndex(0) : EBtfColorVariant();
}

} // namespace wvf
