/*
 * Measures an RGB profile's primaries through LittleCMS, derives a matrix from them and fills a
 * grid of device colours that is evaluated later without LittleCMS. createLUTObject checks its
 * arguments and hands them to build, which does all the table work; applyLUTObject and the getters
 * only read the finished object. Node spacing, matrix scaling and node order are fixed in build
 * and assumed in applyLUTObject and getLUTValue, so they have to change together.
 */
#include <Chromadex/Chromadex.h>

#include "Internal.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace {

using Matrix3 = std::array<double, 9>; // row-major, row vectors: v * M

// With row vectors v * (a * b) equals (v * a) * b, so a is the step applied first.
Matrix3 multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
        }
    }
    return r;
}

// Divides the cofactors by the determinant. Returns false and leaves inverse untouched when the
// determinant is nearly zero, as with linearly dependent primaries.
bool invert(const Matrix3& m, Matrix3& inverse)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    // The negated comparison also rejects a NaN determinant, for which any ordered comparison is
    // false.
    if (!(std::abs(det) > 1e-12) || !std::isfinite(det)) {
        return false;
    }
    inverse = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
               (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
               (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
               (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
               (m[0] * m[4] - m[1] * m[3]) / det};
    return true;
}

// Bradford adaptation (row-vector form) from the D65 white of the input,
// x 0.3127, y 0.3290, to the D50 white of the ICC connection space.
Matrix3 bradfordD65ToD50()
{
    // Lam's cone matrix (column-vector form, rows = cone responses), transposed.
    const Matrix3 published = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    Matrix3 cone{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            cone[r * 3 + c] = published[c * 3 + r];
        }
    }
    Matrix3 coneInverse{};
    invert(cone, coneInverse);
    const double source[3] = {0.3127 / 0.3290, 1.0, (1.0 - 0.3127 - 0.3290) / 0.3290};
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    const double target[3] = {d50->X, d50->Y, d50->Z};
    double sourceCone[3];
    double targetCone[3];
    for (int j = 0; j < 3; ++j) {
        sourceCone[j] = source[0] * cone[j] + source[1] * cone[3 + j] + source[2] * cone[6 + j];
        targetCone[j] = target[0] * cone[j] + target[1] * cone[3 + j] + target[2] * cone[6 + j];
    }
    Matrix3 scaling{};
    for (int i = 0; i < 3; ++i) {
        scaling[i * 4] = targetCone[i] / sourceCone[i];
    }
    // Read from left to right: XYZ to cone responses, scaling by the ratio of the two whites, back
    // to XYZ.
    return multiply(multiply(cone, scaling), coneInverse);
}

// LittleCMS objects of one build, released together.
struct LcmsContext {
    cmsContext context = nullptr;
    cmsHPROFILE profile = nullptr;
    cmsHPROFILE xyz = nullptr;
    cmsHTRANSFORM toPcs = nullptr;
    cmsHTRANSFORM fromPcs = nullptr;

    LcmsContext() : context(cmsCreateContext(nullptr, nullptr))
    {
        // Profiles come from outside; their errors end in a null object, not in text on stderr.
        if (context != nullptr) {
            cmsSetLogErrorHandlerTHR(context, [](cmsContext, cmsUInt32Number, const char*) {});
        }
    }
    // The transforms and profiles were created in the context, so the context has to go last.
    ~LcmsContext()
    {
        if (toPcs != nullptr) {
            cmsDeleteTransform(toPcs);
        }
        if (fromPcs != nullptr) {
            cmsDeleteTransform(fromPcs);
        }
        if (xyz != nullptr) {
            cmsCloseProfile(xyz);
        }
        if (profile != nullptr) {
            cmsCloseProfile(profile);
        }
        if (context != nullptr) {
            cmsDeleteContext(context);
        }
    }
    LcmsContext(const LcmsContext&) = delete;
    LcmsContext& operator=(const LcmsContext&) = delete;
};

// Turns away device links, abstract profiles and named colour profiles, since build uses the
// profile both as a source and as a destination.
bool usableClass(cmsProfileClassSignature profileClass)
{
    return profileClass == cmsSigDisplayClass || profileClass == cmsSigOutputClass ||
           profileClass == cmsSigInputClass || profileClass == cmsSigColorSpaceClass;
}

// Fills the object's tables from the profile; false when the profile cannot be used.
bool build(CXLUTObject& lut, const void* data, std::uint64_t size, const CXLUTObjectSettings& settings,
           const CXToneMapSettings* toneMap, int intent, bool blackPointCompensation)
{
    // An ICC header alone takes 128 bytes, and LittleCMS takes the size as 32 bits, so a larger
    // one would be cut short by the cast below.
    if (data == nullptr || size < 128 || size > std::numeric_limits<cmsUInt32Number>::max()) {
        return false;
    }
    LcmsContext lcms;
    if (lcms.context == nullptr) {
        return false;
    }
    lcms.profile = cmsOpenProfileFromMemTHR(lcms.context, data, static_cast<cmsUInt32Number>(size));
    if (lcms.profile == nullptr || cmsGetColorSpace(lcms.profile) != cmsSigRgbData ||
        !usableClass(cmsGetDeviceClass(lcms.profile))) {
        return false;
    }
    // A profile without tables for the intent falls back to its default ones
    // (ICC.1 section 8.4); one that cannot go both ways gives no transform.

    lcms.xyz = cmsCreateXYZProfileTHR(lcms.context);
    const cmsUInt32Number flags = blackPointCompensation ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
    // toPcs leads from device RGB to XYZ and only measures the primaries; fromPcs leads back and
    // fills the grid.
    lcms.toPcs = cmsCreateTransformTHR(lcms.context, lcms.profile, TYPE_RGB_DBL, lcms.xyz, TYPE_XYZ_DBL,
                                       static_cast<cmsUInt32Number>(intent), flags);
    lcms.fromPcs = cmsCreateTransformTHR(lcms.context, lcms.xyz, TYPE_XYZ_DBL, lcms.profile, TYPE_RGB_DBL,
                                         static_cast<cmsUInt32Number>(intent), flags);
    if (lcms.xyz == nullptr || lcms.toPcs == nullptr || lcms.fromPcs == nullptr) {
        return false;
    }

    // The display's primaries in the connection space: rows of `primaries`.
    const double unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Matrix3 primaries{};
    // Full red, green and blue go through the profile, so row 0 becomes the XYZ of red, and linear
    // rgb * primaries gives connection-space XYZ.
    cmsDoTransform(lcms.toPcs, unit, primaries.data(), 3);
    Matrix3 pcsToLinear{};
    if (!invert(primaries, pcsToLinear)) {
        return false;
    }
    const Matrix3 xyzToLinear = multiply(bradfordD65ToD50(), pcsToLinear);

    // Node i of an axis of n nodes sits at t = (i + 0.5) / n, i.e. at the
    // linear value u = t^2. Linear display values 0 .. range map onto the
    // first .. last node: u = offset + scale * linear / range.
    const double range = toneMap != nullptr ? std::max(toneMap->white, 1.0) : 1.0;
    double offset[3];
    double scale[3];
    for (int c = 0; c < 3; ++c) {
        const double n = settings.gridSize[c];
        const double first = 0.5 / n;
        const double last = (n - 0.5) / n;
        // For n = 2 the nodes sit at t = 0.25 and 0.75, so offset is 0.0625 and scale is 0.5625 -
        // 0.0625 = 0.5. Linear 0 then gives u = 0.0625 and linear range gives 0.5625, whose square
        // roots are the two nodes.
        offset[c] = first * first;
        scale[c] = last * last - offset[c];
    }
    lut.matrix.fill(0.0f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            lut.matrix[r * 4 + c] = static_cast<float>(xyzToLinear[r * 3 + c] * scale[c] / range);
        }
    }
    for (int c = 0; c < 3; ++c) {
        lut.matrix[12 + c] = static_cast<float>(offset[c]);
    }
    lut.matrix[15] = 1.0f;
    lut.gamma = {chromadex::kGridGamma, chromadex::kGridGamma, chromadex::kGridGamma};
    lut.size = settings.gridSize;
    lut.type = cmsIsMatrixShaper(lcms.profile) ? CX_LUT_MATRIX_SHAPER : CX_LUT_PROFILE_LUT;

    // Every node's linear display colour, tone-mapped, in the connection space.
    const int n0 = lut.size[0];
    const int n1 = lut.size[1];
    const int n2 = lut.size[2];
    // The first factor is widened before multiplying. At 256 per axis there are 16,777,216 nodes
    // and pcs alone takes about 403 million bytes, hence the handled allocation failure.
    const std::size_t nodes = static_cast<std::size_t>(n0) * n1 * n2;
    std::vector<double> pcs;
    try {
        pcs.resize(nodes * 3);
        lut.grid.resize(nodes * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<double> axisLinear[3];
    for (int c = 0; c < 3; ++c) {
        const int n = lut.size[c];
        axisLinear[c].resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double t = (i + 0.5) / n;
            // Undoes the square root and the matrix scaling for this node. With n = 4, range 1 and
            // i = 1, t is 0.375 and t * t is 0.140625; offset 0.015625 and scale 0.75 give 0.125 /
            // 0.75, about 0.167.
            const double linear = (t * t - offset[c]) / scale[c] * range;
            axisLinear[c][static_cast<std::size_t>(i)] = std::clamp(linear, 0.0, range);
        }
    }
    std::size_t node = 0;
    // Axis 0 runs fastest; the strides in applyLUTObject and the index in getLUTValue depend on
    // this order.
    for (int i2 = 0; i2 < n2; ++i2) {
        for (int i1 = 0; i1 < n1; ++i1) {
            for (int i0 = 0; i0 < n0; ++i0, ++node) {
                double rgb[3] = {axisLinear[0][static_cast<std::size_t>(i0)],
                                 axisLinear[1][static_cast<std::size_t>(i1)],
                                 axisLinear[2][static_cast<std::size_t>(i2)]};
                if (toneMap != nullptr) {
                    chromadex::applyToneMap(*toneMap, rgb);
                }
                for (int j = 0; j < 3; ++j) {
                    pcs[node * 3 + j] = rgb[0] * primaries[j] + rgb[1] * primaries[3 + j] + rgb[2] * primaries[6 + j];
                }
            }
        }
    }
    // LittleCMS takes a 32-bit pixel count; the grid is far below that.
    cmsDoTransform(lcms.fromPcs, pcs.data(), pcs.data(), static_cast<cmsUInt32Number>(nodes));
    for (std::size_t i = 0; i < nodes * 3; ++i) {
        const double v = pcs[i];
        // std::clamp would let NaN through, so it is replaced first. Blends of values in [0, 1]
        // stay in that range, which is why applyLUTObject does not clamp its results.
        lut.grid[i] = static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0));
    }
    return true;
}

} // namespace

extern "C" {

CXLUTObjectSettings* createLUTObjectSettings(int tableKind, int options, const int* gridSize)
{
    if (tableKind != CX_TABLE_GRID3D || options != 0 || gridSize == nullptr) {
        return nullptr;
    }
    for (int c = 0; c < 3; ++c) {
        // The lower limit of two matters to applyLUTObject, which reads a pair of neighbouring
        // nodes on each axis.
        if (gridSize[c] < CX_MIN_GRID_SIZE || gridSize[c] > CX_MAX_GRID_SIZE) {
            return nullptr;
        }
    }
    auto* settings = new (std::nothrow) CXLUTObjectSettings;
    if (settings != nullptr) {
        settings->gridSize = {gridSize[0], gridSize[1], gridSize[2]};
    }
    return settings;
}

void releaseLUTObjectSettings(CXLUTObjectSettings* settings)
{
    delete settings;
}

CXToneMapSettings* CXCreateSimpleHSVToneMapSettings(double knee, double white, double desaturation)
{
    // A NaN desaturation would slip through the range comparisons, hence the finite tests. knee <
    // 1 and white > knee keep both divisors in applyToneMap above zero.
    if (!std::isfinite(knee) || !std::isfinite(white) || !std::isfinite(desaturation) || knee < 0.0 ||
        knee >= 1.0 || white < 1.0 || !(white > knee) || desaturation < 0.0 || desaturation > 1.0) {
        return nullptr;
    }
    auto* toneMap = new (std::nothrow) CXToneMapSettings;
    if (toneMap != nullptr) {
        toneMap->knee = knee;
        toneMap->white = white;
        toneMap->desaturation = desaturation;
    }
    return toneMap;
}

void CXReleaseToneMapSettings(CXToneMapSettings* toneMap)
{
    delete toneMap;
}

CXLUTObject* createLUTObject(int profileCount, const void* const* profileData, const uint64_t* profileSizes,
                             const CXLUTObjectSettings* settings, const CXToneMapSettings* toneMap,
                             const int* intents, const int* profileFlags, const bool* blackPointCompensation)
{
    // Pointers are tested before they are read, so the order of the conditions matters. A null
    // profileFlags counts as no flags; a null profileData[0] is caught in build.
    if (profileCount != 1 || profileData == nullptr || profileSizes == nullptr || settings == nullptr ||
        intents == nullptr || *intents < 0 || *intents > 3 || (profileFlags != nullptr && *profileFlags != 0)) {
        return nullptr;
    }
    // Frees the partly filled object when build fails; ownership passes to the caller only on
    // success.
    std::unique_ptr<CXLUTObject> lut(new (std::nothrow) CXLUTObject);
    if (!lut) {
        return nullptr;
    }
    const bool bpc = blackPointCompensation != nullptr && *blackPointCompensation;
    if (!build(*lut, profileData[0], profileSizes[0], *settings, toneMap, *intents, bpc)) {
        return nullptr;
    }
    return lut.release();
}

int applyLUTObject(const CXLUTObject* lut, const double* input, double* output, uint32_t count)
{
    if (lut == nullptr || input == nullptr || output == nullptr || lut->grid.empty()) {
        return -1;
    }
    const float* m = lut->matrix.data();
    const int n[3] = {lut->size[0], lut->size[1], lut->size[2]};
    const std::ptrdiff_t stride1 = static_cast<std::ptrdiff_t>(n[0]) * 3;
    const std::ptrdiff_t stride2 = stride1 * n[1];
    const float* grid = lut->grid.data();
    for (uint32_t p = 0; p < count; ++p) {
        // The whole triple is read before its result is written, which lets input and output be
        // the same buffer.
        const double x = input[3 * p];
        const double y = input[3 * p + 1];
        const double z = input[3 * p + 2];
        int index[3];
        double fraction[3];
        for (int c = 0; c < 3; ++c) {
            const double u = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
            // The tables are spaced by the square root (kGridGamma); NaN ends at node 0.
            const double t = u > 0.0 ? std::sqrt(u) : 0.0;
            // Turns t into a node position: with n = 4, t = 0.375 gives 1.5 - 0.5 = 1, which is
            // node 1.
            double g = t * n[c] - 0.5;
            g = g > 0.0 ? (g < n[c] - 1 ? g : n[c] - 1) : 0.0;
            int i = static_cast<int>(g);
            // On the last node the cell steps back by one and the fraction becomes 1. With n = 4,
            // g = 3 gives i = 2 and fraction 1, so the neighbour read below is node 3 and not one
            // past the end.
            if (i > n[c] - 2) {
                i = n[c] - 2;
            }
            index[c] = i;
            fraction[c] = g - i;
        }
        const float* base = grid + index[2] * stride2 + index[1] * stride1 + index[0] * 3;
        const double f0 = fraction[0];
        const double f1 = fraction[1];
        const double f2 = fraction[2];
        for (int c = 0; c < 3; ++c) {
            const float* v = base + c;
            // The first digit is the step along axis 1, the second along axis 2. Four blends along
            // axis 0 are reduced to two along axis 1 and then to one along axis 2.
            const double c00 = v[0] + f0 * (v[3] - v[0]);
            const double c10 = v[stride1] + f0 * (v[stride1 + 3] - v[stride1]);
            const double c01 = v[stride2] + f0 * (v[stride2 + 3] - v[stride2]);
            const double c11 = v[stride2 + stride1] + f0 * (v[stride2 + stride1 + 3] - v[stride2 + stride1]);
            const double c0 = c00 + f1 * (c10 - c00);
            const double c1 = c01 + f1 * (c11 - c01);
            output[3 * p + c] = c0 + f2 * (c1 - c0);
        }
    }
    return 0;
}

void releaseLUTObject(CXLUTObject* lut)
{
    delete lut;
}

int getLUTType(const CXLUTObject* lut)
{
    return lut != nullptr ? lut->type : CX_LUT_NONE;
}

int getLUTSize(const CXLUTObject* lut, int axis)
{
    if (lut == nullptr || axis < 0 || axis > 2) {
        return 0;
    }
    return lut->size[static_cast<std::size_t>(axis)];
}

float getLUTValue(const CXLUTObject* lut, int i0, int i1, int i2, int channel)
{
    if (lut == nullptr || i0 < 0 || i1 < 0 || i2 < 0 || channel < 0 || channel > 2 || i0 >= lut->size[0] ||
        i1 >= lut->size[1] || i2 >= lut->size[2]) {
        return 0.0f;
    }
    // For sizes 2, 3 and 4, node (1, 2, 3) is (3 * 3 + 2) * 2 + 1 = 23, the last of 24.
    const std::size_t node =
        (static_cast<std::size_t>(i2) * lut->size[1] + static_cast<std::size_t>(i1)) * lut->size[0] +
        static_cast<std::size_t>(i0);
    return lut->grid[node * 3 + static_cast<std::size_t>(channel)];
}

float getGamma(const CXLUTObject* lut, int channel)
{
    if (lut == nullptr || channel < 0 || channel > 2) {
        return 0.0f;
    }
    return lut->gamma[static_cast<std::size_t>(channel)];
}

float getMatrixValue(const CXLUTObject* lut, int row, int column)
{
    if (lut == nullptr || row < 0 || row > 3 || column < 0 || column > 3) {
        return 0.0f;
    }
    // Rows are stored one after another, so the offset row starts at element 12.
    return lut->matrix[static_cast<std::size_t>(row * 4 + column)];
}

} // extern "C"
