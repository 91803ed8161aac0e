#pragma once
// The engine's image: colour meta data and one of three element types.
// Reading image files into it comes with the engine's image loading.

#include <LUMERIX/utils/ColorMetaData.h>
#include <LUMERIX/utils/Texture.h>
#include <LUMERIX/utils/TextureHalf.h>   // the half image is held by value

#include <string>
#include <vector>

namespace LUMERIX::mview {

// Colour meta data of an image with the channel names of its file (empty
// unless the image came from an OpenEXR file).
class TextureMetaData : public utils::ColorMetaData {
public:
    void reset() override;

    std::vector<std::string> channelNames;
};

// At most one of the three images holds texels; which one tells the element
// type of the image.
class Texture {
public:
    TextureMetaData metaData;
    utils::Texture<float> floatImage;
    utils::Texture<half> halfImage;
    utils::Texture<unsigned char> byteImage;
};

} // namespace LUMERIX::mview
