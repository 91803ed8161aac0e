// The flat decoding interface on files written by h5py: opening by wide
// path, materials, preferred and numbered representations, classes and type
// keys, the caller-buffer convention and the exception boundary.

#include <Wvf/decoding/Decoders.h>

#include <Wvf/WvfRepresentationNodes.h>

#include "Guard.h"
#include "TestSupport.h"

#include <base/Logging.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace wvf::decoding::v1_5;

namespace {

using Severity = base::logging::SeverityLevel;

// Matches on a part of the message, so the text around it may vary, but the severity must be
// equal. Tests use the count to show that a message appeared exactly once or not at all.
std::size_t countRecords(const base::logging::CaptureSink& sink, Severity severity, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& r : sink.records())
        if (r.severity == static_cast<int>(severity) && r.message.find(text) != std::string::npos)
            ++n;
    return n;
}

// Widens byte by byte, which is right for ASCII only; a UTF-8 sequence would become several wrong
// characters.
std::wstring wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// A material file as writeMaterialFiles writes it: the version attributes
// (none when major is negative), and the materials
//   Alpha    one SVBRDF of version 1.6.0: no representation this system reads
//   Bravo77  0 SVBRDF (Lambert diffuse and Ward specular models among its
//            operands), 1 car paint 2 (class text "CPA2"); preferred: 1
//   Charlie  0 Layered (version 1.5.0)
// with the collection's "DefaultItemName" set to `defaultName` unless it is
// null.
struct MaterialsFile {
    std::string path;
    int major, minor;
    const char* defaultName;
};

// Writes the files with h5py, all in one run of Python (its start with numpy
// and h5py costs more than the files). Python takes the paths as arguments.
void writeMaterialFiles(const lxtest::TempDir& dir, const std::vector<MaterialsFile>& files)
{
    // The script first defines write() and gets one call per file appended below. Inside it,
    // group() uses require_group, so asking for a path that exists returns the existing group and
    // just sets its type key.
    std::string script = R"(import h5py, numpy as np, sys
def write(path, major, minor, default):
    f = h5py.File(path, 'w')
    if major >= 0:
        f.attrs['wvf.version.major'] = np.int32(major)
        f.attrs['wvf.version.minor'] = np.int32(minor)
    def group(path, key):
        g = f.require_group(path)
        g.attrs['wvf.type'] = key
        return g
    mats = group('com.orvex.Materials', 'com.orvex.Collection<com.orvex.Material>')
    enum = 'com.orvex.Enumeration<com.orvex.Representation>'
    def reps(name):
        group('com.orvex.Materials/' + name, 'com.orvex.Material')
        return group('com.orvex.Materials/' + name + '/com.orvex.Representations', enum).name
    a = reps('Alpha')
    group(a + '/0', 'com.orvex.Svbrdf')['Version'] = np.array([1, 6, 0], dtype='<i4')
    b = reps('Bravo77')
    s = group(b + '/0', 'com.orvex.Svbrdf')
    s['Version'] = np.array([1, 0, 0], dtype='<i4')
    ops = group(s.name + '/com.orvex.Operands', enum).name
    group(ops + '/0', 'com.orvex.LambertDiffuseModel')
    group(ops + '/1', 'com.orvex.WardSpecularModel')
    group(b + '/1', 'com.orvex.Carpaint')['RepresentationClass'] = 'CPA2'
    f['com.orvex.Materials/Bravo77']['IndexOfPreferredRepresentation'] = np.int32(1)
    c = reps('Charlie')
    group(c + '/0', 'com.orvex.Layered')['Version'] = np.array([1, 5, 0], dtype='<i4')
    if default is not None:
        mats['DefaultItemName'] = default
    f.close()
)";
    std::string arguments;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const MaterialsFile& m = files[i];
        // The paths stand from sys.argv[1] on, as argv[0] is the script, hence i + 1. A first file
        // of version 1.5 without a default gives write(sys.argv[1], 1, 5, None). A null name
        // becomes None and leaves the item out, while an empty name becomes '' and writes an empty
        // item.
        script += "write(sys.argv[" + std::to_string(i + 1) + "], " + std::to_string(m.major) + ", " +
                  std::to_string(m.minor) + ", " +
                  (m.defaultName ? "'" + std::string(m.defaultName) + "'" : std::string("None")) + ")\n";
        // Appended in the same order as the calls, so that argument i + 1 belongs to file i. The
        // quotes keep a path together in the shell.
        arguments += " '" + m.path + "'";
    }
    lxtest::writeFileBytes(dir.file("make.py"), script);
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + dir.file("make.py") + arguments);
    // gtest's fatal assertions need a function that returns void, so this helper has no result to
    // hand back. The output of Python is shown on failure.
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

void writeMaterials(const lxtest::TempDir& dir, const std::string& path, int major, int minor,
                    const char* defaultName)
{
    writeMaterialFiles(dir, {{path, major, minor, defaultName}});
}

// A file handle closed at the end of the scope.
struct OpenFile {
    FileHandle handle = nullptr;
    // Opening may fail and leave the handle null; tests that need the file assert on the handle
    // themselves. The destructor can run in either case, since closing a null handle does nothing.
    explicit OpenFile(const std::wstring& path) : handle(wvfOpenFileW(path.c_str(), true, true)) {}
    ~OpenFile() { wvfCloseFile(&handle); }
};

// Reads up to the first zero byte, so the buffer must hold a terminated string.
std::string text(char* buffer)
{
    return std::string(buffer);
}

// The tests on this fixture write their files with h5py, so the Python requirement is checked in
// SetUp before a test body runs. gtest builds a new fixture object for each test, which gives each
// its own directory and lets file names repeat between tests.
class FlatInterface : public ::testing::Test {
protected:
    void SetUp() override { LXTEST_REQUIRE_SCIENCE_PYTHON(); }
    lxtest::TempDir dir;
};

} // namespace

TEST_F(FlatInterface, OpensFilesAboveFormatZeroPointFive)
{
    // The limit is exclusive: 0.6 opens and 0.5 does not. The pair -1, 0 stands for a file without
    // version attributes, which is refused too.
    struct Case {
        int major;
        int minor;
        bool opens;
    };
    // (Files newer than 1.5 are refused by the storage layer itself.)
    const Case cases[] = {{1, 0, true}, {0, 6, true}, {1, 5, true}, {0, 5, false}, {0, 0, false}, {-1, 0, false}};
    // Gives each case its own file, for example v06.wvf for 0.6 and v-10.wvf for the one without
    // attributes. It is called once for writing and again for opening, so both must get the same
    // name.
    const auto pathOf = [&](const Case& c) {
        return dir.file("v" + std::to_string(c.major) + std::to_string(c.minor) + ".wvf");
    };
    std::vector<MaterialsFile> files;
    for (const Case& c : cases)
        files.push_back({pathOf(c), c.major, c.minor, nullptr});
    writeMaterialFiles(dir, files);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        const std::string path = pathOf(c);
        // A new sink for each case starts the counts at zero.
        base::logging::CaptureSink sink;
        FileHandle file = wvfOpenFileW(wide(path).c_str(), true, true);
        EXPECT_EQ(file != nullptr, c.opens);
        // The log is expected to name the file without its directory: the opening quote in the
        // searched text stands directly before the name, so a full path would not match. The
        // opening message is expected for refused files as well.
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(countRecords(sink, Severity::info, "Opening Wvf file \"" + name + "\""), 1u);
        EXPECT_EQ(countRecords(sink, Severity::error, "Opening Wvf file failed"), c.opens ? 0u : 1u);
        // wvfCloseFile sets the caller's handle to null, so this copy remembers whether there was
        // a file to close. It is only tested against null, not used as a handle.
        FileHandle copy = file;
        wvfCloseFile(&file);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(countRecords(sink, Severity::info, "Closing Wvf file \"" + name + "\""), copy ? 1u : 0u);
    }
    // Closing nothing changes nothing.
    wvfCloseFile(nullptr);
    // Both forms of nothing are tried: a null pointer to the handle above, and a pointer to a null
    // handle here.
    FileHandle none = nullptr;
    wvfCloseFile(&none);
    EXPECT_EQ(none, nullptr);
}

TEST_F(FlatInterface, NonAsciiPathReachesTheFileSystemAsUtf8)
{
    // The name in UTF-8 bytes, as the file system stores it; the wide literal below spells the
    // same name in code points. A hex escape runs on as long as hex digits follow, and here 'r',
    // '_', '.' or the next backslash ends each one.
    const std::string utf8Name = "Mat\xC3\xA9riau_\xE6\x9D\x90\xE6\x96\x99.wvf";   // Matériau_材料.wvf
    writeMaterials(dir, dir.file(utf8Name), 1, 5, nullptr);
    // Only the directory goes through wide(), so it must be ASCII; the name itself is a wide
    // literal.
    const std::wstring path = wide(dir.path()) + L"/Mat\u00E9riau_\u6750\u6599.wvf";
    static_assert(sizeof(wchar_t) == 4, "one code point per wchar_t");
    OpenFile f(path);
    ASSERT_NE(f.handle, nullptr);
    char buffer[255];
    // Five letters of "Alpha" plus the terminator.
    EXPECT_EQ(wvfGetMaterialName(f.handle, 0, buffer, sizeof buffer), 6);
    EXPECT_EQ(text(buffer), "Alpha");
    // A name that cannot be encoded at all is an error, not a crash.
    base::logging::CaptureSink sink;
    // 0xD800 is a lone surrogate, which has no valid UTF-8 form, so converting the path must fail.
    // The final 0 ends the string.
    const wchar_t broken[] = {L'/', L't', L'm', L'p', L'/', static_cast<wchar_t>(0xD800), 0};
    EXPECT_EQ(wvfOpenFileW(broken, true, true), nullptr);
}

TEST_F(FlatInterface, MaterialsByIndexAndName)
{
    const std::string path = dir.file("m.wvf");
    writeMaterials(dir, path, 1, 5, nullptr);
    OpenFile f(wide(path));
    ASSERT_NE(f.handle, nullptr);
    // Created after the file was opened, so the opening message is not in it. The zero count at
    // the end then shows that lookups which find nothing are not logged.
    base::logging::CaptureSink sink;
    const char* names[] = {"Alpha", "Bravo77", "Charlie"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        MaterialHandle m = wvfGetMaterial(f.handle, i);
        ASSERT_NE(m, nullptr);
        // Index and name must lead to the same handle, not merely to equal materials.
        EXPECT_EQ(wvfFindMaterialByIDString(f.handle, names[i]), m);
        char a[64], b[64];
        // The result counts the terminator: 6 for "Alpha" and 8 for "Bravo77".
        EXPECT_EQ(wvfGetMaterialIDString(m, a, sizeof a), static_cast<int>(std::strlen(names[i])) + 1);
        EXPECT_EQ(wvfGetMaterialName(f.handle, i, b, sizeof b), static_cast<int>(std::strlen(names[i])) + 1);
        EXPECT_EQ(text(a), names[i]);
        EXPECT_EQ(text(b), names[i]);
    }
    EXPECT_EQ(wvfGetMaterial(f.handle, -1), nullptr);
    EXPECT_EQ(wvfGetMaterial(f.handle, 3), nullptr);
    EXPECT_EQ(wvfGetMaterial(nullptr, 0), nullptr);
    EXPECT_EQ(wvfFindMaterialByIDString(f.handle, "Delta"), nullptr);
    EXPECT_EQ(wvfFindMaterialByIDString(f.handle, nullptr), nullptr);
    EXPECT_EQ(wvfFindMaterialByIDString(nullptr, "Alpha"), nullptr);
    // Seven 'x' and a terminator. For an index without a material the result is 0 and the buffer
    // stays as it was; an empty string would give 1 instead.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(wvfGetMaterialName(f.handle, 3, buffer, sizeof buffer), 0);
    EXPECT_EQ(text(buffer), "xxxxxxx");
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(FlatInterface, BufferConvention)
{
    const std::string path = dir.file("m.wvf");
    writeMaterials(dir, path, 1, 5, nullptr);
    OpenFile f(wide(path));
    MaterialHandle m = wvfFindMaterialByIDString(f.handle, "Bravo77");   // seven characters
    ASSERT_NE(m, nullptr);
    struct Case {
        int length;
        bool nullBuffer;
        std::string written;   // the 12 bytes after the call ('x' where untouched)
    };
    // Built from a count because a literal "\0" would be read as a C string and end at once,
    // giving an empty string.
    const std::string zeros(1, '\0');
    // A buffer that is too short gets the text cut to length - 1 characters plus a terminator:
    // length 4 gives "Bra" and a zero. A longer one is filled with zeros to its stated length, so
    // length 12 ends in five zeros. Length 1 holds the terminator alone, and length 0, a negative
    // length or a null buffer writes nothing.
    const Case cases[] = {
        {4, false, std::string("Bra") + zeros + "xxxxxxxx"},
        {7, false, std::string("Bravo7") + zeros + "xxxxx"},
        {8, false, std::string("Bravo77") + zeros + "xxxx"},
        {12, false, std::string("Bravo77") + std::string(5, '\0')},
        {1, false, zeros + std::string(11, 'x')},
        {0, false, std::string(12, 'x')},
        {-3, false, std::string(12, 'x')},
        {12, true, std::string(12, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.nullBuffer ? " null" : ""));
        char buffer[12];
        std::memset(buffer, 'x', sizeof buffer);
        // The result is the size needed, 7 + 1, whatever was written, so a caller can ask with a
        // null buffer first and compare the result with its length to detect a cut.
        EXPECT_EQ(wvfGetMaterialIDString(m, c.nullBuffer ? nullptr : buffer, c.length), 8);
        // Compares all 12 bytes, zeros included, which a C string comparison would not reach.
        EXPECT_EQ(std::string(buffer, sizeof buffer), c.written);
    }
    // Even an empty text needs one byte for the terminator.
    EXPECT_EQ(copyToBuffer("", nullptr, 0), 1);
}

TEST_F(FlatInterface, PreferredRepresentationFollowsTheDefaultMaterial)
{
    struct Case {
        const char* name;
        const char* defaultName;   // null: no "DefaultItemName"
        const char* expectedClass; // null: no representation
    };
    // A default that names an existing material is final: Alpha has only an SVBRDF of version
    // 1.6.0, so the result is null and no other material is tried. An empty, absent or unknown
    // default leads instead to Bravo77, whose preferred representation is its car paint.
    const Case cases[] = {
        {"default names a material without one", "Alpha", nullptr},
        {"default names one that has one", "Charlie", "Layered"},
        {"empty default", "", "CarPaint2"},
        {"no default", nullptr, "CarPaint2"},
        {"default names no material", "Zulu", "CarPaint2"},
    };
    // The null name gives "p-.wvf" and the empty one "p.wvf", so these two cases do not share a
    // file.
    const auto pathOf = [&](const Case& c) {
        return dir.file(std::string("p") + (c.defaultName ? c.defaultName : "-") + ".wvf");
    };
    std::vector<MaterialsFile> files;
    for (const Case& c : cases)
        files.push_back({pathOf(c), 1, 5, c.defaultName});
    writeMaterialFiles(dir, files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = pathOf(c);
        OpenFile f(wide(path));
        ASSERT_NE(f.handle, nullptr);
        // A null name asks for the default material of the file.
        RepresentationHandle r = wvfGetPreferredRepresentation(f.handle, nullptr);
        if (!c.expectedClass) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        char buffer[32];
        ASSERT_TRUE(wvfGetRepresentationClass(r, buffer, sizeof buffer));
        EXPECT_EQ(text(buffer), c.expectedClass);
    }
}

TEST_F(FlatInterface, RepresentationsClassesAndTypeKeys)
{
    const std::string path = dir.file("r.wvf");
    writeMaterials(dir, path, 1, 5, nullptr);
    OpenFile f(wide(path));
    ASSERT_NE(f.handle, nullptr);
    base::logging::CaptureSink sink;
    // The index counts within one material. The rows without a class cover an index past the end,
    // a negative one and an unknown material.
    struct Case {
        const char* material;
        int index;
        const char* representationClass;   // null: no representation
        const char* typeKey;
    };
    const Case cases[] = {
        {"Bravo77", 0, "SVBRDF", "com.orvex.Svbrdf"},
        {"Bravo77", 1, "CarPaint2", "com.orvex.Carpaint"},
        {"Charlie", 0, "Layered", "com.orvex.Layered"},
        {"Alpha", 0, "SVBRDF", "com.orvex.Svbrdf"},   // numbered: no version test here
        {"Bravo77", 2, nullptr, nullptr},
        {"Bravo77", -1, nullptr, nullptr},
        {"Delta", 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.material) + " " + std::to_string(c.index));
        RepresentationHandle byId = wvfGetRepresentation(f.handle, c.material, c.index);
        // The second route finds the material first. For "Delta" that step yields null, which the
        // inner result passes on, so both routes must end in null.
        RepresentationHandle byMaterial =
            wvfGetRepresentation(wvfFindMaterialByIDString(f.handle, c.material), c.index);
        EXPECT_EQ(byId, byMaterial);
        if (!c.representationClass) {
            EXPECT_EQ(byId, nullptr);
            continue;
        }
        ASSERT_NE(byId, nullptr);
        char buffer[64];
        ASSERT_TRUE(wvfGetRepresentationClass(byId, buffer, sizeof buffer));
        EXPECT_EQ(text(buffer), c.representationClass);
        ASSERT_TRUE(wvfGetRepresentationTypeKey(byId, buffer, sizeof buffer));
        EXPECT_EQ(text(buffer), c.typeKey);
        // The node behind the handle is the representation the handle names.
        wvf::WvfRepresentationNode* node = wvfGetRepresentationNode(byId);
        ASSERT_NE(node, nullptr);
        // The key read from the node must agree with the one the flat interface copied into the
        // buffer.
        EXPECT_EQ(node->typeKey(), c.typeKey);
    }
    // Alpha's SVBRDF was reachable by number above, but the preferred lookup applies the version
    // test and rejects 1.6.0. Bravo77 follows its stored index 1.
    EXPECT_EQ(wvfGetPreferredRepresentation(f.handle, "Alpha"), nullptr);
    EXPECT_EQ(wvfGetPreferredRepresentation(f.handle, "Bravo77"), wvfGetRepresentation(f.handle, "Bravo77", 1));
    EXPECT_EQ(wvfGetPreferredRepresentation(wvfFindMaterialByIDString(f.handle, "Charlie")),
              wvfGetRepresentation(f.handle, "Charlie", 0));
    EXPECT_EQ(wvfGetPreferredRepresentation(nullptr, nullptr), nullptr);

    // The specular model below the SVBRDF, found depth first.
    RepresentationHandle model = wvfGetSvbrdfSpecularModelRepresentation(wvfGetRepresentation(f.handle, "Bravo77", 0));
    ASSERT_NE(model, nullptr);
    char key[64];
    ASSERT_TRUE(wvfGetRepresentationTypeKey(model, key, sizeof key));
    EXPECT_EQ(text(key), "com.orvex.WardSpecularModel");
    EXPECT_EQ(wvfGetSvbrdfSpecularModelRepresentation(wvfGetRepresentation(f.handle, "Charlie", 0)), nullptr);
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(FlatInterface, HandlesOfTheWrongKindActAsNull)
{
    const std::string path = dir.file("k.wvf");
    writeMaterials(dir, path, 1, 5, nullptr);
    OpenFile f(wide(path));
    MaterialHandle material = wvfFindMaterialByIDString(f.handle, "Bravo77");
    RepresentationHandle representation = wvfGetRepresentation(material, 0);
    ASSERT_NE(material, nullptr);
    ASSERT_NE(representation, nullptr);
    // The two handle types are distinct to the compiler, so the casts are needed to pass one as
    // the other. Both point to live objects of the open file; the functions have to notice the
    // wrong kind themselves.
    auto asMaterial = reinterpret_cast<MaterialHandle>(representation);
    auto asRepresentation = reinterpret_cast<RepresentationHandle>(material);
    base::logging::CaptureSink sink;
    char buffer[16];
    // The bytes must all still be 'x' after the three refused calls, not even a terminator being
    // written.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(wvfGetRepresentationClass(asRepresentation, buffer, sizeof buffer));
    EXPECT_FALSE(wvfGetRepresentationTypeKey(asRepresentation, buffer, sizeof buffer));
    EXPECT_EQ(wvfGetMaterialIDString(asMaterial, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, 'x'));
    EXPECT_EQ(wvfGetPreferredRepresentation(asMaterial), nullptr);
    EXPECT_EQ(wvfGetRepresentation(asMaterial, 0), nullptr);
    EXPECT_EQ(wvfGetSvbrdfSpecularModelRepresentation(asRepresentation), nullptr);
    EXPECT_EQ(wvfGetRepresentationNode(asRepresentation), nullptr);
    EXPECT_EQ(wvfGetRepresentationNode(nullptr), nullptr);
    EXPECT_FALSE(wvfGetRepresentationClass(nullptr, buffer, sizeof buffer));
    EXPECT_EQ(wvfGetMaterialIDString(nullptr, buffer, sizeof buffer), 0);
    // Wrong kinds and null are treated as ordinary misses and leave no log record.
    EXPECT_EQ(sink.count(), 0u);
}

// Needs no file and so stands outside the fixture. It first checks the boundary through a public
// function and then calls detail::guarded directly with both kinds of exception.
TEST(FlatInterfaceBoundary, ExceptionsAreLoggedAndNeverLeave)
{
    base::logging::CaptureSink sink;
    EXPECT_EQ(wvfOpenFileW(nullptr, true, true), nullptr);
    const auto records = sink.records();
    // Exactly one record: a null path is reported before the message about opening a file is
    // logged.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].severity, static_cast<int>(Severity::error));
    EXPECT_EQ(records[0].channel, L"Wvf");
    const std::string prefix = "wvf::decoding::v1_5::wvfOpenFileW(): EXCEPTION(";
    EXPECT_EQ(records[0].message.rfind(prefix, 0), 0u) << records[0].message;
    EXPECT_NE(records[0].message.find("): No file path given"), std::string::npos) << records[0].message;

    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*thrower)();
        const char* message;
    };
    const Case cases[] = {
        {"standard", [] { throw std::length_error("too long"); }, "wvf::decoding::v1_5::probe(): too long"},
        {"other", [] { throw 42; }, "wvf::decoding::v1_5::probe(): Unknown internal error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        // The body would return 1 if the thrower came back, so a result of -1 can only be the
        // failure value passed in. The name "probe" reappears in the message behind the namespace
        // prefix.
        const int result = detail::guarded("probe", -1, [&] {
            c.thrower();
            return 1;
        });
        EXPECT_EQ(result, -1);
        ASSERT_EQ(sink.count(), 1u);
        EXPECT_EQ(sink.records()[0].message, c.message);
        EXPECT_EQ(sink.records()[0].severity, static_cast<int>(Severity::error));
    }
}
