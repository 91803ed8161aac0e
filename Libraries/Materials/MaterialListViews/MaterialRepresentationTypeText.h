#pragma once
// The short names of representation kinds shown in tool tips and on
// thumbnails; the class is the translation context of the texts.

#include <QString>

namespace Libraries::Materials::Descriptor {

class MaterialRepresentationTypeText {
public:
    // Empty for kind 0; throws InternalException "Unknown representation
    // type %d" for a kind outside 0 to 6.
    static QString text(int kind);
};

} // namespace Libraries::Materials::Descriptor
