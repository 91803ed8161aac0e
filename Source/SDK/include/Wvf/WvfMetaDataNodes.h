#pragma once
// Metadata nodes: free-form descriptions of a material, its files, its
// processing and its representations.

#include <Wvf/WvfBaseNode.h>

namespace wvf {

class WvfMetaDataNode : public WvfRegularNode { WVF_NODE_TYPE("MetaData") };
class WvfFileInfoNode : public WvfMetaDataNode { WVF_NODE_TYPE("FileInfo") };
class WvfProcessingInfoNode : public WvfMetaDataNode { WVF_NODE_TYPE("ProcessingInfo") };
// A representation's physical and pixel size and its processing info name
// ("WidthMM", "HeightMM", "WidthPixel", "HeightPixel", "RProcessingInfo").
class WvfRepresentationInfoNode : public WvfMetaDataNode { WVF_NODE_TYPE("RepresentationInfo") };

} // namespace wvf
