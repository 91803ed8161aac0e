#pragma once
// Sample files for the material file handler's tests, and the gate set up
// the way each test needs it.

#include <Libraries/Materials/Files/MaterialFileGate.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>

#include <WvfSample/SampleFile.h>

#include "../MetaData/DefinitionsTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace filestest {

// The one conversion of the definition tests, so that both names meet in one
// unit without ambiguity.
using deftest::wide;

// A small material with a 64-pixel diffuse preview.
inline wvf::sample::SampleFileMaterial material(const std::string& name, std::uint32_t seed = 1,
                                                std::size_t previewSize = 64)
{
    wvf::sample::SampleFileMaterial m;
    m.options.materialName = name;
    m.options.seed = seed;
    m.options.texels = 8;
    m.preview = wvf::sample::SamplePreview{wvf::sample::diffusePreview(m.options, previewSize),
                                           wvf::sample::EPreviewType::Color, true};
    return m;
}

inline std::string write(const std::string& path, const wvf::sample::SampleFileOptions& options)
{
    std::string error;
    EXPECT_TRUE(wvf::sample::writeSampleFile(path, options, error)) << error;
    return path;
}

inline std::string writeMaterials(const std::string& path, std::initializer_list<std::string> names)
{
    wvf::sample::SampleFileOptions options;
    std::uint32_t seed = 1;
    for (const std::string& name : names)
        options.materials.push_back(material(name, seed++));
    return write(path, options);
}

// A file of a layered material "Stack" over "Bottom" and "Top", as its
// default item.
inline wvf::sample::SampleFileOptions layeredFile()
{
    wvf::sample::SampleFileOptions options;
    options.materials = {material("Bottom", 1), material("Top", 2)};
    wvf::sample::SampleLayeredMaterial stack;
    stack.name = "Stack";
    stack.layers = {"Bottom", "Top"};
    stack.preview = options.materials.front().preview;
    options.layered.push_back(stack);
    options.defaultItemName = "Stack";
    return options;
}

// Reads files in this process only, with the program's standard definitions;
// the defaults come back afterwards.
class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Libraries::Materials::Files::MaterialFileGate::Settings settings;
        settings.enabled = false;
        Libraries::Materials::Files::MaterialFileGate::configure(settings);
        Libraries::Materials::MetaData::WvfMetaDataDefinitionSets::resetForTesting(
            wide(lxtest::binaryDir() + "/Data/Wvf/Definitions"));
    }
    void TearDown() override
    {
        Libraries::Materials::Files::MaterialFileGate::configure({});
        Libraries::Materials::MetaData::WvfMetaDataDefinitionSets::resetForTesting(std::wstring());
    }

    lxtest::TempDir m_dir;
};

} // namespace filestest
