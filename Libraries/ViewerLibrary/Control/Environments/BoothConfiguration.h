#pragma once
// The light booth's configuration file: XML with one "Object" element per
// booth part (its OBJ file, emission texture, brightness correction and
// whether both sides are drawn) and one "Origin" element, the booth's origin
// in the objects' units. Paths in the file are relative to its folder.

#include <array>
#include <string>
#include <vector>

namespace Libraries::ViewerLibrary::Control::Environments {

struct BoothObject {
    std::wstring objectFile;
    std::wstring textureFile;
    double brightnessCorrection = 1.0;
    bool doubleSided = false;
};

struct BoothConfiguration {
    std::vector<BoothObject> objects;
    std::array<float, 3> origin{0.0f, 0.0f, 0.0f};
};

// Reads `file`. Throws the XML reader's exceptions for a missing file or one
// that is not XML, InternalException "Invalid XML file" without a root
// element, and FileFormatException naming `file` for a missing or invalid
// attribute or a missing "Origin". Opens no file the configuration names.
BoothConfiguration readBoothConfiguration(const std::wstring& file);

} // namespace Libraries::ViewerLibrary::Control::Environments
