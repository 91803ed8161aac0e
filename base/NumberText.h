#pragma once
// Numbers as text that never depends on the process or user locale: a file
// written in Germany reads back in the United States, and generated shader
// text always has a '.' for its decimal point. Built on std::to_chars and
// std::from_chars.
//
// Formatting gives the shortest text that reads back to exactly the same value
// ("0.1", "1e+20", "-0", "inf", "-inf", "nan"). It may lack a decimal point
// ("1", "-3"): text that needs a floating-point literal (GLSL) checks for one.
//
// Parsing reads the whole text or nothing: no white space, nothing after the
// number. Accepted is the syntax of std::from_chars in its general form
// (decimal digits with an optional point and exponent; "inf", "infinity" and
// "nan" in any case) after one optional '-' or '+' (a leading '+' is allowed
// because hand-written files use it; "+-1" is refused). Hexadecimal is not
// accepted. A value out of the type's range is refused. On refusal the output
// keeps its previous value.

#include <string>
#include <string_view>

namespace base {

std::string formatFloat(float value);
std::string formatFloat(double value);
// Appends the text of formatFloat, for loops that build one long text.
void appendFloat(std::string& out, float value);
void appendFloat(std::string& out, double value);

bool parseFloat(std::string_view text, float& out);
bool parseFloat(std::string_view text, double& out);

// Decimal integers by the same rules: an optional sign, then digits only.
bool parseInt(std::string_view text, int& out);
bool parseInt(std::string_view text, long& out);
bool parseInt(std::string_view text, long long& out);
bool parseInt(std::string_view text, unsigned& out);
bool parseInt(std::string_view text, unsigned long& out);
bool parseInt(std::string_view text, unsigned long long& out);

} // namespace base
