#include <LUMERIX/mview/utils/SimpleTriMesh.h>

#include <LUMERIX/utils/core/Error.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace LUMERIX::mview {
namespace {

using Vec3 = base::Vector3f;
using Vec2 = base::Vector2f;
using Triple = base::Vector3ui;

Vec3 normalised(Vec3 v)
{
    v.normalize();
    return v;
}

// Some index of `triples` is not below `count`, or the array neither is empty
// nor has one triple per triangle.
bool anyOutOfRange(const std::vector<Triple>& triples, std::size_t count, std::size_t triangles)
{
    if (!triples.empty() && triples.size() != triangles)
        return true;
    if (triples.empty())
        return false;
    // The largest index decides; a branch-free scan over the whole array.
    std::uint32_t largest = 0;
    for (const Triple& t : triples)
        largest = std::max(largest, std::max(t[0], std::max(t[1], t[2])));
    return largest >= count;
}

bool tripleInRange(const std::vector<Triple>& triples, std::size_t i, std::size_t count)
{
    if (i >= triples.size())
        return false;
    const Triple& t = triples[i];
    return t[0] < count && t[1] < count && t[2] < count;
}


// Split copies of one vertex: position indices at one place (within a
// millionth of the mesh's extent on each axis: writers round) whose corners
// were given one normal (within about 2.5 degrees), such as the copies a
// texture seam needs for its two texture coordinates. Hard edges are copies
// with different normals and stay apart. For each position index the first
// index of its set, or an empty vector when no position has a copy (or the
// normals are not all given).
std::vector<std::uint32_t> splitCopies(const std::vector<Vec3>& positions, const std::vector<Triple>& vertexIndices,
                                       const std::vector<Vec3>& normals, const std::vector<Triple>& normalIndices)
{
    const std::size_t n = positions.size();
    if (n < 2 || normalIndices.size() != vertexIndices.size() || anyOutOfRange(normalIndices, normals.size(),
                                                                                  vertexIndices.size()))
        return {};
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // The normal of each position's first corner (none for a position that
    // is not finite: it has no place to share).
    std::vector<std::uint32_t> normalOf(n, kNone);
    for (std::size_t i = 0; i < vertexIndices.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = vertexIndices[i][k];
            if (v < n && normalOf[v] == kNone && std::isfinite(positions[v][0]) && std::isfinite(positions[v][1]) &&
                std::isfinite(positions[v][2]))
                normalOf[v] = normalIndices[i][k];
        }
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (std::size_t v = 0; v < n; ++v) {
        if (normalOf[v] == kNone)
            continue;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], positions[v][a]);
            hi[a] = std::max(hi[a], positions[v][a]);
        }
    }
    const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    if (!(extent > 0.0f) || !std::isfinite(extent))
        return {};
    const float tolerance = 1e-6f * extent;
    // Cells of 16 tolerances, sorted: a position's copies lie in its own
    // cell or, near a cell's side, in the next one.
    const float cell = 16.0f * tolerance;
    using Key = std::array<std::int64_t, 3>;
    const auto keyOf = [&](const Vec3& p, float offset) {
        return Key{std::int64_t(std::floor((p[0] - lo[0] + offset) / cell)),
                   std::int64_t(std::floor((p[1] - lo[1] + offset) / cell)),
                   std::int64_t(std::floor((p[2] - lo[2] + offset) / cell))};
    };
    std::vector<std::pair<Key, std::uint32_t>> sorted;
    sorted.reserve(n);
    for (std::size_t v = 0; v < n; ++v)
        if (normalOf[v] != kNone)
            sorted.emplace_back(keyOf(positions[v], 0.0f), std::uint32_t(v));
    std::sort(sorted.begin(), sorted.end());
    bool shared = false;
    for (std::size_t i = 1; i < sorted.size() && !shared; ++i)
        shared = sorted[i].first == sorted[i - 1].first;

    std::vector<std::uint32_t> parent(n);
    for (std::size_t v = 0; v < n; ++v)
        parent[v] = std::uint32_t(v);
    const auto root = [&parent](std::uint32_t v) {
        while (parent[v] != v)
            v = parent[v] = parent[parent[v]];
        return v;
    };
    bool joined = false;
    for (const auto& [key, v] : sorted) {
        const Vec3& p = positions[v];
        const Key first = keyOf(p, -tolerance), last = keyOf(p, tolerance);
        // Without any shared cell only copies across a cell's side remain.
        if (!shared && first == last)
            continue;
        const Vec3& nv = normals[normalOf[v]];
        for (std::int64_t x = first[0]; x <= last[0]; ++x)
            for (std::int64_t y = first[1]; y <= last[1]; ++y)
                for (std::int64_t z = first[2]; z <= last[2]; ++z) {
                    const Key near{x, y, z};
                    auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(near, std::uint32_t(0)));
                    for (; it != sorted.end() && it->first == near; ++it) {
                        const std::uint32_t w = it->second;
                        if (w <= v)
                            continue;
                        const Vec3& q = positions[w];
                        if (std::fabs(q[0] - p[0]) > tolerance || std::fabs(q[1] - p[1]) > tolerance ||
                            std::fabs(q[2] - p[2]) > tolerance)
                            continue;
                        const Vec3& nw = normals[normalOf[w]];
                        const float dot = nv[0] * nw[0] + nv[1] * nw[1] + nv[2] * nw[2];
                        const float lengths = std::sqrt((nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]) *
                                                        (nw[0] * nw[0] + nw[1] * nw[1] + nw[2] * nw[2]));
                        if (!(dot > 0.999f * lengths))
                            continue;
                        const std::uint32_t a = root(v), b = root(w);
                        if (a != b) {
                            parent[std::max(a, b)] = std::min(a, b);
                            joined = true;
                        }
                    }
                }
    }
    if (!joined)
        return {};
    for (std::size_t v = 0; v < n; ++v)
        parent[v] = root(std::uint32_t(v));
    return parent;
}

// Each set of split copies (splitCopies) gets the sum of its members' normals
// (when `normals` is given), and each member the sum of the tangents of its
// set that point its own way within 60 degrees: a seam's copies get one
// frame, while mirrored texture coordinates (tangents of opposite sense) and
// a pole's copies (tangents all around) keep their own.
void joinSplitCopies(const std::vector<std::uint32_t>& first, std::vector<Vec3>* normals, std::vector<Vec3>& tangents)
{
    const std::size_t n = first.size();
    if (n == 0)
        return;
    std::vector<std::uint32_t> members;   // the other members of each set, by set
    std::vector<std::uint32_t> start(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v)
        ++start[first[v] + 1];
    for (std::size_t v = 0; v < n; ++v)
        start[v + 1] += start[v];
    members.resize(n);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t v = 0; v < n; ++v)
        members[fill[first[v]]++] = std::uint32_t(v);
    if (normals && normals->size() == n) {
        for (std::size_t s = 0; s < n; ++s) {
            if (start[s + 1] - start[s] < 2)
                continue;
            Vec3 sum;
            for (std::uint32_t i = start[s]; i < start[s + 1]; ++i)
                sum = sum + (*normals)[members[i]];
            for (std::uint32_t i = start[s]; i < start[s + 1]; ++i)
                (*normals)[members[i]] = sum;
        }
    }
    if (tangents.size() != n)
        return;
    const std::vector<Vec3> own = tangents;
    for (std::size_t s = 0; s < n; ++s) {
        if (start[s + 1] - start[s] < 2)
            continue;
        for (std::uint32_t i = start[s]; i < start[s + 1]; ++i) {
            const Vec3 t = normalised(own[members[i]]);
            Vec3 sum;
            for (std::uint32_t j = start[s]; j < start[s + 1]; ++j) {
                const Vec3 u = normalised(own[members[j]]);
                if (t[0] * u[0] + t[1] * u[1] + t[2] * u[2] > 0.5f)
                    sum = sum + own[members[j]];
            }
            if (i == start[s] || sum[0] != 0.0f || sum[1] != 0.0f || sum[2] != 0.0f)
                tangents[members[i]] = sum;
        }
    }
}
} // namespace

Vec3 perpendicular(const Vec3& x)
{
    if (std::fabs(x[0]) > std::fabs(x[1])) {
        const float inv = 1.0f / std::sqrt(x[2] * x[2] + x[0] * x[0]);
        return Vec3(-x[2] * inv, 0.0f, x[0] * inv);
    }
    const float inv = 1.0f / std::sqrt(x[2] * x[2] + x[1] * x[1]);
    return Vec3(0.0f, x[2] * inv, -x[1] * inv);
}

template <typename T>
SimpleTriMesh<T>::SimpleTriMesh()
{
    makeBoxEmpty();
}

template <typename T>
void SimpleTriMesh<T>::makeBoxEmpty()
{
    bboxMin = Vec3(FLT_MAX, FLT_MAX, FLT_MAX);
    bboxMax = Vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

template <typename T>
bool SimpleTriMesh<T>::boxIsEmpty() const
{
    return bboxMin[0] > bboxMax[0] || bboxMin[1] > bboxMax[1] || bboxMin[2] > bboxMax[2];
}

template <typename T>
void SimpleTriMesh<T>::clear()
{
    positions.clear();
    texCoords.clear();
    normals.clear();
    faceNormals.clear();
    tangents.clear();
    faceTangents.clear();
    vertexIndices.clear();
    normalIndices.clear();
    texCoordIndices.clear();
    makeBoxEmpty();
}

template <typename T>
void SimpleTriMesh<T>::setArrays(const std::vector<Vec3>& newPositions, const std::vector<Triple>& newVertexIndices,
                                 const std::vector<Vec3>& newNormals, const std::vector<Triple>& newNormalIndices,
                                 const std::vector<Vec2>& newTexCoords, const std::vector<Triple>& newTexCoordIndices)
{
    positions = newPositions;
    vertexIndices = newVertexIndices;
    normals = newNormals;
    normalIndices = newNormalIndices;
    texCoords = newTexCoords;
    texCoordIndices = newTexCoordIndices;
    tangents.clear();
    faceTangents.clear();
    faceNormals.clear();
    computeFaceNormals();
    makeBoxEmpty();
    updateBoundingBox(true);
}

template <typename T>
void SimpleTriMesh<T>::validateIndices(bool recomputeNormals, bool planarFallback)
{
    const std::size_t triangles = vertexIndices.size();
    if (anyOutOfRange(vertexIndices, positions.size(), triangles))
        LX_THROW_RUNTIME_ERROR("Invalid vertex index");
    if (anyOutOfRange(normalIndices, normals.size(), triangles)) {
        if (recomputeNormals)
            computeVertexNormals();
        if (anyOutOfRange(normalIndices, normals.size(), triangles))
            LX_THROW_RUNTIME_ERROR("Invalid normal index");
    }
    if (anyOutOfRange(texCoordIndices, texCoords.size(), triangles)) {
        if (!planarFallback)
            LX_THROW_RUNTIME_ERROR("Invalid texcoord index");
        texCoords.resize(positions.size());
        for (std::size_t i = 0; i < positions.size(); ++i)
            texCoords[i] = Vec2(positions[i][0], positions[i][1]);
        texCoordIndices = vertexIndices;
    }
}

template <typename T>
void SimpleTriMesh<T>::requirePositions() const
{
    if (positions.empty())
        throw std::runtime_error("TriMesh is empty");
}

template <typename T>
typename SimpleTriMesh<T>::Vec3 SimpleTriMesh<T>::faceNormal(std::size_t i) const
{
    const Triple& t = vertexIndices[i];
    if (t[0] >= positions.size() || t[1] >= positions.size() || t[2] >= positions.size())
        return Vec3();
    const Vec3& a = positions[t[0]];
    return normalised(base::cross(positions[t[1]] - a, positions[t[2]] - a));
}

template <typename T>
typename SimpleTriMesh<T>::Vec3 SimpleTriMesh<T>::faceTangent(std::size_t i) const
{
    const Triple& t = vertexIndices[i];
    if (t[0] >= positions.size() || t[1] >= positions.size() || t[2] >= positions.size())
        return Vec3();
    const Vec3& a = positions[t[0]];
    const Vec3 e1 = positions[t[1]] - a;
    const Vec3 e2 = positions[t[2]] - a;
    const Vec3 f = normalised(base::cross(e1, e2));
    Vec2 ta, tb, tc;
    if (tripleInRange(texCoordIndices, i, texCoords.size())) {
        const Triple& k = texCoordIndices[i];
        ta = texCoords[k[0]];
        tb = texCoords[k[1]];
        tc = texCoords[k[2]];
    }
    const Vec2 du1 = tb - ta;
    const Vec2 du2 = tc - ta;
    const float det = du1[0] * du2[1] - du1[1] * du2[0];
    if (std::fabs(det) < 1.1920929e-7f)
        return perpendicular(f);
    return normalised((du2[1] / det) * e1 - (du1[1] / det) * e2);
}

template <typename T>
void SimpleTriMesh<T>::computeFaceNormals()
{
    requirePositions();
    faceNormals.resize(vertexIndices.size());
    for (std::size_t i = 0; i < vertexIndices.size(); ++i)
        faceNormals[i] = faceNormal(i);
}

template <typename T>
void SimpleTriMesh<T>::computeVertexNormals()
{
    requirePositions();
    computeFaceNormals();
    normals.assign(positions.size(), Vec3());
    for (std::size_t i = 0; i < vertexIndices.size(); ++i) {
        const Triple& t = vertexIndices[i];
        for (int k = 0; k < 3; ++k)
            if (t[k] < normals.size())
                normals[t[k]] = normals[t[k]] + faceNormals[i];
    }
    for (Vec3& n : normals)
        n.normalize();
    normalIndices = vertexIndices;
}

template <typename T>
void SimpleTriMesh<T>::orthogonaliseTangents()
{
    for (std::size_t i = 0; i < vertexIndices.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = vertexIndices[i][k];
            if (v >= tangents.size() || i >= normalIndices.size() || normalIndices[i][k] >= normals.size())
                continue;
            const Vec3& n = normals[normalIndices[i][k]];
            const Vec3 t = normalised(tangents[v]);
            const Vec3 b = normalised(base::cross(n, t));
            tangents[v] = normalised(base::cross(b, n));
        }
    }
}

template <typename T>
void SimpleTriMesh<T>::computeTangents()
{
    requirePositions();
    if (texCoords.empty()) {
        if (!faceNormals.empty())
            faceTangents = faceNormals;
        if (!normals.empty())
            tangents = normals;
        return;
    }
    faceTangents.resize(vertexIndices.size());
    tangents.assign(positions.size(), Vec3());
    for (std::size_t i = 0; i < vertexIndices.size(); ++i) {
        faceTangents[i] = faceTangent(i);
        const Triple& t = vertexIndices[i];
        for (int k = 0; k < 3; ++k)
            if (t[k] < tangents.size())
                tangents[t[k]] = tangents[t[k]] + faceTangents[i];
    }
    joinSplitCopies(splitCopies(positions, vertexIndices, normals, normalIndices), nullptr, tangents);
    orthogonaliseTangents();
}

template <typename T>
void SimpleTriMesh<T>::computeSmoothNormalsAndTangents()
{
    requirePositions();
    if (texCoords.empty()) {
        computeVertexNormals();
        tangents.resize(normals.size());
        for (std::size_t i = 0; i < normals.size(); ++i)
            tangents[i] = perpendicular(normals[i]);
        return;
    }
    const std::size_t triangles = vertexIndices.size();
    // The copies are found with the normals the mesh was given.
    const std::vector<std::uint32_t> copies = splitCopies(positions, vertexIndices, normals, normalIndices);
    faceNormals.resize(triangles);
    faceTangents.resize(triangles);
    normals.assign(positions.size(), Vec3());
    tangents.assign(positions.size(), Vec3());
    for (std::size_t i = 0; i < triangles; ++i) {
        faceNormals[i] = faceNormal(i);
        faceTangents[i] = faceTangent(i);
        const Triple& t = vertexIndices[i];
        for (int k = 0; k < 3; ++k) {
            if (t[k] >= positions.size())
                continue;
            normals[t[k]] = normals[t[k]] + faceNormals[i];
            tangents[t[k]] = tangents[t[k]] + faceTangents[i];
        }
    }
    joinSplitCopies(copies, &normals, tangents);
    normalIndices = vertexIndices;
    for (Vec3& n : normals)
        n.normalize();
    orthogonaliseTangents();
}

template <typename T>
void SimpleTriMesh<T>::updateBoundingBox(bool onlyReferenced)
{
    if (!boxIsEmpty())
        return;
    float lo[3] = {bboxMin[0], bboxMin[1], bboxMin[2]};
    float hi[3] = {bboxMax[0], bboxMax[1], bboxMax[2]};
    auto extend = [&lo, &hi](const Vec3& p) {
        for (int a = 0; a < 3; ++a) {
            // (p < lo ? p : lo): a NaN coordinate leaves the box as it is.
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    };
    if (!onlyReferenced) {
        for (const Vec3& p : positions)
            extend(p);
    } else {
        // Marking the referenced positions first and then scanning them in
        // order is much cheaper than visiting every corner's position.
        const std::size_t n = positions.size();
        std::vector<unsigned char> referenced(n, 0);
        for (const Triple& t : vertexIndices)
            for (int k = 0; k < 3; ++k)
                if (t[k] < n)
                    referenced[t[k]] = 1;
        for (std::size_t i = 0; i < n; ++i)
            if (referenced[i])
                extend(positions[i]);
    }
    bboxMin = Vec3(lo[0], lo[1], lo[2]);
    bboxMax = Vec3(hi[0], hi[1], hi[2]);
}

template <typename T>
void SimpleTriMesh<T>::translate(const Vec3& offset)
{
    for (Vec3& p : positions)
        p = p + offset;
    bboxMin = bboxMin + offset;
    bboxMax = bboxMax + offset;
}

template class SimpleTriMesh<float>;

namespace {
struct CornerKey {
    std::uint32_t v, n, t;
    bool operator==(const CornerKey& o) const noexcept { return v == o.v && n == o.n && t == o.t; }
};
struct CornerHash {
    std::size_t operator()(const CornerKey& k) const noexcept
    {
        std::uint64_t h = k.v * 0x9E3779B97F4A7C15ull;
        h ^= (k.n + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h ^= (k.t + 0x85EBCA77C2B2AE63ull) * 0x165667B19E3779F9ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

template <typename V>
V at(const std::vector<V>& array, std::size_t i)
{
    return i < array.size() ? array[i] : V();
}
} // namespace

void unifyIndices(const SimpleTriMesh<float>& s, SimpleTriMesh<float>& d)
{
    const std::size_t triangles = s.vertexIndices.size();
    std::unordered_map<CornerKey, std::uint32_t, CornerHash> numbers;
    numbers.reserve(triangles * 2);
    std::vector<CornerKey> keys;
    keys.reserve(triangles);
    d.vertexIndices.resize(triangles);
    for (std::size_t i = 0; i < triangles; ++i) {
        for (int k = 0; k < 3; ++k) {
            const CornerKey key{s.vertexIndices[i][k], i < s.normalIndices.size() ? s.normalIndices[i][k] : 0xFFFFFFFFu,
                                i < s.texCoordIndices.size() ? s.texCoordIndices[i][k] : 0xFFFFFFFFu};
            auto [it, added] = numbers.emplace(key, static_cast<std::uint32_t>(keys.size()));
            if (added)
                keys.push_back(key);
            d.vertexIndices[i][k] = it->second;
        }
    }
    const std::size_t count = keys.size();
    d.positions.resize(count);
    d.normals.resize(count);
    d.tangents.resize(count);
    d.texCoords.resize(count);
    for (std::size_t e = 0; e < count; ++e) {
        const CornerKey& key = keys[e];
        d.positions[e] = at(s.positions, key.v);
        d.tangents[e] = at(s.tangents, key.v);
        d.normals[e] = at(s.normals, key.n);
        d.texCoords[e] = at(s.texCoords, key.t);
    }
    d.normalIndices = d.vertexIndices;
    d.texCoordIndices = d.vertexIndices;
    d.makeBoxEmpty();
    d.updateBoundingBox(true);
    d.faceNormals = s.faceNormals;
    d.faceTangents = s.faceTangents;
}

} // namespace LUMERIX::mview
