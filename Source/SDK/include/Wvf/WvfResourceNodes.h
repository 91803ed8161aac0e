#pragma once
// Resource nodes: the stored data a representation draws on (arrays, images,
// MIP maps, uniform values, colours and spectra) and their containers.
//
// Properties inherit down the resource tree: a reader looks at the node, then
// at each ancestor while that is still a resource node. Files older than
// format 1.0 kept some properties elsewhere (in "Dimensions", metadata
// children, the representation info of a using representation); a reader
// consults those places only when its noLegacy flag is clear and the file's
// major format version is below 1.
//
// Nothing here throws for missing or malformed data: readers answer false, 0,
// none or the caller's default. Values are read from the file at each call.

#include <Wvf/RepresentationParameters.h>
#include <Wvf/WvfContainerNodes.h>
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

class WvfRepresentationInfoNode;
class WvfRepresentationNode;
class WvfResourceLookupOperatorNode;

using FloatTexture = LUMERIX::utils::Texture<float>;

// The layout (axis names of "Data" in dataset order) that a channel type is
// stored with by default: Color "V","U","R,G,B"; Normal "V","U","X,Y,Z";
// GaussLobe "Angles","V","U","Params"; Height, Alpha, AnisoRotation and
// ColorAlpha their own channel name; every other type "V","U","Params"; none
// an empty list.
std::vector<std::wstring> defaultLayout(const EChannelSemantic& type);
// The default layout of a representation parameter by its channel type.
std::vector<std::wstring> defaultLayoutOfParameter(resource::ERepresentationParameter parameter);

// ---- Dimension orders ----------------------------------------------------------
//
// A dimension order lists dataset dimension indices: entry 0 the vertical
// image dimension (texture height), entry 1 the horizontal one (texture
// width), then the others, whose extents fold into the texture's channels.

// [index of "V", index of "U", the other indices in layout order] (exact
// names; a later duplicate replaces an earlier one). False, with an empty
// order, unless both "U" and "V" occur.
bool dimensionOrder(const std::vector<std::wstring>& layout, std::vector<std::size_t>& order);
// [1, 2, 0, 3] for rank 4 (depth x height x width x channels as stored);
// the identity 0 .. rank-1 for every other rank.
std::vector<std::size_t> defaultDimensionOrder(std::size_t rank);
// Rearranges an array stored last dimension fastest so that destination
// dimension k is source dimension order[k]. False (nothing written) when the
// order is not a permutation of as many dimensions as there are extents, or
// an extent is 0 (rank 2 and more).
bool reorderDimensions(const float* source, float* destination, const std::vector<std::uint64_t>& extents,
                       const std::vector<std::size_t>& order);

// Base of every resource class. Its key "com.orvex.Resource" appears only in
// the container keys of older files; no object of the class is made.
class WvfResourceNode : public WvfRegularNode {
    WVF_ABSTRACT_NODE_TYPE("Resource")
public:
    bool isResource() const override { return true; }

    // ---- Properties --------------------------------------------------------

    // The axis names of "Data" ("Layout" up the resource tree; legacy
    // "Dimensions"). False when none is found.
    virtual bool layout(std::vector<std::wstring>& names, bool noLegacy);
    // The channel type ("Type" up the tree; legacy metadata). An empty "Type"
    // answers true with no type.
    virtual bool channelType(EChannelSemantic& type, bool noLegacy);
    // Writes "Type" as the channel type of the representation parameter (an
    // empty text for none) and, when asked, that parameter's default layout.
    virtual bool setParameterChannelType(resource::ERepresentationParameter parameter, bool alsoLayout);
    // Writes "Type" as the type's name and, when asked, its default layout.
    virtual bool setChannelType(const EChannelSemantic& type, bool alsoLayout);
    virtual bool setLayout(const std::vector<std::wstring>& names);
    virtual bool setParameterLayout(resource::ERepresentationParameter parameter);
    virtual bool setDefaultLayout(const EChannelSemantic& type);
    virtual int widthPixels(int fallback, bool noLegacy);
    virtual int heightPixels(int fallback, bool noLegacy);
    virtual float widthMM(float fallback, bool noLegacy);
    virtual float heightMM(float fallback, bool noLegacy);
    // Write "WidthMM" / "HeightMM" as a scalar float.
    virtual bool setWidthMM(float widthMM);
    virtual bool setHeightMM(float heightMM);
    // 0 "TOP_LEFT" or 1 "BOTTOM_LEFT"; false (and 0) when nothing states it.
    virtual bool textureOrigin(int& origin, bool noLegacy);
    // Writes 0 or 1 as its name; false for any other value.
    virtual bool setTextureOrigin(int origin);

    // ---- Values ------------------------------------------------------------

    virtual bool value3(float* values);
    virtual bool spectrum(std::vector<float>& wavelengths, std::vector<float>& values);
    virtual std::size_t dataRank();
    virtual std::size_t dataDim(std::size_t index);
    // Reads the values of `level` into the texture (resized to fit). The
    // texture is left untouched when the node has no such level.
    virtual bool readTexture(FloatTexture& texture, int level, bool reorder);
    virtual bool value1(float& value);
    virtual bool values(std::vector<float>& values);
    virtual bool toTextures(std::vector<FloatTexture>& textures, bool reorder);
    // 1 data, 2 MIP map, 3 uniform, 4 trichromatic colour, 5 spectrum,
    // 0 resource enumeration, -1 resource collection.
    virtual int resourceKind() const = 0;
    // The node's location (see locationPath); false when it is empty.
    virtual bool resourceLocation(std::string& location);

    // The channel type, or the fallback when none is stated.
    EChannelSemantic typeOr(const EChannelSemantic& fallback, bool noLegacy);

    // All textures of the resource (toTextures with reorder), with the order
    // of its data dimensions and the extents of the dimensions beyond the two
    // image axes (rank 4 and more). False when the textures cannot be read.
    static bool readTextures(WvfResourceNode& resource, std::vector<FloatTexture>& textures,
                             std::vector<std::size_t>& order, std::vector<std::size_t>& extents);
    // The dimension order of the resource's data (by its layout, else the
    // default order of its rank; left empty for a layout without "U" or "V")
    // and the extents beyond the image axes for ranks above 3.
    static void readDimensionOrder(WvfResourceNode& resource, std::vector<std::size_t>& order,
                                   std::vector<std::size_t>& extents);
    // Whether the resource's values form images: a data node, a MIP map, or a
    // resource enumeration whose member 0 does. False for null.
    static bool isDataLike(WvfResourceNode* resource);

    // ---- Places ------------------------------------------------------------

    // The location of the node within its material's resources: its name after
    // the locations of its resource ancestors, joined by "/" ("Color/0" for
    // level 0 of a MIP map "Color"); empty when the parent is not a resource.
    std::string locationPath() const;
    // The parent when it is a resource node.
    WvfResourceNode* resourceParent() const;
    // Every resource lookup operator of the file that names this node, once
    // per naming location (materials, representations, operators, locations).
    std::vector<WvfResourceLookupOperatorNode*> referencingOperators();
    // Every representation of the file that draws on this node.
    std::vector<WvfRepresentationNode*> usingRepresentations();
    // Where a file older than format 1.0 kept the size of this resource.
    WvfRepresentationInfoNode* legacyRepresentationInfo();
    // The nearest ancestor that is a representation info node.
    WvfRepresentationInfoNode* enclosingRepresentationInfo() const;

protected:
    // noLegacy clear and the file's major format version below 1.
    bool legacyAllowed(bool noLegacy) const;
    // The first node of this one and its resource ancestors that holds the
    // dataset as exactly one value of the type.
    bool readFloatUp(const std::string& name, float& value) const;
    bool readIntUp(const std::string& name, std::int32_t& value) const;
    // The texture origin stated by the node itself, the resource tree above it
    // and, in old files, the processing info of a using representation.
    bool inheritedTextureOrigin(int& origin, bool noLegacy);
};

// A stored array (dataset "Data") and its compressed and image forms.
class WvfDataNode : public WvfResourceNode {
    WVF_NODE_TYPE("Data")
public:
    int widthPixels(int fallback, bool noLegacy) override;
    int heightPixels(int fallback, bool noLegacy) override;
    float widthMM(float fallback, bool noLegacy) override;
    float heightMM(float fallback, bool noLegacy) override;
    bool value3(float* values) override;
    std::size_t dataRank() override;
    std::size_t dataDim(std::size_t index) override;
    bool readTexture(FloatTexture& texture, int level, bool reorder) override;
    bool value1(float& value) override;
    bool values(std::vector<float>& values) override;
    bool toTextures(std::vector<FloatTexture>& textures, bool reorder) override;
    int resourceKind() const override { return 1; }

    // The extent of the dimension of "Data" that the layout names `axis`,
    // when the layout has as many entries as "Data" has dimensions.
    bool layoutExtent(const std::wstring& axis, std::uint32_t& extent);
    bool dataShape(std::vector<std::uint64_t>& shape) const;

protected:
    // Pixel size of the compressed forms: the value up the tree, then legacy.
    int storedPixels(const char* dataset, int fallback, bool noLegacy);
    int pixelsOfData(const wchar_t* axis, const char* dataset, std::size_t dimension, int fallback, bool noLegacy);
};

class WvfJp2kCompressedDataNode : public WvfDataNode {
    WVF_NODE_TYPE("Jp2kCompressedData")
public:
    int widthPixels(int fallback, bool noLegacy) override { return storedPixels("WidthPixel", fallback, noLegacy); }
    int heightPixels(int fallback, bool noLegacy) override { return storedPixels("HeightPixel", fallback, noLegacy); }
};

class WvfPcaCompressedDataNode : public WvfDataNode {
    WVF_NODE_TYPE("PcaCompressedData")
public:
    int widthPixels(int fallback, bool noLegacy) override { return storedPixels("WidthPixel", fallback, noLegacy); }
    int heightPixels(int fallback, bool noLegacy) override { return storedPixels("HeightPixel", fallback, noLegacy); }
};

// A picture stored as "Data" of shape height x width x channels.
class WvfImageNode : public WvfDataNode {
    WVF_NODE_TYPE("Image")
public:
    // Extent of dimension 1 of "Data" (0 with fewer dimensions); the fallback
    // without "Data".
    virtual int imageWidth(int fallback);
    // Extent of dimension 0 of "Data"; the fallback without "Data".
    virtual int imageHeight(int fallback);
    // Extent of dimension 2 of "Data"; 0 with fewer dimensions or without "Data".
    int imageChannels();
};

namespace detail {
// The answers shared by the resources that hold a single value or a short
// vector (uniform values, trichromatic colours, spectra): they are one pixel
// and no millimetres in size, have no layout and no texture origin, their
// data has rank 1, and their channel-type setters write "Type" only.
template <class Base>
class SingleValueResource : public Base {
public:
    bool setParameterChannelType(resource::ERepresentationParameter parameter, bool alsoLayout) override;
    bool setChannelType(const EChannelSemantic& type, bool alsoLayout) override;
    bool setLayout(const std::vector<std::wstring>&) override { return false; }
    bool setParameterLayout(resource::ERepresentationParameter) override { return false; }
    bool setDefaultLayout(const EChannelSemantic&) override { return false; }
    int widthPixels(int, bool) override { return 1; }
    int heightPixels(int, bool) override { return 1; }
    float widthMM(float, bool) override { return 0.0f; }
    float heightMM(float, bool) override { return 0.0f; }
    bool setWidthMM(float) override { return false; }
    bool setHeightMM(float) override { return false; }
    bool textureOrigin(int& origin, bool noLegacy) override;
    bool setTextureOrigin(int) override { return false; }
    std::size_t dataRank() override { return 1; }
};
} // namespace detail

extern template class detail::SingleValueResource<WvfResourceNode>;

// A single value or a short vector in "Data".
class WvfUniformNode : public detail::SingleValueResource<WvfResourceNode> {
    WVF_NODE_TYPE("Uniform")
public:
    bool value3(float* values) override;
    std::size_t dataDim(std::size_t index) override;
    bool readTexture(FloatTexture&, int, bool) override { return false; }
    bool value1(float& value) override;
    bool values(std::vector<float>& values) override;
    bool toTextures(std::vector<FloatTexture>& textures, bool reorder) override;
    int resourceKind() const override { return 3; }
};

class WvfColorNode : public WvfResourceNode { WVF_ABSTRACT_NODE() };

extern template class detail::SingleValueResource<WvfColorNode>;

// Three colour values in "Values".
class WvfTrichromaticColorNode : public detail::SingleValueResource<WvfColorNode> {
    WVF_NODE_TYPE("TrichromaticColor")
public:
    bool value3(float* values) override;
    std::size_t dataDim(std::size_t index) override { return index == 0 ? 3 : 0; }
    bool readTexture(FloatTexture& texture, int level, bool reorder) override;
    bool value1(float&) override { return false; }
    bool values(std::vector<float>& values) override;
    bool toTextures(std::vector<FloatTexture>& textures, bool reorder) override;
    int resourceKind() const override { return 4; }
};

// Spectral values in "Data" at the wavelengths of "Wavelengths".
class WvfSpectrumNode : public detail::SingleValueResource<WvfColorNode> {
    WVF_NODE_TYPE("Spectrum")
public:
    bool value3(float*) override { return false; }
    bool spectrum(std::vector<float>& wavelengths, std::vector<float>& values) override;
    std::size_t dataDim(std::size_t index) override;
    bool readTexture(FloatTexture&, int, bool) override { return false; }
    bool value1(float&) override { return false; }
    bool values(std::vector<float>& values) override;
    bool toTextures(std::vector<FloatTexture>&, bool) override { return false; }
    int resourceKind() const override { return 5; }
};

// Containers that are resources themselves.
class WvfResourceCollectionNode : public WvfCollectionNode<WvfResourceNode, WvfResourceNode> {
    WVF_NODE_TYPE("ResourceCollection")
public:
    // Sizes: the value up the resource tree, else the fallback (the base answers).
    bool value3(float*) override { return false; }
    std::size_t dataRank() override { return 0; }
    std::size_t dataDim(std::size_t) override { return 0; }
    bool readTexture(FloatTexture&, int, bool) override { return false; }
    bool value1(float&) override { return false; }
    bool values(std::vector<float>&) override { return false; }
    bool toTextures(std::vector<FloatTexture>&, bool) override { return false; }
    int resourceKind() const override { return -1; }
    bool resourceLocation(std::string& location) override;
};

// Resources named "0", "1", ... (for instance one per channel).
class WvfResourceEnumerationNode : public WvfEnumerationNode<WvfResourceNode, WvfResourceNode> {
    WVF_NODE_TYPE("ResourceEnumeration")
public:
    // Member i as a resource node; null when absent.
    WvfResourceNode* element(int index) { return member(index); }

    int widthPixels(int fallback, bool noLegacy) override;
    int heightPixels(int fallback, bool noLegacy) override;
    float widthMM(float fallback, bool noLegacy) override;
    float heightMM(float fallback, bool noLegacy) override;
    bool value3(float* values) override;
    std::size_t dataRank() override;
    std::size_t dataDim(std::size_t index) override;
    bool readTexture(FloatTexture& texture, int level, bool reorder) override;
    bool value1(float& value) override;
    bool values(std::vector<float>& values) override;
    bool toTextures(std::vector<FloatTexture>& textures, bool reorder) override;
    int resourceKind() const override { return 0; }

private:
    int pixels(const char* dataset, const wchar_t* axis, int fallback, bool noLegacy);
    float millimetres(const char* dataset, float fallback, bool noLegacy);
};

// The levels of a MIP map, level 0 (full resolution) first, each a data node.
class WvfMipMapNode : public WvfEnumerationNode<WvfDataNode, WvfResourceNode> {
    WVF_NODE_TYPE("MipMap")
public:
    // The level named by the decimal text of the index; null when absent or
    // not a data node.
    WvfDataNode* level(int index) { return member(index); }

    int widthPixels(int fallback, bool noLegacy) override;
    int heightPixels(int fallback, bool noLegacy) override;
    float widthMM(float fallback, bool noLegacy) override;
    float heightMM(float fallback, bool noLegacy) override;
    bool value3(float* values) override;
    std::size_t dataRank() override;
    std::size_t dataDim(std::size_t index) override;
    bool readTexture(FloatTexture& texture, int level, bool reorder) override;
    bool value1(float& value) override;
    bool values(std::vector<float>&) override { return false; }
    bool toTextures(std::vector<FloatTexture>& textures, bool reorder) override;
    int resourceKind() const override { return 2; }

private:
    float millimetres(const char* dataset, float fallback);
};

} // namespace wvf
