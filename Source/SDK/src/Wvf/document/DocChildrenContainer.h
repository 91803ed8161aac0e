#pragma once
// The children of a document node: unique by name, listed both by name and in
// the order they were placed.

#include <Wvf/document/WvfDocBaseNode.h>

#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>

#include <string>

namespace wvf {

struct ByName {};
struct InSequence {};

using DocChildrenIndex = boost::multi_index_container<
    WvfDocBaseNode*,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_unique<
            boost::multi_index::tag<ByName>,
            boost::multi_index::const_mem_fun<WvfDocBaseNode, const std::string&, &WvfDocBaseNode::name>>,
        boost::multi_index::sequenced<boost::multi_index::tag<InSequence>>>>;

class DocChildrenContainer : public DocChildrenIndex {};

} // namespace wvf
