#pragma once
// The version of a material file or of one of its representations, with the
// two texts lists and tool tips show.

#include <string>

namespace Libraries::Materials::Descriptor {

class MaterialFileVersion {
public:
    MaterialFileVersion() = default;
    MaterialFileVersion(int major, int minor, int revision);

    int major = 0;
    int minor = 0;
    int revision = 0;
    std::wstring text;     // "major.minor"; empty in a default record
    std::wstring fullText; // "major.minor.revision"; empty in a default record
};

} // namespace Libraries::Materials::Descriptor
