#pragma once
// Metadata nodes: free-form descriptions of a material, its files, its
// processing and its representations.

#include <Wvf/WvfBaseNode.h>

#include <cstdint>
#include <string>

namespace wvf {

class WvfMetaDataNode : public WvfRegularNode {
    WVF_NODE_TYPE("MetaData")
public:
    // The enumeration of preview images "com.orvex.PreviewImages", created
    // (replacing what stands under that name) when asked.
    WvfEnumerationNode<WvfImageNode, WvfBaseNode>* previewImages(bool create);
    // The name of the colour specification the data are in: the string
    // dataset "RColorSpec", or an empty text.
    std::string rColorSpec() const;
};
class WvfFileInfoNode : public WvfMetaDataNode { WVF_NODE_TYPE("FileInfo") };
class WvfProcessingInfoNode : public WvfMetaDataNode { WVF_NODE_TYPE("ProcessingInfo") };

// A representation's physical and pixel size and its processing info name
// ("WidthMM", "HeightMM", "WidthPixel", "HeightPixel", "RProcessingInfo").
// Each reader answers the fallback unless the dataset holds exactly one value.
class WvfRepresentationInfoNode : public WvfMetaDataNode {
    WVF_NODE_TYPE("RepresentationInfo")
public:
    float widthMMOr(float fallback) const;
    float heightMMOr(float fallback) const;
    std::int32_t widthPixelOr(std::int32_t fallback) const;
    std::int32_t heightPixelOr(std::int32_t fallback) const;
    // The name of a node of the material's "com.orvex.ProcessingInfos".
    std::string processingInfoName(const std::string& fallback) const;
};

} // namespace wvf
