/*
 * Builds a document, a tree of WvfDocEntry objects, from a node of a file, and frees it again.
 * load() creates the root entry and loadEntry() descends from it, copying comment, id, datasets
 * and child groups. When references are wanted, nodes outside the loaded one become separate
 * entries keyed by path, and the referring entry stores that path instead of a pointer. The
 * document holds one reference on the root and one on each referenced entry, which releaseAll()
 * gives back.
 */
#include <Wvf/document/WvfDocument.h>

#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <base/Logging.h>

namespace wvf {
namespace {

const char* const kPreviewImages = "com.orvex.PreviewImages";

// Writes the document's own record of a load; the node name is UTF-8 in the file.
void logLoad(const WvfBaseNode* node)
{
    BASE_LOG(base::logging::wvfLogger(), base::logging::SeverityLevel::info)
        << "Load WvfDocument from WvfNode " << node->name() << "(:" << node->typeKey() << ")";
}

} // namespace

WvfDocument::WvfDocument(const std::string& name, const std::string& type)
    : m_rootEntry(new WvfDocEntry(this, name, type)), m_modified(true)
{
    m_rootEntry->addRef();
}

WvfDocument::WvfDocument(WvfBaseNode* node, const WvfDocLoadFilter* filter, bool withReferences)
{
    try {
        load(node, filter, withReferences);
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        releaseAll();
        throw;
    }
}

WvfDocument::~WvfDocument()
{
    releaseAll();
}

void WvfDocument::releaseAll() noexcept
{
    if (m_rootEntry) {
        m_rootEntry->release();
        // Cleared so that a second call does not release the root again.
        m_rootEntry = nullptr;
    }
    for (auto& [path, entry] : m_referencedEntries)
        entry->release();
    m_referencedEntries.clear();
}

void WvfDocument::load(WvfBaseNode* node, const WvfDocLoadFilter* filter, bool withReferences)
{
    if (m_rootEntry) {
        m_rootEntry->release();
        m_rootEntry = nullptr;
    }
    // Without a node the document ends up with no root entry; path and modified state are left
    // alone.
    if (!node)
        return;
    logLoad(node);
    m_path = node->path();
    m_filePath = node->filePath();
    m_rootEntry = new WvfDocEntry(this, node->name(), node->typeKey());
    m_rootEntry->addRef();
    // Set for the duration of the walk: gatherReferences() measures against it whether a target
    // lies inside the loaded tree or has to be loaded separately.
    m_materialNode = node;
    loadEntry(m_rootEntry, node, filter, withReferences);
    m_materialNode = nullptr;
    m_modified = false;
}

void WvfDocument::loadEntry(WvfDocEntry* entry, WvfBaseNode* node, const WvfDocLoadFilter* filter,
                            bool withReferences)
{
    bool full = true;
    if (filter) {
        // A non-empty type list that lacks the entry's type settles the matter without asking
        // readFully(). No filter at all means a full read.
        if (!filter->typeKeys.empty() && filter->typeKeys.count(entry->type()) == 0)
            full = false;
        else
            full = filter->readFully(node);
    }
    // Preview images are small by design and always shown, so their data is
    // always read.
    if (!full && dynamic_cast<WvfDataNode*>(node)) {
        const WvfBaseNode* grandparent = node->ancestorAt(2);
        if (grandparent && grandparent->name() == kPreviewImages)
            full = true;
    }
    entry->setComment(node->comment());
    entry->setId(node->id());

    // The bound limits values, not properties: a dataset too large for it still gets its record
    // with name and flags, but no value.
    const std::size_t bound = full ? kUnlimited : kElementBound;
    for (const std::string& name : node->datasetNames(false))
        readFromDataset(entry->propertyRecord(name), node, name, bound, false);

    // Gathered once per node, whether or not it has child groups.
    if (withReferences)
        gatherReferences(entry, node);

    for (const std::string& name : node->childNamesOfType(std::string(), true)) {
        WvfBaseNode* child = node->getChild(name);
        if (!child)
            continue;
        WvfDocEntry* childEntry = entry->addChildEntry(child->name(), child->typeKey(), false);
        // A null entry means that a sibling already has this name; the later node is then skipped
        // with everything below it.
        if (!childEntry)
            continue;
        loadEntry(childEntry, child, filter, withReferences);
    }
}

void WvfDocument::gatherReferences(WvfDocEntry* entry, WvfBaseNode* node)
{
    if (auto* lookup = dynamic_cast<WvfResourceLookupOperatorNode*>(node)) {
        std::vector<std::string> locations;
        lookup->resourceLocations(locations);
        for (std::size_t i = 0; i < locations.size(); ++i) {
            WvfBaseNode* target = lookup->source(i);
            // Locations and sources are matched by index. Targets inside the loaded tree need no
            // record, as the walk reaches them itself.
            if (target && !WvfBaseNode::isWithin(m_materialNode, target))
                entry->references()[locations[i]] = addReferencedNode(target);
        }
        return;
    }
    auto* info = dynamic_cast<WvfRepresentationInfoNode*>(node);
    if (!info || !node->file())
        return;
    WvfColorSpecCollectionNode* specs = node->file()->findColorSpecs();
    if (!specs)
        return;
    const std::string specName = info->rColorSpec();
    if (specName.empty())
        return;
    WvfColorSpecNode* spec = specs->member(specName);
    if (spec && !WvfBaseNode::isWithin(m_materialNode, spec))
        entry->references()[spec->name()] = addReferencedNode(spec);
}

std::string WvfDocument::addReferencedNode(WvfBaseNode* node)
{
    const std::string nodePath = node->path();
    if (m_referencedEntries.count(nodePath) != 0)
        return nodePath;
    auto* entry = new WvfDocEntry(this, node->name(), node->typeKey());
    entry->addRef();
    // Recorded before it is loaded: a cycle of references among nodes outside
    // the material then ends at the entry already being loaded.
    m_referencedEntries.emplace(nodePath, entry);
    // Referenced nodes are loaded without a filter and with their own references, so chains are
    // followed: if A refers to B and B back to A, the second request for A finds its path recorded
    // and returns at once.
    loadEntry(entry, node, nullptr, true);
    return nodePath;
}

} // namespace wvf
