// The lobe fit's residuals run thousands of times per texel: decoding a
// parameter vector and evaluating every residual must not allocate. The
// test counts the calls of the global allocation function on its own thread
// while the three cost functions work. Sanitizer runtimes bring their own
// allocation functions, so there the count is not taken.

#include "FittingTestModels.h"

#include <LUMERIX/fitting/GaussianFit.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define LX_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LX_TEST_SANITIZED 1
#endif

#ifndef LX_TEST_SANITIZED
namespace {
thread_local bool g_counting = false;
thread_local long g_allocations = 0;
} // namespace

// The array, nothrow and sized forms of the library forward to these. (GCC
// takes the free of a replaced delete for a mismatch.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size)
{
    if (g_counting)
        ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace {

using namespace LUMERIX::fitting::gaussian;

// Counts the allocations of this thread while it lives.
class AllocationCount {
public:
#ifndef LX_TEST_SANITIZED
    AllocationCount()
    {
        g_allocations = 0;
        g_counting = true;
    }
    ~AllocationCount() { g_counting = false; }
    long value() const { return g_allocations; }
#else
    long value() const { return 0; }
#endif
};

// A stereographic grid of directions around the normal.
std::vector<Vec3f> grid(float extent, int size)
{
    std::vector<Vec3f> out;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            const float p = 2.0f * extent * (2.0f * i / (size - 1.0f) - 1.0f);
            const float q = 2.0f * extent * (2.0f * j / (size - 1.0f) - 1.0f);
            const float d = 1.0f + p * p + q * q;
            out.emplace_back(2.0f * q / d, 2.0f * p / d, (1.0f - q * q - p * p) / d);
        }
    return out;
}

template <class Cost>
long allocationsOfResiduals(Cost& cost, const GaussianLobe* start, std::vector<float>& residuals, double& sum)
{
    std::vector<float> p(static_cast<std::size_t>(cost.numParameters()));
    cost.encode(start, p.data());
    AllocationCount count;
    for (int round = 0; round < 50; ++round) {
        for (float& v : p)
            v *= 1.0f + 0.002f * static_cast<float>(round % 7 - 3);
        cost.setParameters(p.data());
        cost.residuals(residuals.data(), 1);
        for (std::int64_t i = 0; i < cost.numResiduals(); ++i) {
            float r = 0.0f;
            cost.residual(i, &r);
            sum += r;
        }
    }
    return count.value();
}

} // namespace

TEST(GaussianFitCostFn, DecodingAndResidualsAllocateNothing)
{
#ifdef LX_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime owns the allocation functions";
#endif
    const struct {
        const char* name;
        std::shared_ptr<const BrdfModel> model;
    } models[] = {{"GGX", fittest::ggxAnisotropic()}, {"Ward", fittest::wardAnisotropic()}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        const std::vector<Vec3f> directions = grid(0.3f, 17);
        const float specular[2] = {0.12f, 0.18f};
        const Vec3f n(0.0f, 0.0f, 1.0f);
        const Vec3f V(0.5f, 0.0f, 0.8660254f);
        std::vector<float> targets;
        for (const Vec3f& L : directions)
            targets.push_back(m.model->evaluateSpecular(n, 0.0f, specular, nullptr, L, V, L.z()));
        LobeFitProblem problem;
        problem.evaluator = LobeEvaluator(m.model, 3);
        problem.specular = specular;
        problem.view = V;
        problem.directions = directions.data();
        problem.targets = targets.data();
        problem.count = directions.size();
        const GaussianLobe start[3] = {{0.0f, 0.0f, 0.15f, 1.0f}, {0.1f, 0.0f, 0.12f, 0.5f}, {0.2f, 0.0f, 0.1f, 0.2f}};
        std::vector<float> residuals(directions.size());
        double sum = 0.0;

        GaussianFitCostFnAll all(problem, 0.05f, 0.3f);
        EXPECT_EQ(allocationsOfResiduals(all, start, residuals, sum), 0);
        GaussianFitCostFnSigmaScale sigmaScale(problem, 0.05f, 0.3f);
        EXPECT_EQ(allocationsOfResiduals(sigmaScale, start, residuals, sum), 0);
        GaussianFitCostFnOffsetScale offsetScale(problem);
        EXPECT_EQ(allocationsOfResiduals(offsetScale, start, residuals, sum), 0);
        // The residuals were computed: the lobes differ from the model.
        EXPECT_TRUE(std::isfinite(sum));
        EXPECT_NE(sum, 0.0);

        // The counter sees allocations of this thread (a direct call of the
        // allocation function, which no compiler may leave out).
        AllocationCount count;
        void* p = ::operator new(16);
        ::operator delete(p);
        EXPECT_EQ(count.value(), 1);
    }
}

// The unit shares its batch with others.
#undef LX_TEST_SANITIZED
