#pragma once
// The number and flag texts of document values, in the classic "C" form
// whatever the process locale: what a user types into a property and what a
// property shows.

#include <base/UString.h>

#include <string>

namespace wvf::detail {

// printf's "%g" (precision 6) of the value: 0.5, 1e-07, 1.23457e+06, inf, nan.
std::string formatFloatG(float value);
std::string formatInt(int value);

// The whole text is one number, without blanks: digits with an optional point
// and exponent, or inf, infinity or nan in any case, after an optional sign.
// A value beyond the float range is refused; one below it becomes 0 or a
// subnormal. On refusal `out` is unchanged.
bool lexicalFloat(const base::UString& text, float& out);
// An optional sign and decimal digits only, within the 32-bit range.
bool lexicalInt(const base::UString& text, int& out);
// The digit 1 (true) or 0 (false), after any number of zeros, which may be
// preceded by a '+', or by a '-' when the final digit is 0: "001" is true and
// "-0" false; "10" and "-1" are refused.
bool lexicalBool(const base::UString& text, bool& out);

// ASCII text only: false for any character above U+007F.
bool asciiText(const base::UString& text, std::string& out);

} // namespace wvf::detail
