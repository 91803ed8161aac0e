// Reading resource items from resource operator nodes, the read cache and
// the enumeration readers of model nodes.

#include <Wvf/resource/WvfItem.h>

#include <Wvf/WvfBaseNode.h>
#include <Wvf/WvfFile.h>
#include <Wvf/WvfResourceNodes.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/WvfTypes.h>
#include <Wvf/resource/Resource.h>

#include <boost/container_hash/hash.hpp>

namespace wvf {

namespace {

// A missing or unreadable dataset gives a default-constructed E, so callers cannot tell absence
// from a stored default.
template <class E>
E readEnumText(const WvfBaseNode& node, const char* name)
{
    std::wstring text;
    if (!node.readWString(name, text))
        return E();
    return E::fromString(text);
}

int readInt32Or(const WvfBaseNode& node, const char* name, int fallback)
{
    // The buffer is returned just when the read succeeds; otherwise the caller's fallback comes
    // back, whatever the buffer holds.
    std::int32_t value = 0;
    return node.readDatasetRaw(name, &value, 1, nativeInt32Type()) ? value : fallback;
}

} // namespace

ESpecularVariant readSpecularVariant(const WvfBaseNode& node) { return readEnumText<ESpecularVariant>(node, "Variant"); }
EAnisotropyVariant readAnisotropyVariant(const WvfBaseNode& node)
{
    return readEnumText<EAnisotropyVariant>(node, "AnisotropyVariant");
}
EFresnelVariant readFresnelVariant(const WvfBaseNode& node)
{
    return readEnumText<EFresnelVariant>(node, "FresnelVariant");
}
ESpecularModel readOriginalSpecularModel(const WvfBaseNode& node)
{
    return ESpecularModel(readEnumText<base::SmartEnum<ESpecularModelBase>>(node, "OriginalSpecularModel"));
}
ETabulatedBrdfParameterization readTabulatedBrdfType(const WvfBaseNode& node)
{
    return readEnumText<ETabulatedBrdfParameterization>(node, "Type");
}
int readNumThetaF(const WvfBaseNode& node, int fallback) { return readInt32Or(node, "NumThetaF", fallback); }
int readNumThetaI(const WvfBaseNode& node, int fallback) { return readInt32Or(node, "NumThetaI", fallback); }

} // namespace wvf

namespace wvf::resource {

namespace {

std::vector<std::string> locationsOf(const WvfBaseNode& node)
{
    std::vector<std::string> locations;
    // "Sources" is consulted when "ResourceLocations" cannot be read or is empty. The list is
    // cleared first so that entries left by a failed read do not mix with the second one. If
    // neither can be read, the caller has to cope with an empty list.
    if (!node.readStringList("ResourceLocations", locations) || locations.empty()) {
        locations.clear();
        node.readStringList("Sources", locations);
    }
    return locations;
}

// The file and the absolute path of every source the locations resolve to.
std::string cacheKey(WvfResourceLookupOperatorNode& node)
{
    std::string key;
    if (const WvfFile* file = node.file())
        key.append(file->path().begin(), file->path().end()); // only compared, never shown
    // The line breaks separate the parts, so that "ab" followed by "c" does not give the same key
    // as "a" followed by "bc".
    key += '\n';
    for (std::size_t i = 0; i < node.sourceCount(); ++i) {
        const WvfResourceNode* source = node.source(i);
        // An unresolved source still takes a line, which keeps the number and order of the sources
        // in the key.
        key += source ? source->path() : std::string("?");
        key += '\n';
    }
    return key;
}

} // namespace

// Combines the location strings in order, so the same locations in another order normally hash
// differently. The file plays no part: equal locations in two files share a hash, and cacheKey
// tells them apart.
std::uint64_t resourceNodeHash(const WvfResourceLookupOperatorNode& node)
{
    std::size_t seed = 0;
    for (const std::string& location : locationsOf(node))
        boost::hash_combine(seed, boost::hash_range(location.begin(), location.end()));
    return seed;
}

std::shared_ptr<Resource> ResourceReadCache::find(std::uint64_t hash, const std::string& key) const
{
    const auto it = m_entries.find(hash);
    if (it == m_entries.end())
        return nullptr;
    // Several resources can share a hash; the full key decides, and the first match wins.
    for (const auto& [storedKey, resource] : it->second)
        if (storedKey == key)
            return resource;
    return nullptr;
}

void ResourceReadCache::insert(std::uint64_t hash, const std::string& key, std::shared_ptr<Resource> resource)
{
    // Appends without looking for an equal key, so callers try find first, as readFromNode does.
    m_entries[hash].emplace_back(key, std::move(resource));
}

std::size_t ResourceReadCache::size() const
{
    std::size_t n = 0;
    for (const auto& [hash, entries] : m_entries)
        n += entries.size();
    return n;
}

bool WvfResourceItem::readFromNode(WvfResourceOperatorNode& node, ResourceReadCache& cache)
{
    // Nodes without the flag count as enabled.
    enabled = node.readUInt8Or("lumerix.edit.enabled", 1) != 0;
    if (dynamic_cast<WvfArithmeticResourceOperatorNode*>(&node)) {
        const EResourceOperation operation = node.operation();
        const int index = operation.index();
        // The writer handles operations 1 to 4; any other index becomes -1.
        kind = index >= 1 && index <= 4 ? index : -1;
        bool complete = true;
        for (int i = 0; i < node.operandCount(); ++i) {
            WvfResourceOperatorNode* operand = node.operand(i);
            if (!operand) {
                // A missing operand makes the result false, but the later ones are still read.
                // With operands 0 and 2 present and 1 missing, the item gets two children.
                complete = false;
                continue;
            }
            addChild(new WvfResourceItem(-1))->readFromNode(*operand, cache);
        }
        return complete;
    }
    auto* lookup = dynamic_cast<WvfResourceLookupOperatorNode*>(&node);
    if (!lookup)
        return false;
    kind = 0;
    const std::uint64_t hash = resourceNodeHash(*lookup);
    const std::string key = cacheKey(*lookup);
    // Items whose hash and key both match share one Resource object instead of loading the data
    // again.
    m_resource = cache.find(hash, key);
    if (!m_resource) {
        m_resource = std::make_shared<Resource>(*lookup, false, std::vector<float>(), nullptr, 0);
        cache.insert(hash, key, m_resource);
    }
    // The writer takes these as the places to store to, so they are kept even when the resource
    // came from the cache.
    resourceLocations = locationsOf(node);
    return true;
}

} // namespace wvf::resource
