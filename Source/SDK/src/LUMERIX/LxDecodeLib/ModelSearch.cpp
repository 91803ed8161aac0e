#include <LUMERIX/decode/ModelSearch.h>

#include <Wvf/WvfRepresentationNodes.h>

#include <string>
#include <vector>

namespace LUMERIX::decode {

namespace {

// Node trees of damaged files may be deep; deeper than this is not a model
// layout any writer makes, and stopping keeps the stack safe.
constexpr int kMaxSearchDepth = 256;

template <class T>
T* findBelow(wvf::WvfBaseNode* node, int depth)
{
    if (!node || depth > kMaxSearchDepth)
        return nullptr;
    for (const std::string& name : node->childNamesOfType(std::string(), false)) {
        wvf::WvfBaseNode* child = node->getChild(name);
        if (!child)
            continue;
        if (T* found = dynamic_cast<T*>(child))
            return found;
        if (T* found = findBelow<T>(child, depth + 1))
            return found;
    }
    return nullptr;
}

} // namespace

wvf::WvfSpecularModelNode* findSpecularModel(wvf::WvfBaseNode* node)
{
    return findBelow<wvf::WvfSpecularModelNode>(node, 0);
}

wvf::WvfDiffuseModelNode* findDiffuseModel(wvf::WvfBaseNode* node)
{
    return findBelow<wvf::WvfDiffuseModelNode>(node, 0);
}

} // namespace LUMERIX::decode
