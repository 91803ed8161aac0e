#include <LUMERIX/mview/utils/Texture.h>

namespace LUMERIX::mview {

void TextureMetaData::reset()
{
    ColorMetaData::reset();
    channelNames.clear();
}

} // namespace LUMERIX::mview
