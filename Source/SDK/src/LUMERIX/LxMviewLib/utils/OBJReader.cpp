#include <LUMERIX/mview/utils/OBJReader.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <base/NumberText.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

namespace LUMERIX::mview {
namespace {

using Vec3 = base::Vector3f;
using Vec2 = base::Vector2f;
using Triple = base::Vector3ui;
constexpr std::uint32_t kMissing = SimpleTriMesh<float>::kMissing;
// A raw OBJ index that is absent (the group reader's -1).
constexpr long long kAbsent = -1;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Splits a text into lines (LF or CR LF; a last line without LF counts).
class LineReader {
public:
    LineReader(const char* data, std::size_t size) : m_p(data), m_end(data + size) {}
    bool next(std::string_view& line)
    {
        if (m_p >= m_end)
            return false;
        const char* nl = static_cast<const char*>(std::memchr(m_p, '\n', static_cast<std::size_t>(m_end - m_p)));
        const char* stop = nl ? nl : m_end;
        line = std::string_view(m_p, static_cast<std::size_t>(stop - m_p));
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_p = nl ? nl + 1 : m_end;
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
};

// Cuts the next blank-separated token off the text; empty at the end.
std::string_view nextToken(std::string_view& text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    std::size_t j = i;
    while (j < text.size() && !isBlank(text[j]))
        ++j;
    const std::string_view token = text.substr(i, j - i);
    text.remove_prefix(j);
    return token;
}

// A number at the start of the token, as a scanf "%lf" would take it: the
// longest prefix that is a number (trailing text is ignored).
bool parseNumber(std::string_view token, double& out)
{
    if (base::parseFloat(token, out))
        return true;
    std::size_t n = 0;
    while (n < token.size() && n < 64 && std::strchr("+-.0123456789eE", token[n]) != nullptr && token[n] != '\0')
        ++n;
    for (; n > 0; --n)
        if (base::parseFloat(token.substr(0, n), out))
            return true;
    return false;
}

enum class LineKind { Other, Position, Normal, TexCoord, Face, Group };

LineKind classify(std::string_view line)
{
    if (line.size() < 2)
        return LineKind::Other;
    if (line[0] == 'v') {
        if (line[1] == ' ')
            return LineKind::Position;
        if (line.size() >= 3 && line[2] == ' ') {
            if (line[1] == 'n')
                return LineKind::Normal;
            if (line[1] == 't')
                return LineKind::TexCoord;
        }
        return LineKind::Other;
    }
    if (line[0] == 'f' && line[1] == ' ')
        return LineKind::Face;
    if (line[0] == 'g' && line[1] == ' ')
        return LineKind::Group;
    return LineKind::Other;
}

// Up to `count` numbers after the prefix; missing ones stay 0. Returns how
// many converted, or -1 when there is no token at all.
int readNumbers(std::string_view rest, double* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = 0.0;
    int converted = 0;
    for (int i = 0; i < count; ++i) {
        const std::string_view token = nextToken(rest);
        if (token.empty())
            return i == 0 ? -1 : converted;
        if (!parseNumber(token, values[i]))
            return converted;
        ++converted;
    }
    return converted;
}

// Whether a v/vn/vt line is taken, and its values. The single-mesh reader
// also takes a line with nothing after its prefix (as zeros).
bool readVectorLine(std::string_view rest, double* values, int count, bool takeEmpty)
{
    const int n = readNumbers(rest, values, count);
    return n > 0 || (n < 0 && takeEmpty);
}

// The shape of a face corner: which of texture and normal index it has.
struct Corner {
    long long v = kAbsent, t = kAbsent, n = kAbsent;
    bool hasT = false, hasN = false, slashT = false;
};

bool parseIndex(std::string_view text, long long& out)
{
    return !text.empty() && base::parseInt(text, out);
}

// "v", "v/t", "v/t/", "v//n" or "v/t/n".
bool parseCorner(std::string_view token, Corner& c)
{
    const std::size_t s1 = token.find('/');
    if (s1 == std::string_view::npos)
        return parseIndex(token, c.v);
    if (!parseIndex(token.substr(0, s1), c.v))
        return false;
    const std::string_view rest = token.substr(s1 + 1);
    const std::size_t s2 = rest.find('/');
    if (s2 == std::string_view::npos) {
        c.hasT = true;
        return parseIndex(rest, c.t);
    }
    const std::string_view t = rest.substr(0, s2);
    const std::string_view n = rest.substr(s2 + 1);
    if (!t.empty()) {
        c.hasT = true;
        if (!parseIndex(t, c.t))
            return false;
    }
    if (n.empty()) {
        c.slashT = true;   // "v/t/": an empty normal
        return !t.empty();
    }
    c.hasN = true;
    return parseIndex(n, c.n);
}

bool sameShape(const Corner& a, const Corner& b)
{
    return a.hasT == b.hasT && a.hasN == b.hasN && a.slashT == b.slashT;
}

// The corners of a face line: they stop at the first token that is not a
// corner of the first corner's shape.
void readCorners(std::string_view rest, std::vector<Corner>& corners)
{
    corners.clear();
    for (;;) {
        const std::string_view token = nextToken(rest);
        if (token.empty())
            return;
        Corner c;
        if (!parseCorner(token, c) || (!corners.empty() && !sameShape(corners.front(), c)))
            return;
        corners.push_back(c);
    }
}

// 0-based index of a raw OBJ index in 1..count, else one out of range.
std::uint32_t zeroBased(long long index, std::size_t count)
{
    return index >= 1 && static_cast<unsigned long long>(index) <= count ? static_cast<std::uint32_t>(index - 1)
                                                                        : kMissing;
}

Vec3 toVec3(const double* v)
{
    return Vec3(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

std::string readFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    if (!in)
        return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The group reader's faces: raw OBJ indices, kAbsent where missing.
struct RawTriple {
    long long v[3], n[3], t[3];
};

struct MeshGroup {
    std::string name;
    std::vector<RawTriple> faces;
};

// Renumbers the indices of one kind in ascending OBJ order and copies the
// entries they name. Throws `message` for an index outside 1..entries. An
// absent index stays out of range, so that the mesh's index check recomputes
// normals or gives planar texture coordinates for it.
template <typename E, typename Get>
void compact(const std::vector<RawTriple>& faces, Get get, const std::vector<E>& entries, const char* message,
             std::vector<E>& outEntries, std::vector<Triple>& outTriples)
{
    for (const RawTriple& f : faces)
        for (int k = 0; k < 3; ++k) {
            const long long i = get(f)[k];
            if (i != kAbsent && (i < 1 || static_cast<unsigned long long>(i) > entries.size()))
                LX_THROW_RUNTIME_ERROR(message);
        }
    outTriples.resize(faces.size());
    outEntries.clear();
    const std::size_t corners = 3 * faces.size();
    if (corners * 8 >= entries.size()) {
        // Dense: a table over all of the file's entries is cheapest.
        std::vector<std::uint32_t> number(entries.size() + 1, kMissing);
        for (const RawTriple& f : faces)
            for (int k = 0; k < 3; ++k)
                if (get(f)[k] != kAbsent)
                    number[static_cast<std::size_t>(get(f)[k])] = 0;
        std::uint32_t next = 0;
        for (std::size_t j = 1; j < number.size(); ++j)
            if (number[j] == 0) {
                number[j] = next++;
                outEntries.push_back(entries[j - 1]);
            }
        for (std::size_t f = 0; f < faces.size(); ++f)
            for (int k = 0; k < 3; ++k) {
                const long long i = get(faces[f])[k];
                outTriples[f][k] = i == kAbsent ? kMissing : number[static_cast<std::size_t>(i)];
            }
        return;
    }
    // Sparse (a small group of a large file): sort the indices it uses.
    std::vector<long long> used;
    used.reserve(corners);
    for (const RawTriple& f : faces)
        for (int k = 0; k < 3; ++k)
            if (get(f)[k] != kAbsent)
                used.push_back(get(f)[k]);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    outEntries.resize(used.size());
    for (std::size_t k = 0; k < used.size(); ++k)
        outEntries[k] = entries[static_cast<std::size_t>(used[k] - 1)];
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const long long i = get(faces[f])[k];
            outTriples[f][k] = i == kAbsent ? kMissing
                                            : static_cast<std::uint32_t>(
                                                  std::lower_bound(used.begin(), used.end(), i) - used.begin());
        }
}

// Appends a position, normal (made unit length) or texture coordinate line to
// its list; `takeEmpty` is passed on to readVectorLine.
void addVertexData(LineKind kind, std::string_view line, bool takeEmpty, std::vector<Vec3>& positions,
                   std::vector<Vec3>& normals, std::vector<Vec2>& texCoords)
{
    double v[3];
    switch (kind) {
    case LineKind::Position:
        if (readVectorLine(line.substr(2), v, 3, takeEmpty))
            positions.push_back(toVec3(v));
        break;
    case LineKind::Normal:
        if (readVectorLine(line.substr(3), v, 3, takeEmpty)) {
            Vec3 n = toVec3(v);
            n.normalize();
            normals.push_back(n);
        }
        break;
    case LineKind::TexCoord:
        if (readVectorLine(line.substr(3), v, 2, takeEmpty))
            texCoords.emplace_back(static_cast<float>(v[0]), static_cast<float>(v[1]));
        break;
    default:
        break;
    }
}

} // namespace

void parseOBJ(const char* data, std::size_t size, SimpleTriMesh<float>& mesh)
{
    // First pass: the counts, so that every array is reserved once and face
    // indices can be checked against the whole file's entries.
    std::size_t counts[4] = {0, 0, 0, 0};
    {
        LineReader lines(data, size);
        std::string_view line;
        while (lines.next(line)) {
            switch (classify(line)) {
            case LineKind::Position: ++counts[0]; break;
            case LineKind::Normal: ++counts[1]; break;
            case LineKind::TexCoord: ++counts[2]; break;
            case LineKind::Face: ++counts[3]; break;
            default: break;
            }
        }
    }
    mesh.clear();
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> texCoords;
    std::vector<Triple> vertexIndices, normalIndices, texCoordIndices;
    positions.reserve(counts[0]);
    normals.reserve(counts[1]);
    texCoords.reserve(counts[2]);
    vertexIndices.reserve(counts[3]);
    normalIndices.reserve(counts[3]);
    texCoordIndices.reserve(counts[3]);
    std::vector<Corner> corners;
    LineReader lines(data, size);
    std::string_view line;
    while (lines.next(line)) {
        const LineKind kind = classify(line);
        switch (kind) {
        case LineKind::Position:
        case LineKind::Normal:
        case LineKind::TexCoord:
            addVertexData(kind, line, true, positions, normals, texCoords);
            break;
        case LineKind::Face: {
            readCorners(line.substr(2), corners);
            const std::size_t n = corners.size();
            if (n < 3)
                break;
            // Three plain indices also name the normals and texture
            // coordinates; a plain polygon names neither.
            const bool plainTriangle = n == 3 && !corners[0].hasT && !corners[0].hasN;
            for (std::size_t i = 1; i + 1 < n; ++i) {
                const Corner* c[3] = {&corners[0], &corners[i], &corners[i + 1]};
                if (c[0]->v == c[1]->v || c[0]->v == c[2]->v || c[1]->v == c[2]->v)
                    continue;
                Triple vt, nt, tt;
                for (int k = 0; k < 3; ++k) {
                    vt[k] = zeroBased(c[k]->v, counts[0]);
                    nt[k] = plainTriangle ? zeroBased(c[k]->v, counts[1])
                                          : c[k]->hasN ? zeroBased(c[k]->n, counts[1]) : kMissing;
                    tt[k] = plainTriangle ? zeroBased(c[k]->v, counts[2])
                                          : c[k]->hasT ? zeroBased(c[k]->t, counts[2]) : kMissing;
                }
                vertexIndices.push_back(vt);
                normalIndices.push_back(nt);
                texCoordIndices.push_back(tt);
            }
            break;
        }
        default:
            break;
        }
    }
    // Lines whose numbers did not convert were counted but not taken: an
    // index that names such an entry is out of range now.
    auto clamp = [](std::vector<Triple>& triples, std::size_t count) {
        for (Triple& t : triples)
            for (int k = 0; k < 3; ++k)
                if (t[k] >= count)
                    t[k] = kMissing;
    };
    clamp(vertexIndices, positions.size());
    clamp(normalIndices, normals.size());
    clamp(texCoordIndices, texCoords.size());
    mesh.positions = std::move(positions);
    mesh.vertexIndices = std::move(vertexIndices);
    mesh.texCoords = std::move(texCoords);
    mesh.texCoordIndices = std::move(texCoordIndices);
    mesh.normals = std::move(normals);
    mesh.normalIndices = std::move(normalIndices);
    mesh.tangents.clear();
    mesh.faceTangents.clear();
    mesh.faceNormals.clear();
    mesh.computeFaceNormals();
    mesh.makeBoxEmpty();
    mesh.updateBoundingBox(true);
}

void loadOBJ(const std::wstring& path, SimpleTriMesh<float>& mesh)
{
    const std::string text = readFile(boost::filesystem::path(utils::toNarrowString(path, utils::StringEncoding::Utf8)));
    parseOBJ(text.data(), text.size(), mesh);
}

std::vector<TriMeshPtr> parseOBJGroups(const char* data, std::size_t size)
{
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> texCoords;
    std::vector<MeshGroup> groups;
    MeshGroup current;
    auto close = [&]() {
        if (current.faces.empty())
            return;
        groups.push_back(std::move(current));
        current = MeshGroup();
    };
    std::vector<Corner> corners;
    LineReader lines(data, size);
    std::string_view line;
    while (lines.next(line)) {
        const LineKind kind = classify(line);
        switch (kind) {
        case LineKind::Position:
        case LineKind::Normal:
        case LineKind::TexCoord:
            addVertexData(kind, line, false, positions, normals, texCoords);
            break;
        case LineKind::Face: {
            readCorners(line.substr(2), corners);
            const std::size_t n = corners.size();
            for (std::size_t i = 1; i + 1 < n; ++i) {
                const Corner* c[3] = {&corners[0], &corners[i], &corners[i + 1]};
                if (c[0]->v == c[1]->v || c[0]->v == c[2]->v || c[1]->v == c[2]->v)
                    continue;
                RawTriple f;
                for (int k = 0; k < 3; ++k) {
                    f.v[k] = c[k]->v;
                    f.n[k] = c[k]->hasN ? c[k]->n : kAbsent;
                    f.t[k] = c[k]->hasT ? c[k]->t : kAbsent;
                }
                current.faces.push_back(f);
            }
            break;
        }
        case LineKind::Group: {
            close();
            std::string_view name = line.substr(2);
            while (!name.empty() && isBlank(name.front()))
                name.remove_prefix(1);
            while (!name.empty() && isBlank(name.back()))
                name.remove_suffix(1);
            if (line.size() > 2)
                current.name = std::string(name);
            break;
        }
        default:
            break;
        }
    }
    close();
    std::vector<TriMeshPtr> meshes;
    meshes.reserve(groups.size());
    for (const MeshGroup& g : groups) {
        std::vector<Vec3> p, n;
        std::vector<Vec2> t;
        std::vector<Triple> pi, ni, ti;
        compact(g.faces, [](const RawTriple& f) { return f.v; }, positions, "Invalid vertex index", p, pi);
        compact(g.faces, [](const RawTriple& f) { return f.n; }, normals, "Invalid normal index", n, ni);
        compact(g.faces, [](const RawTriple& f) { return f.t; }, texCoords, "Invalid texcoord index", t, ti);
        auto mesh = std::make_shared<SimpleTriMesh<float>>();
        mesh->name = g.name;
        // What setArrays does, without copying the arrays once more.
        mesh->positions = std::move(p);
        mesh->vertexIndices = std::move(pi);
        mesh->normals = std::move(n);
        mesh->normalIndices = std::move(ni);
        mesh->texCoords = std::move(t);
        mesh->texCoordIndices = std::move(ti);
        mesh->computeFaceNormals();
        mesh->makeBoxEmpty();
        mesh->updateBoundingBox(true);
        meshes.push_back(std::move(mesh));
    }
    return meshes;
}

std::vector<TriMeshPtr> loadOBJGroups(const boost::filesystem::path& path)
{
    const std::string text = readFile(path);
    return parseOBJGroups(text.data(), text.size());
}

} // namespace LUMERIX::mview
