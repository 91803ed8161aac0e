#pragma once
// What the screen helper's suite shares: its own X server, set up by the
// suite's main before the QApplication.

#include <TestSupport.h>

#include <string>

namespace screentest {

// The suite's X server (":<n>"); empty when Xvfb could not be started.
const std::string& displayName();
// The scratch folder that stands for the user's data location.
const std::string& dataHome();

} // namespace screentest

// Ends a test that needs the suite's X server when there is none.
#define SCREENTEST_REQUIRE_DISPLAY() LXTEST_REQUIRE_ORACLE(!::screentest::displayName().empty(), std::string("Xvfb"))
