#include <LUMERIX/mview/utils/OBJReader.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/StringUtils.h>

#include <base/NumberText.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The power of ten of the first significant digit of a number's text (a
// sign, digits with an optional point, an optional exponent), for a value
// that from_chars found beyond the range of a double: at least 0 for one too
// large, below 0 for one too small. Long exponents saturate.
long long magnitudeOf(const char* p, const char* end)
{
    if (p != end && (*p == '-' || *p == '+'))
        ++p;
    bool significant = false;
    long long integerDigits = 0, leadingFractionZeros = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        significant = significant || *p != '0';
        if (significant)
            ++integerDigits;
    }
    if (p != end && *p == '.')
        for (++p; p != end && *p >= '0' && *p <= '9'; ++p) {
            if (!significant && *p == '0')
                ++leadingFractionZeros;
            significant = significant || *p != '0';
        }
    const long long magnitude = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+'))
            ++p;
        for (; p != end && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
        if (negative)
            exponent = -exponent;
    }
    return magnitude + exponent;
}

// A number at the start of the token, as scanf("%lf") (strtod) takes it in
// any locale: the longest prefix that is a number (trailing text is
// ignored); a value beyond the range of a double is an infinity, one too
// small for its smallest denormal a zero, each with its sign. (Cutting the
// text down until a prefix reads would drop digits of the exponent instead:
// "1e309" would read as 1e30.)
bool parseNumber(std::string_view token, double& out)
{
    const char* p = token.data();
    const char* const end = p + token.size();
    // from_chars takes a '-' but not a '+'; a '+' must be followed by the
    // number itself, not by another sign.
    if (p != end && *p == '+') {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            return false;
    }
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(p, end, value);
    if (r.ec == std::errc()) {
        out = value;
        return true;
    }
    if (r.ec != std::errc::result_out_of_range)
        return false;
    const double magnitude = magnitudeOf(p, r.ptr) >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    out = *p == '-' ? -magnitude : magnitude;
    return true;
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

bool isDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// Whether p is where a token ends: a blank or the end of its line.
bool endsToken(const char* p, const char* end)
{
    return p == end || isBlank(*p);
}

const char* skipBlanks(const char* p, const char* end)
{
    while (p != end && isBlank(*p))
        ++p;
    return p;
}

const char* tokenEnd(const char* p, const char* end)
{
    while (p != end && !isBlank(*p))
        ++p;
    return p;
}

// The powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common decimal spelling of a number ("-12.5", ".5", "3e-2": an optional
// '-', digits with an optional point, an optional exponent), read when the
// digits (at most 2^53) and the power of ten (at most 22) are exact in a
// double: one division or multiplication then rounds the exact value
// correctly, so the result is the one from_chars gives. False otherwise, p
// unmoved.
bool readPlainDecimal(const char*& p, const char* end, double& out)
{
    const char* q = p;
    const bool negative = *q == '-';
    if (negative)
        ++q;
    std::uint64_t digits = 0;
    int significant = 0, scale = 0;
    bool any = false;
    auto take = [&](char c) {
        if (digits != 0 || c != '0')
            ++significant;
        digits = digits * 10 + static_cast<unsigned>(c - '0');
        any = true;
    };
    for (; q != end && isDigit(*q) && significant < 19; ++q)
        take(*q);
    if (q != end && *q == '.')
        for (++q; q != end && isDigit(*q) && significant < 19; ++q) {
            take(*q);
            ++scale;
        }
    if (!any || (q != end && isDigit(*q)))
        return false;
    int exponent = 0;
    if (q != end && (*q == 'e' || *q == 'E')) {
        ++q;
        const bool negativeExponent = q != end && *q == '-';
        if (q != end && (*q == '-' || *q == '+'))
            ++q;
        const char* const first = q;
        for (; q != end && isDigit(*q) && q - first < 4; ++q)
            exponent = exponent * 10 + (*q - '0');
        if (q == first || (q != end && isDigit(*q)))
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    const int power = exponent - scale;
    if (!endsToken(q, end) || digits > (std::uint64_t(1) << 53) || power < -22 || power > 22)
        return false;
    const double value = power < 0 ? static_cast<double>(digits) / kExactPowersOfTen[-power]
                                   : static_cast<double>(digits) * kExactPowersOfTen[power];
    out = negative ? -value : value;
    p = q;
    return true;
}

// The number of the token at p (p is on its first character, end is the
// line's end), and p moved past the token. The common spellings are read in
// place; whatever else (a '+' before a sign, "inf", text after the number, a
// value out of range) goes through parseNumber, whose rules stay the
// reference.
bool readNumber(const char*& p, const char* end, double& out)
{
    const char* start = p;
    const char* q = p;
    if (*q == '+' && q + 1 != end && (isDigit(q[1]) || q[1] == '.'))
        ++q;
    if (isDigit(*q) || *q == '-' || *q == '.') {
        if (readPlainDecimal(q, end, out)) {
            p = q;
            return true;
        }
        double value = 0.0;
        const std::from_chars_result r = std::from_chars(q, end, value);
        if (r.ec == std::errc() && endsToken(r.ptr, end)) {
            out = value;
            p = r.ptr;
            return true;
        }
    }
    p = tokenEnd(start, end);
    return parseNumber(std::string_view(start, static_cast<std::size_t>(p - start)), out);
}

// Up to `count` numbers after the prefix; missing ones stay 0. Returns how
// many converted, or -1 when there is no token at all.
int readNumbers(std::string_view rest, double* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = 0.0;
    const char* p = rest.data();
    const char* const end = p + rest.size();
    for (int i = 0; i < count; ++i) {
        p = skipBlanks(p, end);
        if (p == end)
            return i == 0 ? -1 : i;
        if (!readNumber(p, end, values[i]))
            return i;
    }
    return count;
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

// A decimal index of at most 18 digits (which always fits) after one
// optional sign, read in place; anything else is left to parseIndex.
bool readIndex(const char*& p, const char* end, long long& out)
{
    const char* q = p;
    bool negative = false;
    if (q != end && (*q == '-' || *q == '+')) {
        negative = *q == '-';
        ++q;
    }
    const char* const digits = q;
    unsigned long long value = 0;
    while (q != end && isDigit(*q) && q - digits < 18) {
        value = value * 10 + static_cast<unsigned>(*q - '0');
        ++q;
    }
    if (q == digits || (q != end && isDigit(*q)))
        return false;
    out = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
    p = q;
    return true;
}

// The corner forms parseCorner takes, read in place when each index is a
// plain number. False leaves the token to parseCorner (also for the corners
// it refuses).
bool readCorner(const char*& p, const char* end, Corner& c)
{
    const char* q = p;
    if (!readIndex(q, end, c.v))
        return false;
    if (!endsToken(q, end)) {
        if (*q != '/')
            return false;
        ++q;
        if (q != end && *q == '/') {   // v//n
            ++q;
            if (!readIndex(q, end, c.n) || !endsToken(q, end))
                return false;
            c.hasN = true;
        } else {   // v/t, v/t/ or v/t/n
            if (!readIndex(q, end, c.t))
                return false;
            c.hasT = true;
            if (!endsToken(q, end)) {
                if (*q != '/')
                    return false;
                ++q;
                if (endsToken(q, end)) {
                    c.slashT = true;
                } else {
                    if (!readIndex(q, end, c.n) || !endsToken(q, end))
                        return false;
                    c.hasN = true;
                }
            }
        }
    }
    p = q;
    return true;
}

// The corners of a face line: they stop at the first token that is not a
// corner of the first corner's shape.
void readCorners(std::string_view rest, std::vector<Corner>& corners)
{
    corners.clear();
    const char* p = rest.data();
    const char* const end = p + rest.size();
    for (;;) {
        p = skipBlanks(p, end);
        if (p == end)
            return;
        Corner c;
        const char* const start = p;
        if (!readCorner(p, end, c)) {
            p = tokenEnd(start, end);
            c = Corner();
            if (!parseCorner(std::string_view(start, static_cast<std::size_t>(p - start)), c))
                return;
        }
        if (!corners.empty() && !sameShape(corners.front(), c))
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

// A file's bytes, read whole into a buffer of the size the file tells (one
// read() call for a regular file), not zeroed first; nothing when the file
// cannot be opened or read.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};

FileBytes readFile(const boost::filesystem::path& path)
{
    FileBytes bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat status;
    // One byte more than told, so that the end of the file is met without
    // growing the buffer; a file that grew meanwhile is read on.
    std::size_t capacity = 1 << 16;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        capacity = static_cast<std::size_t>(status.st_size) + 1;
    std::unique_ptr<char[]> data(new char[capacity]);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            std::unique_ptr<char[]> larger(new char[2 * capacity]);
            std::memcpy(larger.get(), data.get(), size);
            data = std::move(larger);
            capacity *= 2;
        }
        const ssize_t n = ::read(fd, data.get() + size, capacity - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return bytes;
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.data = std::move(data);
    bytes.size = size;
    return bytes;
}

// The group reader's face indices of one kind, in one array per kind over
// the whole file (a group is a range of faces): a raw OBJ index where it is
// in 1..2^32-2, kNoEntry for any other number (no entry has it), kMissing
// where the corner has none or the number is -1, the reader's mark of an
// absent index.
constexpr std::uint32_t kNoEntry = 0;

std::uint32_t rawIndex(long long index)
{
    if (index == kAbsent)
        return kMissing;
    return index >= 1 && index < kMissing ? static_cast<std::uint32_t>(index) : kNoEntry;
}

struct MeshGroup {
    std::string name;
    std::size_t begin = 0, end = 0;   // its faces
};

// Renumbers the indices of one kind of faces [begin, end) in ascending OBJ
// order and copies the entries they name. Throws `message` for an index
// outside 1..entries. An absent index stays out of range, so that the mesh's
// index check recomputes normals or gives planar texture coordinates for it.
// `last`: no later group needs the entries or the raw indices, so a group
// that uses every entry takes the entries and renumbers its indices in place.
template <typename E>
void compact(std::vector<Triple>& raw, std::size_t begin, std::size_t end, std::vector<E>& entries, bool last,
             const char* message, std::vector<E>& outEntries, std::vector<Triple>& outTriples)
{
    const std::size_t count = entries.size();
    for (std::size_t f = begin; f < end; ++f)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t i = raw[f][k];
            if (i != kMissing && (i == kNoEntry || i > count))
                LX_THROW_RUNTIME_ERROR(message);
        }
    outEntries.clear();
    const bool inPlace = last && begin == 0 && end == raw.size();
    Triple* out = raw.data() + begin;
    if (!inPlace) {
        outTriples.resize(end - begin);
        out = outTriples.data();
    }
    const std::size_t corners = 3 * (end - begin);
    if (corners * 8 >= count) {
        // Dense: a table over all of the file's entries is cheapest.
        std::vector<std::uint32_t> number(count + 1, kMissing);
        for (std::size_t f = begin; f < end; ++f)
            for (int k = 0; k < 3; ++k)
                if (raw[f][k] != kMissing)
                    number[raw[f][k]] = 0;
        std::uint32_t next = 0;
        for (std::size_t j = 1; j < number.size(); ++j)
            if (number[j] == 0)
                number[j] = next++;
        if (next == count && last) {
            outEntries = std::move(entries);   // every entry, in file order
        } else {
            outEntries.reserve(next);
            for (std::size_t j = 1; j < number.size(); ++j)
                if (number[j] != kMissing)
                    outEntries.push_back(entries[j - 1]);
        }
        for (std::size_t f = begin; f < end; ++f)
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t i = raw[f][k];
                out[f - begin][k] = i == kMissing ? kMissing : number[i];
            }
    } else {
        // Sparse (a small group of a large file): sort the indices it uses.
        std::vector<std::uint32_t> used;
        used.reserve(corners);
        for (std::size_t f = begin; f < end; ++f)
            for (int k = 0; k < 3; ++k)
                if (raw[f][k] != kMissing)
                    used.push_back(raw[f][k]);
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        outEntries.resize(used.size());
        for (std::size_t k = 0; k < used.size(); ++k)
            outEntries[k] = entries[used[k] - 1];
        for (std::size_t f = begin; f < end; ++f)
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t i = raw[f][k];
                out[f - begin][k] = i == kMissing ? kMissing
                                                  : static_cast<std::uint32_t>(
                                                        std::lower_bound(used.begin(), used.end(), i) - used.begin());
            }
    }
    if (inPlace)
        outTriples = std::move(raw);
}

// How many lines of each kind the text has: positions, normals, texture
// coordinates, faces.
struct LineCounts {
    std::size_t positions = 0, normals = 0, texCoords = 0, faces = 0;
};

LineCounts countLines(const char* data, std::size_t size)
{
    LineCounts counts;
    LineReader lines(data, size);
    std::string_view line;
    while (lines.next(line)) {
        switch (classify(line)) {
        case LineKind::Position: ++counts.positions; break;
        case LineKind::Normal: ++counts.normals; break;
        case LineKind::TexCoord: ++counts.texCoords; break;
        case LineKind::Face: ++counts.faces; break;
        default: break;
        }
    }
    return counts;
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
    const LineCounts lineCounts = countLines(data, size);
    const std::size_t counts[4] = {lineCounts.positions, lineCounts.normals, lineCounts.texCoords, lineCounts.faces};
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
    const FileBytes bytes = readFile(boost::filesystem::path(utils::toNarrowString(path, utils::StringEncoding::Utf8)));
    parseOBJ(bytes.data.get(), bytes.size, mesh);
}

std::vector<TriMeshPtr> parseOBJGroups(const char* data, std::size_t size)
{
    const LineCounts counts = countLines(data, size);
    std::vector<Vec3> positions, normals;
    std::vector<Vec2> texCoords;
    positions.reserve(counts.positions);
    normals.reserve(counts.normals);
    texCoords.reserve(counts.texCoords);
    // The faces of all groups; a face line of a triangle makes one.
    std::vector<Triple> faceV, faceN, faceT;
    faceV.reserve(counts.faces);
    faceN.reserve(counts.faces);
    faceT.reserve(counts.faces);
    std::vector<MeshGroup> groups;
    MeshGroup current;
    auto close = [&]() {
        if (faceV.size() == current.begin)
            return;
        current.end = faceV.size();
        groups.push_back(std::move(current));
        current = MeshGroup();
        current.begin = faceV.size();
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
                Triple v, nt, t;
                for (int k = 0; k < 3; ++k) {
                    v[k] = rawIndex(c[k]->v);
                    nt[k] = c[k]->hasN ? rawIndex(c[k]->n) : kMissing;
                    t[k] = c[k]->hasT ? rawIndex(c[k]->t) : kMissing;
                }
                faceV.push_back(v);
                faceN.push_back(nt);
                faceT.push_back(t);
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
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const MeshGroup& group = groups[g];
        const bool last = g + 1 == groups.size();
        auto mesh = std::make_shared<SimpleTriMesh<float>>();
        mesh->name = group.name;
        // What setArrays does, without copying the arrays once more.
        compact(faceV, group.begin, group.end, positions, last, "Invalid vertex index", mesh->positions,
                mesh->vertexIndices);
        compact(faceN, group.begin, group.end, normals, last, "Invalid normal index", mesh->normals,
                mesh->normalIndices);
        compact(faceT, group.begin, group.end, texCoords, last, "Invalid texcoord index", mesh->texCoords,
                mesh->texCoordIndices);
        mesh->computeFaceNormals();
        mesh->makeBoxEmpty();
        mesh->updateBoundingBox(true);
        meshes.push_back(std::move(mesh));
    }
    return meshes;
}

std::vector<TriMeshPtr> loadOBJGroups(const boost::filesystem::path& path)
{
    const FileBytes bytes = readFile(path);
    return parseOBJGroups(bytes.data.get(), bytes.size);
}

} // namespace LUMERIX::mview
