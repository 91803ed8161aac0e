/*
 * Reduces an environment image, laid out by longitude and latitude, to a given number of
 * directional lights. The image becomes a luminance map weighted by area on the sphere, which a
 * summed-area table lets medianCutSplit() halve quickly into a power of two of regions. Sibling
 * regions are merged until the requested count is left, and each region's centroid becomes a
 * direction. Then assignVoronoiLights() hands each texel of the original image to its nearest
 * direction and sums up colour and solid angle.
 */
#include <LUMERIX/mview/utils/LightExtraction.h>

#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/Texture.h>

#include <nanoflann.hpp>

#include <base/MathConstants.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace LUMERIX::mview {

namespace {

constexpr float kPiF = base::kPiF;

// A rectangle of texels, x1 and y1 exclusive. It only points to the two maps, which must outlive
// it; the table has one more row and column than the luminance.
struct MedianCutRegion {
    const utils::Texture<float>* sat = nullptr;
    const utils::Texture<float>* luminance = nullptr;
    std::uint64_t height = 0;
    std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    // Takes the row first, while texel() takes the column first.
    float s(std::uint64_t y, std::uint64_t x) const { return *sat->texel(x, y); }
    // A table entry holds the sum of all texels above and to the left of it, so four corners give
    // the sum of any rectangle in constant time: the far corner, minus the two strips outside,
    // plus the corner that was subtracted twice.
    float sum() const { return s(y0, x0) + s(y1, x1) - s(y1, x0) - s(y0, x1); }
    float rectSum(std::uint64_t ax0, std::uint64_t ay0, std::uint64_t ax1, std::uint64_t ay1) const
    {
        return s(ay0, ax0) + s(ay1, ax1) - s(ay1, ax0) - s(ay0, ax1);
    }

    std::array<float, 2> centroid() const
    {
        const float total = sum();
        // A black region has no weighted centre and would divide by zero, so its middle is used.
        // Columns 0 to 4 give 2.0, the same as the weighted result for even brightness.
        if (total <= FLT_MIN)
            return {static_cast<float>(x0 + x1) / 2.0f, static_cast<float>(y0 + y1) / 2.0f};
        float cx = 0.0f, cy = 0.0f;
        for (std::uint64_t r = y0; r < y1; ++r) {
            for (std::uint64_t c = x0; c < x1; ++c) {
                const float l = *luminance->texel(c, r);
                cx += (static_cast<float>(c) + 0.5f) * l;
                cy += (static_cast<float>(r) + 0.5f) * l;
            }
        }
        return {cx / total, cy / total};
    }

    // Standard deviation of the weighted luminance, which measures how much detail a merged region
    // would hide.
    float deviation() const
    {
        const std::uint64_t count = (x1 - x0) * (y1 - y0);
        if (count == 0)
            return 0.0f;
        const float m = sum() / static_cast<float>(count);
        float acc = 0.0f;
        for (std::uint64_t r = y0; r < y1; ++r) {
            for (std::uint64_t c = x0; c < x1; ++c) {
                const float d = m - *luminance->texel(c, r);
                acc += d * d;
            }
        }
        return std::sqrt(acc / static_cast<float>(count));
    }
};

// Cuts a region into two parts of about equal luminance and recurses until maxDepth. The vector
// must already have 2^maxDepth entries, as results are written by index; the region must not be an
// element of it, since those get overwritten.
void medianCutSplit(std::vector<MedianCutRegion>& regions, const MedianCutRegion& region, std::size_t index,
                    unsigned depth, unsigned maxDepth)
{
    const float half = 0.5f * region.sum();
    // Shrinks the width as rows near the poles cover less of the sphere. In an image 256 rows
    // high, rows 0 to 64 give sin(pi/8), about 0.38, so 128 columns count as 49 and the 64 rows
    // are the longer side.
    const float s = std::sin(static_cast<float>(region.y0 + region.y1) * 0.5f * kPiF /
                             static_cast<float>(region.height));
    // Both parts start as the whole region, so a single texel, which cannot be cut, yields two
    // equal entries.
    MedianCutRegion a = region, b = region;
    const std::uint64_t rows = region.y1 - region.y0;
    const std::uint64_t cols = region.x1 - region.x0;
    if (static_cast<float>(rows) > s * static_cast<float>(cols) && rows >= 2) {
        // Used when no earlier row reaches half of the sum. The loop starts one row in and stops
        // before the last one, so both parts keep at least one row.
        std::uint64_t cut = region.y1 - 1;
        for (std::uint64_t r = region.y0 + 1; r + 2 <= region.y1; ++r) {
            if (region.rectSum(region.x0, region.y0, region.x1, r) >= half) {
                cut = r;
                break;
            }
        }
        a.y1 = cut;
        b.y0 = cut;
    } else if (cols >= 2) {
        std::uint64_t cut = region.x1 - 1;
        for (std::uint64_t c = region.x0 + 1; c + 2 <= region.x1; ++c) {
            if (region.rectSum(region.x0, region.y0, c, region.y1) >= half) {
                cut = c;
                break;
            }
        }
        a.x1 = cut;
        b.x0 = cut;
    }
    // Leaves room for all descendants of the first part. With maxDepth 3 the second part lies 4,
    // then 2, then 1 entries further on, which puts the last siblings at 2p and 2p + 1, where the
    // merging looks for them.
    const std::size_t second = index + (std::size_t(1) << (maxDepth - depth - 1));
    regions[index] = a;
    regions[second] = b;
    if (depth + 1 < maxDepth) {
        medianCutSplit(regions, a, index, depth + 1, maxDepth);
        medianCutSplit(regions, b, second, depth + 1, maxDepth);
    }
}

// Lets nanoflann read the directions in place; the vector must stay alive and unchanged while the
// tree is in use.
struct DirectionCloud {
    const std::vector<std::array<float, 3>>* points;
    std::size_t kdtree_get_point_count() const { return points->size(); }
    float kdtree_get_pt(std::size_t i, std::size_t dim) const { return (*points)[i][dim]; }
    template <class BBox>
    bool kdtree_get_bbox(BBox&) const
    {
        // Tells nanoflann to compute the bounding box itself.
        return false;
    }
};

using DirectionTree =
    nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, DirectionCloud>, DirectionCloud, 3>;

void setProgress(utils::ProgressListener* progress, double value)
{
    if (progress)
        progress->setProgress(value);
}

} // namespace

// Integrates the image over the Voronoi cell of each direction. The directions should have unit
// length: only then does the smallest straight-line distance also mean the smallest angle. The
// outputs are resized and zeroed even when the image is empty.
void assignVoronoiLights(const utils::Texture<float>& image, const std::vector<std::array<float, 3>>& directions,
                         std::vector<std::vector<float>>& colors, std::vector<float>& solidAngles, bool bruteForce)
{
    const std::size_t n = directions.size();
    const std::size_t w = image.width(), h = image.height(), c = image.channels();
    colors.assign(n, std::vector<float>(c, 0.0f));
    solidAngles.assign(n, 0.0f);
    if (n == 0 || w == 0 || h == 0)
        return;
    DirectionCloud cloud{&directions};
    DirectionTree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    const float dPhi = 2.0f * kPiF / static_cast<float>(w);
    const float dTheta = kPiF / static_cast<float>(h);
    for (std::size_t col = 0; col < w; ++col) {
        const float phi = static_cast<float>(col) * 2.0f * kPiF / static_cast<float>(w);
        for (std::size_t r = 0; r < h; ++r) {
            const float theta = static_cast<float>(r) * kPiF / static_cast<float>(h);
            const float d[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            std::size_t k = 0;
            if (bruteForce) {
                float best = std::numeric_limits<float>::infinity();
                for (std::size_t i = 0; i < n; ++i) {
                    const float dx = d[0] - directions[i][0], dy = d[1] - directions[i][1],
                                dz = d[2] - directions[i][2];
                    const float dist = dx * dx + dy * dy + dz * dz;
                    // The strict comparison keeps the lowest index when two directions are equally
                    // near.
                    if (dist < best) {
                        best = dist;
                        k = i;
                    }
                }
            } else {
                std::size_t index = 0;
                float dist = 0.0f;
                nanoflann::KNNResultSet<float, std::size_t> result(1);
                // The result set writes through these pointers, so it has to be set up before the
                // search.
                result.init(&index, &dist);
                tree.findNeighbors(result, d, nanoflann::SearchParams(10));
                k = index;
            }
            // Solid angle of one texel, shrinking towards the poles. In an 8x4 image a texel of
            // row 2 has sin(pi/2) * (pi/4) * (pi/4), about 0.617.
            const float dOmega = std::sin(theta) * dPhi * dTheta;
            const float* texel = image.texel(col, r);
            for (std::size_t j = 0; j < c; ++j)
                colors[k][j] += dOmega * texel[j];
            // The colours are sums over the cell; dividing them by this value gives the mean
            // colour.
            solidAngles[k] += dOmega;
        }
    }
}

// Returns n lights, with directions, colours and solid angles sharing one index. The outputs are
// cleared first, so they stay empty when n or a dimension of the image is 0.
void extractEnvironmentLights(const utils::Texture<float>& image, std::size_t n,
                              std::vector<std::array<float, 3>>& directions, std::vector<std::vector<float>>& colors,
                              std::vector<float>& solidAngles, utils::ProgressListener* progress)
{
    directions.clear();
    colors.clear();
    solidAngles.clear();
    const std::size_t w = image.width(), h = image.height(), c = image.channels();
    if (n == 0 || w == 0 || h == 0 || c == 0)
        return;
    std::size_t x = 1;
    unsigned depth = 0;
    // Finds the smallest power of two not below n and the number of cuts that gives it: n = 5
    // leads to 8 regions and depth 3.
    while (x < n) {
        x *= 2;
        ++depth;
    }

    utils::Texture<float> luminance;
    luminance.resize(w, h, 1, 1);
    for (std::size_t j = 0; j < h; ++j) {
        // Sine at the centre of the row, so that the stretched rows near the poles do not attract
        // too many lights.
        const float s = std::sin((static_cast<float>(j) + 0.5f) * kPiF / static_cast<float>(h));
        for (std::size_t i = 0; i < w; ++i) {
            const float* t = image.texel(i, j);
            // One- and two-channel images are grey: channel 0 for all three.
            const float r = t[0], g = c >= 3 ? t[1] : t[0], b = c >= 3 ? t[2] : t[0];
            *luminance.texel(i, j) = (0.2125f * r + 0.7154f * g + 0.0721f * b) * s;
        }
    }
    setProgress(progress, 0.2);
    utils::Texture<float> sat;
    // The extra first row and column of zeros let a region that touches the image's edge be summed
    // without a special case.
    sat.resize(w + 1, h + 1, 1, 1);
    for (std::size_t i = 0; i <= w; ++i)
        *sat.texel(i, 0) = 0.0f;
    for (std::size_t j = 0; j < h; ++j) {
        *sat.texel(0, j + 1) = 0.0f;
        // Each entry builds on its left, upper and diagonal neighbours, so the rows must be filled
        // from the top and each from the left.
        for (std::size_t col = 1; col <= w; ++col) {
            *sat.texel(col, j + 1) =
                *luminance.texel(col - 1, j) + *sat.texel(col - 1, j + 1) + *sat.texel(col, j) - *sat.texel(col - 1, j);
        }
    }
    setProgress(progress, 0.4);

    MedianCutRegion root{&sat, &luminance, h, 0, 0, w, h};
    // With depth 0 no cut is made and the whole image remains as the one region.
    std::vector<MedianCutRegion> regions(x, root);
    if (depth > 0)
        medianCutSplit(regions, root, 0, 0, depth);
    setProgress(progress, 0.6);

    if (n < x) {
        // A low score means that both siblings are even, so joining them loses the least.
        std::vector<float> score(x / 2);
        for (std::size_t p = 0; p < x / 2; ++p)
            score[p] = regions[2 * p].deviation() + regions[2 * p + 1].deviation();
        std::vector<bool> merged(x / 2, false);
        // Each merge removes one region. For n = 5, three of the four pairs are joined, leaving 3
        // + 2 = 5. As x / 2 is below n, there are always enough pairs.
        for (std::size_t m = 0; m < x - n; ++m) {
            const std::size_t p = static_cast<std::size_t>(std::min_element(score.begin(), score.end()) - score.begin());
            merged[p] = true;
            // Keeps the same pair from being picked twice.
            score[p] = std::numeric_limits<float>::max();
        }
        std::vector<MedianCutRegion> rebuilt;
        for (std::size_t p = 0; p < x / 2; ++p) {
            const MedianCutRegion& a = regions[2 * p];
            const MedianCutRegion& b = regions[2 * p + 1];
            if (merged[p]) {
                // Siblings come from one cut, so the rectangle around both is exactly the region
                // they were cut from.
                MedianCutRegion u = a;
                u.x0 = std::min(a.x0, b.x0);
                u.y0 = std::min(a.y0, b.y0);
                u.x1 = std::max(a.x1, b.x1);
                u.y1 = std::max(a.y1, b.y1);
                rebuilt.push_back(u);
            } else {
                rebuilt.push_back(a);
                rebuilt.push_back(b);
            }
        }
        regions.swap(rebuilt);
    }
    setProgress(progress, 0.8);

    for (const MedianCutRegion& region : regions) {
        const auto centroid = region.centroid();
        // The centroid is in texel units, column first. In a 512x256 image, (256, 128) gives theta
        // pi/2 and phi pi, the direction (-1, 0, 0).
        const float theta = centroid[1] * kPiF / static_cast<float>(h);
        const float phi = centroid[0] * 2.0f * kPiF / static_cast<float>(w);
        directions.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
    }
    // Colours come from the original image and the nearest direction, so a light's share need not
    // match the rectangle it came from.
    assignVoronoiLights(image, directions, colors, solidAngles);
    setProgress(progress, 1.0);
}

} // namespace LUMERIX::mview
