/*
 * Reads a car paint's BRDF and colour table from chunked text and evaluates them for a pair of
 * directions given in a frame whose z axis is the surface normal. parse() takes mode and lobe
 * count from the header line, the lobes from the first chunk and the colour table from the next
 * two. eval() refracts both directions through the coat and calls evalUncoated() for the paint
 * below; evalColor() multiplies that single value by the channels from lookup(). The colour table
 * is either a sliced half/difference grid or samples for pairs of directions, and the second
 * layout needs prepare() between init() and lookup().
 */
#include <LUMERIX/carpaint/CarPaintBRDF.h>

#include <LUMERIX/carpaint/CarPaintBTF.h>
#include <LUMERIX/carpaint/Microfacet.h>
#include <LUMERIX/utils/TextureHalf.h>
#include <LUMERIX/utils/core/Error.h>

#include <Eigen/Core>

#include <base/MathConstants.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace LUMERIX::carpaint {

namespace {

constexpr float kPi = base::kPiF;
// The lowest value tabulate() stores, which keeps the entries of its table above zero.
constexpr float kTableFloor = 1.1920929e-7f;

std::string chunkPosition(std::size_t chunk, std::size_t index)
{
    return "(chunk " + std::to_string(chunk) + ", index " + std::to_string(index) + ")";
}

// A cursor over the BRDF chunk text; reads past the end fail.
class TextCursor {
public:
    explicit TextCursor(const std::string& text) : m_text(text) {}
    bool getChar(char& c)
    {
        if (m_pos >= m_text.size())
            return false;
        c = m_text[m_pos++];
        return true;
    }
    bool skip(std::size_t n)
    {
        // m_pos never passes the end of the text, so this subtraction cannot wrap; a test on m_pos
        // + n could overflow for a very large n.
        if (m_text.size() - m_pos < n)
            return false;
        m_pos += n;
        return true;
    }
    bool getBytes(void* out, std::size_t n)
    {
        if (m_text.size() - m_pos < n)
            return false;
        std::memcpy(out, m_text.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    std::size_t remaining() const { return m_text.size() - m_pos; }
    void skipSpace()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    // A formatted number read, independent of the locale: leading white space,
    // an optional sign, then the number.
    template <typename T>
    bool getNumber(T& value)
    {
        // std::from_chars accepts neither white space nor a plus sign in front, so both are
        // consumed here. The position moves past the number only on success: reading "12,5" as an
        // integer gives 12 and leaves the comma for the next getChar().
        skipSpace();
        const char* first = m_text.data() + m_pos;
        const char* last = m_text.data() + m_text.size();
        if (first != last && *first == '+')
            ++first;
        if (first != last && *first == '+')
            return false;
        const auto result = std::from_chars(first, last, value);
        if (result.ec != std::errc())
            return false;
        m_pos = static_cast<std::size_t>(result.ptr - m_text.data());
        return true;
    }

private:
    // Held by reference, so the text has to outlive the cursor.
    const std::string& m_text;
    std::size_t m_pos = 0;
};

// Whether `line` starts with `prefix` followed by an integer, as a
// "PREFIX(%d)" scan matches it; the integer goes to `count`.
bool matchHeader(const std::string& line, const char* prefix, long long& count)
{
    const std::size_t n = std::strlen(prefix);
    if (line.compare(0, n, prefix) != 0)
        return false;
    std::size_t pos = n;
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
        ++pos;
    const char* first = line.data() + pos;
    const char* last = line.data() + line.size();
    if (first != last && *first == '+')
        ++first;
    return std::from_chars(first, last, count).ec == std::errc();
}

// Built with shifts, so the result is the same on hosts of either byte order: the bytes 2, 1, 0, 0
// give 258.
std::uint32_t readLittleU32(const unsigned char b[4])
{
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

double readLittleDouble(const unsigned char b[8])
{
    std::uint64_t bits = 0;
    // Starting at the last byte makes it the most significant one. The bits are then copied into
    // the double with memcpy, since a pointer cast would break the aliasing rules.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | b[i];
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A chunk is either B, a 32-bit little-endian count and that many 8-byte doubles, or a list in
// brackets such as (1.5,2,3); both are narrowed to float. The list form appends, so values has to
// be empty on entry. An empty list "()" is refused because a number must follow the bracket. The
// chunk number p serves only the error messages.
void readChunk(TextCursor& in, std::size_t p, std::vector<float>& values)
{
    char c = 0;
    if (!in.getChar(c))
        LX_THROW_RUNTIME_ERROR("Error in BRDF parameter chunks");
    // A leading T and the four bytes after it are passed over; the character that follows then
    // names the encoding.
    if (c == 'T') {
        if (!in.skip(4) || !in.getChar(c))
            LX_THROW_RUNTIME_ERROR("Error in BRDF parameter chunks");
    }
    if (c == 'B') {
        unsigned char countBytes[4];
        if (!in.getBytes(countBytes, 4))
            LX_THROW_RUNTIME_ERROR("Error parsing BRDF chunk " + std::to_string(p) + ", index 0)");
        const std::uint64_t count = readLittleU32(countBytes);
        // The count is checked against what the text holds before anything
        // is allocated for it.
        if (count > in.remaining() / 8)
            LX_THROW_RUNTIME_ERROR("Error parsing BRDF chunk " + std::to_string(p) + ", index " +
                                   std::to_string(in.remaining() / 8) + ")");
        values.resize(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char bytes[8];
            // This read cannot run short, because the count was tested against the bytes that
            // remain.
            in.getBytes(bytes, 8);
            values[i] = static_cast<float>(readLittleDouble(bytes));
        }
    } else if (c == '(') {
        for (;;) {
            float v = 0.0f;
            if (!in.getNumber(v))
                LX_THROW_RUNTIME_ERROR("Error parsing BRDF chunk " + std::to_string(p) + ", index " +
                                       std::to_string(values.size()) + ")");
            values.push_back(v);
            char sep = 0;
            if (!in.getChar(sep))
                LX_THROW_RUNTIME_ERROR("Error parsing BRDF chunk " + std::to_string(p) + ", index " +
                                       std::to_string(values.size()) + ")");
            if (sep == ')')
                break;
            if (sep != ',')
                LX_THROW_RUNTIME_ERROR(std::string("Unexpected character ") + sep + " in BRDF data" + " " +
                                       chunkPosition(p, values.size()));
        }
    } else {
        LX_THROW_RUNTIME_ERROR("Error in BRDF parameter chunks");
    }
}

// Direction of the half-vector/difference table look-up index: clamps
// x to [0, n - 1], NaN to 0.
float clampIndex(float x, int n)
{
    if (!(x >= 0.0f))
        return 0.0f;
    const float top = static_cast<float>(n - 1);
    return x > top ? top : x;
}

// theta is measured from the z axis and phi from the x axis, both in radians: theta = pi / 2 with
// phi = 0 gives (1, 0, 0) up to rounding.
base::Vector3f fromAngles(float theta, float phi)
{
    return base::Vector3f(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

} // namespace

// ---- CarPaintBRDF ------------------------------------------------------------

void CarPaintBRDF::parse(const std::string& text, CarPaintBRDF& brdf, CarPaintColorTable& table)
{
    const std::string line = text.substr(0, text.find('\n'));
    long long lobes = 0;
    if (matchHeader(line, "CARPAINT(", lobes))
        brdf.mode = 0;
    else if (matchHeader(line, "M.TESK.V2(", lobes))
        brdf.mode = 1;
    else if (matchHeader(line, "M.DRAVIK.V1(", lobes))
        brdf.mode = 2;
    else
        throw std::runtime_error("Cannot understand carpaint BRDF");
    // The lobe array holds five lobes; a count outside is refused before any
    // lobe is written.
    if (lobes < 0 || lobes > kMaxLobes)
        LX_THROW_RUNTIME_ERROR("Corrupt SVBRDF Node");
    brdf.numLobes = static_cast<std::int32_t>(lobes);

    TextCursor in(text);
    // Without a newline, line is the whole text and skip() would refuse size + 1, leaving the
    // cursor on the header. The minimum puts it at the end instead, so reading the chunk count
    // fails as it should.
    in.skip(std::min(text.size(), line.size() + 1));
    long long chunkCount = 0;
    char separator = 0;
    if (!in.getNumber(chunkCount) || !in.getChar(separator) || chunkCount < 3)
        LX_THROW_RUNTIME_ERROR("Error in BRDF parameter chunks");
    std::vector<std::vector<float>> chunks;
    for (long long p = 0; p < chunkCount; ++p) {
        chunks.emplace_back();
        readChunk(in, static_cast<std::size_t>(p), chunks.back());
        in.getChar(separator);
    }

    const std::vector<float>& first = chunks[0];
    // Two values for binder index and diffuse, then three per lobe: two lobes need 8 values, with
    // lobe 1 at entries 5, 6 and 7.
    if (first.size() != static_cast<std::size_t>(3 * brdf.numLobes + 2))
        LX_THROW_RUNTIME_ERROR("First parameter chunk of car paint BRDF has wrong size");
    brdf.binderIor = first[0];
    brdf.diffuse = first[1];
    // In mode 2 the chunk size must still match the lobe count, but the lobes keep what they held;
    // eval() returns 0 in that mode.
    if (brdf.mode != 2) {
        for (int j = 0; j < brdf.numLobes; ++j) {
            brdf.lobes[j].coefficient = first[2 + 3 * j];
            brdf.lobes[j].spread = first[3 + 3 * j];
            brdf.lobes[j].f0 = first[4 + 3 * j];
        }
    }
    // init() checks the sizes but builds no interpolation, so a table that is not sliced still
    // needs prepare() before it is looked up.
    table.init(chunks[1], chunks[2]);
}

// The cosine of b is already part of the result: the diffuse term multiplies by b.z(), and in the
// lobe factor g it has cancelled, which leaves only a.z() in the divisor. a.z() must therefore be
// above 0, and eval() makes sure of that before it calls.
float CarPaintBRDF::evalUncoated(const base::Vector3f& a, const base::Vector3f& b) const
{
    base::Vector3f h = a + b;
    h.normalize();
    float result = diffuse / kPi * b.z();
    // Clamped so that the loop stays inside the lobe array whatever numLobes holds.
    const int count = std::clamp(numLobes, 0, kMaxLobes);
    if (count == 0)
        return result;
    const float g = cookTorranceG(a, b, h) / (a.z() * kPi);
    for (int l = 0; l < count; ++l)
        result += schlickFresnel(h, a, lobes[l].f0) * beckmannD(h, lobes[l].spread) * g * lobes[l].coefficient;
    return result;
}

// The value of the paint under the coat is weighted with the share of light the coat lets through
// on each of the two paths. ra and rb return the coat's reflectance for a and b, clamped to 0 to
// 1, and are set even when the result is 0.
float CarPaintBRDF::eval(const base::Vector3f& a, const base::Vector3f& b, float& ra, float& rb) const
{
    base::Vector3f ai;
    base::Vector3f bi;
    refractWithFresnel(b, 1.0f, binderIor, bi, rb);
    refractWithFresnel(a, 1.0f, binderIor, ai, ra);
    ra = std::clamp(ra, 0.0f, 1.0f);
    rb = std::clamp(rb, 0.0f, 1.0f);
    // Refracted directions point down into the coat; negated, they point up from the paint, which
    // is how evalUncoated() takes them.
    const base::Vector3f a2 = -ai;
    const base::Vector3f b2 = -bi;
    // A coat of index below 1 reflects grazing light totally; nothing then
    // enters the paint (and the refracted direction stays zero).
    if (!(b2.z() > 0.0f) || !(a2.z() > 0.0f))
        return 0.0f;
    const float m = evalUncoated(a2, b2);
    // The ratio b.z() / b2.z() swaps the cosine inside the coat, which evalUncoated() has
    // included, for the one outside. A purely diffuse paint thus gives diffuse / pi * b.z() times
    // the two transmitted shares.
    const float value = m * (1.0f - rb) * (1.0f - ra) * b.z() / b2.z();
    // Mode 1 divides by the squared index, which is 2.25 for an index of 1.5. Mode 2 and unknown
    // modes yield 0.
    switch (mode) {
    case 0: return value;
    case 1: return value / (binderIor * binderIor);
    default: return 0.0f;
    }
}

float CarPaintBRDF::eval(const base::Vector3f& a, const base::Vector3f& b) const
{
    float ra = 0.0f;
    float rb = 0.0f;
    return eval(a, b, ra, rb);
}

// Each row belongs to one direction v, with its azimuth varying fastest. Columns run through the
// azimuth fastest in plain mode but through the polar angle fastest in half-vector mode, so
// whoever reads the table must know the mode. Negative counts act as 0 and give an empty table.
void CarPaintBRDF::tabulate(const CarPaintBRDF& brdf, BrdfTable& table, int nThetaO, int nPhiO, int nThetaI,
                            int nPhiI, bool halfVectorMode)
{
    nThetaO = std::max(nThetaO, 0);
    nPhiO = std::max(nPhiO, 0);
    nThetaI = std::max(nThetaI, 0);
    nPhiI = std::max(nPhiI, 0);
    table.resize(static_cast<Eigen::Index>(nThetaO) * nPhiO, static_cast<Eigen::Index>(nThetaI) * nPhiI);
    for (int j = 0; j < nThetaO; ++j) {
        // The half step places samples at cell centres, so neither the zenith nor the horizon is
        // hit: 4 steps give 11.25, 33.75, 56.25 and 78.75 degrees.
        const float thetaO = (static_cast<float>(j) + 0.5f) / static_cast<float>(nThetaO) * base::kHalfPiF;
        for (int k = 0; k < nPhiO; ++k) {
            const Eigen::Index row = static_cast<Eigen::Index>(j) * nPhiO + k;
            const float phiO = (static_cast<float>(k) + 0.5f) / static_cast<float>(nPhiO) * base::kTwoPiF;
            const base::Vector3f v = fromAngles(thetaO, phiO);
            for (int m = 0; m < nPhiI; ++m) {
                float phi = (static_cast<float>(m) + 0.5f) / static_cast<float>(nPhiI) * base::kTwoPiF;
                if (halfVectorMode) {
                    // In half-vector mode the azimuth is relative to that of v. Both parts are
                    // below 2 pi, so a single subtraction brings the sum back into range.
                    phi += phiO;
                    if (phi > base::kTwoPiF)
                        phi -= base::kTwoPiF;
                }
                for (int h = 0; h < nThetaI; ++h) {
                    const float t = (static_cast<float>(h) + 0.5f) / static_cast<float>(nThetaI);
                    float theta = 0.0f;
                    float w = 1.0f;
                    // Half-vector mode takes t as the cosine, so its samples are evenly spaced in
                    // cos(theta) and t = 0.5 means 60 degrees. Plain mode steps evenly in theta
                    // and multiplies the stored value by sin(theta) instead.
                    if (halfVectorMode) {
                        theta = std::acos(t);
                    } else {
                        theta = t * base::kHalfPiF;
                        w = std::sin(theta);
                    }
                    base::Vector3f s = fromAngles(theta, phi);
                    base::Vector3f l = s;
                    if (halfVectorMode) {
                        if (base::dot(s, v) < 0.0f)
                            s = -s;
                        // s is the half vector here, so l is v mirrored about it. The mirrored
                        // direction can fall below the surface; such an entry gets the floor
                        // value.
                        l = 2.0f * base::dot(s, v) * s - v;
                        l.normalize();
                    }
                    float value = brdf.eval(v, l) * w;
                    // The comparison is negated so that a NaN also ends up at the floor.
                    if (l.z() <= 0.0f || !(value >= kTableFloor))
                        value = kTableFloor;
                    const Eigen::Index column = halfVectorMode ? static_cast<Eigen::Index>(m) * nThetaI + h
                                                               : static_cast<Eigen::Index>(h) * nPhiI + m;
                    table(row, column) = value;
                }
            }
        }
    }
}

// ---- CarPaintColorTable -------------------------------------------------------

void CarPaintColorTable::init(const std::vector<float>& params, const std::vector<float>& tableValues)
{
    if (params.empty())
        LX_THROW_RUNTIME_ERROR("Color table has incorrect size!");
    sliced = params[0] < 0.0f;
    // A count is a whole number of samples from 1 to 2^31 - 1; anything else
    // (including NaN) is refused before it reaches an integer.
    const auto countOf = [](float p, std::int32_t& count) {
        if (!(p >= 1.0f && p < 2147483520.0f))
            return false;
        count = static_cast<std::int32_t>(p);
        return true;
    };
    if (sliced) {
        std::int32_t th = 0, td = 0, pd = 0;
        if (params.size() < 4 || !countOf(params[1], th) || !countOf(params[2], td) || !countOf(params[3], pd))
            LX_THROW_RUNTIME_ERROR("Color table has incorrect size!");
        // A slice of at most 2^31 - 1 times a count below 2^31 fits 64 bits, so the test on slice
        // also vouches for cells. The channel count comes from the division, which must be exact:
        // counts of 2, 3 and 4 with 72 values give 3 channels, while 73 values are refused.
        const std::uint64_t slice = static_cast<std::uint64_t>(td) * static_cast<std::uint64_t>(pd);
        const std::uint64_t cells = slice * static_cast<std::uint64_t>(th);
        const std::uint64_t n = tableValues.size();
        const std::uint64_t perCell = cells == 0 ? 0 : n / cells;
        if (slice > 0x7fffffffu || perCell == 0 || perCell > 0x7fffffffu || perCell * cells != n)
            LX_THROW_RUNTIME_ERROR("Color table has incorrect size!");
        thetaHalfCount = th;
        thetaDiffCount = td;
        phiDiffCount = pd;
        sliceSize = static_cast<std::int32_t>(slice);
        channels = static_cast<std::int32_t>(perCell);
    } else {
        std::int32_t nA = 0, nB = 0;
        // Two counts plus two angles per direction: sets of 2 and 3 directions need exactly 12
        // parameters.
        if (params.size() < 2 || !countOf(params[0], nA) || !countOf(params[1], nB) ||
            params.size() != 2 * static_cast<std::uint64_t>(nA) + 2 * static_cast<std::uint64_t>(nB) + 2)
            LX_THROW_RUNTIME_ERROR("hemisphere sampling param table has incorrect size!");
        firstDirections.clear();
        secondDirections.clear();
        std::size_t pos = 2;
        for (std::int32_t i = 0; i < nA + nB; ++i, pos += 2) {
            std::vector<float>& target = i < nA ? firstDirections : secondDirections;
            const base::Vector3f d = fromAngles(params[pos], params[pos + 1]);
            target.insert(target.end(), d.data(), d.data() + 3);
        }
        // Both counts are at least 1 here, so pairs cannot be 0. Within values the second
        // direction varies fastest, which is the order lookup() reads.
        const std::uint64_t pairs = static_cast<std::uint64_t>(nA) * static_cast<std::uint64_t>(nB);
        const std::uint64_t perPair = tableValues.size() / pairs;
        if (perPair == 0 || perPair > 0x7fffffffu || perPair * pairs != tableValues.size())
            throw std::runtime_error("Color table has wrong size");
        channels = static_cast<std::int32_t>(perPair);
    }
    values = tableValues;
}

// A sliced table is indexed directly and needs no preparation. For the other layout lookup() falls
// back to the first direction of a set as long as that set's interpolation has no records.
void CarPaintColorTable::prepare()
{
    if (sliced)
        return;
    firstInterpolation.buildFromPoints(firstDirections, nullptr);
    secondInterpolation.buildFromPoints(secondDirections, nullptr);
}

// out needs room for one float per channel. It is left untouched when the table has no channels or
// no values.
void CarPaintColorTable::lookup(float* out, const base::Vector3f& a, const base::Vector3f& b) const
{
    const int n = channels;
    if (n <= 0 || values.empty())
        return;
    // Both layouts add weighted samples to out, so it starts at zero.
    for (int c = 0; c < n; ++c)
        out[c] = 0.0f;
    if (sliced) {
        base::Vector3f h;
        base::Vector3f d;
        halfDifferenceVectors(h, d, a, b, base::Vector3f(0.0f, 0.0f, 1.0f));
        // Half angles from 0 to 90 degrees span the samples 0 to thetaHalfCount - 1, so with 91
        // samples 45 degrees lands on 45. The inner clamp guards acos against rounding beyond 1;
        // clampIndex() holds larger angles at the last sample.
        const float x = clampIndex(std::acos(std::clamp(h.z(), -1.0f, 1.0f)) *
                                       static_cast<float>(thetaHalfCount - 1) / base::kHalfPiF,
                                   thetaHalfCount);
        const int i0 = static_cast<int>(x);
        const int i1 = std::min(i0 + 1, thetaHalfCount - 1);
        const float fx = x - static_cast<float>(i0);
        const float y = clampIndex(std::acos(std::clamp(d.z(), -1.0f, 1.0f)) *
                                       static_cast<float>(thetaDiffCount - 1) / base::kHalfPiF,
                                   thetaDiffCount);
        const int j0 = static_cast<int>(y);
        const int j1 = std::min(j0 + 1, thetaDiffCount - 1);
        const float fy = y - static_cast<float>(j0);
        float phi = std::atan2(d.y(), d.x());
        if (phi < 0.0f)
            phi += base::kTwoPiF;
        // The azimuth is periodic, so it is scaled by the full count and the upper neighbour wraps
        // around: with 4 samples, 315 degrees gives 3.5 and blends samples 3 and 0 equally.
        float z = phi * static_cast<float>(phiDiffCount) / base::kTwoPiF;
        if (!(z >= 0.0f))
            z = 0.0f;
        // A tiny negative azimuth wraps to 2 pi in float; it is the same
        // sample as 0.
        int k0 = static_cast<int>(std::min(z, static_cast<float>(phiDiffCount)));
        const float fz = z - static_cast<float>(k0);
        k0 %= phiDiffCount;
        const int k1 = (k0 + 1) % phiDiffCount;
        const int is[2] = {i0, i1};
        const int js[2] = {j0, j1};
        const int ks[2] = {k0, k1};
        const float wx[2] = {1.0f - fx, fx};
        const float wy[2] = {1.0f - fy, fy};
        const float wz[2] = {1.0f - fz, fz};
        const float* v = values.data();
        for (int ii = 0; ii < 2; ++ii)
            for (int jj = 0; jj < 2; ++jj)
                for (int kk = 0; kk < 2; ++kk) {
                    const float w = wx[ii] * wy[jj] * wz[kk];
                    // Azimuth varies fastest, then the difference angle, then the half angle,
                    // whose step is sliceSize; the channels of a cell lie side by side.
                    const std::size_t base = static_cast<std::size_t>(n) *
                                             (static_cast<std::size_t>(is[ii]) * sliceSize +
                                              static_cast<std::size_t>(js[jj]) * phiDiffCount + ks[kk]);
                    for (int c = 0; c < n; ++c)
                        out[c] += w * v[base + c];
                }
        return;
    }

    // The direction is projected stereographically onto the unit square: straight up lands on
    // (0.5, 0.5) and (1, 0, 0) on (1, 0.5). Without records the first sample gets the full weight.
    const auto cell = [](const utils::HemisphereLerp<float>& table, const base::Vector3f& d, std::int32_t idx[3],
                         float w[3]) {
        if (table.records().empty()) {
            idx[0] = idx[1] = idx[2] = 0;
            w[0] = 1.0f;
            w[1] = w[2] = 0.0f;
            return;
        }
        const auto& r = table.cellAt(0.5f * d.x() / (1.0f + d.z()) + 0.5f, 0.5f * d.y() / (1.0f + d.z()) + 0.5f);
        for (int k = 0; k < 3; ++k) {
            idx[k] = r.indices[k];
            w[k] = r.weights[k];
        }
    };
    // The interpolation tables turn directions into cell indices; what is
    // not finite has none.
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(a[k]) || !std::isfinite(b[k]))
            return;
    std::int32_t ia[3], ib[3];
    float wa[3], wb[3];
    cell(firstInterpolation, a, ia, wa);
    cell(secondInterpolation, b, ib, wb);
    const std::int64_t countA = static_cast<std::int64_t>(firstDirections.size() / 3);
    const std::int64_t countB = static_cast<std::int64_t>(secondDirections.size() / 3);
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        if (ia[i] < 0 || ia[i] >= countA)
            continue;
        for (int j = 0; j < 3; ++j) {
            if (ib[j] < 0 || ib[j] >= countB)
                continue;
            // The three corners of either cell combine to nine products, which add up to 1 if both
            // weight sets do and no corner was skipped.
            const float w = wb[j] * wa[i];
            sum += w;
            const std::size_t base = static_cast<std::size_t>(n) * static_cast<std::size_t>(ib[j] + countB * ia[i]);
            if (base + n > values.size())
                continue;
            for (int c = 0; c < n; ++c)
                out[c] += w * values[base + c];
        }
    }
    // Corners whose index lies outside their set were skipped, so the weights may fall short of 1.
    // If only 0.75 of the weight was found, dividing by 0.75 restores the level; the lower bound
    // avoids dividing by almost nothing.
    if (sum > 1e-12 && sum < 1.0) {
        for (int c = 0; c < n; ++c)
            out[c] = static_cast<float>(out[c] / sum);
    }
}

// With no values and no channels left, lookup() returns before it uses any other field.
void CarPaintColorTable::clear()
{
    firstDirections.clear();
    secondDirections.clear();
    values.clear();
    channels = 0;
    thetaHalfCount = 0;
    thetaDiffCount = 0;
    phiDiffCount = 0;
}

// Transposes the table: the half angle is the slowest index in values but the fastest in the
// texture. With counts 2, 3 and 4 and 3 channels, the sample at half-angle index 1 and zero
// elsewhere moves from offset 36 to offset 3.
void CarPaintColorTable::toHalfTexture(utils::Texture<half>& texture, bool flip) const
{
    texture.resize(static_cast<std::size_t>(thetaHalfCount), static_cast<std::size_t>(thetaDiffCount),
                   static_cast<std::size_t>(phiDiffCount), static_cast<std::size_t>(channels));
    // The texture has its new size by now, so a table with too few values returns with the texture
    // resized but nothing copied into it.
    if (texture.elementCount() == 0 || values.size() < texture.elementCount())
        return;
    half* out = texture.data();
    for (int z = 0; z < phiDiffCount; ++z)
        for (int y = 0; y < thetaDiffCount; ++y) {
            // Flipping reverses the difference angle: with 90 rows, y = 0 reads row 89.
            const int j = flip ? thetaDiffCount - 1 - y : y;
            for (int x = 0; x < thetaHalfCount; ++x) {
                const std::size_t src = static_cast<std::size_t>(channels) *
                                        (static_cast<std::size_t>(z) + static_cast<std::size_t>(x) * sliceSize +
                                         static_cast<std::size_t>(j) * phiDiffCount);
                half* texel = out + ((static_cast<std::size_t>(z) * thetaDiffCount + y) * thetaHalfCount + x) * channels;
                for (int c = 0; c < channels; ++c)
                    texel[c] = half(values[src + c]);
            }
        }
}

// The BRDF gives one brightness for all channels and the table gives the colour. The return value
// is the number of channels written to out; it is 0, with out untouched, when the table has no
// values.
int evalColor(float* out, float scale, const CarPaintBRDF& brdf, const CarPaintColorTable& table,
              const base::Vector3f& a, const base::Vector3f& b)
{
    const float value = brdf.eval(a, b);
    table.lookup(out, a, b);
    const int n = std::max(table.channels, 0);
    if (table.values.empty())
        return 0;
    for (int c = 0; c < n; ++c)
        out[c] = value * scale * out[c];
    return n;
}

} // namespace LUMERIX::carpaint
