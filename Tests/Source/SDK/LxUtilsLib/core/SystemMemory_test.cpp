#include <LUMERIX/utils/core/SystemMemory.h>

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

namespace {

using LUMERIX::utils::memInfoBytes;

// The kernel reports the same total through sysinfo(2), in units of its own:
// an oracle that does not parse the text.
TEST(SystemMemory, TotalAgreesWithSysinfo)
{
    struct sysinfo info {};
    ASSERT_EQ(sysinfo(&info), 0);
    const std::uint64_t total = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
    EXPECT_EQ(memInfoBytes("MemTotal"), total);
}

TEST(SystemMemory, AvailableIsPositiveAndBelowTheTotal)
{
    const std::uint64_t available = memInfoBytes("MemAvailable");
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, memInfoBytes("MemTotal"));
}

// Only a whole key followed by its colon counts.
TEST(SystemMemory, UnknownAndPartialKeysGiveZero)
{
    for (const char* key : {"NoSuchKey", "Mem", "MemTota", "", "MemTotal:"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(memInfoBytes(key), 0u);
    }
}

} // namespace
