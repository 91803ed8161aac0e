/*
 * Puts a fresh controller through each row of a table of abort and stop calls, then compares its
 * two flags and its progress listener's canceled state with that row.
 */
#include <Libraries/Control/Base/Controller.h>

#include "../ControlTestSupport.h"

#include <gtest/gtest.h>

namespace {

using controltest::FunctionController;

TEST(Controller, FlagsGoFromFalseToTrueAsAskedAndTheListenerFollowsTheAbort)
{
    struct Case {
        const char* name;
        void (*act)(FunctionController&);
        bool aborted;
        bool stopped;
    };
    // A stop is expected to raise both flags, an abort only its own, so aborting after a stop
    // changes nothing.
    const Case cases[] = {
        {"nothing", [](FunctionController&) {}, false, false},
        {"abort", [](FunctionController& c) { c.abort(); }, true, false},
        {"stop", [](FunctionController& c) { c.stop(); }, true, true},
        {"stop then abort", [](FunctionController& c) { c.stop(); c.abort(); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The work is empty and run() is not called, so the flags come from act alone.
        FunctionController controller([](FunctionController&) {});
        c.act(controller);
        EXPECT_EQ(controller.isAborted(), c.aborted);
        EXPECT_EQ(controller.isStopped(), c.stopped);
        EXPECT_EQ(controller.progressListener()->isCanceled(), c.aborted);
    }
}

} // namespace
