// Seam joining against the joining it replaced: the copies found and the
// normals and tangents joined are the same to the bit on the program's own
// objects, on files of Debian's generic models and on generated meshes
// (rounded seams, hard edges, mirrored textures, wide poles, crowds of
// copies, vertices a little more than a tolerance apart). The former
// joining, which compared every pair of copies in a cell, is kept here as
// the reference.
#include "MeshBuilders.h"

#include <LUMERIX/mview/utils/OBJReader.h>
#include <LUMERIX/mview/utils/SimpleTriMesh.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

using namespace LUMERIX::mview;

namespace {

using Vec3 = base::Vector3f;
using Vec2 = base::Vector2f;
using Triple = base::Vector3ui;

Vec3 normalised(Vec3 v)
{
    v.normalize();
    return v;
}

bool anyOutOfRange(const std::vector<Triple>& triples, std::size_t count, std::size_t triangles)
{
    if (!triples.empty() && triples.size() != triangles)
        return true;
    for (const Triple& t : triples)
        if (t[0] >= count || t[1] >= count || t[2] >= count)
            return true;
    return false;
}

namespace reference {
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
} // namespace reference

// A mesh as the program holds it before its frames are computed: read from
// OBJ text, its indices checked (planar texture coordinates where missing).
SimpleTriMesh<float> read(const std::string& text)
{
    SimpleTriMesh<float> m;
    parseOBJ(text.data(), text.size(), m);
    m.validateIndices(true, true);
    return m;
}

std::string objText(const SimpleTriMesh<float>& mesh)
{
    lxtest::TempDir dir;
    const std::string path = dir.file("mesh.obj");
    meshbuilders::writeOBJ(mesh, path, "generated");
    return lxtest::readFileBytes(path);
}

std::uint32_t bits(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

void expectSameBits(const std::vector<Vec3>& expected, const std::vector<Vec3>& actual, const char* what)
{
    ASSERT_EQ(expected.size(), actual.size()) << what;
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int a = 0; a < 3; ++a)
            if (bits(expected[i][a]) != bits(actual[i][a]) && differing++ == 0)
                first = i;
    EXPECT_EQ(differing, 0u) << what << ": first at " << first;
}

// The sets of more than one member in `first` (from splitCopies).
std::size_t setCount(const std::vector<std::uint32_t>& first)
{
    std::vector<unsigned char> hasCopy(first.size(), 0);
    for (std::size_t v = 0; v < first.size(); ++v)
        if (first[v] != v)
            hasCopy[first[v]] = 1;
    return std::size_t(std::count(hasCopy.begin(), hasCopy.end(), 1));
}

// Both joinings of one mesh: the copies, then the face sums joined. The
// reference's count of copies (indices not first in their set) and of sets.
void expectSameJoining(const SimpleTriMesh<float>& m, std::size_t* copiesFound = nullptr,
                       std::size_t* setsFound = nullptr)
{
    const std::vector<std::uint32_t> expected =
        reference::splitCopies(m.positions, m.vertexIndices, m.normals, m.normalIndices);
    const std::vector<std::uint32_t> actual = splitCopies(m.positions, m.vertexIndices, m.normals, m.normalIndices);
    ASSERT_EQ(expected, actual);
    std::size_t copies = 0;
    for (std::size_t v = 0; v < expected.size(); ++v)
        copies += expected[v] != v;
    if (copiesFound)
        *copiesFound = copies;
    if (setsFound)
        *setsFound = setCount(expected);
    // The sums the mesh joins: face normals and tangents per position.
    std::vector<Vec3> normals(m.positions.size()), tangents(m.positions.size());
    for (std::size_t i = 0; i < m.triangleCount(); ++i)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = m.vertexIndices[i][k];
            normals[v] = normals[v] + m.faceNormal(i);
            tangents[v] = tangents[v] + m.faceTangent(i);
        }
    std::vector<Vec3> oldNormals = normals, oldTangents = tangents;
    reference::joinSplitCopies(expected, &oldNormals, oldTangents);
    joinSplitCopies(actual, &normals, tangents);
    expectSameBits(oldNormals, normals, "normals");
    expectSameBits(oldTangents, tangents, "tangents");
}

// A sphere whose seam copies differ in their last bits, as separately
// rounded writers leave them.
SimpleTriMesh<float> roundedSeamSphere()
{
    SimpleTriMesh<float> m = meshbuilders::sphereMesh(48, 24);
    for (int j = 0; j <= 24; ++j) {
        Vec3& p = m.positions[std::size_t(j) * 49 + 48];
        p[0] = std::nextafter(p[0], 2.0f);
        p[1] = std::nextafter(std::nextafter(p[1], -2.0f), -2.0f);
    }
    return m;
}

// A cone: its apex written once per slice with the slice's normal (a hard
// point), its base ring rounded, its base a flat disc (hard edges).
SimpleTriMesh<float> cone(int slices)
{
    SimpleTriMesh<float> m;
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i <= slices; ++i) {
        const double phi = 2.0 * kPi * i / slices;
        const Vec3 side(float(std::cos(phi)), float(std::sin(phi)), 1.0f);
        m.positions.push_back(Vec3(0, 0, 1));
        m.normals.push_back(normalised(side));
        m.positions.push_back(Vec3(float(std::cos(phi)), float(std::sin(phi)), 0));
        m.normals.push_back(normalised(side));
        m.positions.push_back(Vec3(float(std::cos(phi)), float(std::sin(phi)), 0));
        m.normals.push_back(Vec3(0, 0, -1));
        m.texCoords.push_back(Vec2(float(i) / slices, 1));
        m.texCoords.push_back(Vec2(float(i) / slices, 0));
        m.texCoords.push_back(Vec2(float(std::cos(phi)), float(std::sin(phi))));
    }
    m.positions.push_back(Vec3(0, 0, 0));
    m.normals.push_back(Vec3(0, 0, -1));
    m.texCoords.push_back(Vec2(0, 0));
    const unsigned centre = unsigned(m.positions.size() - 1);
    for (int i = 0; i < slices; ++i) {
        const unsigned a = unsigned(3 * i), b = a + 3;
        m.vertexIndices.push_back(Triple(a, a + 1, b + 1));
        m.vertexIndices.push_back(Triple(centre, b + 2, a + 2));
    }
    m.normalIndices = m.vertexIndices;
    m.texCoordIndices = m.vertexIndices;
    return m;
}

// Copies crowded at three places, each with a texture coordinate of its own
// (the triangles repeat one another); `turned` gives each copy's texture a
// turn of its own, so that their tangents point all around.
SimpleTriMesh<float> crowd(int perPlace, bool turned)
{
    SimpleTriMesh<float> m;
    const Vec3 places[3] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
    m.normals.push_back(Vec3(0, 0, 1));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    for (int i = 0; i < perPlace; ++i) {
        const float a = turned ? angle(random) : 0.0f;
        const unsigned first = unsigned(m.positions.size());
        for (int k = 0; k < 3; ++k) {
            m.positions.push_back(places[k]);
            const float x = places[k][0], y = places[k][1];
            m.texCoords.push_back(Vec2(float(i) + x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)));
        }
        m.vertexIndices.push_back(Triple(first, first + 1, first + 2));
        m.normalIndices.push_back(Triple(0, 0, 0));
    }
    m.texCoordIndices = m.vertexIndices;
    return m;
}

// Copies crowded at three places as above, each triangle with a normal of
// its own leaning from `centre` by up to 3 degrees: close enough together
// that every copy at a place is a copy of every other through some chain.
SimpleTriMesh<float> leaningCrowd(int perPlace, const Vec3& centre)
{
    SimpleTriMesh<float> m = crowd(perPlace, false);
    const Vec3 axis = normalised(centre), side = perpendicular(axis);
    const Vec3 other(axis[1] * side[2] - axis[2] * side[1], axis[2] * side[0] - axis[0] * side[2],
                     axis[0] * side[1] - axis[1] * side[0]);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> around(0.0f, 6.2831853f), lean(0.0f, 0.0523599f);
    m.normals.clear();
    for (int i = 0; i < perPlace; ++i) {
        const float a = around(random), b = lean(random);
        m.normals.push_back(std::cos(b) * axis + (std::sin(b) * std::cos(a)) * side + (std::sin(b) * std::sin(a)) * other);
        m.normalIndices[std::size_t(i)] = Triple(unsigned(i), unsigned(i), unsigned(i));
    }
    return m;
}

// The side of the scene the dense patches lie in: a millionth of it, the
// distance within which two positions are one place, is 0.001.
constexpr double kScene = 1000.0;

// `count` coordinates around 0, each gap between `closest` and `farthest`
// millionths of the scene (drawn from `seed`: rows and columns of a scanned
// surface are not evenly spaced).
std::vector<double> coordinates(int count, double closest, double farthest, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> gap(closest, farthest);
    std::vector<double> at(std::size_t(count), 0.0);
    for (int i = 1; i < count; ++i)
        at[std::size_t(i)] = at[std::size_t(i) - 1] + gap(random) * 1e-6 * kScene;
    const double middle = at[std::size_t(count / 2)];
    for (double& x : at)
        x -= middle;
    return at;
}

// A ground square of side kScene below the patches, facing +z: it gives the
// scene its extent.
void addGround(SimpleTriMesh<float>& m)
{
    const float h = float(kScene / 2), z = -1.0f;
    const unsigned first = unsigned(m.positions.size()), normal = unsigned(m.normals.size());
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto& c : corners) {
        m.positions.push_back(Vec3(c[0], c[1], z));
        m.texCoords.push_back(Vec2(c[0] / h, c[1] / h));
    }
    m.normals.push_back(Vec3(0, 0, 1));
    m.vertexIndices.push_back(Triple(first, first + 1, first + 2));
    m.vertexIndices.push_back(Triple(first, first + 2, first + 3));
    m.normalIndices.push_back(Triple(normal, normal, normal));
    m.normalIndices.push_back(Triple(normal, normal, normal));
    const unsigned uv = unsigned(m.texCoords.size()) - 4;
    m.texCoordIndices.push_back(Triple(uv, uv + 1, uv + 2));
    m.texCoordIndices.push_back(Triple(uv, uv + 2, uv + 3));
}

// The height of the dense patches at (x, y): a bump whose normals turn by
// about 6 degrees from its middle to its sides, creased along x = 0 by
// `crease` (the slope's change there).
double height(double x, double y, double crease)
{
    return 0.5 * (x * x + y * y) + 0.5 * crease * std::fabs(x);
}

// An n x n patch of the bump, neighbours `closest` to `farthest` millionths
// of the scene apart, each vertex with its own normal: no two of its
// vertices are at one place, yet a square of 16 millionths holds more than
// a hundred of them, their normals within a degree. Its middle column is a texture seam: written
// twice, the copy a float's step further along x and with texture
// coordinates one turn on, which only the triangles on its right use; with
// `turnedSeam`, the copy's normal turned about y by 2.4 degrees in even rows
// (still one normal for sameNormal) and 2.7 in odd ones (two normals).
SimpleTriMesh<float> densePatch(int n, double closest, double farthest, bool turnedSeam = false)
{
    SimpleTriMesh<float> m;
    const std::vector<double> xs = coordinates(n, closest, farthest, 3), ys = coordinates(n, closest, farthest, 5);
    const double width = xs.back() - xs.front();
    const auto add = [&](double x, double y, float u) {
        const Vec3 p(float(x), float(y), float(height(x, y, 0.0)));
        m.positions.push_back(p);
        m.normals.push_back(normalised(Vec3(float(-x), float(-y), 1.0f)));
        m.texCoords.push_back(Vec2(u, float((y - ys.front()) / width)));
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            add(xs[std::size_t(i)], ys[std::size_t(j)], float((xs[std::size_t(i)] - xs.front()) / width));
    const int seam = n / 2;
    const unsigned copies = unsigned(m.positions.size());
    for (int j = 0; j < n; ++j) {
        add(xs[std::size_t(seam)], ys[std::size_t(j)], 1.0f + float((xs[std::size_t(seam)] - xs.front()) / width));
        Vec3& p = m.positions.back();
        p[0] = std::nextafter(p[0], 1.0f);
        if (turnedSeam) {
            const double turn = (j % 2 ? 2.7 : 2.4) * 0.017453292519943295, c = std::cos(turn), s = std::sin(turn);
            Vec3& normal = m.normals.back();
            normal = Vec3(float(c * normal[0] + s * normal[2]), normal[1], float(c * normal[2] - s * normal[0]));
        }
    }
    const auto index = [&](int i, int j) {
        return i == seam ? copies + unsigned(j) : unsigned(j * n + i);
    };
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            // The seam column's first copy on the quads to its left, the
            // other on those to its right.
            const unsigned a = i == seam ? index(i, j) : unsigned(j * n + i), b = unsigned(j * n + i + 1),
                           c = unsigned((j + 1) * n + i + 1), d = i == seam ? index(i, j + 1) : unsigned((j + 1) * n + i);
            m.vertexIndices.push_back(Triple(a, b, c));
            m.vertexIndices.push_back(Triple(a, c, d));
        }
    m.normalIndices = m.vertexIndices;
    m.texCoordIndices = m.vertexIndices;
    addGround(m);
    return m;
}

// An n x n patch of the bump creased by about 30 degrees along its middle,
// vertices `apart` millionths of the scene apart, written as a soup: each
// triangle has corners of its own (so an inner vertex has six copies, their
// normals within a fraction of a degree of one another but on the crease,
// where they keep two), its face normal and texture coordinates turned by an
// angle of its own (the copies' tangents point all around).
SimpleTriMesh<float> soupPatch(int n, double apart)
{
    SimpleTriMesh<float> m;
    const std::vector<double> at = coordinates(n, apart, apart, 1);
    const double width = at.back() - at.front();
    std::mt19937 random(13);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    const auto corner = [&](int i, int j) {
        const double x = at[std::size_t(i)], y = at[std::size_t(j)];
        return std::array<double, 3>{x, y, height(x, y, 0.6)};
    };
    const auto triangle = [&](const std::array<double, 3>& a, const std::array<double, 3>& b,
                              const std::array<double, 3>& c) {
        const double e[2][3] = {{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]}};
        const Vec3 normal(float(e[0][1] * e[1][2] - e[0][2] * e[1][1]), float(e[0][2] * e[1][0] - e[0][0] * e[1][2]),
                          float(e[0][0] * e[1][1] - e[0][1] * e[1][0]));
        const unsigned first = unsigned(m.positions.size()), n = unsigned(m.normals.size());
        m.normals.push_back(normalised(normal));
        const double turn = angle(random), cosine = std::cos(turn), sine = std::sin(turn);
        for (const auto* p : {&a, &b, &c}) {
            m.positions.push_back(Vec3(float((*p)[0]), float((*p)[1]), float((*p)[2])));
            const double u = (*p)[0] / width, v = (*p)[1] / width;
            m.texCoords.push_back(Vec2(float(u * cosine - v * sine), float(u * sine + v * cosine)));
        }
        m.vertexIndices.push_back(Triple(first, first + 1, first + 2));
        m.normalIndices.push_back(Triple(n, n, n));
    };
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            triangle(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1));
            triangle(corner(i, j), corner(i + 1, j + 1), corner(i, j + 1));
        }
    m.texCoordIndices = m.vertexIndices;
    addGround(m);
    return m;
}

// Copies crowded at three places as crowd() writes them, each triangle with
// a normal of its own: leaning by up to `spread` degrees from one of two
// axes `apart` degrees from each other, tilted from +z either way towards
// `towards` degrees round from +x (every second triangle the other way), and
// every second pair of triangles moved `shift` millionths of the extent
// along +x. The copies at a place are far more than a cell of the joining
// holds, yet up to two bundles of normals on up to two spots.
SimpleTriMesh<float> splitCrowd(int perPlace, float apart, float spread, float shift, float towards = 0.0f)
{
    SimpleTriMesh<float> m = crowd(perPlace, false);
    constexpr float kDegree = 0.0174532925f;
    std::mt19937 random(17);
    std::uniform_real_distribution<float> around(0.0f, 6.2831853f), lean(0.0f, spread * kDegree);
    m.normals.clear();
    const float cosine = std::cos(towards * kDegree), sine = std::sin(towards * kDegree);
    for (int i = 0; i < perPlace; ++i) {
        const float tilt = (i % 2 ? 0.5f : -0.5f) * apart * kDegree;
        const Vec3 axis(std::sin(tilt) * cosine, std::sin(tilt) * sine, std::cos(tilt)),
            side(std::cos(tilt) * cosine, std::cos(tilt) * sine, -std::sin(tilt)), other(-sine, cosine, 0.0f);
        const float a = around(random), b = lean(random);
        m.normals.push_back(std::cos(b) * axis + (std::sin(b) * std::cos(a)) * side + (std::sin(b) * std::sin(a)) * other);
        m.normalIndices[std::size_t(i)] = Triple(unsigned(i), unsigned(i), unsigned(i));
        if (i / 2 % 2)
            for (int k = 0; k < 3; ++k) {
                Vec3& p = m.positions[std::size_t(3 * i + k)];
                p[0] += shift * 1e-6f;
            }
    }
    return m;
}

// A crowd made to be slow: at each of three places a lattice of side x side
// x side positions half a millionth of the extent apart, each written with
// `perBundle` normals around +z tilted 2 degrees towards +x and as many tilted
// 2 degrees towards -x (each normal leaning by up to half a degree): every
// lattice point is a copy of its neighbours in its bundle, and the bundles, 4
// degrees apart, are two sets at each place.
SimpleTriMesh<float> latticeCrowd(int side, int perBundle)
{
    SimpleTriMesh<float> m;
    constexpr float kDegree = 0.0174532925f;
    const Vec3 places[3] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
    std::mt19937 random(23);
    std::uniform_real_distribution<float> around(0.0f, 6.2831853f), lean(0.0f, 0.5f * kDegree);
    const auto normal = [&](float tilt) {
        const Vec3 axis(std::sin(tilt), 0.0f, std::cos(tilt)), across(std::cos(tilt), 0.0f, -std::sin(tilt)),
            other(0.0f, 1.0f, 0.0f);
        const float a = around(random), b = lean(random);
        return std::cos(b) * axis + (std::sin(b) * std::cos(a)) * across + (std::sin(b) * std::sin(a)) * other;
    };
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            for (int k = 0; k < side; ++k)
                for (int b = 0; b < 2 * perBundle; ++b) {
                    const unsigned first = unsigned(m.positions.size()), n = unsigned(m.normals.size());
                    m.normals.push_back(normal((b % 2 ? 2.0f : -2.0f) * kDegree));
                    for (const Vec3& place : places) {
                        m.positions.push_back(place + Vec3(0.5e-6f * float(i), 0.5e-6f * float(j), 0.5e-6f * float(k)));
                        m.texCoords.push_back(Vec2(place[0], place[1] + float(b)));
                    }
                    m.vertexIndices.push_back(Triple(first, first + 1, first + 2));
                    m.normalIndices.push_back(Triple(n, n, n));
                }
    m.texCoordIndices = m.vertexIndices;
    return m;
}

} // namespace

TEST(SeamJoining, TheProgramsObjectsJoinAsBefore)
{
    struct Case {
        const char* name;
        SimpleTriMesh<float> mesh;
        bool hasCopies;
    } cases[] = {
        {"Sphere.obj", meshbuilders::sphereMesh(64, 32), true},
        {"Cube.obj", meshbuilders::boxMesh(Vec3(-1, -1, -1), Vec3(1, 1, 1)), false},
        {"Plane.obj", meshbuilders::planeMesh(2.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t copies = 0;
        expectSameJoining(read(objText(c.mesh)), &copies);
        EXPECT_EQ(copies > 0, c.hasCopies);
    }
}

TEST(SeamJoining, GenericModelsJoinAsBefore)
{
    const char* const files[] = {"/usr/share/glmark2/models/bunny.obj", "/usr/share/assimp/models/OBJ/spider.obj",
                                 "/usr/share/assimp/models/OBJ/WusonOBJ.obj", "/usr/share/assimp/models/OBJ/box.obj"};
    int read = 0;
    for (const char* file : files) {
        if (!std::filesystem::exists(file))
            continue;
        SCOPED_TRACE(file);
        const std::string text = lxtest::readFileBytes(file);
        SimpleTriMesh<float> m;
        parseOBJ(text.data(), text.size(), m);
        m.validateIndices(true, true);
        expectSameJoining(m);
        ++read;
    }
    if (read == 0)
        GTEST_SKIP() << "neither glmark2-data nor assimp's models are installed";
}

TEST(SeamJoining, GeneratedMeshesJoinAsBefore)
{
    struct Case {
        const char* name;
        SimpleTriMesh<float> mesh;
    } cases[] = {
        {"seam copies rounded apart", roundedSeamSphere()},
        {"a cone's hard apex and base", cone(40)},
        {"poles of 300 copies", meshbuilders::sphereMesh(299, 40)},
        {"600 copies at three places", crowd(600, false)},
        {"300 copies at three places, tangents all around", crowd(300, true)},
        {"600 copies at three places, normals within 3 degrees", leaningCrowd(600, Vec3(0, 0, 1))},
        {"600 copies with normals within 3 degrees astride cells of direction",
         leaningCrowd(600, Vec3(0.0625f, 0.0625f, 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t copies = 0;
        expectSameJoining(read(objText(c.mesh)), &copies);
        EXPECT_GT(copies, 0u);
    }
}

// Meshes whose copies crowd the cells of the joining without being made to
// be slow, and crowds whose copies are more than one set: the joining equals
// the pairwise rule, neither joining copies the rule keeps apart nor losing
// any it joins.
TEST(SeamJoining, DenseMeshesAndSplitCrowdsJoinAsThePairwiseRule)
{
    struct Case {
        const char* name;
        SimpleTriMesh<float> mesh;
        std::size_t leastSets;   // of the reference: the copies it keeps apart
    } cases[] = {
        {"120 x 120 patch, vertices 1.2 millionths of the scene apart", densePatch(120, 1.2, 1.2), 120},
        {"120 x 120 patch, vertices 1.5 millionths apart", densePatch(120, 1.5, 1.5), 120},
        {"120 x 120 patch, vertices 1.8 millionths apart", densePatch(120, 1.8, 1.8), 120},
        {"120 x 120 patch, vertices 1.2 to 1.8 millionths apart", densePatch(120, 1.2, 1.8), 120},
        {"120 x 120 patch, its seam's normals 2.4 and 2.7 degrees apart", densePatch(120, 1.2, 1.8, true), 60},
        {"120 x 120 patch, six copies of each vertex 3 millionths apart", soupPatch(120, 3.0), 120 * 120},
        {"514 x 257 UV sphere, its poles' copies", meshbuilders::sphereMesh(514, 257), 258},
        {"1024 x 512 UV sphere, its poles' copies", meshbuilders::sphereMesh(1024, 512), 513},
        {"600 copies at three places, normals in two bundles 4 degrees apart", splitCrowd(600, 4.0f, 0.5f, 0.0f), 6},
        {"600 copies at three places, normals in two bundles 3.2 degrees apart across x and y",
         splitCrowd(600, 3.2f, 0.25f, 0.0f, 45.0f), 6},
        {"600 copies at three places, two spots 1.5 millionths apart", splitCrowd(600, 0.0f, 1.0f, 1.5f), 6},
        {"600 copies at three places, two spots 3 millionths apart, normals in two bundles",
         splitCrowd(600, 4.0f, 0.5f, 3.0f), 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t copies = 0, sets = 0;
        expectSameJoining(c.mesh, &copies, &sets);
        EXPECT_GT(copies, 0u);
        EXPECT_GE(sets, c.leastSets);
    }
}

// Crowds made to be slow, where the joining's cells run out of looks: it
// may keep copies apart, but every set it makes lies within one of the
// reference's.
TEST(SeamJoining, CrowdsMadeToBeSlowJoinNoCopiesTheRuleKeepsApart)
{
    struct Case {
        const char* name;
        SimpleTriMesh<float> mesh;
    } cases[] = {
        {"8 x 8 x 8 copies half a millionth apart, normals in two bundles 4 degrees apart", latticeCrowd(8, 1)},
        {"8 x 8 x 8 copies half a millionth apart, two normals in each bundle", latticeCrowd(8, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SimpleTriMesh<float>& m = c.mesh;
        const std::vector<std::uint32_t> expected =
            reference::splitCopies(m.positions, m.vertexIndices, m.normals, m.normalIndices);
        const std::vector<std::uint32_t> actual = splitCopies(m.positions, m.vertexIndices, m.normals, m.normalIndices);
        ASSERT_EQ(expected.size(), m.positions.size());
        ASSERT_EQ(actual.size(), m.positions.size());
        std::size_t joinedApart = 0, first = 0;
        for (std::size_t v = 0; v < m.positions.size(); ++v)
            // v and the first index of its set are in one of the reference's.
            if (expected[actual[v]] != expected[v] && joinedApart++ == 0)
                first = v;
        EXPECT_GE(setCount(expected), 6u) << "the reference keeps the bundles apart";
        EXPECT_EQ(joinedApart, 0u) << "first at " << first;
    }
}
