// The compile tables of the three decoder text families (SVBRDF, car paint,
// car paint 2) as one typed test: each family's pairwise table covers every
// pair of values of every two of its dimensions, and every row compiles in
// glslangValidator and links on llvmpipe, or (SVBRDF rows that break a rule
// of the texts) fails in both with its message. Rows are judged in a few
// shards, so that several cores share the table; the validator judges each
// shard's rows in one run, since most of a run goes to setting it up.

#include "CarPaintProgram.h"
#include "Cpa2Program.h"
#include "SvbrdfCompileTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using svbrdftest::Expectation;

struct SvbrdfFamily {
    using Row = svbrdftest::Row;
    static constexpr const char* kName = "Svbrdf";
    static constexpr std::size_t kShards = 6;
    static std::vector<int> sizes() { return svbrdftest::dimensionSizes(); }
    static std::vector<std::vector<int>> rows() { return svbrdftest::tableRows(); }
    static Row row(const std::vector<int>& v) { return svbrdftest::rowFromValues(v); }
    static std::string describe(const Row& r) { return svbrdftest::describe(r); }
    static std::string program(const Row& r) { return svbrdftest::mainProgram(r.engine, svbrdftest::decoderText(r)); }
    static Expectation expectation(const Row& r) { return svbrdftest::expectation(r); }
};

// The car paints' texts need no compatibility profile and no geometry-shader
// extension: the engine's own version line serves them.
struct CarPaintFamily {
    using Row = paintgl::Row;
    static constexpr const char* kName = "CarPaint";
    static constexpr std::size_t kShards = 2;
    static std::vector<int> sizes() { return paintgl::dimensionSizes(); }
    static std::vector<std::vector<int>> rows() { return svbrdftest::pairwiseRows(sizes()); }
    static Row row(const std::vector<int>& v) { return paintgl::rowFromValues(v); }
    static std::string describe(const Row& r) { return paintgl::describe(r); }
    static std::string program(const Row& r) { return paintgl::program(r, paintgl::decoderText(r)); }
    static Expectation expectation(const Row&) { return {}; }
};

struct CarPaint2Family {
    using Row = cpa2gl::Row;
    static constexpr const char* kName = "CarPaint2";
    static constexpr std::size_t kShards = 2;
    static std::vector<int> sizes() { return cpa2gl::dimensionSizes(); }
    static std::vector<std::vector<int>> rows() { return svbrdftest::pairwiseRows(sizes()); }
    static Row row(const std::vector<int>& v) { return cpa2gl::rowFromValues(v); }
    static std::string describe(const Row& r) { return cpa2gl::describe(r); }
    static std::string program(const Row& r) { return cpa2gl::program(r, cpa2gl::decoderText(r)); }
    static Expectation expectation(const Row&) { return {}; }
};

// Shard `Index` of a family's rows: rows Index, Index + kShards, ...
template <class Family, std::size_t Index>
struct Shard {
    using F = Family;
    static constexpr std::size_t kIndex = Index;
    static const std::vector<std::vector<int>>& rows()
    {
        static const std::vector<std::vector<int>> all = Family::rows();
        return all;
    }
};

template <class Family, std::size_t... I>
::testing::Types<Shard<Family, I>...> shardsOf(std::index_sequence<I...>);
template <class Family>
using ShardsOf = decltype(shardsOf<Family>(std::make_index_sequence<Family::kShards>()));

template <class... A, class... B, class... C>
::testing::Types<A..., B..., C...> concat(::testing::Types<A...>, ::testing::Types<B...>, ::testing::Types<C...>);
using AllShards = decltype(concat(std::declval<ShardsOf<SvbrdfFamily>>(), std::declval<ShardsOf<CarPaintFamily>>(),
                                  std::declval<ShardsOf<CarPaint2Family>>()));

struct ShardNames {
    template <class S>
    static std::string GetName(int)
    {
        return std::string(S::F::kName) + std::to_string(S::kIndex);
    }
};

template <class S>
class CompileTable : public ::testing::Test {
};

TYPED_TEST_SUITE(CompileTable, AllShards, ShardNames);

template <class Family>
class CompileTableCover : public ::testing::Test {
};

struct FamilyNames {
    template <class F>
    static std::string GetName(int)
    {
        return F::kName;
    }
};

using Families = ::testing::Types<SvbrdfFamily, CarPaintFamily, CarPaint2Family>;
TYPED_TEST_SUITE(CompileTableCover, Families, FamilyNames);

TYPED_TEST(CompileTableCover, EveryPairOfValuesIsInSomeRow)
{
    const std::vector<int> sizes = TypeParam::sizes();
    const auto& rows = Shard<TypeParam, 0>::rows();
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        for (std::size_t j = i + 1; j < sizes.size(); ++j)
            for (int a = 0; a < sizes[i]; ++a)
                for (int b = 0; b < sizes[j]; ++b) {
                    bool found = false;
                    for (const auto& r : rows)
                        found = found || (r[i] == a && r[j] == b);
                    ASSERT_TRUE(found) << i << "=" << a << ", " << j << "=" << b;
                }
}

TYPED_TEST(CompileTable, RowsCompileOrFailWithTheirMessageInBothCompilers)
{
    using F = typename TypeParam::F;
    const auto& rows = TypeParam::rows();
    ASSERT_GT(rows.size(), TypeParam::kIndex);
    std::vector<std::string> programs, names;
    std::vector<Expectation> expected;
    for (std::size_t i = TypeParam::kIndex; i < rows.size(); i += F::kShards) {
        const auto row = F::row(rows[i]);
        names.push_back("row " + std::to_string(i) + ": " + F::describe(row));
        programs.push_back(F::program(row));
        expected.push_back(F::expectation(row));
        if (expected.back().ok) {
            SCOPED_TRACE(names.back());
            EXPECT_EQ(programs.back().rfind("#version 400\n", 0), 0u);
            EXPECT_EQ(programs.back().find("GL_EXT_geometry_shader4"), std::string::npos);
        }
    }
    svbrdftest::judgeAll(programs, expected, names);
}

} // namespace

// The validator's run over many fragments gives each its own verdict and
// messages, whatever its neighbours did.
TEST(GlslangBatch, EachFragmentGetsItsOwnVerdict)
{
    if (!lxtest::haveOracleProgram("glslangValidator"))
        GTEST_SKIP() << "glslangValidator not installed";
    const std::string good = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const std::string syntax = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0) }\n";
    const std::string error = "#version 400\n#error no such model here\nvoid main() {}\n";
    const std::string warning = "#version 400\n#extension GL_NOT_AN_EXTENSION : warn\nvoid main() {}\n";
    const auto v = svbrdftest::glslangAll({good, syntax, error, good, warning});
    ASSERT_EQ(v.size(), 5u);
    EXPECT_TRUE(v[0].ok) << v[0].log;
    EXPECT_FALSE(v[1].ok) << v[1].log;
    EXPECT_FALSE(v[2].ok) << v[2].log;
    EXPECT_TRUE(v[3].ok) << v[3].log;
    EXPECT_TRUE(v[4].ok) << v[4].log;
    EXPECT_NE(v[2].log.find("no such model here"), std::string::npos) << v[2].log;
    for (std::size_t i : {0u, 1u, 3u, 4u})
        EXPECT_EQ(v[i].log.find("no such model here"), std::string::npos) << i << ": " << v[i].log;
    EXPECT_NE(v[4].log.find("GL_NOT_AN_EXTENSION"), std::string::npos) << v[4].log;
    // Each agrees with the validator run on the fragment alone.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(svbrdftest::glslang(std::vector<std::string>{good, syntax, error}[i]).ok, v[i].ok) << i;
    EXPECT_TRUE(svbrdftest::glslangAll({}).empty());
    // Alone, a clean text is not named in the validator's output.
    EXPECT_TRUE(svbrdftest::glslangAll({good}).at(0).ok);
    EXPECT_FALSE(svbrdftest::glslangAll({syntax}).at(0).ok);
}

// The SVBRDF table holds both outcomes, every failure kind, and the rows that
// isolate each failure.
TEST(SvbrdfCompileTableCover, TheTableHasBothOutcomesAndEveryFailureKind)
{
    const auto rows = svbrdftest::tableRows();
    std::set<std::string> messages;
    int valid = 0;
    for (const auto& r : rows) {
        const Expectation e = svbrdftest::expectation(svbrdftest::rowFromValues(r));
        valid += e.ok ? 1 : 0;
        if (!e.ok)
            messages.insert(e.message);
    }
    EXPECT_GT(valid, 0);
    // Every failure kind occurs: six messages and the message-less shadow model 4.
    EXPECT_EQ(messages.size(), 7u);
    for (const auto& r : svbrdftest::isolatedRows())
        EXPECT_NE(std::find(rows.begin(), rows.end(), r), rows.end());
}
