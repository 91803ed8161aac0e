#pragma once
// Storing values into the node tree: textures into resource nodes (single
// arrays, uniform values, colours, MIP maps and full MIP chains), the source
// lists and labels of resource operators, the enumeration texts and small
// datasets of model nodes, and the nodes of an edit in progress.
//
// Writers that need a node of a given class first make sure of it: a node of
// that class is used as it is; any other node is replaced, under the same
// name in the same parent, by a new node of the class, and the writing goes
// to the new node (the old pointer must not be used again). A writer answers
// false when that node cannot be had (no parent, a read-only file, a creation
// HDF5 refuses) and whenever a dataset write of the node layer fails, so that
// a failed save never looks like success; the reason is then on the file
// (WvfFile::lastError). Data written before a failure stays written.

#include <Wvf/RepresentationParameters.h>
#include <Wvf/WvfEnums.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LUMERIX::utils {
template <class T>
class Texture;
}

namespace wvf {

class WvfBaseNode;
class WvfColorSpecNode;
class WvfRegularNode;
class WvfResourceCollectionNode;
class WvfResourceOperatorNode;
class WvfRepresentationNode;
template <class T, class Base>
class WvfCollectionNode;

using FloatTexture = LUMERIX::utils::Texture<float>;

// ---- Textures into resource nodes ----------------------------------------------------
//
// A texture of width W, height H, depth D and C channels is stored as "Data"
// of 32-bit floats with extents (H, W, C) for D = 1, else (D, H, W, C), in the
// texture's own element order; the dataset's datatype marker is cleared.

// The MIP chain of a texture: level 0 a copy, each further level the previous
// one area-averaged to half its width and height (integer halves, never below
// 1) down to 1 x 1. Every level keeps the depth and channel count. The vector
// is emptied first; a texture without values gives no levels.
void buildMipLevels(const FloatTexture& texture, std::vector<FloatTexture>& levels);

// asMipMap and more than one texel: the node becomes a MIP map (emptied when
// it already is one) holding the texture's whole chain. Otherwise a single
// texel of three channels on a trichromatic colour node goes into its
// "Values", and anything else becomes a data node's "Data".
bool writeTexture(WvfBaseNode* node, const FloatTexture& texture, bool asMipMap);

// Writes a single float vector as "Data" of a uniform node; a trichromatic
// colour's three "Values"; an array of the given extents as "Data" of a data
// node (values.size() must equal their product).
bool writeUniformValues(WvfBaseNode* node, const std::vector<float>& values);
bool writeColorValues(WvfBaseNode* node, const float values[3]);
bool writeDataArray(WvfBaseNode* node, const std::vector<float>& values, const std::vector<std::uint64_t>& extents);

// One texture: with more than one texel (or forceTexture) as writeTexture
// without MIP map, a single texel as uniform values. Several textures: the
// levels of a MIP map (emptied first when the node already is one). No
// texture: false, and the node is left as it was.
bool writeTextures(WvfBaseNode* node, const std::vector<FloatTexture>& textures, bool forceTexture);

// The texture written back in the dimension order it was read with: `order`
// lists for each stored dimension the position it had among (height, width,
// extra extents...), whose product must be the texture's value count. With
// an empty order or extents, writeTexture without MIP map. False, with
// nothing written, for an order that is no permutation of those dimensions
// or extents that do not cover the texture's values.
bool writeTextureWithOrder(WvfBaseNode* node, const FloatTexture& texture, const std::vector<std::size_t>& order,
                           const std::vector<std::size_t>& extents);
// writeTextures with every texture (or MIP level) written by writeTextureWithOrder.
bool writeTexturesWithOrder(WvfBaseNode* node, const std::vector<FloatTexture>& textures,
                            const std::vector<std::size_t>& order, const std::vector<std::size_t>& extents);

// ---- Source lists of resource operators --------------------------------------------

// The base of locations made for an operator that has none: the type key of
// the representation outermost above it, then "/NewResource". Empty when no
// representation encloses the operator.
std::string newResourceLocationBase(const WvfBaseNode* op);
// Makes "ResourceLocations" hold exactly `count` entries: a longer list is
// cut; an empty one becomes [base] for one entry or base/1 .. base/count; a
// shorter one is continued from its first entry without trailing digits
// (A/Chunk7 gives A/Chunk7, A/Chunk, A/Chunk1, ...). False when the list had
// to be written and could not be (or no base exists for an empty one).
bool setSourceCount(WvfResourceOperatorNode* op, std::size_t count);
// Writes "ResourceLocations" as the one entry.
bool setSingleLocation(WvfResourceOperatorNode* op, const std::string& location);

// Spreads textures over the operator's sources by channel: with one source
// all of them go to that source as a MIP map (created at the location when it
// is no MIP map there); with s sources each takes C / s consecutive channels
// of every slice (C, the first texture's channel count, must be a multiple of
// s). Each source is written with writeTexturesWithOrder. False for no
// textures, a channel count that does not divide, or a source that can be
// neither found nor created or written.
bool splitIntoSources(WvfResourceOperatorNode* op, const std::vector<FloatTexture>& textures,
                      const std::vector<std::size_t>& order, const std::vector<std::size_t>& extents,
                      WvfBaseNode* context);

// ---- Labels of an operator's sources -------------------------------------------------
//
// Each applies to every source of the operator that resolves from the context
// (null: the material's resources); sources that do not resolve are skipped.
// False when a write the source class stores failed.

bool setSourcesPhysicalSize(WvfResourceOperatorNode* op, float widthMM, float heightMM, WvfBaseNode* context);
bool setSourcesTextureOrigin(WvfResourceOperatorNode* op, int origin, WvfBaseNode* context);
// Into the "Dimensions" of the operator's "com.orvex.MetaData" when it has
// one, else onto every source.
bool setSourcesLayout(WvfResourceOperatorNode* op, const std::vector<std::wstring>& layout, WvfBaseNode* context);
// Writes on every source a "ColorSpec" reference to the colour-spec node.
bool setSourcesColorSpec(WvfResourceOperatorNode* op, WvfColorSpecNode* colorSpec, WvfBaseNode* context);
// Removes the "ColorSpec" reference of every source.
bool clearSourcesColorSpec(WvfResourceOperatorNode* op, WvfBaseNode* context);
// Into the "Type" (and with withLayout the default layout as "Dimensions")
// of the operator's "com.orvex.MetaData" when it has one, else onto every source.
bool setSourcesChannelType(WvfResourceOperatorNode* op, const EChannelSemantic& type, bool withLayout,
                           WvfBaseNode* context);
// The channel type of the parameter: Color for the colours, Normal for the
// normals, Lobe, GaussLobe, Fresnel, AnisoRotation, "ClearCoatIOR", Alpha and
// Height; the subsurface, tabulated and flakes parameters set nothing (true).
bool setChannelTypeForParameter(WvfResourceOperatorNode* op, resource::ERepresentationParameter parameter,
                                bool withLayout, WvfBaseNode* context);
EChannelSemantic channelTypeForParameter(resource::ERepresentationParameter parameter);

// ---- Enumeration texts and small datasets of model nodes --------------------------
//
// Texts are wide strings of the value's name, an empty text for none. Int32
// datasets clear the datatype marker; lists write nothing when empty.

bool writeOperation(WvfBaseNode* node, const EResourceOperation& operation);
bool writeFresnelVariant(WvfBaseNode* node, const EFresnelVariant& variant);
bool writeSpecularVariant(WvfBaseNode* node, const ESpecularVariant& variant);
bool writeAnisotropyVariant(WvfBaseNode* node, const EAnisotropyVariant& variant);
bool writeOriginalSpecularModel(WvfBaseNode* node, const ESpecularModel& model);
bool writeRepresentationClass(WvfBaseNode* node, const ERepresentationClass& value);
bool writeTabulatedBrdfType(WvfBaseNode* node, const ETabulatedBrdfParameterization& type);
bool writeNumLobes(WvfBaseNode* node, std::int32_t value);
bool writeNumParams(WvfBaseNode* node, std::int32_t value);
bool writeNumThetaF(WvfBaseNode* node, std::int32_t value);
bool writeNumThetaI(WvfBaseNode* node, std::int32_t value);
bool writeUnitScale(WvfBaseNode* node, float value);
bool writeNoRefraction(WvfBaseNode* node, bool value);
// A single boolean: an unsigned 8-bit dataset of one element marked "boolean".
bool writeBool(WvfBaseNode* node, const std::string& name, bool value);
bool writeAngles(WvfBaseNode* node, const std::vector<float>& angles);
bool writePhiAngles(WvfBaseNode* node, const std::vector<float>& angles);
// int32 of two dimensions rows x columns; false when values.size() differs.
bool writePatchesLookupTable(WvfBaseNode* node, const std::vector<std::int32_t>& values, std::uint64_t rows,
                             std::uint64_t columns);

// ---- An edit in progress ----------------------------------------------------------

// The child "EditInProgress" of the node (a regular node), its child
// "InputResources" (a resource collection) and its child "InputSemantics" (a
// collection of representations); each created when missing and `create` is
// set, else null when missing.
WvfRegularNode* editInProgress(WvfBaseNode* node, bool create);
WvfResourceCollectionNode* inputResources(WvfBaseNode* node, bool create);
WvfCollectionNode<WvfRepresentationNode, WvfBaseNode>* inputSemantics(WvfBaseNode* node, bool create);

} // namespace wvf
