// The shared test helpers' rule for missing oracles: skip on a developer's
// machine, fail on CI. (Kept with the lightest suite; the helpers have no
// suite of their own.)

#include <TestSupport.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets (or, with nullopt, removes) CI while it lives.
class ScopedCi {
public:
    explicit ScopedCi(const std::optional<std::string>& value)
    {
        // The value is copied into a string before CI changes, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("CI"))
            m_saved = old;
        if (value)
            ::setenv("CI", value->c_str(), 1);
        else
            ::unsetenv("CI");
    }
    // Puts back the exact earlier state: an unset CI is removed again, while one that was set but
    // empty is set to empty.
    ~ScopedCi()
    {
        if (m_saved)
            ::setenv("CI", m_saved->c_str(), 1);
        else
            ::unsetenv("CI");
    }
    // A copy would restore CI a second time, at the end of its own life, so copying is ruled out.
    ScopedCi(const ScopedCi&) = delete;
    ScopedCi& operator=(const ScopedCi&) = delete;

private:
    std::optional<std::string> m_saved;
};

// Set by the bodies below after the macro, so it stays false when the macro left the function. It
// has to be reset before each case.
bool g_wentOn = false;

void requireMissing()
{
    // A skip or a fatal failure returns from the function it occurs in; a separate void function
    // lets the calling test carry on and inspect the outcome.
    LXTEST_REQUIRE_ORACLE(false, "the tool qwerty");
    g_wentOn = true;
}

void requirePresent()
{
    LXTEST_REQUIRE_ORACLE(true, "the tool qwerty");
    g_wentOn = true;
}

// Runs f with its results captured instead of reported.
void capture(void (*f)(), testing::TestPartResultArray& results)
{
    // The redirection lasts as long as this object, so checks made after capture returns are
    // reported normally again.
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    f();
}

TEST(TestSupport, AMissingOracleSkipsOrFailsOnCi)
{
    struct Case {
        const char* name;
        std::optional<std::string> ci;
        void (*body)();
        int results;   // 0 or 1
        testing::TestPartResult::Type type;
        bool wentOn;
    } cases[] = {
        {"missing, CI unset", std::nullopt, requireMissing, 1, testing::TestPartResult::kSkip, false},
        {"missing, CI empty", std::string(), requireMissing, 1, testing::TestPartResult::kSkip, false},
        {"missing, CI=true", std::string("true"), requireMissing, 1, testing::TestPartResult::kFatalFailure, false},
        {"missing, CI=1", std::string("1"), requireMissing, 1, testing::TestPartResult::kFatalFailure, false},
        {"present, CI=true", std::string("true"), requirePresent, 0, testing::TestPartResult::kSuccess, true},
        {"present, CI unset", std::nullopt, requirePresent, 0, testing::TestPartResult::kSuccess, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Destroyed at the end of each round, so no case sees the CI value of the one before.
        ScopedCi ci(c.ci);
        // An empty CI counts as not set.
        EXPECT_EQ(lxtest::oraclesRequired(), c.ci && !c.ci->empty());
        g_wentOn = false;
        testing::TestPartResultArray results;
        capture(c.body, results);
        EXPECT_EQ(g_wentOn, c.wentOn);
        // Must be fatal, since the entry at index 0 is read next. With no results expected, the
        // type column is not looked at.
        ASSERT_EQ(results.size(), c.results);
        if (c.results == 1) {
            EXPECT_EQ(results.GetTestPartResult(0).type(), c.type);
            EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("the tool qwerty"), std::string::npos);
        }
    }
}

TEST(TestSupport, APartlyUsedOracleRecordsAFailureOnlyOnCi)
{
    struct Case {
        const char* name;
        std::optional<std::string> ci;
        const char* program;
        bool available;
        int failures;
    } cases[] = {
        {"missing, CI unset", std::nullopt, "lxtest-no-such-program", false, 0},
        {"missing, CI set", std::string("true"), "lxtest-no-such-program", false, 1},
        {"present, CI set", std::string("true"), "sh", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedCi ci(c.ci);
        // Starts as the opposite of the expected answer, so a call that assigned nothing would be
        // noticed.
        bool available = !c.available;
        testing::TestPartResultArray results;
        {
            // The inner block ends the interception before the checks that follow; otherwise their
            // failures would land in results and go unseen.
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            available = lxtest::haveOracleProgram(c.program);
        }
        EXPECT_EQ(available, c.available);
        ASSERT_EQ(results.size(), c.failures);
        if (c.failures == 1) {
            // Non-fatal, so a caller can go on with the oracles it does have.
            EXPECT_EQ(results.GetTestPartResult(0).type(), testing::TestPartResult::kNonFatalFailure);
            EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find(c.program), std::string::npos);
        }
    }
}

} // namespace
