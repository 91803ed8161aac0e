#pragma once
// How a stored group becomes a node: shared by the eager tree load of the file
// and the lazy child access of the nodes, so both give the same class.

#include <Wvf/WvfTypes.h>

#include <string>

namespace wvf {

class WvfBaseNode;

// The registered type key for a child group of `parent`: the stored
// "wvf.type" (narrowed), rewritten by the parent-dependent rules for the two
// old resource container keys, mapped by the registry's legacy rules, and
// "com.orvex.Regular" when missing, unreadable or unknown. With
// writeMissingKey set, an untyped group gets "wvf.type" = "com.orvex.Regular".
std::string resolveStoredTypeKey(std::int64_t childGroup, const WvfBaseNode* parent, bool writeMissingKey);

} // namespace wvf
