// Resource nodes: their descriptive properties (layout, channel type, sizes,
// texture origin), where those are inherited from, and the places where files
// older than format 1.0 kept them.

#include <Wvf/WvfResourceNodes.h>

#include <base/Text/Utf8.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <algorithm>

namespace wvf {
namespace {

// Callers need no error check, because text that the strict encoder refuses still becomes a
// WvfString through the second route. The bytes are moved, so bytes must not be used after the
// return.
WvfString utf8Text(const std::wstring& text)
{
    std::string bytes;
    if (!Libraries::Basics::text::encodeUtf8(text, bytes))
        return WvfString::fromWide(text);   // a lone surrogate: U+FFFD as usual
    return WvfString(std::move(bytes), true);
}

bool writeType(WvfResourceNode& node, const EChannelSemantic& type)
{
    return node.writeString("Type", utf8Text(type.name()));
}

// Reads into a local first, so value keeps its old content when the dataset can't be read. T and
// type must describe the same memory layout, because the raw read writes straight to the address
// of v; readOneFloat and readOneInt fix the two matching pairs.
template <class T>
bool readOne(const WvfBaseNode& node, const std::string& name, T& value, NativeType type)
{
    T v{};
    if (!node.readDatasetRaw(name, &v, 1, type))
        return false;
    value = v;
    return true;
}

bool readOneFloat(const WvfBaseNode& node, const std::string& name, float& value)
{
    return readOne(node, name, value, nativeFloatType());
}

bool readOneInt(const WvfBaseNode& node, const std::string& name, std::int32_t& value)
{
    return readOne(node, name, value, nativeInt32Type());
}

// A null info is accepted and gives the fallback, so callers can pass the result of
// legacyRepresentationInfo() without testing it.
int pixelsOfInfo(const WvfRepresentationInfoNode* info, const char* dataset, int fallback)
{
    std::int32_t v = 0;
    return info && readOneInt(*info, dataset, v) ? v : fallback;
}

float millimetresOfInfo(const WvfRepresentationInfoNode* info, const char* dataset, float fallback)
{
    float v = 0.0f;
    return info && readOneFloat(*info, dataset, v) ? v : fallback;
}

// The materials and their representations, in index order (nothing created).
template <class F>
void forEachRepresentation(WvfFile* file, F&& visit)
{
    // A node that belongs to no file visits nothing, which lets the two searches below return an
    // empty list without a test of their own.
    if (!file)
        return;
    auto* materials = file->findMaterials();
    if (!materials)
        return;
    const int materialTotal = materials->childCount();
    for (int i = 0; i < materialTotal; ++i) {
        // A child of another type, or a material without representations, is passed over and does
        // not end the walk.
        auto* material = dynamic_cast<WvfMaterialNode*>(materials->childAt(i, false));
        auto* all = material ? material->findRepresentations() : nullptr;
        if (!all)
            continue;
        const int count = all->childCount();
        for (int j = 0; j < count; ++j)
            if (WvfRepresentationNode* r = all->member(j))
                visit(r);
    }
}

} // namespace

// ---- Default layouts -------------------------------------------------------------

std::vector<std::wstring> defaultLayout(const EChannelSemantic& type)
{
    // No channel type means no axes, so setDefaultLayout with such a type writes an empty list.
    if (type.isNone())
        return {};
    // The names stand in the order of the dimensions of "Data". "R,G,B" is one name for one axis,
    // so this layout has three entries and fits a shape such as {256, 512, 3}: V is 256, U is 512,
    // and the channels are 3.
    if (type == EChannelSemantic::color())
        return {L"V", L"U", L"R,G,B"};
    if (type == EChannelSemantic::normal())
        return {L"V", L"U", L"X,Y,Z"};
    // Here the angles come first, which moves V to position 1 and U to position 2. Sizes therefore
    // have to be looked up by axis name before a fixed dimension is tried.
    if (type == EChannelSemantic::gaussLobe())
        return {L"Angles", L"V", L"U", L"Params"};
    if (type == EChannelSemantic::height())
        return {L"V", L"U", L"Height"};
    if (type == EChannelSemantic::alpha())
        return {L"V", L"U", L"Alpha"};
    if (type == EChannelSemantic::anisoRotation())
        return {L"V", L"U", L"Angle"};
    if (type == EChannelSemantic::fromIndex(9))
        return {L"V", L"U", L"R,G,B,Alpha"};
    // Any remaining type gets the two image axes and one general axis for its values.
    return {L"V", L"U", L"Params"};
}

// The layout depends only on the channel semantic, so parameters that map to the same semantic
// share one layout.
std::vector<std::wstring> defaultLayoutOfParameter(resource::ERepresentationParameter parameter)
{
    return defaultLayout(channelSemanticOfParameter(parameter));
}

// ---- Places --------------------------------------------------------------------------

WvfResourceNode* WvfResourceNode::resourceParent() const
{
    // Null for a node without a parent and also for one whose parent is some other kind of node.
    // The upward walks in this file stop at that point.
    return dynamic_cast<WvfResourceNode*>(parent());
}

// Builds the path from the top down by recursion. The topmost resource node contributes no name,
// so the path is relative to it: with a collection holding "a", which holds "0", the collection
// gives an empty string, "a" gives "a" and "0" gives "a/0".
std::string WvfResourceNode::locationPath() const
{
    const WvfResourceNode* up = resourceParent();
    if (!up)
        return std::string();
    const std::string above = up->locationPath();
    return above.empty() ? name() : above + "/" + name();
}

// A node without a file counts as current, so the older places are consulted only when a file is
// known and its major version is below 1.
bool WvfResourceNode::legacyAllowed(bool noLegacy) const
{
    return !noLegacy && file() && file()->versionMajor() < 1;
}

// The walk starts at this node, so a value of its own hides those of its ancestors, and the
// nearest ancestor wins after that. On failure value is left as it was.
bool WvfResourceNode::readFloatUp(const std::string& name, float& value) const
{
    for (const WvfResourceNode* n = this; n; n = n->resourceParent())
        if (readOneFloat(*n, name, value))
            return true;
    return false;
}

bool WvfResourceNode::readIntUp(const std::string& name, std::int32_t& value) const
{
    for (const WvfResourceNode* n = this; n; n = n->resourceParent())
        if (readOneInt(*n, name, value))
            return true;
    return false;
}

// Searches the whole file, resolving each source of each lookup operator against that operator's
// default context. This is costly, so callers try the cheaper places first. An operator appears
// once for each source that matches, so it can occur more than once in the result.
std::vector<WvfResourceLookupOperatorNode*> WvfResourceNode::referencingOperators()
{
    std::vector<WvfResourceLookupOperatorNode*> found;
    forEachRepresentation(file(), [&](WvfRepresentationNode* r) {
        std::vector<WvfResourceLookupOperatorNode*> operators;
        r->lookupOperators(operators, true);
        for (WvfResourceLookupOperatorNode* op : operators) {
            const std::size_t count = op->sourceCount();
            // Nodes are compared by the group they stand for and not by pointer, so the match does
            // not depend on both sides holding the same node object.
            for (std::size_t i = 0; i < count; ++i)
                if (isSameGroup(op->source(i, nullptr), this))
                    found.push_back(op);
        }
    });
    return found;
}

// Works from the resources a representation reports as used, and any_of stops at the first match,
// so a representation is listed once however often it uses this node.
std::vector<WvfRepresentationNode*> WvfResourceNode::usingRepresentations()
{
    std::vector<WvfRepresentationNode*> found;
    forEachRepresentation(file(), [&](WvfRepresentationNode* r) {
        std::vector<WvfResourceNode*> used;
        r->usedResources(used);
        if (std::any_of(used.begin(), used.end(), [&](const WvfResourceNode* n) { return isSameGroup(n, this); }))
            found.push_back(r);
    });
    return found;
}

// Climbs through parents of any node type, unlike resourceParent(), because the info node need not
// sit directly above a resource node.
WvfRepresentationInfoNode* WvfResourceNode::enclosingRepresentationInfo() const
{
    for (WvfBaseNode* p = parent(); p; p = p->parent())
        if (auto* info = dynamic_cast<WvfRepresentationInfoNode*>(p))
            return info;
    return nullptr;
}

// Tries the places from the least ambiguous to the most expensive: the only representation of the
// file, the info node around this one, the top representation, and last a search through all
// users. The result can be null.
WvfRepresentationInfoNode* WvfResourceNode::legacyRepresentationInfo()
{
    // A file with one material of one representation: that representation's.
    if (auto* materials = file() ? file()->findMaterials() : nullptr; materials && materials->childCount() == 1) {
        auto* material = dynamic_cast<WvfMaterialNode*>(materials->childAt(0, false));
        auto* all = material ? material->findRepresentations() : nullptr;
        if (all && all->childCount() == 1) {
            WvfRepresentationNode* only = all->member(0);
            // With a single representation the answer is final, even when it has no info node; the
            // later places are not tried.
            return only ? only->representationInfo() : nullptr;
        }
    }
    if (WvfRepresentationInfoNode* info = enclosingRepresentationInfo())
        return info;
    // A top representation also settles the matter, so the search below runs only for nodes that
    // have none.
    if (WvfRepresentationNode* top = topRepresentation())
        return top->representationInfo();
    // Users without an info node are skipped, and the first one that has it decides.
    for (WvfRepresentationNode* r : usingRepresentations())
        if (WvfRepresentationInfoNode* info = r->representationInfo())
            return info;
    return nullptr;
}

// ---- Layout and channel type ---------------------------------------------------------

bool WvfResourceNode::layout(std::vector<std::wstring>& names, bool noLegacy)
{
    names.clear();
    // The nearest "Layout" wins, starting with this node, so a child can override what its parents
    // state.
    for (WvfResourceNode* n = this; n; n = n->resourceParent())
        if (n->readWStringList("Layout", names))
            return true;
    if (!legacyAllowed(noLegacy))
        return false;
    // The older name "Dimensions" is looked for on this node, then in its metadata, then in the
    // metadata of the operators that refer to it. The last step walks the whole file and so comes
    // at the end.
    if (readWStringList("Dimensions", names))
        return true;
    if (WvfMetaDataNode* meta = findMetaData(); meta && meta->readWStringList("Dimensions", names))
        return true;
    for (WvfResourceLookupOperatorNode* op : referencingOperators())
        if (WvfMetaDataNode* meta = op->findMetaData(); meta && meta->readWStringList("Dimensions", names))
            return true;
    // Drops anything a failed read may have left, so that the false result here comes with an
    // empty list.
    names.clear();
    return false;
}

bool WvfResourceNode::channelType(EChannelSemantic& type, bool noLegacy)
{
    // Reset before the search, so a false result leaves a default-constructed type and not the
    // caller's earlier value.
    type = EChannelSemantic();
    std::wstring text;
    for (WvfResourceNode* n = this; n; n = n->resourceParent()) {
        if (n->readWString("Type", text)) {
            // Finding the text ends the search, whatever fromString makes of it. True therefore
            // means that a type was stated, not that its name was recognised.
            type = EChannelSemantic::fromString(text);
            return true;
        }
    }
    if (!legacyAllowed(noLegacy))
        return false;
    if (WvfMetaDataNode* meta = findMetaData(); meta && meta->readWString("Type", text)) {
        type = EChannelSemantic::fromString(text);
        return true;
    }
    // Operators are asked in file order and the first one whose metadata holds a type decides,
    // even if others state a different one.
    for (WvfResourceLookupOperatorNode* op : referencingOperators()) {
        if (WvfMetaDataNode* meta = op->findMetaData(); meta && meta->readWString("Type", text)) {
            type = EChannelSemantic::fromString(text);
            return true;
        }
    }
    return false;
}

bool WvfResourceNode::setParameterChannelType(resource::ERepresentationParameter parameter, bool alsoLayout)
{
    const bool written = writeType(*this, channelSemanticOfParameter(parameter));
    // The layout call stands to the left of && so that it runs even when writing the type failed.
    // The result is true only if both writes succeeded.
    return alsoLayout ? setParameterLayout(parameter) && written : written;
}

bool WvfResourceNode::setChannelType(const EChannelSemantic& type, bool alsoLayout)
{
    const bool written = writeType(*this, type);
    // As above, the order of the operands makes sure the layout is attempted regardless of the
    // first write.
    return alsoLayout ? setDefaultLayout(type) && written : written;
}

// Stores the names under "Layout", the name that layout() tries first, so the older places no
// longer matter for this node once it is written.
bool WvfResourceNode::setLayout(const std::vector<std::wstring>& names)
{
    return writeStringList("Layout", names);
}

bool WvfResourceNode::setParameterLayout(resource::ERepresentationParameter parameter)
{
    return setLayout(defaultLayoutOfParameter(parameter));
}

bool WvfResourceNode::setDefaultLayout(const EChannelSemantic& type)
{
    return setLayout(defaultLayout(type));
}

// The layout flag is ignored: a single value has no image axes, so only the type is written and
// the result reports that one write.
template <class Base>
bool detail::SingleValueResource<Base>::setParameterChannelType(resource::ERepresentationParameter parameter,
                                                                     bool)
{
    return writeType(*this, channelSemanticOfParameter(parameter));
}

template <class Base>
bool detail::SingleValueResource<Base>::setChannelType(const EChannelSemantic& type, bool)
{
    return writeType(*this, type);
}

// ---- Sizes ---------------------------------------------------------------------------
//
// The base answers are those of the resource collection: the value up the
// resource tree, else the fallback.

int WvfResourceNode::widthPixels(int fallback, bool)
{
    // The unnamed flag has no effect in these base versions, because they look only up the
    // resource tree and not in the older places.
    std::int32_t v = 0;
    return readIntUp("WidthPixel", v) ? v : fallback;
}

int WvfResourceNode::heightPixels(int fallback, bool)
{
    std::int32_t v = 0;
    return readIntUp("HeightPixel", v) ? v : fallback;
}

float WvfResourceNode::widthMM(float fallback, bool)
{
    float v = 0.0f;
    return readFloatUp("WidthMM", v) ? v : fallback;
}

float WvfResourceNode::heightMM(float fallback, bool)
{
    float v = 0.0f;
    return readFloatUp("HeightMM", v) ? v : fallback;
}

// Zero dimensions and no extents describe one lone value, which matches the single element that
// readOne asks for.
bool WvfResourceNode::setWidthMM(float widthMM)
{
    return writeFloatArray("WidthMM", &widthMM, 0, nullptr);
}

bool WvfResourceNode::setHeightMM(float heightMM)
{
    return writeFloatArray("HeightMM", &heightMM, 0, nullptr);
}

// Translates an axis name into a dimension by its position in the layout. With {"V", "U", "R,G,B"}
// and a shape of {256, 512, 3}, "U" is found at position 1 and gives 512. On failure extent is not
// touched.
bool WvfDataNode::layoutExtent(const std::wstring& axis, std::uint32_t& extent)
{
    std::vector<std::wstring> names;
    std::vector<std::uint64_t> shape;
    // Positions can be compared only if there is exactly one name per dimension, so a layout of
    // another length is rejected as a whole.
    if (!layout(names, false) || !datasetShape("Data", shape) || names.size() != shape.size())
        return false;
    const auto it = std::find(names.begin(), names.end(), axis);
    if (it == names.end())
        return false;
    extent = static_cast<std::uint32_t>(shape[static_cast<std::size_t>(it - names.begin())]);
    return true;
}

bool WvfDataNode::dataShape(std::vector<std::uint64_t>& shape) const
{
    return datasetShape("Data", shape);
}

// The sources are tried in order: the extent named by the layout, the size stored on this node,
// the older representation info, and finally the given dimension of "Data". The dimension argument
// matters only for that last step, where no layout says which axis is which.
int WvfDataNode::pixelsOfData(const wchar_t* axis, const char* dataset, std::size_t dimension, int fallback,
                              bool noLegacy)
{
    // The extents of "Data" are looked up once and serve both the layout's
    // answer and the last resort below: each look opens the dataset again,
    // and sizes are asked for every level of a mip map.
    std::vector<std::uint64_t> shape;
    const bool haveShape = datasetShape("Data", shape);
    std::vector<std::wstring> names;
    if (haveShape && layout(names, false) && names.size() == shape.size()) {
        const auto it = std::find(names.begin(), names.end(), axis);
        if (it != names.end())
            return static_cast<int>(static_cast<std::uint32_t>(shape[static_cast<std::size_t>(it - names.begin())]));
    }
    // Only this node is asked, not its ancestors, in contrast to storedPixels.
    std::int32_t own = 0;
    if (readOneInt(*this, dataset, own))
        return own;
    // Once an info node is found its value or the fallback is the answer, and the raw extents
    // below are no longer considered.
    if (legacyAllowed(noLegacy))
        if (WvfRepresentationInfoNode* info = legacyRepresentationInfo())
            return pixelsOfInfo(info, dataset, fallback);
    if (!haveShape)
        return datasetElementCount("Data") < 2 ? fallback : static_cast<int>(dataDim(dimension));
    // Fewer than two elements: an extent of 0, or every extent 1.
    const bool severalElements =
        std::find(shape.begin(), shape.end(), 0u) == shape.end() &&
        std::any_of(shape.begin(), shape.end(), [](std::uint64_t extent) { return extent > 1; });
    // A dataset holding at most one element says nothing about an image size: {1, 1, 1} gives the
    // fallback, while {4, 8, 3} with dimension 1 goes on and gives 8.
    if (!severalElements)
        return fallback;
    // A dimension past the end of the shape gives 0 and not the fallback, for example dimension 1
    // of a shape {5}.
    return dimension < shape.size() ? static_cast<int>(static_cast<std::size_t>(shape[dimension])) : 0;
}

// Uses stored numbers only and never opens "Data", so the extents of the dataset have no influence
// on the result.
int WvfDataNode::storedPixels(const char* dataset, int fallback, bool noLegacy)
{
    std::int32_t v = 0;
    if (readIntUp(dataset, v))
        return v;
    if (legacyAllowed(noLegacy))
        if (WvfRepresentationInfoNode* info = legacyRepresentationInfo())
            return pixelsOfInfo(info, dataset, fallback);
    return fallback;
}

// Width belongs to axis U, which is dimension 1 in the common V, U order; height below takes V and
// dimension 0. The name and the number must be changed together.
int WvfDataNode::widthPixels(int fallback, bool noLegacy)
{
    return pixelsOfData(L"U", "WidthPixel", 1, fallback, noLegacy);
}

int WvfDataNode::heightPixels(int fallback, bool noLegacy)
{
    return pixelsOfData(L"V", "HeightPixel", 0, fallback, noLegacy);
}

// Physical size can't be derived from the extents of "Data", so only stored values count: up the
// resource tree first, then the older representation info.
float WvfDataNode::widthMM(float fallback, bool noLegacy)
{
    float v = 0.0f;
    if (readFloatUp("WidthMM", v))
        return v;
    if (legacyAllowed(noLegacy))
        if (WvfRepresentationInfoNode* info = legacyRepresentationInfo())
            return millimetresOfInfo(info, "WidthMM", fallback);
    return fallback;
}

float WvfDataNode::heightMM(float fallback, bool noLegacy)
{
    float v = 0.0f;
    if (readFloatUp("HeightMM", v))
        return v;
    if (legacyAllowed(noLegacy))
        if (WvfRepresentationInfoNode* info = legacyRepresentationInfo())
            return millimetresOfInfo(info, "HeightMM", fallback);
    return fallback;
}

// A size stated on the enumeration or above it wins over the elements. Otherwise element 0 stands
// for all of them, so the elements are taken to share one size.
int WvfResourceEnumerationNode::pixels(const char* dataset, const wchar_t* axis, int fallback, bool noLegacy)
{
    std::int32_t v = 0;
    if (readIntUp(dataset, v))
        return v;
    if (auto* first = dynamic_cast<WvfDataNode*>(element(0))) {
        std::uint32_t extent = 0;
        // layoutExtent reports whether it found something, whereas widthPixels would hide a miss
        // behind its fallback and stop the search too early.
        if (first->layoutExtent(axis, extent))
            return static_cast<int>(extent);
        if (readOneInt(*first, dataset, v))
            return v;
    }
    if (!legacyAllowed(noLegacy))
        return fallback;
    return pixelsOfInfo(legacyRepresentationInfo(), dataset, fallback);
}

// The first element is asked before the ancestors, so the value nearest to the data wins over a
// general one. That is why readFloatUp, which goes straight from this node to its parents, can't
// be used here.
float WvfResourceEnumerationNode::millimetres(const char* dataset, float fallback, bool noLegacy)
{
    float v = 0.0f;
    if (readOneFloat(*this, dataset, v))
        return v;
    if (auto* first = dynamic_cast<WvfDataNode*>(element(0)); first && readOneFloat(*first, dataset, v))
        return v;
    // Starts at the parent because this node was already asked above.
    for (WvfResourceNode* n = resourceParent(); n; n = n->resourceParent())
        if (readOneFloat(*n, dataset, v))
            return v;
    if (!legacyAllowed(noLegacy))
        return fallback;
    return millimetresOfInfo(legacyRepresentationInfo(), dataset, fallback);
}

int WvfResourceEnumerationNode::widthPixels(int fallback, bool noLegacy)
{
    return pixels("WidthPixel", L"U", fallback, noLegacy);
}
int WvfResourceEnumerationNode::heightPixels(int fallback, bool noLegacy)
{
    return pixels("HeightPixel", L"V", fallback, noLegacy);
}
float WvfResourceEnumerationNode::widthMM(float fallback, bool noLegacy)
{
    return millimetres("WidthMM", fallback, noLegacy);
}
float WvfResourceEnumerationNode::heightMM(float fallback, bool noLegacy)
{
    return millimetres("HeightMM", fallback, noLegacy);
}

// The size of the chain is that of level 0. The true passed on keeps the level from consulting the
// older representation info, whatever the caller asked for.
int WvfMipMapNode::widthPixels(int fallback, bool)
{
    WvfDataNode* zero = level(0);
    return zero ? zero->widthPixels(fallback, true) : fallback;
}

int WvfMipMapNode::heightPixels(int fallback, bool)
{
    WvfDataNode* zero = level(0);
    return zero ? zero->heightPixels(fallback, true) : fallback;
}

float WvfMipMapNode::millimetres(const char* dataset, float fallback)
{
    float v = 0.0f;
    if (readOneFloat(*this, dataset, v))
        return v;
    const int levels = childCount();
    // Unlike the enumeration, every level may supply the value; they are tried in index order and
    // the first one that states it wins.
    for (int i = 0; i < levels; ++i)
        if (WvfDataNode* l = level(i); l && readOneFloat(*l, dataset, v))
            return v;
    for (WvfResourceNode* n = resourceParent(); n; n = n->resourceParent())
        if (readOneFloat(*n, dataset, v))
            return v;
    return fallback;
}

float WvfMipMapNode::widthMM(float fallback, bool) { return millimetres("WidthMM", fallback); }
float WvfMipMapNode::heightMM(float fallback, bool) { return millimetres("HeightMM", fallback); }

// ---- Texture origin ---------------------------------------------------------------------

bool WvfResourceNode::inheritedTextureOrigin(int& origin, bool noLegacy)
{
    std::wstring text;
    if (readWString("TextureOrigin", text)) {
        // Text that does not map to index 0 or 1 is treated as if nothing were stated, and the
        // search goes on with the parent.
        const int index = ETextureOrigin::fromString(text).index();
        if (index == 0 || index == 1) {
            origin = index;
            return true;
        }
    }
    if (WvfResourceNode* up = resourceParent()) {
        // A separate variable is needed because a failed textureOrigin call still sets its
        // argument to 0.
        int above = 0;
        if (up->textureOrigin(above, false)) {
            origin = above;
            return true;
        }
    }
    if (legacyAllowed(noLegacy)) {
        for (WvfRepresentationNode* r : usingRepresentations()) {
            WvfProcessingInfoNode* info = r->processingInfo();
            // Presence is tested first, since the default of 0 given to the read would otherwise
            // look like a stated value. The first user that has the dataset decides: non-zero
            // gives origin 1, zero gives origin 0.
            if (info && info->hasDataset("RightHanded")) {
                origin = info->readUInt8Or("RightHanded", 0) != 0 ? 1 : 0;
                return true;
            }
        }
    }
    // Even without a result the caller gets a usable origin; the return value tells a default from
    // a stated one.
    origin = 0;
    return false;
}

bool WvfResourceNode::textureOrigin(int& origin, bool noLegacy)
{
    return inheritedTextureOrigin(origin, noLegacy);
}

// Accepts just the two indexes that the reader accepts, and stores the name of the origin instead
// of its number.
bool WvfResourceNode::setTextureOrigin(int origin)
{
    if (origin != 0 && origin != 1)
        return false;
    return writeString("TextureOrigin", utf8Text(ETextureOrigin::fromIndex(origin).name()));
}

// The single-value resources state no origin: top-left, and "not found".
template <class Base>
bool detail::SingleValueResource<Base>::textureOrigin(int& origin, bool)
{
    origin = 0;
    return false;
}

// The member templates are defined in this source file, so they have to be instantiated here for
// each base in use. A further base needs its own line, or its users fail to link.
template class detail::SingleValueResource<WvfResourceNode>;
template class detail::SingleValueResource<WvfColorNode>;

// ---- Metadata children -------------------------------------------------------------------

WvfMetaDataNode* WvfBaseNode::metaDataChild(const std::string& name, bool create)
{
    return getOrCreateChildAs<WvfMetaDataNode>(name, create);
}

// Shares its child name with findMetaData(), which looks without creating; the two names have to
// stay equal.
WvfMetaDataNode* WvfBaseNode::metaData(bool create)
{
    return metaDataChild("com.orvex.MetaData", create);
}

WvfEnumerationNode<WvfImageNode, WvfBaseNode>* WvfBaseNode::imageEnumerationChild(const std::string& name, bool create)
{
    return getOrCreateChildAs<WvfEnumerationNode<WvfImageNode, WvfBaseNode>>(name, create);
}

WvfEnumerationNode<WvfImageNode, WvfBaseNode>* WvfMetaDataNode::previewImages(bool create)
{
    return imageEnumerationChild("com.orvex.PreviewImages", create);
}

std::string WvfMetaDataNode::rColorSpec() const
{
    return readStringOr("RColorSpec", std::string());
}

// The fallback applies only if no type text was found at all. A text that was found is returned as
// fromString understood it.
EChannelSemantic WvfResourceNode::typeOr(const EChannelSemantic& fallback, bool noLegacy)
{
    EChannelSemantic type;
    return channelType(type, noLegacy) ? type : fallback;
}

// ---- Location ---------------------------------------------------------------------------

bool WvfResourceNode::resourceLocation(std::string& location)
{
    // The path is empty for a node with no resource node above it, and that is reported as having
    // no location.
    location = locationPath();
    return !location.empty();
}

// A collection reports no location whatever its place in the tree, and clears the string so that
// no earlier content remains.
bool WvfResourceCollectionNode::resourceLocation(std::string& location)
{
    location.clear();
    return false;
}

} // namespace wvf
