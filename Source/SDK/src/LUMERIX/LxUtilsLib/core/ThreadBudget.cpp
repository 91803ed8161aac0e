// The calling thread's limit on the threads of the SDK's kernels.

#include <LUMERIX/utils/core/ThreadBudget.h>

#include <omp.h>

#include <algorithm>

namespace LUMERIX::utils {

namespace {

// 0: no budget on this thread.
thread_local int t_budget = 0;

} // namespace

ThreadBudget::ThreadBudget(int maxThreads)
    : m_previous(t_budget), m_previousOpenMP(omp_get_max_threads())
{
    int limit = std::max(maxThreads, 1);
    if (m_previous > 0)
        limit = std::min(limit, m_previous);   // an inner budget never raises the outer one
    t_budget = limit;
    // The OpenMP thread count is a setting of this thread alone; lowering it
    // keeps OpenMP regions outside the SDK's loop (Eigen's products) within
    // the budget too.
    omp_set_num_threads(std::min(limit, m_previousOpenMP));
}

ThreadBudget::~ThreadBudget()
{
    omp_set_num_threads(m_previousOpenMP);
    t_budget = m_previous;
}

int ThreadBudget::current() noexcept
{
    return t_budget;
}

} // namespace LUMERIX::utils
