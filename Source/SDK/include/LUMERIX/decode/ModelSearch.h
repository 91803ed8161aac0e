#pragma once
// Depth-first searches for the model nodes of a representation.

namespace wvf {
class WvfBaseNode;
class WvfSpecularModelNode;
class WvfDiffuseModelNode;
} // namespace wvf

namespace LUMERIX::decode {

// The first specular (diffuse) model node below `node`, depth first over the
// child groups in the order their names are listed (wvf::findFirstBelow, by
// name: each group is searched once however often it is linked); null when
// there is none or `node` is null.
wvf::WvfSpecularModelNode* findSpecularModel(wvf::WvfBaseNode* node);
wvf::WvfDiffuseModelNode* findDiffuseModel(wvf::WvfBaseNode* node);

} // namespace LUMERIX::decode
