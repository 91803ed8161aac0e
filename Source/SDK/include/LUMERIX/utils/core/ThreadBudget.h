#pragma once
// How many threads the SDK's data-parallel kernels may use when they are
// started from the calling thread.
//
// A control or worker thread of the application that runs several kernels
// side by side with other work limits them for a while:
//
//     LUMERIX::utils::ThreadBudget budget(1);   // every kernel run from this
//     decodeMaterial(...);                       // thread now stays on it
//
// The budget holds until the object dies and belongs to the thread that made
// it; other threads keep their own. Budgets nest: an inner budget can lower
// the limit but never raise it, and the limit before it holds again when it
// dies. Without a budget a kernel uses as many threads as OpenMP would
// (omp_get_max_threads) and its own minimum of work per thread allows.
//
// The OpenMP thread count of the calling thread is lowered to the budget for
// the same time, so that OpenMP code the kernels reach outside the SDK's own
// loops (Eigen's matrix products) keeps to it as well. OpenBLAS, whose pool
// would know nothing of a budget, is held at one thread by the SDK before its
// first product; the SDK spreads its factorisations through its own loop.

#include <cstddef>

namespace LUMERIX::utils {

class ThreadBudget {
public:
    // Limits kernels started from this thread to at most `maxThreads` threads
    // (values below 1 count as 1).
    explicit ThreadBudget(int maxThreads);
    // Restores the limit (and the OpenMP thread count) in force before.
    ~ThreadBudget();

    ThreadBudget(const ThreadBudget&) = delete;
    ThreadBudget& operator=(const ThreadBudget&) = delete;
    // A budget is a scope on one thread's stack: it is neither made on the
    // heap nor handed to another thread.
    static void* operator new(std::size_t) = delete;
    static void* operator new[](std::size_t) = delete;

    // The calling thread's limit: the most threads a kernel started from it
    // may use, or 0 when no budget is set.
    static int current() noexcept;

private:
    int m_previous;
    int m_previousOpenMP;
};

} // namespace LUMERIX::utils
