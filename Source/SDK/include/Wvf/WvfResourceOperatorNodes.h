#pragma once
// Resource operators: how a representation's channel is taken from the
// resources (looked up, combined arithmetically, or assembled from chunks).

#include <Wvf/WvfBaseNode.h>

namespace wvf {

class WvfResourceOperatorNode : public WvfRegularNode { WVF_ABSTRACT_NODE_TYPE("ResourceOperator") };
class WvfAbstractLookupOperatorNode : public WvfResourceOperatorNode { WVF_ABSTRACT_NODE() };
class WvfResourceLookupOperatorNode : public WvfAbstractLookupOperatorNode { WVF_NODE_TYPE("ResourceLookupOperator") };
class WvfChunkLookupOperatorNode : public WvfAbstractLookupOperatorNode { WVF_NODE_TYPE("ChunkLookupOperator") };
class WvfArithmeticResourceOperatorNode : public WvfResourceOperatorNode { WVF_NODE_TYPE("ArithmeticResourceOperator") };

} // namespace wvf
