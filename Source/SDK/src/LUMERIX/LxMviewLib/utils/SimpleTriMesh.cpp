#include <LUMERIX/mview/utils/SimpleTriMesh.h>

#include <LUMERIX/utils/core/Error.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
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


constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Whether two given normals count as one: within about 2.5 degrees (zero and
// non-finite normals are no normal and never one with another).
bool sameNormal(const Vec3& nv, const Vec3& nw)
{
    const float dot = nv[0] * nw[0] + nv[1] * nw[1] + nv[2] * nw[2];
    const float lengths = std::sqrt((nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]) *
                                    (nw[0] * nw[0] + nw[1] * nw[1] + nw[2] * nw[2]));
    return dot > 0.999f * lengths;
}

bool isFinite(const Vec3& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool isZero(const Vec3& v)
{
    return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f;
}

// Whether a summed normal or tangent gives no direction: zero, or no number.
bool lacksDirection(const Vec3& v)
{
    return isZero(v) || !isFinite(v);
}

std::uint32_t bitsOf(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Disjoint sets whose root is their smallest member.
class Sets {
public:
    explicit Sets(std::size_t n) : m_parent(n)
    {
        for (std::size_t v = 0; v < n; ++v)
            m_parent[v] = std::uint32_t(v);
    }
    std::uint32_t root(std::uint32_t v)
    {
        while (m_parent[v] != v)
            v = m_parent[v] = m_parent[m_parent[v]];
        return v;
    }
    void join(std::uint32_t a, std::uint32_t b)
    {
        a = root(a);
        b = root(b);
        if (a != b)
            m_parent[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<std::uint32_t> m_parent;
};

// Copies at one place: the position indices that have a normal in `normalOf`
// (nullptr: the index takes no part), grouped with every other such index
// within a millionth of their extent on each axis (writers round) and, when
// `byNormal`, whose normal is the same (sameNormal); the groups are closed
// (a copy of a copy is a copy). For each position index the first index of
// its group, or an empty vector when no group has two members.
//
// Indices with equal position and normal (bit for bit) are one class, tested
// once: a file may put thousands of copies at one place. Classes then fall
// into fine cells, half a tolerance wide in position and 1/64 wide in each
// component of the unit normal: any two classes of one fine cell are copies
// (their normals within 1.6 degrees, where sameNormal allows 2.5), so a fine
// cell is joined without comparing. Two fine cells near each other are first
// judged by the bounds of their classes' positions and normals: when these
// show that the rule keeps every pair of them apart, or joins every pair,
// their classes are not compared; else they are, pair by pair, until one
// pair of copies joins the cells. A normal too small or too large for
// sameNormal's float squares is odd: its class is a fine cell of its own,
// compared with every class around its place whatever the direction.
//
// A fine cell finds its neighbours in the coarse cells around it (4
// tolerances and 1/8 of direction wide) and looks at no more than kLooks of
// them per class it holds, once for the neighbours their bounds join and once
// for those to compare, each comparison one more look; with its looks spent
// it joins nothing more. Only a file made to be slow spends them: hundreds of
// distinct classes within a few tolerances and degrees of each other (a
// mesh's vertices 1.2 tolerances apart meet a few dozen). It may then keep
// copies apart, but no two classes the rule keeps apart are ever joined, and
// the work grows with the indices, not with their pairs, however they crowd.
constexpr std::size_t kLooks = 512;

// a / b rounded down (b > 0).
std::int64_t floorDivide(std::int64_t a, std::int64_t b)
{
    return a / b - (a % b < 0 ? 1 : 0);
}

std::vector<std::uint32_t> placeCopies(const std::vector<Vec3>& positions, const std::vector<const Vec3*>& normalOf,
                                       bool byNormal)
{
    const std::size_t n = positions.size();
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (std::size_t v = 0; v < n; ++v) {
        if (!normalOf[v])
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

    // The classes: indices sorted by their bits, each class a run.
    using Bits = std::array<std::uint32_t, 6>;
    std::vector<std::pair<Bits, std::uint32_t>> byBits;
    byBits.reserve(n);
    for (std::size_t v = 0; v < n; ++v) {
        if (!normalOf[v])
            continue;
        const Vec3& p = positions[v];
        const Vec3 nv = byNormal ? *normalOf[v] : Vec3();
        byBits.push_back({Bits{bitsOf(p[0]), bitsOf(p[1]), bitsOf(p[2]), bitsOf(nv[0]), bitsOf(nv[1]), bitsOf(nv[2])},
                          std::uint32_t(v)});
    }
    std::sort(byBits.begin(), byBits.end());
    std::vector<std::uint32_t> classStart;   // runs of byBits; the first member is the smallest index
    for (std::size_t i = 0; i < byBits.size(); ++i)
        if (i == 0 || byBits[i].first != byBits[i - 1].first)
            classStart.push_back(std::uint32_t(i));
    const std::size_t classes = classStart.size();
    classStart.push_back(std::uint32_t(byBits.size()));
    const auto representative = [&](std::size_t c) { return byBits[classStart[c]].second; };
    // A class's members are copies of each other when its normal is one with
    // itself (always without normals).
    std::vector<unsigned char> selfCopies(classes), partnered(classes, 0);
    for (std::size_t c = 0; c < classes; ++c)
        selfCopies[c] = !byNormal || sameNormal(*normalOf[representative(c)], *normalOf[representative(c)]);

    // Fine cells of position, half a tolerance wide: positions in one are
    // less than a tolerance apart, the double arithmetic that places them
    // erring by far less than a float's step. A tolerance that is no float
    // (an extent among the smallest floats) leaves one place per position.
    const double fine = tolerance > 0.0f ? 0.5 * double(tolerance) : double(std::numeric_limits<float>::denorm_min());
    // Fine cells of direction, 1/64 in each component of the unit normal,
    // centred on 0 and 1 (where normals along an axis lie): the components
    // of two normals in one differ by 1/64 at most, their squares summed by
    // 3/64^2, within 1.6 degrees.
    constexpr double kDirections = 64.0;
    // sameNormal's 0.999 with its float rounding allows 2.57 degrees: the
    // components of two unit normals it joins differ by less than 0.0448.
    // Normals whose components differ by squares summing to less than 0.0019
    // are within 2.5 degrees, which it joins whatever its rounding.
    constexpr double kBeyond = 0.045, kWithin = 0.0019;
    // Squared lengths whose float squares and their products stay normal
    // floats: sameNormal is exact to a few roundings for them.
    constexpr double kLeastSquare = 0x1p-60, kMostSquare = 0x1p60;
    // Fine cells 4 apart on an axis are more than 1.5 tolerances or 3/64 of
    // direction apart, beyond any copy: each fine cell's copies lie within 3
    // of it, in its coarse cell of 8 x 8 x 8 fine cells or the next one.
    constexpr std::int64_t kReach = 3, kPerCoarse = 8, kOdd = -1;

    // The classes by coarse cell of position, coarse cell of direction (kOdd
    // for an odd normal) and fine cell (for an odd normal its class alone); a
    // normal that is no normal has no partner and no cell.
    using Key = std::array<std::int64_t, 8>;
    const auto canPartner = [&](std::size_t c) {
        const Vec3& nv = *normalOf[representative(c)];
        return !byNormal || (isFinite(nv) && !isZero(nv));
    };
    std::vector<std::array<double, 3>> unit(byNormal ? classes : 0);
    std::vector<std::pair<Key, std::uint32_t>> byCell;
    byCell.reserve(classes);
    for (std::size_t c = 0; c < classes; ++c) {
        if (!canPartner(c))
            continue;
        const std::uint32_t v = representative(c);
        Key key{};
        for (int a = 0; a < 3; ++a) {
            key[4 + a] = std::int64_t(std::floor((double(positions[v][a]) - double(lo[a])) / fine));
            key[a] = floorDivide(key[4 + a], kPerCoarse);
        }
        if (byNormal) {
            const Vec3& nv = *normalOf[v];
            const double square = double(nv[0]) * nv[0] + double(nv[1]) * nv[1] + double(nv[2]) * nv[2];
            if (square < kLeastSquare || square > kMostSquare) {
                key[3] = kOdd;
                key[7] = std::int64_t(c);
            } else {
                std::int64_t d[3], coarse[3];
                for (int a = 0; a < 3; ++a) {
                    unit[c][a] = nv[a] / std::sqrt(square);
                    d[a] = std::int64_t(std::floor(unit[c][a] * kDirections + 0.5));
                    coarse[a] = floorDivide(d[a] + kPerCoarse / 2, kPerCoarse);
                }
                key[3] = ((coarse[0] + 8) * 17 + coarse[1] + 8) * 17 + coarse[2] + 8;
                key[7] = ((d[0] + 64) * 129 + d[1] + 64) * 129 + d[2] + 64;
            }
        }
        byCell.push_back({key, std::uint32_t(c)});
    }
    std::sort(byCell.begin(), byCell.end());

    // The fine cells: runs of equal keys, each joined as it is.
    Sets sets(classes);
    std::vector<std::uint32_t> fineStart;
    for (std::size_t i = 0; i < byCell.size(); ++i)
        if (i == 0 || byCell[i].first != byCell[i - 1].first)
            fineStart.push_back(std::uint32_t(i));
    const std::size_t fines = fineStart.size();
    fineStart.push_back(std::uint32_t(byCell.size()));
    const auto keyOf = [&](std::size_t f) -> const Key& { return byCell[fineStart[f]].first; };
    for (std::size_t f = 0; f < fines; ++f) {
        if (fineStart[f + 1] - fineStart[f] < 2)
            continue;
        for (std::uint32_t i = fineStart[f]; i < fineStart[f + 1]; ++i) {
            sets.join(byCell[fineStart[f]].second, byCell[i].second);
            partnered[byCell[i].second] = 1;
        }
    }
    // The bounds of each fine cell's positions and unit normals.
    struct Bounds {
        float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        double unitLo[3] = {2.0, 2.0, 2.0}, unitHi[3] = {-2.0, -2.0, -2.0};
    };
    std::vector<Bounds> bounds(fines);
    for (std::size_t f = 0; f < fines; ++f)
        for (std::uint32_t i = fineStart[f]; i < fineStart[f + 1]; ++i) {
            const std::uint32_t c = byCell[i].second;
            Bounds& b = bounds[f];
            for (int a = 0; a < 3; ++a) {
                b.lo[a] = std::min(b.lo[a], positions[representative(c)][a]);
                b.hi[a] = std::max(b.hi[a], positions[representative(c)][a]);
                if (byNormal) {
                    b.unitLo[a] = std::min(b.unitLo[a], unit[c][a]);
                    b.unitHi[a] = std::max(b.unitHi[a], unit[c][a]);
                }
            }
        }
    // What the bounds of fine cells f and g show of their classes. A float
    // difference keeps the order of the exact one: no two positions of the
    // cells differ by more than their bounds do, nor by less.
    enum Relation { kApart, kCompare, kJoined };
    const auto relation = [&](std::size_t f, std::size_t g) {
        const Bounds &a = bounds[f], &b = bounds[g];
        bool joined = true;
        for (int i = 0; i < 3; ++i) {
            if (b.lo[i] - a.hi[i] > tolerance || a.lo[i] - b.hi[i] > tolerance)
                return kApart;
            joined = joined && b.hi[i] - a.lo[i] <= tolerance && a.hi[i] - b.lo[i] <= tolerance;
        }
        if (!byNormal)
            return joined ? kJoined : kCompare;
        if (keyOf(f)[3] == kOdd || keyOf(g)[3] == kOdd)
            return kCompare;
        double squares = 0.0;
        for (int i = 0; i < 3; ++i) {
            if (b.unitLo[i] - a.unitHi[i] >= kBeyond || a.unitLo[i] - b.unitHi[i] >= kBeyond)
                return kApart;
            const double widest = std::max(b.unitHi[i] - a.unitLo[i], a.unitHi[i] - b.unitLo[i]);
            squares += widest * widest;
        }
        return joined && squares < kWithin ? kJoined : kCompare;
    };
    const auto copies = [&](std::uint32_t c, std::uint32_t d) {
        const std::uint32_t v = representative(c), w = representative(d);
        const Vec3 &p = positions[v], &q = positions[w];
        if (std::fabs(q[0] - p[0]) > tolerance || std::fabs(q[1] - p[1]) > tolerance ||
            std::fabs(q[2] - p[2]) > tolerance)
            return false;
        return !byNormal || sameNormal(*normalOf[v], *normalOf[w]);
    };

    // Each coarse cell of position: its run of fine cells, found by hashing.
    std::vector<std::uint32_t> coarseStart;
    for (std::size_t f = 0; f < fines; ++f)
        if (f == 0 || !std::equal(keyOf(f).begin(), keyOf(f).begin() + 3, keyOf(f - 1).begin()))
            coarseStart.push_back(std::uint32_t(f));
    const std::size_t coarses = coarseStart.size();
    coarseStart.push_back(std::uint32_t(fines));
    std::size_t slots = 2;
    while (slots < 2 * coarses)
        slots *= 2;
    const auto slotOf = [slots](std::int64_t x, std::int64_t y, std::int64_t z) {
        std::uint64_t h = std::uint64_t(x) * 0x9E3779B97F4A7C15ull;
        h = (h ^ (h >> 29)) + std::uint64_t(y) * 0xC2B2AE3D27D4EB4Full;
        h = (h ^ (h >> 31)) + std::uint64_t(z) * 0x165667B19E3779F9ull;
        return std::size_t(h ^ (h >> 32)) & (slots - 1);
    };
    std::vector<std::uint32_t> table(slots, kNone);   // coarse cells by slot
    for (std::size_t k = 0; k < coarses; ++k) {
        const Key& key = keyOf(coarseStart[k]);
        std::size_t s = slotOf(key[0], key[1], key[2]);
        while (table[s] != kNone)
            s = (s + 1) & (slots - 1);
        table[s] = std::uint32_t(k);
    }
    const auto findCoarse = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        for (std::size_t s = slotOf(x, y, z);; s = (s + 1) & (slots - 1)) {
            const std::uint32_t k = table[s];
            if (k == kNone)
                return kNone;
            const Key& key = keyOf(coarseStart[k]);
            if (key[0] == x && key[1] == y && key[2] == z)
                return k;
        }
    };
    // The fine cells of the coarse cell of position k whose coarse cell of
    // direction is `direction` (fine cells sorted by it within k).
    const auto directionRun = [&](std::uint32_t k, std::int64_t direction) {
        std::uint32_t first = coarseStart[k], end = coarseStart[k + 1];
        for (std::uint32_t to = end; first < to;) {
            const std::uint32_t m = first + (to - first) / 2;
            if (keyOf(m)[3] < direction)
                first = m + 1;
            else
                to = m;
        }
        for (std::uint32_t from = first; from < end;) {
            const std::uint32_t m = from + (end - from) / 2;
            if (keyOf(m)[3] <= direction)
                from = m + 1;
            else
                end = m;
        }
        return std::make_pair(first, end);
    };

    // Calls visit(g) for the fine cells g after f that may hold copies of
    // f's classes, while it returns true: those of the coarse cells of
    // position around f, of the coarse cells of direction around f's (and the
    // odd normals) where a coarse cell of position holds many.
    constexpr std::uint32_t kFew = 16;
    const auto around = [&](std::size_t f, auto&& visit) {
        const Key& key = keyOf(f);
        std::int64_t first[3], last[3], firstDirection[3] = {}, lastDirection[3] = {};
        for (int a = 0; a < 3; ++a) {
            first[a] = floorDivide(key[4 + a] - kReach, kPerCoarse);
            last[a] = floorDivide(key[4 + a] + kReach, kPerCoarse);
        }
        const bool byDirection = byNormal && key[3] != kOdd;
        if (byDirection)
            for (int a = 0; a < 3; ++a) {
                const std::int64_t d = (a == 0 ? key[7] / (129 * 129) : a == 1 ? key[7] / 129 % 129 : key[7] % 129) - 64;
                firstDirection[a] = floorDivide(d - kReach + kPerCoarse / 2, kPerCoarse);
                lastDirection[a] = floorDivide(d + kReach + kPerCoarse / 2, kPerCoarse);
            }
        const auto visitRun = [&](std::size_t from, std::size_t to) {
            for (std::size_t g = std::max(from, f + 1); g < to; ++g)
                if (!visit(g))
                    return false;
            return true;
        };
        for (std::int64_t x = first[0]; x <= last[0]; ++x)
            for (std::int64_t y = first[1]; y <= last[1]; ++y)
                for (std::int64_t z = first[2]; z <= last[2]; ++z) {
                    const std::uint32_t k = findCoarse(x, y, z);
                    if (k == kNone || coarseStart[k + 1] <= f + 1)
                        continue;
                    if (!byDirection || coarseStart[k + 1] - coarseStart[k] <= kFew) {
                        if (!visitRun(coarseStart[k], coarseStart[k + 1]))
                            return;
                        continue;
                    }
                    const auto odd = directionRun(k, kOdd);
                    if (!visitRun(odd.first, odd.second))
                        return;
                    for (std::int64_t a = firstDirection[0]; a <= lastDirection[0]; ++a)
                        for (std::int64_t b = firstDirection[1]; b <= lastDirection[1]; ++b)
                            for (std::int64_t c = firstDirection[2]; c <= lastDirection[2]; ++c) {
                                const auto run = directionRun(k, ((a + 8) * 17 + b + 8) * 17 + c + 8);
                                if (!visitRun(run.first, run.second))
                                    return;
                            }
                }
    };

    // Two rounds over the fine cells: the neighbours their bounds join, then
    // those still apart that are to be compared, for the cells the first
    // round met such neighbours of (or left with its looks spent).
    std::vector<unsigned char> toCompare(fines, 0);
    for (int round = 0; round < 2; ++round)
        for (std::size_t f = 0; f < fines; ++f) {
            if (round == 1 && !toCompare[f])
                continue;
            std::size_t looks = kLooks * (fineStart[f + 1] - fineStart[f]);
            around(f, [&](std::size_t g) {
                if (looks == 0) {
                    toCompare[f] = 1;
                    return false;
                }
                --looks;
                const std::uint32_t c = byCell[fineStart[f]].second, d = byCell[fineStart[g]].second;
                if (sets.root(c) == sets.root(d))
                    return true;
                const Relation known = relation(f, g);
                if (known == kJoined) {
                    sets.join(c, d);
                    partnered[c] = partnered[d] = 1;
                    return true;
                }
                if (known == kApart)
                    return true;
                if (round == 0) {
                    toCompare[f] = 1;
                    return true;
                }
                for (std::uint32_t i = fineStart[f]; i < fineStart[f + 1]; ++i)
                    for (std::uint32_t j = fineStart[g]; j < fineStart[g + 1]; ++j) {
                        if (looks == 0)
                            return false;
                        --looks;
                        if (copies(byCell[i].second, byCell[j].second)) {
                            sets.join(byCell[i].second, byCell[j].second);
                            partnered[byCell[i].second] = partnered[byCell[j].second] = 1;
                            return true;
                        }
                    }
                return true;
            });
        }

    // Each group's first index: the smallest representative of its classes.
    std::vector<std::uint32_t> first(n);
    for (std::size_t v = 0; v < n; ++v)
        first[v] = std::uint32_t(v);
    std::vector<std::uint32_t> smallest(classes, kNone);
    bool joined = false;
    for (std::size_t c = 0; c < classes; ++c) {
        const bool grouped = partnered[c] || (selfCopies[c] && classStart[c + 1] - classStart[c] > 1);
        if (!grouped)
            continue;
        joined = true;
        std::uint32_t& s = smallest[sets.root(std::uint32_t(c))];
        s = std::min(s, representative(c));
    }
    if (!joined)
        return {};
    for (std::size_t c = 0; c < classes; ++c) {
        if (!partnered[c] && !(selfCopies[c] && classStart[c + 1] - classStart[c] > 1))
            continue;
        const std::uint32_t s = smallest[sets.root(std::uint32_t(c))];
        for (std::uint32_t i = classStart[c]; i < classStart[c + 1]; ++i)
            first[byBits[i].second] = s;
    }
    return first;
}

// joinSplitCopies: sets of up to kFewCopies members (what a seam has)
// compare their members pairwise. A larger set (a pole, or a file's crowd of
// copies) compares its distinct tangents pairwise, since copies of one
// tangent decide alike, and sums each distinct tangent's choice over the
// members in the same order, so that the sums are the same to the bit. That
// costs each member up to two looks per distinct tangent of its set: exact up
// to kFewTangents of them (the poles of spheres of up to 2,047 slices, each
// copy with a tangent of its own). Beyond, those of one direction cell (about
// 10 degrees wide) decide as one, as only a pole of more slices or a file's
// crowd made to be slow needs. The work stays linear in the set.
constexpr std::uint32_t kFewCopies = 16, kFewTangents = 2048;

// The joined tangents of the members [begin, end) (ascending) of one large
// set, from their `own` ones.
void joinManyTangents(const std::uint32_t* begin, const std::uint32_t* end, const std::vector<Vec3>& own,
                      std::vector<Vec3>& tangents)
{
    const std::size_t k = std::size_t(end - begin);
    // Members by the bits of their tangent: one class per distinct tangent.
    using Bits = std::array<std::uint32_t, 3>;
    std::vector<std::pair<Bits, std::uint32_t>> sorted(k);
    for (std::size_t i = 0; i < k; ++i) {
        const Vec3& t = own[begin[i]];
        sorted[i] = {Bits{bitsOf(t[0]), bitsOf(t[1]), bitsOf(t[2])}, std::uint32_t(i)};
    }
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> groupOf(k);   // by position in [begin, end)
    std::size_t classes = 0;
    for (std::size_t i = 0; i < k; ++i) {
        if (i > 0 && sorted[i].first != sorted[i - 1].first)
            ++classes;
        groupOf[sorted[i].second] = std::uint32_t(classes);
    }
    ++classes;
    std::vector<Vec3> direction;
    if (classes <= kFewTangents) {
        direction.resize(classes);
        for (std::size_t i = 0; i < k; ++i)
            direction[groupOf[i]] = normalised(own[begin[i]]);
    } else {
        // Cells of a cube around the directions, 6 faces of 8 x 8; tangents
        // without a direction in a cell of their own that joins none.
        constexpr int kSide = 8;
        constexpr std::uint32_t kCells = 6 * kSide * kSide, kNoDirection = kCells;
        std::vector<std::uint32_t> number(kCells + 1, kNone);
        std::vector<Vec3> summed;
        for (std::size_t i = 0; i < k; ++i) {
            const Vec3 t = normalised(own[begin[i]]);
            std::uint32_t c = kNoDirection;
            if (!lacksDirection(t)) {
                int axis = 0;
                for (int a = 1; a < 3; ++a)
                    if (std::fabs(t[a]) > std::fabs(t[axis]))
                        axis = a;
                const float major = std::fabs(t[axis]);
                const auto slot = [&](int a) {
                    return std::min(kSide - 1, std::max(0, int((t[a] / major + 1.0f) * 0.5f * kSide)));
                };
                c = std::uint32_t(((2 * axis + (t[axis] < 0.0f)) * kSide + slot((axis + 1) % 3)) * kSide +
                                  slot((axis + 2) % 3));
            }
            if (number[c] == kNone) {
                number[c] = std::uint32_t(summed.size());
                summed.emplace_back();
            }
            groupOf[i] = number[c];
            if (c != kNoDirection)
                summed[number[c]] = summed[number[c]] + t;
        }
        direction.resize(summed.size());
        for (std::size_t g = 0; g < summed.size(); ++g)
            direction[g] = normalised(summed[g]);
    }
    const std::size_t groups = direction.size();
    std::vector<unsigned char> takes(groups * groups);
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t h = 0; h < groups; ++h) {
            const Vec3& t = direction[g];
            const Vec3& u = direction[h];
            takes[g * groups + h] = t[0] * u[0] + t[1] * u[1] + t[2] * u[2] > 0.5f;
        }
    std::vector<Vec3> joined(groups);
    for (std::size_t g = 0; g < groups; ++g)
        for (std::size_t j = 0; j < k; ++j)
            if (takes[g * groups + groupOf[j]])
                joined[g] = joined[g] + own[begin[j]];
    // As for a few copies: the set's first member always takes its sum, the
    // others where it is not zero.
    for (std::size_t i = 0; i < k; ++i) {
        const Vec3& s = joined[groupOf[i]];
        if (i == 0 || !isZero(s))
            tangents[begin[i]] = s;
    }
}

} // namespace

std::vector<std::uint32_t> splitCopies(const std::vector<Vec3>& positions, const std::vector<Triple>& vertexIndices,
                                       const std::vector<Vec3>& normals, const std::vector<Triple>& normalIndices)
{
    const std::size_t n = positions.size();
    if (n < 2 || normalIndices.size() != vertexIndices.size() || anyOutOfRange(normalIndices, normals.size(),
                                                                                  vertexIndices.size()))
        return {};
    // The normal of each position's first corner (none for a position that
    // is not finite: it has no place to share).
    std::vector<const Vec3*> normalOf(n, nullptr);
    for (std::size_t i = 0; i < vertexIndices.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = vertexIndices[i][k];
            if (v < n && !normalOf[v] && isFinite(positions[v]))
                normalOf[v] = &normals[normalIndices[i][k]];
        }
    return placeCopies(positions, normalOf, true);
}

void joinSplitCopies(const std::vector<std::uint32_t>& first, std::vector<Vec3>* normals, std::vector<Vec3>& tangents)
{
    const std::size_t n = first.size();
    if (n == 0)
        return;
    std::vector<std::uint32_t> members;   // the members of each set, by set, in ascending order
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
        const std::uint32_t size = start[s + 1] - start[s];
        if (size < 2)
            continue;
        if (size > kFewCopies) {
            joinManyTangents(members.data() + start[s], members.data() + start[s + 1], own, tangents);
            continue;
        }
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

namespace {

// Normal sums (one per position) that give no direction: only triangles
// without area meet there (as at a pole written as one copy per longitude),
// or their normals cancelled. Each takes, in this order, the normal given
// for one of its corners (`given` at `givenIndices`, when those are in
// range), the sum over the copies at its place whatever their normals, the
// normal of one of its triangles with area, and else +z: every normal gets a
// direction.
void fallBackNormals(const std::vector<Vec3>& positions, const std::vector<Triple>& vertexIndices,
                     const std::vector<Vec3>& faceNormals, const std::vector<Vec3>& given,
                     const std::vector<Triple>& givenIndices, std::vector<Vec3>& sums)
{
    const std::size_t n = sums.size();
    if (std::none_of(sums.begin(), sums.end(), lacksDirection))
        return;
    const std::size_t triangles = vertexIndices.size();
    const bool haveGiven = givenIndices.size() == triangles && !anyOutOfRange(givenIndices, given.size(), triangles);
    std::vector<Vec3> ofFace(n);
    for (std::size_t i = 0; i < triangles; ++i)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = vertexIndices[i][k];
            if (v >= n || !lacksDirection(sums[v]))
                continue;
            if (haveGiven && !lacksDirection(given[givenIndices[i][k]]))
                sums[v] = given[givenIndices[i][k]];
            else if (i < faceNormals.size() && lacksDirection(ofFace[v]) && !lacksDirection(faceNormals[i]))
                ofFace[v] = faceNormals[i];
        }
    if (std::any_of(sums.begin(), sums.end(), lacksDirection)) {
        // The copies at each place: every position a triangle names.
        static const Vec3 kAny;
        std::vector<const Vec3*> taking(n, nullptr);
        for (const Triple& t : vertexIndices)
            for (int k = 0; k < 3; ++k)
                if (t[k] < n && isFinite(positions[t[k]]))
                    taking[t[k]] = &kAny;
        const std::vector<std::uint32_t> place = placeCopies(positions, taking, false);
        if (!place.empty()) {
            std::vector<Vec3> placeSum(n);
            for (std::size_t v = 0; v < n; ++v)
                if (!lacksDirection(sums[v]))
                    placeSum[place[v]] = placeSum[place[v]] + normalised(sums[v]);
            for (std::size_t v = 0; v < n; ++v)
                if (lacksDirection(sums[v]) && !lacksDirection(placeSum[place[v]]))
                    sums[v] = placeSum[place[v]];
        }
    }
    for (std::size_t v = 0; v < n; ++v)
        if (lacksDirection(sums[v]))
            sums[v] = lacksDirection(ofFace[v]) ? Vec3(0.0f, 0.0f, 1.0f) : ofFace[v];
}

// Whether a given normal can be drawn: the shaders normalise it, which a
// zero normal (a file's "vn 0 0 0") or one whose squared length is beyond
// a float turns into no number, drawn black.
bool drawable(const Vec3& normal)
{
    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    return length > 0.0f && std::isfinite(length);
}

// Corners kept with their given normals whose normal cannot be drawn: each
// position with such a corner gets a normal of its own for them, the sum of
// the drawable normals given at its place (its copies' joined normal), else
// the sum of the normals of the triangles with area there, else +z.
void directGivenNormals(const std::vector<Vec3>& positions, const std::vector<Triple>& vertexIndices,
                        const std::vector<Vec3>& faceNormals, std::vector<Vec3>& normals,
                        std::vector<Triple>& normalIndices)
{
    const std::size_t n = positions.size(), triangles = vertexIndices.size(), given = normals.size();
    std::vector<unsigned char> lacking(n, 0);
    std::vector<Vec3> ownGiven(n), ownFaces(n);
    static const Vec3 kAny;
    std::vector<const Vec3*> taking(n, nullptr);
    for (std::size_t i = 0; i < triangles; ++i)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = vertexIndices[i][k];
            const Vec3& normal = normals[normalIndices[i][k]];
            if (drawable(normal))
                ownGiven[v] = ownGiven[v] + normalised(normal);
            else
                lacking[v] = 1;
            if (i < faceNormals.size() && !lacksDirection(faceNormals[i]))
                ownFaces[v] = ownFaces[v] + faceNormals[i];
            if (isFinite(positions[v]))
                taking[v] = &kAny;
        }
    std::vector<std::uint32_t> place = placeCopies(positions, taking, false);
    if (place.empty()) {
        place.resize(n);
        for (std::size_t v = 0; v < n; ++v)
            place[v] = std::uint32_t(v);
    }
    std::vector<Vec3> placeGiven(n), placeFaces(n);
    for (std::size_t v = 0; v < n; ++v) {
        placeGiven[place[v]] = placeGiven[place[v]] + ownGiven[v];
        placeFaces[place[v]] = placeFaces[place[v]] + ownFaces[v];
    }
    std::vector<std::uint32_t> own(n, kNone);
    for (std::size_t v = 0; v < n; ++v) {
        if (!lacking[v])
            continue;
        Vec3 d = placeGiven[place[v]];
        if (!drawable(d))
            d = placeFaces[place[v]];
        if (!drawable(d))
            d = Vec3(0.0f, 0.0f, 1.0f);
        own[v] = std::uint32_t(normals.size());
        normals.push_back(normalised(d));
    }
    for (std::size_t i = 0; i < triangles; ++i)
        for (int k = 0; k < 3; ++k) {
            std::uint32_t& index = normalIndices[i][k];
            if (index < given && !drawable(normals[index]))
                index = own[vertexIndices[i][k]];
        }
}

// Tangents that give no direction after they were made orthogonal to their
// normals (zero sums, or tangents along the normal) take one at right angles
// to the normal of their position's first corner (or +x without one).
void fallBackTangents(const std::vector<Triple>& vertexIndices, const std::vector<Vec3>& normals,
                      const std::vector<Triple>& normalIndices, std::vector<Vec3>& tangents)
{
    if (std::none_of(tangents.begin(), tangents.end(), lacksDirection))
        return;
    std::vector<unsigned char> done(tangents.size(), 0);
    for (std::size_t i = 0; i < vertexIndices.size() && i < normalIndices.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t v = vertexIndices[i][k];
            if (v >= tangents.size() || done[v] || !lacksDirection(tangents[v]) || normalIndices[i][k] >= normals.size())
                continue;
            const Vec3& normal = normals[normalIndices[i][k]];
            if (!lacksDirection(normal)) {
                tangents[v] = perpendicular(normalised(normal));
                done[v] = 1;
            }
        }
    for (Vec3& t : tangents)
        if (lacksDirection(t))
            t = Vec3(1.0f, 0.0f, 0.0f);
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
    // A value a face uses that is no finite number (a damaged file: "1e39"
    // is beyond a float, "nan" none) would spoil every sum it enters.
    for (std::size_t i = 0; i < triangles; ++i)
        for (int k = 0; k < 3; ++k) {
            if (!isFinite(positions[vertexIndices[i][k]]))
                LX_THROW_RUNTIME_ERROR("Vertex not finite");
            if (!normalIndices.empty() && !isFinite(normals[normalIndices[i][k]]))
                LX_THROW_RUNTIME_ERROR("Normal not finite");
            if (texCoordIndices.empty())
                continue;
            const Vec2& uv = texCoords[texCoordIndices[i][k]];
            if (!std::isfinite(uv[0]) || !std::isfinite(uv[1]))
                LX_THROW_RUNTIME_ERROR("Texcoord not finite");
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
    // A triangle without area has no plane, nor a direction in it.
    if (isZero(f))
        return Vec3();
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
    std::vector<Vec3> sums(positions.size());
    for (std::size_t i = 0; i < vertexIndices.size(); ++i) {
        const Triple& t = vertexIndices[i];
        for (int k = 0; k < 3; ++k)
            if (t[k] < sums.size())
                sums[t[k]] = sums[t[k]] + faceNormals[i];
    }
    fallBackNormals(positions, vertexIndices, faceNormals, normals, normalIndices, sums);
    normals = std::move(sums);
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
    const std::size_t triangles = vertexIndices.size();
    // Normals as given: any a corner cannot draw get a direction first, so
    // that the tangents are made at right angles to what is drawn.
    const auto undrawable = [this](const Triple& t) {
        return !drawable(normals[t[0]]) || !drawable(normals[t[1]]) || !drawable(normals[t[2]]);
    };
    if (normalIndices.size() == triangles && !std::all_of(normals.begin(), normals.end(), drawable) &&
        !anyOutOfRange(vertexIndices, positions.size(), triangles) &&
        !anyOutOfRange(normalIndices, normals.size(), triangles) &&
        std::any_of(normalIndices.begin(), normalIndices.end(), undrawable)) {
        std::vector<Vec3> faces(triangles);
        for (std::size_t i = 0; i < triangles; ++i)
            faces[i] = faceNormal(i);
        directGivenNormals(positions, vertexIndices, faces, normals, normalIndices);
    }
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
    fallBackTangents(vertexIndices, normals, normalIndices, tangents);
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
    std::vector<Vec3> sums(positions.size());
    tangents.assign(positions.size(), Vec3());
    for (std::size_t i = 0; i < triangles; ++i) {
        faceNormals[i] = faceNormal(i);
        faceTangents[i] = faceTangent(i);
        const Triple& t = vertexIndices[i];
        for (int k = 0; k < 3; ++k) {
            if (t[k] >= positions.size())
                continue;
            sums[t[k]] = sums[t[k]] + faceNormals[i];
            tangents[t[k]] = tangents[t[k]] + faceTangents[i];
        }
    }
    joinSplitCopies(copies, &sums, tangents);
    fallBackNormals(positions, vertexIndices, faceNormals, normals, normalIndices, sums);
    normals = std::move(sums);
    normalIndices = vertexIndices;
    for (Vec3& n : normals)
        n.normalize();
    orthogonaliseTangents();
    fallBackTangents(vertexIndices, normals, normalIndices, tangents);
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
