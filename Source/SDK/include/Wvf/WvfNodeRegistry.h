#pragma once
// The node type registry: type key -> creator of the node class.
//
// The process-wide registry is filled before main and only read afterwards,
// from any thread, without a lock. Loading a file turns each group's stored
// key into a registered key (legacy keys are mapped, unknown keys fall back to
// "com.orvex.Regular"); creating a child uses the exact key given.

#include <map>
#include <stdexcept>
#include <string>

namespace wvf {

class WvfBaseNode;

// The creator of node class T: a new, unattached T with reference count 0 and
// no group. The caller owns it until it is linked into a tree.
template <class T>
WvfBaseNode* createNode()
{
    return new T();
}

class NodeRegistry {
public:
    using Creator = WvfBaseNode* (*)();
    using CreatorMap = std::map<std::string, Creator>;

    // The process-wide registry, complete before main.
    static const NodeRegistry& instance();

    // A registry holding every node type (registerAllNodeTypes).
    NodeRegistry();
    struct Empty {};
    // A registry without entries.
    explicit NodeRegistry(Empty) {}

    // Registers every node class of the Wvf tree. Throws std::invalid_argument
    // "name already registered" when a key repeats.
    void registerAllNodeTypes();

    // Registers T under its key. Throws std::invalid_argument "name already
    // registered" when the key is present.
    template <class T>
    void registerType()
    {
        if (!add(T::staticTypeKey(), &createNode<T>))
            throw std::invalid_argument("name already registered");
    }

    // Inserts the pair; false (keeping the first creator) when the key is present.
    bool add(const std::string& key, Creator creator);

    // True when the key is registered as it is. Otherwise the legacy rules give
    // a candidate (a fixed table of old keys, else the key without its first
    // "legacy."); when that is registered it replaces `key` and the answer is true.
    bool contains(std::string& key) const;

    const CreatorMap& creators() const noexcept { return m_creators; }
    std::size_t size() const noexcept { return m_creators.size(); }

private:
    CreatorMap m_creators;
};

// Calls the creator registered under exactly `key` (no legacy rules, no
// fallback); null when there is none.
WvfBaseNode* createByKey(const NodeRegistry::CreatorMap& creators, const std::string& key);

// The same look-up for any registry of creators without arguments (the
// decoder and sampler registries are such maps too).
template <class Result>
Result* createByKey(const std::map<std::string, Result* (*)()>& creators, const std::string& key)
{
    const auto it = creators.find(key);
    return it == creators.end() ? nullptr : it->second();
}

} // namespace wvf
