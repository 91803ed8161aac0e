// The bounded depth-first walk below a node.

#include <Wvf/WvfTreeWalk.h>

#include "FileStorage.h"
#include "Hdf5Util.h"

#include <set>
#include <string>
#include <vector>

namespace wvf {
namespace {

// One level of the walk: a node and how far through its children it is. The
// children are taken one at a time, when the walk comes back to the level, so
// that a lazily opened file makes its nodes in the same order as a recursive
// walk (and so as the eager load, which names a group linked twice after the
// link it meets first).
struct Level {
    WvfBaseNode* node;
    std::vector<std::string> names;
    std::size_t next = 0;
};

class Visited {
public:
    // Whether the node is met for the first time, by object and by group.
    bool firstVisit(const WvfBaseNode* node)
    {
        if (!m_nodes.insert(node).second)
            return false;
        hdf::ObjectId id;
        const hid_t group = NodeStorage::group(*node);
        return group < 0 || !hdf::objectId(group, id) || m_groups.insert(id).second;
    }

private:
    std::set<const WvfBaseNode*> m_nodes;
    std::set<hdf::ObjectId> m_groups;
};

Level levelOf(WvfBaseNode* node, bool byCreationOrder)
{
    Level level{node, {}, 0};
    node->childNamesOfType(level.names, std::string(), byCreationOrder);
    return level;
}

} // namespace

void forEachBelow(WvfBaseNode* start, bool byCreationOrder, const std::function<bool(WvfBaseNode*)>& visit)
{
    if (!start)
        return;
    Visited visited;
    visited.firstVisit(start);
    std::vector<Level> levels;
    levels.push_back(levelOf(start, byCreationOrder));
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next >= level.names.size()) {
            levels.pop_back();
            continue;
        }
        WvfBaseNode* child = level.node->getChild(level.names[level.next++]);
        if (!child || !visited.firstVisit(child))
            continue;
        if (!visit(child))
            return;
        levels.push_back(levelOf(child, byCreationOrder));   // `level` is not used after this
    }
}

} // namespace wvf
