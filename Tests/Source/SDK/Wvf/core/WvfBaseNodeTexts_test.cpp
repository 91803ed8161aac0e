/*
 * Checks how a node stores text in its datasets and reads it back, in narrow and wide form, singly
 * and as lists. Three tests write through a fresh file; two of them then close it and run h5dump,
 * so the stored layout and string type are judged by a program outside the library. The last two
 * open files written by h5py, which brings in fixed-length lists, single-element lists and an
 * impossible extent. The readers report failure by returning false, and several tests also check
 * what is then left in the output variable.
 */
#include <Wvf/WvfBaseNode.h>

#include "WvfTestSupport.h"

#include <Wvf/WvfFile.h>

#include <gtest/gtest.h>

#include <memory>

using namespace wvftest;
using wvf::WvfBaseNode;
using wvf::WvfFile;
using wvf::WvfString;
using wvf::WvfStringList;

namespace {

// A new file with one node to write to. The h5dump calls below address that node as /n.
struct TextsFixture : NodeFile {
    TextsFixture() : NodeFile("texts.wvf") {}
};

TEST(WvfBaseNodeTexts, SingleTextsRoundTrip)
{
    TextsFixture f;
    ASSERT_NE(f.node, nullptr);
    // The length is passed explicitly and counts a, 0x80, 0xff, the space and z. The two high
    // bytes are not valid UTF-8, so a conversion on the way in or out would change the text.
    const std::string bytes("a\x80\xff z", 5);
    ASSERT_TRUE(f.node->writeAsciiString("ascii", bytes));
    WvfString read;
    ASSERT_TRUE(f.node->readString("ascii", read));
    EXPECT_EQ(read.text, bytes);
    EXPECT_FALSE(read.isUtf8);

    // The widest character decides the stored form. U+00E9 fits one byte, so that text stays
    // unmarked and reads back narrow as 0xE9. U+0101 does not fit, so the text is stored as UTF-8
    // and a narrow read puts '?' in its place, while the wide read still returns it whole.
    struct Case {
        const char* name;
        std::wstring text;
        bool utf8;
        std::string narrow;
    } cases[] = {
        {"latin1", L"caf\u00e9", false, "caf\xe9"},
        {"above 255", L"a\u0101b", true, "a?b"},
        {"empty", L"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(f.node->writeWString(c.name, c.text));
        ASSERT_TRUE(f.node->readString(c.name, read));
        EXPECT_EQ(read.isUtf8, c.utf8);
        std::wstring wide;
        ASSERT_TRUE(f.node->readWString(c.name, wide));
        EXPECT_EQ(wide, c.text);
        std::string narrow;
        ASSERT_TRUE(f.node->readNarrowString(c.name, narrow));
        EXPECT_EQ(narrow, c.narrow);
    }
    EXPECT_FALSE(f.node->readString("missing", read));
    // The fallback is used just for the missing dataset; the existing "latin1" on the next line
    // wins over its fallback.
    EXPECT_EQ(f.node->readStringOr("missing", "fallback"), "fallback");
    EXPECT_EQ(f.node->readWStringOr("latin1", L"x"), L"caf\u00e9");
}

TEST(WvfBaseNodeTexts, LayoutFollowsTheSizeRule)
{
    TextsFixture f;
    // 100 characters plus the terminator give the STRSIZE of 101 expected below.
    const std::string shortText(100, 's');
    // 102400 bytes are more than the 64 KiB that HDF5 can keep compactly in an object header, so
    // this text needs a contiguous layout.
    const std::string longText(100 * 1024, 'l');
    ASSERT_TRUE(f.node->writeAsciiString("short", shortText));
    ASSERT_TRUE(f.node->writeAsciiString("long", longText));
    std::string read;
    ASSERT_TRUE(f.node->readNarrowString("long", read));
    EXPECT_EQ(read, longText);
    // The file has to be closed before h5dump opens it, or the dump could miss data that is still
    // buffered.
    f.file.reset();
    const std::string shortDump = h5dump("-p -H -d /n/short '" + f.path + "'");
    EXPECT_NE(shortDump.find("COMPACT"), std::string::npos) << shortDump;
    EXPECT_NE(shortDump.find("STRSIZE 101"), std::string::npos) << shortDump;
    EXPECT_NE(shortDump.find("H5T_CSET_ASCII"), std::string::npos) << shortDump;
    EXPECT_NE(shortDump.find("SCALAR"), std::string::npos) << shortDump;
    const std::string longDump = h5dump("-p -H -d /n/long '" + f.path + "'");
    EXPECT_NE(longDump.find("CONTIGUOUS"), std::string::npos) << longDump;
}

TEST(WvfBaseNodeTexts, TextLists)
{
    TextsFixture f;
    ASSERT_TRUE(f.node->writeStringList("wide", {L"a", L"\u0101", L""}));
    std::vector<std::wstring> wide;
    ASSERT_TRUE(f.node->readWStringList("wide", wide));
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"a", L"\u0101", L""}));
    WvfStringList list;
    ASSERT_TRUE(f.node->readStringArray("wide", list));
    // One character above 255 makes the whole list UTF-8, including the plain "a".
    EXPECT_TRUE(list.isUtf8);
    ASSERT_TRUE(f.node->writeAsciiStringList("narrow", {"x\xe9", "y"}));
    std::vector<std::string> narrow;
    ASSERT_TRUE(f.node->readStringList("narrow", narrow));
    EXPECT_EQ(narrow, (std::vector<std::string>{"x\xe9", "y"}));
    // An empty list only removes the old dataset.
    ASSERT_TRUE(f.node->writeStringList("wide", {}));
    EXPECT_FALSE(f.node->hasDataset("wide"));
    // The vector still holds three texts from the read above, so the empty result shows that a
    // failed read clears its output.
    EXPECT_FALSE(f.node->readWStringList("wide", wide));
    EXPECT_TRUE(wide.empty());
    f.file.reset();
    const std::string dump = h5dump("-d /n/narrow '" + f.path + "'");
    // Lists use variable-length strings in a one-dimensional dataspace, unlike the single texts,
    // which are scalar with a fixed size.
    EXPECT_NE(dump.find("STRSIZE H5T_VARIABLE"), std::string::npos) << dump;
    EXPECT_NE(dump.find("SIMPLE { ( 2 ) / ( 2 ) }"), std::string::npos) << dump;
}

TEST(WvfBaseNodeTexts, ForeignTexts)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("foreign.wvf");
    const auto r = writeWithH5py(dir, path,
                                 "f['full'] = np.bytes_(b'abc')\n"                    // null-padded, no terminator
                                 "f['two'] = np.array([b'ab', b'cd'])\n"              // fixed length, two elements
                                 "f['three'] = np.array([b'abc', b'd', b''])\n"       // the longest fills its size
                                 "f['one'] = np.array([b'xy'])\n"
                                 "f['vlen'] = np.array(['p', '\\u00e4'], dtype=h5py.string_dtype())\n"
                                 "f['vtext'] = 'single'\n"
                                  "f['number'] = np.int32(3)\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    WvfFile file(wide(path), false, true, true);
    ASSERT_TRUE(file.isOpen());
    WvfBaseNode* root = file.root();
    std::string text;
    // The three stored bytes carry no terminator, so the reader has to stop at the stored size.
    ASSERT_TRUE(root->readNarrowString("full", text));
    EXPECT_EQ(text, "abc");
    ASSERT_TRUE(root->readNarrowString("vtext", text));
    EXPECT_EQ(text, "single");
    // A single-text read refuses a dataset with two elements, and on the next line one that holds
    // no text.
    EXPECT_FALSE(root->readNarrowString("two", text));
    EXPECT_FALSE(root->readNarrowString("number", text));
    WvfStringList list;
    // Lists of fixed-length texts are read whole, each element ending at its
    // first zero byte or at the stored size.
    ASSERT_TRUE(root->readStringArray("two", list));
    EXPECT_EQ(list.texts, (std::vector<std::string>{"ab", "cd"}));
    ASSERT_TRUE(root->readStringArray("three", list));
    EXPECT_EQ(list.texts, (std::vector<std::string>{"abc", "d", ""}));
    ASSERT_TRUE(root->readStringArray("one", list));
    EXPECT_EQ(list.texts, std::vector<std::string>{"xy"});
    std::vector<std::wstring> wide;
    ASSERT_TRUE(root->readWStringList("vlen", wide));
    EXPECT_EQ(wide, (std::vector<std::wstring>{L"p", L"\u00e4"}));
}

// A text list whose pointer array would not fit 64 bits of bytes is refused,
// not taken for a small read and handed to the allocator.
TEST(WvfBaseNodeTexts, ListExtentBeyondSixtyFourBitsIsRefused)
{
    WVF_REQUIRE_H5PY();
    lxtest::TempDir dir;
    const std::string path = dir.file("huge.wvf");
    // With 8-byte pointers, 2^61 + 1 elements need 2^64 + 8 bytes, which wraps to 8 in 64 bits and
    // would look like a tiny read. The dataset is chunked and never written, so the file itself
    // stays small.
    const auto made = writeWithH5py(dir, path,
                                    "f.create_dataset('huge', shape=(2**61 + 1,), dtype=h5py.string_dtype(),\n"
                                    "                 chunks=(1024,))\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    WvfFile file(wide(path), false, true, false);
    ASSERT_TRUE(file.isOpen());
    // Both variables start with the opposite of the expected result, so the checks prove that the
    // call set them.
    std::vector<std::string> texts{"x"};
    bool read = true;
    EXPECT_NO_THROW(read = file.root()->readStringList("huge", texts));
    EXPECT_FALSE(read);
    EXPECT_TRUE(texts.empty());
}

} // namespace
