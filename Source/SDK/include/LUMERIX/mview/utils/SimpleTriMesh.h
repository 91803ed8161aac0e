#pragma once
// The engine's triangle mesh, kept OBJ-style: separate arrays of positions,
// normals, tangents and texture coordinates, and per triangle one index
// triple into each. Tangents share the positions' triples. An index that is
// not below its array's size (the readers write all bits set for a missing
// one) fails validateIndices.

#include <base/Vector.h>

#include <cstdint>
#include <string>
#include <vector>

namespace LUMERIX::mview {

template <typename T>
class SimpleTriMesh {
public:
    using Vec3 = base::VectorT<T, 3>;
    using Vec2 = base::VectorT<T, 2>;
    using Triple = base::Vector3ui;
    static constexpr std::uint32_t kMissing = 0xFFFFFFFFu;

    SimpleTriMesh();

    // Empties the nine arrays and the box; the name stays.
    void clear();
    // Copies the arrays in, drops tangents and face data, computes the face
    // normals and the box of the referenced positions.
    void setArrays(const std::vector<Vec3>& positions, const std::vector<Triple>& vertexIndices,
                   const std::vector<Vec3>& normals, const std::vector<Triple>& normalIndices,
                   const std::vector<Vec2>& texCoords, const std::vector<Triple>& texCoordIndices);
    // Throws "Invalid vertex index", "Invalid normal index" (after computing
    // vertex normals when recomputeNormals) or "Invalid texcoord index"
    // (unless planarFallback gives every position its (x, y)). A normal or
    // texture-coordinate index array shorter than the triangle count counts as
    // out of range too. Then throws "Vertex not finite", "Normal not finite"
    // or "Texcoord not finite" for a value a face uses that is an infinity or
    // no number.
    void validateIndices(bool recomputeNormals, bool planarFallback);
    // All four throw "TriMesh is empty" without positions.
    // computeTangents and computeSmoothNormalsAndTangents sum the face values
    // per position index, and then give the split copies of a vertex (one
    // place, one given normal, different texture coordinates: a texture
    // seam) one shading frame: the sum over the copies, for the tangents over
    // those that point the same way (not mirrored ones).
    // A vertex normal or tangent whose sum gives no direction (only triangles
    // without area meet at its position, as at a pole written as one copy per
    // longitude) falls back to a finite unit one: the normal given for the
    // position, else the copies' joined normal at its place; a tangent to one
    // at right angles to its normal. A triangle without area has a zero face
    // normal and tangent. computeTangents keeps the given normals, but gives
    // corners whose normal has no direction (a file's "vn 0 0 0"), for each
    // position, one appended normal: the sum of the normals given at its
    // place, else of the normals of the triangles with area there, else +z.
    void computeVertexNormals();
    void computeFaceNormals();
    void computeTangents();
    void computeSmoothNormalsAndTangents();
    // Extends an empty box by every position (or every referenced one); a
    // box that is not empty stays.
    void updateBoundingBox(bool onlyReferenced);
    void makeBoxEmpty();
    bool boxIsEmpty() const;
    Vec3 faceNormal(std::size_t triangle) const;
    Vec3 faceTangent(std::size_t triangle) const;
    std::string getName() const { return name; }
    void translate(const Vec3& offset);
    std::size_t triangleCount() const noexcept { return vertexIndices.size(); }

    std::vector<Vec3> positions;
    std::vector<Vec2> texCoords;
    std::vector<Vec3> normals;
    std::vector<Vec3> faceNormals;
    std::vector<Vec3> tangents;
    std::vector<Vec3> faceTangents;
    std::vector<Triple> vertexIndices;
    std::vector<Triple> normalIndices;
    std::vector<Triple> texCoordIndices;
    Vec3 bboxMin;
    Vec3 bboxMax;
    std::string name;

private:
    void requirePositions() const;
    void orthogonaliseTangents();
};

// A unit vector at right angles to x.
base::Vector3f perpendicular(const base::Vector3f& x);

// The seam joining of computeTangents and computeSmoothNormalsAndTangents.
// splitCopies: the split copies of one vertex, position indices at one place
// (within a millionth of the mesh's extent on each axis: writers round) whose
// first corners were given one normal (within about 2.5 degrees), such as the
// copies a texture seam needs for its two texture coordinates; hard edges
// are copies with different normals and stay apart. For each position index
// the first index of its set, or an empty vector when no position has a copy
// (or the normals are not all given). Time grows as n log n, however many
// copies share a place and however their normals crowd. No two indices the
// rule keeps apart share a set; where hundreds of distinct copies crowd
// within a few millionths of the extent and a few degrees of direction (only
// a file made so has them), some that it joins may stay apart.
std::vector<std::uint32_t> splitCopies(const std::vector<base::Vector3f>& positions,
                                       const std::vector<base::Vector3ui>& vertexIndices,
                                       const std::vector<base::Vector3f>& normals,
                                       const std::vector<base::Vector3ui>& normalIndices);
// joinSplitCopies: each set of `first` (from splitCopies) gets the sum of its
// members' normals (when `normals` is given), and each member the sum of the
// tangents of its set that point its own way within 60 degrees: a seam's
// copies get one frame, while mirrored texture coordinates (tangents of
// opposite sense) and a pole's copies (tangents all around) keep their own.
// In a set of more than 2,048 distinct tangents, those within one cell of
// about 10 degrees decide as one.
void joinSplitCopies(const std::vector<std::uint32_t>& first, std::vector<base::Vector3f>* normals,
                     std::vector<base::Vector3f>& tangents);

// One vertex per distinct (position, normal, texture coordinate) corner key in
// order of first appearance; all three index arrays of `destination` name it.
// The source must have passed validateIndices and have tangents per position.
void unifyIndices(const SimpleTriMesh<float>& source, SimpleTriMesh<float>& destination);

extern template class SimpleTriMesh<float>;

} // namespace LUMERIX::mview
