#include <base/Logging.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace base::logging;

// Counts how often its text was formatted, to show a disabled site skips it.
struct Counted {
    int* counter;
};
std::ostream& operator<<(std::ostream& os, const Counted& c)
{
    ++*c.counter;
    return os << "counted";
}

TEST(Logging, SitesAreSkippedWhileTheCoreIsOff)
{
    int formatted = 0;
    for (int severity = trace; severity <= fatal; ++severity)
        BASE_LOG(wvfLogger(), severity) << Counted{&formatted};
    BASE_LOG(defaultLogger(), error) << Counted{&formatted};
    EXPECT_EQ(formatted, 0);
    EXPECT_FALSE(LogCoreHolder::instance().loggingEnabled());
}

TEST(Logging, LumerixChannelIsEnteredOnce)
{
    Logger& first = lumerixLogger();
    const std::size_t size = EChannel::tableSize();
    Logger& second = lumerixLogger();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(EChannel::tableSize(), size);
    EXPECT_EQ(first.channel(), EChannel::fromString(L"LUMERIX"));
    EXPECT_EQ(first.channel().index(), 2);
    EXPECT_EQ(wvfLogger().channel().name(), L"Wvf");
    EXPECT_EQ(decodeLogger().channel().name(), L"decode");
    EXPECT_TRUE(defaultLogger().channel().isNone());
}

TEST(Logging, CaptureSinkSeesSeverityChannelAndText)
{
    {
        CaptureSink sink;
        BASE_LOG(wvfLogger(), warning) << "File is read-only. " << 42;
        BASE_LOG(lumerixLogger(), error) << L"Gr\u00FCn";
        BASE_LOG(defaultLogger(), info) << "plain";
        const auto records = sink.records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].severity, warning);
        EXPECT_EQ(records[0].channel, L"Wvf");
        EXPECT_EQ(records[0].message, "File is read-only. 42");
        EXPECT_EQ(records[1].channel, L"LUMERIX");
        EXPECT_EQ(records[1].message, "Gr\xC3\xBCn");
        EXPECT_EQ(records[2].channel, L"");
        EXPECT_EQ(records[2].severity, info);
    }
    // Once the capture is gone the core is off again.
    EXPECT_FALSE(LogCoreHolder::instance().loggingEnabled());
}

TEST(Logging, ConcurrentLoggingIsCounted)
{
    CaptureSink sink;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            auto own = makeLogger(EChannel::fromIndex(1));
            for (int i = 0; i < 100; ++i)
                BASE_LOG(*own, debug) << "record " << i;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(sink.count(), 800u);
}

} // namespace
