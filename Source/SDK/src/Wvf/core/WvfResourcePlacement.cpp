// Placing resources in a material's resource tree: walking and creating
// paths of resource containers, typed resource children, the creation of the
// node an operator's location names, and unique names.

#include <Wvf/WvfResourceOperatorNodes.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <algorithm>

namespace wvf {
namespace {

// Turns resource paths into typed nodes, finding or creating them, and decides what becomes of a
// node that already sits where an operator's new source should go. The public functions are thin
// typed fronts over a few templates that split a path, walk to the parent of its last part and
// then handle that last part as the wanted type. Creating an operator's source reads its location
// list, resolves the entry, and then fills the empty place, replaces the old node or moves to a
// prefixed location. That last case rewrites the operator's "ResourceLocations", so later lookups
// by the same index reach the new node.
bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Trims separators at both ends only; those between parts stay. "//a/b/" gives first = 2 and last
// = 5, hence "a/b". For text made of separators alone, first runs up to last and the result is
// empty, and the bound in the second loop keeps last from passing below first.
std::string stripSeparators(const std::string& location)
{
    std::size_t first = 0, last = location.size();
    while (first < last && isSeparator(location[first]))
        ++first;
    while (last > first && isSeparator(location[last - 1]))
        --last;
    return location.substr(first, last - first);
}

// Digits only, so "12" and "007" pass while "", "-1" and "1a" do not. The empty test is needed
// because all_of is true for an empty range.
bool isDecimal(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The typed child of a node, created (replacing) when asked.
template <class T>
T* typedResourceChild(WvfBaseNode* node, const std::string& name, bool create)
{
    // The null test lets callers pass on the result of a failed walk unchecked.
    return node ? node->getOrCreateChildAs<T>(name, create) : nullptr;
}

template <class T>
T* createAtPath(WvfBaseNode* context, const std::string& path, bool create, bool byNextName)
{
    if (!context)
        return nullptr;
    const std::vector<std::string> parts = splitNodePath(path);
    // A path without parts names the context itself, which is returned only if it already has type
    // T; nothing is created or replaced then, even with create set.
    if (parts.empty())
        return dynamic_cast<T*>(context);
    // The walk stops at the parent of the last part, because that part must become a T while the
    // ones before it become containers.
    WvfBaseNode* parent = walkOrCreateNodePath(context, parts, create, byNextName);
    return typedResourceChild<T>(parent, parts.back(), create);
}

template <class T>
T* findAtPath(WvfBaseNode* context, const std::string& path)
{
    if (!context)
        return nullptr;
    const std::vector<std::string> parts = splitNodePath(path);
    if (parts.empty())
        return dynamic_cast<T*>(context);
    // Unlike createAtPath, the walk here takes no create flag, and a missing parent or a last
    // child that is not found as a T gives null.
    WvfBaseNode* parent = walkNodePath(context, parts);
    return parent ? parent->getChildAs<T>(parts.back()) : nullptr;
}

// Whether a resource lookup operator of the file other than `op` names the
// node. Every operator counts, also those whose location lists repeat
// another's.
bool namedByAnotherOperator(WvfResourceNode* node, const WvfResourceOperatorNode* op)
{
    // Searches each representation of every material in the file, not just the material of `op`,
    // and stops at the first match. A missing file, material list or representation list counts as
    // zero entries, so the answer is then false.
    WvfFile* file = node->file();
    auto* materials = file ? file->findMaterials() : nullptr;
    const int materialTotal = materials ? materials->childCount() : 0;
    for (int i = 0; i < materialTotal; ++i) {
        auto* material = dynamic_cast<WvfMaterialNode*>(materials->childAt(i, false));
        auto* all = material ? material->findRepresentations() : nullptr;
        const int count = all ? all->childCount() : 0;
        for (int j = 0; j < count; ++j) {
            WvfRepresentationNode* r = all->member(j);
            std::vector<WvfResourceLookupOperatorNode*> operators;
            if (r)
                r->lookupOperators(operators, false);
            for (WvfResourceLookupOperatorNode* other : operators) {
                // The operator being given a new source does not count as another user; otherwise
                // its own reference would force a fresh location each time.
                if (isSameGroup(other, op))
                    continue;
                const std::size_t sources = other->sourceCount();
                for (std::size_t k = 0; k < sources; ++k)
                    if (isSameGroup(other->source(k, nullptr), node))
                        return true;
            }
        }
    }
    return false;
}

template <class T>
T* createSource(WvfResourceOperatorNode* op, std::size_t index, bool makeUnique, WvfBaseNode* context)
{
    if (!op)
        return nullptr;
    std::vector<std::string> locations;
    op->resourceLocations(locations);
    // An empty entry is refused here because it gives no name to create a node under.
    if (index >= locations.size() || locations[index].empty())
        return nullptr;
    const std::string stripped = stripSeparators(locations[index]);
    // The context is settled before anything is resolved, as the resolving, the fresh name and the
    // creation must all refer to the same root.
    if (!context)
        context = op->materialResources(true);
    if (!context)
        return nullptr;

    WvfResourceNode* taken = WvfResourceOperatorNode::resolveSource(context, stripped);
    // The place is free, so the operator's entry already names the new node and the list needs no
    // rewriting.
    if (!taken)
        return createAtPath<T>(context, locations[index], true, true);

    // A node another operator still draws on is not ours to delete: the new
    // node then goes to a place of its own, as with makeUnique.
    const bool fresh = makeUnique || namedByAnotherOperator(taken, op);
    if (fresh) {
        // With "Maps/Base" taken, the node goes to "0_Maps/Base", or to "1_Maps/Base" if that
        // resolves too. The old node stays untouched for whoever else uses it.
        const std::string location = freshLocation(context, locations[index]);
        T* created = createAtPath<T>(context, location, true, true);
        // The list names the new place only once there is a node at it.
        if (created) {
            locations[index] = location;
            op->writeAsciiStringList("ResourceLocations", locations);
        }
        return created;
    }
    // The old node may be of a different type than T, so it is removed before its name is used
    // again. If the removal fails nothing is created, and `taken` must not be used past this
    // point.
    if (!removeNode(taken))
        return nullptr;
    return createAtPath<T>(context, stripped, true, true);
}

// Read-only counterpart of createSource: the entry is looked up as listed, and an index past the
// list or a missing context gives null.
template <class T>
T* lookupSource(WvfResourceOperatorNode* op, std::size_t index, WvfBaseNode* context)
{
    if (!op)
        return nullptr;
    std::vector<std::string> locations;
    op->resourceLocations(locations);
    if (index >= locations.size())
        return nullptr;
    if (!context)
        context = op->findMaterialResources();
    return context ? findAtPath<T>(context, locations[index]) : nullptr;
}

} // namespace

// ---- Typed children ---------------------------------------------------------------------

WvfDataNode* WvfBaseNode::dataChild(const std::string& name, bool create)
{
    return typedResourceChild<WvfDataNode>(this, name, create);
}

WvfMipMapNode* WvfBaseNode::mipMapChild(const std::string& name, bool create)
{
    return typedResourceChild<WvfMipMapNode>(this, name, create);
}

WvfTrichromaticColorNode* WvfBaseNode::trichromaticColorChild(const std::string& name, bool create)
{
    return typedResourceChild<WvfTrichromaticColorNode>(this, name, create);
}

WvfUniformNode* WvfBaseNode::uniformChild(const std::string& name, bool create)
{
    return typedResourceChild<WvfUniformNode>(this, name, create);
}

WvfArithmeticResourceOperatorNode* WvfBaseNode::arithmeticOperatorChild(const std::string& name, bool replace)
{
    return createTypedChild<WvfArithmeticResourceOperatorNode>(name, replace);
}

WvfResourceLookupOperatorNode* WvfBaseNode::appendResourceLookupOperator()
{
    // The name is the current child count, which continues a numbering from 0: with children "0",
    // "1" and "2" the new one is "3". This relies on the numbering having no gaps.
    return createTypedChild<WvfResourceLookupOperatorNode>(intToText(childCount()), false);
}

WvfDataNode* WvfMipMapNode::appendLevel()
{
    return createTypedChild<WvfDataNode>(intToText(childCount()), false);
}

WvfResourceOperatorCollectionNode* WvfBaseNode::enclosingResources() const
{
    // Starts at the parent, so a collection asked about itself reports the next one further out,
    // and the nearest ancestor wins.
    for (WvfBaseNode* p = parent(); p; p = p->parent())
        if (auto* all = dynamic_cast<WvfResourceOperatorCollectionNode*>(p))
            return all;
    return nullptr;
}

// ---- Paths ----------------------------------------------------------------------------------

WvfBaseNode* walkOrCreateNodePath(WvfBaseNode* context, const std::vector<std::string>& parts, bool create,
                                  bool byNextName)
{
    if (!context || parts.empty())
        return nullptr;
    WvfBaseNode* node = context;
    // The last part is left to the caller, so a path of one part returns the context unchanged.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".")
            continue;
        // The cast applies to ".." as well, so a walk cannot climb to a parent that is not a
        // resource node. An existing resource child is followed whatever its kind.
        WvfBaseNode* next = dynamic_cast<WvfResourceNode*>(part == ".." ? node->parent() : node->getChild(part));
        if (!next) {
            // A parent cannot be created, so a failed ".." ends the walk even with create set.
            if (!create || part == "..")
                return nullptr;
            // The name that follows decides the container kind: for "Layers/0/Color", "Layers"
            // becomes an enumeration because "0" is decimal, while "0" becomes a collection
            // because "Color" is not. Without byNextName both become collections.
            if (byNextName && isDecimal(parts[i + 1]))
                next = node->getOrCreateChildAs<WvfResourceEnumerationNode>(part, true);
            else
                next = node->getOrCreateChildAs<WvfResourceCollectionNode>(part, true);
            if (!next)
                return nullptr;
        }
        node = next;
    }
    return node;
}

// The templates above are local to this source file, so each type that others need at a path has
// its own named function such as this one.
WvfDataNode* createDataAtPath(WvfBaseNode* context, const std::string& path, bool create, bool byNextName)
{
    return createAtPath<WvfDataNode>(context, path, create, byNextName);
}

WvfMipMapNode* createMipMapAtPath(WvfBaseNode* context, const std::string& path, bool create, bool byNextName)
{
    return createAtPath<WvfMipMapNode>(context, path, create, byNextName);
}

WvfTrichromaticColorNode* createTrichromaticColorAtPath(WvfBaseNode* context, const std::string& path, bool create,
                                                        bool byNextName)
{
    return createAtPath<WvfTrichromaticColorNode>(context, path, create, byNextName);
}

WvfUniformNode* createUniformAtPath(WvfBaseNode* context, const std::string& path, bool create, bool byNextName)
{
    return createAtPath<WvfUniformNode>(context, path, create, byNextName);
}

WvfMipMapNode* findMipMapAtPath(WvfBaseNode* context, const std::string& path)
{
    return findAtPath<WvfMipMapNode>(context, path);
}

WvfUniformNode* findUniformAtPath(WvfBaseNode* context, const std::string& path)
{
    return findAtPath<WvfUniformNode>(context, path);
}

// The prefix lands on the first part of the path, so "/Maps/Base" gives "0_Maps/Base" and not
// "Maps/0_Base". Nothing is reserved: until a node is created there, another call with the same
// arguments returns the same text.
std::string freshLocation(WvfBaseNode* context, const std::string& location)
{
    const std::string stripped = stripSeparators(location);
    for (int k = 0;; ++k) {
        std::string candidate = intToText(k) + "_" + stripped;
        if (!WvfResourceOperatorNode::resolveSource(context, candidate))
            return candidate;
    }
}

// ---- Operator sources -------------------------------------------------------------------------

WvfDataNode* WvfResourceOperatorNode::createDataSource(WvfResourceOperatorNode* op, std::size_t index,
                                                       bool makeUnique, WvfBaseNode* context)
{
    return createSource<WvfDataNode>(op, index, makeUnique, context);
}

WvfMipMapNode* WvfResourceOperatorNode::createMipMapSource(WvfResourceOperatorNode* op, std::size_t index,
                                                           bool makeUnique, WvfBaseNode* context)
{
    return createSource<WvfMipMapNode>(op, index, makeUnique, context);
}

WvfTrichromaticColorNode* WvfResourceOperatorNode::createTrichromaticColorSource(WvfResourceOperatorNode* op,
                                                                                 std::size_t index, bool makeUnique,
                                                                                 WvfBaseNode* context)
{
    return createSource<WvfTrichromaticColorNode>(op, index, makeUnique, context);
}

WvfUniformNode* WvfResourceOperatorNode::createUniformSource(WvfResourceOperatorNode* op, std::size_t index,
                                                             bool makeUnique, WvfBaseNode* context)
{
    return createSource<WvfUniformNode>(op, index, makeUnique, context);
}

WvfMipMapNode* WvfResourceOperatorNode::mipMapSource(WvfResourceOperatorNode* op, std::size_t index,
                                                     WvfBaseNode* context)
{
    return lookupSource<WvfMipMapNode>(op, index, context);
}

WvfUniformNode* WvfResourceOperatorNode::uniformSource(WvfResourceOperatorNode* op, std::size_t index,
                                                       WvfBaseNode* context)
{
    return lookupSource<WvfUniformNode>(op, index, context);
}

// ---- Names ------------------------------------------------------------------------------------

std::string uniqueName(const std::string& base, const std::set<std::string>& names, const std::string& separator)
{
    // The base is kept as it is when free; numbering starts at 1 after that. With "Mat" and
    // "Mat_1" present and separator "_", the result is "Mat_2". The result is not added to the
    // set, so a caller naming several things must insert each one before asking again.
    if (!names.count(base))
        return base;
    for (long long n = 1;; ++n) {
        std::string candidate = base + separator + std::to_string(n);
        if (!names.count(candidate))
            return candidate;
    }
}

std::string uniqueNameAmong(const std::string& base, const std::vector<std::string>& names,
                            const std::string& separator)
{
    // The set is built anew on each call, so a caller with many names to make does better to keep
    // a set and use uniqueName directly.
    return uniqueName(base, std::set<std::string>(names.begin(), names.end()), separator);
}

} // namespace wvf
