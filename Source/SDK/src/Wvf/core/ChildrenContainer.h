#pragma once
// The index of a node's children: in the order they were entered, and unique
// by name (byte-wise, unsigned, a proper prefix first, as std::string's <).

#include <Wvf/WvfBaseNode.h>

#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

namespace wvf {

struct NodeNameKey {
    using result_type = std::string;
    const std::string& operator()(const WvfBaseNode* node) const { return node->name(); }
};

class ChildrenContainer
    : public boost::multi_index_container<
          WvfBaseNode*, boost::multi_index::indexed_by<boost::multi_index::sequenced<>,
                                                       boost::multi_index::ordered_unique<NodeNameKey>>> {
public:
    auto& inOrder() { return get<0>(); }
    const auto& inOrder() const { return get<0>(); }
    auto& byName() { return get<1>(); }
    const auto& byName() const { return get<1>(); }
};

} // namespace wvf
