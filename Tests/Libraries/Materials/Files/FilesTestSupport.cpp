// Sample files for the material file handler's tests.

#include "FilesTestSupport.h"

#include <WvfSample/SampleFile.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

#include <LUMERIX/utils/Texture.h>

namespace filestest {

// Builds small sample files for the file tests: material() describes one material, the option
// builders combine such descriptions, and write() puts them on disk and returns the path for
// direct use in a request. The seed feeds the options from which the preview is made.
wvf::sample::SampleFileMaterial material(const std::string& name, std::uint32_t seed, std::size_t previewSize)
{
    wvf::sample::SampleFileMaterial m;
    m.options.materialName = name;
    m.options.seed = seed;
    m.options.texels = 8;
    m.preview = wvf::sample::SamplePreview{wvf::sample::diffusePreview(m.options, previewSize),
                                           wvf::sample::EPreviewType::Color, true};
    return m;
}

std::string write(const std::string& path, const wvf::sample::SampleFileOptions& options)
{
    std::string error;
    // Expects rather than asserts, since a function that returns a value cannot use ASSERT; the
    // path is returned even after a failure.
    EXPECT_TRUE(wvf::sample::writeSampleFile(path, options, error)) << error;
    return path;
}

std::string writeMaterials(const std::string& path, std::initializer_list<std::string> names)
{
    wvf::sample::SampleFileOptions options;
    // Counts up from 1, so the materials of one file get different seeds.
    std::uint32_t seed = 1;
    for (const std::string& name : names)
        options.materials.push_back(material(name, seed++));
    return write(path, options);
}

wvf::sample::SampleFileOptions layeredFile()
{
    wvf::sample::SampleFileOptions options;
    options.materials = {material("Bottom", 1), material("Top", 2)};
    wvf::sample::SampleLayeredMaterial stack;
    stack.name = "Stack";
    // The layers refer by name to the two materials above, so the spellings have to match.
    stack.layers = {"Bottom", "Top"};
    stack.preview = options.materials.front().preview;
    options.layered.push_back(stack);
    options.defaultItemName = "Stack";
    return options;
}

std::string writeLayeredFile(const std::string& path)
{
    return write(path, layeredFile());
}

HelperProcesses helperProcesses(int of)
{
    return lxtest::checkerProcesses(of == 0 ? ::getpid() : of);
}

} // namespace filestest
