// Every way a definition file can be refused, one small file each: the load
// fails with the exact message the user will read, naming the file.

#include <Libraries/Basics/Exceptions/FileFormatException.h>
#include <Libraries/Basics/Exceptions/FilesystemException.h>
#include <Libraries/Materials/MetaData/WvfMetaDataDefinitionsReader.h>

#include "DefinitionsTestSupport.h"
#include "HostileXml.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using Libraries::Basics::Exceptions::FileFormatException;
using Libraries::Basics::Exceptions::FilesystemException;
using Libraries::Basics::Exceptions::FilesystemExceptionCode;
using Libraries::Materials::MetaData::WvfMetaDataDefinitionsReader;
using deftest::wide;

// Gives the reader definition files that it must refuse and checks the exception that comes out.
// Faults of content arrive as FileFormatException, with the path, a detail and a message made of
// both; a missing or unreadable path arrives as FilesystemException with a code. Most content
// faults are fixture files, each paired with its detail in a table that drives one parameterised
// test, and a separate test compares that table with the folder. Documents too large or too costly
// to keep as fixtures are generated into a temporary folder, and those with a document type are
// read in a bounded child process.
struct FailureCase {
    // The fixture's name without ".xml". It also becomes part of the test's name, so it must be
    // unique and hold only letters, digits and underscores, as GoogleTest demands.
    const char* file;
    // The full detail, compared exactly, without the sentence about the file that message() puts
    // round it.
    const wchar_t* detail;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the same namespace as FailureCase. Without it a failing case would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.file;
}

std::string failuresFolder()
{
    return lxtest::sourceDir() + "/Tests/Libraries/Materials/MetaData/Failures";
}

// A new row needs a fixture of the same name in the Failures folder, and a new fixture needs a
// row; EveryFixtureIsInTheTable fails otherwise. The array has no written size, so the test count
// and that check follow the rows by themselves.
const FailureCase kCases[] = {
    // Values of the wrong kind, on elements with and without an ID.
    {"InvalidValueWithId", L"Attribute \"Visible\" of <Property ID = P> has an invalid value \"1\""},
    {"InvalidValueWithoutId", L"Attribute \"ApplyDefaultValues\" of <Dependency> has an invalid value \"maybe\""},
    {"BooleanSourceValueEmpty", L"Attribute \"WvfValue\" of <SourceValue> has an invalid value \"\""},
    // Groups, lists and properties.
    {"UnknownDataType", L"Unknown data type \"Colour\" found"},
    {"DuplicateId", L"Duplicate ID \"P\" found"},
    {"ListWithoutNodePath", L"No Wvf node path defined for list \"L\""},
    {"ListItemWithoutProperties", L"No list items defined for list \"L\""},
    {"GroupInListItem", L"List \"L\": groups or lists in lists are not supported"},
    {"DateTimeInListItem",
     L"List \"L\": lists only support String, Boolean, Integer, Decimal and Enumeration properties"},
    {"UnknownDefaultListItemProperty", L"Default list item property \"Q\" not found"},
    {"EnumerationDefaultIsDisplayName", L"Unknown default value \"Red colour\" found for property ID \"E\""},
    {"StructureMemberVisible", L"Structure \"S\": the attributes Required, Editable, Visible and Searchable must "
                               L"not be specified in each property, but in the structure itself"},
    {"StructureMemberKsrApproval", L"Structure \"S\": the attributes KSRApproval must not be specified in property "
                                   L"when specified in the structure itself"},
    {"UnitIdDiffersInCase", L"Unit ID \"unit\" not found in structure \"S\""},
    {"LinkedToItself", L"The property \"P\" is linked to itself"},
    {"LinkedPropertyMissing", L"Linked property \"Q\" not found"},
    {"LinkedToGroup", L"Linked property \"G\" is not a property"},
    {"LinkedToOtherDataType", L"Linked property \"N\" has different data type"},
    {"NestedTooDeep", L"Elements nested deeper than 256 levels"},
    // Dependencies.
    {"DependencySourceMissing", L"Dependency source property ID \"G\" not found"},
    {"DependencyOnString", L"Dependencies for data type 0 not supported"},
    {"DependencyOnStructure", L"Dependencies for data type 6 not supported"},
    {"BooleanSourceValueMissing", L"No source value defined for dependency \"B\""},
    {"BooleanSourceValueTwice", L"Duplicate source value found for dependency \"B\""},
    {"EnumerationSourceValueTwice", L"Duplicate source value \"red\" found for dependency \"E\""},
    {"EnumerationSourceValueIsDisplayName", L"Unknown source value \"Red\" found for dependency \"E\""},
    {"OverrideOfUnknownProperty", L"Dependency base property ID \"G\" for source value \"no\" not found"},
    {"OverrideOfPropertyTwice", L"Duplicate dependency property ID \"P\" found for source value \"no\""},
    {"OverrideDefaultWithoutValues", L"Unknown default value \"red\" found for dependency property ID \"E\""},
    {"OverrideOfUnknownGroup", L"Dependency base group ID \"P\" for source value \"no\" not found"},
    {"OverrideOfGroupTwice", L"Duplicate dependency group ID \"G\" found for source value \"no\""},
    {"TwoDependenciesOfOneSource", L"More than one dependencies defined for source value \"B\""},
    // Dedicated properties.
    {"DedicatedWithoutId", L"Property ID \"\" for dedicated property \"Approved\" not found"},
    {"DedicatedOfWrongType", L"Unexpected data type for dedicated property \"Approved\""},
    {"DedicatedColourAsDecimal", L"Unexpected data type for dedicated property \"MaterialDominantColorRgbD65\""},
    {"DedicatedListIsProperty", L"Property ID \"P\" for dedicated list property \"SubMaterialsList\" not found"},
};

// Empty, as it only binds the parameter type; TEST_P and the instantiation below both refer to it
// by name.
class DefinitionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DefinitionFailure, RefusesTheFileWithItsMessage)
{
    const FailureCase& c = GetParam();
    // Kept in a variable because the exception must give back this very string as its filePath().
    const std::wstring path = wide(failuresFolder() + "/" + c.file + ".xml");
    WvfMetaDataDefinitionsReader reader;
    // Only the expected type is caught. Any other exception leaves the test body and is reported
    // by GoogleTest as a failure of this case.
    try {
        reader.readFile(path);
        ADD_FAILURE() << c.file << " loaded";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.filePath(), path);
        EXPECT_EQ(e.detail(), c.detail);
        // For DuplicateId the text ends: has an invalid format (Duplicate ID "P" found).
        EXPECT_EQ(e.message(), L"The file \"" + path + L"\" has an invalid format (" + c.detail + L").");
    }
}

// The last argument names each case after its file, so a failure reads
// AllTexts/DefinitionFailure.RefusesTheFileWithItsMessage/DuplicateId instead of ending in an
// index.
INSTANTIATE_TEST_SUITE_P(AllTexts, DefinitionFailure, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.file); });

// The parser's own text is the XML library's; the reader passes it on.
TEST(DefinitionFailures, MalformedXmlCarriesTheParserText)
{
    const std::wstring path = wide(failuresFolder() + "/Malformed.xml");
    try {
        WvfMetaDataDefinitionsReader().readFile(path);
        FAIL() << "malformed XML loaded";
    } catch (const FileFormatException& e) {
        EXPECT_EQ(e.filePath(), path);
        // rfind with position 0 can match only at the start, so this is a "starts with" test that
        // does not search the rest of the text.
        EXPECT_EQ(e.detail().rfind(L"Error parsing XML: ", 0), 0u) << std::string(e.what());
        // Something must follow the prefix, but its wording is left open, since it belongs to the
        // library.
        EXPECT_GT(e.detail().size(), std::wstring(L"Error parsing XML: ").size());
    }
}

// Documents that would hold the XML parser for minutes (a billion laughs,
// 200,000 nested elements) are refused quickly.
TEST(DefinitionFailures, HostileXmlIsRefusedByTheParser)
{
    lxtest::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        const wchar_t* detail;
    };
    // The detail is matched as a prefix further down, so text after it is accepted. For "deep",
    // 200,000 levels against a limit of 256 must give the same detail as the small NestedTooDeep
    // fixture.
    const Case cases[] = {
        // Refused for its document type before any entity is declared.
        {"laughs", lxtest::billionLaughs("WvfMetaDataDefinitions"),
         L"Error parsing XML: Document type declarations (DOCTYPE) are not accepted"},
        // The reader's own text for any document nested deeper than it reads.
        {"deep", lxtest::nestedElements(200000, "WvfMetaDataDefinitions"), L"Elements nested deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(std::string(c.name) + ".xml");
        // Stops here if the file cannot be written; otherwise the read would fail for a reason
        // that has nothing to do with its content.
        ASSERT_TRUE(lxtest::writeFileBytes(file, c.text));
        try {
            WvfMetaDataDefinitionsReader().readFile(wide(file));
            ADD_FAILURE() << "loaded";
        } catch (const FileFormatException& e) {
            EXPECT_EQ(e.filePath(), wide(file));
            EXPECT_EQ(e.detail().rfind(c.detail, 0), 0u) << std::string(e.what());
        }
    }
}

// A definition file with a document type is refused before its declarations
// are read, whatever they would cost (the stack, gigabytes, minutes): the
// file named with the parser's reason, in a child whose address space may
// grow by 200 MB only. The whole folder's read stops at it likewise.
TEST(DefinitionFailures, DocumentTypeDeclarationsAreRefused)
{
    lxtest::TempDir dir;
    for (const lxtest::HostileDocument& d : lxtest::documentTypeAttacks("WvfMetaDataDefinitions")) {
        SCOPED_TRACE(d.name);
        const std::string folder = dir.file("definitions");
        // The folder is rebuilt for each document, so Typed.xml is the only file in it and the
        // folder read below can meet no other.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/Typed.xml";
        ASSERT_TRUE(lxtest::writeFileBytes(file, d.text));
        // Both entry points must name the same file: readAll is given the folder, yet has to
        // report Typed.xml inside it.
        for (bool wholeFolder : {false, true}) {
            SCOPED_TRACE(wholeFolder ? "folder" : "file");
            // The lambda turns its outcome into a string, because an exception cannot cross from
            // one process to another. The memory bound, 200u << 20, is 209,715,200 bytes.
            const lxtest::BoundedChildResult read = lxtest::runInBoundedChild(
                [&] {
                    try {
                        if (wholeFolder)
                            WvfMetaDataDefinitionsReader().readAll(wide(folder));
                        else
                            WvfMetaDataDefinitionsReader().readFile(wide(file));
                    } catch (const FileFormatException& e) {
                        const std::wstring where = e.filePath() + L": " + e.detail();
                        // Narrows character by character, which is right for ASCII only; the path
                        // of the temporary folder has to be ASCII too for the comparison below to
                        // hold.
                        return std::string(where.begin(), where.end());
                    }
                    // Differs from the expected text, so a document that is accepted fails in the
                    // comparison after the child has ended.
                    return std::string("loaded");
                },
                200u << 20, 120);
            EXPECT_EQ(read.failure, "");
            EXPECT_EQ(read.text, file + ": Error parsing XML: Document type declarations (DOCTYPE) are not accepted");
        }
    }
}

// A fixture per text: every file of the folder is in the table (and so has
// a message asserted), apart from the parser case above.
TEST(DefinitionFailures, EveryFixtureIsInTheTable)
{
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(failuresFolder())) {
        if (entry.path().extension() != ".xml")
            continue;
        ++files;
        const std::string name = entry.path().stem().string();
        // Malformed has a test of its own, as its detail comes from the XML library and cannot be
        // listed word for word.
        bool listed = name == "Malformed";
        for (const FailureCase& c : kCases)
            listed = listed || name == c.file;
        EXPECT_TRUE(listed) << name;
    }
    // The loop finds files without a row; the count finds the reverse. A row whose file is gone
    // leaves fewer files than rows plus one, the one being Malformed.
    EXPECT_EQ(files, std::size(kCases) + 1);
}

TEST(DefinitionFailures, MissingFolderAndUnreadableFileAreFileSystemFaults)
{
    lxtest::TempDir dir;
    // The name is never created, so the path is sure to be missing while its parent exists.
    const std::wstring folder = wide(dir.file("absent"));
    try {
        WvfMetaDataDefinitionsReader().readAll(folder);
        FAIL() << "a missing folder loaded";
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.code(), FilesystemExceptionCode::FolderNotFound);
        EXPECT_EQ(e.message(), L"The folder \"" + folder + L"\" was not found.");
    }
    const std::wstring file = wide(dir.file("absent.xml"));
    try {
        WvfMetaDataDefinitionsReader().readFile(file);
        FAIL() << "a missing file loaded";
    } catch (const FilesystemException& e) {
        // A missing file shares its code with one that cannot be read, whereas a missing folder
        // has a code of its own.
        EXPECT_EQ(e.code(), FilesystemExceptionCode::FileNotReadable);
        EXPECT_EQ(e.message(), L"The file \"" + file + L"\" could not be read.");
    }
    // A folder given as a file opens but cannot be read.
    try {
        // This case has to be noticed when reading, not when opening, so a check of the open alone
        // would not be enough.
        WvfMetaDataDefinitionsReader().readFile(wide(dir.path()));
        FAIL() << "a folder loaded as a file";
    } catch (const FilesystemException& e) {
        EXPECT_EQ(e.code(), FilesystemExceptionCode::FileNotReadable);
    }
}

} // namespace
