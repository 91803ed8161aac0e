// References between the nodes of a file: path macros, reading, writing,
// resolving and making references, and the chain of superseding nodes.

#include <Wvf/WvfBaseNode.h>

#include "FileStorage.h"
#include "Hdf5Util.h"

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <cstdint>
#include <set>
#include <utility>

namespace wvf {
namespace {

// These spellings are stored in files as part of reference texts, so changing one would leave
// existing references unexpanded.
const char* const kColorSpecsVariable = "$(COLORSPECS)";
const char* const kDeviceSpecsVariable = "$(DEVICESPECS)";
const char* const kMaterialsVariable = "$(MATERIALS)";
// The closing bracket belongs to the macro. That keeps "$(MATERIAL)" from matching inside
// "$(MATERIALS)" or "$(MATERIAL_RESOURCES)", so the macros can be replaced in any order.
const char* const kMaterial = "$(MATERIAL)";
const char* const kMaterialResources = "$(MATERIAL_RESOURCES)";
const char* const kMaterialRepresentations = "$(MATERIAL_REPRESENTATIONS)";
const char* const kRepresentation = "$(REPRESENTATION)";
const char* const kTopRepresentation = "$(TOP_REPRESENTATION)";

bool containsText(const std::string& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

// Replaces every occurrence; the scan continues after the inserted text, so a
// replacement that contains the macro itself cannot make it loop.
void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The material a material macro stands for: the node itself when it is a
// material, else the material that holds it.
WvfMaterialNode* macroMaterial(const WvfBaseNode* node)
{
    if (auto* m = dynamic_cast<const WvfMaterialNode*>(node))
        return const_cast<WvfMaterialNode*>(m);
    return node->enclosingMaterial();
}

// The representation "$(REPRESENTATION)" stands for, likewise.
WvfRepresentationNode* macroRepresentation(const WvfBaseNode* node)
{
    if (auto* r = dynamic_cast<const WvfRepresentationNode*>(node))
        return const_cast<WvfRepresentationNode*>(r);
    return node->enclosingRepresentation();
}

WvfRepresentationNode* outermost(WvfRepresentationNode* r)
{
    // Climbs until no representation encloses the current one; r itself is returned if it is not
    // nested. It must not be null, which the caller checks first.
    while (WvfRepresentationNode* up = r->enclosingRepresentation())
        r = up;
    return r;
}

bool groupIdentity(const WvfBaseNode* node, hdf::ObjectId& id)
{
    // A negative handle means that the node has no open group, hence no identity. The id may be
    // used only when the result is true.
    return node && NodeStorage::group(*node) >= 0 && hdf::objectId(NodeStorage::group(*node), id);
}

} // namespace

bool isSameGroup(const WvfBaseNode* a, const WvfBaseNode* b)
{
    // Null is not the same as anything, not even as another null, so callers may pass the result
    // of a failed lookup directly.
    if (!a || !b)
        return false;
    // Equal pointers are settled before the groups are asked, so a node without a group still
    // equals itself. Different node objects are equal when both groups have the same object id.
    if (a == b)
        return true;
    hdf::ObjectId ia, ib;
    return groupIdentity(a, ia) && groupIdentity(b, ib) && ia == ib;
}

bool WvfBaseNode::expandPathMacros(std::string& text) const
{
    // The three collection macros stand for fixed absolute paths and need no context, so they are
    // replaced even when the call later returns false.
    replaceAll(text, kColorSpecsVariable, "/com.orvex.ColorSpecs");
    replaceAll(text, kDeviceSpecsVariable, "/com.orvex.DeviceSpecs");
    replaceAll(text, kMaterialsVariable, "/com.orvex.Materials");

    bool result = true;
    if (containsText(text, kMaterial) || containsText(text, kMaterialResources) ||
        containsText(text, kMaterialRepresentations)) {
        if (WvfMaterialNode* m = macroMaterial(this)) {
            const std::string p = m->path();
            replaceAll(text, kMaterial, p);
            replaceAll(text, kMaterialResources, p + "/com.orvex.Resources");
            replaceAll(text, kMaterialRepresentations, p + "/com.orvex.Representations");
        } else {
            // Outside a material these macros stay in the text. The failure is only noted, so that
            // representation macros in the same text still get their turn.
            result = false;
        }
    }

    if (containsText(text, kRepresentation) || containsText(text, kTopRepresentation)) {
        WvfRepresentationNode* r = macroRepresentation(this);
        // Returns with the representation macros still in place, while earlier replacements stay.
        // On false, text is therefore possibly half expanded and not the original.
        if (!r)
            return false;
        replaceAll(text, kRepresentation, r->path());
        // For a representation nested in others, the two macros differ: the first names the
        // nearest one, this one the outermost.
        replaceAll(text, kTopRepresentation, outermost(r)->path());
    }
    return result;
}

WvfBaseNode* WvfBaseNode::resolveReference(const std::string& text)
{
    std::string expanded = text;
    expandPathMacros(expanded);   // an unexpanded macro simply names no child
    WvfBaseNode* start = this;
    // A leading slash or backslash makes the path start at the file's root; otherwise it is
    // relative to this node. The test has to follow the expansion, because a text such as
    // "$(MATERIALS)/A" becomes absolute only then. A node without a file can resolve relative
    // paths only.
    if (!expanded.empty() && (expanded[0] == '/' || expanded[0] == '\\')) {
        start = m_file ? static_cast<WvfBaseNode*>(m_file->root()) : nullptr;
        if (!start)
            return nullptr;
    }
    return start->getNodeByPath(expanded);
}

bool WvfBaseNode::readReference(const std::string& name, std::string& text, bool expand) const
{
    text.clear();
    // The dataset has to carry the link datatype. A plain string that happens to look like a path
    // is not taken for a reference.
    if (!hasDataset(name) || datasetDatatype(name) != EDatatype::fromString(L"link"))
        return false;
    std::string stored;
    if (!readNarrowString(name, stored))
        return false;
    // The outcome of the expansion is not passed on: the call still returns true when a macro had
    // no context, and the text then keeps that macro.
    if (expand)
        expandPathMacros(stored);
    text = std::move(stored);
    return true;
}

std::string WvfBaseNode::readReferenceOr(const std::string& name, bool expand, const std::string& fallback) const
{
    std::string text;
    // The fallback is for a reference that is missing or unreadable. One that was read is returned
    // as it stands.
    if (readReference(name, text, expand))
        return text;
    if (fallback.empty())
        return std::string();
    // The fallback may contain macros too and is expanded like a stored text, in the context of
    // this node.
    text = fallback;
    if (expand)
        expandPathMacros(text);
    return text;
}

WvfBaseNode* WvfBaseNode::referencedNode(const std::string& name, const std::string& fallback)
{
    // Read unexpanded, since resolveReference() does the expansion itself.
    const std::string reference = readReferenceOr(name, false, fallback);
    return reference.empty() ? nullptr : resolveReference(reference);
}

bool WvfBaseNode::writeReference(const std::string& name, const std::string& text)
{
    // Asked first, so that the removal for an empty text is refused as well as the writing.
    if (refuseWrite())
        return false;
    if (text.empty())
        return removeDataset(name);
    // The string alone is not enough: without the link datatype readReference() would not accept
    // the dataset. Both steps have to succeed.
    return writeAsciiString(name, text) && setDatasetDatatype(name, EDatatype::fromString(L"link"));
}

std::string WvfBaseNode::makeReference(const WvfBaseNode* target, bool relativeToSelf, bool useMacros) const
{
    if (!target || !target->file())
        return std::string();
    const WvfBaseNode* root = target->file()->root();

    // The nodes the macros stand for, seen from this node; each macro is used
    // only where it expands back to the same node.
    const WvfBaseNode* colorSpecs = nullptr;
    const WvfBaseNode* deviceSpecs = nullptr;
    const WvfBaseNode* materials = nullptr;
    WvfMaterialNode* material = nullptr;
    const WvfBaseNode* materialResources = nullptr;
    const WvfBaseNode* materialRepresentations = nullptr;
    const WvfRepresentationNode* representation = nullptr;
    const WvfRepresentationNode* top = nullptr;
    // The nodes are only looked up, with the find functions, so that making a reference does not
    // add collections to the file. Any that is missing stays null, and its macro is not used.
    if (useMacros) {
        if (m_file) {
            colorSpecs = m_file->findColorSpecs();
            deviceSpecs = m_file->findDeviceSpecs();
            materials = m_file->findMaterials();
        }
        material = macroMaterial(this);
        if (material) {
            materialResources = material->findResources();
            materialRepresentations = material->findRepresentations();
        }
        representation = macroRepresentation(this);
        top = topRepresentation();
    }

    // The path grows from the target upwards, each step putting a name in front. For a target T in
    // the resources of this node's material, acc is "/T" when the climb meets the resource
    // collection, which gives "$(MATERIAL_RESOURCES)/T".
    std::string acc;
    for (const WvfBaseNode* cur = target; cur && cur != root; cur = cur->parent()) {
        // "." names this node only when a separator follows it.
        if (relativeToSelf && cur == this)
            return acc.empty() ? std::string("./") : "." + acc;
        if (useMacros) {
            if (colorSpecs && cur == colorSpecs)
                return kColorSpecsVariable + acc;
            if (deviceSpecs && cur == deviceSpecs)
                return kDeviceSpecsVariable + acc;
            if (materials && cur == materials)
                return kMaterialsVariable + acc;
            if (material && cur == material)
                return kMaterial + acc;
            if (materialResources && cur == materialResources)
                return kMaterialResources + acc;
            if (materialRepresentations && cur == materialRepresentations)
                return kMaterialRepresentations + acc;
            // Tested before the top representation: where the enclosing representation is also the
            // outermost, both pointers name the same node and this macro is the one written.
            if (representation && cur == representation)
                return kRepresentation + acc;
            if (top && cur == top)
                return kTopRepresentation + acc;
        }
        acc = "/" + cur->name() + acc;
    }
    // No shorter form was met on the way up, so this is the absolute path from the root. It is
    // empty when the target is the root itself.
    return acc;
}

WvfRepresentationNode* WvfBaseNode::topRepresentation() const
{
    if (!m_file)
        return nullptr;
    // Goes through the macro, so that "top representation" has one definition, the one in
    // expandPathMacros(). A node that is itself a representation outside any other gets itself.
    std::string path = kTopRepresentation;
    if (!expandPathMacros(path))
        path.clear();
    return dynamic_cast<WvfRepresentationNode*>(m_file->nodeAtPath(path));
}

WvfBaseNode* latestSupersedingNode(WvfBaseNode* node, const WvfVersion& sdkVersion)
{
    if (!node)
        return nullptr;
    // Both the node objects and their groups are remembered: the same group
    // may be reached as different node objects through different links.
    std::set<const WvfBaseNode*> passedNodes{node};
    std::set<hdf::ObjectId> passedGroups;
    auto remember = [&](const WvfBaseNode* n) {
        passedNodes.insert(n);
        hdf::ObjectId id;
        // A node without a group identity is remembered by its pointer alone.
        if (groupIdentity(n, id))
            passedGroups.insert(id);
    };
    auto passed = [&](const WvfBaseNode* n) {
        hdf::ObjectId id;
        return passedNodes.count(n) > 0 || (groupIdentity(n, id) && passedGroups.count(id) > 0);
    };
    remember(node);

    WvfBaseNode* next = node->referencedNode("NodeSupersededBy", std::string());
    // The test for nodes already passed ends a ring of references: if A names B and B names A,
    // starting from A gives B.
    while (next && !passed(next)) {
        std::int32_t minimum[3] = {0, 0, 0};
        // A successor without a readable MinSDKVersion, or one that needs a newer SDK, ends the
        // search, and what lies behind it is not looked at. With SDK 1.5.0 and a chain from A to B
        // (minimum 1.2.0) to C (minimum 2.0.0), the result is B.
        if (!next->readIntArray("MinSDKVersion", minimum, 3) ||
            WvfVersion(minimum[0], minimum[1], minimum[2]) > sdkVersion)
            break;
        node = next;
        remember(node);
        next = node->referencedNode("NodeSupersededBy", std::string());
    }
    // The last usable node, which is the starting node when it has no usable successor; null comes
    // only from a null argument.
    return node;
}

} // namespace wvf
