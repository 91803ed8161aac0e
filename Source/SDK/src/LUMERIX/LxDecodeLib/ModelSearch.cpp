/*
 * Finds the first specular or diffuse model node below a given node by handing a typed search to
 * wvf::findFirstBelow.
 */
#include <LUMERIX/decode/ModelSearch.h>

#include <Wvf/WvfRepresentationNodes.h>
#include <Wvf/WvfTreeWalk.h>

namespace LUMERIX::decode {

wvf::WvfSpecularModelNode* findSpecularModel(wvf::WvfBaseNode* node)
{
    return wvf::findFirstBelow<wvf::WvfSpecularModelNode>(node, false);
}

wvf::WvfDiffuseModelNode* findDiffuseModel(wvf::WvfBaseNode* node)
{
    return wvf::findFirstBelow<wvf::WvfDiffuseModelNode>(node, false);
}

} // namespace LUMERIX::decode
