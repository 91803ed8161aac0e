// The node tree: reference counts, the children index, look-ups by name,
// index and path, and the changes of the tree (create, link, remove, move,
// renumber, change type).

#include <Wvf/WvfBaseNode.h>

#include "ChildrenContainer.h"
#include "FileStorage.h"
#include "Hdf5Util.h"
#include "NodeLoading.h"

#include <LUMERIX/utils/core/Error.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodeRegistry.h>
#include <Wvf/WvfNodes.h>
#include <base/NumberText.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>

namespace wvf {
namespace {

const char* const kReadOnlyWarning = "File is read-only. No data written or removed.";
// createChild writes this attribute into a node's group, and resolveStoredTypeKey reads it when a
// stored group is turned into a node. A group without it is still a child and is loaded under the
// type key of WvfRegularNode.
const char* const kTypeAttribute = "wvf.type";

// The node's path for log messages. An empty path, which a node without a file has, is shown as
// "/", so that a message does not end in nothing.
std::string describe(const WvfBaseNode* node)
{
    const std::string p = node->path();
    return p.empty() ? std::string("/") : p;
}

// The object identities of a node's group and of its ancestors' groups.
std::vector<hdf::ObjectId> enclosingGroupIds(const WvfBaseNode* node)
{
    std::vector<hdf::ObjectId> ids;
    for (const WvfBaseNode* p = node; p; p = p->parent()) {
        hdf::ObjectId id;
        // A group whose identity cannot be told is left out, so the result may be shorter than the
        // chain of parents. The node's own group comes first and the outermost last.
        if (NodeStorage::groupObjectId(*p, id))
            ids.push_back(id);
    }
    return ids;
}

bool contains(const std::vector<hdf::ObjectId>& ids, const hdf::ObjectId& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The links of a group that lead to groups, without those that lead back to
// the group itself or to an enclosing group: a walk over the tree must end
// even in a file whose links form a loop.
std::vector<hdf::ListedLink> childGroupLinks(const WvfBaseNode* node, bool byCreationOrder)
{
    std::vector<hdf::ListedLink> groups;
    if (NodeStorage::group(*node) < 0)
        return groups;
    // The identities are gathered once, before the links are listed, because the chain of parents
    // is the same for every link. They include the node's own group, so a link back to the group
    // itself is dropped as well.
    const auto enclosing = enclosingGroupIds(node);
    for (auto& link : FileStorage::listLinks(*node, byCreationOrder))
        if (link.target == hdf::LinkTarget::Group && !contains(enclosing, link.id))
            groups.push_back(std::move(link));
    return groups;
}

// Whether the group `to` lies in the subtree of the group `from` (or is it),
// following every link. Used to refuse links and moves that would put a group
// below itself.
bool reaches(hid_t from, const hdf::ObjectId& to)
{
    // Depth-first walk over the file, not over the loaded nodes, so groups that have no node yet
    // are seen too. An answer of true stops the caller, and therefore a failure to identify or
    // open a group also gives true.
    hdf::ObjectId start;
    if (!hdf::objectId(from, start))
        return true;   // cannot tell: refuse rather than risk a loop
    if (start == to)
        return true;
    std::set<hdf::ObjectId> visited{start};
    std::vector<hdf::Handle> pending;
    // The start is opened a second time so that the walk owns a handle of its own. Closing it then
    // leaves the caller's identifier open.
    pending.push_back(hdf::Handle(H5Oopen(from, ".", H5P_DEFAULT), H5Oclose));
    while (!pending.empty()) {
        hdf::Handle group = std::move(pending.back());
        pending.pop_back();
        if (!group)
            return true;
        for (const auto& link : hdf::listLinks(group.get(), false)) {
            if (link.target != hdf::LinkTarget::Group)
                continue;
            if (link.id == to)
                return true;
            // The insertion tells whether the group is new. A group linked from two places is
            // opened once, and a loop among the links ends here instead of filling `pending` for
            // ever.
            if (visited.insert(link.id).second)
                pending.push_back(hdf::groupHandle(H5Gopen2(group.get(), link.name.c_str(), H5P_DEFAULT)));
        }
    }
    return false;
}

// Accepts the spelling of a non-negative number without leading zeros: "0", "7" and "12" pass,
// while "", "-1" and "007" do not. Two names that pass can therefore never stand for the same
// number.
bool isPlainDecimal(const std::string& text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return text == "0" || text[0] != '0';
}

} // namespace

// ---- Type keys ----------------------------------------------------------------

namespace detail {

std::string simpleTypeKey(const char* keyName)
{
    return std::string("com.orvex.") + keyName;
}

// For "Enumeration" and "com.orvex.Resource" this gives
// "com.orvex.Enumeration<com.orvex.Resource>". `inner` must already be a full key, as the prefix
// is put before the wrapper alone.
std::string wrappedTypeKey(const char* wrapper, const std::string& inner)
{
    return std::string("com.orvex.") + wrapper + "<" + inner + ">";
}

// The two inner keys are joined by a comma without a blank. resolveStoredTypeKey compares whole
// keys as text, so a different spacing here would no longer match its literals.
std::string wrappedTypeKey(const char* wrapper, const std::string& inner, const std::string& base)
{
    return std::string("com.orvex.") + wrapper + "<" + inner + "," + base + ">";
}

} // namespace detail

// Starts from the regular key, replaces it by the stored one, adapts two keys to the place where
// the group lies, and falls back to the regular key when the registry does not know the result.
// These last changes affect the answer alone; the key in the file stays as it was. `parent` must
// not be null, since it is used without a check for an enumeration.
std::string resolveStoredTypeKey(std::int64_t childGroup, const WvfBaseNode* parent, bool writeMissingKey)
{
    std::string key = WvfRegularNode::staticTypeKey();
    // The read fails alike for a missing key; only a key that is there but
    // unreadable is not written anew.
    WvfString stored;
    if (readStringAttribute(childGroup, kTypeAttribute, stored)) {
        key = stored.toTypeKey();
    } else if (writeMissingKey && H5Aexists(childGroup, kTypeAttribute) <= 0) {
        if (!writeStringAttribute(childGroup, kTypeAttribute, WvfString(key)))
            hdf::logError("Could not write the type key of an untyped group below " + describe(parent));
    }

    if (key == "com.orvex.Collection<com.orvex.Resource,com.orvex.Resource>") {
        if (dynamic_cast<const WvfRepresentationNode*>(parent))
            key = "com.orvex.Collection<com.orvex.ResourceOperator>";
    } else if (key == "com.orvex.Enumeration<com.orvex.Resource>") {
        // The same rule for lazy and eager loading: a chunk lookup operator as
        // the parent or above it.
        if (dynamic_cast<const WvfChunkLookupOperatorNode*>(parent) || parent->enclosingChunkLookupOperator())
            key = "com.orvex.Enumeration<com.orvex.Regular,com.orvex.Regular>";
    }

    if (!NodeRegistry::instance().contains(key))
        key = WvfRegularNode::staticTypeKey();
    return key;
}

// ---- Construction, identity ---------------------------------------------------

WvfBaseNode::WvfBaseNode() : m_children(std::make_shared<ChildrenContainer>()) {}

// Children are released before the file's records and the group go. The list is copied and the
// index emptied first, so the index never holds a pointer to a child that release() has just
// deleted.
WvfBaseNode::~WvfBaseNode()
{
    const auto& byName = m_children->byName();
    std::vector<WvfBaseNode*> children(byName.begin(), byName.end());
    m_children->clear();
    for (WvfBaseNode* child : children) {
        if (child->m_parent == this)
            child->m_parent = nullptr;   // a child listed elsewhere too must not point back here
        if (child->m_refCount > 0)
            child->release();
    }
    // The records kept under this node or its group identifier are dropped while that identifier
    // is still open. If the lazy entry stayed behind, getChild could be handed a deleted node for
    // the same group.
    if (m_file) {
        FileStorage::forgetLazyNode(*m_file, this, m_groupId);
        if (m_groupId > 0) {
            FileStorage::releaseDatasets(*m_file, m_groupId);
            FileStorage::forgetLinkVerdicts(*m_file, m_groupId);
        }
    }
    if (m_groupId > 0) {
        hdf::quiet();
        H5Gclose(m_groupId);
    }
}

WvfBaseNode* WvfBaseNode::resolve()
{
    return this;
}

// Sets the name and the file and nothing else. Parent, group identifier and reference are set by
// whoever enters the node, as in getChild and createChild.
void WvfBaseNode::attach(WvfFile* file, const std::string& name)
{
    m_name = sanitizeNodeName(name);
    m_file = file;
}

bool WvfBaseNode::isCollection() const { return false; }
bool WvfBaseNode::isEnumeration() const { return false; }
bool WvfBaseNode::isRepresentation() const { return false; }
bool WvfBaseNode::isResource() const { return false; }

void WvfRegularNode::attach(WvfFile* file, const std::string& name)
{
    WvfBaseNode::attach(file, name);
}

// Each listing in a parent's index holds one reference, taken when the node is entered. When the
// last one goes the node deletes itself, so a caller must not touch it after release() unless it
// holds a reference of its own.
void WvfBaseNode::release()
{
    if (m_refCount < 1)
        LX_THROW_RUNTIME_ERROR("Bad ref count!");
    if (--m_refCount == 0)
        delete this;
}

bool WvfBaseNode::isReadOnly() const
{
    return m_file && m_file->isReadOnly();
}

// True means that the caller has to stop; the refusal is then already logged and noted at the
// file. A node without a file is not read-only, so the writing methods still check the group
// identifier themselves.
bool WvfBaseNode::refuseWrite() const
{
    if (!isReadOnly())
        return false;
    hdf::logWarning(kReadOnlyWarning);
    if (m_file)
        m_file->noteFailure(kReadOnlyWarning);
    return true;
}

void WvfBaseNode::reportWriteFailure(const std::string& reason) const
{
    hdf::logError(reason);
    if (m_file)
        m_file->noteFailure(reason);
}

bool WvfBaseNode::lazy() const
{
    return m_file && m_file->isLazy();
}

std::string WvfBaseNode::where() const
{
    return describe(this);
}

std::string WvfBaseNode::path() const
{
    return m_file ? m_file->nodePath(this) : std::string();
}

std::wstring WvfBaseNode::filePath() const
{
    return m_file ? m_file->path() : std::wstring();
}

// The search begins at the parent, so a material is not its own enclosing material. With nested
// ones the nearest wins. The two searches below work alike.
WvfMaterialNode* WvfBaseNode::enclosingMaterial() const
{
    for (WvfBaseNode* p = m_parent; p; p = p->m_parent)
        if (auto* m = dynamic_cast<WvfMaterialNode*>(p))
            return m;
    return nullptr;
}

WvfRepresentationNode* WvfBaseNode::enclosingRepresentation() const
{
    for (WvfBaseNode* p = m_parent; p; p = p->m_parent)
        if (auto* r = dynamic_cast<WvfRepresentationNode*>(p))
            return r;
    return nullptr;
}

WvfChunkLookupOperatorNode* WvfBaseNode::enclosingChunkLookupOperator() const
{
    for (WvfBaseNode* p = m_parent; p; p = p->m_parent)
        if (auto* c = dynamic_cast<WvfChunkLookupOperatorNode*>(p))
            return c;
    return nullptr;
}

// A node counts as its own ancestor, and a null `node` gives false. The walk follows m_parent, so
// a node listed by several parents is found below just one of them; listsBelow looks through the
// children instead.
bool WvfBaseNode::isAncestorOf(const WvfBaseNode* node) const
{
    for (const WvfBaseNode* p = node; p; p = p->m_parent)
        if (p == this)
            return true;
    return false;
}

bool WvfBaseNode::isWithin(const WvfBaseNode* ancestor, const WvfBaseNode* node)
{
    return node && ancestor && ancestor->isAncestorOf(node);
}

// 0 gives the node itself, 1 its parent, 2 the parent's parent. The result is null once the count
// goes past the root.
WvfBaseNode* WvfBaseNode::ancestorAt(int n)
{
    WvfBaseNode* node = this;
    for (int i = 0; i < n && node; ++i)
        node = node->m_parent;
    return node;
}

WvfResourceCollectionNode* WvfBaseNode::materialResources(bool create)
{
    WvfMaterialNode* material = enclosingMaterial();
    return material ? material->resources(create) : nullptr;
}

WvfResourceCollectionNode* WvfBaseNode::findMaterialResources() const
{
    WvfMaterialNode* material = enclosingMaterial();
    return material ? material->findResources() : nullptr;
}

// ---- Children: reading ----------------------------------------------------------

WvfBaseNode* WvfBaseNode::findInIndex(const std::string& name) const
{
    const auto& byName = m_children->byName();
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : *it;
}

// Adds the node to the index and reports whether the index took it. References and m_parent are
// left to the caller, because a node entered a second time keeps its first parent while a new one
// gets this node.
bool WvfBaseNode::enterChild(WvfBaseNode* child)
{
    return m_children->inOrder().push_back(child).second;
}

// Searches the loaded nodes downwards, beginning with this one, which counts as listed. Since it
// goes by the children and not by m_parent, it also finds nodes that are reached through a second
// parent. `visited` keeps such a node from being searched twice.
bool WvfBaseNode::listsBelow(const WvfBaseNode* node) const
{
    std::set<const WvfBaseNode*> visited{this};
    std::vector<const WvfBaseNode*> pending{this};
    while (!pending.empty()) {
        const WvfBaseNode* at = pending.back();
        pending.pop_back();
        if (at == node)
            return true;
        for (const WvfBaseNode* child : at->m_children->byName())
            if (visited.insert(child).second)
                pending.push_back(child);
    }
    return false;
}

WvfBaseNode* WvfBaseNode::enterLinkedNode(WvfBaseNode* existing, const std::string& linkName)
{
    // The eager load's rule for a group it meets again: the node it already
    // has is entered here under its own name (the name of the link met
    // first), keeps its first parent and gains a reference.
    if (WvfBaseNode* listed = findInIndex(existing->m_name))
        return listed == existing ? existing : nullptr;
    // Entering a node that lists this one (through whatever parents) would
    // close a loop of nodes that no walk or release could finish.
    if (existing->listsBelow(this)) {
        hdf::logWarning("The link '" + linkName + "' in " + describe(this) +
                        " leads back to an enclosing group; it is not followed.");
        return nullptr;
    }
    if (!enterChild(existing))
        return nullptr;
    hdf::logWarning("Multiple-linked node found. Parent pointer will be invalid.\n");
    existing->addRef();
    return existing;
}

// A loaded child is answered from the index. In lazy mode a group not met yet is opened, checked
// against the enclosing groups and looked up among the nodes the file already has, and only then
// becomes a new node. Names with "/" are refused because HDF5 would take them as a path and open a
// group further down.
WvfBaseNode* WvfBaseNode::getChild(const std::string& name)
{
    if (WvfBaseNode* child = findInIndex(name))
        return child;
    if (!lazy() || m_groupId < 0 || name.find('/') != std::string::npos)
        return nullptr;
    // The look at the link tells the group's identity too.
    hdf::ObjectId id;
    if (FileStorage::linkTarget(*this, name, &id) != hdf::LinkTarget::Group)
        return nullptr;
    hdf::Handle group = hdf::groupHandle(H5Gopen2(m_groupId, name.c_str(), H5P_DEFAULT));
    if (!group)
        return nullptr;
    // The second look-up runs just when the link did not tell the address. A group that cannot be
    // identified is still loaded, but it is neither tested for a loop nor remembered for reuse.
    const bool identified = id.addr != HADDR_UNDEF || hdf::objectId(group.get(), id);
    if (identified && contains(enclosingGroupIds(this), id)) {
        hdf::logWarning("The link '" + name + "' in " + describe(this) +
                        " leads back to an enclosing group; it is not followed.");
        return nullptr;
    }
    if (identified)
        if (WvfBaseNode* existing = FileStorage::lazyNode(*m_file, id))
            return enterLinkedNode(existing, name);
    const std::string key = resolveStoredTypeKey(group.get(), this, false);
    std::unique_ptr<WvfBaseNode> node(createByKey(NodeRegistry::instance().creators(), key));
    if (!node)
        return nullptr;
    node->attach(m_file, name);
    // Up to here the unique_ptr owns the node and the handle owns the group, so a refused entry
    // cleans up both. The group is handed over after the entry has succeeded.
    if (!enterChild(node.get()))
        return nullptr;
    node->m_parent = this;
    node->m_groupId = group.release();
    node->addRef();
    if (identified) {
        NodeStorage::setGroupObjectId(*node, id);
        FileStorage::rememberLazyNode(*m_file, id, node.get());
    }
    return node.release();
}

bool WvfBaseNode::hasChild(const std::string& name) const
{
    return findInIndex(name) != nullptr || (lazy() && hasChildGroup(name));
}

// Asks for the kind of the link without opening a node. createChild, linkChild and moveChild rely
// on this through hasChild to see that a name is taken in the file although its node was never
// loaded.
bool WvfBaseNode::hasChildGroup(const std::string& name) const
{
    if (m_groupId < 0)
        return false;
    return FileStorage::linkTarget(*this, name) == hdf::LinkTarget::Group;
}

// In lazy mode the index holds just the children asked for so far, so the count comes from the
// links in the file.
int WvfBaseNode::childCount() const
{
    if (lazy())
        return static_cast<int>(childGroupLinks(this, false).size());
    return static_cast<int>(m_children->size());
}

// The position counts child groups, not links: with a dataset "a" and the groups "b" and "c" in
// name order, 0 gives "b" and 1 gives "c". The name is empty for a negative index or one past the
// end. The whole list is built for one name, so childNamesOfType suits a loop better.
std::string WvfBaseNode::childNameAt(int index, bool byCreationOrder) const
{
    if (index < 0)
        return std::string();
    auto groups = childGroupLinks(this, byCreationOrder);
    if (static_cast<std::size_t>(index) >= groups.size())
        return std::string();
    return std::move(groups[static_cast<std::size_t>(index)].name);
}

WvfBaseNode* WvfBaseNode::childAt(int index, bool byCreationOrder)
{
    const std::string name = childNameAt(index, byCreationOrder);
    return name.empty() ? nullptr : getChild(name);
}

WvfBaseNode* WvfBaseNode::firstChild(bool byCreationOrder)
{
    if (lazy())
        return childAt(0, byCreationOrder);
    if (m_children->empty())
        return nullptr;
    return byCreationOrder ? m_children->inOrder().front() : *m_children->byName().begin();
}

// An empty `typeKey` takes every child. In lazy mode no nodes are made: a group is opened just to
// compare its stored key, and one whose key cannot be read is passed over.
void WvfBaseNode::childNamesOfType(std::vector<std::string>& names, const std::string& typeKey,
                                   bool byCreationOrder) const
{
    names.clear();
    if (lazy()) {
        for (auto& link : childGroupLinks(this, byCreationOrder)) {
            if (!typeKey.empty()) {
                hdf::Handle group = hdf::groupHandle(H5Gopen2(m_groupId, link.name.c_str(), H5P_DEFAULT));
                WvfString stored;
                if (!group || !readStringAttribute(group.get(), kTypeAttribute, stored) ||
                    stored.toTypeKey() != typeKey)
                    continue;
            }
            names.push_back(std::move(link.name));
        }
        return;
    }
    auto take = [&](const WvfBaseNode* child) {
        if (typeKey.empty() || child->typeKey() == typeKey)
            names.push_back(child->name());
    };
    if (byCreationOrder)
        std::for_each(m_children->inOrder().begin(), m_children->inOrder().end(), take);
    else
        std::for_each(m_children->byName().begin(), m_children->byName().end(), take);
}

std::vector<std::string> WvfBaseNode::childNamesOfType(const std::string& typeKey, bool byCreationOrder) const
{
    std::vector<std::string> names;
    childNamesOfType(names, typeKey, byCreationOrder);
    return names;
}

// `index` is the child's name as a number, not its position in a listing. The result is null when
// there is no such child or when it is of another type.
WvfRepresentationNode* WvfBaseNode::representationAt(int index)
{
    return dynamic_cast<WvfRepresentationNode*>(getChild(intToText(index)));
}

WvfMaterialNode* WvfBaseNode::createMaterialChild(const std::string& name, bool replace)
{
    return createChildAs<WvfMaterialNode>(name, replace);
}

// Makes a node of the type for the test and throws it away on return. An unknown key gives false.
bool WvfBaseNode::registryCreates(const std::string& key, bool (*test)(const WvfBaseNode*))
{
    std::unique_ptr<WvfBaseNode> probe(createByKey(NodeRegistry::instance().creators(), key));
    return probe && test(probe.get());
}

// ---- Children: writing ----------------------------------------------------------

WvfBaseNode* WvfBaseNode::createChild(const std::string& name, const std::string& typeKey, bool replace)
{
    hdf::quiet();
    if (refuseWrite())
        return nullptr;
    // Copies: the texts may belong to the node that the replacement removes.
    const std::string childName = sanitizeNodeName(name);
    const std::string key = typeKey;
    // The node is made before anything in the file changes, so an unknown type key leaves an
    // existing child of that name in place.
    std::unique_ptr<WvfBaseNode> node(createByKey(NodeRegistry::instance().creators(), key));
    if (!node || !m_file || m_groupId < 0)
        return nullptr;
    if (hasChild(childName)) {
        if (!replace || !removeChild(childName))
            return nullptr;
    }
    // The group is created without a link and gets one in linkChild, after its type key is
    // written. If a step before that fails, the tree never shows a group without a type; HDF5
    // discards a group that was never linked once it is closed.
    hdf::Handle group =
        hdf::groupHandle(H5Gcreate_anon(FileStorage::fileId(*m_file), FileStorage::groupCreateProps(*m_file), H5P_DEFAULT));
    if (!group) {
        reportWriteFailure("Could not create the group of '" + childName + "' in " + describe(this));
        return nullptr;
    }
    node->attach(m_file, childName);
    node->m_groupId = group.release();
    if (!writeStringAttribute(node->m_groupId, kTypeAttribute, WvfString(key))) {
        reportWriteFailure("Could not write the type key of '" + childName + "' in " + describe(this));
        return nullptr;
    }
    if (!linkChild(node.get(), false))
        return nullptr;
    hdf::ObjectId id;
    if (hdf::objectId(NodeStorage::group(*node), id))
        FileStorage::rememberLazyNode(*m_file, id, node.get());
    return node.release();
}

WvfBaseNode* WvfBaseNode::linkChild(WvfBaseNode* node, bool replace)
{
    hdf::quiet();
    if (refuseWrite())
        return nullptr;
    if (!node || node->m_groupId < 0 || m_groupId < 0)
        return nullptr;
    const std::string childName = node->m_name;
    // A node that is already listed here is returned without a second reference, as the index
    // holds it just once.
    if (findInIndex(childName) == node)
        return node;
    if (node->m_file != m_file)
        throw std::runtime_error("HDF5 call failed");
    hdf::ObjectId here;
    // The test walks everything below the node, so linking a large subtree takes longer than
    // linking the empty group that createChild brings.
    if (!hdf::objectId(m_groupId, here) || reaches(node->m_groupId, here)) {
        hdf::logWarning("Nothing linked: '" + childName + "' would lie inside itself below " + describe(this) + ".");
        return nullptr;
    }
    if (hasChild(childName)) {
        if (!replace || !removeChild(childName))
            return nullptr;
    }
    // This makes a hard link, which cannot lead into another file; hence the test of m_file above.
    // The group may then be reached from several parents. Failure throws here, unlike the refusals
    // before it, which return null.
    if (H5Olink(node->m_groupId, m_groupId, childName.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
        throw std::runtime_error("HDF5 call failed");
    node->addRef();
    enterChild(node);
    node->m_parent = this;
    return node;
}

bool WvfBaseNode::removeChild(const std::string& name)
{
    hdf::quiet();
    if (refuseWrite())
        return false;
    // A copy, because the text may belong to the child that is released below.
    const std::string childName = name;
    if (m_groupId < 0 || !hasChild(childName))
        return false;
    // The link goes first. If HDF5 refuses, the index is untouched and still agrees with the file.
    if (H5Ldelete(m_groupId, childName.c_str(), H5P_DEFAULT) < 0) {
        reportWriteFailure("Could not remove '" + childName + "' from " + describe(this));
        return false;
    }
    WvfBaseNode* child = findInIndex(childName);
    // In lazy mode a child may exist in the file without a node, and then deleting its link was
    // the whole job.
    if (!child)
        return lazy();
    m_children->byName().erase(childName);
    // A node that is listed elsewhere too may have another parent, which must stay.
    if (child->m_parent == this)
        child->m_parent = nullptr;
    child->release();
    return true;
}

bool WvfBaseNode::removeAllChildren()
{
    if (refuseWrite())
        return false;
    bool ok = true;
    // The names are a copy, as removeChild changes the index while the loop runs. The call stands
    // before `&& ok` so that one failure does not keep the remaining children from being removed.
    for (const auto& name : childNamesOfType(std::string(), false))
        ok = removeChild(name) && ok;
    return ok;
}

// Gives the children of an enumeration the names 0, 1, 2 and so on in their present order: "0",
// "2", "10" become "0", "1", "2". Going upwards, a plain number is never below its new place, so
// the name it moves to has already been vacated. Other nodes are left alone and count as done.
bool WvfBaseNode::renumberChildren()
{
    if (!isEnumeration())
        return true;
    std::vector<std::string> names = childNamesOfType(std::string(), false);
    // Numeric order; names that are not plain numbers go last, by name.
    auto numericKey = [](const std::string& s) {
        // Up to 18 digits fit into a long long, so std::stoll cannot overflow here. A longer
        // number sorts with the names that are not numbers.
        const bool digits = !s.empty() && s.size() < 19 &&
                            std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        return std::make_pair(digits ? std::stoll(s) : std::numeric_limits<long long>::max(), s);
    };
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return numericKey(a) < numericKey(b); });
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!moveChild(names[i], this, intToText(static_cast<int>(i)), true))
            return false;
    return true;
}

// Moves the link in the file and then the entry in the index; the node object and its open group
// stay the same. The reference passes from this index to that of the target, so the count does not
// change.
WvfBaseNode* WvfBaseNode::moveChild(const std::string& name, WvfBaseNode* target, const std::string& newName,
                                    bool replace)
{
    hdf::quiet();
    if (!target)
        return nullptr;
    if (target->isReadOnly()) {
        hdf::logWarning("Target file is read-only. Nothing moved.");
        if (target->file())
            target->file()->noteFailure("Target file is read-only. Nothing moved.");
        return nullptr;
    }
    const std::string oldName = name;
    WvfBaseNode* child = getChild(oldName);
    if (!child) {
        hdf::logWarning("No child with name '" + oldName + "' found! Nothing moved.");
        return nullptr;
    }
    std::string destination = newName.empty() ? oldName : sanitizeNodeName(newName);
    // An enumeration with the children 0 to 2 has the count 3. Without a new name the child
    // becomes "3"; "3" may also be given, "1" leads to the check for a taken name below, and "4"
    // or "01" is refused, as it would leave a gap or a second spelling.
    if (target->isEnumeration()) {
        const int count = target->childCount();
        if (newName.empty()) {
            destination = intToText(count);
        } else if (int index = 0; !isPlainDecimal(destination) || !base::parseInt(destination, index) || index > count) {
            hdf::logWarning("Nothing copied: Invalid target name for copying into enumeration. Do not specify any "
                            "target name for automatic generation.");
            return nullptr;
        }
    }
    hdf::ObjectId targetId;
    if (target->m_groupId < 0 || !hdf::objectId(target->m_groupId, targetId) ||
        reaches(child->m_groupId, targetId)) {
        hdf::logWarning("Nothing moved: the target lies inside '" + oldName + "'.");
        return nullptr;
    }
    if (target->hasChild(destination)) {
        if (!replace)
            return nullptr;
        // The child already has this place. Without this test the replacement below would remove
        // the very child that is to be moved. renumberChildren depends on it for children whose
        // number is already right.
        if (target == this && destination == oldName)
            return child;
        if (!target->removeChild(destination))
            return nullptr;
    }
    if (H5Lmove(m_groupId, oldName.c_str(), target->m_groupId, destination.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0) {
        reportWriteFailure("Moving failed!");
        return nullptr;
    }
    // The entry is taken out under the old name before the node is renamed, and then goes into the
    // target's index under the new one.
    m_children->byName().erase(oldName);
    child->m_name = destination;
    child->m_parent = target;
    target->enterChild(child);
    return child;
}

// Replaces the node by a new one of the other type with the same name. The new group is empty
// apart from its type key: children, datasets and attributes are not carried over. A node without
// a parent cannot be changed, and an unknown key leaves the old node as it is.
WvfBaseNode* WvfBaseNode::changeType(const std::string& typeKey)
{
    // The parent's replacement releases this node: take what is needed first
    // and touch no member afterwards.
    WvfBaseNode* parent = m_parent;
    if (!parent)
        return nullptr;
    const std::string ownName = m_name;
    const std::string key = typeKey;
    return parent->createChild(ownName, key, true);
}

// Parent and name are read first, since removeChild may delete the node. In an enumeration the
// following children move up: without "1", the former "2" becomes "1". The result tells about the
// removal, not about the renumbering.
bool removeNode(WvfBaseNode* node)
{
    if (!node || !node->m_parent)
        return false;
    WvfBaseNode* parent = node->m_parent;
    const std::string name = node->m_name;
    const bool removed = parent->removeChild(name);
    if (removed && parent->isEnumeration())
        parent->renumberChildren();
    return removed;
}

// ---- Paths ------------------------------------------------------------------------

WvfBaseNode* WvfBaseNode::getNodeByPath(const std::string& path)
{
    static constexpr const char* kSeparators = "/\\";
    WvfBaseNode* node = this;
    std::string_view rest(path);
    for (;;) {
        if (rest.empty())
            return node;
        const std::size_t p = rest.find_first_not_of(kSeparators);
        if (p == std::string_view::npos)
            return nullptr;
        const std::size_t e = rest.find_first_of(kSeparators, p);
        if (e == std::string_view::npos)
            return node->getChild(std::string(rest.substr(p)));
        const std::string_view component = rest.substr(p, e - p);
        if (component == "..")
            node = node->m_parent;
        else if (component != ".")
            node = node->getChild(std::string(component));
        if (!node)
            return nullptr;
        rest = rest.substr(e + 1);
    }
}

} // namespace wvf
