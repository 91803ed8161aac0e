/*
 * Checks the two OBJ readers, parseOBJ for one mesh and parseOBJGroups for a mesh per group with
 * faces, and the loaders built on them, TriangleMeshObject::loadOBJ and loadTriangleMeshGroups.
 * Most tests are tables that hand the same text to both sides and compare the meshes, or the tail
 * of the error. The two differ in bad indices: parseOBJ keeps them in the mesh as kMissing and
 * loadOBJ then refuses missing vertices, while the group reader throws during parsing. Number
 * reading is held against Python's float(), face counting against a small Python reader run over
 * Debian's model files.
 */
#include "MeshTestSupport.h"

#include <LUMERIX/mview/TriangleMeshObject.h>
#include <LUMERIX/mview/utils/OBJReader.h>

#include <LUMERIX/utils/core/StringUtils.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>

using namespace LUMERIX::mview;
using base::Vector2f;
using base::Vector3f;
using base::Vector3ui;

namespace {

std::wstring widenUtf8(const std::string& s)
{
    return LUMERIX::utils::toWideString(s, LUMERIX::utils::StringEncoding::Utf8);
}

using meshtest::endsWith;
using meshtest::errorOf;

// For texts that must parse: an exception is not caught here and fails the calling test.
SimpleTriMesh<float> parse(const std::string& text)
{
    SimpleTriMesh<float> m;
    parseOBJ(text.data(), text.size(), m);
    return m;
}

// Twelve triangles on eight positions. The first normal has length 2 to show that reading
// normalises, one position line ends in \r\n, and some texture coordinates start with a bare
// point.
const char* const kCube =
    "# cube\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\r\n"
    "vn 0 0 -2\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt .5 .5\nvt 1 .5\n"
    "f 1/1/1 4/4/1 3/3/1\nf 1/1/1 3/3/1 2/2/1\n"
    "f 5/5/2 6/6/2 7/7/2\nf 5/5/2 7/7/2 8/8/2\n"
    "f 1/9/3 2/10/3 6/11/3\nf 1/9/3 6/11/3 5/12/3\n"
    "f 4/1/4 8/2/4 7/3/4\nf 4/1/4 7/3/4 3/4/4\n"
    "f 1/13/5 5/14/5 8/13/5\nf 1/13/5 8/13/5 4/14/5\n"
    "f 2/1/6 3/2/6 7/3/6\nf 2/1/6 7/3/6 6/4/6\n";

// A unit square, counter-clockwise, and a fifth point above its middle, which the five-cornered
// face needs.
const char* const kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 0.5 1\n";

} // namespace

TEST(OBJReader, FaceForms)
{
    // A face of n corners becomes n - 2 triangles around its first corner, so five corners give
    // (0, 1, 2), (0, 2, 3) and (0, 3, 4). A triangle that repeats a vertex is dropped, and a face
    // with fewer than three readable corners yields nothing without being an error.
    struct Case {
        const char* name;
        std::string faces;
        std::vector<Vector3ui> triangles;   // 0-based vertex triples
        bool texFromVertex;                 // three plain indices name the texture coordinates too
    } cases[] = {
        {"plain triangle", "f 1 2 3\n", {Vector3ui(0, 1, 2)}, true},
        {"fan", "f 1 2 3 4 5\n", {Vector3ui(0, 1, 2), Vector3ui(0, 2, 3), Vector3ui(0, 3, 4)}, false},
        {"slashed quad keeps both faces", "f 1/1/1 2/2/1 3/3/1 4/4/1\n", {Vector3ui(0, 1, 2), Vector3ui(0, 2, 3)},
         false},
        {"v//n quad", "f 1//1 2//1 3//1 4//1\n", {Vector3ui(0, 1, 2), Vector3ui(0, 2, 3)}, false},
        {"v/t/ triangle", "f 1/1/ 2/2/ 3/3/\n", {Vector3ui(0, 1, 2)}, false},
        {"repeated vertex dropped", "f 1 1 2\nf 2 3 4\n", {Vector3ui(1, 2, 3)}, true},
        {"trailing blanks", "f 1 2 3 4 \t \n", {Vector3ui(0, 1, 2), Vector3ui(0, 2, 3)}, false},
        {"double spaces", "f 1  2   3    4\n", {Vector3ui(0, 1, 2), Vector3ui(0, 2, 3)}, false},
        {"junk ends the corners", "f 1 2 3 x 4\n", {Vector3ui(0, 1, 2)}, true},
        {"too few corners", "f 1 2\nf\nf 1 2 x\n", {}, false},
        {"upper case and tab prefixes ignored", "F 1 2 3\nf\t1 2 3\n", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four texture coordinates and one normal precede the faces, so the slashed forms have
        // valid targets and a plain triangle on vertices 1 to 4 finds a texture coordinate for
        // each.
        const std::string text = std::string(kSquare) + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n" + c.faces;
        SimpleTriMesh<float> m;
        const std::string error = errorOf([&] { parseOBJ(text.data(), text.size(), m); });
        EXPECT_EQ(error, "");
        EXPECT_EQ(m.vertexIndices, c.triangles);
        if (c.texFromVertex && !c.triangles.empty()) {
            EXPECT_EQ(m.texCoordIndices, c.triangles);
        }
        // Only the number of triangles is compared, summed over the groups, because the group
        // reader renumbers the positions it keeps.
        const auto groups = parseOBJGroups(text.data(), text.size());
        std::size_t triangles = 0;
        for (const auto& g : groups)
            triangles += g->vertexIndices.size();
        EXPECT_EQ(triangles, c.triangles.size());
    }
}

TEST(OBJReader, VectorLines)
{
    const SimpleTriMesh<float> m =
        parse("v 1\nv 1.5 -2.5e1 +3\nv \nv\nvn 3 0 4\nvn 0 0 0\nvt 0.25 0.75 9\nv x 1 2\nvt 2.\nf 1 2 3\n");
    // "v x 1 2" is skipped, "v " alone reads as zeros, "v" is no position line.
    ASSERT_EQ(m.positions.size(), 3u);
    // Components left out read as zero, so "v 1" is (1, 0, 0).
    EXPECT_EQ(m.positions[0], Vector3f(1, 0, 0));
    EXPECT_EQ(m.positions[1], Vector3f(1.5f, -25.0f, 3.0f));
    EXPECT_EQ(m.positions[2], Vector3f(0, 0, 0));
    ASSERT_EQ(m.normals.size(), 2u);
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). The zero normal after it has no direction
    // and must stay zero instead of turning into a division by zero.
    EXPECT_EQ(m.normals[0], Vector3f(0.6f, 0.0f, 0.8f));
    EXPECT_EQ(m.normals[1], Vector3f(0, 0, 0));
    ASSERT_EQ(m.texCoords.size(), 2u);
    EXPECT_EQ(m.texCoords[0], Vector2f(0.25f, 0.75f));
    // "2." is a whole number with an empty fraction, and the absent second coordinate reads as
    // zero. A third one, as in the line before it, is ignored.
    EXPECT_EQ(m.texCoords[1], Vector2f(2.0f, 0.0f));
}

namespace {

// Short form for the tables below: the entry parseOBJ stores for a corner whose index is absent or
// out of range.
constexpr std::uint32_t M = SimpleTriMesh<float>::kMissing;
// The order differs from kSquare: the third point is (0, 1, 0) and the fourth (1, 1, 0), matching
// kP.
const char* const kFour = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";

// What one group of the group reader holds.
struct GroupRead {
    // Positions and indices are compared in full because the group reader compacts them: a group
    // holds just the positions its faces use, renumbered from 0. For normals and texture
    // coordinates the count is enough.
    std::string name;
    std::vector<Vector3f> positions;
    std::vector<Vector3ui> vertexIndices;
    std::size_t normals, texCoords;
};

// One OBJ text and what each reader makes of it, worked out by hand from the
// rules in OBJReader.h: a line is read only when its prefix is followed by a
// blank, numbers as far as they go, a corner ends the face when it is not a
// number or changes shape, indices are 1-based and never relative.
struct RuleCase {
    const char* name;
    std::string text;
    // Errors are matched by their ending, which leaves room for a prefix in front of the message.
    const char* error;   // parseOBJ's, "" for none
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> texCoords;
    std::vector<Vector3ui> vertexIndices, normalIndices, texCoordIndices;
    const char* groupError;   // parseOBJGroups', "" for none
    std::vector<GroupRead> groups;
};

const Vector3f kP[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
const std::vector<Vector3f> kFourPositions(kP, kP + 4);
// The expected triple for a triangle that names no normals or no texture coordinates. The index
// arrays stay as long as vertexIndices even then.
const Vector3ui kNone(M, M, M);

std::vector<RuleCase> ruleCases()
{
    // Every index in the expected values is 0-based while the texts count from 1: with these four
    // positions "f 1 2 3" is (0, 1, 2).
    const std::string four = kFour;
    const float inf = std::numeric_limits<float>::infinity();
    // Some rows need their arithmetic. 4294967297 is 2^32 + 1 and would pass for vertex 1 if cut
    // to 32 bits, so it has to come out as missing. After "v " the same face means different
    // points for the two readers, since parseOBJ counts that line as an entry and the group reader
    // does not. The text with the NUL byte gives its length, 9 + 8 + 8 + 8 = 33, because a plain
    // literal would end at the NUL.
    return {
        {"negative indices are not relative", four + "f -1 -2 -3\n", "", kFourPositions, {}, {},
         {kNone}, {kNone}, {kNone}, "Invalid vertex index", {}},
        // -1 is the group reader's mark of an absent index: no error there.
        {"one negative index", four + "f 1 -1 3\n", "", kFourPositions, {}, {},
         {Vector3ui(0, M, 2)}, {kNone}, {kNone}, "", {{"", {kP[0], kP[2]}, {Vector3ui(0, M, 1)}, 0, 0}}},
        {"index 0 and beyond 32 bits", four + "f 0 1 2\nf 1 2 4294967297\n", "", kFourPositions, {}, {},
         {Vector3ui(M, 0, 1), Vector3ui(0, 1, M)}, {kNone, kNone}, {kNone, kNone}, "Invalid vertex index", {}},
        {"plus signs", four + "f +1 +2 +3\n", "", kFourPositions, {}, {},
         {Vector3ui(0, 1, 2)}, {kNone}, {kNone}, "", {{"", {kP[0], kP[1], kP[2]}, {Vector3ui(0, 1, 2)}, 0, 0}}},
        {"two signs end the face", four + "f ++1 2 3\nf 1 +-2 3\n", "", kFourPositions, {}, {}, {}, {}, {}, "", {}},
        {"index beyond 64 bits ends the face", four + "f 1 2 3 99999999999999999999\n", "", kFourPositions, {}, {},
         {Vector3ui(0, 1, 2)}, {kNone}, {kNone}, "", {{"", {kP[0], kP[1], kP[2]}, {Vector3ui(0, 1, 2)}, 0, 0}}},
        {"a change of shape ends the face",
         four + "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3 4/3\nf 1/1 2/2 3/3 4\n", "", kFourPositions, {},
         {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1)}, {Vector3ui(0, 1, 2)}, {kNone}, {Vector3ui(0, 1, 2)}, "",
         {{"", {kP[0], kP[1], kP[2]}, {Vector3ui(0, 1, 2)}, 0, 3}}},
        {"corners with empty parts", four + "f 1/ 2/ 3/\nf 1// 2// 3//\nf 1/1/1/1 2/2/2/2 3/3/3/3\nf /1 /2 /3\n",
         "", kFourPositions, {}, {}, {}, {}, {}, "", {}},
        {"normal index beyond the normals", four + "vn 0 0 1\nf 1//1 2//2 3//1\n", "", kFourPositions,
         {Vector3f(0, 0, 1)}, {}, {Vector3ui(0, 1, 2)}, {Vector3ui(0, M, 0)}, {kNone}, "Invalid normal index", {}},
        {"texture coordinates missing", four + "vn 0 0 1\nf 1/1/1 2/2/1 3/3/1\n", "", kFourPositions,
         {Vector3f(0, 0, 1)}, {}, {Vector3ui(0, 1, 2)}, {Vector3ui(0, 0, 0)}, {kNone}, "Invalid texcoord index", {}},
        {"a plain triangle names normals and texture coordinates by its vertices",
         four + "vn 0 0 1\nvn 0 1 0\nvt 0 0\nf 1 2 3\n", "", kFourPositions,
         {Vector3f(0, 0, 1), Vector3f(0, 1, 0)}, {Vector2f(0, 0)}, {Vector3ui(0, 1, 2)}, {Vector3ui(0, 1, M)},
         {Vector3ui(0, M, M)}, "", {{"", {kP[0], kP[1], kP[2]}, {Vector3ui(0, 1, 2)}, 0, 0}}},
        {"a plain polygon names neither", four + "vn 0 0 1\nf 1 2 3 4\n", "", kFourPositions, {Vector3f(0, 0, 1)},
         {}, {Vector3ui(0, 1, 2), Vector3ui(0, 2, 3)}, {kNone, kNone}, {kNone, kNone}, "",
         {{"", kFourPositions, {Vector3ui(0, 1, 2), Vector3ui(0, 2, 3)}, 0, 0}}},
        {"a position line that does not convert is no entry",
         "v 0 0 0\nv x\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n", "", {kP[0], kP[1], kP[2]}, {}, {},
         {Vector3ui(0, 1, 2), Vector3ui(0, 2, M)}, {kNone, kNone}, {kNone, kNone}, "Invalid vertex index", {}},
        {"numbers as far as they go",
         "v 1 x 2\nv +1 -.5 5.\nv 1e 2.5x 3e+1\nv +-1 0 0\nv 1e400 -INFINITY 7\nf 1 2 3\n", "",
         {Vector3f(1, 0, 0), Vector3f(1, -0.5f, 5), Vector3f(1, 2.5f, 30), Vector3f(inf, -inf, 7)}, {}, {},
         {Vector3ui(0, 1, 2)}, {kNone}, {Vector3ui(M, M, M)}, "",
         {{"", {Vector3f(1, 0, 0), Vector3f(1, -0.5f, 5), Vector3f(1, 2.5f, 30)}, {Vector3ui(0, 1, 2)}, 0, 0}}},
        {"an empty position line counts for one reader only", "v \nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "",
         {kP[0], kP[0], kP[1], kP[2]}, {}, {}, {Vector3ui(0, 1, 2)}, {kNone}, {kNone}, "",
         {{"", {kP[0], kP[1], kP[2]}, {Vector3ui(0, 1, 2)}, 0, 0}}},
        {"line ends and blanks", "v 0 0 0\r\nv 1 0 0\rjunk\nv\t5 5 5\n  v 6 6 6\nv 0 1 0\r\nf\t1\t2 3\nf 1\t2\v3",
         "", {kP[0], kP[1], kP[2]}, {}, {}, {Vector3ui(0, 1, 2)}, {kNone}, {kNone}, "",
         {{"", {kP[0], kP[1], kP[2]}, {Vector3ui(0, 1, 2)}, 0, 0}}},
        {"NUL bytes end a number", std::string("v 1\0 2 3\nv 0 0 0\nv 0 1 0\nf 1 2 3\n", 33), "",
         {Vector3f(1, 2, 3), kP[0], kP[2]}, {}, {}, {Vector3ui(0, 1, 2)}, {kNone}, {kNone}, "",
         {{"", {Vector3f(1, 2, 3), kP[0], kP[2]}, {Vector3ui(0, 1, 2)}, 0, 0}}},
        {"groups", four + "g  a b  \nf 1 2 3\ng\tc\nf 2 3 4\ng d\n", "", kFourPositions, {}, {},
         {Vector3ui(0, 1, 2), Vector3ui(1, 2, 3)}, {kNone, kNone}, {kNone, kNone}, "",
         {{"a b", kFourPositions, {Vector3ui(0, 1, 2), Vector3ui(1, 2, 3)}, 0, 0}}},
        {"only a comment", "# nothing\n", "TriMesh is empty", {}, {}, {}, {}, {}, {}, "", {}},
    };
}

} // namespace

TEST(OBJReader, ReadsByItsRules)
{
    for (const RuleCase& c : ruleCases()) {
        SCOPED_TRACE(c.name);
        SimpleTriMesh<float> m;
        // The mesh is compared whatever happens here, since most bad indices raise no error in
        // parseOBJ and show only as missing entries.
        const std::string error = errorOf([&] { parseOBJ(c.text.data(), c.text.size(), m); });
        EXPECT_TRUE(endsWith(error, c.error)) << error;
        // Every text ends with the empty string, so the check above says nothing when no error is
        // expected. This one makes sure that an error occurs exactly when the table names one.
        EXPECT_EQ(error.empty(), *c.error == '\0') << error;
        EXPECT_EQ(m.positions, c.positions);
        EXPECT_EQ(m.normals, c.normals);
        EXPECT_EQ(m.texCoords, c.texCoords);
        EXPECT_EQ(m.vertexIndices, c.vertexIndices);
        EXPECT_EQ(m.normalIndices, c.normalIndices);
        EXPECT_EQ(m.texCoordIndices, c.texCoordIndices);

        std::vector<TriMeshPtr> groups;
        // When the reader throws, the assignment does not happen and groups stays empty, which is
        // why rows with a group error list no groups.
        const std::string groupError = errorOf([&] { groups = parseOBJGroups(c.text.data(), c.text.size()); });
        EXPECT_TRUE(endsWith(groupError, c.groupError)) << groupError;
        EXPECT_EQ(groupError.empty(), *c.groupError == '\0') << groupError;
        // This must stop the case on a mismatch, because the loop below indexes both lists with
        // the same g.
        ASSERT_EQ(groups.size(), c.groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g]->name, c.groups[g].name);
            EXPECT_EQ(groups[g]->positions, c.groups[g].positions);
            EXPECT_EQ(groups[g]->vertexIndices, c.groups[g].vertexIndices);
            EXPECT_EQ(groups[g]->normals.size(), c.groups[g].normals);
            EXPECT_EQ(groups[g]->texCoords.size(), c.groups[g].texCoords);
        }
    }
}

TEST(OBJReader, CubeLoadsWithSmoothNormalsAndLongLinesAreRead)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("Box.obj");
    // The first line is a comment of more than 300 characters. It has to be consumed as one line;
    // a reader with a short line buffer could take its rest for a new line.
    ASSERT_TRUE(lxtest::writeFileBytes(path, "# " + std::string(300, '-') + "\n" + kCube));
    TriangleMeshObject o;
    o.loadOBJ(widenUtf8(path), true);
    EXPECT_EQ(o.mesh().vertexIndices.size(), 12u);
    EXPECT_EQ(o.mesh().positions.size(), 8u);
    // Recomputed normals belong to the positions, one each, so both index lists agree. The file's
    // own six normals, one per side, are gone.
    EXPECT_EQ(o.mesh().normalIndices, o.mesh().vertexIndices);
    EXPECT_EQ(o.getName(), L"Box.obj");
    EXPECT_EQ(o.sourcePath(), widenUtf8(path));
    EXPECT_TRUE(o.geometryChanged());
    EXPECT_EQ(o.getLocalBoundingBox().max, Vector3f(1, 1, 1));
    // A corner of the cube: the unweighted sum of its triangles' normals.
    EXPECT_NEAR(o.mesh().normals[0].length(), 1.0f, 1e-6f);
    // Position 0 touches the sides facing -x, -y and -z, so each component of its smooth normal is
    // negative.
    for (int a = 0; a < 3; ++a)
        EXPECT_LT(o.mesh().normals[0][a], 0.0f);

    TriangleMeshObject keep;
    // With false the six normals of the file are kept, and the first, written as (0, 0, -2), shows
    // that they are still brought to unit length.
    keep.loadOBJ(widenUtf8(path), false);
    EXPECT_EQ(keep.mesh().normals.size(), 6u);
    EXPECT_EQ(keep.mesh().normals[0], Vector3f(0, 0, -1));   // normalised on reading
}

TEST(OBJReader, PlainTrianglesGetPlanarTexCoords)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("plain.obj");
    // Three more positions follow the five of kSquare, and the file has no texture coordinates at
    // all.
    ASSERT_TRUE(lxtest::writeFileBytes(path, std::string(kSquare) + "v 2 3 4\nv 5 6 7\nv 8 9 1\nf 1 2 3\nf 6 7 8\n"));
    TriangleMeshObject o;
    o.loadOBJ(widenUtf8(path), true);
    ASSERT_EQ(o.mesh().texCoords.size(), 8u);
    // The coordinates are the position's x and y: the sixth position (2, 3, 4) gives (2, 3). There
    // is one per position, so the vertex indices serve for both lists.
    EXPECT_EQ(o.mesh().texCoords[5], Vector2f(2, 3));
    EXPECT_EQ(o.mesh().texCoordIndices, o.mesh().vertexIndices);
}

TEST(OBJReader, GroupsAreCompactedAndNamed)
{
    const std::string text = std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 2 2 2\nv 3 3 3\n"
                                         "v 4 4 4\nv 5 5 5\nv 6 6 6\nv 7 7 7\n") +
                             "g   seat  \nf 5 9 1\ng\ng \nf 9 5 2\nf 9 2 3\ng unused\ng    \nf 10 5 9\n";
    const auto groups = parseOBJGroups(text.data(), text.size());
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]->name, "seat");
    EXPECT_EQ(groups[1]->name, "");   // "g" alone is no group line; "g " closes and keeps the name empty
    EXPECT_EQ(groups[2]->name, "");   // "unused" had no faces and was renamed by the blank name
    // Shared positions 5 and 9 are copied into each group, in ascending OBJ order.
    ASSERT_EQ(groups[0]->positions.size(), 3u);
    EXPECT_EQ(groups[0]->positions[0], Vector3f(0, 0, 0));
    EXPECT_EQ(groups[0]->positions[1], Vector3f(2, 2, 2));
    EXPECT_EQ(groups[0]->positions[2], Vector3f(6, 6, 6));
    // The face "5 9 1" uses positions 1, 5 and 9, renumbered 0, 1 and 2, and therefore reads (1,
    // 2, 0). The corner order, and with it the winding, is kept.
    EXPECT_EQ(groups[0]->vertexIndices[0], Vector3ui(1, 2, 0));
    ASSERT_EQ(groups[1]->positions.size(), 4u);
    // The second group uses positions 2, 3, 5 and 9 as 0 to 3, so "9 5 2" becomes (3, 2, 0) and "9
    // 2 3" becomes (3, 0, 1).
    EXPECT_EQ(groups[1]->vertexIndices[0], Vector3ui(3, 2, 0));
    EXPECT_EQ(groups[1]->vertexIndices[1], Vector3ui(3, 0, 1));
    EXPECT_EQ(groups[2]->vertexIndices[0], Vector3ui(2, 0, 1));

    lxtest::TempDir dir;
    const std::string chair = dir.file("Chair.obj");
    ASSERT_TRUE(lxtest::writeFileBytes(chair, text));
    const auto objects = loadTriangleMeshGroups(widenUtf8(chair), true);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]->getName(), L"seat");
    // A group without a name gets the file's name without its extension and a number, so that the
    // objects can be told apart.
    EXPECT_EQ(objects[1]->getName(), L"Chair 1");
    EXPECT_EQ(objects[2]->getName(), L"Chair 2");
    EXPECT_TRUE(objects[1]->geometryChanged());
    ASSERT_TRUE(lxtest::writeFileBytes(chair, "v 0 0 0\nv 1 0 0\nv 0 1 0\ng seat\nf 1 2 3\n"));
    const auto single = loadTriangleMeshGroups(widenUtf8(chair), true);
    ASSERT_EQ(single.size(), 1u);
    // A file with just one group yields an object named after the file, even though the group is
    // called "seat".
    EXPECT_EQ(single[0]->getName(), L"Chair");
}

TEST(OBJReader, BadFilesGiveClearErrors)
{
    lxtest::TempDir dir;
    // The loaders are less alike than their errors suggest. With recomputed normals loadOBJ
    // accepts a normal or texture coordinate index out of range, the group loader refuses it. A
    // face without any positions is an empty mesh for the first and a bad index for the second,
    // and an empty file is an error only for the first.
    struct Case {
        const char* name;
        std::string text;
        const char* singleError;   // TriangleMeshObject::loadOBJ
        const char* groupError;    // loadTriangleMeshGroups
    } cases[] = {
        {"vertex index too large", std::string(kSquare) + "f 1 2 9\n", "Invalid vertex index", "Invalid vertex index"},
        {"vertex index 0", std::string(kSquare) + "f 0 2 3\n", "Invalid vertex index", "Invalid vertex index"},
        {"vertex index -1", std::string(kSquare) + "f -1 2 3\n", "Invalid vertex index", "Invalid vertex index"},
        {"texcoord index too large", std::string(kSquare) + "vt 0 0\nf 1/1 2/2 3/1\n", "", "Invalid texcoord index"},
        {"normal index too large", std::string(kSquare) + "vn 0 0 1\nf 1//1 2//1 3//4\n", "",
         "Invalid normal index"},
        {"index beyond 32 bits", std::string(kSquare) + "f 1 2 99999999999\n", "Invalid vertex index",
         "Invalid vertex index"},
        {"no positions", "f 1 2 3\n", "TriMesh is empty", "Invalid vertex index"},
        {"nothing", "", "TriMesh is empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so loading must not depend on anything remembered
        // from an earlier read of that path.
        const std::string path = dir.file("bad.obj");
        ASSERT_TRUE(lxtest::writeFileBytes(path, c.text));
        TriangleMeshObject o;
        const std::string single = errorOf([&] { o.loadOBJ(widenUtf8(path), true); });
        EXPECT_TRUE(endsWith(single, c.singleError)) << single;
        EXPECT_EQ(single.empty(), *c.singleError == '\0');
        const std::string group = errorOf([&] { loadTriangleMeshGroups(widenUtf8(path), true); });
        EXPECT_TRUE(endsWith(group, c.groupError)) << group;
        EXPECT_EQ(group.empty(), *c.groupError == '\0');
    }
    const std::string missing = dir.file("missing.obj");
    TriangleMeshObject o;
    // Here the whole message is compared, path included, and both loaders have to word it alike.
    EXPECT_EQ(errorOf([&] { o.loadOBJ(widenUtf8(missing), true); }), "Cannot read " + missing + ": file not found");
    EXPECT_EQ(errorOf([&] { loadTriangleMeshGroups(widenUtf8(missing), true); }),
              "Cannot read " + missing + ": file not found");
}

namespace {

// A double from Python's float.hex() ("0x1.8p+3", "-0x0.0p+0", "inf").
bool fromPythonHex(std::string text, double& out)
{
    // The sign stands before "0x", and std::from_chars does not accept that prefix, so both have
    // to be removed before the digits are read.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    std::from_chars_result r{};
    if (text.rfind("0x", 0) == 0)
        r = std::from_chars(text.data() + 2, text.data() + text.size(), out, std::chars_format::hex);
    else
        r = std::from_chars(text.data(), text.data() + text.size(), out);
    // The pointer check refuses text left over after a valid number, which the error code alone
    // does not report.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return false;
    // Negating, unlike subtracting from zero, turns 0.0 into -0.0, which the comparison by bits
    // needs.
    if (negative)
        out = -out;
    return true;
}

// Lets a test tell -0.0 from 0.0, which compare equal as floats.
std::uint32_t bitsOf(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

// A value a face uses that is no finite number is a damaged file, refused by
// both readers whether normals are recomputed or given: an infinity as written
// or beyond a double or a float, no number, for positions, normals and
// texture coordinates. A value no face uses is never drawn and stays.
TEST(OBJReader, ValuesThatAreNoFiniteNumberAreRefused)
{
    lxtest::TempDir dir;
    // Three good positions, so a damaged fourth is index 4 in the faces below.
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
    // 1e39 is an ordinary double but lies above the largest float, about 3.4e38, and becomes
    // infinite when stored. In the last row the bad position is used by no face, and the file must
    // load.
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"a position beyond a double", square + "v 1e309 0 0\nf 1 2 4\n", "Vertex not finite"},
        {"a position beyond a float", square + "v 0 1e39 0\nf 1 2 4\n", "Vertex not finite"},
        {"a position that is no number", square + "v nan 0 0\nf 1 2 4\n", "Vertex not finite"},
        {"a position -inf", square + "v 0 0 -inf\nf 4 1 2\n", "Vertex not finite"},
        {"a normal that is no number", square + "vn 0 0 1\nvn nan 0 0\nf 1//1 2//1 3//2\n", "Normal not finite"},
        {"a normal beyond a float", square + "vn 0 0 1e39\nf 1//1 2//1 3//1\n", "Normal not finite"},
        {"a texture coordinate beyond a double", square + "vt 0 0\nvt 1e400 0\nf 1/1 2/2 3/1\n",
         "Texcoord not finite"},
        {"a texture coordinate that is no number", square + "vt 0 nan\nf 1/1 2/1 3/1\n", "Texcoord not finite"},
        {"an unused position that is no number", square + "v nan 0 0\nf 1 2 3\n", ""},
    };
    // The rows with a bad normal expect their error even when normals are recomputed, so the check
    // has to come before the file's normals are thrown away.
    for (const Case& c : cases)
        for (const bool recompute : {true, false}) {
            // Without normals in the file only their recomputation loads it.
            if (!recompute && c.text.find("vn ") == std::string::npos)
                continue;
            SCOPED_TRACE(std::string(c.name) + (recompute ? ", recomputed normals" : ", normals as given"));
            const std::string path = dir.file("damaged.obj");
            ASSERT_TRUE(lxtest::writeFileBytes(path, c.text));
            TriangleMeshObject o;
            const std::string single = errorOf([&] { o.loadOBJ(widenUtf8(path), recompute); });
            EXPECT_TRUE(endsWith(single, c.error)) << single;
            EXPECT_EQ(single.empty(), *c.error == '\0') << single;
            const std::string group = errorOf([&] { loadTriangleMeshGroups(widenUtf8(path), recompute); });
            EXPECT_TRUE(endsWith(group, c.error)) << group;
            EXPECT_EQ(group.empty(), *c.error == '\0') << group;
        }
}

// Numbers beyond the range of a double read as strtod and scanf("%lf") read
// them: an infinity, or a zero, with their sign, however they are spelt (the
// digits of their exponent are never dropped: "1e309" is no 1e30). The oracle
// is Python's float(), which follows strtod; its double becomes a float as the
// reader stores it. Numbers just inside the range are in the table too.
TEST(OBJReader, NumbersOutOfRangeReadAsStrtodReadsThem)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveOracleProgram("python3"), "python3");
    // The values sit on both sides of the limits. 1.7976931348623157e308 is the largest double and
    // ...159e308 already rounds to infinity; 2e-324 rounds to zero and 3e-324 to the smallest
    // double. 1e39, 1e-45 and 1e-46 do the same for float. Long mantissas with large exponents
    // check that the range is judged by the whole number, not by the exponent alone.
    const std::vector<std::string> tokens = {
        "1e309", "-1e309", "+1e309", "1E+309", "1e400", "1e99999999999999999999", "1.7976931348623159e308",
        "123456789012345678901234567890e290", "-100000000000000000000000000000000000000000000e270",
        "1e-400", "-1e-400", "1e-324", "-1e-324", "2e-324", ".1e-323", "-1e-99999999999999999999",
        "0.000000000000000000001e-310", "1.7976931348623157e308", "1e308", "4.9e-324", "3e-324", "1e-310",
        "1e-45", "1e-46", "1e39", "3.4028235e38",
    };
    // float.hex() prints the double exactly, so no decimal rounding comes between Python's result
    // and ours.
    std::string command = lxtest::python3() + " -c 'import sys\nfor t in sys.argv[1:]: print(float(t).hex())'";
    std::string text;
    for (const std::string& token : tokens) {
        command += " '" + token + "'";
        // Each token is the x of its own line, so position i, token i and the i-th line of
        // Python's output belong together.
        text += "v " + token + " 0 0\n";
    }
    const lxtest::CommandResult r = lxtest::runCommand(command);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    SimpleTriMesh<float> m;
    text += "f 1 2 3\n";
    parseOBJ(text.data(), text.size(), m);
    // A token refused by the reader would drop its position and shift all later comparisons, so a
    // wrong count ends the test.
    ASSERT_EQ(m.positions.size(), tokens.size());
    std::istringstream lines(r.output);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(tokens[i]);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << r.output;
        double expected = 0.0;
        ASSERT_TRUE(fromPythonHex(line, expected)) << line;
        // The expected double is narrowed to float just as the reader stores it, and the bits are
        // compared, so "-1e-400" has to keep its sign as -0.0.
        EXPECT_EQ(bitsOf(m.positions[i].x()), bitsOf(static_cast<float>(expected)))
            << m.positions[i].x() << " against Python's " << line;
    }
    // As scanf, text after the number is ignored.
    const SimpleTriMesh<float> trailing = parse("v 1e309x -1e-400y 7z\nf 1 1 1\n");
    ASSERT_EQ(trailing.positions.size(), 1u);
    EXPECT_EQ(trailing.positions[0].x(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(trailing.positions[0].y(), 0.0f);
    // The equality above also holds for +0.0; only the sign bit shows that the minus survived the
    // underflow.
    EXPECT_TRUE(std::signbit(trailing.positions[0].y()));
    EXPECT_EQ(trailing.positions[0].z(), 7.0f);
}

namespace {

const char* const kAssimp = "/usr/share/assimp/models/";

// A small reader of the face rules, independent of ours: prints for each file
// named a line of the number of positions, of triangles and of groups with
// faces, and the first group's name.
const char* const kPythonCounter = R"PY(
import re, sys
num = re.compile(r'[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?')
idx = re.compile(r'[+-]?\d+$')
def corner(tok):
    p = tok.split('/')
    if len(p) > 3 or not idx.match(p[0]): return None
    if len(p) == 1: return ('v', int(p[0]))
    if len(p) == 2: return ('vt', int(p[0])) if idx.match(p[1]) else None
    t, n = p[1], p[2]
    if t and not idx.match(t): return None
    if n == '': return ('vt/', int(p[0])) if t else None
    if not idx.match(n): return None
    return ('vtn' if t else 'vn', int(p[0]))
def count(path):
    positions = triangles = 0
    groups = []
    current = [None, 0]
    for raw in open(path, 'rb').read().split(b'\n'):
        line = raw.decode('latin-1')
        if line.endswith('\r'): line = line[:-1]
        if line.startswith('v '):
            toks = line[2:].split()
            if toks and num.match(toks[0]): positions += 1
        elif line.startswith('f '):
            cs = []
            for tok in line[2:].split():
                c = corner(tok)
                if c is None or (cs and c[0] != cs[0][0]): break
                cs.append(c)
            for i in range(1, len(cs) - 1):
                a, b, c = cs[0][1], cs[i][1], cs[i + 1][1]
                if a != b and a != c and b != c:
                    triangles += 1
                    current[1] += 1
        elif line.startswith('g '):
            if current[1]: groups.append(current[0] or ''); current = [None, 0]
            if len(line) > 2: current[0] = line[2:].strip()
    if current[1]: groups.append(current[0] or '')
    print(positions, triangles, len(groups), groups[0] if groups else '-')


for path in sys.argv[1:]:
    count(path)
)PY";

// One installed model and its expected counts. Our readers and the Python reader are each tested
// against this table, so agreement with it means agreement with each other.
struct DebianCase {
    std::string file;
    std::size_t triangles;      // the count the reader of the face rules gives
    std::size_t groups;
    // Compared only when there is more than one group, because a single group's object takes the
    // file's name.
    std::string firstGroup;
    std::size_t positions;      // 0: not checked
};

std::vector<DebianCase> debianCases()
{
    const std::string a = kAssimp;
    return {
        {a + "OBJ/box.obj", 12, 1, "", 0},
        {a + "OBJ/box_without_lineending.obj", 12, 1, "", 0},
        {a + "OBJ/multiple_spaces.obj", 1, 1, "", 0},
        {a + "OBJ/number_formats.obj", 1, 1, "", 0},
        {a + "OBJ/concave_polygon.obj", 64, 1, "", 0},
        {a + "OBJ/box_longline.obj", 478, 1, "", 0},
        {a + "OBJ/spider.obj", 1368, 19, "HLeib01", 0},
        {"/usr/share/glmark2/models/bunny.obj", 69666, 1, "", 34835},
        {a + "invalid/malformed2.obj", 10, 1, "", 0},
    };
}

// Loads each listed file with both loaders. Two tests share it, so that the same expectations hold
// under the default and under a German locale.
void checkDebianFiles()
{
    for (const DebianCase& c : debianCases()) {
        SCOPED_TRACE(c.file);
        TriangleMeshObject o;
        o.loadOBJ(widenUtf8(c.file), true);
        EXPECT_EQ(o.mesh().vertexIndices.size(), c.triangles);
        if (c.positions != 0) {
            EXPECT_EQ(o.mesh().positions.size(), c.positions);
        }
        const auto objects = loadTriangleMeshGroups(widenUtf8(c.file), true);
        std::size_t triangles = 0;
        // Splitting into groups must neither lose nor repeat a triangle, so the sum equals the
        // count for the whole file.
        for (const auto& g : objects)
            triangles += g->mesh().vertexIndices.size();
        EXPECT_EQ(triangles, c.triangles);
        ASSERT_EQ(objects.size(), c.groups);
        if (c.groups > 1) {
            EXPECT_EQ(objects[0]->getName(), widenUtf8(c.firstGroup));
        }
    }
    for (const char* file : {"invalid/malformed.obj"}) {
        TriangleMeshObject o;
        const std::string path = std::string(kAssimp) + file;
        EXPECT_TRUE(endsWith(errorOf([&] { o.loadOBJ(widenUtf8(path), true); }), "Invalid vertex index"));
        EXPECT_TRUE(endsWith(errorOf([&] { loadTriangleMeshGroups(widenUtf8(path), true); }), "Invalid vertex index"));
    }
    // Neither file yields a position. In UTF-16 each ASCII character has a zero byte beside it, so
    // no line starts with the two bytes "v " and the text reads as empty.
    for (const char* file : {"invalid/empty.obj", "OBJ/box_UTF16BE.obj"}) {
        SCOPED_TRACE(file);
        TriangleMeshObject o;
        const std::string path = std::string(kAssimp) + file;
        EXPECT_EQ(errorOf([&] { o.loadOBJ(widenUtf8(path), true); }), "TriMesh is empty");
        // The group loader treats a file without faces as an empty list, where loadOBJ throws.
        EXPECT_TRUE(loadTriangleMeshGroups(widenUtf8(path), true).empty());
    }
}

// Looks for one file from each of the two packages. An empty result counts as not installed.
bool haveDebianFiles()
{
    return lxtest::oracleAvailable(!lxtest::readFileBytes(std::string(kAssimp) + "OBJ/box.obj").empty() &&
                                       !lxtest::readFileBytes("/usr/share/glmark2/models/bunny.obj").empty(),
                                   "packages assimp-testmodels and glmark2-data");
}

} // namespace

TEST(OBJReaderDebian, CountsAgreeWithAnIndependentReader)
{
    LXTEST_REQUIRE_ORACLE(lxtest::haveOracleProgram("python3"), "python3");
    if (!haveDebianFiles())
        GTEST_SKIP() << "Debian's OBJ files are not installed";
    lxtest::TempDir dir;
    const std::string script = dir.file("count.py");
    ASSERT_TRUE(lxtest::writeFileBytes(script, kPythonCounter));
    // One run for all files: the interpreter's start costs more than the
    // counting of most of them.
    std::string command = lxtest::python3() + " '" + script + "'";
    // The order of the arguments fixes the order of the output lines; the loop below walks the
    // same list again to pair them up.
    for (const DebianCase& c : debianCases())
        command += " '" + c.file + "'";
    const lxtest::CommandResult r = lxtest::runCommand(command);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    for (const DebianCase& c : debianCases()) {
        SCOPED_TRACE(c.file);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << r.output;
        std::istringstream fields(line);
        std::size_t positions = 0, triangles = 0, groups = 0;
        std::string first;
        // An unnamed first group prints as nothing, so this last extraction may fail and leave
        // first empty. The name is therefore checked only for files with several groups.
        fields >> positions >> triangles >> groups >> first;
        EXPECT_EQ(triangles, c.triangles);
        EXPECT_EQ(groups, c.groups);
        if (c.groups > 1) {
            EXPECT_EQ(first, c.firstGroup);
        }
        if (c.positions != 0) {
            EXPECT_EQ(positions, c.positions);
        }
    }
}

TEST(OBJReaderDebian, FilesLoad)
{
    if (!haveDebianFiles())
        GTEST_SKIP() << "Debian's OBJ files are not installed";
    checkDebianFiles();
}

TEST(OBJReaderDebian, FilesLoadTheSameUnderAGermanLocale)
{
    if (!haveDebianFiles())
        GTEST_SKIP() << "Debian's OBJ files are not installed";
    // Copied into a string at once, because the next setlocale call may overwrite the text the
    // returned pointer refers to.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    // This call is also the probe for the locale: the std::locale constructor below throws when
    // the name is unknown, while setlocale just returns null.
    if (!lxtest::oracleAvailable(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr, "locale de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not generated";
    const std::locale oldGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
    // German writes the decimal point as a comma, so a conversion that follows the locale would
    // stop at the point and read "1.5" as 1. A failed ASSERT in there returns only from that
    // function, so the locale is still restored below.
    checkDebianFiles();
    const SimpleTriMesh<float> m = parse("v 1.5 2,5 -0.25\nf 1 1 1\n");
    EXPECT_EQ(m.positions[0], Vector3f(1.5f, 2.0f, -0.25f));   // "2,5" reads as far as a number goes
    // Setting the global C++ locale can change the C locale too, so the saved C setting is put
    // back last.
    std::locale::global(oldGlobal);
    std::setlocale(LC_ALL, old.c_str());
}
