// The objects load controller on folders of OBJ files made here: names that
// end in "obj" without the extension. What it does as the environments
// controller does is tested over both (FolderLoad_test.cpp).

#include <Viewer/Control/Objects/LoadObjectsController.h>

#include <Libraries/Basics/Exceptions/FileFormatException.h>

#include "FolderLoadFixture.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using folderloadtest::writeCube;

class ObjectsLoad : public folderloadtest::FolderLoad<folderloadtest::Objects> {};

TEST_F(ObjectsLoad, NamesEndingInObjWithoutTheExtensionAreRefusedWithOneFormatError)
{
    for (const char* file : {"robj", "box.gobj"}) {
        SCOPED_TRACE(file);
        const std::string folder = m_dir.file(std::string("one-") + file);
        fs::create_directories(folder);
        writeCube(folder + "/" + file);
        writeCube(folder + "/good.obj");
        const auto r = run(folder);
        EXPECT_EQ(r->names(), std::vector<std::wstring>{L"good"});
        ASSERT_EQ(r->errors.size(), 1u);
        EXPECT_TRUE(r->errors[0]->isAbortable());
        const auto* error = dynamic_cast<const Libraries::Basics::Exceptions::FileFormatException*>(
            r->errors[0]->exception().get());
        ASSERT_TRUE(error);
        EXPECT_NE(std::string(error->what()).find(folder + "/" + file), std::string::npos) << error->what();
        EXPECT_NE(std::string(error->what()).find("has an invalid format"), std::string::npos) << error->what();
        EXPECT_FALSE(fs::exists(cacheFile(folder + "/" + file)));
    }
}

} // namespace
