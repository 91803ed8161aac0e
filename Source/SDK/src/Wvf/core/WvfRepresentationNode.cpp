// The virtual operations of the representation classes: format versions,
// sizes, classes and descriptions, and the representation lookup node.

#include <Wvf/WvfRepresentationNodes.h>

#include "RepresentationSupport.h"

#include <Wvf/RepresentationParameters.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>

namespace wvf {
namespace {

// The "no version" value: with every component at -1 it drops out of a WvfVersion::max against any
// real version. It is also what version() returns when nothing readable is stored, and setting it
// on a representation removes the "Version" dataset.
constexpr WvfVersion kUnset(-1, -1, -1);

// The none test comes first, so a missing class matches no index. In this file index 0 is the
// class WvfSvbrdfNode reports, 1 WvfCarpaintNode, 2 the stored text "CPA2", 3 WvfDfmfNode and
// WvfDpvfNode, and 4 WvfLayeredNode.
bool isClass(const ERepresentationClass& value, int index)
{
    return !value.isNone() && value == ERepresentationClass::fromIndex(index);
}

// Gives a none class when there is no top representation, which makes every isClass() check on it
// false.
ERepresentationClass topClass(const WvfBaseNode& node)
{
    WvfRepresentationNode* top = node.topRepresentation();
    return top ? top->representationClass() : ERepresentationClass();
}

// The greatest minimumFormatVersion of the operands, starting from unset.
WvfVersion operandsVersion(WvfRepresentationNode& node)
{
    WvfVersion v = kUnset;
    WvfRepresentationEnumerationNode* all = node.operands();
    const int count = all ? all->childCount() : 0;
    for (int i = 0; i < count; ++i)
        if (WvfRepresentationNode* member = all->member(i))
            v = WvfVersion::max(v, member->minimumFormatVersion());
    return v;
}

// A missing input yields kUnset, so the filters that combine this with their own feature version
// are left with just the latter.
WvfVersion inputVersion(WvfRepresentationNode& node)
{
    WvfRepresentationNode* in = node.input();
    return in ? in->minimumFormatVersion() : kUnset;
}

// A dataset that is missing or cannot be read counts as zero, so optional flags default to off.
bool nonZeroByte(const WvfBaseNode& node, const char* dataset)
{
    std::uint8_t value = 0;
    return node.readDatasetRaw(dataset, &value, 1, nativeUInt8Type()) && value != 0;
}

// Used for pixel counts. 100000 * 100000 = 10^10 becomes 2147483647, and a negative factor can
// reach the lower limit: -1 * 4294967295 becomes -2147483648.
int clampedProduct(std::int64_t a, std::int64_t b)
{
    const std::int64_t p = a * b;   // both below 2^32: no overflow in 64 bits
    if (p > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (p < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(p);
}

// Layered representations refer to other representations through lookups,
// which may lead back to the representation being asked (directly or through
// further Layered ones). A question that comes back to a representation
// already being answered on this thread contributes nothing.
class LayeredRecursionGuard {
public:
    // Compares with isSameGroup() rather than by pointer, so two node objects for one group count
    // as the same representation. On a match nothing is pushed and entered() stays false.
    explicit LayeredRecursionGuard(const WvfBaseNode* node)
    {
        for (const WvfBaseNode* n : active())
            if (isSameGroup(n, node))
                return;
        active().push_back(node);
        m_entered = true;
    }
    // Pops only what this guard pushed. Guards must stay local variables: they then end in reverse
    // order of creation, and the last entry is always their own.
    ~LayeredRecursionGuard()
    {
        if (m_entered)
            active().pop_back();
    }
    // A copy would pop the same entry a second time.
    LayeredRecursionGuard(const LayeredRecursionGuard&) = delete;
    LayeredRecursionGuard& operator=(const LayeredRecursionGuard&) = delete;
    bool entered() const noexcept { return m_entered; }

private:
    // One list per thread, shared by the version question and all the size questions of Layered
    // nodes.
    static std::vector<const WvfBaseNode*>& active()
    {
        thread_local std::vector<const WvfBaseNode*> nodes;
        return nodes;
    }
    bool m_entered = false;
};

// The representations the Layered node's lookup operands resolve to.
template <class F>
void forEachLookedUp(WvfLayeredNode& node, F&& visit)
{
    // Operands that are not lookups, or that resolve to nothing, are skipped. Two lookups to one
    // representation visit it twice, which does not matter to callers that take a maximum.
    WvfRepresentationEnumerationNode* all = node.operands();
    const int count = all ? all->childCount() : 0;
    for (int i = 0; i < count; ++i)
        if (auto* lookup = dynamic_cast<WvfRepresentationLookupNode*>(all->member(i)))
            if (WvfRepresentationNode* target = lookup->resolve())
                visit(*target);
}

} // namespace

// ---- Versions -------------------------------------------------------------------------

bool readVersionTriple(const WvfBaseNode& node, WvfVersion& version)
{
    // On failure the caller's version is left untouched, so each caller picks its own default.
    std::int32_t values[3] = {0, 0, 0};
    if (!node.readIntArray("Version", values, 3))
        return false;
    version = WvfVersion(values[0], values[1], values[2]);
    return true;
}

// "absent" is the value that is expressed by having no dataset: kUnset for representations, the
// baseline for colour specifications. It must match what the class's version() returns when the
// dataset is missing, or a written value would read back differently.
void writeVersionTriple(WvfBaseNode& node, const WvfVersion& version, const WvfVersion& absent, bool raiseEnclosing,
                        bool updateFile)
{
    if (version != absent) {
        const std::int32_t values[3] = {version.major, version.minor, version.revision};
        const std::uint64_t dims[1] = {3};
        node.writeIntArray("Version", values, 1, dims);
    } else {
        node.removeDataset("Version");
    }
    // The enclosing representation is only ever raised: writing 1.2.0 lifts an enclosing 1.1.0 to
    // 1.2.0 but leaves 1.3.0 alone. Passing true makes each level raise the next one up; passing
    // false leaves the file update to the level where the call began.
    if (raiseEnclosing)
        if (WvfRepresentationNode* up = node.enclosingRepresentation())
            up->setVersion(WvfVersion::max(version, up->version()), true, false);
    // Comes last, after the whole chain of enclosing representations has been written.
    if (updateFile && node.file())
        node.file()->updateVersion();
}

// Default for representations that need no later format feature; classes that do override it.
WvfVersion WvfRepresentationNode::minimumFormatVersion()
{
    return WvfVersion::baseline;
}

void WvfRepresentationNode::setVersion(const WvfVersion& version, bool raiseEnclosing, bool updateFile)
{
    writeVersionTriple(*this, version, kUnset, raiseEnclosing, updateFile);
}

// Tests only that the dataset exists, without reading it.
bool WvfRepresentationNode::hasVersion() const
{
    return hasDataset("Version");
}

WvfVersion WvfRepresentationNode::version() const
{
    WvfVersion v;
    return readVersionTriple(*this, v) ? v : kUnset;
}

// Each component accessor reads the dataset again, and gives -1 when no version is stored. Call
// version() once when several components are needed.
int WvfRepresentationNode::versionMajor() const { return version().major; }
int WvfRepresentationNode::versionMinor() const { return version().minor; }
int WvfRepresentationNode::versionRevision() const { return version().revision; }

// A stored version takes precedence even when it is lower than the computed minimum.
WvfVersion WvfRepresentationNode::effectiveVersion()
{
    return hasVersion() ? version() : minimumFormatVersion();
}

WvfVersion WvfSpecularModelNode::minimumFormatVersion()
{
    return nonZeroByte(*this, "Fresnel") ? formatFeatureVersion(kFeatureFresnel) : WvfVersion::baseline;
}

// Within a class 1 representation the answer is the baseline, whatever the input and the flags
// say. Otherwise the result is the greatest of the input's version, the filter's own feature
// version, and the extra ones for class 2 and for "NoRefraction".
WvfVersion WvfClearCoatFilterNode::minimumFormatVersion()
{
    const ERepresentationClass top = topClass(*this);
    if (isClass(top, 1))
        return WvfVersion::baseline;
    WvfVersion v = WvfVersion::max(inputVersion(*this), formatFeatureVersion(kFeatureClearCoatFilter));
    if (isClass(top, 2))
        v = WvfVersion::max(v, formatFeatureVersion(kFeatureCarPaint2));
    if (nonZeroByte(*this, "NoRefraction"))
        v = WvfVersion::max(v, formatFeatureVersion(kFeatureClearCoatNoRefraction));
    return v;
}

// Input versions are asked through the virtual method, so a chain of filters is walked down to its
// innermost input and the greatest requirement wins.
WvfVersion WvfDisplacementFilterNode::minimumFormatVersion()
{
    return WvfVersion::max(inputVersion(*this), formatFeatureVersion(kFeatureDisplacementFilter));
}

WvfVersion WvfTransparencyFilterNode::minimumFormatVersion()
{
    return WvfVersion::max(inputVersion(*this), formatFeatureVersion(kFeatureTransparencyFilter));
}

// Class 1 is settled without looking at the operands. For other classes an operator without
// operands returns kUnset.
WvfVersion WvfRepresentationOperatorNode::minimumFormatVersion()
{
    if (isClass(topClass(*this), 1))
        return WvfVersion::baseline;
    return operandsVersion(*this);
}

// The operator form adds a requirement of its own only when the top representation is of class 0;
// elsewhere the operands alone decide.
WvfVersion WvfSummationOperatorNode::minimumFormatVersion()
{
    const WvfVersion v = WvfRepresentationOperatorNode::minimumFormatVersion();
    return isClass(topClass(*this), 0) ? WvfVersion::max(formatFeatureVersion(kFeatureOperatorForm), v) : v;
}

// Both the specular and the diffuse model are required; if either is missing, no version can be
// derived and kUnset is returned.
WvfVersion WvfSvbrdfNode::minimumFormatVersion()
{
    WvfSpecularModelNode* specular = specularModelNode();
    WvfDiffuseModelNode* diffuse = diffuseModelNode();
    if (!specular || !diffuse)
        return kUnset;
    WvfVersion v = WvfVersion::max(specular->minimumFormatVersion(), diffuse->minimumFormatVersion());
    if (WvfClearCoatFilterNode* coat = clearCoatNode())
        v = WvfVersion::max(v, coat->version());
    return v;
}

// If A looks up B and B looks up A, asking A asks B, which asks A again. That inner call is not
// entered and returns kUnset, so the maximum is formed from the other representations only.
WvfVersion WvfLayeredNode::minimumFormatVersion()
{
    LayeredRecursionGuard guard(this);
    WvfVersion v = kUnset;
    if (guard.entered())
        forEachLookedUp(*this, [&](WvfRepresentationNode& r) { v = WvfVersion::max(v, r.minimumFormatVersion()); });
    return v;
}

// A missing "Type" gives the none value, which minimumFormatVersion() treats as needing only the
// baseline.
ETabulatedBrdfParameterization WvfTabulatedBrdfNode::parameterization() const
{
    std::wstring text;
    return readWString("Type", text) ? ETabulatedBrdfParameterization::fromString(text)
                                     : ETabulatedBrdfParameterization();
}

WvfVersion WvfTabulatedBrdfNode::minimumFormatVersion()
{
    const ETabulatedBrdfParameterization p = parameterization();
    return !p.isNone() && p == ETabulatedBrdfParameterization::fromIndex(1) ? formatFeatureVersion(kFeatureCarPaint2)
                                                                             : WvfVersion::baseline;
}

// ---- Sizes ---------------------------------------------------------------------------

float WvfRepresentationNode::widthMM() { return defaultSizeMM(*this, true); }
float WvfRepresentationNode::heightMM() { return defaultSizeMM(*this, false); }
int WvfRepresentationNode::widthPixels() { return defaultSizePixels(*this, true); }
int WvfRepresentationNode::heightPixels() { return defaultSizePixels(*this, false); }

// An info node, when present, settles the answer: if it holds no width the result is 0 and the
// operands are not asked. Without one, the widest looked-up representation counts, so widths of 30
// and 50 give 50.
float WvfLayeredNode::widthMM()
{
    LayeredRecursionGuard guard(this);
    if (WvfRepresentationInfoNode* info = representationInfo())
        return info->widthMMOr(0.0f);
    float w = 0.0f;
    if (guard.entered())
        forEachLookedUp(*this, [&](WvfRepresentationNode& r) { w = std::max(w, r.widthMM()); });
    return w;
}

float WvfLayeredNode::heightMM()
{
    LayeredRecursionGuard guard(this);
    if (WvfRepresentationInfoNode* info = representationInfo())
        return info->heightMMOr(0.0f);
    float h = 0.0f;
    if (guard.entered())
        forEachLookedUp(*this, [&](WvfRepresentationNode& r) { h = std::max(h, r.heightMM()); });
    return h;
}

// Pixel sizes come from the looked-up representations alone; the info node is not consulted. A
// repeated question contributes 0, which cannot change the maximum.
int WvfLayeredNode::widthPixels()
{
    LayeredRecursionGuard guard(this);
    int w = 0;
    if (guard.entered())
        forEachLookedUp(*this, [&](WvfRepresentationNode& r) { w = std::max(w, r.widthPixels()); });
    return w;
}

int WvfLayeredNode::heightPixels()
{
    LayeredRecursionGuard guard(this);
    int h = 0;
    if (guard.entered())
        forEachLookedUp(*this, [&](WvfRepresentationNode& r) { h = std::max(h, r.heightPixels()); });
    return h;
}

// The order of the names is the order of preference: the first child found with a matching type is
// returned.
WvfResourceOperatorNode* WvfChunkedDataNode::chunkLookupOperator()
{
    WvfResourceOperatorCollectionNode* all = findResources();
    if (!all)
        return nullptr;
    for (const char* name : {"Chunks", "legacy.Chunks", "com.orvex.ChunkedData"})
        if (auto* op = all->getChildAs<WvfResourceOperatorNode>(name))
            return op;
    return nullptr;
}

// Chunk (0, 0) stands for the whole set when sizes are asked. The result is null when there is no
// operator or it is of another type, and callers then turn to the info node.
WvfResourceNode* WvfChunkedDataNode::firstChunk()
{
    auto* op = dynamic_cast<WvfChunkLookupOperatorNode*>(chunkLookupOperator());
    return op ? op->chunkSource(0, 0, nullptr) : nullptr;
}

// The chunk's own width is used only if it is positive. Otherwise the info node's value is taken,
// and 0 if that is missing too. The other three size methods follow the same order.
float WvfChunkedDataNode::widthMM()
{
    if (WvfResourceNode* chunk = firstChunk())
        if (const float w = chunk->widthMM(0.0f, false); w > 0.0f)
            return w;
    WvfRepresentationInfoNode* info = representationInfo();
    return info ? info->widthMMOr(0.0f) : 0.0f;
}

float WvfChunkedDataNode::heightMM()
{
    if (WvfResourceNode* chunk = firstChunk())
        if (const float h = chunk->heightMM(0.0f, false); h > 0.0f)
            return h;
    WvfRepresentationInfoNode* info = representationInfo();
    return info ? info->heightMMOr(0.0f) : 0.0f;
}

int WvfChunkedDataNode::widthPixels()
{
    if (WvfResourceNode* chunk = firstChunk())
        if (const int w = chunk->widthPixels(0, false); w > 0)
            return w;
    WvfRepresentationInfoNode* info = representationInfo();
    return info ? info->widthPixelOr(0) : 0;
}

int WvfChunkedDataNode::heightPixels()
{
    if (WvfResourceNode* chunk = firstChunk())
        if (const int h = chunk->heightPixels(0, false); h > 0)
            return h;
    WvfRepresentationInfoNode* info = representationInfo();
    return info ? info->heightPixelOr(0) : 0;
}

// Returns the first operand of the flakes type, or null; later ones are ignored.
WvfCarpaintFlakesNode* WvfCarpaintNode::flakes()
{
    WvfRepresentationEnumerationNode* all = operands();
    const int count = all ? all->childCount() : 0;
    for (int i = 0; i < count; ++i)
        if (auto* f = dynamic_cast<WvfCarpaintFlakesNode*>(all->member(i)))
            return f;
    return nullptr;
}

// The physical size is the "SynthSize" entry for the axis times the size of one patch: with {4, 3}
// and a patch width of 25 mm, axis 0 gives 100 mm. The info node is consulted only if the flakes,
// "SynthSize" or the patch dataset is missing.
float WvfCarpaintNode::flakesMM(int axis, const char* patchDataset, const char* infoDataset)
{
    std::int32_t synth[2] = {0, 0};
    WvfCarpaintFlakesNode* f = flakes();
    if (f && f->readIntArray("SynthSize", synth, 2) && f->hasDataset(patchDataset)) {
        float patch = 0.0f;
        // The dataset exists here, so a failed read gives a size of 0 instead of turning to the
        // info node.
        if (!f->readFloatArray(patchDataset, &patch, 1))
            patch = 0.0f;
        return static_cast<float>(synth[axis]) * patch;
    }
    float v = 0.0f;
    WvfRepresentationInfoNode* info = representationInfo();
    return info && info->readFloatArray(infoDataset, &v, 1) ? v : 0.0f;
}

// Unlike flakesMM(), this has no info node to fall back on and returns 0 without flakes or
// "SynthSize".
int WvfCarpaintNode::flakesPixels(int axis)
{
    std::int32_t synth[2] = {0, 0};
    WvfCarpaintFlakesNode* f = flakes();
    if (!f || !f->readIntArray("SynthSize", synth, 2))
        return 0;
    // "Patches" is patch count x height x width x channels.
    std::vector<std::uint64_t> shape;
    f->datasetShape("Patches", shape);
    // Width is dimension 2 and height dimension 1. With "Patches" of 64 x 128 x 256 x 3 and
    // "SynthSize" {4, 3}, the result is 4 * 256 = 1024 wide and 3 * 128 = 384 high. A shape with
    // too few dimensions counts as a patch of 0.
    const std::size_t dimension = axis == 0 ? 2 : 1;
    const std::uint64_t patch = dimension < shape.size() ? shape[dimension] : 0;
    // Limiting the patch size to 32 bits keeps the promise clampedProduct() relies on for its
    // 64-bit product.
    return clampedProduct(synth[axis], static_cast<std::int64_t>(std::min<std::uint64_t>(patch, 0xFFFFFFFFu)));
}

float WvfCarpaintNode::widthMM() { return flakesMM(0, "PatchesWidthMM", "WidthMM"); }
float WvfCarpaintNode::heightMM() { return flakesMM(1, "PatchesHeightMM", "HeightMM"); }
int WvfCarpaintNode::widthPixels() { return flakesPixels(0); }
int WvfCarpaintNode::heightPixels() { return flakesPixels(1); }

ESpecularVariant WvfCarpaintNode::brdfModel() const
{
    std::wstring text;
    return readWString("BrdfModel", text) ? ESpecularVariant::fromString(text) : ESpecularVariant();
}

// ---- Classes and descriptions -------------------------------------------------------------

bool WvfRepresentationNode::ownRepresentationClass(ERepresentationClass&) const
{
    // False means "no class of its own" and leaves the argument untouched; representationClass()
    // then goes on to the type key.
    return false;
}

bool WvfSvbrdfNode::ownRepresentationClass(ERepresentationClass& value) const
{
    value = ERepresentationClass::fromIndex(0);
    return true;
}

bool WvfCarpaintNode::ownRepresentationClass(ERepresentationClass& value) const
{
    value = ERepresentationClass::fromIndex(1);
    return true;
}

bool WvfDfmfNode::ownRepresentationClass(ERepresentationClass& value) const
{
    value = ERepresentationClass::fromIndex(3);
    return true;
}

bool WvfDpvfNode::ownRepresentationClass(ERepresentationClass& value) const
{
    value = ERepresentationClass::fromIndex(3);
    return true;
}

bool WvfLayeredNode::ownRepresentationClass(ERepresentationClass& value) const
{
    value = ERepresentationClass::fromIndex(4);
    return true;
}

// Sources are tried in order: the stored text, the enclosing representation, the class the node
// reports itself, and last the type key. The enclosing one must come before the node's own, or a
// part nested in a composite would report itself instead of the whole.
ERepresentationClass WvfRepresentationNode::representationClass()
{
    std::wstring text;
    // "CPA2" is mapped by hand before the general conversion. Once a text is stored, its
    // conversion is final, and the later sources are not tried.
    if (readWString("RepresentationClass", text))
        return text == L"CPA2" ? ERepresentationClass::fromIndex(2) : ERepresentationClass::fromString(text);
    // The parts of a composite representation report the class of the
    // representation they belong to.
    if (WvfRepresentationNode* up = enclosingRepresentation()) {
        // Recurses upwards, so the outermost representation with a known class determines the
        // result.
        const ERepresentationClass outer = up->representationClass();
        if (!outer.isNone())
            return outer;
    }
    ERepresentationClass own;
    if (ownRepresentationClass(own))
        return own;
    const std::string& key = typeKey();
    const std::size_t dot = key.rfind('.');
    // Keeps the part after the last dot, so "a.b.C" becomes "C"; a key without a dot is used
    // whole.
    const std::string tail = dot == std::string::npos ? key : key.substr(dot + 1);
    // Widens character by character, which suits plain ASCII keys.
    return ERepresentationClass::fromString(std::wstring(tail.begin(), tail.end()));
}

std::wstring WvfRepresentationNode::description()
{
    return representationClass().name();
}

// A stored text replaces the generated one. The fallback is virtual, so WvfSvbrdfNode supplies its
// longer form here.
std::wstring WvfRepresentationNode::representationDescription()
{
    std::wstring text;
    return readWString("RepresentationDescription", text) ? text : description();
}

// Appends the specular model to the class name, as in "N [M]". The base version is called by its
// qualified name, since a plain description() would call this method again.
std::wstring WvfSvbrdfNode::description()
{
    std::wstring text = WvfRepresentationNode::description();
    if (WvfSpecularModelNode* specular = specularModelNode())
        text += L" [" + specular->specularModel().name() + L"]";
    return text;
}

// ---- Specular models ------------------------------------------------------------------------

EAnisotropyVariant WvfSpecularModelNode::anisotropyVariant(WvfBaseNode*)
{
    return EAnisotropyVariant();
}

// A lobe table whose dimension 2 has size 3 identifies variant 0. Any other size, or a missing
// lookup or table, leaves the variant none.
EAnisotropyVariant WvfWardSpecularModelNode::anisotropyVariant(WvfBaseNode* context)
{
    auto* lookup = dynamic_cast<WvfResourceLookupOperatorNode*>(lobesResource());
    WvfDataNode* lobes = lookup ? lookup->dataSource(0, context) : nullptr;
    return lobes && lobes->dataDim(2) == 3 ? EAnisotropyVariant::fromIndex(0) : EAnisotropyVariant();
}

// ---- Representation lookups ---------------------------------------------------------------

WvfRepresentationNode* WvfRepresentationLookupNode::lookupDestination()
{
    // The cast turns a reference to something other than a representation into null.
    return dynamic_cast<WvfRepresentationNode*>(referencedNode("LookupDestination", std::string()));
}

// Takes a single step, so the result may itself be a lookup; finalTarget() follows the rest. The
// direct reference is preferred over the stored paths.
WvfRepresentationNode* WvfRepresentationLookupNode::resolve()
{
    if (WvfRepresentationNode* target = lookupDestination())
        return target;
    WvfFile* f = file();
    if (!f)
        return nullptr;
    for (const char* dataset : {"Source", "LookupDestinations"}) {
        const std::string path = readStringOr(dataset, std::string());
        // The first path that is not empty decides: if it leads to no representation the result is
        // null, and the second dataset is not tried.
        if (!path.empty())
            return dynamic_cast<WvfRepresentationNode*>(f->nodeAtPath(path));
    }
    return nullptr;
}

WvfRepresentationNode* WvfRepresentationLookupNode::finalTarget() const
{
    // The list starts with this node, so a lookup that points at itself is caught on the first
    // pass. For A to B to A, B is added, then A is recognised and the result is null.
    std::vector<const WvfBaseNode*> passed{this};
    WvfRepresentationNode* target = const_cast<WvfRepresentationLookupNode*>(this)->resolve();
    // A null target also ends the loop, so a chain that breaks off returns null.
    while (auto* next = dynamic_cast<WvfRepresentationLookupNode*>(target)) {
        if (std::any_of(passed.begin(), passed.end(), [&](const WvfBaseNode* n) { return isSameGroup(n, next); }))
            return nullptr;   // a circle of lookups stands for nothing
        passed.push_back(next);
        target = next->resolve();
    }
    return target;
}

// Reports the version stored at the final target, without computing a minimum from the target's
// contents.
WvfVersion WvfRepresentationLookupNode::minimumFormatVersion()
{
    return version();
}

// The lookup stores nothing itself: the version goes to the final target, and any raising starts
// from there. Without a target the call has no effect.
void WvfRepresentationLookupNode::setVersion(const WvfVersion& version, bool raiseEnclosing, bool updateFile)
{
    if (WvfRepresentationNode* target = finalTarget())
        target->setVersion(version, raiseEnclosing, updateFile);
}

WvfVersion WvfRepresentationLookupNode::version() const
{
    WvfRepresentationNode* target = finalTarget();
    return target ? target->version() : kUnset;
}

int WvfRepresentationLookupNode::versionMajor() const { return version().major; }
int WvfRepresentationLookupNode::versionMinor() const { return version().minor; }
int WvfRepresentationLookupNode::versionRevision() const { return version().revision; }

// ---- Colour specifications --------------------------------------------------------------------

void WvfColorSpecNode::setVersion(const WvfVersion& version, bool raiseEnclosing, bool updateFile)
{
    // Here the baseline is the absent value, so setting it removes the dataset and version() still
    // reads back the baseline.
    writeVersionTriple(*this, version, WvfVersion::baseline, raiseEnclosing, updateFile);
}

bool WvfColorSpecNode::hasVersion() const
{
    return hasDataset("Version");
}

WvfVersion WvfColorSpecNode::version() const
{
    WvfVersion v;
    return readVersionTriple(*this, v) ? v : WvfVersion::baseline;
}

int WvfColorSpecNode::versionMajor() const { return version().major; }
int WvfColorSpecNode::versionMinor() const { return version().minor; }
int WvfColorSpecNode::versionRevision() const { return version().revision; }

// ---- Representation info ------------------------------------------------------------------------

float WvfRepresentationInfoNode::widthMMOr(float fallback) const
{
    // The fallback covers only a failed read; a stored 0 is returned as it is. The other size
    // readers below behave the same way.
    float v = 0.0f;
    return readDatasetRaw("WidthMM", &v, 1, nativeFloatType()) ? v : fallback;
}

float WvfRepresentationInfoNode::heightMMOr(float fallback) const
{
    float v = 0.0f;
    return readDatasetRaw("HeightMM", &v, 1, nativeFloatType()) ? v : fallback;
}

std::int32_t WvfRepresentationInfoNode::widthPixelOr(std::int32_t fallback) const
{
    std::int32_t v = 0;
    return readDatasetRaw("WidthPixel", &v, 1, nativeInt32Type()) ? v : fallback;
}

std::int32_t WvfRepresentationInfoNode::heightPixelOr(std::int32_t fallback) const
{
    std::int32_t v = 0;
    return readDatasetRaw("HeightPixel", &v, 1, nativeInt32Type()) ? v : fallback;
}

std::string WvfRepresentationInfoNode::processingInfoName(const std::string& fallback) const
{
    return readStringOr("RProcessingInfo", fallback);
}

} // namespace wvf
