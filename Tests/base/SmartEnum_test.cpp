#include <base/Logging.h>
#include <base/SmartEnum.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using base::logging::EChannel;
using base::logging::ESeverity;

// A kind of its own, so that table-size checks see no entries made by other tests.
struct EFruitBase {
    static constexpr const char* kNames[] = {"apple", "pear"};
};
using EFruit = base::SmartEnum<EFruitBase>;

struct EUntouchedBase {
    static constexpr const char* kNames[] = {"x"};
};
using EUntouched = base::SmartEnum<EUntouchedBase>;

TEST(SmartEnum, ByPosition)
{
    struct Case {
        int position;
        const wchar_t* name;
    } cases[] = {{0, L"trace"}, {3, L"warning"}, {5, L"fatal"}, {6, nullptr}, {-1, nullptr}, {1 << 30, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const ESeverity s = ESeverity::fromIndex(c.position);
        if (c.name) {
            ASSERT_FALSE(s.isNone());
            EXPECT_EQ(s.name(), c.name);
            EXPECT_EQ(s.index(), c.position);
        } else {
            EXPECT_TRUE(s.isNone());
            EXPECT_EQ(s.name(), L"");
        }
    }
}

TEST(SmartEnum, RunTimeNamesShareTheIndexButAreDistinct)
{
    EXPECT_EQ(EChannel::fromString(L"decode").index(), 1);
    const EChannel upper = EChannel::fromString(L"Decode");
    const EChannel lumerix = EChannel::fromString(L"LUMERIX");
    EXPECT_EQ(upper.index(), 2);
    EXPECT_EQ(lumerix.index(), 2);
    EXPECT_NE(upper, lumerix);
    EXPECT_EQ(upper, EChannel::fromString(L"Decode"));
    EXPECT_TRUE(EChannel::fromIndex(2).isNone());
    EXPECT_EQ(EChannel::fromIndex(0), EChannel::fromString(L"Wvf"));
}

TEST(SmartEnum, TableGrowsOncePerNewName)
{
    const std::size_t before = EFruit::tableSize();
    EXPECT_EQ(before, 2u);
    const EFruit a = EFruit::fromString(L"cherry");
    const EFruit b = EFruit::fromString(L"cherry");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.entry(), b.entry());
    EXPECT_EQ(EFruit::tableSize(), before + 1);
    EXPECT_EQ(EFruit::fromString(L"apple").index(), 0);
    EXPECT_EQ(EFruit::tableSize(), before + 1);
}

TEST(SmartEnum, EmptyNameIsNoneAndLeavesTableUntouched)
{
    const EUntouched none = EUntouched::fromString(L"");
    EXPECT_TRUE(none.isNone());
    EXPECT_FALSE(static_cast<bool>(none));
    EXPECT_EQ(none.index(), -1);
    EXPECT_EQ(none, EUntouched());
    EXPECT_EQ(EUntouched::fromIndex(-1), EUntouched());
}

TEST(SmartEnum, ConcurrentLookupsEnterANameOnce)
{
    constexpr int kThreads = 16;
    const std::size_t before = EFruit::tableSize();
    std::vector<const base::EnumEntry*> seen(kThreads * 50, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 50; ++i) {
                seen[t * 50 + i] = EFruit::fromString(L"plum" + std::to_wstring(i % 5)).entry();
                EXPECT_EQ(EFruit::fromIndex(1).name(), L"pear");
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(EFruit::tableSize(), before + 5);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(seen[t * 50 + i], seen[i % 5]);
}

} // namespace
