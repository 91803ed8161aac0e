/*
 * Checks how a node stores and reads attributes, dataset types, shapes, markers and flags, and how
 * it removes datasets. Some tests write and read back through the library alone; the others let
 * h5py, run as a separate Python process, write the file or inspect the result, so a mistake
 * shared by the library's own reader and writer still shows. ForeignFile builds a fresh h5py file
 * for each test that uses it. Where both sides work on one file, the library closes it before
 * Python opens it, and the node has to be looked up again after reopening.
 */
#include <Wvf/WvfBaseNode.h>

#include "WvfTestSupport.h"

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <gtest/gtest.h>

#include <memory>

using namespace wvftest;
using base::logging::CaptureSink;
using wvf::EDatatype;
using wvf::WvfBaseNode;
using wvf::WvfFile;
using wvf::WvfString;

namespace {

// Index 0 is a real datatype and not the absence of one: an unmarked dataset answers isNone()
// instead.
const EDatatype kBoolean = EDatatype::fromIndex(0);
const EDatatype kHalf = EDatatype::fromIndex(1);
const EDatatype kLink = EDatatype::fromIndex(2);

// A file written by h5py, the independent writer, holding datasets and
// attributes of every kind the readers must take apart.
struct ForeignFile {
    // The order of the members matters: path is built from dir, and file, declared after both, is
    // destroyed before dir is.
    lxtest::TempDir dir;
    std::string path = dir.file("foreign.wvf");
    std::unique_ptr<WvfFile> file;
    // Obtained from file, so it must be fetched again with findNode whenever file is reset and
    // reopened.
    WvfBaseNode* node = nullptr;

    ForeignFile()
    {
        // Without h5py both file and node stay null, which is why the tests state WVF_REQUIRE_H5PY
        // before they build this.
        if (pythonWithH5py().empty())
            return;
        // Too long for a 256-byte name buffer, so a reader that cuts names short is caught.
        const std::string longName(300, 'n');
        // The two marked datasets carry one marker each: 'old' has just wvf.boolean and 'halfs'
        // just wvf.datatype, so either way of marking is tested alone. 'float' is big-endian and
        // 'int' is 16 bits wide, so type detection cannot rest on one native layout. The doubled
        // backslashes leave the escapes for Python to decode.
        const auto r = runPython(dir, "import h5py, numpy as np\n"
                                      "f = h5py.File('" + path + "', 'w')\n"
                                      "for k in ('major', 'minor', 'revision'):\n"
                                      "    f.attrs['wvf.version.' + k] = np.int32(1 if k == 'major' else 0)\n"
                                      "g = f.create_group('g')\n"
                                      "g.attrs['wvf.type'] = 'com.orvex.Regular'\n"
                                      "g.attrs['fixed'] = np.bytes_(b'abc')\n"
                                      "g.attrs['utf8'] = '\\u00e4\\u0101'\n"
                                      "g.attrs['many'] = np.array([b'a', b'b'])\n"
                                      "g['int'] = np.arange(4, dtype=np.int16)\n"
                                      "g['float'] = np.zeros(3, dtype='>f8')\n"
                                      "g['text'] = 'x'\n"
                                      "g['compound'] = np.zeros(2, dtype=[('a', 'f4'), ('b', 'i8')])\n"
                                      "g['bools'] = np.array([True, False])\n"
                                      "g['rank20'] = np.zeros((1,) * 20, dtype=np.float32)\n"
                                      "g['scalar'] = np.float32(2.5)\n"
                                      "g['" + longName + "'] = np.int32(1)\n"
                                      "g['old'] = np.uint8(1)\n"
                                      "g['old'].attrs['wvf.boolean'] = np.int32(1)\n"
                                      "g['halfs'] = np.uint16(0x4180)\n"
                                      "g['halfs'].attrs['wvf.datatype'] = 'half'\n"
                                      "g.create_group('sub')\n"
                                      "f.close()\n");
        // An ASSERT returns from its function and cannot be used in a constructor, so a failed
        // script is only recorded here and each test checks node for itself.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        file = std::make_unique<WvfFile>(wide(path), false, false, false);
        node = file->findNode("g");
    }
};

TEST(WvfBaseNodeAttributes, OwnStringAndIntAttributes)
{
    lxtest::TempDir dir;
    WvfFile file(wide(dir.file("a.wvf")), false, false, false);
    WvfBaseNode* node = file.root()->createChild("n", "com.orvex.Regular", false);
    EXPECT_FALSE(node->hasOwnAttribute(""));
    EXPECT_FALSE(node->hasOwnAttribute("wvf.comment"));
    // A missing attribute reads as an empty text through the accessor; hasOwnAttribute is what
    // tells missing from empty.
    EXPECT_EQ(node->comment(), L"");
    ASSERT_TRUE(node->writeOwnStringAttribute("wvf.comment", WvfString::fromWide(L"caf\u00e9")));
    // This character lies outside Latin-1, so it survives only if the text is stored in a Unicode
    // encoding.
    ASSERT_TRUE(node->writeOwnStringAttribute("wvf.id", WvfString::fromWide(L"\u4e2d")));
    EXPECT_EQ(node->comment(), L"caf\u00e9");
    EXPECT_EQ(node->id(), L"\u4e2d");
    // Writing again replaces the attribute.
    ASSERT_TRUE(node->writeOwnStringAttribute("wvf.comment", WvfString("second")));
    WvfString read;
    ASSERT_TRUE(node->readOwnStringAttribute("wvf.comment", read));
    EXPECT_EQ(read.text, "second");
    // The encoding flag follows the latest write: the attribute first held text made by fromWide
    // and now holds a plain narrow string.
    EXPECT_FALSE(read.isUtf8);
    // The same WvfString is used again, so the reader has to set the flag anew and not leave the
    // false of the previous read.
    ASSERT_TRUE(node->readOwnStringAttribute("wvf.id", read));
    EXPECT_TRUE(read.isUtf8);

    ASSERT_TRUE(node->writeIntAttribute("count", 7));
    ASSERT_TRUE(node->writeIntAttribute("count", -3));
    int value = 0;
    ASSERT_TRUE(node->readIntAttribute("count", value));
    EXPECT_EQ(value, -3);
    // An attribute holding text is refused as an integer, not converted.
    EXPECT_FALSE(node->readIntAttribute("wvf.comment", value));
    // The free writer refuses an existing name.
    EXPECT_FALSE(wvf::writeStringAttribute(*node, "wvf.comment", WvfString("x")));
}

TEST(WvfBaseNodeAttributes, ForeignAttributes)
{
    WVF_REQUIRE_H5PY();
    ForeignFile f;
    ASSERT_NE(f.node, nullptr);
    WvfString text;
    // The stored value is a fixed-length string of exactly three bytes, which leaves no room for a
    // terminator; the reader has to take the length from the type.
    ASSERT_TRUE(f.node->readOwnStringAttribute("fixed", text));
    EXPECT_EQ(text.text, "abc");
    ASSERT_TRUE(f.node->readOwnStringAttribute("utf8", text));
    EXPECT_TRUE(text.isUtf8);
    EXPECT_EQ(text.toWide(), L"\u00e4\u0101");
    EXPECT_FALSE(f.node->readOwnStringAttribute("many", text));   // not a single text
    // The variable still held the text of the utf8 attribute, so this shows that a failed read
    // clears its output.
    EXPECT_EQ(text.text, "");
}

TEST(WvfBaseNodeAttributes, ScalarTypes)
{
    WVF_REQUIRE_H5PY();
    ForeignFile f;
    ASSERT_NE(f.node, nullptr);
    // The code names the class of the stored type and not its width or byte order: a 16-bit
    // integer gives 0 and a big-endian double gives 1. Markers change the answer for the same kind
    // of storage: 'old' holds a uint8 but gives 12, and 'halfs' holds a uint16 that gives 13 if
    // halves are allowed and 0 if not. A missing name and a group both give -1.
    struct Case {
        const char* name;
        bool allowHalf;
        int expected;
    } cases[] = {
        {"int", false, 0},   {"float", false, 1}, {"text", false, 3}, {"compound", false, 6}, {"old", false, 12},
        {"halfs", true, 13}, {"halfs", false, 0}, {"missing", false, -1}, {"sub", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.node->datasetScalarType(c.name, c.allowHalf), c.expected);
    }
    bool utf8 = true;
    EXPECT_EQ(f.node->datasetScalarType("text", false, &utf8), 3);
    EXPECT_TRUE(utf8);   // h5py stores str as UTF-8
    // numpy booleans are an HDF5 enumeration, which has no scalar code.
    try {
        // Unlike a missing dataset, which gives -1, an existing dataset of an unsupported type
        // throws.
        f.node->datasetScalarType("bools", false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("): Unknown scalar type"), std::string::npos) << e.what();
    }
}

TEST(WvfBaseNodeAttributes, ShapesAndNamesWithoutFixedBuffers)
{
    WVF_REQUIRE_H5PY();
    ForeignFile f;
    ASSERT_NE(f.node, nullptr);
    EXPECT_EQ(f.node->datasetRank("rank20"), 20);
    EXPECT_EQ(f.node->datasetShape("rank20"), std::vector<std::uint64_t>(20, 1));
    std::uint64_t dims[20] = {};
    // The last argument is the capacity of dims. Room for 19 of the 20 dimensions is refused as a
    // whole, not filled with a shortened shape.
    EXPECT_FALSE(f.node->datasetDims("rank20", dims, 19));
    EXPECT_TRUE(f.node->datasetDims("rank20", dims, 20));
    // A scalar with its element counts as one dimension of 1.
    EXPECT_EQ(f.node->datasetRank("scalar"), 1);
    EXPECT_EQ(f.node->datasetShape("scalar"), std::vector<std::uint64_t>{1});
    EXPECT_EQ(f.node->datasetElementCount("scalar"), 1u);
    // Rank 0 means there is no such dataset; it cannot be mistaken for a scalar, which answers 1.
    EXPECT_EQ(f.node->datasetRank("missing"), 0);
    EXPECT_TRUE(f.node->datasetShape("missing").empty());
    EXPECT_EQ(f.node->datasetElementCount("int"), 4u);

    const auto names = f.node->datasetNames(false);
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(300, 'n')), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "sub"), names.end());
    // The script puts ten datasets into g, and the group 'sub' does not count, so this number
    // changes with each dataset added to ForeignFile.
    EXPECT_EQ(names.size(), 10u);
    EXPECT_TRUE(f.node->hasDataset(std::string(300, 'n')));
    EXPECT_FALSE(f.node->hasDataset("sub"));
    EXPECT_FALSE(f.node->hasDataset(""));
}

TEST(WvfBaseNodeAttributes, Markers)
{
    WVF_REQUIRE_H5PY();
    ForeignFile f;
    ASSERT_NE(f.node, nullptr);
    EXPECT_EQ(f.node->datasetDatatype("old"), kBoolean);   // the older attribute alone
    EXPECT_EQ(f.node->datasetDatatype("halfs"), kHalf);
    EXPECT_TRUE(f.node->datasetDatatype("int").isNone());
    EXPECT_TRUE(f.node->datasetDatatype("missing").isNone());

    // Boolean keeps the older attribute; half and link remove it.
    ASSERT_TRUE(f.node->setDatasetDatatype("old", kBoolean));
    EXPECT_EQ(f.node->datasetDatatype("old"), kBoolean);
    // Prints whether the older attribute exists, then the value of wvf.datatype or None. It opens
    // the file in another process, so f.file must be closed before each call.
    const auto hasOldAttribute = [&] {
        const auto r = runPython(f.dir, "import h5py\nf = h5py.File('" + f.path + "', 'r')\n"
                                        "print('wvf.boolean' in f['g/old'].attrs, f['g/old'].attrs.get('wvf.datatype'))\n");
        return r.output;
    };
    f.file.reset();
    EXPECT_NE(hasOldAttribute().find("True boolean"), std::string::npos) << hasOldAttribute();
    f.file = std::make_unique<WvfFile>(wide(f.path), false, false, false);
    // The former node came from the WvfFile that was just closed.
    f.node = f.file->findNode("g");
    ASSERT_TRUE(f.node->setDatasetDatatype("old", kLink));
    EXPECT_EQ(f.node->datasetDatatype("old"), kLink);
    ASSERT_TRUE(f.node->clearDatasetDatatype("old"));
    EXPECT_TRUE(f.node->datasetDatatype("old").isNone());
    f.file.reset();
    // Neither attribute is left: the membership test prints False and get() prints None.
    EXPECT_NE(hasOldAttribute().find("False None"), std::string::npos) << hasOldAttribute();

    f.file = std::make_unique<WvfFile>(wide(f.path), false, false, false);
    f.node = f.file->findNode("g");
    EXPECT_FALSE(f.node->setDatasetDatatype("missing", kHalf));
    EXPECT_EQ(f.node->datasetFlags("int"), 0);
    ASSERT_TRUE(f.node->setDatasetFlags("int", 0x11));
    // The second value replaces the first and is not combined with it: 0x11 and 0x22 joined by OR
    // would read back as 0x33.
    ASSERT_TRUE(f.node->setDatasetFlags("int", 0x22));
    EXPECT_EQ(f.node->datasetFlags("int"), 0x22);
    EXPECT_FALSE(f.node->setDatasetFlags("missing", 1));
    EXPECT_EQ(f.node->datasetFlags("missing"), 0);
}

// A "wvf.flags" attribute of more than one element (a damaged or foreign
// file) is replaced by the single value: HDF5 would otherwise read as many
// values from the one int it is given.
TEST(WvfBaseNodeAttributes, FlagsReplaceAnAttributeOfSeveralElements)
{
    WVF_REQUIRE_H5PY();
    struct Case {
        const char* name;
        const char* elements;
    };
    const Case cases[] = {
        {"two elements", "2"},
        {"a million elements", "1000000"},   // dense attribute storage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lxtest::TempDir dir;
        const std::string path = dir.file("flags.wvf");
        // A million 4-byte values take about 4 MB, far beyond the 64 KiB an attribute may have in
        // an object header. The v108 format is requested because it offers dense storage for such
        // attributes.
        const auto made = runPython(dir, "import h5py, numpy as np\n"
                                         "f = h5py.File('" + path + "', 'w', libver=('v108', 'v108'))\n"
                                         "f.attrs['wvf.version.major'] = np.int32(1)\n"
                                         "d = f.create_dataset('d', data=np.arange(3, dtype=np.int32))\n"
                                         "d.attrs['wvf.flags'] = np.full(" + std::string(c.elements) +
                                             ", 7, dtype=np.int32)\n"
                                         "f.close()\n");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        {
            // The inner scope closes the file before the second script opens it.
            WvfFile file(wide(path), false, false, false);
            ASSERT_TRUE(file.isOpen());
            // An attribute of several elements counts as no flags; its first element, 7, is not
            // taken.
            EXPECT_EQ(file.root()->datasetFlags("d"), 0);
            ASSERT_TRUE(file.root()->setDatasetFlags("d", 5));
            EXPECT_EQ(file.root()->datasetFlags("d"), 5);
        }
        const auto seen = runPython(dir, "import h5py\nf = h5py.File('" + path + "', 'r')\n"
                                         "a = f['d'].attrs['wvf.flags']\nprint(a.shape, int(a))\n");
        // h5py prints the shape of a scalar as (), so this proves that the attribute was made anew
        // as a single value; one kept at two elements would have the shape (2,).
        EXPECT_NE(seen.output.find("() 5"), std::string::npos) << seen.output;
    }
}

TEST(WvfBaseNodeAttributes, RemoveDataset)
{
    lxtest::TempDir dir;
    WvfFile file(wide(dir.file("r.wvf")), false, false, false);
    WvfBaseNode* node = file.root()->createChild("n", "com.orvex.Regular", false);
    ASSERT_TRUE(node->writeAsciiString("t", "x"));
    ASSERT_TRUE(node->createChild("g", "com.orvex.Regular", false));
    EXPECT_TRUE(node->removeDataset("t"));
    EXPECT_FALSE(node->hasDataset("t"));
    // Success means that no dataset of that name remains, so removing one that is already gone
    // succeeds too.
    EXPECT_TRUE(node->removeDataset("t"));
    EXPECT_TRUE(node->removeDataset("g"));   // a group is not a dataset: left alone
    EXPECT_TRUE(node->hasChildGroup("g"));
}

} // namespace
