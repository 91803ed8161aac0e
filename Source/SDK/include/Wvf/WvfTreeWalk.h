#pragma once
// The one walk over the nodes below a node, for every search of the tree.
//
// A group may be linked from several places (or twice from one group), so the
// tree is in general a graph without loops. A plain recursive walk enters such
// a group once per path to it, which a file of a few kilobytes can make take
// forever: each group linking the next one twice doubles the paths at every
// level. This walk enters each node, and each HDF5 group, once; and it keeps
// its pending work on the heap, so a deeply nested file cannot exhaust the
// call stack either.

#include <Wvf/WvfBaseNode.h>

#include <functional>

namespace wvf {

// Calls `visit` for the nodes below `start` (never `start` itself), depth
// first with a parent before its children, as a recursive walk would meet them:
// the children of a node are taken by getChild in the order childNamesOfType
// lists them (creation order when asked and recorded, else by name), and each
// child's subtree is walked before the next child is taken. A node, or a group
// that has another node already visited, is visited once only: a later path to
// it is passed over, subtree included. `visit` answers whether to go on; the
// walk ends at the first false. It must not remove nodes from the tree (the
// walk holds the nodes it has yet to finish). Nothing happens for a null start.
void forEachBelow(WvfBaseNode* start, bool byCreationOrder, const std::function<bool(WvfBaseNode*)>& visit);

// The first node of class T that forEachBelow meets below `start`; null when
// there is none.
template <class T>
T* findFirstBelow(WvfBaseNode* start, bool byCreationOrder)
{
    T* found = nullptr;
    forEachBelow(start, byCreationOrder, [&found](WvfBaseNode* node) {
        found = dynamic_cast<T*>(node);
        return found == nullptr;
    });
    return found;
}

} // namespace wvf
