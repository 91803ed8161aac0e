/*
 * Passes raw bytes to readBoothConfiguration by way of a scratch file, and writes sample
 * configurations as seeds. runBoothConfiguration does the reading and turns the result into a
 * count, which fuzzBoothConfiguration drops after calling initialize. The name "boothconfig" is
 * shared by the scratch file, the harness entry and the seed folder.
 */
#include "BoothFuzz.h"

#include <Libraries/ViewerLibrary/Control/Environments/BoothConfiguration.h>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <fstream>
#include <string>

namespace lxfuzz {

std::size_t runBoothConfiguration(const std::uint8_t* data, std::size_t size)
{
    const std::string path = writeScratchFile("boothconfig", ".xml", data, size);
    try {
        const auto configuration =
            Libraries::ViewerLibrary::Control::Environments::readBoothConfiguration(std::wstring(path.begin(), path.end()));
        // Starts at 1 so that a configuration without objects still differs from a refused one. An
        // object adds up to 2: two objects with a file name and a finite correction give 1 + 2 + 2
        // = 5.
        std::size_t used = 1;
        for (const auto& object : configuration.objects)
            used += (object.objectFile.empty() ? 0 : 1) + (std::isfinite(object.brightnessCorrection) ? 1 : 0);
        return used;
    } catch (const std::exception&) {
        return 0;
    }
}

int fuzzBoothConfiguration(const std::uint8_t* data, std::size_t size)
{
    initialize();
    runBoothConfiguration(data, size);
    return 0;
}

const std::vector<Harness>& boothHarnesses()
{
    static const std::vector<Harness> all = {{"boothconfig", runBoothConfiguration}};
    return all;
}

std::size_t writeBoothSeeds(const std::string& folder)
{
    // The second text has no objects; the third nests them differently, repeats Origin and uses
    // exponents and "inf".
    static const char* const kConfigurations[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?>
<Booth>
  <Origin X="100" Y="0" Z="50"/>
  <Objects>
    <Object ObjectFile="Walls/back.obj" TextureFile="Textures/back.exr" BrightnessCorrection="2" DoubleSided="tRuE"/>
    <Object ObjectFile="floor.obj" TextureFile="floor.hdr" BrightnessCorrection="1.0" DoubleSided="False"/>
  </Objects>
</Booth>
)",
        R"(<Booth><Origin X="0" Y="0" Z="0"/></Booth>)",
        R"(<Root><Group><Object ObjectFile="../a b/ä.obj" TextureFile="t.png" BrightnessCorrection="-1e3" DoubleSided="FALSE"/></Group><Origin X="-1.5" Y="2e2" Z="inf"/><Origin X="1" Y="1" Z="1"/></Root>)",
    };
    const boost::filesystem::path target = boost::filesystem::path(folder) / "boothconfig";
    boost::filesystem::create_directories(target);
    std::size_t written = 0;
    for (const char* text : kConfigurations) {
        std::ofstream((target / ("booth-" + std::to_string(written) + ".xml")).string(), std::ios::binary) << text;
        ++written;
    }
    return written;
}

} // namespace lxfuzz
