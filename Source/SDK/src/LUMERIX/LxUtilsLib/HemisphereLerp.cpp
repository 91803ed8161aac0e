#include <LUMERIX/utils/HemisphereLerp.h>

#include <LUMERIX/utils/core/Error.h>
#include <LUMERIX/utils/core/Progress.h>
#include <LUMERIX/utils/HemisphereTriangulation.h>
#include <LUMERIX/utils/SphericalHarmonics.h>
#include <base/MathConstants.h>

#include <LUMERIX/utils/core/ParallelFor.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <string>

namespace LUMERIX::utils {

namespace {

// The row table of an n x n grid over the unit square: per row the first cell
// whose centre lies strictly inside the disc (its direction has z > 0), the
// number of such cells and the position of the row's first record when the
// records of inside cells follow each other row by row. Single precision, so
// that tables built here and tables stored by other builds agree cell by cell.
template <typename RowEntry>
std::size_t computeRows(int n, std::vector<RowEntry>& rows)
{
    rows.assign(static_cast<std::size_t>(std::max(n, 0)), RowEntry{-1, 0, 0});
    std::size_t offset = 0;
    const float nf = static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        RowEntry& row = rows[static_cast<std::size_t>(i)];
        row = {-1, 0, static_cast<std::int32_t>(offset)};
        const float y = ((static_cast<float>(i) + 0.5f) / nf - 0.5f) * 2.0f;
        for (int j = 0; j < n; ++j) {
            const float x = ((static_cast<float>(j) + 0.5f) / nf - 0.5f) * 2.0f;
            const bool inside = (1.0f - x * x - y * y) / (x * x + y * y + 1.0f) > 0.0f;
            if (inside) {
                if (row.first < 0)
                    row.first = j;
                ++offset;
            } else if (row.first >= 0) {
                row.count = j - row.first;
                break;
            }
        }
        if (row.first >= 0 && row.count == 0)
            row.count = n - row.first;   // the run reached the last column
    }
    return offset;
}

void checkKind(int kind)
{
    if (kind != kPointDisc && kind != kPointAngles)
        LX_THROW_INVALID_ARGUMENT("Invalid point representation");
}

void vectorToDisc(const float* d, float& u, float& v) noexcept
{
    u = 0.5f + 0.5f * d[0] / (d[2] + 1.0f);
    v = 0.5f + 0.5f * d[1] / (d[2] + 1.0f);
}

void discToVector(float u, float v, float* d) noexcept
{
    const float x = (u - 0.5f) * 2.0f;
    const float y = (v - 0.5f) * 2.0f;
    const float a = x * x + y * y + 1.0f;
    d[0] = 2.0f * x / a;
    d[1] = 2.0f * y / a;
    d[2] = (1.0f - x * x - y * y) / a;
}

} // namespace

void directionToStereographic(float theta, float phi, float& u, float& v) noexcept
{
    const float r = std::sin(theta) / (std::cos(theta) + 1.0f);
    u = 0.5f + 0.5f * r * std::cos(phi);
    v = 0.5f + 0.5f * r * std::sin(phi);
}

void stereographicToDirection(float u, float v, float& theta, float& phi) noexcept
{
    float d[3];
    discToVector(u, v, d);
    theta = std::acos(std::clamp(d[2], -1.0f, 1.0f));
    phi = std::atan2(d[1], d[0]);
    if (phi < 0.0f)
        phi += base::kTwoPiF;
}

template <typename T>
void HemisphereLerp<T>::build(const std::vector<float>& discPoints, ProgressListener* listener)
{
    m_records.clear();
    m_rows.clear();
    if (discPoints.size() / 2 < 3)
        return;

    m_points.assign(discPoints.begin(), discPoints.begin() + static_cast<std::ptrdiff_t>(discPoints.size() / 2 * 2));
    HemisphereTriangulation triangulation(m_points, m_fadeToRim);
    triangulation.triangulate();
    if (listener)
        listener->setProgress(0.05);

    const int n = m_gridSize;
    const std::size_t total = computeRows(n, m_rows);
    m_records.resize(total);

    // Rows are independent: each starts its triangle search afresh, so the
    // records do not depend on how rows are spread over threads. Only the
    // calling thread talks to the listener: it reports progress and asks once
    // per row whether to stop; the other threads see its answer before each
    // row of theirs.
    detail::LoopCancel cancel(listener);
    std::atomic<int> rowsDone{0};
    int lastReported = 0;
    const float nf = static_cast<float>(n);
    // Small tables are not worth a thread team: some 16k cells per thread.
    detail::LoopSplit split;
    split.minItemsPerThread = std::max<std::ptrdiff_t>(1, (std::ptrdiff_t(1) << 14) / std::max(n, 1));
    split.chunk = 4;
    // With a listener the rows go round in turn, so that the calling thread,
    // which asks it, has rows to the end; without one, to whichever thread is
    // free (rows near the rim hold fewer cells than rows across the middle).
    split.inTurn = listener != nullptr;
    try {
        detail::parallelFor(0, n, split, [&](std::ptrdiff_t firstRow, std::ptrdiff_t lastRow) {
            for (std::ptrdiff_t i = firstRow; i < lastRow; ++i) {
                if (cancel.poll())
                    return;
                const RowEntry row = m_rows[static_cast<std::size_t>(i)];
                const float v = (static_cast<float>(i) + 0.5f) / nf;
                int lastFound = -1;
                std::int32_t indices[3];
                float weights[3];
                for (int k = 0; k < row.count; ++k) {
                    const float u = (static_cast<float>(row.first + k) + 0.5f) / nf;
                    triangulation.interpolate(u, v, lastFound, indices, weights);
                    Record& record = m_records[static_cast<std::size_t>(row.offset + k)];
                    for (int c = 0; c < 3; ++c) {
                        record.indices[c] = indices[c];
                        record.weights[c] = static_cast<T>(weights[c]);
                    }
                }
                const int done = rowsDone.fetch_add(1) + 1;
                if (listener && cancel.onOwner() && done - lastReported >= 50) {
                    lastReported = done;
                    listener->setProgress(static_cast<double>(done) / n);
                }
            }
        });
    } catch (...) {
        m_records.clear();
        m_rows.clear();
        throw;
    }
    // A canceled build ends as a failed one: the table empty, the SDK error raised.
    if (cancel.canceled()) {
        m_records.clear();
        m_rows.clear();
        LX_THROW_RUNTIME_ERROR("Interpolation table build canceled");
    }
    if (listener)
        listener->setProgress(1.0);
}

template <typename T>
void HemisphereLerp<T>::buildFromPoints(const std::vector<float>& directions, ProgressListener* listener)
{
    std::vector<float> discPoints;
    convertVectorsToPoints(directions, discPoints, kPointDisc);
    build(discPoints, listener);
}

template <typename T>
void HemisphereLerp<T>::setTable(int R, const std::vector<Record>& records)
{
    if (R < 1)
        LX_THROW_INVALID_ARGUMENT("Invalid interpolation grid size " + std::to_string(R));
    // More than half of the cells of any grid lie inside the disc; checking
    // that first keeps a bogus grid size from costing R^2 work.
    if (0.5 * static_cast<double>(R) * static_cast<double>(R) > static_cast<double>(records.size()))
        LX_THROW_INVALID_ARGUMENT("Interpolation table of " + std::to_string(records.size()) +
                                  " cells does not fit a grid of size " + std::to_string(R));
    std::vector<RowEntry> rows;
    const std::size_t inside = computeRows(R, rows);
    if (inside != records.size())
        LX_THROW_INVALID_ARGUMENT("Interpolation table of " + std::to_string(records.size()) +
                                  " cells does not fit a grid of size " + std::to_string(R) + " (" +
                                  std::to_string(inside) + " cells expected)");
    m_records = records;
    m_rows = std::move(rows);
    m_gridSize = R;
}

template <typename T>
void HemisphereLerp<T>::weights(const float point[2], std::int32_t indices[3], T weights[3], int mode) const noexcept
{
    if (m_records.empty()) {
        indices[0] = indices[1] = indices[2] = 0;
        weights[0] = T(1);
        weights[1] = weights[2] = T(0);
        return;
    }
    float u = point[0];
    float v = point[1];
    if (mode != kPointDisc)
        directionToStereographic(point[0], point[1], u, v);
    const Record& record = cellAt(u, v);
    for (int k = 0; k < 3; ++k) {
        indices[k] = record.indices[k];
        weights[k] = record.weights[k];
    }
}

template <typename T>
const typename HemisphereLerp<T>::Record& HemisphereLerp<T>::cellAt(float u, float v) const noexcept
{
    const int n = m_gridSize;
    const float c0 = static_cast<float>(n) * u;
    const float d0 = static_cast<float>(n) * v;
    // Compare before converting: a NaN or huge coordinate must not reach the
    // integer conversion.
    if (!(c0 > -1.0f && c0 < static_cast<float>(n) && d0 > -1.0f && d0 < static_cast<float>(n)))
        return m_fallback;
    const int c = static_cast<int>(c0);
    const int d = static_cast<int>(d0);
    if (c < 0 || c >= n || d < 0 || d >= n || static_cast<std::size_t>(d) >= m_rows.size())
        return m_fallback;
    const RowEntry& row = m_rows[static_cast<std::size_t>(d)];
    if (c < row.first || c >= row.first + row.count)
        return m_fallback;
    const std::int64_t position = static_cast<std::int64_t>(c) - row.first + row.offset;
    if (position < 0 || static_cast<std::size_t>(position) >= m_records.size())
        return m_fallback;
    return m_records[static_cast<std::size_t>(position)];
}

template <typename T>
void HemisphereLerp<T>::denseGrid(std::vector<std::uint8_t>& indices, std::vector<float>& weights) const
{
    const std::size_t n = static_cast<std::size_t>(std::max(m_gridSize, 0));
    const std::size_t cells = n * n;
    if (m_rows.empty()) {
        indices.assign(cells * 3, 0);
        weights.assign(cells * 3, 1.0f / 3.0f);
        return;
    }
    // The dense grid stores sample indices in 8 bits: a table over more samples
    // cannot be expressed, and cutting the indices would point cells at the
    // wrong samples.
    for (const Record& record : m_records)
        for (int c = 0; c < 3; ++c)
            if (record.indices[c] < 0 || record.indices[c] > 255)
                LX_THROW_RUNTIME_ERROR("Hemisphere table sample index " + std::to_string(record.indices[c]) +
                                       " does not fit the 8-bit dense grid");
    indices.assign(cells * 3, 0);
    weights.assign(cells * 3, 0.0f);
    const std::size_t rowCount = std::min(n, m_rows.size());
    for (std::size_t i = 0; i < rowCount; ++i) {
        const RowEntry& row = m_rows[i];
        for (std::int32_t k = 0; k < row.count; ++k) {
            const std::int64_t column = static_cast<std::int64_t>(row.first) + k;
            const std::int64_t position = static_cast<std::int64_t>(row.offset) + k;
            if (column < 0 || static_cast<std::size_t>(column) >= n || position < 0 ||
                static_cast<std::size_t>(position) >= m_records.size())
                continue;
            const Record& record = m_records[static_cast<std::size_t>(position)];
            const std::size_t cell = (i * n + static_cast<std::size_t>(column)) * 3;
            for (int c = 0; c < 3; ++c) {
                indices[cell + c] = static_cast<std::uint8_t>(record.indices[c]);
                weights[cell + c] = static_cast<float>(record.weights[c]);
            }
        }
    }
}

template <typename T>
void HemisphereLerp<T>::convertPoints(const std::vector<float>& in, int from, std::vector<float>& out, int to)
{
    checkKind(from);
    checkKind(to);
    if (from == to) {
        out = in;
        return;
    }
    const std::size_t count = in.size() / 2;
    std::vector<float> result(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (from == kPointAngles)
            directionToStereographic(in[2 * i], in[2 * i + 1], result[2 * i], result[2 * i + 1]);
        else
            stereographicToDirection(in[2 * i], in[2 * i + 1], result[2 * i], result[2 * i + 1]);
    }
    out = std::move(result);
}

template <typename T>
void HemisphereLerp<T>::convertPointsToVectors(const std::vector<float>& in, int kind, std::vector<float>& directions)
{
    checkKind(kind);
    const std::size_t count = in.size() / 2;
    std::vector<float> result(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        float* d = &result[3 * i];
        if (kind == kPointDisc) {
            discToVector(in[2 * i], in[2 * i + 1], d);
        } else {
            const float theta = in[2 * i];
            const float phi = in[2 * i + 1];
            d[0] = std::sin(theta) * std::cos(phi);
            d[1] = std::sin(theta) * std::sin(phi);
            d[2] = std::cos(theta);
        }
    }
    directions = std::move(result);
}

template <typename T>
void HemisphereLerp<T>::convertVectorsToPoints(const std::vector<float>& directions, std::vector<float>& out, int kind)
{
    checkKind(kind);
    const std::size_t count = directions.size() / 3;
    std::vector<float> result(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const float* d = &directions[3 * i];
        if (kind == kPointDisc)
            vectorToDisc(d, result[2 * i], result[2 * i + 1]);
        else
            directionToAngles(d, result[2 * i], result[2 * i + 1]);
    }
    out = std::move(result);
}

static_assert(sizeof(HemisphereLerp<float>::Record) == 24, "records are stored as 3 int32 + 3 float");

template class HemisphereLerp<float>;

} // namespace LUMERIX::utils
