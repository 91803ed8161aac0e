// WvfDocument::readFromDataset: the value of a property chosen from the
// element type and shape of its dataset.

#include <Wvf/document/WvfDocument.h>

#include <Wvf/WvfBaseNode.h>

#include <LUMERIX/utils/core/Error.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

namespace wvf {
namespace {

// Element types as the node layer reports them without half recognition.
constexpr int kNodeInteger = 0;
constexpr int kNodeFloat = 1;
constexpr int kNodeString = 3;
constexpr int kNodeCompound = 6;
constexpr int kNodeBoolean = 12;

// Throws a runtime_error so that readFromDataset() keeps this text in its message instead of
// reporting an unknown error.
[[noreturn]] void unreadable()
{
    throw std::runtime_error("the dataset could not be read");
}

void require(bool ok)
{
    if (!ok)
        unreadable();
}

// The product of the extents, saturated at the largest value so that a shape
// from a damaged file cannot wrap around below the bound. No extents count 1.
std::uint64_t elementCount(const std::vector<std::uint64_t>& shape)
{
    std::uint64_t count = 1;
    for (std::uint64_t e : shape) {
        // Dividing first avoids the overflow it tests for. With extents 2^33 and 2^33 the limit is
        // 2^31 - 1, the count of 2^33 exceeds it, and the largest value is returned. The test for
        // zero protects the division.
        if (e != 0 && count > std::numeric_limits<std::uint64_t>::max() / e)
            return std::numeric_limits<std::uint64_t>::max();
        count *= e;
    }
    return count;
}

// Yields the column names alone, as in "Table (cols: a,b)", although the columns are read with
// their values; a table that cannot be read throws.
std::string tableText(const WvfBaseNode& node, const std::string& name)
{
    WvfValueMap columns;
    require(node.readDataset(name, columns));
    std::string text = "Table (cols: ";
    bool first = true;
    for (const auto& [column, values] : columns) {
        if (!first)
            text += ',';
        text += column;
        first = false;
    }
    return text + ")";
}

// Each byte becomes one character. The step through unsigned char matters where char is signed:
// 0xE9 would otherwise be sign-extended instead of giving U+00E9.
base::UString widenBytes(const std::string& bytes)
{
    std::wstring wide;
    wide.reserve(bytes.size());
    for (char c : bytes)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return base::UString(wide);
}

// Serves every shape whose count is 1, so a dataset of extents {1} or {1, 1} becomes a plain value
// and not a list. A type without a case leaves the value as it was.
void readSingle(WvfVariantType& value, const WvfBaseNode& node, const std::string& name, int type)
{
    switch (type) {
    case kNodeInteger: {
        // A half-float dataset shows its stored 16-bit pattern here: the raw
        // read converts the stored integers, it does not decode halves.
        std::int32_t v = 0;
        require(node.readDatasetRaw(name, &v, 1, nativeInt32Type()));
        value = static_cast<int>(v);
        return;
    }
    case kNodeFloat: {
        float v = 0.0f;
        require(node.readFloatArray(name, &v, 1));
        value = v;
        return;
    }
    case kNodeString: {
        std::wstring text;
        require(node.readWString(name, text));
        value = base::UString(text);
        return;
    }
    case kNodeCompound: value = widenBytes(tableText(node, name)); return;
    case kNodeBoolean: {
        std::uint8_t v = 0;
        require(node.readDatasetRaw(name, &v, 1, nativeUInt8Type()));
        value = v != 0;
        return;
    }
    default: return;
    }
}

void readFloats(const WvfBaseNode& node, const std::string& name, float* out, std::uint64_t count)
{
    // An empty dataset is not read at all; the caller's empty container is then the result.
    if (count > 0)
        require(node.readFloatArray(name, out, count));
}

void readArray(WvfVariantType& value, const WvfBaseNode& node, const std::string& name, int type,
               const std::vector<std::uint64_t>& shape, std::uint64_t count)
{
    switch (type) {
    case kNodeInteger: {
        std::vector<int> v;
        // Integers are read for one dimension only; with more, the value becomes an empty integer
        // list.
        if (shape.size() == 1) {
            v.resize(count);
            if (count > 0)
                require(node.readIntArray(name, reinterpret_cast<std::int32_t*>(v.data()), count));
        }
        value = std::move(v);
        return;
    }
    case kNodeFloat: {
        // The special shapes are tested before the general ones of the same rank: {3} gives a
        // vector and {3, 3} a matrix, while {4} gives a list, {1, 3} a two-dimensional table and
        // four extents a MultiDimArray. Swapping the order would turn vectors and matrices into
        // plain lists and tables.
        if (shape.size() == 1 && count == 3) {
            base::VectorT<float, 3> v;
            readFloats(node, name, v.data(), 3);
            value = v;
        } else if (shape.size() == 1) {
            std::vector<float> v(count);
            readFloats(node, name, v.data(), count);
            value = std::move(v);
        } else if (shape.size() == 2 && shape[0] == 3 && shape[1] == 3) {
            base::Matrix33T<float> m;
            readFloats(node, name, m.data(), 9);
            value = m;
        } else if (shape.size() == 2) {
            boost::multi_array<float, 2> table(boost::extents[shape[0]][shape[1]]);
            // multi_array stores its elements contiguously, row by row by default, so one read of
            // `count` floats fills the whole table.
            readFloats(node, name, table.data(), count);
            value = std::move(table);
        } else if (shape.size() == 3) {
            boost::multi_array<float, 3> table(boost::extents[shape[0]][shape[1]][shape[2]]);
            readFloats(node, name, table.data(), count);
            value = std::move(table);
        } else {
            base::MultiDimArray<float> array(std::vector<std::size_t>(shape.begin(), shape.end()));
            readFloats(node, name, array.data(), count);
            value = std::move(array);
        }
        return;
    }
    case kNodeString: {
        std::vector<std::wstring> texts;
        require(node.readWStringList(name, texts));
        // The result is a flat list whatever the rank, since the shape is not consulted here.
        value = std::vector<base::UString>(texts.begin(), texts.end());
        return;
    }
    case kNodeCompound: value = widenBytes(tableText(node, name)); return;
    default: return;   // booleans beyond one element stay as they were
    }
}

void fill(WvfDocProperty& property, const WvfBaseNode& node, const std::string& name, std::size_t bound)
{
    const int flags = node.datasetFlags(name);
    // Either of the two low bits sets flagA, and the second one clears flagB: flags 1 gives true
    // and true, flags 2 true and false, flags 0 false and true.
    property.flagA = (flags & 3) != 0;
    property.flagB = (flags & 2) == 0;
    const std::vector<std::uint64_t> shape = node.datasetShape(name);
    const std::uint64_t count = elementCount(shape);
    const int type = node.datasetScalarType(name, false);
    // A single element is read whatever the bound. Otherwise the count must be below it, so a
    // dataset with exactly `bound` elements is left out; flags are already set by then, and the
    // value keeps its former content.
    if (count == 1)
        readSingle(property.value, node, name, type);
    else if (count < bound)
        readArray(property.value, node, name, type, shape, count);
}

std::string formatted(const char* format, const std::string& a, const std::string& b, const std::string& c = {})
{
    // The first call only measures. The second may write text.size() + 1 characters because the
    // terminator lands on the string's own closing null. A format with two %s simply ignores the
    // third argument, and a failed measurement gives an empty text.
    const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str());
    std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, a.c_str(), b.c_str(), c.c_str());
    return text;
}

} // namespace

void WvfDocument::readFromDataset(WvfDocProperty& property, WvfBaseNode* node, const std::string& datasetName,
                                  std::size_t bound, bool modified)
{
    if (!node)
        return;
    // Name and modified state are set before the read, so they hold even when it throws.
    property.name = datasetName;
    property.modified = modified;
    std::string failure;
    bool unknown = false;
    try {
        fill(property, *node, datasetName, bound);
        // Success leaves here; the code after the handlers runs only on failure.
        return;
    } catch (const std::runtime_error& e) {
        failure = e.what();
    } catch (...) {
        // Whatever else a read raised (allocation, a logic error) still names
        // the property, so the user can tell which dataset stopped the load.
        unknown = true;
    }
    if (unknown)
        LX_THROW_RUNTIME_ERROR(formatted("Unknown error while converting property %s.%s.", node->name(), datasetName));
    // A dataset "b" of node "a" that a read refused is reported as "Error converting property a.b:
    // the dataset could not be read".
    LX_THROW_RUNTIME_ERROR(formatted("Error converting property %s.%s: %s", node->name(), datasetName, failure));
}

} // namespace wvf
