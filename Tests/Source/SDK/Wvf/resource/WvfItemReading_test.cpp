// Resource items read from lookup and arithmetic operator nodes of a file
// written by h5py: one resource object per distinct source in a pass, the
// location hash against boost itself, and the enumeration readers.

#include <Wvf/resource/WvfItem.h>

#include <Wvf/WvfFile.h>
#include <Wvf/WvfResourceOperatorNodes.h>
#include <Wvf/resource/Resource.h>
#include <LUMERIX/utils/Texture.h>

#include "TestSupport.h"

#include <boost/container_hash/hash.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace wvf::resource;

namespace {

// Two materials whose resources sit at the same relative locations; in M1
// two lookups name "tex" (one disabled), one names "tex" and "other", and the
// location "d\xc3\xa9j\xe0" holds non-ASCII bytes; "mul" multiplies two lookups.
const char* const kMakeSharedLocationsScript = R"(import h5py, numpy as np, sys
f = h5py.File(sys.argv[1], 'w')
f.attrs['wvf.version.major'] = np.int32(1)
def group(path, key):
    g = f.require_group(path)
    g.attrs['wvf.type'] = 'com.orvex.' + key
    return g
strings = h5py.string_dtype('utf-8')
group('com.orvex.Materials', 'Collection<com.orvex.Material>')
for m, value in (('M1', 0.25), ('M2', 0.75)):
    base = 'com.orvex.Materials/' + m
    group(base, 'Material')
    res = group(base + '/com.orvex.Resources', 'ResourceCollection')
    for name in ('tex', 'other', 'd\xe9j\xe0'):
        group(res.name + '/' + name, 'Data')['Data'] = np.full((2, 3, 1), value, dtype='<f4')
    def lookup(name, locations, enabled=None):
        g = group(base + '/' + name, 'ResourceLookupOperator')
        g['ResourceLocations'] = np.array(locations, dtype=strings)
        if enabled is not None:
            g['lumerix.edit.enabled'] = np.array([enabled], dtype='u1')
        return g
    lookup('A', ['tex'])
    lookup('B', ['tex'], 0)
    lookup('C', ['tex', 'other'])
    lookup('D', ['d\xe9j\xe0'])
    mul = group(base + '/mul', 'ArithmeticResourceOperator')
    mul['Operation'] = 'mul'
    ops = group(base + '/mul/Operands', 'Enumeration<com.orvex.ResourceOperator>')
    for i, loc in enumerate(('tex', 'other')):
        g = group(ops.name + '/%d' % i, 'ResourceLookupOperator')
        g['ResourceLocations'] = np.array([loc], dtype=strings)
f.close()
)";

// Each test starts from a file of its own, which SetUp writes with h5py and opens, so the readers
// are checked against data that the library did not write itself.
class ResourceItemReading : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests use m_file without
    // testing it. The script's output goes into the failure message, where a Python error can be
    // read.
    void SetUp() override
    {
        LXTEST_REQUIRE_SCIENCE_PYTHON();
        lxtest::writeFileBytes(m_dir.file("make.py"), kMakeSharedLocationsScript);
        const std::string path = m_dir.file("items.wvf");
        const auto r = lxtest::runCommand(lxtest::pythonWithScience() + " " + m_dir.file("make.py") + " " + path);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        m_file = std::make_unique<wvf::WvfFile>(std::wstring(path.begin(), path.end()), false, true, false);
        ASSERT_TRUE(m_file->isOpen());
    }

    // The cast gives null for a path that is not found and for a node of another class, so both
    // end in the exception. The tests can therefore use the returned reference directly;
    // GoogleTest turns the exception into a failure of that one test.
    template <class T>
    T& node(const std::string& material, const std::string& name)
    {
        auto* n = dynamic_cast<T*>(m_file->findNode("com.orvex.Materials/" + material + "/" + name));
        if (!n)
            throw std::runtime_error("missing node " + name);
        return *n;
    }

    // Declared before m_file, because members are destroyed in reverse order: the file object goes
    // before the directory its file lies in.
    lxtest::TempDir m_dir;
    std::unique_ptr<wvf::WvfFile> m_file;
};

// The expected value. Each string is hashed over its chars and folded into a seed that starts at
// 0, so the number and the order of the locations count: {"tex", "other"} gives combine(combine(0,
// h(tex)), h(other)).
std::size_t boostSeed(const std::vector<std::string>& locations)
{
    std::size_t seed = 0;
    for (const std::string& l : locations)
        boost::hash_combine(seed, boost::hash_range(l.begin(), l.end()));
    return seed;
}

TEST_F(ResourceItemReading, LocationHashIsBoostsOwn)
{
    using Lookup = wvf::WvfResourceLookupOperatorNode;
    struct Case {
        const char* node;
        std::vector<std::string> locations;
    };
    // The script names D's location with the characters U+00E9 and U+00E0, stored as UTF-8, so the
    // expected string holds the two-byte pairs c3 a9 and c3 a0. The j ends the escape before it; a
    // hex digit in its place would be read as part of the escape.
    const Case cases[] = {{"A", {"tex"}}, {"C", {"tex", "other"}}, {"D", {"d\xc3\xa9j\xc3\xa0"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(resourceNodeHash(node<Lookup>("M1", c.node)), boostSeed(c.locations));
    }
    // A and B name the same location and differ in the enabled flag, which must not enter the
    // hash, or the two could not share a resource. C has one location more and must differ from A.
    EXPECT_EQ(resourceNodeHash(node<Lookup>("M1", "A")), resourceNodeHash(node<Lookup>("M1", "B")));
    EXPECT_NE(resourceNodeHash(node<Lookup>("M1", "A")), resourceNodeHash(node<Lookup>("M1", "C")));
}

TEST_F(ResourceItemReading, SameSourcesShareOneResource)
{
    using Lookup = wvf::WvfResourceLookupOperatorNode;
    // All four reads get this one cache, which is what lets B find the resource that A loaded.
    ResourceReadCache cache;
    WvfResourceItem a(-1), b(-1), c(-1), other(-1);
    ASSERT_TRUE(a.readFromNode(node<Lookup>("M1", "A"), cache));
    ASSERT_TRUE(b.readFromNode(node<Lookup>("M1", "B"), cache));
    ASSERT_TRUE(c.readFromNode(node<Lookup>("M1", "C"), cache));
    ASSERT_TRUE(other.readFromNode(node<Lookup>("M2", "A"), cache));
    // The item was built with kind -1; reading a lookup node sets it to 0.
    EXPECT_EQ(a.kind, 0);
    ASSERT_NE(a.sharedResource(), nullptr);
    EXPECT_EQ(a.sharedResource(), b.sharedResource());
    EXPECT_NE(a.sharedResource(), c.sharedResource());
    EXPECT_EQ(a.resourceLocations, (std::vector<std::string>{"tex"}));
    // Disabled, yet loaded.
    EXPECT_TRUE(a.enabled);
    // The flag decides what resource(false) hands out, not what is loaded: B answers null there,
    // while sharedResource() still holds the data.
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.resource(false), nullptr);
    EXPECT_FALSE(b.sharedResource()->isEmpty());
    // Same relative location in another material: its own data.
    ASSERT_NE(other.sharedResource(), nullptr);
    EXPECT_NE(other.sharedResource(), a.sharedResource());
    // 0.75 and 0.25 are exact in binary floating point, so the stored values can be compared for
    // equality.
    EXPECT_EQ(other.sharedResource()->entries()[0]->front().data()[0], 0.75f);
    EXPECT_EQ(a.sharedResource()->entries()[0]->front().data()[0], 0.25f);
    // Four reads leave three entries: tex of M1, tex with other of M1, and tex of M2. B adds none.
    EXPECT_EQ(cache.size(), 3u);
}

TEST_F(ResourceItemReading, ArithmeticOperands)
{
    ResourceReadCache cache;
    WvfResourceItem mul(-1);
    ASSERT_TRUE(mul.readFromNode(node<wvf::WvfResourceOperatorNode>("M1", "mul"), cache));
    EXPECT_EQ(mul.kind, 1);
    // The operands 0 and 1 of the file become children in the same order, tex before other, each
    // pointing back to the item that holds it.
    ASSERT_EQ(mul.children.size(), 2u);
    EXPECT_EQ(mul.children[0]->kind, 0);
    EXPECT_EQ(mul.children[1]->parent, &mul);
    EXPECT_EQ(mul.children[1]->resourceLocations, (std::vector<std::string>{"other"}));
    const auto product = mul.resource(false);
    ASSERT_NE(product, nullptr);
    // Both sources of M1 are filled with 0.25, so the product is 0.0625, which a float holds
    // exactly.
    EXPECT_EQ(product->entries()[0]->front().data()[0], 0.25f * 0.25f);
}

TEST(ResourceReadCacheKeys, CollidingHashesKeepTheirOwnData)
{
    // Entries are told apart by their whole key, not by the hash alone.
    ResourceReadCache cache;
    // Two distinct objects built alike, so that comparing pointers tells which entry was found.
    const auto first = std::make_shared<Resource>(false, Resource::Color);
    const auto second = std::make_shared<Resource>(false, Resource::Color);
    cache.insert(42, "a.wvf\n/M1/tex\n", first);
    cache.insert(42, "a.wvf\n/M2/tex\n", second);
    struct Case {
        std::uint64_t hash;
        const char* key;
        std::shared_ptr<Resource> expected;
    };
    // The last two rows each match a stored entry in one half alone, first the hash and then the
    // key, and must find nothing.
    const Case cases[] = {
        {42, "a.wvf\n/M1/tex\n", first},
        {42, "a.wvf\n/M2/tex\n", second},
        {42, "b.wvf\n/M1/tex\n", nullptr},
        {43, "a.wvf\n/M1/tex\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(cache.find(c.hash, c.key), c.expected);
    }
    // Looking up unknown keys must not add entries, so the two inserted ones remain.
    EXPECT_EQ(cache.size(), 2u);
}

// A name outside the known models is kept as an entry that later calls with the same name return
// again. Its index is 7, its text stays readable, and another unknown name compares unequal. An
// empty name counts as none and not as an unknown model.
TEST(SpecularModelNames, UnknownNameIsEnteredOnce)
{
    const wvf::ESpecularModel a = wvf::ESpecularModel::fromString(L"SomeFutureModel");
    const wvf::ESpecularModel b = wvf::ESpecularModel::fromString(L"SomeFutureModel");
    EXPECT_EQ(a.index(), 7);
    EXPECT_EQ(a.name(), L"SomeFutureModel");
    EXPECT_EQ(a.entry(), b.entry());
    EXPECT_NE(a, wvf::ESpecularModel::fromString(L"AnotherFutureModel"));
    EXPECT_TRUE(wvf::ESpecularModel::fromString(L"").isNone());
}

} // namespace
