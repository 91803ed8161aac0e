#pragma once
// Interpolation tables over directions of the upper hemisphere.
//
// Measured materials are sampled at scattered directions. A HemisphereLerp
// answers, for any direction, which three samples to blend and with what
// weights, by a table look-up without search: the hemisphere is flattened onto
// a disc by stereographic projection, the samples are triangulated there
// (HemisphereTriangulation) and a square grid of n x n cells over the unit
// square stores one record per cell whose centre lies inside the disc.
//
// Point representations (the `kind` codes of the conversions):
//   1, disc point: (u, v) in [0, 1]^2, u = 0.5 + 0.5 x / (z + 1),
//      v = 0.5 + 0.5 y / (z + 1); the pole is (0.5, 0.5), the horizon the
//      circle of radius 0.5 around it.
//   2, angles: (theta, phi) in radians, theta the polar angle from +z, phi the
//      azimuth from +x towards +y in [0, 2 pi).
// Points are stored as consecutive float pairs, directions as consecutive
// float triples.
//
// Thread safety: building or setting a table needs exclusive access; look-ups
// on a built table are read-only and may run on any number of threads. Builds
// of different tables may run at the same time.

#include <cstdint>
#include <vector>

namespace LUMERIX::utils {

class ProgressListener;

enum EPointRepresentation : int {
    kPointDisc = 1,
    kPointAngles = 2,
};

// (theta, phi) -> disc point: r = sin(theta) / (cos(theta) + 1),
// u = 0.5 + 0.5 r cos(phi), v = 0.5 + 0.5 r sin(phi). Single precision.
void directionToStereographic(float theta, float phi, float& u, float& v) noexcept;
// Disc point -> (theta, phi), phi in [0, 2 pi). Single precision.
void stereographicToDirection(float u, float v, float& theta, float& phi) noexcept;

template <typename T>
class HemisphereLerp {
public:
    // One grid cell: the three samples to blend and their weights.
    struct Record {
        std::int32_t indices[3];
        T weights[3];
    };
    // One grid row: first cell inside the disc (-1 when none), number of
    // inside cells, position of the row's first record in the record list.
    struct RowEntry {
        std::int32_t first;
        std::int32_t count;
        std::int32_t offset;
    };

    HemisphereLerp() = default;

    // Grid size n (cells per side), set before building. Default 1024.
    int gridSize() const noexcept { return m_gridSize; }
    void setGridSize(int n) noexcept { m_gridSize = n; }
    // With fadeToRim, samples outside the triangulation fade to weight 0 at the
    // horizon; without it their two weights always sum to 1.
    bool fadeToRim() const noexcept { return m_fadeToRim; }
    void setFadeToRim(bool fade) noexcept { m_fadeToRim = fade; }
    // A code the owner stores with the table; no operation here reads it.
    std::int32_t interpolationType() const noexcept { return m_interpolationType; }
    void setInterpolationType(std::int32_t type) noexcept { m_interpolationType = type; }

    const std::vector<RowEntry>& rows() const noexcept { return m_rows; }
    const std::vector<Record>& records() const noexcept { return m_records; }
    // The disc points of the samples (u, v per sample).
    const std::vector<float>& points() const noexcept { return m_points; }
    void setPoints(std::vector<float> discPoints) { m_points = std::move(discPoints); }
    // The record returned outside the covered cells: indices 0, weights 0.
    const Record& fallback() const noexcept { return m_fallback; }

    // Rebuilds the table from disc points (u, v per sample). With fewer than
    // three points the table is left empty. Progress goes to `listener` (may be
    // null): 0.05 after the triangulation, then the share of rows done, 1 at the
    // end. Errors of the triangulation are raised (std::invalid_argument,
    // std::runtime_error in the SDK format); on an error the table is empty.
    // The listener is asked once per row whether to stop; a cancel ends the
    // build as an error does, with std::runtime_error "Interpolation table
    // build canceled". The rows run in parallel within the calling thread's
    // ThreadBudget; the result does not depend on the number of threads.
    void build(const std::vector<float>& discPoints, ProgressListener* listener = nullptr);
    // The same from unit directions (x, y, z per sample).
    void buildFromPoints(const std::vector<float>& directions, ProgressListener* listener = nullptr);

    // Replaces the table by stored records: the grid size becomes R and the
    // row table is recomputed so that the records of the cells whose centres
    // lie strictly inside the disc follow each other row by row. Raises
    // std::invalid_argument (table unchanged) when R < 1 or when the number of
    // records is not the number of inside cells of an R x R grid.
    void setTable(int R, const std::vector<Record>& records);

    // The interpolation of a point: with mode 1 `point` is a disc point, with
    // any other mode (theta, phi). An empty table answers indices (0, 0, 0)
    // and weights (1, 0, 0).
    void weights(const float point[2], std::int32_t indices[3], T weights[3], int mode) const noexcept;
    // The record of the cell under disc point (u, v); the fallback record
    // outside the grid or the disc.
    const Record& cellAt(float u, float v) const noexcept;

    // Every cell of the n x n grid, row by row (row by v, column by u): three
    // sample indices (cut to 8 bits) and three weights per cell. Cells outside
    // the disc give indices 0 and weights 0; a table without rows gives indices
    // 0 and weights 1/3 everywhere.
    void denseGrid(std::vector<std::uint8_t>& indices, std::vector<float>& weights) const;
    // The same under the name the legacy readers use.
    void exportLookupTables(std::vector<std::uint8_t>& indices, std::vector<float>& weights) const
    {
        denseGrid(indices, weights);
    }

    // Point conversions; a kind other than 1 or 2 raises std::invalid_argument
    // "Invalid point representation".
    // Points of kind `from` -> points of kind `to` (equal kinds copy).
    static void convertPoints(const std::vector<float>& in, int from, std::vector<float>& out, int to);
    // Points of `kind` -> unit directions.
    static void convertPointsToVectors(const std::vector<float>& in, int kind, std::vector<float>& directions);
    // Unit directions -> points of `kind`.
    static void convertVectorsToPoints(const std::vector<float>& directions, std::vector<float>& out, int kind);

private:
    std::vector<RowEntry> m_rows;
    std::vector<Record> m_records;
    std::int32_t m_interpolationType = 0;
    int m_gridSize = 1024;
    Record m_fallback{{0, 0, 0}, {T(0), T(0), T(0)}};
    bool m_fadeToRim = false;
    std::vector<float> m_points;
};

extern template class HemisphereLerp<float>;

} // namespace LUMERIX::utils
