/*
 * Checks when log sites format their text and what reaches a capture. Logging is off until a
 * CaptureSink exists; while one lives, records written through the loggers can be read back from
 * it with severity, channel and message. The tests depend on that process-wide state, so a sink
 * left alive would break the checks that logging is off.
 */
#include <base/Logging.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace base::logging;
using Severity = SeverityLevel;

// Counts how often its text was formatted, to show a disabled site skips it.
struct Counted {
    // A pointer, so that the operator can count although it receives a const object.
    int* counter;
};
std::ostream& operator<<(std::ostream& os, const Counted& c)
{
    ++*c.counter;
    return os << "counted";
}

// Needs no live CaptureSink. Six severities on one logger and one more site on the default logger
// make seven sites, and none may run the operator above.
TEST(Logging, SitesAreSkippedWhileTheCoreIsOff)
{
    int formatted = 0;
    for (int severity = 0; severity <= static_cast<int>(Severity::fatal); ++severity)
        BASE_LOG(wvfLogger(), severity) << Counted{&formatted};
    BASE_LOG(defaultLogger(), Severity::error) << Counted{&formatted};
    EXPECT_EQ(formatted, 0);
    EXPECT_FALSE(LogCoreHolder::instance().loggingEnabled());
}

// The scoped severities keep the positions logging sites pass as int, and
// each position names the severity of the same name.
TEST(Logging, SeverityLevelsArePositionsOfTheirNames)
{
    struct Case {
        Severity level;
        int position;
        const wchar_t* name;
    } cases[] = {{Severity::trace, 0, L"trace"}, {Severity::debug, 1, L"debug"},     {Severity::info, 2, L"info"},
                 {Severity::warning, 3, L"warning"}, {Severity::error, 4, L"error"}, {Severity::fatal, 5, L"fatal"}};
    CaptureSink sink;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(static_cast<int>(c.level), c.position);
        EXPECT_EQ(static_cast<Severity>(c.position), c.level);
        EXPECT_EQ(ESeverity::fromIndex(c.position).name(), c.name);
        // Empties the sink each round, so that exactly one record is expected and records[0]
        // belongs to this case.
        sink.clear();
        BASE_LOG(defaultLogger(), c.level) << "x";
        const auto records = sink.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].severity, c.position);
    }
}

TEST(Logging, LumerixChannelIsEnteredOnce)
{
    Logger& first = lumerixLogger();
    // Taken after the first call, which may add the channel to the table; the second call must
    // then leave the size alone.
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
        // The inner block ends the sink's life before the last check of the test.
        CaptureSink sink;
        BASE_LOG(wvfLogger(), Severity::warning) << "File is read-only. " << 42;
        // Wide text arrives as UTF-8: U+00FC becomes the two bytes C3 BC in the message expected
        // below.
        BASE_LOG(lumerixLogger(), Severity::error) << L"Gr\u00FCn";
        BASE_LOG(defaultLogger(), Severity::info) << "plain";
        const auto records = sink.records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].severity, 3);   // positions: trace 0 ... warning 3 ... fatal 5
        EXPECT_EQ(records[0].channel, L"Wvf");
        EXPECT_EQ(records[0].message, "File is read-only. 42");
        EXPECT_EQ(records[1].channel, L"LUMERIX");
        EXPECT_EQ(records[1].message, "Gr\xC3\xBCn");
        EXPECT_EQ(records[2].channel, L"");
        EXPECT_EQ(records[2].severity, 2);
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
            // Each thread logs through a logger of its own, so the sink is what they share.
            auto own = makeLogger(EChannel::fromIndex(1));
            for (int i = 0; i < 100; ++i)
                BASE_LOG(*own, Severity::debug) << "record " << i;
        });
    // All threads must have finished before the count is read: 8 threads times 100 records are
    // 800.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(sink.count(), 800u);
}

} // namespace
