/*
 * Checks how a document is loaded from a node of a WVF file: which alternative of the variant a
 * dataset turns into, what the size bound and the load filter leave unread, and which nodes
 * outside the loaded one are recorded as references. Two fixtures prepare a file in a temporary
 * directory, open it and hand out node pointers; one has h5py write the file, the other uses the
 * library's own node classes. A test first asserts that its node pointer is set, then builds a
 * document from it and compares the entries with what the fixture wrote.
 */
#include <Wvf/document/WvfDocument.h>

#include "DocumentTestSupport.h"

#include <Wvf/WvfFile.h>
#include <Wvf/WvfNodes.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace wvf;
using doctest::Severity;

// Widens char by char, so the text has to be ASCII; the bytes of a UTF-8 character would become
// separate characters.
std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

bool havePython()
{
    return !lxtest::pythonWithScience().empty();
}

// Has to stand before an H5pyMaterial is made, because the fixture's constructor runs the
// interpreter at once.
#define REQUIRE_H5PY() LXTEST_REQUIRE_ORACLE(havePython(), "python3 with h5py")

// Runs a script with Debian's Python (numpy and h5py); false with the output
// as a test failure when it fails.
bool runPython(const lxtest::TempDir& dir, const std::string& script)
{
    const std::string file = dir.file("make.py");
    lxtest::writeFileBytes(file, script);
    const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + file);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0;
}

// Nothing is escaped, so the text may hold no quote and no backslash; it is used for a path and
// for type keys.
std::string pyText(const std::string& s)
{
    return "'" + s + "'";
}

// A material written by h5py, the independent writer: the material "M" with
// datasets of every element type and many shapes, two child groups made in
// the order zeta, alpha, a data node holding 300 floats, and a preview image
// whose level 0 holds 300 floats as well.
struct H5pyMaterial {
    // The order matters: path is initialised from dir, and file, declared after both, is destroyed
    // before the directory object.
    lxtest::TempDir dir;
    std::string path = dir.file("material.wvf");
    std::unique_ptr<WvfFile> file;
    WvfBaseNode* material = nullptr;

    // extra is Python text placed just before f.close(), where m is the material group. It has to
    // end with a line end, or the close call would join its last line.
    explicit H5pyMaterial(const std::string& extra = std::string())
    {
        // Groups are made with track_order, which the test of the child order relies on, and carry
        // their node type in an attribute. Float sets made by floats() count 0, 0.5, 1 and so on
        // in row order, so the expected values follow from the size alone. The sizes sit on both
        // sides of the bound: f255 just under it, f256 and f16x16 at it, bigtable and the Data
        // sets well above.
        const std::string script =
            "import h5py, numpy as np\n"
            "f = h5py.File(" + pyText(path) + ", 'w', libver=('v108', 'v108'))\n"
            "for k, v in (('major', 1), ('minor', 5), ('revision', 0)):\n"
            "    f.attrs['wvf.version.' + k] = np.int32(v)\n"
            "def group(parent, name, key):\n"
            "    g = parent.create_group(name, track_order=True)\n"
            "    g.attrs['wvf.type'] = key\n"
            "    return g\n"
            "mats = group(f, 'com.orvex.Materials', " + pyText(WvfMaterialCollectionNode::staticTypeKey()) + ")\n"
            "m = group(mats, 'M', " + pyText(WvfMaterialNode::staticTypeKey()) + ")\n"
            "m.attrs['wvf.comment'] = 'made by h5py \\u00e9'\n"
            "m.attrs['wvf.id'] = 'id-42'\n"
            "def floats(name, shape):\n"
            "    m[name] = (np.arange(int(np.prod(shape)), dtype=np.float32) * 0.5).reshape(shape)\n"
            "for name, shape in (('f1', (1,)), ('f3', (3,)), ('f4', (4,)), ('f3x3', (3, 3)), ('f2x3', (2, 3)),\n"
            "                    ('f2x2x2', (2, 2, 2)), ('f2x2x2x2', (2, 2, 2, 2)), ('f255', (255,)),\n"
            "                    ('f256', (256,)), ('f16x16', (16, 16)), ('f0', (0,))):\n"
            "    floats(name, shape)\n"
            "m['fscalar'] = np.float64(2.25)\n"
            "m['i1'] = np.int16(-7)\n"
            "m['i5'] = np.arange(5, dtype=np.int32) - 2\n"
            "m['i2x2'] = np.arange(4, dtype=np.int32).reshape(2, 2)\n"
            "m['half1'] = np.uint16(0x3c00)\n"
            "m['half1'].attrs['wvf.datatype'] = 'half'\n"
            "m['half2'] = np.array([0x3c00, 0x4100], dtype=np.uint16)\n"
            "m['half2'].attrs['wvf.datatype'] = 'half'\n"
            "m['text'] = 'h\\u00e9llo'\n"
            "m['texts'] = np.array(['a', 'b\\u00e9'], dtype=h5py.string_dtype())\n"
            "m['table'] = np.zeros(2, dtype=[('b', 'f4'), ('a', 'i8')])\n"
            "m['table1'] = np.zeros(1, dtype=[('y', 'f4'), ('x', 'f4')])\n"
            "m['bigtable'] = np.zeros(300, dtype=[('b', 'f4'), ('a', 'i8')])\n"
            "m['bool1'] = np.uint8(1)\n"
            "m['bool1'].attrs['wvf.datatype'] = 'boolean'\n"
            "m['bool0'] = np.uint8(0)\n"
            "m['bool0'].attrs['wvf.datatype'] = 'boolean'\n"
            "m['bools'] = np.array([1, 0], dtype=np.uint8)\n"
            "m['bools'].attrs['wvf.datatype'] = 'boolean'\n"
            "m['flags1'] = np.int32(1)\n"
            "m['flags1'].attrs['wvf.flags'] = np.int32(1)\n"
            "m['flags2'] = np.int32(2)\n"
            "m['flags2'].attrs['wvf.flags'] = np.int32(2)\n"
            "m['flags3'] = np.int32(3)\n"
            "m['flags3'].attrs['wvf.flags'] = np.int32(3)\n"
            "group(m, 'zeta', " + pyText(WvfRegularNode::staticTypeKey()) + ")\n"
            "group(m, 'alpha', " + pyText(WvfRegularNode::staticTypeKey()) + ")\n"
            "res = group(m, 'com.orvex.Resources', " + pyText(WvfResourceCollectionNode::staticTypeKey()) + ")\n"
            "d = group(res, 'Big', " + pyText(WvfDataNode::staticTypeKey()) + ")\n"
            "d['Data'] = np.arange(300, dtype=np.float32)\n"
            "prev = group(m, 'com.orvex.PreviewImages', " + pyText(WvfMipMapCollectionNode::staticTypeKey()) + ")\n"
            "mip = group(prev, 'Front', " + pyText(WvfMipMapNode::staticTypeKey()) + ")\n"
            "mip['Extra'] = np.arange(300, dtype=np.float32)\n"
            "level = group(mip, '0', " + pyText(WvfDataNode::staticTypeKey()) + ")\n"
            "level['Data'] = np.arange(300, dtype=np.float32)\n" +
            extra + "f.close()\n";
        if (!runPython(dir, script))
            return;
        file = std::make_unique<WvfFile>(wide(path), false, true, true);
        EXPECT_TRUE(file->isOpen());
        material = file->findNode("com.orvex.Materials/M");
        EXPECT_NE(material, nullptr);
    }
};

// A missing dataset is reported and then answered with a static empty record, so the returned
// reference is valid in that case too. Otherwise it points into the entry's own map and lasts only
// as long as the document keeps the property.
const WvfDocProperty& prop(const WvfDocBaseNode* entry, const std::string& name)
{
    static const WvfDocProperty missing;
    auto it = entry->properties().find(name);
    EXPECT_NE(it, entry->properties().end()) << name;
    return it == entry->properties().end() ? missing : it->second;
}

// 0, 0.5, 1, ... as the h5py script writes them.
std::vector<float> halves(std::size_t n)
{
    // Multiples of 0.5 this small are exact in float, so the results can be compared for equality.
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = 0.5f * static_cast<float>(i);
    return v;
}

// With no type keys set, the question goes to each node of the load, and the answer false keeps
// the size bound. The lambda holds only the pointer, so the counter has to outlive the filter;
// null means that nothing is counted.
WvfDocLoadFilter bounded(int* calls = nullptr)
{
    WvfDocLoadFilter filter;
    filter.readFully = [calls](WvfBaseNode*) {
        if (calls)
            ++*calls;
        return false;
    };
    return filter;
}

TEST(WvfDocument, ShapesChooseTheAlternative)
{
    REQUIRE_H5PY();
    H5pyMaterial m;
    ASSERT_NE(m.material, nullptr);
    const WvfDocLoadFilter filter = bounded();
    WvfDocument doc(m.material, &filter, false);
    const WvfDocEntry* root = doc.rootEntry();
    ASSERT_NE(root, nullptr);

    struct Case {
        const char* dataset;
        std::size_t alternative;
        std::size_t count;   // elements of the float value, 0 when not a float value
    };
    // The index follows type and shape: 3 floats give the vector type (11), 3 by 3 the matrix
    // (10), 4 or 255 a plain list (4), and other sets of two, three and four dimensions their own
    // array types (5, 6, 7). The bound counts elements, not the length of a dimension: 255 is
    // loaded, 256 is not, and 16 by 16 is also 256, so both keep index 0, a bool.
    const Case cases[] = {
        {"f1", 2, 1},      {"fscalar", 2, 0}, {"f3", 11, 3},        {"f4", 4, 4},       {"f3x3", 10, 9},
        {"f2x3", 5, 6},    {"f2x2x2", 6, 8},  {"f2x2x2x2", 7, 16},  {"f255", 4, 255},   {"f16x16", 0, 0},
        {"f256", 0, 0},    {"f0", 4, 0},      {"i1", 1, 0},         {"i5", 3, 0},       {"i2x2", 3, 0},
        {"half1", 1, 0},   {"half2", 3, 0},   {"text", 8, 0},       {"texts", 9, 0},    {"table", 8, 0},
        {"table1", 8, 0},  {"bigtable", 0, 0}, {"bool1", 0, 0},     {"bool0", 0, 0},    {"bools", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataset);
        const WvfDocProperty& p = prop(root, c.dataset);
        EXPECT_EQ(p.name, c.dataset);
        EXPECT_FALSE(p.modified);
        EXPECT_EQ(p.value.index(), c.alternative);
        // This skips two float datasets as well: f0 has no elements to compare, and fscalar holds
        // 2.25, which is outside the series of halves and is checked after the loop.
        if (c.count == 0)
            continue;
        const std::vector<float> expected = halves(c.count);
        std::vector<float> got;
        // Flattens whichever float type the value holds; any other alternative leaves got empty,
        // and the comparison then fails. Arrays are taken in storage order, which has to match the
        // row order of the file: f2x3 gives 0, 0.5, 1, 1.5, 2, 2.5.
        std::visit(
            [&got](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, float>)
                    got = {v};
                else if constexpr (std::is_same_v<T, std::vector<float>>)
                    got = v;
                else if constexpr (std::is_same_v<T, base::VectorT<float, 3>> || std::is_same_v<T, base::Matrix33T<float>>)
                    got.assign(v.data(), v.data() + sizeof(v) / sizeof(float));
                else if constexpr (std::is_same_v<T, base::MultiDimArray<float>>)
                    got.assign(v.begin(), v.end());
                else if constexpr (std::is_same_v<T, boost::multi_array<float, 2>> ||
                                   std::is_same_v<T, boost::multi_array<float, 3>>)
                    got.assign(v.data(), v.data() + v.num_elements());
            },
            p.value.base());
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(std::get<float>(prop(root, "fscalar").value), 2.25f);
    EXPECT_EQ((std::get<boost::multi_array<float, 2>>(prop(root, "f2x3").value).shape()[1]), 3u);
    EXPECT_EQ((base::MultiDimArray<float>::countOf({2, 2, 2, 2})), 16u);
    EXPECT_EQ(std::get<base::MultiDimArray<float>>(prop(root, "f2x2x2x2").value).extents(),
              (std::vector<std::size_t>{2, 2, 2, 2}));
    EXPECT_EQ(std::get<int>(prop(root, "i1").value), -7);
    EXPECT_EQ(std::get<std::vector<int>>(prop(root, "i5").value), (std::vector<int>{-2, -1, 0, 1, 2}));
    // A two-dimensional integer set takes the int list alternative but brings no values with it,
    // so the list is empty.
    EXPECT_TRUE(std::get<std::vector<int>>(prop(root, "i2x2").value).empty());
    // One half shows its stored bit pattern; a list of halves is widened and truncated.
    EXPECT_EQ(std::get<int>(prop(root, "half1").value), 0x3c00);
    // As half floats 0x3c00 is 1.0 and 0x4100 is 2.5, so truncation gives 1 and 2.
    EXPECT_EQ(std::get<std::vector<int>>(prop(root, "half2").value), (std::vector<int>{1, 2}));
    EXPECT_EQ(std::get<base::UString>(prop(root, "text").value).toWString(), L"h\u00e9llo");
    EXPECT_EQ(std::get<std::vector<base::UString>>(prop(root, "texts").value),
              (std::vector<base::UString>{L"a", L"b\u00e9"}));
    // Only the column names are shown, sorted: written as b, a and y, x, they read a,b and x,y.
    EXPECT_EQ(std::get<base::UString>(prop(root, "table").value).toWString(), L"Table (cols: a,b)");
    EXPECT_EQ(std::get<base::UString>(prop(root, "table1").value).toWString(), L"Table (cols: x,y)");
    EXPECT_TRUE(std::get<bool>(prop(root, "bool1").value));
    EXPECT_FALSE(std::get<bool>(prop(root, "bool0").value));
    // Too large, or booleans beyond one: the value stays false.
    for (const char* name : {"f256", "f16x16", "bigtable", "bools"})
        EXPECT_FALSE(std::get<bool>(prop(root, name).value)) << name;

    EXPECT_EQ(root->comment(), L"made by h5py \u00e9");
    EXPECT_EQ(root->id(), L"id-42");
    // Loading leaves the document unmodified, unlike one created by name, which starts out
    // modified.
    EXPECT_FALSE(doc.modified());
    EXPECT_EQ(doc.path(), "/com.orvex.Materials/M");
    EXPECT_EQ(doc.filePath(), wide(m.path));
}

TEST(WvfDocument, FlagsFromTheDataset)
{
    REQUIRE_H5PY();
    H5pyMaterial m;
    ASSERT_NE(m.material, nullptr);
    WvfDocument doc(m.material, nullptr, false);
    struct Case {
        const char* dataset;
        bool flagA;
        bool flagB;
    };
    // On loading, each non-zero number here sets flagA, while flagB is cleared by bit 1: 1 gives
    // true, true and 2 gives true, false. setProperty differs, as there 2 leaves flagA false. i1
    // has no flags attribute and shows the defaults.
    const Case cases[] = {{"flags1", true, true}, {"flags2", true, false}, {"flags3", true, false}, {"i1", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataset);
        const WvfDocProperty& p = prop(doc.rootEntry(), c.dataset);
        EXPECT_EQ(p.flagA, c.flagA);
        EXPECT_EQ(p.flagB, c.flagB);
    }
}

TEST(WvfDocument, TreeAndBoundsOfTheLoad)
{
    REQUIRE_H5PY();
    H5pyMaterial m;
    ASSERT_NE(m.material, nullptr);
    // Has to exist before the document, since the record is written while the constructor loads
    // the node.
    base::logging::CaptureSink sink;
    int calls = 0;
    const WvfDocLoadFilter filter = bounded(&calls);
    WvfDocument doc(m.material, &filter, false);
    EXPECT_EQ(doctest::messages(sink, Severity::info),
              (std::vector<std::string>{"Load WvfDocument from WvfNode M(:" + WvfMaterialNode::staticTypeKey() + ")"}));

    const WvfDocEntry* root = doc.rootEntry();
    std::vector<std::string> names;
    root->childNames(names, true);
    // The groups come in the order of creation; by name, alpha would stand before zeta.
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "com.orvex.Resources", "com.orvex.PreviewImages"}));
    // M, its four children, Big, Front and its level: one question each.
    EXPECT_EQ(calls, 8);

    const WvfDocBaseNode* big = root->child("com.orvex.Resources")->child("Big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->type(), WvfDataNode::staticTypeKey());
    EXPECT_EQ(prop(big, "Data").value.index(), 0u);

    // The preview's data node is read in full whatever the filter says; the
    // mip map above it is not a data node and keeps the bound.
    const WvfDocBaseNode* front = root->child("com.orvex.PreviewImages")->child("Front");
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(prop(front, "Extra").value.index(), 0u);
    const WvfDocBaseNode* level = front->child("0");
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(prop(level, "Data").value.index(), 4u);
    EXPECT_EQ(std::get<std::vector<float>>(prop(level, "Data").value).size(), 300u);

    // Without a filter everything is read.
    WvfDocument full(m.material, nullptr, false);
    // The sets refused under the bound now load with their proper types; the big table becomes its
    // text of column names, index 8.
    EXPECT_EQ(std::get<std::vector<float>>(prop(full.rootEntry(), "f256").value).size(), 256u);
    EXPECT_EQ((std::get<boost::multi_array<float, 2>>(prop(full.rootEntry(), "f16x16").value).num_elements()), 256u);
    EXPECT_EQ(prop(full.rootEntry(), "bigtable").value.index(), 8u);
}

TEST(WvfDocument, FilterTypeKeysDecideWhoIsAsked)
{
    REQUIRE_H5PY();
    H5pyMaterial m;
    ASSERT_NE(m.material, nullptr);
    std::vector<std::string> asked;
    WvfDocLoadFilter filter;
    // Only nodes of these types are asked. The answer true lifts the bound for them, while a node
    // that is not asked keeps it, so f256 stays unread and Big is loaded.
    filter.typeKeys = {WvfDataNode::staticTypeKey()};
    filter.readFully = [&asked](WvfBaseNode* node) {
        asked.push_back(node->name());
        return true;
    };
    WvfDocument doc(m.material, &filter, false);
    // Only the two data nodes were asked; the material kept the bound.
    EXPECT_EQ(asked, (std::vector<std::string>{"Big", "0"}));
    EXPECT_EQ(prop(doc.rootEntry(), "f256").value.index(), 0u);
    const WvfDocBaseNode* big = doc.rootEntry()->child("com.orvex.Resources")->child("Big");
    EXPECT_EQ(prop(big, "Data").value.index(), 4u);

    // An empty function is a caller's error.
    WvfDocLoadFilter empty;
    // Without type keys the question already comes up for the loaded node, and calling an empty
    // std::function throws; the constructor lets that exception through.
    EXPECT_THROW(WvfDocument(m.material, &empty, false), std::bad_function_call);
}

TEST(WvfDocument, NullNodeGivesNoRootEntry)
{
    // Asking for references makes no difference here: without a node there is nothing to walk, and
    // null raises no exception.
    WvfDocument doc(nullptr, nullptr, true);
    EXPECT_EQ(doc.rootEntry(), nullptr);
    EXPECT_TRUE(doc.referencedEntries().empty());
    EXPECT_TRUE(doc.path().empty());
}

TEST(WvfDocument, AnUnreadableDatasetStopsTheLoad)
{
    REQUIRE_H5PY();
    // numpy booleans are stored as an HDF5 enumeration, which no property kind takes.
    H5pyMaterial m("m['bad'] = np.array([True, False])\n");
    // The file opens and the material is found despite the bad dataset; only building the document
    // converts it and fails.
    ASSERT_NE(m.material, nullptr);
    try {
        WvfDocument doc(m.material, nullptr, false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The conversion error is wrapped: the outer text names node and property as M.bad and
        // carries the text of the inner exception behind it, so both messages are looked for in
        // one string.
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("EXCEPTION(", 0), 0u) << what;
        EXPECT_NE(what.find("): Error converting property M.bad: EXCEPTION("), std::string::npos) << what;
        EXPECT_NE(what.find("): Unknown scalar type"), std::string::npos) << what;
    }
}

// ---- References --------------------------------------------------------------------

// A material made through our own node API: resources "Tex" (with a lookup
// operator below it that names Tex again, a cycle outside the representation)
// and "Other"; a representation whose resources hold a lookup operator without
// child groups ("Plain": Tex, Missing) and one with a child group ("Grouped":
// Tex, Other); its info node names the colour specification "sRGB".
struct ReferenceMaterial {
    lxtest::TempDir dir;
    std::string path = dir.file("refs.wvf");
    std::unique_ptr<WvfFile> file;
    WvfMaterialNode* material = nullptr;
    WvfRepresentationNode* representation = nullptr;
    std::string texPath;

    ReferenceMaterial()
    {
        {
            // The writing file lives in its own block, so it is destroyed before the same path is
            // opened again below.
            WvfFile f(wide(path), true, false, false);
            auto* m = f.materials(true)->createMaterialChild("M", false);
            auto* resources = m->resources(true);
            // ASSERT cannot be used in a constructor, so the failure is recorded by hand; material
            // and representation stay null, and the assertion at the start of a test stops it.
            if (!resources) {
                ADD_FAILURE() << "no resources collection";
                return;
            }
            auto* tex = resources->createChildAs<WvfDataNode>("Tex", false);
            const float values[2] = {1.0f, 2.0f};
            const std::uint64_t dims[1] = {2};
            EXPECT_TRUE(tex->writeFloatArray("Data", values, 1, dims));
            auto* back = tex->createChildAs<WvfResourceLookupOperatorNode>("Back", false);
            EXPECT_TRUE(back->writeAsciiStringList("ResourceLocations", {"Tex"}));
            resources->createChildAs<WvfDataNode>("Other", false);
            auto* r = dynamic_cast<WvfRepresentationNode*>(
                m->representations(true)->appendRepresentation(WvfSvbrdfNode::staticTypeKey()));
            auto* plain = r->resources(true)->createChildAs<WvfResourceLookupOperatorNode>("Plain", false);
            // No resource is called Missing; the name is there to show that an unresolved lookup
            // leaves no reference.
            EXPECT_TRUE(plain->writeAsciiStringList("ResourceLocations", {"Tex", "Missing"}));
            auto* grouped = r->resources(true)->createChildAs<WvfResourceLookupOperatorNode>("Grouped", false);
            EXPECT_TRUE(grouped->writeAsciiStringList("ResourceLocations", {"Tex", "Other"}));
            EXPECT_NE(grouped->createChild("note", WvfRegularNode::staticTypeKey(), false), nullptr);
            auto* info = r->createChildAs<WvfRepresentationInfoNode>("com.orvex.MetaData", false);
            EXPECT_TRUE(info->writeAsciiString("RColorSpec", "sRGB"));
            // The specification lies at file level, outside the material, so it counts as a
            // reference even when the whole material is loaded.
            f.colorSpecs(true)->createChildAs<WvfColorSpecNode>("sRGB", false);
        }
        file = std::make_unique<WvfFile>(wide(path), false, true, false);
        EXPECT_TRUE(file->isOpen());
        material = dynamic_cast<WvfMaterialNode*>(file->findNode("com.orvex.Materials/M"));
        representation = material ? material->representation(0) : nullptr;
        EXPECT_NE(representation, nullptr);
        texPath = material ? material->path() + "/com.orvex.Resources/Tex" : std::string();
    }
};

TEST(WvfDocument, ReferencesOutsideTheLoadedNode)
{
    ReferenceMaterial r;
    ASSERT_NE(r.representation, nullptr);
    WvfDocument doc(r.representation, nullptr, true);
    const std::string otherPath = r.material->path() + "/com.orvex.Resources/Other";
    const std::string specPath = "/com.orvex.ColorSpecs/sRGB";

    std::vector<std::string> keys;
    for (const auto& [path, entry] : doc.referencedEntries())
        keys.push_back(path);
    // The entries are ordered by path: ColorSpecs before Materials, Other before Tex. Tex is named
    // by Plain, Grouped and Back but recorded once, and Missing leaves no entry.
    EXPECT_EQ(keys, (std::vector<std::string>{specPath, otherPath, r.texPath}));

    const WvfDocBaseNode* resources = doc.rootEntry()->child("com.orvex.Resources");
    ASSERT_NE(resources, nullptr);
    // Gathered for an operator without child groups too, once per operator.
    const auto* plain = static_cast<const WvfDocEntry*>(resources->child("Plain"));
    EXPECT_EQ(plain->references(), (std::map<std::string, std::string>{{"Tex", r.texPath}}));
    const auto* grouped = static_cast<const WvfDocEntry*>(resources->child("Grouped"));
    const std::map<std::string, std::string> groupedReferences = {{"Tex", r.texPath}, {"Other", otherPath}};
    EXPECT_EQ(grouped->references(), groupedReferences);
    const auto* info = static_cast<const WvfDocEntry*>(doc.rootEntry()->child("com.orvex.MetaData"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->references(), (std::map<std::string, std::string>{{"sRGB", specPath}}));

    // The referenced resource is read in full, with its own children, and the
    // cycle through its operator ends at the entry already recorded.
    const WvfDocEntry* tex = doc.referencedEntries().at(r.texPath);
    EXPECT_EQ(tex->name(), "Tex");
    EXPECT_EQ(tex->type(), WvfDataNode::staticTypeKey());
    // The operators keep paths rather than pointers to the entry, so three of them naming Tex
    // still leave a single reference.
    EXPECT_EQ(tex->refCount(), 1);
    EXPECT_EQ(std::get<std::vector<float>>(tex->property("Data")), (std::vector<float>{1.0f, 2.0f}));
    const auto* back = static_cast<const WvfDocEntry*>(tex->child("Back"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->references(), (std::map<std::string, std::string>{{"Tex", r.texPath}}));
    EXPECT_EQ(doc.referencedEntries().at(specPath)->type(), WvfColorSpecNode::staticTypeKey());
    EXPECT_FALSE(doc.modified());
}

TEST(WvfDocument, ReferencesInsideTheMaterialAreNotEntries)
{
    ReferenceMaterial r;
    ASSERT_NE(r.material, nullptr);
    // The same file loaded from higher up: Tex and Other are now part of the tree itself and need
    // no entry of their own.
    WvfDocument withReferences(r.material, nullptr, true);
    // Everything the lookups name lies inside the material; only the colour
    // specification is outside.
    ASSERT_EQ(withReferences.referencedEntries().size(), 1u);
    EXPECT_EQ(withReferences.referencedEntries().begin()->first, "/com.orvex.ColorSpecs/sRGB");

    // The last argument turns the gathering off as a whole: neither entries in the document nor
    // names in the operators.
    WvfDocument without(r.representation, nullptr, false);
    EXPECT_TRUE(without.referencedEntries().empty());
    const auto* plain = static_cast<const WvfDocEntry*>(without.rootEntry()->child("com.orvex.Resources")->child("Plain"));
    EXPECT_TRUE(plain->references().empty());
}

} // namespace

// The unit shares its batch with others.
#undef REQUIRE_H5PY
