// The evaluation operations run per texel and per direction pair: none of
// them may touch the heap. Counted by replacing the global allocation
// functions of this test program.

#include "BrdfTestModels.h"

#include <LUMERIX/brdf/BrdfModelInfo.h>
#include <LUMERIX/utils/core/Error.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

// The replaced operator new takes its memory from malloc and the replaced
// delete gives it back with free; GCC cannot see the pairing once the two are
// inlined into the standard containers and warns about every such site.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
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

using namespace brdftest;

TEST(BrdfAllocation, EvaluationAllocatesNothing)
{
    // The counter sees allocations at all.
    const long probe = g_allocations.load();
    auto boxed = std::make_unique<int>(1);
    ASSERT_GT(g_allocations.load(), probe);
    std::mt19937 rng(3);
    const auto models = allModels();
    for (const auto& m : models) {
        SCOPED_TRACE(m.key);
        const auto params = sampleParameters(m, rng);
        const float f = sampleFresnel(m.fresnel, rng);
        std::vector<V3> L, V;
        for (int i = 0; i < 16; ++i) {
            const Geometry g = sampleGeometry(rng, 0.6f);
            L.push_back(g.L);
            V.push_back(g.V);
        }
        const V3 N = unitVector(0.1f, 0.2f, 0.95f);
        std::vector<float> out(16), record(16);
        const float kd = 0.2f, ks = 0.8f;
        float sink = 0.0f;

        const long before = g_allocations.load();
        for (int i = 0; i < 16; ++i) {
            sink += m.model->evaluateSpecular(N, 0.4f, params.data(), &f, L[i], V[i], 0.5f);
            sink += m.model->specularLobe(N, 0.4f, params.data(), &f, L[i], V[i], 0.5f);
            m.model->fillGeometryRecord(N, 0.4f, 1.0f, L[i], V[i], record.data());
            m.model->evaluateGeometryRecord(&out[0], kd, ks, params.data(), &f, record.data());
        }
        m.model->evaluateBatch(N, 0.4f, &kd, &ks, params.data(), &f, L.data(), V.data(), out.data(), 16);
        EXPECT_EQ(g_allocations.load() - before, 0);
        EXPECT_FALSE(std::isnan(sink));
    }
}

namespace {

// Allocations made while `f` runs up to the runtime error it must raise; -1
// when it raises none.
template <class F>
long allocationsUntilError(F f, std::string& what)
{
    const long before = g_allocations.load();
    try {
        f();
    } catch (const std::runtime_error& error) {
        const long made = g_allocations.load() - before;
        what = error.what();
        return made;
    }
    return -1;
}

} // namespace

TEST(BrdfAllocation, RefusedDescriptionsAllocateNoModel)
{
    // The error text itself is built on the heap; raising the same error
    // directly gives the count a refusal may cost.
    std::string expected;
    const long errorOnly = allocationsUntilError(
        [] { LUMERIX::utils::throwRuntimeError("Source/SDK/src/LUMERIX/LxBrdfLib/BrdfModelInfo", 346,
                                               "Unknown BRDF model!"); },
        expected);
    ASSERT_GT(errorOnly, 0);
    ASSERT_NE(expected.find("Unknown BRDF model!"), std::string::npos);

    BrdfModelInfo ward;
    ward.model = wvf::ESpecularModel::ward();
    ward.variant = wvf::ESpecularVariant::fromString(L"Ward1992");
    ward.normalized = true;
    // The counter sees a model being made.
    {
        const long before = g_allocations.load();
        std::unique_ptr<Model> made(ward.createModel());
        EXPECT_GT(g_allocations.load() - before, 0);
    }

    struct Case {
        const char* name;
        BrdfModelInfo info;
    };
    BrdfModelInfo notNormalized = ward;
    notNormalized.normalized = false;
    BrdfModelInfo gaussian2WithoutFamily;
    gaussian2WithoutFamily.model = wvf::ESpecularModel::fromString(L"Gaussian2");
    gaussian2WithoutFamily.numGaussParams = 2;
    BrdfModelInfo phongWithFresnel = ward;
    phongWithFresnel.model = wvf::ESpecularModel::phong();
    phongWithFresnel.variant = wvf::ESpecularVariant::fromString(L"Phong1975");
    phongWithFresnel.fresnel = true;
    const Case cases[] = {
        {"Ward, not normalised", notNormalized},
        {"Gaussian2 of no family", gaussian2WithoutFamily},
        {"Phong with Fresnel", phongWithFresnel},
        {"nothing named", BrdfModelInfo()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string what;
        const long made = allocationsUntilError([&] { std::unique_ptr<Model> m(c.info.createModel()); }, what);
        EXPECT_EQ(made, errorOnly);
        // The refusal is raised where it happens: the model description's
        // source with its real line.
        EXPECT_EQ(what.rfind("EXCEPTION(", 0), 0u) << what;
        EXPECT_NE(what.find("BrdfModelInfo.cpp:"), std::string::npos) << what;
        const std::string tail = "): Unknown BRDF model!";
        EXPECT_TRUE(what.size() > tail.size() && what.compare(what.size() - tail.size(), tail.size(), tail) == 0)
            << what;
    }
}
