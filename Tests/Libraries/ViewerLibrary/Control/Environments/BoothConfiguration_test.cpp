// The light booth's configuration file: objects in document order with paths
// against the file's folder, the origin, case-blind booleans, and every
// content error reported against the configuration file; booth objects made
// from their OBJ files.
#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/ViewerLibrary/Control/Environments/BoothConfiguration.h>
#include <Libraries/ViewerLibrary/Control/Environments/EnvironmentObjectDescriptor.h>

#include <LUMERIX/mview/SceneObject.h>

#include "../../ViewerLibraryTestSupport.h"

#include <HostileXml.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>

using namespace Libraries::ViewerLibrary::Control::Environments;
using Libraries::Basics::Exceptions::FileFormatException;

namespace {

using viewerlibtest::wide;

// Writes the text to Booth/BoothConfig.xml inside the given folder and returns the path in wide
// characters. A second call with the same folder replaces the file.
std::wstring writeConfiguration(const lxtest::TempDir& dir, const std::string& text)
{
    boost::filesystem::create_directories(dir.file("Booth"));
    const std::string path = dir.file("Booth/BoothConfig.xml");
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // complete and closed before a reader opens it. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << text;
    return wide(path);
}

} // namespace

// The first object sits inside "Walls" and the second directly under the root, so objects are
// found at either depth. The unknown attribute "Extra" does no harm.
TEST(BoothConfiguration, ObjectsInDocumentOrderWithPathsFromTheFilesFolder)
{
    lxtest::TempDir dir;
    const std::wstring file = writeConfiguration(dir, R"(<?xml version="1.0" encoding="UTF-8"?>
<Booth>
  <Walls>
    <Object ObjectFile="Walls/back.obj" TextureFile="Textures/back.exr" BrightnessCorrection="2" DoubleSided="tRuE"/>
  </Walls>
  <Object ObjectFile="floor.obj" TextureFile="floor.hdr" BrightnessCorrection="0.5" DoubleSided="False" Extra="x"/>
  <Origin X="100" Y="0" Z="50.25"/>
  <Origin X="1" Y="1" Z="1"/>
</Booth>
)");
    const BoothConfiguration c = readBoothConfiguration(file);
    ASSERT_EQ(c.objects.size(), 2u);
    // Relative names are resolved against the folder that holds the configuration file, not
    // against the working directory. Comparing them as paths keeps the form of the separators out
    // of the test.
    const boost::filesystem::path folder = boost::filesystem::path(dir.file("Booth"));
    EXPECT_EQ(boost::filesystem::path(c.objects[0].objectFile), folder / "Walls/back.obj");
    EXPECT_EQ(boost::filesystem::path(c.objects[0].textureFile), folder / "Textures/back.exr");
    EXPECT_EQ(c.objects[0].brightnessCorrection, 2.0);
    // "tRuE" and "False" are both accepted, since the case of the letters does not count.
    EXPECT_TRUE(c.objects[0].doubleSided);
    EXPECT_EQ(boost::filesystem::path(c.objects[1].objectFile), folder / "floor.obj");
    EXPECT_EQ(c.objects[1].brightnessCorrection, 0.5);
    EXPECT_FALSE(c.objects[1].doubleSided);
    // The first "Origin" counts.
    EXPECT_EQ(c.origin, (std::array<float, 3>{100.0f, 0.0f, 50.25f}));

    // Replaces the file in the same folder. A booth without objects is valid as long as it has an
    // origin, and the coordinates may be negative.
    const BoothConfiguration empty =
        readBoothConfiguration(writeConfiguration(dir, R"(<Booth><Origin X="0" Y="-2" Z="3"/></Booth>)"));
    EXPECT_TRUE(empty.objects.empty());
    EXPECT_EQ(empty.origin, (std::array<float, 3>{0.0f, -2.0f, 3.0f}));
}

TEST(BoothConfiguration, ContentErrorsNameTheConfigurationFile)
{
    struct Case {
        const char* name;
        const char* text;
        const wchar_t* detail;   // part of the reader's detail
    };
    // Each document has one fault in otherwise valid content. "yes" is no boolean, and "1x" is
    // refused although it begins with a number, so the whole attribute has to be readable.
    const Case cases[] = {
        {"no origin", R"(<Booth><Object ObjectFile="a.obj" TextureFile="a.exr" BrightnessCorrection="1" DoubleSided="True"/></Booth>)",
         L"Origin"},
        {"boolean", R"(<Booth><Object ObjectFile="a.obj" TextureFile="a.exr" BrightnessCorrection="1" DoubleSided="yes"/><Origin X="0" Y="0" Z="0"/></Booth>)",
         L"DoubleSided"},
        {"number", R"(<Booth><Object ObjectFile="a.obj" TextureFile="a.exr" BrightnessCorrection="1x" DoubleSided="True"/><Origin X="0" Y="0" Z="0"/></Booth>)",
         L"BrightnessCorrection"},
        {"missing attribute", R"(<Booth><Object ObjectFile="a.obj" BrightnessCorrection="1" DoubleSided="True"/><Origin X="0" Y="0" Z="0"/></Booth>)",
         L"TextureFile"},
        {"origin coordinate", R"(<Booth><Origin X="0" Z="0"/></Booth>)", L"Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::wstring file = writeConfiguration(dir, c.text);
        try {
            readBoothConfiguration(file);
            // Reached only when the reader accepts the document. An exception of another type is
            // not caught here and fails the test as well.
            ADD_FAILURE() << "read";
        } catch (const FileFormatException& e) {
            EXPECT_EQ(e.filePath(), file);
            // The detail has to contain the name of the element or attribute at fault, so that a
            // user can find it in the file.
            EXPECT_NE(e.detail().find(c.detail), std::wstring::npos) << e.what();
        }
    }
    // A file that is not there, or not XML: the reader's own exceptions.
    lxtest::TempDir dir;
    // For a missing file the test asks for no more than some std::exception, while text that is
    // not XML must be reported as a format error.
    EXPECT_THROW(readBoothConfiguration(wide(dir.file("missing.xml"))), std::exception);
    EXPECT_THROW(readBoothConfiguration(writeConfiguration(dir, "not <xml")), FileFormatException);
}

// Documents that would hold the XML parser for minutes are format errors of
// the configuration file, with the parser's reason.
TEST(BoothConfiguration, HostileXmlIsAFormatError)
{
    struct Case {
        const char* name;
        // A std::string here, because these documents are built at run time and are not literals.
        std::string text;
        const wchar_t* detail;
    };
    const Case cases[] = {
        // Refused for its document type before any entity is declared.
        {"laughs", lxtest::billionLaughs("Booth"),
         L"XML format error: Document type declarations (DOCTYPE) are not accepted"},
        {"deep", lxtest::nestedElements(200000, "Booth"), L"XML format error: Elements nested deeper than 1024 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::wstring file = writeConfiguration(dir, c.text);
        try {
            readBoothConfiguration(file);
            ADD_FAILURE() << "read";
        } catch (const FileFormatException& e) {
            EXPECT_EQ(e.filePath(), file);
            // rfind with position 0 can match only at the start, so the result 0 means that the
            // detail begins with the expected text. What follows it is left open.
            EXPECT_EQ(e.detail().rfind(c.detail, 0), 0u) << e.what();
        }
    }
}

// A configuration with a document type is refused before its declarations are
// read, whatever they would cost: a format error of the file, in a child
// whose address space may grow by 200 MB only.
TEST(BoothConfiguration, DocumentTypeDeclarationsAreAFormatError)
{
    lxtest::TempDir dir;
    for (const lxtest::HostileDocument& d : lxtest::documentTypeAttacks("Booth")) {
        SCOPED_TRACE(d.name);
        const std::wstring file = writeConfiguration(dir, d.text);
        // The child hands its outcome back as text: file path and detail when the format error was
        // thrown, "read" when the document was accepted. The limit 200u << 20 is 209715200 bytes,
        // the 200 MB named above.
        const lxtest::BoundedChildResult read = lxtest::runInBoundedChild(
            [&] {
                try {
                    readBoothConfiguration(file);
                } catch (const FileFormatException& e) {
                    // Narrows the text one character at a time, which keeps it intact for ASCII
                    // only. The expected text below is made from the path in the same way, so the
                    // two can be compared.
                    const std::wstring where = e.filePath() + L": " + e.detail();
                    return std::string(where.begin(), where.end());
                }
                return std::string("read");
            },
            200u << 20, 120);
        // Checked apart from the text, so that a child that failed is not mistaken for one that
        // reported the wrong error.
        EXPECT_EQ(read.failure, "");
        const std::string expected = std::string(file.begin(), file.end()) +
                                     ": XML format error: Document type declarations (DOCTYPE) are not accepted at line 1";
        // Compares the beginning only, so the message may go on after the line number.
        EXPECT_EQ(read.text.rfind(expected, 0), 0u) << read.text;
    }
}

// Follows one entry from its OBJ file to the finished descriptor, then uses the same entry for a
// file that does not exist.
TEST(BoothObject, MadeFromItsObjFileNamedAfterItsStem)
{
    lxtest::TempDir dir;
    const std::string obj = dir.file("back wall.obj");
    // One four-cornered face. The points span 0 to 4 in x, 0 to 2 in y and, through the last point
    // alone, 0 to 1 in z, which gives the size 4, 2, 1 expected below. Each corner has its own
    // texture coordinate.
    std::ofstream(obj) << "v 0 0 0\nv 4 0 0\nv 4 2 0\nv 0 2 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";
    BoothObject entry;
    entry.objectFile = wide(obj);
    entry.doubleSided = true;
    const EnvironmentObjectDescriptorPtr d = createBoothObject(entry);
    // Stops the test here if either pointer is null, because the checks below dereference both.
    ASSERT_TRUE(d && d->sceneObject);
    // The stem is the file name without folder and extension; the space in it is kept. Descriptor
    // and scene object carry the same name.
    EXPECT_EQ(d->name, L"back wall");
    EXPECT_EQ(d->sceneObject->getName(), L"back wall");
    EXPECT_EQ(d->filePath, entry.objectFile);
    EXPECT_TRUE(d->sceneObject->isDoubleSided());
    EXPECT_TRUE(d->sceneObject->hasFixedTexCoords());
    EXPECT_EQ(d->size, (std::array<double, 3>{4.0, 2.0, 1.0}));
    // The entry names no texture file, and the descriptor comes back with neither a material nor a
    // thumbnail.
    EXPECT_EQ(d->materialDescriptor, nullptr);
    EXPECT_EQ(d->thumbnail, nullptr);

    // Only the path changes, so the exception is due to the file that is not there.
    entry.objectFile = wide(dir.file("missing.obj"));
    EXPECT_THROW(createBoothObject(entry), std::runtime_error);
}
