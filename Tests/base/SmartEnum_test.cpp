#include <base/Logging.h>
#include <base/SmartEnum.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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

// Long names, so that each lives in a heap block of its own (short ones sit
// inside the entry).
const wchar_t kLatePredefined[] = L"a predefined name longer than any short-string buffer";
const wchar_t kLateEntered[] = L"a name entered at run time, also longer than any short-string buffer";

struct ELateBase {
    static constexpr const char* kNames[] = {"a predefined name longer than any short-string buffer", "b"};
};
using ELate = base::SmartEnum<ELateBase>;

// Holds values of a kind whose table is built after the holder, so the holder
// is destroyed after the table would be: its destructor checks that every value
// still reads its name and ends the process there, with code 0 when all do and
// 3 when one does not (what is left of the exit concerns other objects).
struct LateReader {
    ELate predefined;
    ELate entered;
    ELate none;
    ~LateReader()
    {
        const bool intact = predefined.name() == kLatePredefined && entered.name() == kLateEntered
            && none.name().empty() && predefined.index() == 0 && entered.index() == 2;
        std::_Exit(intact ? 0 : 3);
    }
};

[[noreturn]] void readValuesDuringStaticDestruction()
{
    static LateReader reader;   // finished first, so destroyed last
    reader.predefined = ELate::fromIndex(0);   // builds the table
    reader.entered = ELate::fromString(kLateEntered);
    (void)reader.none.name();
    std::exit(1);   // runs the static destructors; the reader's ends the process
}

// Entries are documented never to die: a value held by a static destroyed after
// the table (or read by a thread still running at exit) must still read its
// name. Run in a child process, whose exit runs the static destructors.
TEST(SmartEnumDeathTest, ValuesReadTheirNamesDuringStaticDestruction)
{
    EXPECT_EXIT(readValuesDuringStaticDestruction(), ::testing::ExitedWithCode(0), "");
}

} // namespace
