/*
 * Turns a booth's XML file into a configuration, resolving the part paths against the file's own
 * folder. Parsing and the root check come first, outside the try block, so their exceptions pass
 * through as they are. The objects and the origin are then read inside it, where a format error is
 * thrown again with the configuration file's name.
 */
#include "BoothConfiguration.h"

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/InternalException.h>
#include <base/Paths/PathOperations.h>
#include <Libraries/Basics/XML/XmlParser.h>

#include <boost/filesystem/path.hpp>

namespace Libraries::ViewerLibrary::Control::Environments {

using Basics::Exceptions::FileFormatException;

BoothConfiguration readBoothConfiguration(const std::wstring& file)
{
    Basics::XML::XmlParser parser;
    parser.parseFile(file);
    const Basics::XML::XmlElementPtr root = parser.rootElement();
    if (!root)
        throw Basics::Exceptions::InternalException(L"Invalid XML file");
    // For booth/setup.xml this is booth, so an ObjectFile of wall.obj becomes booth/wall.obj.
    const std::wstring folder = boost::filesystem::path(file).parent_path().wstring();

    BoothConfiguration configuration;
    try {
        const Basics::XML::XmlElementListPtr elements = root->children(L"Object");
        for (const Basics::XML::XmlElementPtr& element : *elements) {
            BoothObject object;
            object.objectFile = Basics::joinPath(folder, element->attribute(L"ObjectFile"));
            object.textureFile = Basics::joinPath(folder, element->attribute(L"TextureFile"));
            object.brightnessCorrection = element->doubleAttribute(L"BrightnessCorrection");
            object.doubleSided = element->boolAttribute(L"DoubleSided");
            configuration.objects.push_back(std::move(object));
        }
        // The true makes the element required: a missing Origin throws here, so the reads below
        // need no null check.
        const Basics::XML::XmlElementPtr origin = root->child(L"Origin", true);
        configuration.origin = {static_cast<float>(origin->doubleAttribute(L"X")),
                                static_cast<float>(origin->doubleAttribute(L"Y")),
                                static_cast<float>(origin->doubleAttribute(L"Z"))};
    } catch (const FileFormatException& e) {
        // Keeps the detail but names the configuration file.
        throw FileFormatException(file, e.detail());
    }
    return configuration;
}

} // namespace Libraries::ViewerLibrary::Control::Environments
