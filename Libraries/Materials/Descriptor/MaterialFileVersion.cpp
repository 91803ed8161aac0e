#include "MaterialFileVersion.h"

#include <cwchar>

namespace Libraries::Materials::Descriptor {

MaterialFileVersion::MaterialFileVersion(int major_, int minor_, int revision_)
    : major{major_}, minor{minor_}, revision{revision_}
{
    // Three ints in decimal never exceed this buffer.
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%d.%d", major, minor);
    text = buffer;
    std::swprintf(buffer, 64, L"%d.%d.%d", major, minor, revision);
    fullText = buffer;
}

} // namespace Libraries::Materials::Descriptor
