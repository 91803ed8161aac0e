#include <LUMERIX/utils/QHullInterface.h>

#include <LUMERIX/utils/core/Error.h>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include <cstdio>
#include <memory>

namespace LUMERIX::utils {

namespace {

// One qhull run. The reentrant library keeps all its state in the qhT record,
// which lives here and is released by the destructor, also when a result check
// throws halfway through reading the facets.
class QhullRun {
public:
    QhullRun() : m_qh(std::make_unique<qhT>()) { qh_zero(m_qh.get(), stderr); }
    ~QhullRun()
    {
        qhT* qh = m_qh.get();
        qh_freeqhull(qh, !qh_ALL);
        int curlong = 0;
        int totlong = 0;
        qh_memfreeshort(qh, &curlong, &totlong);
        if (curlong || totlong)
            std::fputs("warn: qhull failed to free all mem\n", stdout);
    }
    QhullRun(const QhullRun&) = delete;
    QhullRun& operator=(const QhullRun&) = delete;

    // Runs qhull on a private copy of the points (qhull may scale them in place).
    bool run(int dim, const std::vector<double>& coordinates, const char* command)
    {
        m_points = coordinates;
        std::vector<char> cmd(command, command + std::char_traits<char>::length(command) + 1);
        const int numPoints = static_cast<int>(m_points.size() / static_cast<std::size_t>(dim));
        const int exitCode = qh_new_qhull(m_qh.get(), dim, numPoints, m_points.data(), False,
                                          cmd.data(), nullptr, stderr);
        return exitCode == 0;
    }

    qhT* qh() noexcept { return m_qh.get(); }

private:
    std::unique_ptr<qhT> m_qh;
    std::vector<coordT> m_points;
};

std::size_t pointCount(const std::vector<double>& coordinates, int dim)
{
    return dim > 0 ? coordinates.size() / static_cast<std::size_t>(dim) : 0;
}

} // namespace

void QHullInterface::convexHull(int dim, std::vector<int>& indices) const
{
    indices.clear();
    if (dim < 1 || pointCount(m_coordinates, dim) <= static_cast<std::size_t>(dim))
        LX_THROW_INVALID_ARGUMENT("invalid point set");

    QhullRun run;
    if (!run.run(dim, m_coordinates, "qhull QJ Qci Tc"))
        LX_THROW_RUNTIME_ERROR("qhull failed");

    qhT* qh = run.qh();
    facetT* facet;
    vertexT* vertex;
    vertexT** vertexp;
    FORALLfacets {
        if (!facet->simplicial)
            LX_THROW_RUNTIME_ERROR("non-simplicial facet");
        const std::size_t first = indices.size();
        indices.resize(first + static_cast<std::size_t>(dim), 0);
        int slot = 0;
        FOREACHvertex_(facet->vertices) {
            if (slot < dim)
                indices[first + static_cast<std::size_t>(slot)] = qh_pointid(qh, vertex->point);
            ++slot;
        }
        if (slot != dim)
            std::fputs("warn: degenerate facet\n", stdout);
        // qhull stores the vertices of a facet in decreasing point order; the
        // orientation flag says whether that order is the facet's outward one.
        if (facet->toporient && dim >= 2)
            std::swap(indices[first], indices[first + 1]);
    }
}

void QHullInterface::delaunay(int dim, std::vector<int>& indices) const
{
    indices.clear();
    if (dim < 1 || pointCount(m_coordinates, dim) <= static_cast<std::size_t>(dim) + 1)
        LX_THROW_INVALID_ARGUMENT("invalid point set");

    QhullRun run;
    const char* command = dim < 4 ? "qhull d Qt Qbb Qc Pp" : "qhull d Qt Qbb Qc Qx Pp";
    if (!run.run(dim, m_coordinates, command))
        LX_THROW_RUNTIME_ERROR("qhull failed");

    qhT* qh = run.qh();
    facetT* facet;
    vertexT* vertex;
    vertexT** vertexp;
    const int corners = dim + 1;
    FORALLfacets {
        if (facet->upperdelaunay)
            continue;
        if (!facet->simplicial)
            LX_THROW_RUNTIME_ERROR("non-simplicial facet");
        const std::size_t first = indices.size();
        indices.resize(first + static_cast<std::size_t>(corners), 0);
        int slot = 0;
        FOREACHvertex_(facet->vertices) {
            if (slot < corners)
                indices[first + static_cast<std::size_t>(slot)] = qh_pointid(qh, vertex->point);
            ++slot;
        }
        if (slot != corners)
            std::fputs("warn: degenerate facet\n", stdout);
    }
}

} // namespace LUMERIX::utils
